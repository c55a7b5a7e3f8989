#pragma once
// The gains the mixer applies while playing: loaded from the segment's stored values at
// every position reset, changed by controller events and knob moves while playing.

#include <array>

#include "song/Limits.h"

namespace velmoran {

struct LiveGains {
    std::array<double, limits::kChannels> volume{};
    std::array<double, limits::kChannels> pan{};
    double masterLeft = 1.0;
    double masterRight = 1.0;
};

}  // namespace velmoran
