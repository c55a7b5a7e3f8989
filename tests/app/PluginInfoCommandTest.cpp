/*
 * Runs the plugin-info command on test plug-ins built with the project, on plug-ins installed on
 * the system and on broken files, and checks its JSON output, exit status and reasons. The JSON is
 * piped into a short Python script that prints chosen fields on one line, so each case compares
 * the start of that line. A shared helper writes a truncated shared library, which is used to show
 * that plugin-info, and the song commands info and render, refuse damaged plug-ins and go on.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/Studio.h"
#include "support/ScriptedPrompts.h"
#include "support/TestPlugins.h"
#include "support/ForeignLeaks.h"
#include "support/RunCommand.h"

namespace velmoran {
namespace {

using test::TestPlugin;

// Only builds the command text; RunCommand runs it and gathers status, output and errors.
std::string PluginInfo(const std::string& args) { return std::string(VELMORAN_BINARY) + " plugin-info " + args; }

// The start of a system library, as a file cut short by a failed copy leaves it. A new
// file replaces the old one: this process may still have the old one mapped, and cutting
// that short in place would fault it.
void WriteCutLibrary(const std::string& path) {
    const auto whole = test::ReadBytes("/usr/lib/x86_64-linux-gnu/libm.so.6");
    std::filesystem::remove(path);
    test::WriteBytes(path, {whole.begin(), whole.begin() + 3000});
}

TEST(PluginInfoCommand, DescribesPluginsWithTheHostsCountsAndVerdicts) {
    test::TempDir dir;
    // Python's json module reads the output; the checks run on the parsed values.
    const std::string check = R"( --json | python3 -c '
import json, sys
d = json.load(sys.stdin)
print(d["uid"], d["programCount"], len(d["programs"]), d["parameterCount"], len(d["parameters"]),
      ",".join(d["flags"]), d["instrument"]["ok"], d["effect"]["ok"], d["effect"]["message"].split("!")[0])
')";
    // expected is matched as a prefix of the printed line, so a short string checks only the
    // leading fields, such as the unique id alone.
    struct Case {
        std::string plugin;
        std::string expected;
    } cases[] = {
        {TestPlugin("s1vs"), "S1Vs 128 128"},
        {TestPlugin("many_programs"), "TPrg 256 256"},
        {TestPlugin("synth_with_inputs"), "TSyI"},
        {TestPlugin("mono_effect"), "TMon"},
        {"/usr/lib/vst/Kars-vst.so", "DKrs 1 1 3 3 eoCanReplacing,eoIsSynth True False Opening failed: this is a VSTi instrument, not an effect"},
        {"/usr/lib/vst/lsp-plugins/compressor-mono.so", "bgsy"},  // leaks as it closes
    };
    for (const Case& c : cases) {
        // Only the case whose path holds that substring gets the prefix that ignores leaks, the
        // one marked as leaking when it closes.
        const bool foreign = c.plugin.find("lsp-plugins") != std::string::npos;
        const test::CommandResult result =
            test::RunCommand((foreign ? test::kIgnoreForeignLeaks : "") + PluginInfo(c.plugin) + check, dir);
        EXPECT_EQ(result.status, 0) << c.plugin;
        // rfind starting at position 0 can only match at the very start, which makes this a
        // starts-with test.
        EXPECT_EQ(result.out.rfind(c.expected, 0), 0u) << result.out;
    }
    // The script splits the effect message at its first exclamation mark and prints the part
    // before it, so these two checks look further into the same line than the prefixes above.
    EXPECT_NE(test::RunCommand(PluginInfo(TestPlugin("mono_effect")) + check, dir).out.find("False False Opening failed: this is a mono VST effect"),
              std::string::npos);
    EXPECT_NE(test::RunCommand(PluginInfo(TestPlugin("synth_with_inputs")) + check, dir).out.find("eoIsSynth True False"), std::string::npos);
}

TEST(PluginInfoCommand, FailuresExitNonZeroWithTheReason) {
    test::TempDir dir;
    struct Case {
        std::string args;
        const char* reason;
    } cases[] = {
        {"/no/such/plugin.so", "File /no/such/plugin.so does not exist"},
        {TestPlugin("bad_magic"), "effect record is not valid"},
        {"VELMORAN_TEST_FAULT_ON_LOAD=1 " + std::string(VELMORAN_BINARY) + " plugin-info " + TestPlugin("faulty"),
         "crashed while loading"},
        {"/usr/lib/x86_64-linux-gnu/libc.so.6", "no VST entry point"},
        {dir.File("cut.so"), ": the library is cut short or damaged: its segments do not fit in the file\n"},
    };
    // The cut library is made before the loop, although its case was already listed by path.
    WriteCutLibrary(dir.File("cut.so"));
    for (const Case& c : cases) {
        // Arguments containing a space are whole commands, such as the one that sets an
        // environment variable before the program; all others are single plug-in paths and are
        // wrapped here.
        const std::string command = c.args.find(' ') == std::string::npos ? PluginInfo(c.args) : c.args;
        const test::CommandResult result = test::RunCommand(command + " --json", dir);
        EXPECT_EQ(result.status, 1) << command << ": " << result.out;
        EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
        // On failure nothing goes to standard output, so a caller piping the JSON gets nothing
        // half written.
        EXPECT_EQ(result.out, "") << "no JSON on failure";
    }
}

TEST(PluginInfoCommand, ListsTheCallsThatFaultedWhileOpening) {
    test::TempDir dir;
    // The faults array is joined with commas; an empty array prints only the newline, as the last
    // case expects.
    const std::string faults = R"( --json | python3 -c 'import json, sys; print(",".join(json.load(sys.stdin)["faults"]))')";
    struct Case {
        std::string command;
        const char* faults;
    } cases[] = {
        {test::kIgnoreForeignLeaks + PluginInfo("/usr/lib/vst/lsp-plugins/oscilloscope-x1.so"), "effSetBypass\n"},
        {"VELMORAN_TEST_FAULT_ON_OPCODE=10 " + PluginInfo(TestPlugin("faulty")), "effSetSampleRate\n"},
        {PluginInfo("/usr/lib/vst/Kars-vst.so"), "\n"},
    };
    for (const Case& c : cases) {
        const test::CommandResult result = test::RunCommand(c.command + faults, dir);
        // Status 0 although calls faulted: a faulting call is listed in the JSON, not treated as
        // fatal.
        EXPECT_EQ(result.status, 0) << c.command << ": " << result.err;
        EXPECT_EQ(result.out, c.faults) << c.command;
    }
}

TEST(PluginInfoCommand, ANameWithoutAFolderIsTheFileInTheCurrentFolder) {
    test::TempDir dir;
    // The copy takes a system library's file name, so the uid T2i6 of the test plug-in shows the
    // bare name was taken from the working folder rather than found by the loader's library
    // search.
    std::filesystem::copy_file(TestPlugin("effect_2in_6out"), dir.File("libm.so.6"));
    const test::CommandResult result = test::RunCommand(
        "cd '" + dir.Path().string() + "' && " + PluginInfo("libm.so.6") +
            R"( --json | python3 -c 'import json, sys; print(json.load(sys.stdin)["uid"])')",
        dir);
    EXPECT_EQ(result.out, "T2i6\n") << result.err;
}

// A song whose plug-in libraries were damaged after it was saved: the commands that read it
// refuse those plug-ins with the reason and go on without them.
TEST(DamagedPluginInASong, InfoAndRenderRefuseItAndGoOn) {
    test::TempDir dir;
    const std::string song = dir.File("song.velm");
    std::filesystem::copy_file(TestPlugin("effect_2in_6out"), dir.File("fx.so"));
    std::filesystem::copy_file(TestPlugin("chunk_synth"), dir.File("synth.so"));
    {
        test::ScriptedPrompts prompts;
        Studio studio(prompts);
        // LoadInstrument and LoadEffect return the loaded plug-in, or null when loading fails.
        ASSERT_NE(studio.edits().LoadInstrument(0, 2, dir.File("synth.so")), nullptr);
        ASSERT_NE(studio.edits().LoadEffect(-1, 0, 0, dir.File("fx.so")), nullptr);
        // The saved song records the paths of both copies, which are cut short once this Studio is
        // gone.
        ASSERT_TRUE(studio.SaveSongAs(song));
    }
    WriteCutLibrary(dir.File("fx.so"));
    WriteCutLibrary(dir.File("synth.so"));
    const std::string velmoran = VELMORAN_BINARY;
    // Both commands read the song and must still end with status 0 although neither plug-in loads.
    for (const std::string& command : {velmoran + " info '" + song + "'",
                                       velmoran + " render '" + song + "' '" + dir.File("out.wav") + "'"}) {
        const test::CommandResult result = test::RunCommand(command, dir);
        EXPECT_EQ(result.status, 0) << command << ": " << result.err;
        // Each refusal shows up as two lines: the host's opening failure and the loader's reason
        // naming the file.
        for (const std::string& line :
             {std::string("Opening failed: this is not a valid VSTi instrument!\n"),
              "Could not load " + dir.File("synth.so") +
                  ": the library is cut short or damaged: its segments do not fit in the file\n",
              std::string("Opening failed: this is not a valid VST plugin!\n"),
              "Could not load " + dir.File("fx.so") +
                  ": the library is cut short or damaged: its segments do not fit in the file\n"})
            EXPECT_NE(result.err.find(line), std::string::npos) << command << " lacks " << line << " in:\n" << result.err;
    }
    // A WAV header alone takes 44 bytes, so a larger file shows that render wrote audio without
    // the lost plug-ins.
    EXPECT_GT(std::filesystem::file_size(dir.File("out.wav")), 44u);
}

}  // namespace
}  // namespace velmoran
