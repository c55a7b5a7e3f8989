#pragma once
// The value rules of a channel strip's controls, shared by the desktop window and the
// engine: how slider positions become stored values, and the gate menu's texts.

#include <array>
#include <string_view>

namespace velmoran::channel_strip {

// Delay mode slider: the mode is round(position × 10); the slider then snaps to mode ÷ 10.
int DelayModeFromSlider(double position);
double DelayModeSliderPosition(int mode);
// Pan slider: positions just around the middle snap to exactly 0.5 (so effects can idle).
double SnapPan(double position);
// Volume sliders run upside down: the top is full volume.
double VolumeFromSlider(double position);
// Master volume grips run upside down from 1.5 down to 0; just around 1.0 they snap to 1.0
// (the grip then stands at one third).
double MasterVolumeFromGrip(double grip);
double MasterGripPosition(double volume);

// The gate menu, for masks -1 ("No gating") and 0..10, and the label shown afterwards.
inline constexpr std::array<std::string_view, 12> kGateMenu = {
    "No gating", "Total stutter", "Fading stutter", "Reverse fading stutter", "Rave mask", "Bounce mask",
    "16th gate", "8th gate", "Echo gate", "Funky accents", "Funky accents II", "Mensell"};
inline constexpr std::array<std::string_view, 12> kGateLabel = {
    "none", "Stutter", "Fading", "Rev.Fading", "Rave", "Bounce", "16th", "8th gate", "Echo gate", "Funky",
    "Funky II", "Mensell"};
// Texts for a gate mask -1..10 (anything else reads as -1).
std::string_view GateMenuText(int mask);
std::string_view GateLabel(int mask);

}  // namespace velmoran::channel_strip
