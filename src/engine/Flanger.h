#pragma once
// A channel side's flanger: a short line read through a sine-swept tap with linear
// interpolation and fed back. The sweep runs through a 1000-step sine table at `rate` /
// 2205 steps per sample, so one cycle takes 999 * 2205 / rate samples whatever the output
// rate; the tap's distance goes from 0 to the depth length. Slots 1..length take the
// writes; slot 0 mirrors slot length so that reading across the wrap needs no test.

#include <array>
#include <cstdint>
#include <vector>

#include "engine/EffectLimits.h"
#include "engine/EffectShape.h"

namespace velmoran {

class TFlanger {
public:
    // A zeroed line and the sine table; no ring until the first SetParams.
    TFlanger();

    // Length = depth * 1.5 (nearest, halves to even) samples, held within 0..1499; a new
    // length restarts the ring and the sweep, the same one keeps both running. `rate` sets
    // the sweep speed only. Feedback is held within 0..1.
    void SetParams(std::uint16_t depth, std::uint16_t rate, double feedback) noexcept;
    // Mixes `count` samples in place: x * (1 - mix) + tap * mix. A mix of 0 or less, or a
    // flanger that has had no SetParams yet, leaves the block and the state as they were.
    void Process(float* samples, std::int32_t count, double mix) noexcept;
    // Zeroes the line; the sweep and the ring position stay.
    void Clear() noexcept;

    std::int32_t Length() const noexcept { return length_; }  // samples

private:
    // What the tap needs at each table step for the current length, worked out once per
    // length: the rounded-up distance and the interpolation weight 1 - frac(distance).
    struct Tap {
        std::int32_t ceiling;
        double weight;
    };
    void ComputeTaps() noexcept;

    std::int32_t length_ = 0;
    std::vector<double> buffer_;
    std::vector<double> sineTable_;
    std::vector<Tap> taps_;
    double phase_ = 0.0;      // table steps, 0..999
    double increment_ = 0.0;  // table steps per sample
    std::int32_t writePosition_ = 0;
    double feedback_ = 0.0;
    std::int32_t ringStart_ = 0;
    std::int32_t ringEnd_ = 0;
    std::int32_t ringSize_ = 0;  // 0 until the first SetParams
    WrittenRange written_;
};

static_assert(MonoEffect<TFlanger>);

// Applies a channel's flanger frequency (0..1, held there) to its two flangers with the
// bank's fixed depth and feedback; the right side sweeps slightly slower than the left.
void ApplyFlangerFrequency(TFlanger& left, TFlanger& right, double frequency) noexcept;

}  // namespace velmoran
