#pragma once
// The arpeggiators of instrument channels: the notes a channel's pattern holds are collected
// (engine-wide table of 128), and on every division-th step one of them is chosen by the
// channel's pattern and given a length from its rhythm.
//
// Choices left open by the design of the arpeggiator, decided here:
// - Random pattern: the drawn pitch is never the last note's while another pitch is held;
//   when every held entry has the last note's pitch, that pitch is played again.
// - Arpeggio notes carry the velocity of the held note they come from.
// - A held pitch 0 counts like any other pitch for Down and Up - Down.

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string_view>

#include "engine/VoiceLimits.h"
#include "song/Song.h"

namespace velmoran {

namespace arpeggio {
inline constexpr int kUp = 0, kDown = 1, kRandom = 2, kUpDown = 3;
inline constexpr std::array<std::string_view, 4> kPatternNames = {"Up", "Down", "Random", "Up - Down"};
inline constexpr std::array<std::string_view, 8> kRhythmNames = {
    "Staccato", "Smooth", "Overlap", "Partial Overlap 1", "Partial Overlap 2", "Rave", "Trance", "Goa"};
inline constexpr std::int8_t kDirectionUp = 1;
inline constexpr std::int8_t kDirectionDown = 0;

// The length of the next arpeggio note in steps, advancing the counter of cycling rhythms.
int NextLength(ArpeggiatorState& state);
// Last note 999 and rhythm counter 0: at playback start, rewind and segment changes.
void Reset(ArpeggiatorState& state);
}  // namespace arpeggio

class Arpeggiator {
public:
    struct HeldNote {
        bool used = false;
        std::int32_t channel = 0;
        std::int32_t pitch = 0;
        std::int32_t velocity = 0;
        std::int32_t remaining = 0;  // steps
    };
    struct Note {
        int pitch;
        int velocity;
        int length;  // steps
    };

    explicit Arpeggiator(std::uint32_t seed = 0x5eed);

    // Enters a note of the pattern; false when all 128 entries are taken (the note is dropped).
    bool Hold(int channel, int pitch, int velocity, int length);
    // One step has passed for `channel`: its held notes count down and end at 0.
    void CountDown(int channel);
    // The arpeggiator step for `channel` at `step` of the measure: the note to play now, if
    // any. Updates the state's last note, direction and rhythm counter.
    std::optional<Note> Step(ArpeggiatorState& state, int channel, int step);
    void Clear();

    const std::array<HeldNote, voice_limits::kHeldNotes>& Held() const { return held_; }

private:
    std::array<HeldNote, voice_limits::kHeldNotes> held_{};
    std::minstd_rand random_;
};

}  // namespace velmoran
