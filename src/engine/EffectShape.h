#pragma once
// The shape every built-in effect shares. All storage is made at construction, so nothing
// after it allocates, and a block of any length can be processed. Clearing forgets every
// echo and costs only what was written since the previous clear: the effect reset runs
// inside the render at each segment change and must fit well within a short period.
// Processing runs in place; an amount of 0 or less (or not a number) leaves the block and
// the effect's state as they were, so a paused tail resumes later.

#include <algorithm>
#include <concepts>
#include <cstdint>

namespace velmoran {

// One side of a channel (the flanger and delay lines).
template <class E>
concept MonoEffect = requires(E& effect, float* samples, std::int32_t count, double amount) {
    { effect.Process(samples, count, amount) } noexcept -> std::same_as<void>;
    { effect.Clear() } noexcept -> std::same_as<void>;
};

// Both sides of a channel at once (the reverb, which feeds a mono sum to both sides).
template <class E>
concept StereoEffect = requires(E& effect, float* left, float* right, std::int32_t count, double amount) {
    { effect.Process(left, right, count, amount) } noexcept -> std::same_as<void>;
    { effect.Mute() } noexcept -> std::same_as<void>;
};

// The slots of a buffer written since it was last cleared, as one span [first, end) that
// covers them all; a clear zeroes only that span.
class WrittenRange {
public:
    void Add(std::int32_t first, std::int32_t end) noexcept {
        first_ = std::min(first_, first);
        end_ = std::max(end_, end);
    }
    // Zeroes the written slots of `buffer` and starts afresh.
    void Clear(double* buffer) noexcept {
        if (end_ > first_) std::fill(buffer + first_, buffer + end_, 0.0);
        *this = {};
    }
    std::int32_t Size() const noexcept { return end_ > first_ ? end_ - first_ : 0; }

private:
    std::int32_t first_ = INT32_MAX;
    std::int32_t end_ = 0;
};

}  // namespace velmoran
