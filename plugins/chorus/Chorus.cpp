// Velmoran Chorus: a stereo chorus and ensemble. Up to three taps per channel read a delay
// line whose delay a sine LFO sweeps; the taps are a third of a cycle apart, and the width
// control offsets the right channel's sweep against the left's. Feedback from the taps into
// the line gives flanging and a longer tail.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <numbers>
#include <string_view>
#include <vector>

#include "common/BankedPlugin.h"
#include "common/Plugin.h"
#include "common/Smoothed.h"

namespace velmoran::plugin {
namespace {

// Smoothers() lists exactly three tap smoothers, so changing this count also means changing that
// array.
constexpr int kMaxTaps = 3;
constexpr int kChannels = 2;
constexpr double kMaxDelayMs = 40.0;
constexpr double kMaxDepthMs = 8.0;
constexpr double kMinDelaySamples = 3.0;  // the cubic read needs two written samples ahead
constexpr double kSmoothingSeconds = 0.05;  // slow enough that delay changes do not zip
// An amplitude of 1e-4 is -80 dB; TailSize counts echoes down to it.
constexpr double kSilence = 1e-4;
// Values stored into the line below this are written as zero, so a fading feedback loop does not
// leave denormal floats in the line.
constexpr double kDenormalFloor = 1e-20;

// The order of this enum gives the parameter indices used by the bank, by kParamTexts and by the
// Of/From pairs below.
enum Param : std::int32_t { kRate, kDepth, kDelay, kFeedback, kMix, kWidth, kTaps, kParamCount };
using Bank = BankedPlugin<kParamCount>::Bank;

constexpr std::array<ParamText, kParamCount> kParamTexts{{
    {"Rate", "Hz"}, {"Depth", "ms"}, {"Delay", "ms"}, {"Feedback", "%"}, {"Mix", "%"}, {"Width", "%"}, {"Voices", ""},
}};

// Exponential in v: v = 0 gives 0.05 Hz, v = 0.5 about 0.707 Hz, and v = 1 gives 10 Hz. FromRate
// is its inverse.
double RateOf(float v) { return 0.05 * std::pow(200.0, v); }  // 0.05 Hz to 10 Hz
float FromRate(double hz) { return static_cast<float>(std::log(hz / 0.05) / std::log(200.0)); }
double DepthOf(float v) { return v * kMaxDepthMs; }
float FromDepth(double ms) { return static_cast<float>(ms / kMaxDepthMs); }
double DelayOf(float v) { return 1.0 + v * (kMaxDelayMs - 1.0); }
float FromDelay(double ms) { return static_cast<float>((ms - 1.0) / (kMaxDelayMs - 1.0)); }
// Feedback tops out at 0.9, keeping the loop gain below 1. FromFeedback(75) is about 0.833, which
// maps back to 0.75.
double FeedbackOf(float v) { return v * 0.9; }
float FromFeedback(double percent) { return static_cast<float>(percent / 90.0); }
// v in [0, 1/3) gives 1 tap, [1/3, 2/3) gives 2, and [2/3, 1] gives 3. FromTaps picks the middle
// of each band; for example, 2 becomes 0.5, and 1 + int(1.5) = 2.
int TapsOf(float v) { return 1 + std::min(kMaxTaps - 1, static_cast<int>(v * kMaxTaps)); }
float FromTaps(int taps) { return (static_cast<float>(taps) - 0.5f) / kMaxTaps; }
float FromPercent(double percent) { return static_cast<float>(percent / 100.0); }

struct Patch {
    const char* name;
    double rateHz, depthMs, delayMs, feedbackPercent, mixPercent, widthPercent;
    int taps;
};

constexpr Patch kPatches[] = {
    {"Subtle", 0.35, 1.5, 10, 0, 35, 70, 2},
    {"Wide", 0.25, 3.5, 16, 10, 50, 100, 3},
    {"Vibrato", 5.5, 1.2, 3, 0, 100, 0, 1},
    {"Ensemble", 0.7, 2.5, 14, 5, 50, 100, 3},
    {"Flanger", 0.12, 2.0, 2.5, 75, 50, 50, 1},
    {"Slow Swirl", 0.08, 6.0, 25, 40, 45, 100, 2},
};

// Converts each patch from its human units into 0..1 control values. These are clamped so that a
// setting outside a control's range saturates instead of leaving 0..1.
std::vector<Bank::Program> FactoryPrograms() {
    std::vector<Bank::Program> programs;
    for (const Patch& p : kPatches) {
        std::array<float, kParamCount> v{};
        v[kRate] = FromRate(p.rateHz);
        v[kDepth] = FromDepth(p.depthMs);
        v[kDelay] = FromDelay(p.delayMs);
        v[kFeedback] = FromFeedback(p.feedbackPercent);
        v[kMix] = FromPercent(p.mixPercent);
        v[kWidth] = FromPercent(p.widthPercent);
        v[kTaps] = FromTaps(p.taps);
        for (float& value : v) value = std::clamp(value, 0.0f, 1.0f);
        programs.push_back(Bank::MakeProgram(p.name, v));
    }
    return programs;
}

class Chorus final : public BankedPlugin<kParamCount> {
public:
    // The patch count becomes the program count. SampleRateChanged is called here because Process
    // indexes lines_, which would otherwise stay empty.
    explicit Chorus(vst::HostCallback host)
        : BankedPlugin(host, {"Velmoran Chorus", "Velmoran", "Velmoran Chorus", vst::FourCC("VmCh"), 1000,
                        Category::Effect, kChannels, kChannels, 0, static_cast<std::int32_t>(std::size(kPatches)),
                        kParamCount}, FactoryPrograms(), kParamTexts) {
        SampleRateChanged();
    }

protected:
    // The line is sized for the longest delay plus sweep at this rate; hosts change the rate
    // only while suspended, never during processing.
    void SampleRateChanged() override {
        // At 44100 Hz, 48 ms is 2116.8 samples, giving 2116 + 8 = 2124, which rounds up to 4096
        // with a mask of 4095. The power-of-two size lets every index wrap with & mask_.
        const auto needed = static_cast<std::size_t>((kMaxDelayMs + kMaxDepthMs) * 0.001 * SampleRate()) + 8;
        std::size_t size = 1;
        while (size < needed) size <<= 1;
        for (auto& line : lines_) line.assign(size, 0.0f);
        mask_ = size - 1;
        Reset();
    }
    // Clearing on resume and suspend keeps echoes from before a pause out of the next block.
    void Resume() override { Reset(); }
    void Suspend() override { Reset(); }


