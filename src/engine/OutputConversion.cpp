/*
 * Turns the mixer's float blocks into output samples: each function scales a frame's two sides,
 * rounds or holds them in range and writes them out, with the two 16-bit forms sharing ToInt16 and
 * the played forms lighting the caller's ClipIndicator.
 */
#include "engine/OutputConversion.h"

#include <algorithm>
#include <cmath>

namespace velmoran {
namespace {

constexpr double kInt16Scale = 28000.0;
constexpr double kFreezeScale = 32760.0;
constexpr double kFloatScale = 0.8547008547;  // 1 / 1.17: headroom for the float path

// Rounds and holds a value in the 16-bit range; `held` tells whether it had to be held.
std::int16_t ToInt16(double value, bool& held) {
    // nearbyint rounds in the current rounding mode, by default to even on ties: 2.5 gives 2 and
    // 3.5 gives 4.
    const double rounded = std::nearbyint(value);
    held = rounded > 32767.0 || rounded < -32768.0;
    return static_cast<std::int16_t>(std::clamp(rounded, -32768.0, 32767.0));
}

}  // namespace

void ConvertToInt16(const float* left, const float* right, int frames, double masterLeft, double masterRight,
                    std::int16_t* out, ClipIndicator& clip) {
    for (int i = 0; i < frames; ++i) {
        bool heldLeft = false, heldRight = false;
        // Frame i goes to slots 2i and 2i+1; with a master gain of 1, a left value of 1.2 gives
        // 33600, held at 32767.
        out[2 * i] = ToInt16(left[i] * masterLeft * kInt16Scale, heldLeft);
        out[2 * i + 1] = ToInt16(right[i] * masterRight * kInt16Scale, heldRight);
        if (heldLeft) clip.Light();
    }
}

void ConvertForFreeze(const float* left, const float* right, int frames, std::int16_t* out) {
    bool held = false;
    for (int i = 0; i < frames; ++i) {
        out[2 * i] = ToInt16(left[i] * kFreezeScale, held);
        out[2 * i + 1] = ToInt16(right[i] * kFreezeScale, held);
    }
}

void ConvertToFloat(const float* left, const float* right, int frames, double masterLeft, double masterRight,
                    float* outLeft, float* outRight, ClipIndicator& clip) {
    for (int i = 0; i < frames; ++i) {
        const double l = left[i] * masterLeft * kFloatScale;
        const double r = right[i] * masterRight * kFloatScale;
        if (l > 1.0) clip.Light();
        // With a master gain of 1, a left value of 1.2 gives about 1.0256, which lights the
        // indicator and is written as 1.0.
        outLeft[i] = static_cast<float>(std::clamp(l, -1.0, 1.0));
        outRight[i] = static_cast<float>(std::clamp(r, -1.0, 1.0));
    }
}

}  // namespace velmoran
