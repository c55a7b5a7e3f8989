// The host's rules shown with the project's test plug-ins (tests/plugins).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <xmmintrin.h>

#include "app/Studio.h"
#include "common/SafeFile.h"
#include "files/SongPlugins.h"
#include "host/PluginCallGuard.h"
#include "host/PluginLoader.h"
#include "host/SegmentPluginStates.h"
#include "support/TestPlugins.h"
#include "support/PluginRunner.h"
#include "support/ScriptedPrompts.h"
#include "support/TempDir.h"

namespace velmoran {
namespace {

using test::TestPlugin;
using test::ExamplePlugin;

// The loader's refusals as the user reads them.
constexpr char kNotAnInstrument[] = "Opening failed: this is not a valid VSTi instrument!";
// Each line break is sent as `\r\n`, and the test compares the message to the exact bytes.
constexpr char kInstrumentNotEffect[] =
    "Opening failed: this is a VSTi instrument, not an effect!\r\n\r\n"
    "Please select a VST Effects or VSTi Synth with inputs here.";
constexpr char kMonoEffect[] = "Opening failed: this is a mono VST effect!\r\n\r\nPlease select a stereo VST Effect.";

// `loader` holds references to `host` and `prompts`, so it must stay declared after them.
class HostTest : public ::testing::Test {
protected:
    test::ScriptedPrompts prompts;
    TVSTHost host;
    PluginLoader loader{host, prompts};
};

// ---- loading rules

TEST_F(HostTest, LoadingRulesTellInstrumentsFromEffects) {
    struct Case {
        const char* plugin;
        bool instrument;     // accepted as an instrument
        // One table drives both verdicts for every plug-in, so a row states how it fares as an
        // instrument and as an effect.
        const char* effect;  // refusal as an effect, "" when accepted
    } cases[] = {
        {"synth_with_inputs", true, kInstrumentNotEffect},
        {"chunk_synth", true, kInstrumentNotEffect},
        {"mono_effect", false, kMonoEffect},
        {"effect_2in_6out", false, ""},
        {"bad_magic", false, "Opening failed: this is not a valid VST plugin!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plugin);
        // Loaded straight through the host, not the loader, so only the verdict functions are
        // tested; nothing is refused, shown or unloaded here.
        TVSTPlugIn& plugin = host.Add();
        plugin.VSTFile = TestPlugin(c.plugin);
        plugin.Load();
        EXPECT_EQ(InstrumentRefusal(plugin).empty(), c.instrument);
        EXPECT_EQ(EffectRefusal(plugin), c.effect);
    }
}

TEST_F(HostTest, ARefusedPluginIsUnloadedAfterItsMessage) {
    // The mono effect is refused as an instrument and the synth with inputs as an effect. The two
    // messages must appear in that order.
    EXPECT_EQ(loader.LoadInstrument(TestPlugin("mono_effect")), nullptr);
    EXPECT_EQ(loader.LoadEffect(TestPlugin("synth_with_inputs")), nullptr);
    EXPECT_EQ(prompts.messages,
              (std::vector<std::string>{kNotAnInstrument, kInstrumentNotEffect}));
    EXPECT_TRUE(host.VSTPlugIns().empty());
    // A path with no file shows no message, which is why the count stays at 2.
    EXPECT_EQ(loader.LoadEffect("/no/such/plugin.so"), nullptr) << "a missing file does nothing";
    EXPECT_EQ(prompts.messages.size(), 2u);
}

TEST_F(HostTest, AnEffectIsConnectedOnAllInputsAndOnItsFirstTwoOutputs) {
    TVSTPlugIn* effect = loader.LoadEffect(TestPlugin("effect_2in_6out"));
    ASSERT_NE(effect, nullptr);
    // The plug-in reports what it was told: 1 connected, - never told.
    const auto report = effect->GetChunk(true);
    // Inputs 0 and 1 and outputs 0 and 1 were connected. Outputs 2 to 5 were never mentioned to
    // the plug-in, rather than being disconnected.
    EXPECT_EQ(std::string(report.begin(), report.end()),
              "in0=1\nin1=1\nout0=1\nout1=1\nout2=-\nout3=-\nout4=-\nout5=-\n");
    EXPECT_EQ(prompts.logLines.back(), "VST plugin loaded, ID = T2i6");
}

TEST_F(HostTest, ABadMagicLeavesThePluginInactiveWithCountsAtMinusOne) {
    TVSTPlugIn& plugin = host.Add();
    plugin.VSTFile = TestPlugin("bad_magic");
    plugin.Load();
    // After a failed load, the queries return fixed defaults instead of calling into the plug-in:
    // -1 for counts and the program number, 0 for a parameter.
    EXPECT_FALSE(plugin.Active());
    EXPECT_EQ(plugin.numInputs(), -1);
    EXPECT_EQ(plugin.numPrograms(), -1);
    EXPECT_EQ(plugin.ProgramNr(), -1);
    EXPECT_EQ(plugin.GetParameter(0), 0.0f);
}

TEST_F(HostTest, ProgramCountsAreLimited) {
    struct Case {
        const char* plugin;
        int programs;
    } cases[] = {{"many_programs", 256}, {"s1vs", 128}};
    for (const Case& c : cases) {
        TVSTPlugIn* plugin = loader.LoadEffect(TestPlugin(c.plugin));
        ASSERT_NE(plugin, nullptr) << c.plugin;
        EXPECT_EQ(plugin->numPrograms(), c.programs) << c.plugin;
        EXPECT_EQ(PluginLoader::ProgramMenu(*plugin).size(), static_cast<std::size_t>(c.programs));
    }
    // `front()` is the first plug-in loaded in the loop, `many_programs`.
    TVSTPlugIn* many = host.VSTPlugIns().front().get();
    EXPECT_EQ(many->GetProgramNameIndexed(255), "Program 255");
    EXPECT_EQ(PluginLoader::ProgramMenu(*many)[7], "Program 7 7");
}

TEST_F(HostTest, RandomizeTouchesOnlyTheFirst9999Parameters) {
    TVSTPlugIn* plugin = loader.LoadEffect(TestPlugin("many_params"));
    ASSERT_NE(plugin, nullptr);
    ASSERT_EQ(plugin->numParams(), 12000);
    // Every parameter starts at 0, so any non-zero value afterwards was set by the randomize call.
    for (int i = 0; i < 12000; ++i) plugin->SetParameter(i, 0.0f);
    // A fixed seed makes the set of changed parameters the same on every run.
    std::mt19937 random(7);
    PluginLoader::Randomize(*plugin, random);
    int changed = 0;
    for (int i = 0; i < 12000; ++i) {
        const float v = plugin->GetParameter(i);
        // Parameters from index 9999 upward must stay untouched. Below that, a changed value must
        // lie in the range 0.2 to 0.89.
        if (i >= 9999) {
            ASSERT_EQ(v, 0.0f) << i;
        } else if (v != 0.0f) {
            ++changed;
            ASSERT_GE(v, 0.2f);
            ASSERT_LE(v, 0.89f + 1e-6f);
        }
    }
    // Between 2000 and 3000 of the 9999 reachable parameters must change, about one in four.
    EXPECT_GT(changed, 2000);
    EXPECT_LT(changed, 3000) << "about one in four";
}

// ---- fault guard

TEST_F(HostTest, AFaultInsideAPluginNeverEndsTheProgram) {
    TVSTPlugIn* plugin = loader.LoadEffect(TestPlugin("faulty"));
    ASSERT_NE(plugin, nullptr);
    test::PluginRunner run(*plugin);
    EXPECT_GT(test::Rms(run.Render(1024, [](int f) { return test::Sine(f); })[0]), 0.1) << "works until armed";

    // Arms a fault in the plug-in's processing. The next render must report failure and give
    // all-zero output instead of ending the program.
    plugin->VendorSpecific(vst::FourCC("falp"), 1, 0.0f);
    const auto out = run.Render(512, [](int f) { return test::Sine(f); });
    EXPECT_FALSE(run.LastOk());
    EXPECT_EQ(test::Rms(out[0]), 0.0) << "a faulting process yields silence";
    EXPECT_TRUE(plugin->Faulted());

    // Arms a fault in the dispatcher for one opcode. That call returns 0, while other dispatcher
    // calls such as the name query still work.
    plugin->VendorSpecific(vst::FourCC("falt"), vst::effGetProgram, 0.0f);
    EXPECT_EQ(plugin->Dispatcher(vst::effGetProgram, 0, 0, nullptr, 0.0f), 0) << "a faulting dispatcher returns 0";
    EXPECT_EQ(plugin->GetEffectName().empty(), false) << "and the program goes on calling it";
}

TEST_F(HostTest, AnInstrumentThatFaultsWhileProcessingIsNamedInTheLog) {
    Channel channel = DefaultChannel(2);
    channel.name = "Lead";
    channel.plugin = loader.LoadEffect(TestPlugin("faulty"));
    ASSERT_NE(channel.plugin, nullptr);
    channel.canReplace = true;
    std::vector<float> left(256, 0.5f), right(256, 0.5f);
    float* io[2] = {left.data(), right.data()};
    // The first call succeeds. Once the fault is armed, the same call returns false.
    EXPECT_TRUE(PluginLoader::ProcessInstrument(channel, io, io, 256));
    channel.plugin->VendorSpecific(vst::FourCC("falp"), 1, 0.0f);
    EXPECT_FALSE(PluginLoader::ProcessInstrument(channel, io, io, 256));
    // The render only queues the line; the user-interface thread logs it.
    std::vector<std::string> queued;
    // The render thread does not log directly; `Drain` hands over the queued notices, and only log
    // notices are kept.
    host.Notices().Drain([&](const PluginNotice& notice) {
        if (notice.what == PluginCall::Log) queued.emplace_back(notice.text);
    });
    EXPECT_EQ(queued, std::vector<std::string>{"Warning: VSTi in Lead misbehaved!"});
    // The in-place buffers held 0.5 before the faulting call and hold silence after it.
    EXPECT_EQ(left[0], 0.0f);
}

TEST_F(HostTest, APluginThatFaultsWhileLoadingStaysInactive) {
    ::setenv("VELMORAN_TEST_FAULT_ON_LOAD", "1", 1);
    TVSTPlugIn& plugin = host.Add();
    plugin.VSTFile = TestPlugin("faulty");
    plugin.Load();
    ::unsetenv("VELMORAN_TEST_FAULT_ON_LOAD");
    EXPECT_FALSE(plugin.Active());
    EXPECT_EQ(plugin.LoadError(), "the plug-in crashed while loading");
}

TEST(PluginCallGuard, AFaultOutsideAPluginCallKeepsItsDefaultBehaviour) {
    // The threadsafe style runs the death statement in a fresh process, so the installed signal
    // handler and the crash stay out of this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // An empty guarded call is made only so that the fault handler gets installed.
    EXPECT_TRUE(GuardedCall([] {}));  // installs the handler
    // A null write made outside any guarded call must still end the process, so the handler
    // catches faults only inside plug-in calls.
    EXPECT_DEATH(
        {
            volatile int* nowhere = nullptr;
            *nowhere = 1;
        },
        "");
}

TEST(PluginCallGuard, FloatingPointExceptionsAreMaskedAfterACall) {
    // 0x1F80 covers the six SSE exception-mask bits of MXCSR. The lambda clears them, and the
    // guard must set them all again.
    const unsigned saved = _mm_getcsr();
    GuardedCall([] { _mm_setcsr(_mm_getcsr() & ~0x1F80u); });  // a plug-in that unmasks them
    EXPECT_EQ(_mm_getcsr() & 0x1F80u, 0x1F80u);
    // The saved register value is restored so the test leaves the thread's floating-point mode as
    // it found it.
    _mm_setcsr(saved);
}

// ---- host callback, as a plug-in sees it

std::map<std::string, std::string> ProbeAnswers(TVSTPlugIn& probe) {
    // The `prob` call makes the probe ask its questions. Its answers come back through the chunk
    // as `key=value` lines.
    probe.VendorSpecific(vst::FourCC("prob"), 0, 0.0f);
    const auto chunk = probe.GetChunk(true);
    std::map<std::string, std::string> answers;
    std::istringstream lines(std::string(chunk.begin(), chunk.end()));
    for (std::string line; std::getline(lines, line);) {
        const auto eq = line.find('=');
        // Lines without `=` are skipped, and a repeated key keeps its last value.
        if (eq != std::string::npos) answers[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return answers;
}

TEST_F(HostTest, TheCallbackAnswersAsDesigned) {
    // The tempo 120.4 matches the first case of the tempo rounding test in HostFigures, and key
    // 10's expected answer, 1200000, is that case's answer.
    host.SetTempo(120.4f);
    host.VstTimeInfo().SetTimeSignature(3, 4);
    TVSTPlugIn* probe = loader.LoadEffect(TestPlugin("callback_probe"));
    ASSERT_NE(probe, nullptr);
    auto answers = ProbeAnswers(*probe);
    const std::pair<const char*, const char*> expected[] = {
        {"entry:1", "2300"},  // asked from inside the entry point, before the host knows the caller
        {"1", "2300"},
        {"4", "0"},
        {"10", "1200000"},
        {"16", "44100"},
        {"17", "4096"},
        {"37:sendVstEvents", "1"},
        {"37:offline", "0"},
        {"37:nonsense", "0"},
        {"38", "1"},
        {"33:product", "VelMoran"},
        {"7:timeSigNumerator", "3"},
        {"7:timeSigDenominator", "4"},
    };
    // `operator[]` inserts an empty string for any key the probe never reported, so a missing
    // answer fails the comparison instead of throwing.
    for (const auto& [key, value] : expected) EXPECT_EQ(answers[key], value) << key;
    EXPECT_EQ(answers["41:directory"], host.PlugInDir);
    // Only checks that the answer is not zero.
    EXPECT_NE(answers["7"], "0") << "a time record is given";
}

// ---- plug-ins in songs

TEST(SongPlugins, LocatePassAsksOncePerMissingFileAndRewritesEveryEqualPath) {
    test::TempDir dir;
    const std::string chunkSynth = TestPlugin("chunk_synth");
    const std::string effect = TestPlugin("effect_2in_6out");
    std::string path = dir.File("moved.velm");
    {
        test::ScriptedPrompts prompts;
        Studio studio(prompts);
        Song& song = studio.song();
        song.CreateSegment();
        ASSERT_NE(studio.edits().LoadInstrument(0, 0, chunkSynth), nullptr);
        ASSERT_NE(studio.edits().LoadInstrument(1, 4, chunkSynth), nullptr);
        // Segment -1 puts the effect in the song's master slot 2, as the check on `masterSlots[2]`
        // below shows.
        ASSERT_NE(studio.edits().LoadEffect(-1, 0, 2, effect), nullptr);
        ASSERT_TRUE(studio.SaveSongAs(path));
    }
    // The song names the libraries by paths that no longer exist.
    auto bytes = test::ReadBytes(path);
    std::string text(bytes.begin(), bytes.end());
    // Each occurrence is replaced by x's plus `.so`, keeping the path's length. The replacement
    // never contains the original path, so the loop ends once every occurrence is gone.
    for (std::size_t at; (at = text.find(chunkSynth)) != std::string::npos;) text.replace(at, chunkSynth.size(), std::string(chunkSynth.size() - 3, 'x') + ".so");
    test::WriteBytes(path, {text.begin(), text.end()});

    {
        test::ScriptedPrompts cancelling;
        Studio studio(cancelling);
        ASSERT_TRUE(studio.OpenSong(path));
        // No file is chosen, so each of the two channels naming the missing path asks separately.
        EXPECT_EQ(cancelling.fileDialogs.size(), 2u) << "after a cancel, the next reference asks again";
        const Channel& channel = studio.song().At(0).channels[0];
        EXPECT_EQ(channel.plugin, nullptr);
        // A cancelled search leaves the channel without a plug-in but keeps the stored path, so a
        // later save does not lose it.
        EXPECT_EQ(channel.pluginPath, std::string(chunkSynth.size() - 3, 'x') + ".so") << "cancel keeps the path";
    }
    test::ScriptedPrompts prompts;
    prompts.chosenFiles = {chunkSynth};
    Studio studio(prompts);
    ASSERT_TRUE(studio.OpenSong(path));
    // One chosen file fixes every reference with an equal path, so only one dialog opens.
    ASSERT_EQ(prompts.fileDialogs.size(), 1u) << "both channels named the same missing file";
    EXPECT_EQ(prompts.fileDialogs[0].title, "Please locate " + FileNameOf(std::string(chunkSynth.size() - 3, 'x') + ".so"));
    EXPECT_NE(studio.song().At(0).channels[0].plugin, nullptr);
    EXPECT_NE(studio.song().At(1).channels[4].plugin, nullptr);
    // The same library is loaded again for each segment, so the two channels hold different
    // instances.
    EXPECT_NE(studio.song().At(0).channels[0].plugin, studio.song().At(1).channels[4].plugin)
        << "every segment gets its own instance";
    const PluginSlot& master = studio.song().masterSlots[2];
    ASSERT_NE(master.plugin, nullptr);
    EXPECT_TRUE(master.enabledForPlayback);
    EXPECT_TRUE(master.enabledForRendering);
}

TEST(SongPlugins, ChunkStateAndProgramSurviveASaveAndAnotherLibraryAtThePathDropsThem) {
    test::TempDir dir;
    const std::string path = dir.File("chunks.velm");
    std::vector<std::uint8_t> chunk;
    {
        test::ScriptedPrompts prompts;
        Studio studio(prompts);
        TVSTPlugIn* synth = studio.edits().LoadInstrument(0, 3, TestPlugin("chunk_synth"));
        ASSERT_NE(synth, nullptr);
        // The channel had its default name, so it takes the instrument's name, cut to 32
        // characters.
        EXPECT_EQ(studio.song().At(0).channels[3].name, synth->GetEffectName().substr(0, 32))
            << "a channel named after its number takes the instrument's name";
        synth->SetParameter(0, 0.75f);
        events::Set(studio.song().At(0).events, 0, 0, 5, 0, 0.5);  // another channel's event
        ASSERT_TRUE(studio.SaveSongAs(path));
        // Saving copied the plug-in's chunk into the channel state, and that chunk is later
        // compared byte for byte.
        chunk = studio.song().At(0).channels[3].state.chunk;
        ASSERT_FALSE(chunk.empty());
    }
    {
        test::ScriptedPrompts prompts;
        Studio studio(prompts);
        ASSERT_TRUE(studio.OpenSong(path));
        Channel& channel = studio.song().At(0).channels[3];
        ASSERT_NE(channel.plugin, nullptr);
        EXPECT_EQ(channel.plugin->GetChunk(true), chunk) << "the plug-in got its chunk back";
        EXPECT_FLOAT_EQ(channel.plugin->GetParameter(0), 0.75f);
    }
    // Put another instrument at the stored path: its id differs from the stored one.
    std::filesystem::copy_file(TestPlugin("synth_with_inputs"), dir.File("swap.so"));
    auto bytes = test::ReadBytes(path);
    std::string text(bytes.begin(), bytes.end());
    const std::string original = TestPlugin("chunk_synth");
    // The new path is padded with spaces to the original's length, so the file keeps its size.
    const std::string replacement = dir.File("swap.so") + std::string(original.size() - dir.File("swap.so").size(), ' ');
    ASSERT_GE(original.size(), dir.File("swap.so").size());
    text.replace(text.find(original), original.size(), replacement);
    test::WriteBytes(path, {text.begin(), text.end()});
    test::ScriptedPrompts prompts;
    Studio studio(prompts);
    ASSERT_TRUE(studio.OpenSong(path));
    const Channel& channel = studio.song().At(0).channels[3];
    ASSERT_NE(channel.plugin, nullptr);
    // The plug-in now loaded has a different id from the one stored with the chunk, so the stored
    // state is discarded instead of being handed to it.
    EXPECT_EQ(channel.plugin->uID(), "TSyI");
    EXPECT_TRUE(channel.state.chunk.empty()) << "the stored state belonged to another plug-in";
    EXPECT_EQ(studio.song().At(0).events.Count(), 1) << "only the other channel's event is left";
}

TEST(SongPlugins, DuplicateAndDeleteSegmentManageInstances) {
    test::ScriptedPrompts prompts;
    Studio studio(prompts);
    Song& song = studio.song();
    TVSTPlugIn* synth = studio.edits().LoadInstrument(0, 0, TestPlugin("chunk_synth"));
    ASSERT_NE(synth, nullptr);
    ASSERT_NE(studio.edits().LoadEffect(0, 0, 0, TestPlugin("effect_2in_6out")), nullptr);
    synth->SetParameter(0, 0.3f);
    prompts.logLines.clear();

    // `Duplicate` returns the new segment's index, and the copy's name is the source's name plus "
    // copy".
    const int copy = studio.segments().Duplicate(0);
    ASSERT_EQ(copy, 1);
    EXPECT_EQ(song.At(1).name, "Segment 1 copy");
    const Channel& duplicated = song.At(1).channels[0];
    ASSERT_NE(duplicated.plugin, nullptr);
    EXPECT_NE(duplicated.plugin, synth) << "a fresh instance";
    // The copy is a fresh instance that starts from the source's stored state, so the parameter
    // 0.3 carries over.
    EXPECT_FLOAT_EQ(duplicated.plugin->GetParameter(0), 0.3f) << "with the source's state";
    ASSERT_NE(duplicated.slots[0].plugin, nullptr);
    EXPECT_NE(duplicated.slots[0].plugin, song.At(0).channels[0].slots[0].plugin);
    // The log lines are listed in the order the duplication writes them.
    EXPECT_EQ(prompts.logLines, (std::vector<std::string>{"Duping segment Segment 1...", "VST Program settings saved",
                                                           "VST plugins and settings duped and initialized"}));

    TVSTPlugIn* copyInstance = duplicated.plugin;
    ASSERT_TRUE(studio.segments().Delete(1));
    // Deleting a segment removes its plug-ins from the host, while the source segment's instrument
    // stays active.
    EXPECT_FALSE(test::Hosted(studio.host(), copyInstance)) << "deleting a segment frees its plug-ins";
    EXPECT_TRUE(synth->Active());
    // The last remaining segment cannot be deleted; the attempt returns false and shows a message.
    EXPECT_FALSE(studio.segments().Delete(0));
    EXPECT_EQ(prompts.messages.back(), "You can't delete the last segment. First create at least one new segment.");
}

TEST(SongPlugins, PlayStartHandsTheStoredStateBack) {
    test::ScriptedPrompts prompts;
    Studio studio(prompts);
    Segment& segment = studio.song().At(0);
    TVSTPlugIn* synth = studio.edits().LoadInstrument(0, 1, TestPlugin("many_params"));
    // A plug-in refused as an instrument leaves nothing loaded, so the same channel can then take
    // a valid instrument.
    EXPECT_EQ(synth, nullptr) << "an effect is no instrument";
    synth = studio.edits().LoadInstrument(0, 1, TestPlugin("chunk_synth"));
    ASSERT_NE(synth, nullptr);
    TVSTPlugIn* effect = studio.edits().LoadEffect(0, 1, 2, TestPlugin("many_params"));
    ASSERT_NE(effect, nullptr);
    synth->SetParameter(0, 0.25f);
    effect->SetParameter(5, 0.5f);
    // Stores the state of both the instrument and the channel's effect slot. The values set after
    // this must be undone by the restore.
    segment_plugins::StoreChannelState(segment.channels[1]);
    synth->SetParameter(0, 0.9f);
    effect->SetParameter(5, 0.1f);

    // Restoring for playback gives each plug-in its stored state back: 0.25 and 0.5 rather than
    // the later 0.9 and 0.1.
    segment_plugins::RestoreForPlay(segment);
    EXPECT_FLOAT_EQ(synth->GetParameter(0), 0.25f);
    EXPECT_FLOAT_EQ(effect->GetParameter(5), 0.5f);
}

TEST(ExamplePlugins, LoadAsInstrumentAndEffect) {
    test::ScriptedPrompts prompts;
    TVSTHost host;
    PluginLoader loader(host, prompts);
    EXPECT_NE(loader.LoadInstrument(ExamplePlugin("velmoran_poly")), nullptr);
    EXPECT_NE(loader.LoadEffect(ExamplePlugin("velmoran_chorus")), nullptr);
    // No refusal message is shown for either plug-in.
    EXPECT_TRUE(prompts.messages.empty());
}

}  // namespace
}  // namespace velmoran
