#pragma once
// The 128 voices shared by all channels. Sample channels play samples through them;
// instrument channels use them only to remember which notes sound, so that each gets its
// note-off when its length has run out.

#include <array>
#include <cstdint>

#include "engine/VoiceLimits.h"

namespace velmoran {

struct Voice {
    bool active = false;
    std::int32_t sample = -1;  // -1 on instrument channels
    std::int32_t note = 0;
    std::int32_t channel = 0;
    float increment = 0.0f;    // sample frames per output sample
    double position = 0.0;     // frames
    // Steps left until release; -1 for notes held from live input and for sample notes that
    // play to the end (length -1 or 0).
    std::int32_t countdown = 0;
    float envelope = 1.0f;     // 1 while held; from 0.97 down by 0.01 per sample once released
    double gain = 0.0;         // velocity / 100 (sequenced) or / 128 (live)
    bool slicing = false;      // a drum variation plays
    std::int32_t slicePeriod = 0;     // output samples per slice
    std::int32_t sliceCountdown = 0;  // output samples left in the current slice
    std::int32_t sliceNumber = 0;     // 0..15
    std::uint8_t variation = 0;
    std::int32_t loopStart = voice_limits::kNoLoop;  // frames
    std::int32_t loopEnd = voice_limits::kNoLoop;

    bool Released() const { return envelope < 1.0f; }
};

class VoicePool {
public:
    static constexpr int kSize = voice_limits::kVoices;

    // Index of the lowest free voice, or -1 when all are active.
    int LowestFree() const;
    Voice& operator[](int index) { return voices_[index]; }
    const Voice& operator[](int index) const { return voices_[index]; }
    std::array<Voice, kSize>& All() { return voices_; }
    const std::array<Voice, kSize>& All() const { return voices_; }
    int ActiveCount() const;

    // One step (or one stopped buffer) has passed: every voice still due to be released
    // counts down. A count that has reached 0 stays there until a release check sees it,
    // so a note is not lost when its channel skipped the check (muted, say).
    void CountDown();
    void FreeAll();

private:
    std::array<Voice, kSize> voices_{};
};

}  // namespace velmoran
