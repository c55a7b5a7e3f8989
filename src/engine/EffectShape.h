#pragma once
// The shape every built-in effect shares. All storage is made at construction, so nothing
// after it allocates, and a block of any length can be processed. Clearing forgets every
// echo at almost no cost (see LazyClear): the effect reset runs inside the render at each
// segment change and must fit well within a short period.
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

private:
    std::int32_t first_ = INT32_MAX;
    std::int32_t end_ = 0;
};

// A clear that costs nothing at once: the slots of a ring left from before the clear are
// zeroed only when processing reaches them, just before they are read. It fits rings that
// are read and written at one position, which moves on one slot at a time and wraps to 0:
// the slots written since the clear then always form two spans, [0, low) and [high, highEnd).
class LazyClear {
public:
    // Forgets every slot; `position` is where the ring's next read and write happen.
    void Clear(std::int32_t position) noexcept {
        low_ = 0;
        high_ = highEnd_ = position;
    }
    // Call before slots [first, first + count) are read and written in order, where
    // `first` is the ring's position: zeroes those left from before the clear and counts
    // them as written.
    void Reach(double* buffer, std::int32_t first, std::int32_t count) noexcept {
        const std::int32_t end = first + count;
        if (first <= low_) {
            if (end <= low_) return;
            Zero(buffer, low_, std::min(end, high_));
            Zero(buffer, std::max(low_, highEnd_), end);
            if (end >= high_) {
                low_ = std::max(end, highEnd_);
                high_ = highEnd_ = low_;
            } else {
                low_ = end;
            }
        } else if (end > highEnd_) {
            Zero(buffer, highEnd_, end);
            highEnd_ = end;
        }
    }

private:
    static void Zero(double* buffer, std::int32_t first, std::int32_t end) noexcept {
        if (end > first) std::fill(buffer + first, buffer + end, 0.0);
    }

    std::int32_t low_ = 0;
    std::int32_t high_ = 0;
    std::int32_t highEnd_ = 0;
};

}  // namespace velmoran
