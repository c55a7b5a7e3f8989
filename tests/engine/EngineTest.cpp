// The engine as a whole: songs rendered through transport, voices, effects and the mix,
// measured at the output.
#include <gtest/gtest.h>

#include <vector>

#include "engine/Engine.h"
#include "host/PluginLoader.h"
#include "support/TestPlugins.h"
#include "support/PluginRunner.h"
#include "support/ScriptedPrompts.h"
#include "support/WorstCaseSong.h"

namespace velmoran {
namespace {

using test::TestPlugin;

class EngineTest : public ::testing::Test {
protected:
    // A mono sample of constant 0.5, long enough to sound through the test.
    void AddConstantSample() {
        SampleSlot& s = song.samples[0];
        s.used = true;
        s.name = "dc";
        s.audio.assign(200000, 0.5f);
        song.RebuildSampleLists();
    }
    // A drum hit at step 0 of channel `c` that plays the sample to its end.
    void AddHit(int c) { notes::Add(song.At(0).notes[c], 0, 0, -1, false, -1, 0, 100, 60); }

    // Plays and returns `buffers` buffers of 1024 frames, interleaved 16-bit.
    std::vector<std::int16_t> Play(int buffers) {
        engine.transport().Play();
        std::vector<std::int16_t> out;
        for (int b = 0; b < buffers; ++b) {
            engine.RenderBuffer(1024);
            out.insert(out.end(), engine.Int16Output(), engine.Int16Output() + 2048);
        }
        return out;
    }