    // Shows each control in the units listed in kParamTexts; feedback reads 0 to 90.
    void ParameterDisplay(std::int32_t index, char* text) const override {
        const float v = bank_.Get(index);
        switch (index) {
        case kRate:
            std::snprintf(text, kTextSize, "%.2f", RateOf(v));
            break;
        case kDepth:
            std::snprintf(text, kTextSize, "%.2f", DepthOf(v));
            break;
        case kDelay:
            std::snprintf(text, kTextSize, "%.1f", DelayOf(v));
            break;
        case kFeedback:
            std::snprintf(text, kTextSize, "%.0f", FeedbackOf(v) * 100.0);
            break;
        case kTaps:
            std::snprintf(text, kTextSize, "%d", TapsOf(v));
            break;
        default:  // mix and width
            std::snprintf(text, kTextSize, "%.0f", v * 100.0);
            break;
        }
    }

    // Declines the MIDI event capabilities and offline processing, and answers unknown for
    // everything else.
    std::intptr_t CanDo(std::string_view capability) const override {
        if (capability == "receiveVstEvents" || capability == "receiveVstMidiEvent" ||
            capability == "sendVstEvents" || capability == "sendVstMidiEvent" || capability == "offline") {
            return kCanDoNo;
        }
        return kCanDoUnknown;
    }

    // Until the echoes of the longest delay have fallen to -80 dB.
    std::intptr_t TailSize() const override {
        // The longest read is the delay plus the full depth. For example, 16 ms plus 3.5 ms at
        // 44100 Hz is 859.95 samples.
        const double longest = (DelayOf(bank_.Get(kDelay)) + DepthOf(bank_.Get(kDepth))) * 0.001 * SampleRate();
        const double feedback = FeedbackOf(bank_.Get(kFeedback));
        // The number of trips around the loop before feedback^echoes falls below 1e-4. At 0.5 this
        // is ceil(13.29) = 14, giving ceil(859.95 × 15) + 1 = 12901. With no feedback there are no
        // echoes, and the result is the longest delay plus 1.
        const double echoes = feedback > 0.0 ? std::ceil(std::log(kSilence) / std::log(feedback)) : 0.0;
        return static_cast<std::intptr_t>(std::ceil(longest * (1.0 + echoes))) + 1;
    }

