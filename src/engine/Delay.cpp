/*
 * A tempo-synced echo line. SetParams derives the ring length from the stored sample rate, the
 * tempo and a count of sixteenths, so SetSampleRate has to come first. Process adds each ring
 * value back to the signal and writes the scaled input plus feedback into the ring. ApplyDelayMode
 * looks up the sixteenths of each side for a mode and sets a left and a right delay from them.
 */
#include "engine/Delay.h"

#include <algorithm>
#include <cmath>

namespace velmoran {
namespace {

namespace dl = effects::delay;

std::int32_t EchoLength(std::int32_t sampleRate, std::uint16_t tempo, std::uint16_t sixteenths) {
    // Tempo 0 would divide by zero, so it takes the longest echo.
    if (tempo == 0) return dl::kMaxLength;
    // The rate times 60 is an integer product; the rest is in extended precision, in order.
    const std::int64_t perMinute = static_cast<std::int64_t>(sampleRate) * 60;
    // At 44100 Hz, tempo 120 and 3 sixteenths: 2646000 / 4 / 120 × 3 = 16537.5, which rounds to
    // the even 16538.
    const long double exact = static_cast<long double>(perMinute) / 4.0L / tempo * sixteenths;
    const long double rounded = std::nearbyint(exact);  // halves to even
    return static_cast<std::int32_t>(std::clamp(rounded, 0.0L, static_cast<long double>(dl::kMaxLength)));
}

}  // namespace

TDelay::TDelay() : buffer_(dl::kCapacity, 0.0) {}

void TDelay::SetSampleRate(std::int32_t sampleRate) noexcept { sampleRate_ = sampleRate; }

void TDelay::SetParams(std::uint16_t tempo, std::uint16_t sixteenths, double feedback) noexcept {
    length_ = EchoLength(sampleRate_, tempo, sixteenths);
    // Above 1 the echoes would grow without bound and fill the line with infinities.
    feedback_ = feedback >= 0.0 ? std::min(feedback, 1.0) : 0.0;
    // The ring restarts at 0, but position_ is kept; Process handles a position past the new end.
    ringStart_ = 0;
    ringEnd_ = ringStart_ + length_;
}

void TDelay::Process(float* samples, std::int32_t count, double amount) noexcept {
    // The negated test also returns on a NaN amount.
    if (!(amount > 0.0)) return;
    double* const buffer = buffer_.data();
    const double feedback = feedback_;
    std::int32_t done = 0;
    while (done < count) {
        const std::int32_t first = position_;
        // A position left beyond a shortened ring writes once there, then wraps.
        const std::int32_t run = first >= ringEnd_ ? 1 : std::min(count - done, ringEnd_ - first);
        cleared_.Reach(buffer, first, run);
        float* const block = samples + done;
        double* const line = buffer + first;
        for (std::int32_t j = 0; j < run; ++j) {
            const double send = static_cast<double>(block[j]) * amount;
            // The echo is read before the slot is overwritten, so the output gets the old value
            // while the line keeps feedback times that value plus the new send.
            const double echo = line[j];
            line[j] = feedback * echo + send;
            block[j] = static_cast<float>(static_cast<double>(block[j]) + echo);
        }
        // Reaching the ring's end wraps back to its start.
        position_ = first + run >= ringEnd_ ? ringStart_ : first + run;
        done += run;
    }
}

void TDelay::Clear() noexcept { cleared_.Clear(position_); }

std::optional<DelaySixteenths> DelayModeSixteenths(int mode) noexcept {
    if (mode < 0 || mode >= dl::kModes) return std::nullopt;
    return DelaySixteenths{dl::kLeftSixteenths[mode], dl::kRightSixteenths[mode]};
}

bool ApplyDelayMode(TDelay& left, TDelay& right, int mode, std::uint16_t tempo, double feedback) noexcept {
    const auto sixteenths = DelayModeSixteenths(mode);
    // An unknown mode leaves both delays unchanged.
    if (!sixteenths) return false;
    left.SetParams(tempo, sixteenths->left, feedback);
    right.SetParams(tempo, sixteenths->right, feedback);
    return true;
}

}  // namespace velmoran
