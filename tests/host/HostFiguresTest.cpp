// The host's answers that follow the engine's figures: the tempo and the sample rate.
#include <gtest/gtest.h>

#include "host/PluginLoader.h"
#include "support/ScriptedPrompts.h"

namespace velmoran {
namespace {

std::intptr_t Ask(std::int32_t opcode, float opt = 0.0f) {
    // Calls the host callback with no plug-in, so only answers that need no caller are asked.
    return TVSTHost::Callback(nullptr, opcode, 0, 0, nullptr, opt);
}

// The answer is the tempo rounded to a whole number, halves to even, times 10000. So 120.5 gives
// 120 → 1200000, 121.5 gives 122 → 1220000, and 120.6 gives 121 → 1210000.
TEST(HostFigures, TempoAtRoundsHalvesToEven) {
    TVSTHost host;
    const std::pair<float, std::intptr_t> cases[] = {
        {120.4f, 1200000}, {120.5f, 1200000}, {121.5f, 1220000}, {120.6f, 1210000}};
    for (const auto& [tempo, answer] : cases) {
        host.SetTempo(tempo);
        EXPECT_EQ(Ask(vst::audioMasterTempoAt), answer) << tempo;
    }
}

TEST(HostFigures, ResettingAllPluginsTakesTheOutputRateBack) {
    TVSTHost host;
    test::ScriptedPrompts prompts;
    PluginLoader loader(host, prompts);
    // A plug-in's request to set the output rate is accepted (answer 1) and changes what later
    // rate queries return.
    EXPECT_EQ(Ask(vst::audioMasterSetOutputSampleRate, 22050.0f), 1);
    ASSERT_EQ(Ask(vst::audioMasterGetSampleRate), 22050) << "a plug-in set the rate";
    // Resetting all plug-ins sets the rate back to the engine's value. It updates both the
    // callback's answer and the time info given to plug-ins.
    loader.ResetAll(48000.0);
    EXPECT_EQ(Ask(vst::audioMasterGetSampleRate), 48000);
    EXPECT_EQ(host.VstTimeInfo().SampleRate(), 48000.0);
}

}  // namespace
}  // namespace velmoran
