#pragma once
// A channel side's tempo-synchronised echo: a mono delay line whose length is a number of
// sixteenth notes at the song tempo. The echo is added at unity gain; the amount scales
// only what enters the line and the feedback is the gain of each recirculation. The line
// holds its full capacity from construction, so a tempo or mode change never allocates.

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/EffectLimits.h"
#include "engine/EffectShape.h"

namespace velmoran {

class TDelay {
public:
    // A zeroed line of 65537 slots, position 0, length 0 until SetParams.
    TDelay();

    // The output rate in Hz (default 44100); it takes effect at the next SetParams.
    void SetSampleRate(std::int32_t sampleRate) noexcept;
    // Length = rate * 60 / 4 / tempo * sixteenths samples, nearest, halves to even, held
    // within 0..65535 (tempo 0 gives 65535). Feedback is held within 0..1. The position
    // is kept: when it lies beyond the new end, one more sample is written there and the
    // position then wraps to the start.
    void SetParams(std::uint16_t tempo, std::uint16_t sixteenths, double feedback) noexcept;
    // Adds the echo to `count` samples in place. An amount of 0 or less leaves the block
    // and the line as they were.
    void Process(float* samples, std::int32_t count, double amount) noexcept;
    // Zeroes the line; position and settings stay.
    void Clear() noexcept;

    std::int32_t Length() const noexcept { return length_; }  // samples

private:
    std::int32_t sampleRate_ = effects::delay::kDefaultSampleRate;
    std::int32_t length_ = 0;
    std::vector<double> buffer_;
    std::int32_t position_ = 0;
    double feedback_ = 0.0;
    std::int32_t ringStart_ = 0;
    std::int32_t ringEnd_ = 0;
    LazyClear cleared_;
};

static_assert(MonoEffect<TDelay>);

// Echo lengths in sixteenths of a delay mode, left and right; none for a mode outside
// 0..9 (the slider's top position gives 10), which leaves both lines as they were.
struct DelaySixteenths {
    std::uint16_t left;
    std::uint16_t right;
};
std::optional<DelaySixteenths> DelayModeSixteenths(int mode) noexcept;

// Applies a channel's delay mode and feedback to its two lines at the song tempo; returns
// false, changing nothing, for a mode outside 0..9.
bool ApplyDelayMode(TDelay& left, TDelay& right, int mode, std::uint16_t tempo, double feedback) noexcept;

}  // namespace velmoran
