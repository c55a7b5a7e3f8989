// Sample voices, rendered and measured: pitch, reading, release, slicing, loops, and the
// countdowns of the step dispatch and of the stopped pass.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/DrumVariations.h"
#include "engine/PitchTable.h"
#include "engine/VoicesHarness.h"

namespace velmoran {
namespace {

using test::kStepSamples;

// Each expected ratio is 2 to the power (octave index − 4) times the semitone's frequency over
// C's, taken from the lowest octave. Note 23 is B (23 mod 12 = 11) at index 1, so its ratio is
// 0.125 × b. Notes 0 and 12 also fall to index 1 and give 0.125, the same as note 24.
TEST(PitchTable, RatiosFollowOctaveIndexAndSemitone) {
    const PitchTable& table = PitchTable::Get();
    const double b = 30.8677 / 16.3516;  // B over C in the lowest octave
    struct Case {
        int note, octave;
        double ratio;
    } cases[] = {
        {60, 4, 1.0},         {72, 5, 2.0},           {0, 1, 0.125},        {12, 1, 0.125},
        {23, 1, 0.125 * b},   {24, 1, 0.125},  {36, 2, 0.25},          {107, 7, 8.0 * b},    {108, 8, 16.0},
        {127, 8, 16.0 * 24.4997 / 16.3516},  // above 107 the top octave: G of octave index 8
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PitchTable::OctaveIndex(c.note), c.octave) << c.note;
        EXPECT_NEAR(table.Ratio(c.note), c.ratio, 1e-12) << c.note;
    }
    // This uses EXPECT_EQ rather than EXPECT_NEAR because note 60 must give exactly 1.0. The
    // increment test below compares 1.0f with == and depends on it.
    EXPECT_EQ(table.Ratio(60), 1.0) << "exactly";
}

// Each test gets its own harness, so voices and song edits never carry over from one test to the
// next.
class Voices : public ::testing::Test {
protected:
    test::VoicesHarness h;