    Song song;
    TVSTHost host;
    test::ScriptedPrompts prompts;
    PluginLoader loader{host, prompts};
    Engine engine{song, host, prompts};
};

TEST_F(EngineTest, PanKeepsOneSideAndLowersTheOther) {
    AddConstantSample();
    struct Case {
        double pan;
        int left, right;  // 0.5 × velocity 100 / 100 × volume 0.5 × 28000 = 7000 at the centre
    } cases[] = {{0.5, 7000, 7000}, {1.0, 0, 7000}, {0.25, 7000, 3500}};
    for (const Case& c : cases) {
        song.CreateNew();
        AddConstantSample();
        AddHit(0);
        song.At(0).channels[0].pan = c.pan;
        const auto out = Play(2);
        EXPECT_EQ(out[2 * 1500], c.left) << c.pan;
        EXPECT_EQ(out[2 * 1500 + 1], c.right) << c.pan;
        engine.transport().Pause();
    }
}

TEST_F(EngineTest, AMonoInstrumentIsHeardOnBothSides) {
    TVSTPlugIn* kars = loader.LoadInstrumentIntoChannel(song, 0, 2, "/usr/lib/vst/Kars-vst.so");
    ASSERT_NE(kars, nullptr);
    ASSERT_EQ(kars->numOutputs(), 1);
    notes::Add(song.At(0).notes[2], 0, 0, 16, false, -1, -1, 100, 69);
    const auto out = Play(8);
    int peak = 0;
    bool same = true;
    for (std::size_t i = 0; i < out.size(); i += 2) {
        peak = std::max(peak, std::abs(static_cast<int>(out[i])));
        same = same && out[i] == out[i + 1];
    }
    EXPECT_GT(peak, 1000);
    EXPECT_TRUE(same) << "one output, mixed to both sides";
}

TEST_F(EngineTest, ASlotForPlaybackOnlyIsAbsentFromRendering) {
    AddConstantSample();
    AddHit(0);
    PluginSlot& slot = song.At(0).channels[0].slots[0];
    ASSERT_NE(loader.LoadEffectIntoSlot(slot, TestPlugin("effect_2in_6out")), nullptr);  // halves the signal
    slot.enabledForRendering = false;
    EXPECT_EQ(Play(2)[3000], 3500) << "live: the effect runs";
    engine.transport().Pause();
    engine.Slots = SlotMode::Rendering;
    engine.transport().Rewind();
    EXPECT_EQ(Play(2)[3000], 7000) << "rendering: it does not";
}

TEST_F(EngineTest, MutedChannelsStaySilentWhetherProcessedOrNot) {
    AddConstantSample();
    AddHit(0);
    song.At(0).channels[0].muted = true;
    for (const bool process : {true, false}) {
        engine.ProcessMutedChannels = process;
        engine.transport().Rewind();
        const auto out = Play(2);
        EXPECT_EQ(*std::max_element(out.begin(), out.end()), 0) << process;
        engine.transport().Pause();
    }
}

TEST_F(EngineTest, AFrozenChannelPlaysItsRecording) {
    Channel& frozen = song.At(0).channels[5];
    frozen.frozen = true;
    frozen.frozenAudio.assign(2 * 20000, 0.0f);
    for (std::size_t i = 0; i < frozen.frozenAudio.size(); i += 2) frozen.frozenAudio[i + 1] = 0.25f;
    const auto out = Play(4);
    EXPECT_EQ(out[2 * 2000], 0);
    EXPECT_EQ(out[2 * 2000 + 1], 3500) << "0.25 × volume 0.5 × 28000";
}

TEST_F(EngineTest, TheSameSongRendersTheSameSamples) {
    AddConstantSample();
    AddHit(0);
    Channel& c = song.At(0).channels[0];
    c.reverb = 0.6;
    c.delayAmount = 0.4;
    c.flanger = 0.5;
    c.gate = 5;
    c.effectsIdle = false;
    const auto first = Play(12);
    // A second engine from the same start; one engine's effects keep their positions and
    // sweeps across a rewind, so only a fresh start repeats exactly.
    Engine again(song, host, prompts);
    again.transport().Play();
    std::vector<std::int16_t> second;
    for (int b = 0; b < 12; ++b) {
        again.RenderBuffer(1024);
        second.insert(second.end(), again.Int16Output(), again.Int16Output() + 2048);
    }
    EXPECT_EQ(first, second);
    EXPECT_NE(first, std::vector<std::int16_t>(first.size(), 3500)) << "the effects changed the signal";
}

TEST_F(EngineTest, TempoAndShuffleAskBeforeUnfreezing) {
    EXPECT_FALSE(engine.SetTempo(49));
    EXPECT_FALSE(engine.SetTempo(201));
    EXPECT_TRUE(engine.SetTempo(120));
    EXPECT_EQ(engine.transport().Timing().tickLength[0], 689);

    song.At(0).channels[1].frozen = true;
    song.At(0).channels[1].frozenAudio.assign(8, 0.0f);
    prompts.answers = {Answer::No};
    EXPECT_FALSE(engine.SetShuffle(1.0));
    EXPECT_EQ(song.shuffle, 0);
    EXPECT_EQ(prompts.questions.back(),
              "1 channel(s) are frozen to save CPU power.\r\n\r\nAre you sure you wish to \"unfreeze\" these channel(s)?");
    prompts.answers = {Answer::Yes};
    EXPECT_TRUE(engine.SetShuffle(1.0));
    EXPECT_EQ(song.shuffle, 45);
    EXPECT_FALSE(song.At(0).channels[1].frozen);
}

TEST_F(EngineTest, ChannelStripControlsStoreOrRecord) {
    EXPECT_EQ(engine.SetDelayMode(3, 0.73), 7);
    EXPECT_EQ(song.At(0).channels[3].delayMode, 7);
    EXPECT_EQ(engine.SetPan(3, 0.47), 50);
    EXPECT_EQ(song.At(0).channels[3].pan, 0.5);
    EXPECT_EQ(engine.SetReverb(3, 0.3), 30);
    EXPECT_TRUE(song.At(0).channels[3].effectsIdle) << "idle until the control is released";
    engine.EffectControlReleased(3);
    EXPECT_FALSE(song.At(0).channels[3].effectsIdle);

    // While playing in record mode a move is recorded instead of stored.
    engine.transport().Play();
    engine.transport().SetRecordMode(true);
    EXPECT_EQ(engine.SetVolume(2, 0.2), 80);
    engine.RenderBuffer(2048);
    EXPECT_EQ(song.At(0).channels[2].volume, 0.5);
    ASSERT_GT(song.At(0).events.Count(), 0);
    EXPECT_EQ(song.At(0).events[0].controller, controller::kVolume);
    EXPECT_EQ(song.At(0).events[0].value, 0.8);
}

TEST_F(EngineTest, SongModeLeavesNoInstrumentNoteHangingInTheSegmentLeft) {
    song.CreateSegment();
    TVSTPlugIn* first = loader.LoadInstrumentIntoChannel(song, 0, 0, TestPlugin("chunk_synth"));
    TVSTPlugIn* second = loader.LoadInstrumentIntoChannel(song, 1, 0, TestPlugin("chunk_synth"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    notes::Add(song.At(0).notes[0], 0, 0, 64, false, -1, -1, 100, 69);  // longer than its segment
    notes::Add(song.At(0).notes[9], 0, 31, 1, false, -1, 0, 1, 60);     // the segment is one measure
    song.arrangement[1] = 1;
    engine.transport().SetSongMode(true);
    engine.transport().Play();
    while (song.currentSegment == 0) engine.RenderBuffer(512);
    // The instrument of the first segment is not rendered any more; asked directly, it must
    // have let go of its note.
    test::PluginRunner run(*first);
    EXPECT_LT(test::Rms(run.RenderSilence(4096)[0]), 1e-4);
}

// The arithmetic of voices and effects is fixed to the order of its 64-bit operations, so
// the heaviest song must give these exact bytes in every build, optimised or not.
TEST(EngineOutput, TheWorstCaseSongRendersTheSameBytesInEveryBuild) {
    int voices = 0;
    EXPECT_EQ(test::RenderWorstCaseSongHash(&voices), test::kWorstCaseSongHash);
    EXPECT_EQ(voices, 128);
}

}  // namespace
}  // namespace velmoran
