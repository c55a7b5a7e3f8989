#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "engine/Flanger.h"

namespace velmoran {
namespace {

// A flanger written from the algorithm: a sine in extended precision, the tap worked out
// afresh every sample with the rounding ceiling, the whole line wiped on clear.
struct PlainFlanger {
    std::vector<double> buffer = std::vector<double>(1501), table = std::vector<double>(1000);
    int length = 0, write = 0, start = 0, end = 0, size = 0;
    double phase = 0.0, increment = 0.0, feedback = 0.0;

    PlainFlanger() {
        const long double pi = 3.14159265358979323846264338327950288L;
        for (int i = 0; i < 1000; ++i) table[static_cast<std::size_t>(i)] = static_cast<double>((std::sin(i * 2 * pi / 1000) + 1) / 2);
    }
    void Set(int depth, int rate, double fb) {
        const int newLength = static_cast<int>(std::nearbyint(depth * 1.5));
        if (newLength != length || size == 0) {
            length = newLength, size = length + 1, start = 0, end = start + size, write = end - 1, phase = 0.0;
        }
        feedback = fb;
        increment = rate / 2205.0;
    }
    void Process(float* s, int n, double mix) {
        if (!(mix > 0.0) || size == 0) return;
        for (int i = 0; i < n; ++i) {
            const double x = s[i];
            const double d = table[static_cast<std::size_t>(std::nearbyint(phase))] * length;
            const int m = -(static_cast<int>(std::nearbyint(-0.5 - 2.0 * static_cast<float>(d))) >> 1);
            int k = write - m;
            if (start > k) k += size - 1;
            const double w = 1 - (d - std::trunc(d));
            const auto at = [this](int slot) { return buffer[static_cast<std::size_t>(slot)]; };
            const double wet = at(k) + w * (at(k + 1) - at(k));
            buffer[static_cast<std::size_t>(write)] = feedback * wet + x;
            if (++write >= end) {
                write = start + 1;
                buffer[static_cast<std::size_t>(start)] = at(end - 1);
            }
            phase += increment;
            if (phase > 999.0) phase -= 999.0;
            s[i] = static_cast<float>(x * (1 - mix) + wet * mix);
        }
    }
};

// With no feedback and the wet tap alone, a rising ramp in gives the ramp delayed by the
// tap's distance, so input minus output reads the distance sample by sample.
class RampThrough {
public:
    explicit RampThrough(TFlanger& flanger) : flanger_(flanger) {}
    std::vector<double> Distances(std::size_t frames) {
        const double first = next_;
        std::vector<float> v(frames);
        for (std::size_t i = 0; i < frames; ++i) v[i] = static_cast<float>(first + static_cast<double>(i));
        next_ += static_cast<double>(frames);
        flanger_.Process(v.data(), static_cast<std::int32_t>(frames), 1.0);
        std::vector<double> d(frames);
        for (std::size_t i = 0; i < frames; ++i) d[i] = first + static_cast<double>(i) - v[i];
        return d;
    }

private:
    TFlanger& flanger_;
    double next_ = 1000.0;
};

TEST(Flanger, GivesTheSamplesOfThePlainAlgorithmThroughBlocksAndSettings) {
    TFlanger ours;
    PlainFlanger plain;
    std::mt19937 draw(31);
    std::uniform_real_distribution<float> level(-1.0f, 1.0f);
    std::vector<float> a(300000), b;
    for (float& x : a) x = level(draw);
    b = a;
    // Frequencies as the panel sets them, a depth change and back, rates far beyond the
    // panel's, mixes including the idle ones, and clears.
    const int depths[] = {55, 55, 30, 55, 55, 999};
    const int rates[] = {14, 96, 0, 3, 2205, 600};
    const double mixes[] = {1.0, 0.5, 0.0, 0.15, -1.0, 0.9};
    std::size_t done = 0;
    for (int block = 0; done < a.size(); ++block) {
        const std::size_t n = std::min<std::size_t>(a.size() - done, 1 + draw() % 3000);
        if (block % 7 == 0) {
            const auto setting = static_cast<std::size_t>(block / 7) % std::size(depths);
            ours.SetParams(static_cast<std::uint16_t>(depths[setting]), static_cast<std::uint16_t>(rates[setting]), 0.69);
            plain.Set(depths[setting], rates[setting], 0.69);
        }
        if (block % 11 == 10) {
            ours.Clear();
            std::fill(plain.buffer.begin(), plain.buffer.end(), 0.0);
        }
        const double mix = mixes[static_cast<std::size_t>(block) % std::size(mixes)];
        ours.Process(a.data() + done, static_cast<std::int32_t>(n), mix);
        plain.Process(b.data() + done, static_cast<int>(n), mix);
        done += n;
    }
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
}

TEST(Flanger, ImpulseResponseMatchesGoldenSamples) {
    // The bank's left flanger at frequency 0.15 (rate 14), wet alone. Values taken once from
    // this implementation after the test above had matched it against the plain algorithm.
    struct Sample {
        std::size_t frame;
        float value;
    };
    const Sample golden[] = {
        {0, 0.0f},
        {39, 0.0f},
        {40, 1.0f},  // distance 41 exactly: the integer case reads one slot nearer
        {41, 0.0f},
        {81, 0.512249887f},  // 0.69 fed back, read at distance 41.2575 (table step 1)
        {82, 0.17775014f},
        {122, 0.262399912f},
        {164, 0.139924869f},
        {500, 0.000271383731f},
        {2000, 2.54141086e-09f},
    };
    TFlanger left, right;
    ApplyFlangerFrequency(left, right, 0.15);
    std::vector<float> v(2001);
    v[0] = 1.0f;
    left.Process(v.data(), 2001, 1.0);
    for (const Sample& g : golden) EXPECT_EQ(v[g.frame], g.value) << "frame " << g.frame;
}

TEST(Flanger, SweepTakes999Times2205OverRateSamplesPerCycle) {
    // The rates of the frequency slider's top: 96 steps on the left, 95 on the right, so
    // the sides drift apart. A cycle starts where the distance rises through 41. (Below one
    // sample the tap blends in the slot about to be written, the oldest one, so the reading
    // near the bottom of the sweep jumps; those jumps are not cycle starts.)
    for (const std::uint16_t rate : {std::uint16_t{96}, std::uint16_t{95}}) {
        TFlanger flanger;
        flanger.SetParams(55, rate, 0.0);
        RampThrough ramp(flanger);
        const std::vector<double> d = ramp.Distances(60000);
        std::vector<std::size_t> starts;
        for (std::size_t i = 200; i < d.size(); ++i)
            if (d[i - 1] > 39.5 && d[i - 1] < 41.0 && d[i] >= 41.0 && d[i] < 43.0) starts.push_back(i);
        ASSERT_EQ(starts.size(), 2u);
        EXPECT_NEAR(static_cast<double>(starts[1] - starts[0]), 999.0 * 2205 / rate, 2.0);
        // The distance spans the whole depth of 82 samples.
        EXPECT_LT(*std::min_element(d.begin() + 100, d.end()), 2.0);
        EXPECT_TRUE(std::any_of(d.begin(), d.end(), [](double x) { return x > 81.5 && x <= 82.0; }));
    }
}

TEST(Flanger, FrequencySliderSetsRatesOf96And95TimesItsValue) {
    // 0.5 gives 48 on the left and 47.5, to even 48, on the right; values outside 0..1 are held.
    struct Case {
        double frequency;
        std::uint16_t left, right;
    } cases[] = {{1.0, 96, 95}, {0.15, 14, 14}, {0.5, 48, 48}, {0.0, 0, 0}, {7.0, 96, 95}, {-2.0, 0, 0}};
    for (const Case& c : cases) {
        TFlanger left, right, expectLeft, expectRight;
        ApplyFlangerFrequency(left, right, c.frequency);
        expectLeft.SetParams(55, c.left, 0.69);
        expectRight.SetParams(55, c.right, 0.69);
        std::vector<float> a(30000);
        std::mt19937 draw(2);
        for (float& x : a) x = static_cast<float>(draw() % 1000) / 1000.0f;
        std::vector<float> b = a, c2 = a, d = a;
        left.Process(a.data(), 30000, 1.0);
        expectLeft.Process(b.data(), 30000, 1.0);
        right.Process(c2.data(), 30000, 1.0);
        expectRight.Process(d.data(), 30000, 1.0);
        EXPECT_EQ(a, b) << c.frequency;
        EXPECT_EQ(c2, d) << c.frequency;
    }
}

TEST(Flanger, FrequencyChangesKeepTheSweepWhereItIsAndZeroHoldsIt) {
    TFlanger flanger;
    flanger.SetParams(55, 48, 0.0);
    RampThrough ramp(flanger);
    const double before = ramp.Distances(5000).back();
    flanger.SetParams(55, 0, 0.0);
    const std::vector<double> held = ramp.Distances(3000);
    // No jump back to the sweep's start (41 samples): the tap stays where it was.
    EXPECT_NEAR(held.front(), before, 0.5);
    EXPECT_GT(std::fabs(held.front() - 41.0), 5.0);
    for (const double d : held) EXPECT_NEAR(d, held.front(), 0.01);

    // Only a new depth restarts the sweep: 58 gives 87 samples, half of which is 43.5.
    flanger.SetParams(58, 0, 0.0);
    EXPECT_EQ(flanger.Length(), 87);
    EXPECT_EQ(ramp.Distances(200).back(), 43.5);
}

TEST(Flanger, AtTableStep750TheTapDistanceIsZero) {
    // The sine table's zero: the tap reads across the ring's ends, that is the oldest sample
    // (81 back in the 82 written slots), or the never-written slot past the end.
    TFlanger flanger;
    flanger.SetParams(55, 2205, 0.0);  // one table step per sample
    RampThrough ramp(flanger);
    ramp.Distances(750);
    flanger.SetParams(55, 0, 0.0);  // hold at step 750
    const std::vector<double> d = ramp.Distances(400);
    int zeros = 0;
    for (std::size_t i = 0; i < d.size(); ++i) {
        if (d[i] == 81.0) continue;
        ++zeros;  // the ramp's own value came back: the output was 0
        EXPECT_EQ(d[i], 1000.0 + 750 + static_cast<double>(i)) << i;
    }
    EXPECT_EQ(zeros, 5);  // once per lap of 82 slots
}

TEST(Flanger, MixSetsTheBalanceAndZeroOrBelowHoldsEverything) {
    // A mix of 1 gives the tap alone: a lone impulse is not heard at once.
    TFlanger wet;
    wet.SetParams(55, 14, 0.69);
    std::vector<float> impulse = {1.0f, 0.0f};
    wet.Process(impulse.data(), 2, 1.0);
    EXPECT_EQ(impulse[0], 0.0f);

    for (const double idle : {0.0, -0.5, std::numeric_limits<double>::quiet_NaN()}) {
        TFlanger paused, straight;
        paused.SetParams(55, 96, 0.69);
        straight.SetParams(55, 96, 0.69);
        std::mt19937 draw(8);
        std::vector<float> a(4000);
        for (float& x : a) x = static_cast<float>(draw() % 1000) / 1000.0f;
        std::vector<float> b = a;
        paused.Process(a.data(), 1000, 0.7);
        straight.Process(b.data(), 1000, 0.7);
        std::vector<float> held(700, 0.5f);
        paused.Process(held.data(), 700, idle);
        EXPECT_EQ(held, std::vector<float>(700, 0.5f)) << idle;
        // Neither the sweep nor the line moved.
        paused.Process(a.data() + 1000, 3000, 0.7);
        straight.Process(b.data() + 1000, 3000, 0.7);
        EXPECT_EQ(a, b) << idle;
    }
}

TEST(Flanger, UntilItsFirstSettingsTheBlockPasses) {
    TFlanger flanger;
    std::vector<float> v(500, 0.25f);
    flanger.Process(v.data(), 500, 1.0);
    EXPECT_EQ(v, std::vector<float>(500, 0.25f));
}

TEST(Flanger, DepthIsHeldWithinTheLine) {
    // The panel only ever asks for 55; any other depth must still stay inside the line.
    for (const auto& [depth, length] : {std::pair{1000, 1499}, std::pair{65535, 1499}, std::pair{999, 1498}, std::pair{0, 0}}) {
        TFlanger flanger;
        flanger.SetParams(static_cast<std::uint16_t>(depth), 600, 0.69);
        EXPECT_EQ(flanger.Length(), length) << depth;
        std::vector<float> v(20000, 0.5f);
        flanger.Process(v.data(), 20000, 0.8);
        for (const float x : v) ASSERT_TRUE(std::isfinite(x)) << depth;
    }
}

TEST(Flanger, ClearLeavesSilence) {
    TFlanger flanger;
    flanger.SetParams(55, 40, 0.69);
    std::vector<float> v(3000, 0.9f);
    flanger.Process(v.data(), 3000, 1.0);
    flanger.Clear();
    std::vector<float> silence(3000);
    flanger.Process(silence.data(), 3000, 1.0);
    EXPECT_EQ(silence, std::vector<float>(3000));
}

}  // namespace
}  // namespace velmoran