    void Process(float* const* inputs, float* const* outputs, std::int32_t frames) noexcept override {
        // Parameters are read once per block and become smoother targets; the per-sample loop only
        // glides toward them.
        const auto v = bank_.Snapshot();
        const double samplesPerMs = 0.001 * SampleRate();
        delay_.target = DelayOf(v[kDelay]) * samplesPerMs;
        depth_.target = DepthOf(v[kDepth]) * samplesPerMs;
        feedback_.target = FeedbackOf(v[kFeedback]);
        mix_.target = v[kMix];
        const int taps = TapsOf(v[kTaps]);
        for (int k = 0; k < kMaxTaps; ++k) {
            // Each active tap gets 1/taps, so three taps take a third each. Unused taps glide to 0
            // and are skipped once they drop under 1e-6.
            tapGains_[static_cast<std::size_t>(k)].target = k < taps ? 1.0 / taps : 0.0;
        }
        // On the first block after each Reset, the smoothers are settled before the loop. Later
        // blocks only step them.
        if (!primed_) {
            for (Smoothed* s : Smoothers()) s->Settle();
            primed_ = true;
        }
        const double lfoStep = RateOf(v[kRate]) / SampleRate();
        // At full width the right channel's sweep is half a cycle behind the left's, which makes
        // it the negated sine.
        const double rightOffset = 0.5 * v[kWidth];  // up to half a cycle
        // Keeps the oldest point the cubic reads, one sample before the integer position, from
        // wrapping onto samples the line has already overwritten.
        const double maxDelay = static_cast<double>(mask_) - 4.0;

        for (std::int32_t n = 0; n < frames; ++n) {
            for (Smoothed* s : Smoothers()) s->Step(smoothing_);
            const double dry[kChannels] = {inputs[0][n], inputs[1][n]};
            for (int c = 0; c < kChannels; ++c) {
                auto& line = lines_[static_cast<std::size_t>(c)];
                double wet = 0.0;
                for (int k = 0; k < kMaxTaps; ++k) {
                    const double gain = tapGains_[static_cast<std::size_t>(k)].value;
                    if (gain < 1e-6) continue;
                    // Taps sit a third of a cycle apart. The right channel adds the width offset,
                    // and both channels share one LFO phase.
                    const double phase = lfoPhase_ + k / static_cast<double>(kMaxTaps) + c * rightOffset;
                    const double sweep = std::sin(2.0 * std::numbers::pi * phase);
                    const double delay = std::clamp(delay_.value + depth_.value * sweep, kMinDelaySamples, maxDelay);
                    wet += gain * Read(line, delay);
                }
                // The line is written after all taps have read. Since the minimum delay is 3, no
                // read ever sees this frame's value.
                double fed = dry[c] + feedback_.value * wet;
                if (std::abs(fed) < kDenormalFloor) fed = 0.0;
                line[write_] = static_cast<float>(fed);
                // A crossfade: mix 0 gives dry only, and 1 gives wet only, as in the Vibrato
                // patch.
                outputs[c][n] = static_cast<float>(dry[c] + (wet - dry[c]) * mix_.value);
            }
            // One write index and one LFO step per frame, both shared by the two channels.
            write_ = (write_ + 1) & mask_;
            lfoPhase_ += lfoStep;
            // The step is at most 10 Hz over the sample rate, so one subtraction keeps the phase
            // in [0, 1).
            if (lfoPhase_ >= 1.0) lfoPhase_ -= 1.0;
        }
    }

private:
    // Seven smoothers: four controls plus the three tap gains, matching kMaxTaps.
    std::array<Smoothed*, 7> Smoothers() {
        return {&delay_, &depth_, &feedback_, &mix_, &tapGains_[0], &tapGains_[1], &tapGains_[2]};
    }

    void Reset() {
        for (auto& line : lines_) std::fill(line.begin(), line.end(), 0.0f);
        write_ = 0;
        lfoPhase_ = 0.0;
        primed_ = false;
        // Recomputed here because it depends on the sample rate; SampleRateChanged always ends by
        // calling Reset.
        smoothing_ = GlideCoefficient(kSmoothingSeconds, SampleRate());
    }

    // Cubic (Catmull-Rom) read `delay` samples behind the write position.
    double Read(const std::vector<float>& line, double delay) const {
        // Adding the line size keeps the unsigned position above zero. For example, with write_
        // 10, size 4096 and delay 3.25, position is 4102.75, whole is 4102 and f is 0.75, so the
        // reads fall on indices 5 to 8.
        const double position = static_cast<double>(write_ + line.size()) - delay;
        const auto whole = static_cast<std::size_t>(position);
        const double f = position - static_cast<double>(whole);
        const double xm1 = line[(whole - 1) & mask_];
        const double x0 = line[whole & mask_];
        const double x1 = line[(whole + 1) & mask_];
        const double x2 = line[(whole + 2) & mask_];
        const double c1 = 0.5 * (x1 - xm1);
        const double c2 = xm1 - 2.5 * x0 + 2.0 * x1 - 0.5 * x2;
        const double c3 = 0.5 * (x2 - xm1) + 1.5 * (x0 - x1);
        // Catmull-Rom interpolation: f = 0 returns x0, and f = 1 sums to exactly x1, so
        // neighbouring segments meet.
        return ((c3 * f + c2) * f + c1) * f + x0;
    }

    // One ring per channel, both of the same power-of-two size.
    std::array<std::vector<float>, kChannels> lines_;
    std::size_t mask_ = 0;
    // The next slot to write; everything at or before it minus one has already been written.
    std::size_t write_ = 0;
    double lfoPhase_ = 0.0;
    // False after each Reset until Process has settled the smoothers.
    bool primed_ = false;
    double smoothing_ = 0.0;
    Smoothed delay_;
    Smoothed depth_;
    Smoothed feedback_;
    Smoothed mix_;
    std::array<Smoothed, kMaxTaps> tapGains_{};
};

}  // namespace

vst::Effect* CreateEffect(vst::HostCallback host) { return (new Chorus(host))->Record(); }

}  // namespace velmoran::plugin
