/*
 * Converts slider and grip positions into stored channel-strip values and back, and turns gate
 * masks into their menu and label texts.
 */
#include "engine/ChannelStrip.h"

#include <cmath>

#include "song/Limits.h"

namespace velmoran::channel_strip {

// std::lround rounds halves away from zero, so position 0.25 gives 2.5 and then mode 3.
int DelayModeFromSlider(double position) { return static_cast<int>(std::lround(position * 10.0)); }
double DelayModeSliderPosition(int mode) { return mode / 10.0; }

double SnapPan(double position) { return position > 0.44 && position < 0.56 ? 0.5 : position; }

double VolumeFromSlider(double position) { return 1.0 - position; }

double MasterVolumeFromGrip(double grip) {
    const double volume = (1.0 - grip) * limits::kMaxMasterVolume;
    // Only volumes strictly between 0.95 and 1.05 snap; 0.95 itself is kept.
    return volume > 0.95 && volume < 1.05 ? 1.0 : volume;
}

double MasterGripPosition(double volume) { return 1.0 - volume / limits::kMaxMasterVolume; }

namespace {
// Mask -1 fails the range check and lands on index 0 ("No gating"); masks 0..10 map to 1..11, and
// any other mask also reads as index 0.
std::size_t GateIndex(int mask) { return mask >= 0 && mask <= 10 ? static_cast<std::size_t>(mask + 1) : 0; }
}  // namespace

std::string_view GateMenuText(int mask) { return kGateMenu[GateIndex(mask)]; }
std::string_view GateLabel(int mask) { return kGateLabel[GateIndex(mask)]; }

}  // namespace velmoran::channel_strip
