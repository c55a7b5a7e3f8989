/*
 * Drives the transport against a recording client that logs the chunks it mixes, channel 0's step
 * dispatches, effect resets and silences. Each test renders frames and checks where playback
 * stands, including segment wrapping, arrangement order in song mode, queued segment changes,
 * looping, controller events and knob recording, elapsed time, and pause and rewind. Timing has to
 * be computed before Play, and any change to tempo or signature needs a new RecomputeTiming.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/Transport.h"

namespace velmoran {
namespace {

// Records what the transport asks of the engine, in order.
struct RecordingClient : TransportClient {
    // The frame count of each MixChunk call, in call order.
    std::vector<int> chunks;
    std::vector<std::pair<int, int>> steps;  // (segment * 1000 + measure, step) of channel 0
    int effectResets = 0;
    int silences = 0;
    // Read at each dispatch so that every step carries the segment current at that moment.
    const Song* song = nullptr;

    void CountdownStep() override {}
    void DispatchChannelStep(int channel, int measure, int step) override {
        // Only channel 0 is logged, which gives one entry per step.
        if (channel == 0) steps.push_back({song->currentSegment * 1000 + measure, step});
    }
    void StoppedPass() override {}
    void MixChunk(int, int frames) override { chunks.push_back(frames); }
    void AfterChunk() override {}
    void ResetAllEffects() override { ++effectResets; }
    void SilenceAllVoices() override { ++silences; }
    void LeaveSegment(int) override {}
    void ApplyDelaySettingsAll() override {}
    void ClearOutput() override {}
};

class TransportTest : public ::testing::Test {
protected:
    void SetUp() override {
        client.song = &song;
        // Sets tick lengths for 44100 Hz; with the default tempo a tick is 591 frames.
        transport.RecomputeTiming(44100.0);
    }
    // Renders whole buffers until `steps` more steps have been dispatched.
    void PlaySteps(std::size_t steps) {
        // Renders 512 frames at a time, so it may overshoot the target by a few steps. It stops
        // early if playback ends.
        const std::size_t target = client.steps.size() + steps;
        while (client.steps.size() < target && transport.Playing()) transport.Render(512);
    }

    Song song;
    TVSTHost host;
    LiveGains gains;
    RecordingClient client;
    Transport transport{song, host, gains, client};
};

TEST_F(TransportTest, ChunksNeverCrossATickBoundary) {
    transport.Play();
    for (int i = 0; i < 6; ++i) transport.Render(1000);
    int inTick = 0;
    // Adding the chunks up must land exactly on each 591-frame tick boundary and never pass it.
    for (const int chunk : client.chunks) {
        inTick += chunk;
        ASSERT_LE(inTick, 591);
        if (inTick == 591) inTick = 0;
    }
    int total = 0;
    for (const int chunk : client.chunks) total += chunk;
    // Chunking splits the 6 × 1000 frames but must not lose or add any.
    EXPECT_EQ(total, 6000);
}

TEST_F(TransportTest, AnEmptySegmentPlaysOneMeasureAndWraps) {
    transport.Play();
    PlaySteps(34);
    // 31 * 0 + 0 is segment 0, measure 0: the last step of the only measure.
    EXPECT_EQ(client.steps[31], std::make_pair(31 * 0 + 0, 31));
    EXPECT_EQ(client.steps[32], std::make_pair(0, 0)) << "back to measure 0";
}

TEST_F(TransportTest, AThreeFourMeasureEndsAfter24Steps) {
    song.stepsPerMeasure = 24;
    // A note in measure 1 makes the segment two measures long.
    notes::Add(song.At(0).notes[3], 1, 0, 1, false, -1, -1, 100, 60);  // two measures long
    transport.RecomputeTiming(44100.0);
    transport.Play();
    PlaySteps(26);
    EXPECT_EQ(client.steps[23], std::make_pair(0, 23));
    EXPECT_EQ(client.steps[24], std::make_pair(1, 0));
    // Twenty-four steps are reported to plug-ins as a numerator of 3.
    EXPECT_EQ(host.VstTimeInfo().TimeSigNumerator(), 3);
}

TEST_F(TransportTest, SongModePlaysTheArrangementThenPauses) {
    song.CreateSegment();
    song.arrangement[0] = 0;
    song.arrangement[1] = 1;
    transport.SetSongMode(true);
    transport.Play();
    // Sixty-four steps are two full entries of 32 steps each.
    PlaySteps(64);
    ASSERT_TRUE(transport.Playing());
    EXPECT_EQ(client.steps[31], std::make_pair(0 * 1000 + 0, 31));
    EXPECT_EQ(client.steps[32], std::make_pair(1 * 1000 + 0, 0)) << "the second entry follows at once";
    // Gives the rest of the song up to 40 × 4096 frames to run out.
    for (int i = 0; i < 40 && transport.Playing(); ++i) transport.Render(4096);
    EXPECT_FALSE(transport.Playing()) << "the song ends after the last entry";
    // The arrangement position returns to 0 when the song ends.
    EXPECT_EQ(transport.ArrangementPosition(), 0);

    client.steps.clear();
    transport.Play();
    PlaySteps(1);
    EXPECT_EQ(client.steps[0], std::make_pair(0, 0)) << "Play starts again from entry 0";
}

TEST_F(TransportTest, MovingToTheNextEntryResetsTheEffectsEvenForTheSameSegment) {
    // Entry 0 is segment 0 by default, so both entries play the same segment.
    song.arrangement[1] = 0;
    transport.SetSongMode(true);
    transport.Play();
    PlaySteps(1);
    const int before = client.effectResets;
    PlaySteps(32);
    EXPECT_GT(client.effectResets, before);
}

// At 120 BPM a step is 1/16 s (2756 samples) and a measure 2 s. The elapsed time rounds
// halves to even, and an empty segment before the current entry adds no measures, as in the
// song duration.
TEST_F(TransportTest, ElapsedTimeRoundsHalvesToEvenAndCountsSegmentsAsTheSongDurationDoes) {
    // At 120 BPM a tick lasts 689 frames, and a step 2756.
    song.tempo = 120;
    song.CreateSegment();  // segment 1 stays empty
    notes::Add(song.At(0).notes[0], 0, 0, 1, false, -1, -1, 100, 60);
    song.arrangement[0] = 0;
    song.arrangement[1] = 1;
    song.arrangement[2] = 0;
    transport.RecomputeTiming(44100.0);
    transport.SetSongMode(true);
    transport.Play();
    struct Point {
        int steps;  // rendered since the previous point
        long seconds;
        const char* how;
    } points[] = {
        {8, 0, "0.5 s"},
        {32, 2, "2.5 s"},           // entry 0 done; step 8 of entry 1 (the empty segment)
        {32, 2, "1 measure + 0.5 s"},  // entry 2: one measure before it, not two
    };
    for (const Point& p : points) {
        // Each point renders exactly that many steps' worth of frames, so the elapsed time lands
        // on the intended instant.
        transport.Render(p.steps * 2756);
        EXPECT_EQ(transport.ElapsedSeconds(), p.seconds) << p.how;
    }
    // Two non-empty entries of one two-second measure each give 4 seconds.
    EXPECT_EQ(SongDurationText(song.tempo, song.RecomputeSongLength()), "Song duration 0:04");
}

TEST_F(TransportTest, ASegmentSelectedWhilePlayingStartsAtTheNextMeasure) {
    song.CreateSegment();
    transport.Play();
    PlaySteps(5);
    // The selected segment is only queued; it waits for the current measure to finish.
    transport.SelectSegment(1);
    EXPECT_EQ(transport.QueuedSegment(), 1);
    PlaySteps(30);
    // Five plus thirty steps cover the switch: step 31 is still segment 0, and step 32 is segment
    // 1, measure 0.
    EXPECT_EQ(client.steps[31], std::make_pair(0, 31));
    EXPECT_EQ(client.steps[32], std::make_pair(1000, 0));
    // The queue empties once the segment has started.
    EXPECT_EQ(transport.QueuedSegment(), -1);
}

TEST(TransportLoop, LoopThroughASelectionJumpsBack) {
    struct Case {
        int start, end;
        // Selections are in steps: 40 = 32 + 8 is measure 1 step 8, and 36 is measure 1 step 4.
        // Reaching 72, which is measure 2 step 8, jumps back to the start.
        std::pair<int, int> jumpTo;  // (measure, step) after measure 2 step 7
    } cases[] = {{40, 72, {1, 8}}, {36, 72, {1, 4}}};
    for (const Case& c : cases) {
        Song song;
        TVSTHost host;
        LiveGains gains;
        RecordingClient client;
        client.song = &song;
        Transport transport(song, host, gains, client);
        transport.RecomputeTiming(44100.0);
        // A note in measure 3 makes the segment four measures long, so the loop end at step 72
        // lies inside it.
        notes::Add(song.At(0).notes[0], 3, 0, 1, false, -1, -1, 100, 60);  // four measures
        transport.SetLoop(true);
        transport.SetSelection(c.start, c.end);
        transport.Play();
        while (client.steps.size() < 73) transport.Render(64);
        EXPECT_EQ(client.steps[71], std::make_pair(2, 7));
        EXPECT_EQ(client.steps[72], c.jumpTo);
        // The tick follows the step it jumped to, so events after the jump keep their place.
        EXPECT_EQ(transport.Tick() / 4, transport.Step());
    }
}

TEST_F(TransportTest, ControllerEventsApplyAtTheirTick) {
    // Both events are placed at tick 9, on channels 2 and 3.
    events::Set(song.At(0).events, 0, 9, 2, controller::kVolume, 0.9);
    events::Set(song.At(0).events, 0, 9, 3, controller::kPan, 0.1);
    transport.Play();
    // Play alone applies no event; the volume is still at its default of 0.5.
    EXPECT_EQ(gains.volume[2], 0.5);
    transport.Render(591 * 8);
    EXPECT_EQ(gains.volume[2], 0.5) << "the events lie at tick 9";
    // The ninth tick's frames bring the events at tick 9 into effect.
    transport.Render(591);
    EXPECT_EQ(gains.volume[2], 0.9);
    EXPECT_EQ(gains.pan[3], 0.1);
}

TEST_F(TransportTest, AKnobMoveIsRecordedFor32Ticks) {
    transport.Play();
    transport.SetRecordMode(true);
    // Marks pan on channel 4 for recording; the value written is read from the live gains on each
    // tick.
    transport.KnobMoved(4, controller::kPan);
    gains.pan[4] = 0.25;
    transport.Render(591 * 40);
    // RecordedController returns -10000 once the 32 ticks have been written.
    EXPECT_EQ(transport.RecordedController(), -10000) << "recording ended";
    const ControllerList& list = song.At(0).events;
    ASSERT_EQ(list.Count(), 32);
    // One event per tick, at positions 1 through 32.
    EXPECT_EQ(list[0].position, 1);
    EXPECT_EQ(list[0].channel, 4);
    EXPECT_EQ(list[0].value, 0.25);
    EXPECT_EQ(list[31].position, 32);
}

TEST_F(TransportTest, PauseKeepsThePositionAndRewindResetsIt) {
    transport.Play();
    PlaySteps(10);
    transport.Pause();
    // Ten dispatched steps are steps 0 to 9, so Pause keeps step 9.
    EXPECT_EQ(transport.Step(), 9);
    EXPECT_GT(client.silences, 0);
    transport.Rewind();
    EXPECT_EQ(transport.Step(), 0);
    EXPECT_EQ(transport.Measure(), 0);
}

}  // namespace
}  // namespace velmoran
