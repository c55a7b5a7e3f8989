#pragma once
// A one-pole glide from a parameter's old value to its new target, so that changes do not
// click or zip.

#include <cmath>

namespace velmoran::plugin {

struct Smoothed {
    double value = 0.0;
    double target = 0.0;

    void Step(double coefficient) {
        value += (target - value) * coefficient;
        // Land on the target rather than creep towards it through denormal values.
        if (std::abs(target - value) < 1e-9) value = target;
    }
    void Settle() { value = target; }
};

// The per-sample coefficient for a glide that covers about 63 % of a change in `seconds`.
inline double GlideCoefficient(double seconds, double sampleRate) { return 1.0 - std::exp(-1.0 / (seconds * sampleRate)); }

}  // namespace velmoran::plugin
