#pragma once
// Every capacity, fixed setting and range of the built-in effects (reverb, delay,
// flanger), in one place. Lengths are in samples and do not follow the output rate.

#include <array>
#include <cstdint>

namespace velmoran::effects {

namespace reverb {
inline constexpr int kCombs = 6;      // per side
inline constexpr int kAllpasses = 4;  // per side
inline constexpr std::int32_t kCombCapacity = 2001;
inline constexpr std::int32_t kAllpassCapacity = 1001;
inline constexpr std::array<std::int32_t, kCombs> kCombLengths = {1116, 1188, 1277, 1356, 1422, 1491};
inline constexpr std::array<std::int32_t, kAllpasses> kAllpassLengths = {556, 441, 341, 225};
inline constexpr std::int32_t kStereoSpread = 26;  // right filter = left filter + 26
inline constexpr double kFixedGain = 0.015;
inline constexpr double kWetScale = 3.0;
inline constexpr double kDampScale = 0.2;
inline constexpr double kRoomScale = 0.28;
inline constexpr double kRoomOffset = 0.7;
inline constexpr double kInitialRoom = 0.7;
inline constexpr double kInitialDamp = 0.5;
inline constexpr double kInitialWet = 0.25;
inline constexpr double kInitialWidth = 1.0;
inline constexpr double kAllpassFeedback = 0.5;
inline constexpr double kDenormalGuard = 1e-24;
}  // namespace reverb

namespace delay {
inline constexpr std::int32_t kCapacity = 65537;
inline constexpr std::int32_t kMaxLength = 65535;  // about 1.49 s at 44100 Hz
inline constexpr std::int32_t kDefaultSampleRate = 44100;
inline constexpr int kModes = 10;  // 0..9; any other mode leaves the lines as they are
// Echo lengths in sixteenth notes for each mode, left and right.
inline constexpr std::array<std::uint16_t, kModes> kLeftSixteenths = {1, 2, 3, 4, 5, 5, 3, 3, 6, 2};
inline constexpr std::array<std::uint16_t, kModes> kRightSixteenths = {1, 2, 3, 4, 5, 3, 5, 6, 3, 5};
}  // namespace delay

namespace flanger {
inline constexpr std::int32_t kCapacity = 1501;
// Writing uses slots 1..length and reading reaches length + 1, so the last slot stays free.
inline constexpr std::int32_t kMaxLength = kCapacity - 2;
inline constexpr int kSineSteps = 1000;
inline constexpr double kPhaseWrap = 999.0;   // the sweep wraps at 999, not 1000
inline constexpr double kRateDivisor = 2205.0;
// What the channel's effect bank applies to both instances.
inline constexpr std::uint16_t kDepth = 55;  // a length of 82 samples
inline constexpr double kLeftRateScale = 96.0;
inline constexpr double kRightRateScale = 95.0;  // the sides drift against each other
inline constexpr double kFeedback = 0.69;
}  // namespace flanger

}  // namespace velmoran::effects
