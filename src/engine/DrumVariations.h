#pragma once
// Drum variations: a sample cut into 16 equal slices, played one slice per sixteenth note
// in one of 13 orders, with a short ramp before each slice boundary.

#include <array>
#include <cstdint>
#include <string_view>

namespace velmoran::drum_variations {

inline constexpr int kCount = 13;
inline constexpr int kSlices = 16;
inline constexpr int kNone = -1;
inline constexpr std::string_view kNoVariation = "No variation";

inline constexpr std::array<std::string_view, kCount> kNames = {
    "Drum 'n Bass", "Cut 'n Roll",  "Raggabeat", "Breakbeat 1", "Rollercoaster", "Breakbeat 2", "Funky breakz",
    "Sector 2",     "Slice of 78",  "Stutter",   "Dragonbeat",  "Number 9",      "Monkeymix"};

inline constexpr std::uint8_t kSliceOrder[kCount][kSlices] = {
    {0, 1, 0, 3, 4, 5, 2, 7, 8, 9, 10, 11, 12, 10, 13, 7},
    {0, 13, 0, 8, 4, 7, 2, 7, 11, 15, 7, 13, 4, 6, 0, 9},
    {0, 6, 2, 3, 1, 2, 7, 3, 7, 2, 2, 6, 1, 0, 6, 2},
    {0, 1, 0, 2, 4, 5, 12, 7, 8, 9, 10, 11, 12, 13, 10, 11},
    {0, 1, 1, 3, 4, 8, 6, 11, 8, 9, 4, 11, 14, 15, 14, 15},
    {0, 7, 6, 13, 12, 13, 4, 7, 8, 9, 10, 11, 10, 13, 12, 13},
    {1, 2, 5, 3, 1, 2, 7, 3, 7, 2, 2, 6, 1, 0, 6, 2},
    {0, 1, 2, 1, 4, 1, 6, 1, 0, 1, 10, 1, 4, 1, 14, 1},
    {0, 1, 6, 7, 4, 5, 6, 7, 8, 9, 6, 7, 12, 13, 6, 7},
    {0, 1, 2, 3, 4, 5, 5, 5, 0, 1, 10, 11, 12, 13, 14, 15},
    {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7},
    {8, 9, 2, 3, 4, 5, 15, 7, 8, 9, 2, 3, 4, 5, 14, 15},
    {0, 1, 14, 15, 4, 5, 6, 7, 0, 1, 2, 3, 12, 13, 14, 15},
};

// Gain of the last samples of a slice, indexed by the samples left in it (0..8).
inline constexpr int kFadeLength = 9;
inline constexpr double kFade[kFadeLength] = {0.9, 0.8, 0.7, 0.6, 0.5, 0.4, 0.3, 0.2, 0.1};

inline constexpr bool Valid(int variation) { return variation >= 0 && variation < kCount; }
inline constexpr std::string_view Name(int variation) { return Valid(variation) ? kNames[variation] : kNoVariation; }

}  // namespace velmoran::drum_variations
