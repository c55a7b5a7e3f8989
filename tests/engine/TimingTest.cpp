/*
 * Checks the timing tables built from sample rate, tempo, shuffle and steps per measure, and the
 * song duration text. Each tick length is rounded, steps span four ticks, shuffle splits ticks
 * into long and short ones, and the totals are sums of rounded ticks.
 */
#include <gtest/gtest.h>

#include "engine/Timing.h"

namespace velmoran {
namespace {

TEST(Timing, TablesFollowTempoShuffleAndSignature) {
    struct Case {
        int tempo, shuffle, steps;
        std::int32_t longTick, shortTick, total, perMeasure;
    } cases[] = {
        {140, 0, 32, 591, 591, 75648, 75648},   // 4725 / 8 = 590.625
        {140, 45, 32, 856, 325, 75584, 75584},  // e = round(6851.25) = 6851
        {140, 0, 24, 591, 591, 75648, 56736},   // 3/4 sums only the first 96 ticks
        {120, 0, 32, 689, 689, 88192, 88192},   // d = 5512.5 rounds to the even 5512
    };
    for (const Case& c : cases) {
        const TimingTable t = ComputeTiming(44100.0, c.tempo, c.shuffle, c.steps);
        EXPECT_EQ(t.tickLength[0], c.longTick) << c.tempo << "/" << c.shuffle;
        EXPECT_EQ(t.tickLength[8], c.shortTick);
        // A step is four ticks; index 1 uses the long tick length and index 2 the short one.
        EXPECT_EQ(t.stepLength[1], 4 * c.longTick);
        EXPECT_EQ(t.stepLength[2], 4 * c.shortTick);
        EXPECT_EQ(t.total, c.total);
        EXPECT_EQ(t.samplesPerMeasure, c.perMeasure);
    }
}

TEST(Timing, SongDurationText) {
    // Ninety-two measures at 120 BPM run 3 minutes 4 seconds.
    EXPECT_EQ(SongDurationText(120, 92), "Song duration 3:04");
    EXPECT_EQ(SongDurationText(140, 0), "Song duration 0:00");
    EXPECT_EQ(SongDurationText(60, 3), "Song duration 0:12");
}

}  // namespace
}  // namespace velmoran
