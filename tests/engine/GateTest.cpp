// The rhythmic gate: mask tables, the 0.01-per-sample slide, and its switching.
#include <gtest/gtest.h>

#include <vector>

#include "engine/GateMasks.h"
#include "engine/VoicesHarness.h"

namespace velmoran {
namespace {

// Passes `frames` samples of 1.0 through the gate; returns the left side.
std::vector<float> Ones(ChannelGate& gate, int frames) {
    std::vector<float> left(static_cast<std::size_t>(frames), 1.0f), right(left);
    // Both sides get the same gain, which the equality check on the next line confirms.
    gate.Apply(left.data(), right.data(), frames);
    EXPECT_EQ(left, right);
    return left;
}

TEST(GateMasks, NamesAndNoGating) {
    EXPECT_EQ(gate_masks::Name(0), "Total stutter");
    EXPECT_EQ(gate_masks::Name(5), "16th gate");
    EXPECT_EQ(gate_masks::Name(9), "Funky accents II");
    EXPECT_EQ(gate_masks::Name(10), "Mensell");
    EXPECT_EQ(gate_masks::Name(-1), "No gating");
    EXPECT_EQ(gate_masks::Name(11), "No gating");
}

TEST(ChannelGate, SixteenthGateClosesInExactly100SamplesAndOpensAgain) {
    ChannelGate gate;
    // At step 2 the target is 0, and the gain slides down by 0.01 per sample from 1. Sample 98
    // reaches 0.01 and sample 99 is the first at 0, which makes 100 samples.
    gate.SetForStep(5, 2);  // "16th gate": 1 1 0 0 ...
    ASSERT_TRUE(gate.On());
    const std::vector<float> closing = Ones(gate, 150);
    for (int i = 0; i < 99; ++i) ASSERT_NEAR(closing[i], 1.0 - 0.01 * (i + 1), 1e-7) << i;
    for (int i = 99; i < 150; ++i) ASSERT_EQ(closing[i], 0.0f) << i << ": a closed gate lets nothing through";

    // Step 4 opens the gate again: the gain climbs from 0 by 0.01 per sample, so sample 49 is 0.5
    // and sample 99 reaches 1.
    gate.SetForStep(5, 4);
    const std::vector<float> opening = Ones(gate, 150);
    EXPECT_NEAR(opening[49], 0.5, 1e-7);
    for (int i = 99; i < 150; ++i) ASSERT_EQ(opening[i], 1.0f) << i;
}

TEST(ChannelGate, ASlideStopsOnTheMaskGain) {
    struct Case {
        int mask, step, samples;
        float gain;
    } cases[] = {
        {1, 2, 30, 0.7f},   // "Fading stutter" from 1 to 0.7
        {7, 24, 70, 0.3f},  // "Echo gate"
        {8, 1, 20, 0.8f},   // "Funky accents"
    };
    for (const Case& c : cases) {
        ChannelGate gate;
        // The slide clamps on the target without overshoot. For example, 1 to 0.7 takes 30 steps
        // of 0.01: sample 28 is still above 0.7 and sample 29 sits on it.
        gate.SetForStep(c.mask, c.step);
        EXPECT_EQ(gate.TargetGain(), c.gain);
        const std::vector<float> out = Ones(gate, c.samples + 50);
        EXPECT_GT(out[static_cast<std::size_t>(c.samples - 2)], c.gain) << gate_masks::Name(c.mask);
        for (std::size_t i = static_cast<std::size_t>(c.samples - 1); i < out.size(); ++i)
            ASSERT_EQ(out[i], c.gain) << gate_masks::Name(c.mask) << " at " << i;
    }
}

TEST(ChannelGate, OffOrResetLeavesTheSignalAlone) {
    ChannelGate gate;
    EXPECT_EQ(Ones(gate, 10), std::vector<float>(10, 1.0f)) << "off from the start";
    gate.SetForStep(0, 1);
    Ones(gate, 30);
    gate.SetForStep(-1, 2);
    EXPECT_FALSE(gate.On());
    EXPECT_EQ(Ones(gate, 10), std::vector<float>(10, 1.0f));
    // Masks run 0 to 10, so 11 falls outside the table and switches the gate off like -1.
    gate.SetForStep(11, 0);
    EXPECT_FALSE(gate.On()) << "an unknown mask gates nothing";
    gate.SetForStep(0, 1);
    gate.Reset();
    EXPECT_FALSE(gate.On());
    EXPECT_EQ(gate.CurrentGain(), 1.0);
    // Reset puts the gain back to 1, so step 0 of mask 0 gives full-level output here.
    gate.SetForStep(0, 0);
    EXPECT_EQ(Ones(gate, 5), std::vector<float>(5, 1.0f)) << "after a reset the gain starts at 1";
}

TEST(ChannelGate, TheStoppedPassSwitchesGatesOffExceptOnFrozenChannels) {
    test::VoicesHarness h;
    h.voices.Gate(0).SetForStep(5, 0);
    h.voices.Gate(1).SetForStep(5, 0);
    h.Ch(1).frozen = true;
    // Stopping switches off every gate except on a frozen channel, here channel 1.
    h.voices.StoppedPass(h.song, 0);
    EXPECT_FALSE(h.voices.Gate(0).On());
    EXPECT_TRUE(h.voices.Gate(1).On());
}

}  // namespace
}  // namespace velmoran
