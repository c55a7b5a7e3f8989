// The engine as a whole: songs rendered through transport, voices, effects and the mix,
// measured at the output.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/Engine.h"
#include "files/SongRenderer.h"
#include "host/PluginLoader.h"
#include "support/TestPlugins.h"
#include "support/PluginRunner.h"
#include "support/ScriptedPrompts.h"
#include "support/TempDir.h"
#include "support/WorstCaseSong.h"
#include "tools/EditPath.h"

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
    EditPath edits{song, engine, loader, engine.Lock(), prompts};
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
    TVSTPlugIn* kars = edits.LoadInstrument(0, 2, "/usr/lib/vst/Kars-vst.so");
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

// Figures worked out by hand for a constant 0.5 through "16th gate", pan 0.25 and a delay
// of one sixteenth (4725 samples at 140 BPM) with amount 0.4 and feedback 0.5, at volume
// 0.5: a side of s gives round(s × 0.5 × 28000) = round(s × 14000). Steps last 2364
// samples; the gate closes over steps 2 and 3 (samples 4728…9455) by 0.01 a sample from
// the first, and opens again from step 4. The echo is 0.4 × the input 4725 samples back,
// plus 0.5 × 0.4 × the input 9450 back. The right side is halved by the pan before the
// delay.
TEST_F(EngineTest, TheSameSongRendersTheSameSamples) {
    AddConstantSample();
    AddHit(0);
    Channel& c = song.At(0).channels[0];
    c.gate = 5;
    c.pan = 0.25;
    c.delayMode = 0;
    c.delayAmount = 0.4;
    c.delayFeedback = 0.5;
    c.effectsIdle = false;
    const auto out = Play(12);
    struct Point {
        int frame, left, right;
        const char* how;
    } points[] = {
        {1000, 7000, 3500, "dry: 0.5 and 0.25"},
        {4726, 9800, 4900, "first echo: 0.5 + 0.2, 0.25 + 0.1"},
        {4778, 6230, 3115, "gate at 0.49: 0.245 + 0.2, 0.1225 + 0.1"},
        {6000, 2800, 1400, "gate shut: the echo alone"},
        {9500, 6006, 3003, "gate at 0.45 and echoes of 0.5 and of 0.26: 0.225 + 0.1 + 0.104"},
        {11000, 8400, 4200, "gate open, the first echo of silence, the second of 0.5: 0.5 + 0.1"},
    };
    for (const Point& p : points) {
        EXPECT_EQ(out[2 * static_cast<std::size_t>(p.frame)], p.left) << p.how;
        EXPECT_EQ(out[2 * static_cast<std::size_t>(p.frame) + 1], p.right) << p.how;
    }
}

// Pan and volume multiply in double precision, each product rounded to single precision
// once. Single-precision gains miss these figures by one (sample values are n / 32768).
TEST_F(EngineTest, PanAndVolumeScaleWithTheirFullPrecision) {
    struct Case {
        int level;  // of 32768
        double volume, pan;
        int left, right;
    } cases[] = {
        {32571, 0.3, 0.5, 8349, 8349},   // 32571 × 8400 / 32768 = 8349.4995
        {20857, 0.7, 0.5, 12476, 12476}, // 20857 × 19600 / 32768 = 12475.5005
        {15737, 0.5, 0.35, 6724, 4707},  // 15737 × 14000 × 0.7 / 32768 = 4706.5002
        {15737, 0.5, 0.65, 4707, 6724},
        {27451, 0.5, 0.15, 11728, 3518}, // 27451 × 14000 × 0.3 / 32768 = 3518.4998
    };
    for (const Case& k : cases) {
        song.CreateNew();
        SampleSlot& s = song.samples[0];
        s.used = true;
        s.audio.assign(20000, static_cast<float>(k.level) / 32768.0f);
        song.RebuildSampleLists();
        AddHit(0);
        song.At(0).channels[0].volume = k.volume;
        song.At(0).channels[0].pan = k.pan;
        const auto out = Play(1);
        EXPECT_EQ(out[2 * 500], k.left) << k.level << " " << k.volume << " " << k.pan;
        EXPECT_EQ(out[2 * 500 + 1], k.right) << k.level << " " << k.volume << " " << k.pan;
        engine.transport().Pause();
    }
}

