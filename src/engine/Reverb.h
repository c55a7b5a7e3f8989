#pragma once
// Each channel's stereo reverb: per side, six low-pass-feedback combs in parallel feed four
// allpasses in series; a mono sum of both sides feeds both filter sets. Room size, damping,
// wet level and width are fixed at construction; the channel's reverb amount (0..1) comes
// with each block and sets how much of the channel is sent in. Filter state is 64-bit and
// every operation's order is fixed, so a song renders the same samples every time.
//
// Recirculating values would otherwise decay into the slow denormal range: each buffer
// slot gets a fixed tiny value (±1e-24, the "denormal guard") added whenever it is
// written, instead of a test per sample.

#include <array>
#include <cstdint>
#include <vector>

#include "engine/EffectLimits.h"
#include "engine/EffectShape.h"

namespace velmoran {

// The delay line of one comb or allpass: `capacity` slots followed by the guard's
// `capacity` slots (one pointer reaches both), used up to the filter's length.
class FilterLine {
public:
    // `length` held within 1..capacity; the guard signs come from std::mt19937 seeded with
    // the length (bit 31 of the i-th draw: 0 gives +1e-24, 1 gives -1e-24).
    FilterLine(std::int32_t capacity, std::int32_t length);

    // The buffer at the position, its next `count` slots made ready (zeroed if left from
    // before a mute); Advance then moves the position past them.
    double* Reach(std::int32_t count) noexcept;
    void Advance(std::int32_t count) noexcept;
    // Zeroes the buffer; the position stays.
    void Mute() noexcept { cleared_.Clear(index_); }
    // Slots from the position to the end of the used length.
    std::int32_t Left() const noexcept { return length_ - index_; }

private:
    std::vector<double> slots_;
    std::int32_t length_;
    std::int32_t index_ = 0;
    LazyClear cleared_;
};

// A comb filter with a one-pole low-pass in its feedback path.
class TComb {
public:
    // `bufferSize` is the delay length in samples, held within 1..2001; the line starts
    // zeroed, with the guard described at FilterLine.
    explicit TComb(std::int32_t bufferSize);

    void SetFeedback(double value) noexcept;
    void SetDamp(double value) noexcept;  // damp1 = value, damp2 = 1 - value
    // Zeroes the buffer; the filter store and the position stay as they were.
    void Mute() noexcept;
    double Process(double input) noexcept;

private:
    friend class TReverb;

    static constexpr std::int32_t kCapacity = effects::reverb::kCombCapacity;

    double feedback_ = 0.0;
    double filterStore_ = 0.0;
    double damp1_ = 0.0;
    double damp2_ = 0.0;
    FilterLine line_;
};

// An allpass of the series chain.
class TAllpass {
public:
    // As TComb: `bufferSize` held within 1..1001, the guard seeded with the length.
    explicit TAllpass(std::int32_t bufferSize);

    void SetFeedback(double value) noexcept;
    // Zeroes the buffer; the position stays.
    void Mute() noexcept;
    double Process(double input) noexcept;

private:
    friend class TReverb;

    static constexpr std::int32_t kCapacity = effects::reverb::kAllpassCapacity;

    double feedback_ = 0.0;
    FilterLine line_;
};

class TReverb {
public:
    // Builds the filters, sets the fixed defaults (wet 0.25, room 0.7, damp 0.5, width 1.0)
    // and mutes. The only allocation the reverb makes.
    TReverb();

    void SetRoomSize(double x) noexcept;  // comb feedback = x * 0.28 + 0.7
    void SetDamp(double x) noexcept;      // comb damping = x * 0.2
    void SetWet(double x) noexcept;       // wet = x * 3
    void SetWidth(double x) noexcept;     // 1 gives each side only its own reverb

    // Silences the tails of all twenty filters.
    void Mute() noexcept;
    // Adds the reverb of `count` frames to both blocks in place: each side keeps its dry
    // signal at full level and gains the reverb of amount * (left + right). An amount of 0
    // or less leaves the blocks and the filters untouched.
    void Process(float* left, float* right, std::int32_t count, double amount) noexcept;

private:
    static constexpr std::int32_t kChunk = 256;  // frames per pass over the filters

    void Update() noexcept;
    void ProcessChunk(float* left, float* right, std::int32_t count, double amount) noexcept;

    double gain_ = 0.0;
    double roomSize_ = 0.0;
    double roomSize1_ = 0.0;
    double damp_ = 0.0;
    double damp1_ = 0.0;
    double wet_ = 0.0;
    double wet1_ = 0.0;
    double wet2_ = 0.0;
    double width_ = 0.0;
    std::array<TComb, effects::reverb::kCombs> combL_;
    std::array<TComb, effects::reverb::kCombs> combR_;
    std::array<TAllpass, effects::reverb::kAllpasses> allpassL_;
    std::array<TAllpass, effects::reverb::kAllpasses> allpassR_;
};

static_assert(StereoEffect<TReverb>);

}  // namespace velmoran
