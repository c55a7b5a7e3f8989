#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "engine/Delay.h"

namespace velmoran {
namespace {

// Positions of the samples of `v` that are not zero.
std::vector<std::size_t> NonZero(const std::vector<float>& v) {
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < v.size(); ++i)
        if (v[i] != 0.0f) at.push_back(i);
    return at;
}

// A unit impulse through a line at full amount.
std::vector<float> ImpulseThrough(TDelay& line, std::size_t frames) {
    std::vector<float> v(frames);
    v[0] = 1.0f;
    line.Process(v.data(), static_cast<std::int32_t>(frames), 1.0);
    return v;
}

TEST(Delay, EchoLengthFollowsRateTempoAndSixteenths) {
    struct Case {
        std::int32_t rate;
        std::uint16_t tempo, sixteenths;
        std::int32_t length;
    } cases[] = {
        {44100, 120, 1, 5512},    // 5512.5: halves go to even
        {44100, 120, 5, 27562},   // 27562.5
        {44100, 120, 3, 16538},   // 16537.5
        {44100, 60, 1, 11025},    // mode 0 at 60 BPM
        {44100, 140, 5, 23625},
        {48000, 140, 3, 15429},   // 15428.57
        {44100, 60, 6, 65535},    // 66150 is held at the line's capacity
        {44100, 0, 1, 65535},     // no tempo: the longest line rather than a division by zero
    };
    for (const Case& c : cases) {
        TDelay line;
        line.SetSampleRate(c.rate);
        line.SetParams(c.tempo, c.sixteenths, 0.0);
        EXPECT_EQ(line.Length(), c.length) << c.rate << " Hz " << c.tempo << " BPM x" << c.sixteenths;
        // The echo of an impulse comes exactly one length later, once.
        const auto heard = NonZero(ImpulseThrough(line, 66000));
        ASSERT_EQ(heard.size(), 2u);
        EXPECT_EQ(heard[1], static_cast<std::size_t>(c.length));
    }
}

TEST(Delay, ModesSetEachSideAndOtherModesKeepTheLines) {
    TDelay left, right;
    ASSERT_TRUE(ApplyDelayMode(left, right, 7, 120, 0.0));
    EXPECT_EQ(NonZero(ImpulseThrough(left, 40000)).at(1), 16538u);   // three sixteenths
    EXPECT_EQ(NonZero(ImpulseThrough(right, 40000)).at(1), 33075u);  // six

    // The slider's top position (10), and anything else outside 0..9, changes nothing.
    for (const int mode : {10, 11, -1}) {
        EXPECT_FALSE(ApplyDelayMode(left, right, mode, 60, 0.9)) << mode;
        EXPECT_EQ(left.Length(), 16538) << mode;
        EXPECT_EQ(right.Length(), 33075) << mode;
    }
    // Nor the feedback: still a single echo.
    left.Clear();
    EXPECT_EQ(NonZero(ImpulseThrough(left, 40000)).size(), 2u);
}

TEST(Delay, FeedbackSetsTheLevelOfEachRepeat) {
    struct Case {
        double feedback;
        float repeats[4];  // heard after 1..4 lengths
    } cases[] = {
        {0.0, {1.0f, 0.0f, 0.0f, 0.0f}},
        {0.5, {1.0f, 0.5f, 0.25f, 0.125f}},
        {1.0, {1.0f, 1.0f, 1.0f, 1.0f}},  // repeats for ever
        {2.5, {1.0f, 1.0f, 1.0f, 1.0f}},  // held at 1: the echoes never grow
        {-0.5, {1.0f, 0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        TDelay line;
        line.SetParams(120, 1, c.feedback);
        const std::vector<float> out = ImpulseThrough(line, 5 * 5512);
        for (std::size_t n = 1; n <= 4; ++n) EXPECT_EQ(out[n * 5512], c.repeats[n - 1]) << c.feedback << " repeat " << n;
        EXPECT_EQ(NonZero(out).size(), 1 + static_cast<std::size_t>(std::count_if(
                                               std::begin(c.repeats), std::end(c.repeats), [](float r) { return r != 0; })));
    }
}

TEST(Delay, AmountScalesOnlyWhatEntersTheLine) {
    TDelay line;
    line.SetParams(120, 1, 0.5);
    std::vector<float> v(3 * 5512);
    v[0] = 0.8f;
    line.Process(v.data(), static_cast<std::int32_t>(v.size()), 0.25);
    EXPECT_EQ(v[0], 0.8f);  // the dry sample stays at full level
    EXPECT_EQ(v[5512], static_cast<float>(0.8f * 0.25));
    EXPECT_EQ(v[2 * 5512], static_cast<float>(0.8f * 0.25 * 0.5));
}

TEST(Delay, AmountOfZeroOrBelowPassesTheBlockAndHoldsTheLine) {
    for (const double idle : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        TDelay line;
        line.SetParams(120, 1, 0.0);
        std::vector<float> v(5512 + 100);
        v[0] = 1.0f;
        line.Process(v.data(), 100, 1.0);
        std::vector<float> held(3000, 0.25f);
        line.Process(held.data(), 3000, idle);
        EXPECT_EQ(held, std::vector<float>(3000, 0.25f)) << idle;
        // The echo still comes one length after the impulse, counting processed frames only.
        line.Process(v.data() + 100, 5512, 1.0);
        EXPECT_EQ(NonZero(v), (std::vector<std::size_t>{0, 5512})) << idle;
    }
}

TEST(Delay, ClearSilencesTheLineWhereverItStands) {
    // A line cleared before its first lap, part-way through a later lap, and right at a wrap.
    for (const std::size_t before : {100u, 5512u + 300u, 3 * 5512u}) {
        TDelay line;
        line.SetParams(120, 1, 1.0);
        std::vector<float> v(before);
        v[0] = 1.0f;
        for (std::size_t i = 1; i < before; i += 97) v[i] = 0.5f;
        line.Process(v.data(), static_cast<std::int32_t>(before), 1.0);
        line.Clear();
        std::vector<float> silence(3 * 5512);
        line.Process(silence.data(), static_cast<std::int32_t>(silence.size()), 1.0);
        EXPECT_TRUE(NonZero(silence).empty()) << before;
    }
}

TEST(Delay, ClearAlsoSilencesSlotsALongerLineReachesLater) {
    // A full 11025-slot line, shortened, cleared, run for a while, then lengthened again:
    // the slots beyond the short ring still hold echoes from before the clear.
    TDelay line;
    line.SetParams(60, 1, 1.0);
    std::vector<float> v(11025, 0.5f);
    line.Process(v.data(), 11025, 1.0);
    line.SetParams(240, 1, 1.0);
    line.Process(v.data(), 100, 1.0);
    line.Clear();
    std::vector<float> silence(40000);
    line.Process(silence.data(), 3000, 1.0);
    line.SetParams(60, 1, 1.0);
    line.Process(silence.data() + 3000, 37000, 1.0);
    EXPECT_TRUE(NonZero(silence).empty());
}

TEST(Delay, ShorterLineWritesOnceBeyondItsEndThenWraps) {
    // At 60 BPM one sixteenth is 11025; at 240, 2756 (2756.25). A line 5000 samples in is
    // beyond the new end: its next sample goes to slot 5000, which the ring never reads.
    TDelay line;
    line.SetParams(60, 1, 0.0);
    std::vector<float> lead(5000);
    line.Process(lead.data(), 5000, 1.0);
    line.SetParams(240, 1, 0.0);
    ASSERT_EQ(line.Length(), 2756);
    std::vector<float> v(3 * 2756);
    v[0] = 1.0f;  // lands in slot 5000: never heard
    v[1] = 0.5f;  // lands in slot 0: heard one length later
    line.Process(v.data(), static_cast<std::int32_t>(v.size()), 1.0);
    EXPECT_EQ(NonZero(v), (std::vector<std::size_t>{0, 1, 1 + 2756}));
}

TEST(Delay, GivesTheSamplesOfThePlainAlgorithmThroughBlocksAndChanges) {
    // Written from the algorithm: one sample at a time, the whole line wiped on clear.
    struct Plain {
        std::vector<double> buffer = std::vector<double>(65537);
        int length = 0, position = 0, end = 0;
        double feedback = 0.0;
        void Set(int len, double fb) { length = len, end = len, feedback = fb; }
        void Process(float* s, int n, double amount) {
            if (!(amount > 0.0)) return;
            for (int i = 0; i < n; ++i) {
                const double send = s[i] * amount;
                const double echo = buffer[position];
                buffer[position] = feedback * echo + send;
                if (++position >= end) position = 0;
                s[i] = static_cast<float>(s[i] + echo);
            }
        }
    } plain;
    TDelay line;
    std::mt19937 draw(21);
    std::uniform_real_distribution<float> level(-1.0f, 1.0f);
    std::vector<float> ours(400000), reference;
    for (float& x : ours) x = level(draw);
    reference = ours;
    const std::uint16_t tempi[] = {140, 60, 200, 97, 240};
    std::size_t done = 0;
    for (int block = 0; done < ours.size(); ++block) {
        const std::size_t n = std::min<std::size_t>(ours.size() - done, 1 + draw() % 6000);
        if (block % 9 == 0) {
            const std::uint16_t tempo = tempi[(block / 9) % std::size(tempi)];
            const auto sixteenths = static_cast<std::uint16_t>(1 + block % 6);
            line.SetParams(tempo, sixteenths, 0.4);
            plain.Set(static_cast<int>(std::nearbyint(44100 * 60 / 4.0 / tempo * sixteenths)), 0.4);
            ASSERT_EQ(line.Length(), plain.length);
        }
        if (block % 13 == 12) {
            line.Clear();
            std::fill(plain.buffer.begin(), plain.buffer.end(), 0.0);
        }
        const double amount = block % 5 == 4 ? 0.0 : 0.7;
        line.Process(ours.data() + done, static_cast<std::int32_t>(n), amount);
        plain.Process(reference.data() + done, static_cast<int>(n), amount);
        done += n;
    }
    EXPECT_EQ(std::memcmp(ours.data(), reference.data(), ours.size() * sizeof(float)), 0);
}

}  // namespace
}  // namespace velmoran