TEST_F(EngineTest, TempoAndShuffleRetime) {
    EXPECT_FALSE(engine.SetTempo(49));
    EXPECT_FALSE(engine.SetTempo(201));
    EXPECT_TRUE(engine.SetTempo(120));
    EXPECT_EQ(engine.transport().Timing().tickLength[0], 689);
    EXPECT_TRUE(engine.SetShuffle(1.0));
    EXPECT_EQ(song.shuffle, 45);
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
    TVSTPlugIn* first = edits.LoadInstrument(0, 0, TestPlugin("chunk_synth"));
    TVSTPlugIn* second = edits.LoadInstrument(1, 0, TestPlugin("chunk_synth"));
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

TEST_F(EngineTest, SongModeKeepsNotesSoundingWhenTheNextEntryIsTheSameSegment) {
    TVSTPlugIn* synth = edits.LoadInstrument(0, 0, TestPlugin("chunk_synth"));
    ASSERT_NE(synth, nullptr);
    notes::Add(song.At(0).notes[9], 0, 31, 1, false, -1, 0, 1, 60);  // the segment is one measure
    song.arrangement[1] = 0;
    song.arrangement[2] = 0;
    engine.transport().SetSongMode(true);
    engine.transport().Play();
    engine.voices().Live(LiveSource::Keyboard).NoteOn(69, 100, 0);
    while (engine.transport().ArrangementPosition() < 2) engine.RenderBuffer(512);
    for (int b = 0; b < 4; ++b) engine.RenderBuffer(512);  // into the third entry
    int held = 0;
    for (const Voice& v : engine.voices().Voices().All()) held += v.active && v.channel == 0 && v.note == 69;
    EXPECT_EQ(held, 1) << "the key is still down";
    int peak = 0;
    for (int i = 0; i < 1024; ++i) peak = std::max(peak, std::abs(static_cast<int>(engine.Int16Output()[i])));
    EXPECT_GT(peak, 1000) << "and the instrument still sounds it";
}

TEST_F(EngineTest, ProgramChangesRoundHalvesToEven) {
    TVSTPlugIn* bank = edits.LoadInstrument(0, 1, TestPlugin("program_bank"));  // 4 programs
    ASSERT_NE(bank, nullptr);
    struct Case {
        double value;
        int program;
    } cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {3.6, 3}};  // 3.6 is held at the last program
    for (const Case& c : cases) {
        events::Set(song.At(0).events, 0, 0, 1, controller::kProgramChange, c.value);
        engine.transport().Rewind();  // applies the events at the start
        EXPECT_EQ(bank->ProgramNr(), c.program) << c.value;
    }
}

TEST_F(EngineTest, ARenderToAFileLeavesNothingForTheNextLiveBuffer) {
    SampleSlot& s = song.samples[0];
    s.used = true;
    s.audio.assign(4000, 0.5f);
    song.RebuildSampleLists();
    AddHit(0);
    // Echoes that never die, so the render's last block is not silent.
    Channel& c = song.At(0).channels[0];
    c.delayMode = 0;
    c.delayAmount = 0.4;
    c.delayFeedback = 1.0;
    c.effectsIdle = false;
    test::TempDir dir;
    ASSERT_EQ(RenderSong(engine, song, host, dir.File("out.wav"), RenderRequest(), prompts), RenderResult::Rendered);
    const std::int16_t* out = engine.Int16Output();
    EXPECT_EQ(std::count(out, out + 2 * Engine::kMaxFrames, 0), 2 * Engine::kMaxFrames);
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
