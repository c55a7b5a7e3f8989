/*
 * Checks the final output stage and the meters beside it. Float mixes are converted to interleaved
 * 16-bit or float output with a master gain, and a clip indicator latches whenever a sample is
 * held at the limit. A separate freeze conversion is also covered. The CPU meter averages a
 * sampled load and maps it to a level. The channel strip maps slider values to settings and gate
 * labels.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/ChannelStrip.h"
#include "engine/CpuMeter.h"
#include "engine/OutputConversion.h"

namespace velmoran {
namespace {

// Unit amplitude with a period of 100 frames, so frame 25 is exactly 1.0 and 400 frames hold four
// whole cycles.
std::vector<float> FullScaleSine(int frames) {
    std::vector<float> v(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) v[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(2 * M_PI * i / 100.0));
    return v;
}

TEST(OutputConversion, SixteenBitPeaksAndClipping) {
    const auto sine = FullScaleSine(400);
    std::vector<std::int16_t> out(800);
    struct Case {
        double master;
        int peak;
        bool clips;
    } cases[] = {{1.0, 28000, false}, {1.5, 32767, true}};
    for (const Case& c : cases) {
        ClipIndicator clip;
        // The same sine feeds both sides, and the output is interleaved, hence 800 values for 400
        // frames.
        ConvertToInt16(sine.data(), sine.data(), 400, c.master, c.master, out.data(), clip);
        int peak = 0;
        for (const auto s : out) peak = std::max(peak, static_cast<int>(s));
        EXPECT_EQ(peak, c.peak) << c.master;
        EXPECT_EQ(clip.Lit(), c.clips);
        if (c.clips) {
            // Once lit, the indicator stays on through seven decays and goes out on the eighth,
            // one decay per buffer.
            for (int buffer = 0; buffer < 7; ++buffer) clip.Decay();
            EXPECT_TRUE(clip.Lit()) << "lit for 8 buffers";
            clip.Decay();
            EXPECT_FALSE(clip.Lit());
        }
    }
}

TEST(OutputConversion, FloatOutputIsHeldAndLightsTheIndicator) {
    const float left[] = {1.2f, 0.5f};
    const float right[] = {-1.2f, 0.5f};
    float outLeft[2], outRight[2];
    ClipIndicator clip;
    ConvertToFloat(left, right, 2, 1.0, 1.0, outLeft, outRight, clip);
    // Float output is scaled by 1/1.17 = 0.8547 before being held to ±1.0, so 0.5 becomes 0.4274
    // and passes unchanged.
    EXPECT_EQ(outLeft[0], 1.0f) << "1.2 / 1.17 = 1.0256 is held";
    EXPECT_EQ(outRight[0], -1.0f);
    EXPECT_FLOAT_EQ(outLeft[1], static_cast<float>(0.5 * 0.8547008547));
    EXPECT_TRUE(clip.Lit());
}

TEST(OutputConversion, FreezeUsesItsOwnScaleAndNoMasterGain) {
    const float one[] = {1.0f, -1.0f};
    std::int16_t out[4];
    ConvertForFreeze(one, one, 2, out);
    // Freeze maps 1.0 to 32760 whatever the master gain. Index 2 is the second frame's left
    // sample.
    EXPECT_EQ(out[0], 32760);
    EXPECT_EQ(out[2], -32760);
}

TEST(CpuMeter, AveragesThreeSamplesPer30Buffers) {
    double load = 0.5;
    // The callback is the meter's only load source, so changing `load` steers the samples it
    // takes.
    CpuMeter meter([&] { return load; });
    for (int i = 1; i < 30; ++i) {
        if (i == 20) load = 1.0;
        EXPECT_EQ(meter.OnBuffer(), -1);
    }
    // It returns -1 until the 30th buffer. Loads 0.5, 1.0 and 1.0 give 50, 100 and 100, averaging
    // 83, which falls in level 5's band of 76 to 90.
    EXPECT_EQ(meter.OnBuffer(), 5) << "samples at buffers 10, 20 and 30: (50 + 100 + 100) div 3 = 83";
    for (int i = 1; i < 30; ++i) meter.OnBuffer();
    // All three new samples read 100, giving level 6, so the earlier sum was not kept.
    EXPECT_EQ(meter.OnBuffer(), 6) << "the accumulator starts afresh";
}

TEST(CpuMeter, Levels) {
    // Level 0 runs up to 16, then each level covers 15 points, up to level 6 for 91 to 100.
    const std::pair<int, int> cases[] = {{0, 0}, {16, 0}, {17, 1}, {30, 1}, {31, 2}, {45, 2}, {46, 3},
                                         {60, 3}, {61, 4}, {75, 4}, {76, 5}, {90, 5}, {91, 6}, {100, 6}};
    for (const auto& [average, level] : cases) EXPECT_EQ(CpuMeter::LevelFor(average), level) << average;
    ProcessorLoad source;
    // The real load source only has to yield a fraction between 0 and 1.
    const double first = source.Sample();
    EXPECT_GE(first, 0.0);
    EXPECT_LE(first, 1.0);
}

TEST(ChannelStrip, ValueRules) {
    using namespace channel_strip;
    EXPECT_EQ(DelayModeFromSlider(0.46), 5);
    EXPECT_EQ(DelayModeSliderPosition(5), 0.5);
    // Only values close to the centre snap to 0.5: 0.45 snaps, while 0.44 and 0.56 stay as they
    // are.
    EXPECT_EQ(SnapPan(0.45), 0.5);
    EXPECT_EQ(SnapPan(0.44), 0.44);
    EXPECT_EQ(SnapPan(0.56), 0.56);
    EXPECT_EQ(VolumeFromSlider(0.25), 0.75);
    EXPECT_EQ(GateLabel(-1), "none");
    EXPECT_EQ(GateLabel(2), "Rev.Fading");
    EXPECT_EQ(GateMenuText(10), "Mensell");
    // A gate index outside the known list reads "none", the same as -1.
    EXPECT_EQ(GateLabel(42), "none");
}

}  // namespace
}  // namespace velmoran
