#include "engine/Flanger.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmoran {
namespace {

namespace fl = effects::flanger;

// Nearest integer, halves to even (the processor's default rounding), without a library
// call: the sweep needs two of these per sample.
inline std::int32_t NearestEven(double x) noexcept {
#if defined(__SSE2__)
    return _mm_cvtsd_si32(_mm_set_sd(x));
#else
    return static_cast<std::int32_t>(std::nearbyint(x));
#endif
}

// Ceiling of the tap distance by rounding: -(nearest(-0.5 - 2x) >> 1), exact for the
// distances a flanger has (the sum is exact in double for a float x).
inline std::int32_t FastCeiling(float x) noexcept { return -(NearestEven(-0.5 - 2.0 * static_cast<double>(x)) >> 1); }

std::vector<double> SineTable() {
    constexpr long double kPi = 3.141592653589793238462643383279502884L;
    std::vector<double> table(fl::kSineSteps);
    for (int i = 0; i < fl::kSineSteps; ++i) {
        const long double angle = static_cast<long double>(i) * 2.0L * kPi / static_cast<long double>(fl::kSineSteps);
        table[static_cast<std::size_t>(i)] = static_cast<double>((std::sin(angle) + 1.0L) / 2.0L);
    }
    return table;
}

}  // namespace

TFlanger::TFlanger() : buffer_(fl::kCapacity, 0.0), sineTable_(SineTable()), taps_(fl::kSineSteps) {}

void TFlanger::SetParams(std::uint16_t depth, std::uint16_t rate, double feedback) noexcept {
    const std::int32_t newLength = std::min(NearestEven(depth * 1.5), fl::kMaxLength);
    // The first call always builds the ring, whatever the depth.
    if (newLength != length_ || ringSize_ == 0) {
        length_ = newLength;
        ringSize_ = length_ + 1;
        ringStart_ = 0;
        ringEnd_ = ringStart_ + ringSize_;
        writePosition_ = ringEnd_ - 1;
        phase_ = 0.0;
        ComputeTaps();
    }
    feedback_ = feedback >= 0.0 ? std::min(feedback, 1.0) : 0.0;
    increment_ = rate / fl::kRateDivisor;
}

void TFlanger::ComputeTaps() noexcept {
    for (std::size_t i = 0; i < taps_.size(); ++i) {
        const double distance = sineTable_[i] * length_;
        // The distance is never negative, so truncation is the integer conversion.
        const double fraction = distance - static_cast<double>(static_cast<std::int32_t>(distance));
        taps_[i] = {FastCeiling(static_cast<float>(distance)), 1.0 - fraction};
    }
}

// Per sample: the tap at the rounded sweep position, k = write - ceiling(distance) (moved
// into the ring), wet = b[k] + w * (b[k + 1] - b[k]), then b[write] = feedback * wet + x.
void TFlanger::Process(float* samples, std::int32_t count, double mix) noexcept {
    if (!(mix > 0.0) || ringSize_ == 0 || count <= 0) return;
    double* const buffer = buffer_.data();
    const Tap* const taps = taps_.data();
    const double feedback = feedback_;
    const double increment = increment_;
    const double dry = 1.0 - mix;
    const std::int32_t ringStart = ringStart_;
    const std::int32_t ringEnd = ringEnd_;
    const std::int32_t wrapBack = ringSize_ - 1;
    std::int32_t write = writePosition_;
    double phase = phase_;
    for (std::int32_t i = 0; i < count; ++i) {
        const double x = samples[i];
        const Tap tap = taps[NearestEven(phase)];
        std::int32_t k = write - tap.ceiling;
        if (ringStart > k) k += wrapBack;
        const double wet = buffer[k] + tap.weight * (buffer[k + 1] - buffer[k]);
        buffer[write] = feedback * wet + x;
        if (++write >= ringEnd) {
            write = ringStart + 1;
            buffer[ringStart] = buffer[ringEnd - 1];
        }
        phase += increment;
        if (phase > fl::kPhaseWrap) phase -= fl::kPhaseWrap;
        samples[i] = static_cast<float>(x * dry + wet * mix);
    }
    writePosition_ = write;
    phase_ = phase;
    // With a length of 0 the writes land on slot ringEnd itself.
    written_.Add(ringStart, std::max(ringEnd, write) + 1);
}

void TFlanger::Clear() noexcept { written_.Clear(buffer_.data()); }

void ApplyFlangerFrequency(TFlanger& left, TFlanger& right, double frequency) noexcept {
    const double f = frequency >= 0.0 ? std::min(frequency, 1.0) : 0.0;
    left.SetParams(fl::kDepth, static_cast<std::uint16_t>(NearestEven(f * fl::kLeftRateScale)), fl::kFeedback);
    right.SetParams(fl::kDepth, static_cast<std::uint16_t>(NearestEven(f * fl::kRightRateScale)), fl::kFeedback);
}

}  // namespace velmoran
