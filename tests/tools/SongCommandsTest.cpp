// Song-wide settings, channel strips and transport commands through the edit path: each
// undoes to the song file's bytes from before and redoes to those from after; the engine
// follows an undo; the render's changes and play state reach the user-interface thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include "app/Studio.h"
#include "common/BinaryWriter.h"
#include "files/SongFile.h"
#include "files/SongPlugins.h"
#include "support/ScriptedPrompts.h"
#include "support/SongBytes.h"
#include "support/SongFixtures.h"

namespace velmoran {
namespace {

// Each test builds a fresh studio on scripted prompts; the references here all point into that
// studio.
class SongCommandsTest : public ::testing::Test {
protected:
    test::ScriptedPrompts prompts;
    Studio studio{prompts};
    Song& song = studio.song();
    EditPath& edits = studio.edits();
    Engine& engine = studio.engine();
    SongCommands& commands = studio.songCommands();
    TransportCommands& transport = studio.transportCommands();

    // The song is serialized together with its plugin library, so byte equality covers plugin data
    // as well.
    std::vector<unsigned char> Bytes() { return test::SongFileBytes(song, &studio.plugins()); }

    // The lock is taken for each buffer, not for the whole loop, so this thread renders the way
    // the audio side does and other threads can get in between buffers.
    void Render(int buffers, int frames = 512) {
        for (int i = 0; i < buffers; ++i) {
            std::lock_guard lock(engine.Lock());
            engine.RenderBuffer(frames);
        }
    }
};

// Every notice is recorded in arrival order; Saw needs only equality, so a test can check for a
// notice without knowing where it falls among the others.
class Notices : public ChangeListener {
public:
    void Changed(const ChangeNotice& notice) override { seen.push_back(notice); }
    bool Saw(const ChangeNotice& notice) const { return std::find(seen.begin(), seen.end(), notice) != seen.end(); }
    std::vector<ChangeNotice> seen;
};

struct Row {
    const char* step;  // the undo step's name, as the Edit menu shows it
    std::function<void(SongCommands&)> run;
};

// The rows run one after another on the same song, each starting from the state the previous row's
// redo left, and each must restore the exact bytes from before it and from after it.
TEST_F(SongCommandsTest, EveryCommandUndoesToTheBytesBeforeAndRedoesToTheBytesAfter) {
    test::FillRichSong(song, 3);
    for (int s = 0; s < 3; ++s) song.At(s).channels[7].plugin = nullptr;  // the fixture's references have no library
    song.currentSegment = 1;
    // Unlinking first means the later "Link volumes" row really changes something, and the master
    // volume row before it moves only one side.
    song.masterVolumesLinked = false;
    const Row rows[] = {
        {"Tempo", [](SongCommands& c) { c.SetTempo(97); }},
        {"Tempo", [](SongCommands& c) { c.TempoDown(); }},
        {"Shuffle", [](SongCommands& c) { c.SetShuffle(0.5); }},
        {"Time signature", [](SongCommands& c) { c.SetTimeSignature(32); }},
        {"Reverb", [](SongCommands& c) { c.SetReverb(2, 0.4); }},
        {"Delay", [](SongCommands& c) { c.SetDelayAmount(2, 0.35); }},
        {"Delay feedback", [](SongCommands& c) { c.SetDelayFeedback(2, 0.61); }},
        {"Delay mode", [](SongCommands& c) { c.SetDelayMode(2, 0.87); }},
        {"Flanger", [](SongCommands& c) { c.SetFlanger(4, 0.7); }},
        {"Flanger frequency", [](SongCommands& c) { c.SetFlangerFrequency(4, 0.12); }},
        {"Pan", [](SongCommands& c) { c.SetPan(5, 0.2); }},
        {"Volume", [](SongCommands& c) { c.SetVolume(5, 0.33); }},
        {"Mute", [](SongCommands& c) { c.SetMuted(6, true); }},
        {"Gate", [](SongCommands& c) { c.SetGate(6, 4); }},
        {"Master volume", [](SongCommands& c) { c.SetMasterVolume(1, 0.2); }},
        {"Link volumes", [](SongCommands& c) { c.SetMasterVolumesLinked(true); }},
        {"Master volume", [](SongCommands& c) { c.SetMasterVolume(0, 0.6); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.step);
        const auto before = Bytes();
        row.run(commands);
        const auto after = Bytes();
        // A row that changes no bytes would pass the undo and redo checks without proving
        // anything, so it stops the row here.
        ASSERT_NE(before, after) << "the command changed nothing";
        EXPECT_EQ(edits.UndoName(), row.step);
        ASSERT_TRUE(edits.Undo());
        EXPECT_EQ(Bytes(), before);
        ASSERT_TRUE(edits.Redo());
        EXPECT_EQ(Bytes(), after);
    }
}

// The slider position is inverted and scaled: volume = (1 - grip) × 1.5, so grip 0.6 gives 0.6; a
// linked move sets both sides, and an unlinked move leaves the other side at 1.0.
TEST_F(SongCommandsTest, LinkedMasterVolumesMoveTogetherUnlinkedOnesDoNot) {
    struct Case {
        bool linked;
        int side;
        double grip;
        double left, right;
    };
    const Case cases[] = {
        {true, 0, 0.2, 1.2, 1.2},    // (1 - 0.2) x 1.5 on both sides
        {true, 1, 0.6, 0.6, 0.6},
        {false, 0, 0.2, 1.2, 1.0},
        {false, 1, 0.6, 1.0, 0.6},
        {true, 1, 0.35, 1.0, 1.0},   // 0.975 snaps to 1.0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.linked << " " << c.side << " " << c.grip);
        // Each case starts from 1.0 on both sides, set under the edit lock.
        edits.Locked([&] { engine.SetMasterVolumes(1.0, 1.0); });
        commands.SetMasterVolumesLinked(c.linked);
        commands.SetMasterVolume(c.side, c.grip);
        EXPECT_DOUBLE_EQ(song.masterVolumeLeft, c.left);
        EXPECT_DOUBLE_EQ(song.masterVolumeRight, c.right);
        // Heard at once, not only from the next play.
        EXPECT_DOUBLE_EQ(engine.gains().masterLeft, c.left);
        EXPECT_DOUBLE_EQ(engine.gains().masterRight, c.right);
    }
}

// Tempo stays within 50 to 200: the buttons stop at either bound (55 down gives 50, 195 up gives
// 200), while a typed value outside it is ignored and leaves 140.
TEST_F(SongCommandsTest, TempoButtonsAndTypedTempo) {
    struct Case {
        int from;
        // The captureless lambdas below convert to this function pointer type; their return value
        // of 0 only fits the signature.
        int (*press)(SongCommands&);
        int to;
    };
    const Case cases[] = {
        {60, [](SongCommands& c) { c.TempoDown(); return 0; }, 50},
        {55, [](SongCommands& c) { c.TempoDown(); return 0; }, 50},
        {195, [](SongCommands& c) { c.TempoUp(); return 0; }, 200},
        {140, [](SongCommands& c) { c.SetTempo(49); return 0; }, 140},
        {140, [](SongCommands& c) { c.SetTempo(201); return 0; }, 140},
    };
    for (const Case& c : cases) {
        song.tempo = c.from;
        c.press(commands);
        EXPECT_EQ(song.tempo, c.to) << c.from;
    }
}

TEST_F(SongCommandsTest, TempoAsksBeforeUnfreezingAndUndoFreezesAgain) {
    song.CreateSegment();
    song.At(1).channels[1].frozen = true;
    song.At(1).channels[1].frozenAudio.assign(8, 0.25f);
    // Answering No makes the command return false, leaves shuffle at 0 and records no undo step.
    prompts.answers = {Answer::No};
    EXPECT_FALSE(commands.SetShuffle(1.0));
    EXPECT_EQ(song.shuffle, 0);
    EXPECT_FALSE(edits.CanUndo());
    EXPECT_EQ(prompts.questions.back(),
              "1 channel(s) are frozen to save CPU power.\r\n\r\nAre you sure you wish to \"unfreeze\" these channel(s)?");

    prompts.answers = {Answer::Yes};
    EXPECT_TRUE(commands.SetTempo(120));
    EXPECT_EQ(song.tempo, 120);
    EXPECT_FALSE(song.At(1).channels[1].frozen);
    EXPECT_TRUE(song.At(1).channels[1].frozenAudio.empty());
    // 44100 × 60 / 120 / 32 = 689.06, truncated to 689 samples per tick.
    EXPECT_EQ(engine.transport().Timing().tickLength[0], 689);  // 44100 Hz at 120 bpm

    const int tickAt140 = 591;  // 44100 x 60 / 140 / 32 = 590.6
    // The undo restores the tempo, the freeze and its audio together, and the engine timing is
    // recomputed from the old tempo.
    ASSERT_TRUE(edits.Undo());
    EXPECT_EQ(song.tempo, 140);
    EXPECT_TRUE(song.At(1).channels[1].frozen);
    EXPECT_EQ(song.At(1).channels[1].frozenAudio, std::vector<float>(8, 0.25f));
    EXPECT_NEAR(engine.transport().Timing().tickLength[0], tickAt140, 1) << "the timing follows the undo";
}

TEST_F(SongCommandsTest, TimeSignatureRetimesAndEmptiesTheClipboard) {
    // With 32 steps per measure, measure 1 step 0 is absolute step 32; at 4 ticks per step, the
    // event's measure 1 tick 0 is absolute tick 128.
    notes::Add(song.At(0).notes[0], 1, 0, 4, false, -1, -1, 100, 60);  // absolute step 32
    events::Set(song.At(0).events, 1, 0, 0, controller::kPan, 0.3);   // absolute tick 128
    Clipboard& clipboard = studio.clipboard();
    clipboard.Copy(song.At(0), 0, 64, {0, 0}, 32);
    ASSERT_FALSE(clipboard.Empty());

    // At 24 steps, absolute step 32 becomes measure 1 step 8 (32 - 24), and tick 128 becomes
    // measure 1 tick 32 (128 - 96), stored as 1032.
    ASSERT_TRUE(commands.SetTimeSignature(24));
    EXPECT_EQ(song.stepsPerMeasure, 24);
    EXPECT_EQ(song.At(0).notes[0][0].measure, 1);
    EXPECT_EQ(song.At(0).notes[0][0].step, 8);
    EXPECT_EQ(song.At(0).events[0].position, 1032);  // measure 1, tick 32
    EXPECT_TRUE(clipboard.Empty());
    EXPECT_FALSE(commands.SetTimeSignature(24)) << "the same signature again changes nothing";

    // The undo is a signature change as well: what was copied in 3/4 does not fit 4/4.
    clipboard.Copy(song.At(0), 0, 48, {0, 0}, 24);
    // The clipboard is filled again in the 24-step layout, so the undo must empty it again.
    ASSERT_FALSE(clipboard.Empty());
    ASSERT_TRUE(edits.Undo());
    EXPECT_EQ(song.stepsPerMeasure, 32);
    EXPECT_EQ(song.At(0).notes[0][0].step, 0);
    EXPECT_TRUE(clipboard.Empty());
    // Back at 32 steps, a measure spans 16 steps of each of the two step lengths.
    EXPECT_EQ(engine.transport().Timing().samplesPerMeasure,
              engine.transport().Timing().stepLength[0] * 16 + engine.transport().Timing().stepLength[1] * 16);
}

TEST_F(SongCommandsTest, ASliderDragIsOneStepAndUndoRestoresWhatIsHeard) {
    edits.BeginGesture("Volume");
    // Between BeginGesture and EndGesture, the four moves are merged into one undo step; the last
    // position, 0.4, leaves a volume of 0.6.
    for (double position : {0.1, 0.2, 0.3, 0.4}) commands.SetVolume(3, position);
    edits.EndGesture();
    EXPECT_DOUBLE_EQ(song.At(0).channels[3].volume, 0.6);
    EXPECT_DOUBLE_EQ(engine.gains().volume[3], 0.6);
    EXPECT_EQ(edits.UndoName(), "Volume");
    ASSERT_TRUE(edits.Undo());
    EXPECT_FALSE(edits.CanUndo()) << "four moves, one step";
    EXPECT_DOUBLE_EQ(song.At(0).channels[3].volume, 0.5);
    EXPECT_DOUBLE_EQ(engine.gains().volume[3], 0.5);

    // The delay line follows an undone delay setting too: the channel's effects are no
    // longer idle after the mode moved, and idle again once it is undone.
    commands.SetReverb(4, 0.5);
    // Setting the reverb marks the channel's effects busy, and releasing the control ends the
    // gesture; undo sets them idle again.
    commands.EffectControlReleased(4);
    EXPECT_FALSE(song.At(0).channels[4].effectsIdle);
    ASSERT_TRUE(edits.Undo());
    EXPECT_TRUE(song.At(0).channels[4].effectsIdle);
}

TEST_F(SongCommandsTest, RecordedKnobMovesAndNotesArriveAsNotices) {
    Notices notices;
    edits.AddListener(&notices);
    // A sampler channel with the transport playing and recording; the first two buffers get the
    // render under way before any input.
    song.At(0).channels[2].kind = ChannelKind::Sampler;
    edits.Locked([&] {
        engine.transport().Play();
        engine.transport().SetRecordMode(true);
    });
    Render(2);
    // While recording, the move becomes a recorded event and is returned, not stored as the
    // channel's volume, so no undo step appears.
    EXPECT_EQ(commands.SetVolume(2, 0.2), 80);
    EXPECT_FALSE(edits.CanUndo()) << "a recorded move is not stored as the channel's volume";
    engine.voices().Live(LiveSource::Keyboard).NoteOn(64, 90, 2);
    Render(4);
    engine.voices().Live(LiveSource::Keyboard).NoteOff(64, 2);
    // Forty more buffers let the note end and the recorded data settle before the notices are
    // drained.
    Render(40);
    // Queued notices reach listeners only when drained on this thread.
    edits.DrainNotices();
    edits.RemoveListener(&notices);
    EXPECT_TRUE(notices.Saw({Change::Events, 0, 2}));
    EXPECT_TRUE(notices.Saw({Change::Notes, 0, 2}));
    EXPECT_GT(song.At(0).events.Count(), 0);
    EXPECT_EQ(song.At(0).notes[2].Count(), 1);
}

TEST_F(SongCommandsTest, TheQueuedSegmentAndTheSongEndArriveAsNotices) {
    Notices notices;
    edits.AddListener(&notices);
    song.CreateSegment();
    // Both segments last one measure, so the queued switch comes within the 400 buffers that
    // follow.
    song.At(0).length = song.At(1).length = 1;
    edits.Locked([&] { engine.transport().Play(); });
    Render(2);
    edits.Locked([&] { engine.transport().SelectSegment(1); });
    // The play state shown to other threads is only published by a render, so the queue made just
    // now is not yet visible.
    EXPECT_EQ(engine.playState().Read().queuedSegment, -1) << "not rendered since";
    Render(1);
    EXPECT_EQ(engine.playState().Read().queuedSegment, 1);
    // 400 × 512 = 204800 frames, well past one 75600-frame measure, so the queued segment has
    // become current.
    Render(400);  // one measure at 140 bpm is 75600 frames
    const PlayStateView view = engine.playState().Read();
    EXPECT_EQ(view.currentSegment, 1);
    EXPECT_EQ(view.queuedSegment, -1);
    edits.DrainNotices();
    EXPECT_TRUE(notices.Saw({Change::Transport, 1, -1}));

    // Song mode pauses after the last arrangement entry.
    notices.seen.clear();
    // The arrangement holds only segment 0, so song mode reaches the end after one pass and
    // pauses.
    song.arrangement[0] = 0;
    edits.Locked([&] {
        engine.transport().Pause();
        engine.transport().SetSongMode(true);
        engine.transport().SelectSegment(0);
        engine.transport().Play();
    });
    Render(400);
    EXPECT_FALSE(engine.playState().Read().playing);
    edits.DrainNotices();
    edits.RemoveListener(&notices);
    EXPECT_TRUE(notices.Saw({Change::Transport, -1, -1}));
}

TEST_F(SongCommandsTest, ThePlayStateAdvancesWhileAnotherThreadRenders) {
    song.CreateSegment();
    // Segment 1 is four measures long, so playback wraps, and the positions are expected to move
    // forward mostly but not every time.
    song.At(1).length = 4;
    notes::Add(song.At(1).notes[0], 3, 0, 1, false, -1, -1, 100, 60);
    edits.Locked([&] {
        engine.transport().SelectSegment(1);
        engine.transport().Play();
    });
    std::atomic<bool> stop{false};
    // The render thread takes the engine lock per buffer and yields between buffers, while this
    // thread reads the play state without the lock.
    std::thread render([&] {
        while (!stop.load()) {
            {
                std::lock_guard lock(engine.Lock());
                engine.RenderBuffer(256);
            }
            std::this_thread::yield();
        }
    });
    std::vector<int> positions;
    long long lastBuffers = 0;
    while (positions.size() < 200) {
        const PlayStateView view = engine.playState().Read();
        // The loop spins until a new buffer has been published, so each buffer is checked at most
        // once.
        if (view.buffers == lastBuffers) continue;
        lastBuffers = view.buffers;
        EXPECT_TRUE(view.playing);
        EXPECT_EQ(view.currentSegment, 1);
        EXPECT_GE(view.step, 0);
        EXPECT_LT(view.step, 32);
        // Four ticks make a step, so the tick must agree with the step within the measure.
        EXPECT_EQ(view.tick / 4 % 32, view.step) << "measure " << view.measure;
        positions.push_back(view.measure * 32 + view.step);
    }
    stop = true;
    render.join();
    int forward = 0;
    // Counting forward moves allows for the backward jump at each wrap; more than 20 of 199 shows
    // the position advancing.
    for (std::size_t i = 1; i < positions.size(); ++i) forward += positions[i] > positions[i - 1] ? 1 : 0;
    EXPECT_GT(forward, 20) << "the position moves on";
}

TEST_F(SongCommandsTest, LocateMovesThePlayPositionToAnEvenStep) {
    struct Case {
        int measure, step;
        int wantMeasure, wantStep;
    };
    // Odd steps round down to even (7 to 6, 31 to 30), and measure 600 is clamped to 511.
    const Case cases[] = {{2, 7, 2, 6}, {0, 6, 0, 6}, {5, 31, 5, 30}, {600, 0, 511, 0}};
    for (const Case& c : cases) {
        transport.Locate(c.measure, c.step);
        EXPECT_EQ(engine.transport().Measure(), c.wantMeasure);
        EXPECT_EQ(engine.transport().Step(), c.wantStep);
        EXPECT_EQ(engine.transport().Tick(), c.wantStep * 4);
    }
    // While playing the render goes on from there.
    song.At(0).length = 8;
    edits.Locked([&] { engine.transport().Play(); });
    transport.Locate(3, 9);
    // One 64-frame buffer is too short to leave step 8, the step that Locate(3, 9) rounds to.
    Render(1, 64);
    const PlayStateView view = engine.playState().Read();
    EXPECT_EQ(view.measure, 3);
    EXPECT_EQ(view.step, 8);
}

TEST_F(SongCommandsTest, TheSelectionIsTheLoopRange) {
    song.At(0).length = 8;
    // The selection spans absolute steps 64 to 96, that is, measure 2 start to measure 3 start.
    transport.SetSelection({64, 96, 0, 2});
    EXPECT_EQ(engine.transport().SelectionStart(), 64);
    EXPECT_EQ(engine.transport().SelectionEnd(), 96);
    edits.Locked([&] {
        engine.transport().SetLoop(true);
        engine.transport().Play();
    });
    transport.Locate(2, 0);
    int lowest = 1 << 30, highest = -1;
    // 600 buffers of 256 frames make 153600 frames, more than the 75600 of one measure at 140 bpm,
    // so the loop turns back at least once.
    for (int i = 0; i < 600; ++i) {
        Render(1, 256);
        const PlayStateView view = engine.playState().Read();
        const int at = view.measure * 32 + view.step;
        lowest = std::min(lowest, at);
        highest = std::max(highest, at);
    }
    EXPECT_EQ(lowest, 64);
    EXPECT_EQ(highest, 95) << "the loop turns back at the selection's end";

    // An empty range clears the engine's loop range to -1, while the command keeps the drawn
    // range.
    transport.SetSelection({40, 40, 0, 0});  // holds nothing
    EXPECT_EQ(engine.transport().SelectionStart(), -1);
    EXPECT_EQ(transport.selection().start, 40) << "the range commands still see what was drawn";
}

}  // namespace
}  // namespace velmoran
