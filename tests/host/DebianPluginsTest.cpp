// The host against real plug-ins from Debian's packages (installed by the test command).
#include <gtest/gtest.h>

#include "app/Studio.h"
#include "files/SongPlugins.h"
#include "host/PluginLoader.h"
#include "support/ForeignLeaks.h"
#include "support/PluginRunner.h"
#include "support/ScriptedPrompts.h"
#include "support/TempDir.h"

namespace velmoran {
namespace {

// Absolute paths where the packages install the plug-ins; the tests need those packages present.
constexpr char kKars[] = "/usr/lib/vst/Kars-vst.so";
constexpr char kMVerb[] = "/usr/lib/vst/MVerb-vst.so";
constexpr char kDragonflyRoom[] = "/usr/lib/lxvst/DragonflyRoomReverb-vst.so";
constexpr char kLspCompressorMono[] = "/usr/lib/vst/lsp-plugins/compressor-mono.so";

// `loader` is built from `host` and `prompts`, and members are initialised in declaration order,
// so it must stay declared after both.
class DebianPluginsTest : public ::testing::Test {
protected:
    test::ScriptedPrompts prompts;
    TVSTHost host;
    PluginLoader loader{host, prompts};
};

TEST_F(DebianPluginsTest, KarsSoundsWhenGivenANote) {
    TVSTPlugIn* kars = loader.LoadInstrument(kKars);
    ASSERT_NE(kars, nullptr);
    EXPECT_EQ(kars->numOutputs(), 1);
    // The log's last line names the plug-in's four-character id.
    EXPECT_EQ(prompts.logLines.back(), "VSTi plugin loaded, ID = DKrs");
    test::PluginRunner run(*kars);
    // Channel 0 of the output must stay near silence before any MIDI arrives, so the sound
    // measured later comes from the note.
    EXPECT_LT(test::Rms(run.RenderSilence(4096)[0]), 1e-6) << "silent without a note";
    // A standard MIDI note-on on the first channel, key 69, velocity 100.
    run.Midi(0x90, 69, 100);
    const auto out = run.RenderSilence(8192);
    EXPECT_GT(test::Rms(out[0]), 0.01);
    EXPECT_TRUE(run.LastOk());
}

TEST_F(DebianPluginsTest, MVerbChangesASignalAndLeavesATail) {
    TVSTPlugIn* mverb = loader.LoadEffect(kMVerb);
    ASSERT_NE(mverb, nullptr);
    test::PluginRunner run(*mverb);
    // The input is 8192 sine frames followed by two bursts' length of silence, 24576 frames in
    // all.
    const int burst = 8192;
    const auto out = run.Render(3 * burst, [&](int f) { return f < burst ? test::Sine(f) : 0.0f; });
    double difference = 0;
    // The mean absolute change per frame over the burst must exceed 0.01, so a plug-in that only
    // passes its input through fails.
    for (int f = 0; f < burst; ++f) difference += std::abs(out[0][static_cast<std::size_t>(f)] - test::Sine(f));
    EXPECT_GT(difference / burst, 0.01) << "the signal is changed";
    // The level is measured over frames 10240 to 16384. That starts 2048 frames after the input
    // stops, so only the reverb's tail can make it.
    EXPECT_GT(test::Rms(out[0], burst + 2048, 2 * burst), 1e-4) << "a tail after the input stops";
}

TEST_F(DebianPluginsTest, AMonoCompressorIsRefusedAsAnEffect) {
    test::ForeignLeaks lspLeaksOnClose;
    EXPECT_EQ(loader.LoadEffect(kLspCompressorMono), nullptr);
    EXPECT_EQ(prompts.messages, std::vector<std::string>{"Opening failed: this is a mono VST effect!\r\n\r\n"
                                                         "Please select a stereo VST Effect."});
    // A refused effect is removed from the host as well as reported.
    EXPECT_TRUE(host.VSTPlugIns().empty()) << "the refused plug-in is gone";
}

// Renders a second of a tone burst through `plugin` from its first block on and returns
// the level of each 1/20 s. (The reverb modulates itself at random, so two instances with
// the same state never give identical samples; their levels agree closely.)
std::vector<double> Reverberate(TVSTPlugIn& plugin) {
    test::PluginRunner run(plugin);
    // 44032 frames, with 4410 frames of a 330 Hz tone at the start and silence after. At 44100 Hz
    // that is 0.1 s of tone.
    const auto out = run.Render(44032, [](int f) { return f < 4410 ? test::Sine(f, 330.0) : 0.0f; })[0];
    std::vector<double> levels;
    // Windows of 2205 frames (1/20 s at 44100 Hz). A window is kept only if it fits whole, so
    // 44032 frames give 19 levels, since 20 × 2205 = 44100.
    for (std::size_t from = 0; from + 2205 <= out.size(); from += 2205) levels.push_back(test::Rms(out, from, from + 2205));
    return levels;
}

// The largest difference between two level curves, relative to the louder one.
double LevelDifference(const std::vector<double>& a, const std::vector<double>& b) {
    // Reads `b` at every index of `a`, so `b` must be at least as long. Example: levels 0.02 and
    // 0.015 give 0.005 / 0.02 = 0.25.
    double worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        worst = std::max(worst, std::abs(a[i] - b[i]) / std::max({a[i], b[i], 1e-4}));
    return worst;
}

TEST_F(DebianPluginsTest, DragonflyChunkStateComesBackFromASong) {
    test::TempDir dir;
    const std::string path = dir.File("room.velm");
    std::vector<double> before;
    std::vector<double> defaultSound;
    std::vector<float> values;
    {
        test::ScriptedPrompts savePrompts;
        Studio studio(savePrompts);
        PluginSlot& slot = studio.song().At(0).channels[2].slots[1];
        TVSTPlugIn* room = studio.plugins().LoadEffectIntoSlot(slot, kDragonflyRoom);
        ASSERT_NE(room, nullptr);
        ASSERT_TRUE(room->Has(TEffOption::eoProgramChunks));
        // Parameter i is set to 0.15 + 0.14·(i mod 5), giving the values 0.15, 0.29, 0.43, 0.57
        // and 0.71 in turn. This moves every parameter away from its default.
        for (int i = 0; i < room->numParams(); ++i) room->SetParameter(i, 0.15f + 0.7f * static_cast<float>(i % 5) / 5.0f);
        for (int i = 0; i < room->numParams(); ++i) values.push_back(room->GetParameter(i));
        // Sound of a fresh instance with the state that is about to be saved.
        TVSTPlugIn* twin = studio.plugins().LoadEffect(kDragonflyRoom);
        ASSERT_NE(twin, nullptr);
        // The twin gets the room's chunk and is rendered from its first block, as the restored
        // instance will be. This gives a like-for-like reference despite the reverb's random
        // modulation.
        twin->SetChunk(room->GetChunk(true), true);
        before = Reverberate(*twin);
        // A third instance with its default state gives the sound that the restored one must
        // differ from.
        TVSTPlugIn* plain = studio.plugins().LoadEffect(kDragonflyRoom);
        defaultSound = Reverberate(*plain);
        ASSERT_TRUE(studio.SaveSongAs(path));
        // Saving stores the plug-in's chunk into the slot's state.
        EXPECT_FALSE(slot.state.chunk.empty());
    }
    // The first studio has been destroyed at the end of the block, so this studio rebuilds
    // everything from the file alone.
    test::ScriptedPrompts loadPrompts;
    Studio studio(loadPrompts);
    ASSERT_TRUE(studio.OpenSong(path));
    PluginSlot& slot = studio.song().At(0).channels[2].slots[1];
    ASSERT_NE(slot.plugin, nullptr);
    EXPECT_TRUE(slot.enabledForPlayback);
    EXPECT_EQ(std::string(slot.id.data(), 4), "dfr2");
    for (int i = 0; i < slot.plugin->numParams(); ++i)
        EXPECT_EQ(slot.plugin->GetParameter(i), values[static_cast<std::size_t>(i)]) << slot.plugin->GetParamName(i);
    const std::vector<double> after = Reverberate(*slot.plugin);
    // The restored curve must lie within 25% of the reference, yet the reference must differ from
    // the default curve by more than 50%.
    EXPECT_LT(LevelDifference(after, before), 0.25) << "the restored reverb sounds as it did before saving";
    EXPECT_GT(LevelDifference(defaultSound, before), 0.5) << "and that sound is not simply the default one";
}

TEST_F(DebianPluginsTest, PluginInfoDescribesARealPlugin) {
    // The loading rules' verdicts as velmoran plugin-info reports them.
    TVSTPlugIn& kars = host.Add();
    kars.VSTFile = kKars;
    kars.Load();
    ASSERT_TRUE(kars.Active());
    EXPECT_EQ(kars.uID(), "DKrs");
    // An empty refusal means the plug-in is accepted as an instrument.
    EXPECT_EQ(InstrumentRefusal(kars), "");
    EXPECT_EQ(EffectRefusal(kars),
              "Opening failed: this is a VSTi instrument, not an effect!\r\n\r\n"
              "Please select a VST Effects or VSTi Synth with inputs here.");
    EXPECT_EQ(kars.GetEffectName(), "Kars");
    EXPECT_EQ(kars.GetParamName(0), "Sustain");
}

// LSP's oscilloscopes crash in effSetBypass; the call answers 0 and they load and pass
// their input on.
TEST_F(DebianPluginsTest, LspOscilloscopesLoadDespiteTheirFaultWhileOpening) {
    // All three plug-ins go through the same checks.
    test::ForeignLeaks lspLeaksOnClose;
    for (const char* name : {"oscilloscope-x1", "oscilloscope-x2", "oscilloscope-x4"}) {
        SCOPED_TRACE(name);
        const std::string path = std::string("/usr/lib/vst/lsp-plugins/") + name + ".so";
        // The log is cleared for each plug-in so exactly its own two lines are counted: the fault
        // warning, then the load line.
        prompts.logLines.clear();
        TVSTPlugIn* scope = loader.LoadEffect(path);
        ASSERT_NE(scope, nullptr);
        EXPECT_TRUE(prompts.messages.empty());
        EXPECT_EQ(scope->OpeningFaults(), std::vector<std::int32_t>{vst::effSetBypass});
        ASSERT_EQ(prompts.logLines.size(), 2u);
        EXPECT_EQ(prompts.logLines[0], "Warning: " + path + " crashed in effSetBypass while opening; the call was ignored");
        // `rfind(prefix, 0) == 0` tests that the line starts with the prefix; the id that follows
        // varies.
        EXPECT_EQ(prompts.logLines[1].rfind("VST plugin loaded, ID = ", 0), 0u);
        test::PluginRunner run(*scope);
        const auto out = run.Render(8192, [](int f) { return test::Sine(f); });
        EXPECT_TRUE(run.LastOk());
        // Only the second half, frames 4096 to 8192, is measured, so the scope has had time to
        // pass the tone on.
        EXPECT_GT(test::Rms(out[0], 4096, 8192), 0.1) << "the input passes through";
        // Removed before the next name, so each loop pass starts with only its own plug-in hosted.
        loader.RemovePlugin(scope);
    }
}

}  // namespace
}  // namespace velmoran