    // A sampler on channel 1 whose default sample is sample 0.
    void Sampler(std::vector<float> audio, int rate = 44100) {
        h.SetSample(0, std::move(audio), false, rate);
        h.Ch(1).kind = ChannelKind::Sampler;
        h.Ch(1).sampleOrProgram = 0;
    }
    // Reorders the arguments for notes::Add, fixing bar 0 and velocity 100. A sample of −1 leaves
    // the note on the channel's default sample, as the last note of the dropped-notes test shows.
    void Note(int channel, int step, int pitch, int length, int sample = -1, bool fit = false, int variation = -1) {
        notes::Add(h.Notes(channel), 0, step, length, fit, variation, sample, 100, pitch);
    }
    const Voice* OnlyVoice() const {
        for (const Voice& v : h.voices.Voices().All())
            if (v.active) return &v;
        return nullptr;
    }
};

// Worked: note 48 at 88200 Hz has a rate ratio of 2 and a pitch ratio of 0.5, so its increment is
// 1.0. Note 60 at 22050 Hz gives 0.5 × 1.0.
TEST_F(Voices, IncrementIsTheRateRatioTimesThePitchRatio) {
    struct Case {
        int note, rate;
        float increment;
    } cases[] = {
        {72, 44100, 2.0f}, {60, 44100, 1.0f}, {60, 22050, 0.5f}, {48, 88200, 1.0f},
        {0, 44100, 0.125f}, {12, 44100, 0.125f},  // notes 0..23 share octave index 1
        {23, 44100, static_cast<float>(0.125 * 30.8677 / 16.3516)},
    };
    for (const Case& c : cases) {
        // Each case uses a fresh harness, because the fixture's harness would keep the previous
        // case's voice and leave more than one active.
        test::VoicesHarness fresh;
        fresh.SetSample(0, test::Constant(50000), false, c.rate);
        fresh.Ch(1).kind = ChannelKind::Sampler;
        fresh.Ch(1).sampleOrProgram = 0;
        notes::Add(fresh.Notes(1), 0, 0, 4, false, -1, -1, 100, c.note);
        fresh.PlaySteps(1, 1);
        ASSERT_EQ(fresh.voices.Voices().ActiveCount(), 1) << c.note;
        // The float comparison is exact, so the increment must be the plain product. The test
        // expects the only voice to be in slot 0 of a fresh pool.
        EXPECT_EQ(fresh.voices.Voices()[0].increment, c.increment) << "note " << c.note << " at " << c.rate;
    }
}

// Increment 1.0 reads whole frames; other increments interpolate between floor and the
// frame after it, so a note an octave down reads every frame and the halfway points.
TEST_F(Voices, IncrementOneReadsFramesOthersInterpolate) {
    std::vector<float> ramp(4096);
    // Frame i holds i/1024, so each output times 1024 is the position read. Note 48 (increment
    // 0.5) gives 0, 0.5, 1 and so on by interpolating, and note 72 (increment 2) skips every other
    // frame.
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 1024.0f;
    struct Case {
        int note;
        std::vector<double> frames;  // expected output / (1 / 1024)
    } cases[] = {
        {60, {0, 1, 2, 3, 4, 5}},
        {48, {0, 0.5, 1, 1.5, 2, 2.5}},
        {72, {0, 2, 4, 6, 8, 10}},
    };
    for (const Case& c : cases) {
        test::VoicesHarness fresh;
        fresh.SetSample(0, ramp);
        fresh.Ch(1).kind = ChannelKind::Sampler;
        fresh.Ch(1).sampleOrProgram = 0;
        notes::Add(fresh.Notes(1), 0, 0, 1, false, -1, -1, 100, c.note);
        const test::Rendered out = fresh.PlaySteps(1, 1);
        for (std::size_t i = 0; i < c.frames.size(); ++i) {
            EXPECT_FLOAT_EQ(out.left[i], static_cast<float>(c.frames[i] / 1024.0)) << "note " << c.note << " at " << i;
            EXPECT_EQ(out.right[i], out.left[i]) << "a mono sample plays on both sides";
        }
    }
}

TEST_F(Voices, ANoteOfLengthTwoIsReleasedTwoStepsLaterAndFadesInAbout95Samples) {
    Sampler(test::Constant(20000));
    Note(1, 0, 60, 2);
    // Three steps: two held at full level (2 × 2364 = 4728 samples of the 20000-frame sample),
    // then the step in which the release falls due.
    const test::Rendered out = h.PlaySteps(1, 3);
    for (std::size_t i = 0; i < 2 * kStepSamples; ++i) ASSERT_EQ(out.left[i], 0.5f) << i;
    // Counts non-zero samples from the release on. The fade of about 95 samples ends well inside
    // the third step's 2364 samples, so the rest of that step is zero.
    const int fade = out.Sounding(2 * kStepSamples);
    EXPECT_GE(fade, 94);
    EXPECT_LE(fade, 96);
    for (std::size_t i = 2 * kStepSamples + 1; i < 2 * kStepSamples + 90; ++i)
        ASSERT_LT(out.left[i], out.left[i - 1]) << "the release falls steadily";
    EXPECT_NEAR(out.left[2 * kStepSamples], 0.5 * 0.96, 1e-6) << "0.97 less 0.01 on the first sample";
    // The voice is freed once its fade reaches silence, before the third step ends.
    EXPECT_EQ(h.voices.Voices().ActiveCount(), 0);
}

// The note names sample 3 directly. Four steps (9456 samples) outlast the 6000 frames, so the hit
// ends on its own.
TEST_F(Voices, ADrumHitOfLengthMinusOneOrZeroPlaysItsSampleToTheEnd) {
    for (const int length : {-1, 0}) {
        test::VoicesHarness fresh;
        fresh.SetSample(3, test::Constant(6000, 0.25f));
        notes::Add(fresh.Notes(0), 0, 0, length, false, -1, 3, 100, 60);
        const test::Rendered out = fresh.PlaySteps(0, 4);
        EXPECT_EQ(out.Sounding(), 5999) << "every frame but the last, without release; length " << length;
        // Frame 5998 is still at the sample's full 0.25, so the last sounding frame is not faded.
        EXPECT_EQ(out.left[5998], 0.25f) << length;
        EXPECT_EQ(fresh.voices.Voices().ActiveCount(), 0) << length;
    }
}

// Fit sets the increment to sample frames over note samples: 10000 / (4 × 2364) ≈ 1.0575 for
// length 4.
TEST_F(Voices, FitToLengthStretchesTheSampleOverTheNote) {
    struct Case {
        int length;
        float increment;
    } cases[] = {
        {4, static_cast<float>(10000.0 / (kStepSamples * 4))},
        {2, static_cast<float>(10000.0 / (kStepSamples * 2))},
        {-1, 1.0f},  // a drum hit has no length to fit: it plays at its pitch
    };
    for (const Case& c : cases) {
        test::VoicesHarness fresh;
        fresh.SetSample(0, test::Constant(10000));
        notes::Add(fresh.Notes(0), 0, 0, c.length, true, -1, 0, 100, 60);
        const test::Rendered out = fresh.PlaySteps(0, 6);
        EXPECT_EQ(fresh.voices.Voices().ActiveCount(), 0);
        // Counts samples until the read position passes the last frame index, 9999. For length 4
        // that is ceil(9999 / 1.0575) = 9456, one note's worth; for the drum hit it is 9999.
        const double expected = std::ceil(9999.0 / c.increment);
        EXPECT_NEAR(out.Sounding(), expected, 1.0) << "length " << c.length;
    }
}

TEST_F(Voices, StutterRepeatsSliceFiveAndEndsAfterTheSixteenthSlice) {
    // 16 slices of 2364 frames, each at its own level; a 32-step note plays them at
    // increment 0.5, one slice per sixteenth (4728 samples).
    constexpr int kSlice = 2364, kPeriod = 2 * kStepSamples;
    std::vector<float> audio(16 * kSlice);
    // Integer division gives the slice index, and the +1 keeps slice 0 audible. Levels run from
    // 1/32 to 16/32, so each level identifies its slice.
    for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<float>(i / kSlice + 1) / 32.0f;
    h.SetSample(0, audio);
    // Fit over 32 steps gives 16 × 2364 frames / (32 × 2364 samples) = increment 0.5. Variation 9
    // selects the slice order that is checked below.
    Note(0, 0, 60, 32, 0, true, 9);
    // Plays 34 steps: the note's 32 plus two more, to show that nothing follows it.
    const test::Rendered out = h.PlaySteps(0, 34);

    const auto& order = drum_variations::kSliceOrder[9];
    // Reads halfway, 2364 samples into each 4728-sample period, which stays clear of the level
    // change near each boundary.
    for (int n = 0; n < 16; ++n)
        EXPECT_EQ(out.left[static_cast<std::size_t>(n * kPeriod + kPeriod / 2)], (order[n] + 1) / 32.0f)
            << "slice " << n;
    // Positions 6 and 7 both play slice 5, which is the repeat the test is named for.
    EXPECT_EQ(order[6], 5);
    EXPECT_EQ(order[7], 5);
    EXPECT_FLOAT_EQ(out.left[kPeriod - 9], 0.1f * (order[0] + 1) / 32.0f) << "eight samples before the boundary";
    EXPECT_NE(out.left[16 * kPeriod - 1], 0.0f);
    EXPECT_EQ(out.Sounding(16 * kPeriod), 0) << "ends with its slices, not with a release fade";
}

TEST_F(Voices, ALoopedNoteSoundsUntilReleased) {
    std::vector<float> audio = test::Constant(1000);
    // The 1000-frame sample is shorter than one step. Only the loop from 200 to 800 keeps it
    // sounding through the note's three steps (7092 samples).
    Sampler(audio);
    h.song.samples[0].loopStart = 200;
    h.song.samples[0].loopEnd = 800;
    Note(1, 0, 60, 3);
    const test::Rendered out = h.PlaySteps(1, 5);
    EXPECT_EQ(out.Sounding(0, 3 * kStepSamples), 3 * kStepSamples);
    EXPECT_NEAR(out.Sounding(3 * kStepSamples), 95, 1);
}

TEST_F(Voices, OddLoopPointsNeverReadOutsideTheSample) {
    struct Case {
        std::int32_t start, end;
        int pitch;
    } cases[] = {
        {5000, 100, 60},  // starts beyond the sample
        {0, 10, 127},     // the wrap lands far before frame 0
        {990, 2000, 60},  // ends beyond the sample: plays to the end
        {300, 300, 84},
        {0, -1, 60},
    };
    for (const Case& c : cases) {
        test::VoicesHarness fresh;
        fresh.SetSample(0, test::Constant(1000));
        fresh.song.samples[0].loopStart = c.start;
        fresh.song.samples[0].loopEnd = c.end;
        notes::Add(fresh.Notes(0), 0, 0, 2, false, -1, 0, 100, c.pitch);
        const test::Rendered out = fresh.PlaySteps(0, 3);
        // Every output must stay within the sample's constant 0.5 in magnitude, and each voice
        // must be freed by the end of the third step, whatever its loop points.
        for (float v : out.left) ASSERT_LE(std::fabs(v), 0.5f) << c.start << ".." << c.end;
        EXPECT_EQ(fresh.voices.Voices().ActiveCount(), 0);
    }
}

TEST_F(Voices, AMutedChannelAdvancesSilentlyAndReleasesWhatFellDueOnceUnmuted) {
    Sampler(test::Constant(1000));
    // The loop keeps the voice alive past the note's length, so only a release can end it.
    h.song.samples[0].loopStart = 100;
    h.song.samples[0].loopEnd = 900;
    Note(1, 0, 60, 2);
    h.PlaySteps(1, 1);
    h.Ch(1).muted = true;
    // The channel is muted for steps 1 and 2, and the note's release falls due at step 2.
    const test::Rendered muted = h.PlaySteps(1, 2);
    EXPECT_EQ(muted.sides, 0) << "nothing to mix";
    // The harness fills each chunk with 9.0 before rendering, so Sounding counts any sample the
    // render leaves non-zero.
    EXPECT_EQ(muted.Sounding(), 2 * kStepSamples) << "but the voice runs on";
    // freezeRunning reaches RenderChannel for this one step only, and it is cleared before the
    // release is checked.
    h.freezeRunning = true;
    EXPECT_EQ(h.PlaySteps(1, 1).sides, 2) << "a freeze takes muted channels too";
    h.freezeRunning = false;
    // The release fell due while muted; it comes at the first step after unmuting instead
    // of never, which would leave the loop sounding for good.
    h.Ch(1).muted = false;
    const test::Rendered after = h.PlaySteps(1, 1);
    // The rest of the step is zero, so the voice ended within about 95 samples of the step
    // starting.
    EXPECT_NEAR(after.Sounding(), 95, 1);
}

TEST_F(Voices, NotesWithoutAPlayableSampleOrFreeVoiceAreDropped) {
    Sampler(test::Constant(50000));
    // Sample 5 is marked used but has no frames.
    h.SetSample(5, {});  // used but empty
    Note(1, 0, 60, 4, 7);   // unused sample
    Note(1, 0, 60, 4, 5);   // empty sample
    Note(1, 0, 60, 4, 400); // beyond the pool
    Note(1, 0, 60, 4);      // the default sample: sounds
    h.PlaySteps(1, 1);
    // Only the fourth note found a playable sample.
    EXPECT_EQ(h.voices.Voices().ActiveCount(), 1);

    // 140 more notes arrive at step 1 while the first voice (length 4) still sounds. The pool
    // fills at 128 (1 + 127), and the remaining 13 notes are dropped.
    for (int n = 0; n < 140; ++n) Note(1, 1, 60, 4);
    h.PlaySteps(1, 1);
    EXPECT_EQ(h.voices.Voices().ActiveCount(), 128);

    // Every active voice plays sample 0, so freeing that sample's voices empties the pool.
    h.voices.FreeVoicesOfSample(0);
    EXPECT_EQ(h.voices.Voices().ActiveCount(), 0);
}

}  // namespace
}  // namespace velmoran
