#pragma once
// The rhythmic gate: eleven masks of target gains per step, and the per-channel gate that
// slides toward the current step's target by 0.01 per sample.

#include <array>
#include <string_view>

namespace velmoran {

namespace gate_masks {
inline constexpr int kCount = 11;
inline constexpr int kSteps = 32;
inline constexpr int kNone = -1;
inline constexpr std::string_view kNoGating = "No gating";
// Name of mask 0..10, "No gating" for any other value.
std::string_view Name(int mask);
// Target gain of `mask` at `step` (0..31).
float Gain(int mask, int step);
bool Valid(int mask);
}  // namespace gate_masks

class ChannelGate {
public:
    // At each step start: mask -1 (or any unknown mask) switches the gate off; otherwise it is
    // on and aims at the mask's gain for `step`.
    void SetForStep(int mask, int step);
    void SwitchOff() { on_ = false; }
    // Off, gain 1.0: with the other channel effects.
    void Reset();
    // While on, per frame: the gain moves 0.01 toward the target, then both sides are scaled.
    void Apply(float* left, float* right, int frames);

    bool On() const { return on_; }
    double CurrentGain() const { return current_; }
    double TargetGain() const { return target_; }

private:
    bool on_ = false;
    double current_ = 1.0;
    double target_ = 1.0;
};

}  // namespace velmoran
