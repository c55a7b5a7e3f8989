#include "engine/GateMasks.h"

#include <cmath>

namespace velmoran {

namespace gate_masks {
namespace {

constexpr std::array<std::string_view, kCount> kNames = {
    "Total stutter", "Fading stutter", "Reverse fading stutter", "Rave mask", "Bounce mask", "16th gate",
    "8th gate",      "Echo gate",      "Funky accents",          "Funky accents II", "Mensell"};

// Single precision on purpose: the gate aims at the nearest floats of 0.7, 0.5 and so on.
constexpr float kMasks[kCount][kSteps] = {
    {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0},
    {1, 0, 0.7f, 0, 0.5f, 0, 0.2f, 0, 1, 0, 0.7f, 0, 0.5f, 0, 0.2f, 0,
     1, 0, 0.7f, 0, 0.5f, 0, 0.2f, 0, 1, 0, 0.7f, 0, 0.5f, 0, 0.2f, 0},
    {0.2f, 0, 0.5f, 0, 0.7f, 0, 1, 0, 0.2f, 0, 0.5f, 0, 0.7f, 0, 1, 0,
     0.2f, 0, 0.5f, 0, 0.7f, 0, 1, 0, 0.2f, 0, 0.5f, 0, 0.7f, 0, 1, 0},
    {1, 0, 1, 0, 1, 1, 1, 0, 1, 0, 1, 0, 1, 1, 1, 0, 1, 0, 1, 0, 1, 1, 1, 0, 1, 0, 1, 0, 1, 1, 1, 0},
    {1, 1, 1, 0, 1, 0, 1, 0, 1, 1, 1, 0, 1, 0, 1, 0, 1, 1, 1, 0, 1, 0, 1, 0, 1, 1, 1, 0, 1, 0, 1, 0},
    {1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0},
    {0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1},
    {1, 1, 0, 0, 0.8f, 0.8f, 0, 0, 0.7f, 0.7f, 0, 0, 0.6f, 0.6f, 0, 0,
     0.5f, 0.5f, 0, 0, 0.5f, 0.5f, 0, 0, 0.3f, 0.3f, 0, 0, 0.2f, 0.2f, 0, 0},
    {1, 0.8f, 0.6f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.8f, 0.8f, 0.8f, 0.8f,
     0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0.8f, 0.8f, 0.8f, 0.8f},
    {1, 1, 0, 0, 0.5f, 0.5f, 0, 0, 0.5f, 0.5f, 0, 0, 1, 1, 0, 0,
     0.5f, 0.5f, 0, 0, 0.5f, 0.5f, 0, 0, 1, 1, 0, 0, 0.5f, 0.5f, 0, 0},
    {1, 1, 1, 1, 1, 0, 1, 0, 0, 0, 1, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1, 0, 1, 0, 0, 0, 1, 1, 1, 0, 1, 0},
};

}  // namespace

bool Valid(int mask) { return mask >= 0 && mask < kCount; }
std::string_view Name(int mask) { return Valid(mask) ? kNames[mask] : kNoGating; }
float Gain(int mask, int step) { return kMasks[mask][step]; }

}  // namespace gate_masks

void ChannelGate::SetForStep(int mask, int step) {
    // A mask number from a damaged song, or a step beyond the table, gates nothing.
    if (!gate_masks::Valid(mask) || step < 0 || step >= gate_masks::kSteps) {
        on_ = false;
        return;
    }
    on_ = true;
    target_ = gate_masks::Gain(mask, step);
}

void ChannelGate::Reset() {
    on_ = false;
    current_ = 1.0;
    target_ = 1.0;
}

void ChannelGate::Apply(float* left, float* right, int frames) {
    if (!on_) return;
    constexpr double kSlope = 0.01;
    // Within one slope of the target the gain lands on it. Repeated steps of 0.01 miss 0 by a
    // rounding error and would then swing by ±0.01 around it, letting a closed gate leak.
    constexpr double kReach = kSlope + 1e-9;
    double gain = current_;
    const double target = target_;
    for (int i = 0; i < frames; ++i) {
        if (std::fabs(gain - target) <= kReach) gain = target;
        else if (gain > target) gain -= kSlope;
        else gain += kSlope;
        left[i] = static_cast<float>(left[i] * gain);
        right[i] = static_cast<float>(right[i] * gain);
    }
    current_ = gain;
}

}  // namespace velmoran
