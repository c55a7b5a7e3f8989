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

TEST(EffectSlots, MasterSlotsRunInOrderOverTheBus) {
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

// An effect with only the accumulating call adds to outputs the host cleared; on the master
// bus the outputs must not be the bus it reads, or it adds half of silence.
TEST(EffectSlots, AnEffectWithOnlyTheAccumulatingCallWorksInChannelAndMasterSlots) {
    test::ScriptedPrompts prompts;
    TVSTHost host;
    PluginLoader loader(host, prompts);
    Channel channel = DefaultChannel(0);
    std::array<PluginSlot, limits::kMasterSlots> master{};
    TVSTPlugIn* inChannel = loader.LoadEffectIntoSlot(channel.slots[0], TestPlugin("accumulating_effect"));
    ASSERT_NE(inChannel, nullptr);
    ASSERT_NE(loader.LoadEffectIntoSlot(master[1], TestPlugin("accumulating_effect")), nullptr);
    ASSERT_FALSE(inChannel->Has(TEffOption::eoCanReplacing));
    ASSERT_EQ(inChannel->EffectRecord()->processReplacing, nullptr);

    EffectSlots slots;
    for (const bool onMaster : {false, true}) {
        std::vector<float> left(128, 0.5f), right(128, -0.25f);
        if (onMaster) slots.RunMaster(master, left.data(), right.data(), 128, SlotMode::Playback);
        else slots.RunChannel(channel, left.data(), right.data(), 128, SlotMode::Playback);
        EXPECT_EQ(left[0], 0.25f) << (onMaster ? "master" : "channel");
        EXPECT_EQ(right[127], -0.125f) << (onMaster ? "master" : "channel");
    }
    // Asked to work in place, the call adds to the signal it reads, not to silence.
    std::vector<float> left(64, 0.5f), right(64, 0.5f);
    float* pins[] = {left.data(), right.data()};
    ASSERT_TRUE(inChannel->Process(pins, pins, 64));
    EXPECT_EQ(left[10], 0.75f);
}

}  // namespace
}  // namespace velmoran
