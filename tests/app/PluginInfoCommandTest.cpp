#include <gtest/gtest.h>

#include <string>

#include "support/TestPlugins.h"
#include "support/ForeignLeaks.h"
#include "support/RunCommand.h"

namespace velmoran {
namespace {

using test::TestPlugin;

std::string PluginInfo(const std::string& args) { return std::string(VELMORAN_BINARY) + " plugin-info " + args; }

TEST(PluginInfoCommand, DescribesPluginsWithTheHostsCountsAndVerdicts) {
    test::TempDir dir;
    // Python's json module reads the output; the checks run on the parsed values.
    const std::string check = R"( --json | python3 -c '
import json, sys
d = json.load(sys.stdin)
print(d["uid"], d["programCount"], len(d["programs"]), d["parameterCount"], len(d["parameters"]),
      ",".join(d["flags"]), d["instrument"]["ok"], d["effect"]["ok"], d["effect"]["message"].split("!")[0])
')";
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
        const bool foreign = c.plugin.find("lsp-plugins") != std::string::npos;
        const test::CommandResult result =
            test::RunCommand((foreign ? test::kIgnoreForeignLeaks : "") + PluginInfo(c.plugin) + check, dir);
        EXPECT_EQ(result.status, 0) << c.plugin;
        EXPECT_EQ(result.out.rfind(c.expected, 0), 0u) << result.out;
    }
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
    };
    for (const Case& c : cases) {
        const std::string command = c.args.find(' ') == std::string::npos ? PluginInfo(c.args) : c.args;
        const test::CommandResult result = test::RunCommand(command + " --json", dir);
        EXPECT_EQ(result.status, 1) << command << ": " << result.out;
        EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "") << "no JSON on failure";
    }
}

}  // namespace
}  // namespace velmoran
