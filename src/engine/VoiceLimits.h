#pragma once
// Capacities of the channel voices, in one place.

#include <cstdint>

namespace velmoran::voice_limits {

inline constexpr int kVoices = 128;           // sample and instrument voices, shared by all channels
inline constexpr int kHeldNotes = 128;        // notes the arpeggiators may play, shared by all channels
inline constexpr int kQueuedEvents = 128;     // MIDI events waiting for one channel's instrument
inline constexpr int kMaxBlock = 4096;        // frames of one chunk, the size of the mix buffers
inline constexpr int kMaxPins = 32;           // instrument inputs or outputs the engine can connect
inline constexpr int kStepNotes = 255;        // notes started at one step of one channel
inline constexpr int kLiveMessages = 1024;    // live notes waiting in one live-input queue
inline constexpr std::int32_t kNoLoop = 2147483647;  // loop start and end of a voice that does not loop

}  // namespace velmoran::voice_limits
