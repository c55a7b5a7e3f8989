#pragma once
// Every capacity, default and range of the song model, in one place.

#include <cstdint>

namespace velmoran::limits {

inline constexpr int kChannels = 10;
inline constexpr int kSegments = 1024;
inline constexpr int kArrangementEntries = 1024;
inline constexpr int kNoteEntries = 4096;             // the last entry always stays unused
inline constexpr int kMaxNotes = kNoteEntries - 1;
inline constexpr int kEventEntries = 16384;           // the last entry always stays unused
inline constexpr int kMaxEvents = kEventEntries - 1;
inline constexpr int kMaxSegmentLength = 511;         // measures
inline constexpr int kSamples = 300;
inline constexpr int kEffectSlots = 3;
inline constexpr int kMasterSlots = 3;
inline constexpr int kTicksPerStep = 4;
inline constexpr int kStepsPerMeasure44 = 32;
inline constexpr int kStepsPerMeasure34 = 24;
inline constexpr int kMaxLookupResults = 255;
inline constexpr int kMaxStoredParameters = 9999;

inline constexpr int kMinTempo = 50;
inline constexpr int kMaxTempo = 200;
inline constexpr int kMaxShuffle = 45;
inline constexpr double kMaxMasterVolume = 1.5;

// Text field widths in bytes (Windows-1252), as the song file stores them.
inline constexpr int kSegmentNameWidth = 64;
inline constexpr int kChannelNameWidth = 32;
inline constexpr int kPathWidth = 255;
inline constexpr int kSampleNameWidth = 64;
inline constexpr int kInfoFieldWidth = 64;
inline constexpr int kDescriptionWidth = 255;

namespace defaults {
inline constexpr int kTempo = 140;
inline constexpr int kShuffle = 0;
inline constexpr int kStepsPerMeasure = kStepsPerMeasure44;
inline constexpr double kMasterVolume = 1.0;
inline constexpr double kChannelVolume = 0.5;
inline constexpr double kPan = 0.5;
inline constexpr int kDelayMode = 5;
inline constexpr double kDelayFeedback = 0.4;
inline constexpr double kFlangerFrequency = 0.15;
inline constexpr int kGateNone = -1;
inline constexpr int kSampleRate = 44100;
inline constexpr int kNoteVelocity = 100;
inline constexpr int kArpeggioLastNoteNone = 999;
inline constexpr int kArpeggioDivision = 2;
inline constexpr char kWebsite[] = "https://velmoran.org";
inline constexpr char kDescription[] = "Made with Velmoran 0.1 for Linux";
}  // namespace defaults

}  // namespace velmoran::limits
