#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "engine/Reverb.h"

namespace velmoran {
namespace {

// A straightforward reverb written from the algorithm alone: one filter and one sample at
// a time, every buffer wiped on mute. The engine's reverb must give the same bits.
class PlainReverb {
public:
    PlainReverb() {
        const int combs[] = {1116, 1188, 1277, 1356, 1422, 1491};
        const int allpasses[] = {556, 441, 341, 225};
        for (int side = 0; side < 2; ++side) {
            for (int length : combs) comb_[side].emplace_back(length + 26 * side, 2001);
            for (int length : allpasses) allpass_[side].emplace_back(length + 26 * side, 1001);
        }
    }
    void Mute() {
        for (auto& set : {&comb_[0], &comb_[1], &allpass_[0], &allpass_[1]})
            for (Filter& f : *set) std::fill(f.buffer.begin(), f.buffer.end(), 0.0);
    }
    void Process(float* left, float* right, int count, double amount) {
        if (!(amount > 0.0)) return;
        const double feedback = 0.7 * 0.28 + 0.7, damp1 = 0.5 * 0.2, damp2 = 1.0 - damp1;
        const double wet = 0.25 * 3.0, wet1 = wet * (1.0 / 2.0 + 0.5), wet2 = wet * ((1.0 - 1.0) / 2.0);
        for (int i = 0; i < count; ++i) {
            const double sendL = left[i] * amount, sendR = right[i] * amount;
            const double input = (sendL + sendR) * 0.015;
            double acc[2] = {0.0, 0.0};
            for (std::size_t k = 0; k < 6; ++k) {
                for (int side = 0; side < 2; ++side) {
                    Filter& f = comb_[side][k];
                    const double output = f.buffer[f.index];
                    f.store = output * damp2 + f.store * damp1;
                    f.buffer[f.index] = f.store * feedback + input + f.guard[f.index];
                    if (++f.index >= f.length) f.index = 0;
                    acc[side] += output;
                }
            }
            for (std::size_t k = 0; k < 4; ++k) {
                for (int side = 0; side < 2; ++side) {
                    Filter& f = allpass_[side][k];
                    const double delayed = f.buffer[f.index];
                    const double output = (0.0 - acc[side]) + delayed;
                    f.buffer[f.index] = delayed * 0.5 + acc[side] + f.guard[f.index];
                    if (++f.index >= f.length) f.index = 0;
                    acc[side] = output;
                }
            }
            left[i] = static_cast<float>(left[i] * (1.0 - amount) + (acc[0] * wet1 + acc[1] * wet2 + sendL));
            right[i] = static_cast<float>(right[i] * (1.0 - amount) + (acc[1] * wet1 + acc[0] * wet2 + sendR));
        }
    }

private:
    struct Filter {
        Filter(int len, int capacity) : length(len), buffer(static_cast<std::size_t>(capacity)), guard(buffer.size()) {
            std::mt19937 draw(static_cast<std::uint32_t>(len));
            for (double& g : guard) g = (draw() >> 31) == 0 ? 1e-24 : -1e-24;
        }
        int length;
        std::vector<double> buffer, guard;
        int index = 0;
        double store = 0.0;
    };
    std::vector<Filter> comb_[2], allpass_[2];
};

struct Stereo {
    explicit Stereo(std::size_t frames) : left(frames), right(frames) {}
    std::vector<float> left, right;
};

Stereo Impulse(std::size_t frames, float left, float right) {
    Stereo s(frames);
    s.left[0] = left;
    s.right[0] = right;
    return s;
}

// Largest magnitude of `v` in [first, last).
float Peak(const std::vector<float>& v, std::size_t first, std::size_t last) {
    float peak = 0.0f;
    for (std::size_t i = first; i < last; ++i) peak = std::max(peak, std::fabs(v[i]));
    return peak;
}

// First frame from `first` on whose magnitude exceeds `level`.
std::size_t FirstAbove(const std::vector<float>& v, float level, std::size_t first = 1) {
    for (std::size_t i = first; i < v.size(); ++i)
        if (std::fabs(v[i]) > level) return i;
    return v.size();
}

bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(Reverb, GivesTheSamplesOfThePlainAlgorithmThroughBlocksAmountsAndMutes) {
    // Noise, then a long tail; blocks of odd lengths cross the filters' wraps at every
    // offset, amounts of 0 and below skip, and mutes land part-way through a filter lap.
    const std::size_t frames = 5 * 44100;
    Stereo ours(frames);
    std::mt19937 draw(11);
    std::uniform_real_distribution<float> level(-1.0f, 1.0f);
    for (std::size_t i = 0; i < 44100; ++i) ours.left[i] = level(draw), ours.right[i] = level(draw);
    Stereo plain = ours;

    auto reverb = std::make_unique<TReverb>();
    PlainReverb reference;
    const double amounts[] = {1.0, 0.35, 0.0, 0.8, -0.5, 1.0 / 3.0, std::numeric_limits<double>::quiet_NaN()};
    std::size_t done = 0;
    for (int block = 0; done < frames; ++block) {
        const std::size_t n = std::min<std::size_t>(frames - done, 1 + draw() % 2500);
        const double amount = amounts[block % std::size(amounts)];
        if (block % 17 == 16) {
            reverb->Mute();
            reference.Mute();
        }
        reverb->Process(ours.left.data() + done, ours.right.data() + done, static_cast<std::int32_t>(n), amount);
        reference.Process(plain.left.data() + done, plain.right.data() + done, static_cast<int>(n), amount);
        done += n;
    }
    EXPECT_TRUE(SameBits(ours.left, plain.left));
    EXPECT_TRUE(SameBits(ours.right, plain.right));
    EXPECT_GT(Peak(ours.left, 44100, 2 * 44100), 1e-4f);  // the tail ran after the noise

    // And down at the guard's own level, where the order of the additions shows.
    auto quiet = std::make_unique<TReverb>();
    PlainReverb quietReference;
    Stereo tiny(30000);
    for (std::size_t i = 0; i < tiny.left.size(); i += 7) tiny.left[i] = 1e-22f * level(draw);
    Stereo tinyPlain = tiny;
    quiet->Process(tiny.left.data(), tiny.right.data(), 30000, 1.0);
    quietReference.Process(tinyPlain.left.data(), tinyPlain.right.data(), 30000, 1.0);
    EXPECT_TRUE(SameBits(tiny.left, tinyPlain.left));
    EXPECT_TRUE(SameBits(tiny.right, tinyPlain.right));
}

TEST(Reverb, ImpulseResponseMatchesGoldenSamples) {
    // A unit impulse on the left at full amount. Values taken once from this implementation
    // after the test above had matched it against the plain algorithm.
    struct Sample {
        std::size_t frame;
        float left, right;
    };
    const Sample golden[] = {
        {0, 1.0f, 0.0f},
        {1116, 0.0112500004f, 5.7187501e-24f},  // first left comb: 0.75 * 0.015
        {1142, -4.68749994e-26f, 0.0112500004f},  // first right comb, 26 later
        {1188, 0.0112500004f, -2.8124999e-25f},
        {1672, -0.0112500004f, -8.32031239e-24f},  // 1116 + 556 through the first allpass
        {2232, 0.0118845003f, 4.11914056e-24f},
        {5000, 0.000420749508f, 0.00210908637f},
        {20000, -1.19663291e-05f, 0.000177887923f},
    };
    auto reverb = std::make_unique<TReverb>();
    Stereo s = Impulse(20001, 1.0f, 0.0f);
    reverb->Process(s.left.data(), s.right.data(), 20001, 1.0);
    for (const Sample& g : golden) {
        EXPECT_EQ(s.left[g.frame], g.left) << "frame " << g.frame;
        EXPECT_EQ(s.right[g.frame], g.right) << "frame " << g.frame;
    }
}

TEST(Reverb, MonoSendReachesBothSidesWithTheRightSide26FramesLater) {
    auto reverb = std::make_unique<TReverb>();
    Stereo s = Impulse(4000, 1.0f, 0.0f);
    reverb->Process(s.left.data(), s.right.data(), 4000, 1.0);
    // Full amount keeps the whole dry signal: the impulse itself is untouched.
    EXPECT_EQ(s.left[0], 1.0f);
    // Until the first comb answers there is nothing above the guard's level.
    EXPECT_EQ(FirstAbove(s.left, 1e-6f), 1116u);
    EXPECT_EQ(FirstAbove(s.right, 1e-6f), 1142u);
    // Each first echo is 0.75 (the wet gain) of the 0.015 input gain of the mono send.
    EXPECT_NEAR(s.left[1116], 0.75 * 0.015, 1e-7);
    EXPECT_NEAR(s.right[1142], 0.75 * 0.015, 1e-7);
    // The next combs answer 26 frames later on the right too (before the first allpass
    // echo, 225 + 1116 frames in, muddles the picture).
    EXPECT_EQ(FirstAbove(s.left, 1e-6f, 1117), 1188u);
    EXPECT_EQ(FirstAbove(s.right, 1e-6f, 1143), 1214u);
    EXPECT_EQ(FirstAbove(s.left, 1e-6f, 1189), 1277u);
    EXPECT_EQ(FirstAbove(s.right, 1e-6f, 1215), 1303u);
}

TEST(Reverb, AmountOfZeroOrBelowPassesTheBlockAndHoldsTheTail) {
    for (const double idle : {0.0, -0.25, std::numeric_limits<double>::quiet_NaN()}) {
        auto paused = std::make_unique<TReverb>();
        auto straight = std::make_unique<TReverb>();
        Stereo a = Impulse(3000, 0.5f, -0.25f), b = a;
        paused->Process(a.left.data(), a.right.data(), 1000, 0.6);
        straight->Process(b.left.data(), b.right.data(), 1000, 0.6);

        std::mt19937 draw(3);
        Stereo block(512);
        for (float& x : block.left) x = static_cast<float>(draw() % 1000) / 1000.0f;
        const Stereo before = block;
        paused->Process(block.left.data(), block.right.data(), 512, idle);
        EXPECT_TRUE(SameBits(block.left, before.left)) << idle;
        EXPECT_TRUE(SameBits(block.right, before.right)) << idle;

        // The tail resumes exactly where it stopped.
        paused->Process(a.left.data() + 1000, a.right.data() + 1000, 2000, 0.6);
        straight->Process(b.left.data() + 1000, b.right.data() + 1000, 2000, 0.6);
        EXPECT_TRUE(SameBits(a.left, b.left)) << idle;
        EXPECT_TRUE(SameBits(a.right, b.right)) << idle;
    }
}

TEST(Reverb, TailDecaysAfterTheInputStops) {
    auto reverb = std::make_unique<TReverb>();
    const std::size_t second = 44100;
    Stereo s(3 * second);
    std::mt19937 draw(5);
    for (std::size_t i = 0; i < 4410; ++i) s.left[i] = s.right[i] = static_cast<float>(draw() % 2001) / 1000.0f - 1.0f;
    reverb->Process(s.left.data(), s.right.data(), static_cast<std::int32_t>(s.left.size()), 0.5);
    // A tail of roughly two seconds: present after the input, falling all the way.
    const float early = Peak(s.left, 4410, 8820), mid = Peak(s.left, second, second + 4410),
                late = Peak(s.left, 2 * second, 2 * second + 4410);
    EXPECT_GT(early, 0.01f);
    EXPECT_LT(mid, early / 10);
    EXPECT_LT(late, mid / 10);
    EXPECT_GT(late, 1e-6f);
}

TEST(Reverb, MuteCutsTheTail) {
    // Mute empties the buffers but keeps each comb's filter store, whose remnant (a tenth
    // of the comb's level, fed back once) is all that sounds afterwards: some 40 dB down.
    auto muted = std::make_unique<TReverb>();
    auto twin = std::make_unique<TReverb>();
    Stereo a(44100);
    std::mt19937 draw(5);
    for (std::size_t i = 0; i < 4410; ++i) a.left[i] = a.right[i] = static_cast<float>(draw() % 2001) / 1000.0f - 1.0f;
    Stereo b = a;
    muted->Process(a.left.data(), a.right.data(), 8820, 1.0);
    twin->Process(b.left.data(), b.right.data(), 8820, 1.0);
    muted->Mute();
    muted->Process(a.left.data() + 8820, a.right.data() + 8820, 44100 - 8820, 1.0);
    twin->Process(b.left.data() + 8820, b.right.data() + 8820, 44100 - 8820, 1.0);
    for (std::size_t w = 8820; w + 2205 <= 44100; w += 2205) {
        EXPECT_LT(Peak(a.left, w, w + 2205), Peak(b.left, w, w + 2205) / 100) << w;
        EXPECT_LT(Peak(a.right, w, w + 2205), Peak(b.right, w, w + 2205) / 100) << w;
    }

    // A reverb muted with nothing in it gives only the guard values: tiny, not zeros.
    auto fresh = std::make_unique<TReverb>();
    fresh->Mute();
    Stereo silence(8000);
    fresh->Process(silence.left.data(), silence.right.data(), 8000, 0.5);
    EXPECT_LT(Peak(silence.left, 0, 8000), 1e-20f);
    EXPECT_LT(Peak(silence.right, 0, 8000), 1e-20f);
    EXPECT_GT(Peak(silence.left, 0, 8000), 0.0f);
    EXPECT_GT(Peak(silence.right, 0, 8000), 0.0f);
}

TEST(Reverb, GuardKeepsARecirculatingCombOutOfTheDenormalRange) {
    // Without the guard an echo decaying by about 0.9 per lap turns subnormal after some
    // 6500 laps; with it the comb settles at the guard's level.
    TComb comb(1116);
    comb.SetFeedback(0.896);
    comb.SetDamp(0.1);
    comb.Process(1.0);
    double last = 0.0;
    int subnormal = 0;
    for (int i = 0; i < 8'000'000; ++i) {
        const double out = comb.Process(0.0);
        if (std::fpclassify(out) == FP_SUBNORMAL) ++subnormal;
        if (i >= 8'000'000 - 1116) last = std::max(last, std::fabs(out));
    }
    EXPECT_EQ(subnormal, 0);
    EXPECT_GT(last, 1e-25);
    EXPECT_LT(last, 1e-21);
}

}  // namespace
}  // namespace velmoran
