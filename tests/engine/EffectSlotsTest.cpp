#include <gtest/gtest.h>

#include <vector>

#include "engine/EffectSlots.h"
#include "host/PluginLoader.h"
#include "support/TestPlugins.h"
#include "support/ScriptedPrompts.h"

namespace velmoran {
namespace {

using test::TestPlugin;

TEST(EffectSlots, OnlySlotsEnabledForTheModeRunAndEveryPinHasABuffer) {
    test::ScriptedPrompts prompts;
    TVSTHost host;
    PluginLoader loader(host, prompts);
    Channel channel = DefaultChannel(0);
    // Halves both sides, and writes copies to four more outputs.
    ASSERT_NE(loader.LoadEffectIntoSlot(channel.slots[1], TestPlugin("effect_2in_6out")), nullptr);
    channel.slots[1].enabledForRendering = false;

    EffectSlots slots;
    struct Case {
        SlotMode mode;
        float expected;
    } cases[] = {{SlotMode::Playback, 0.25f}, {SlotMode::Rendering, 0.5f}};
    for (const Case& c : cases) {
        std::vector<float> left(256, 0.5f), right(256, -0.5f);
        slots.RunChannel(channel, left.data(), right.data(), 256, c.mode);
        EXPECT_EQ(left[100], c.expected);
        EXPECT_EQ(right[255], -c.expected);
    }
}

TEST(EffectSlots, MasterSlotsRunInPlace) {
    test::ScriptedPrompts prompts;
    TVSTHost host;
    PluginLoader loader(host, prompts);
    std::array<PluginSlot, limits::kMasterSlots> master{};
    ASSERT_NE(loader.LoadEffectIntoSlot(master[0], TestPlugin("effect_2in_6out")), nullptr);
    ASSERT_NE(loader.LoadEffectIntoSlot(master[2], TestPlugin("effect_2in_6out")), nullptr);
    std::vector<float> left(64, 1.0f), right(64, 1.0f);
    EffectSlots slots;
    slots.RunMaster(master, left.data(), right.data(), 64, SlotMode::Playback);
    EXPECT_EQ(left[0], 0.25f) << "two slots in a row";
}

}  // namespace
}  // namespace velmoran
