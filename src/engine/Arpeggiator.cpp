#include "engine/Arpeggiator.h"

#include <algorithm>
#include <span>

namespace velmoran {

namespace arpeggio {

namespace {
constexpr int kCycle3[] = {1, 2, 3};
constexpr int kCycle4[] = {1, 2, 3, 2};
constexpr int kRave[] = {1, 1, 2, 1};
constexpr int kTrance[] = {1, 1, 2, 1, 1, 2, 1, 2};
constexpr int kGoa[] = {1, 2, 1, 1, 3, 1};

int Cycle(ArpeggiatorState& state, std::span<const int> lengths) {
    // Position 1 follows the last one; a counter from a damaged song restarts there too.
    if (++state.counter < 1 || state.counter > static_cast<int>(lengths.size())) state.counter = 1;
    return lengths[static_cast<std::size_t>(state.counter - 1)];
}
}  // namespace

int NextLength(ArpeggiatorState& state) {
    switch (state.rhythm) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 3;
    case 3: return Cycle(state, kCycle3);
    case 4: return Cycle(state, kCycle4);
    case 5: return Cycle(state, kRave);
    case 6: return Cycle(state, kTrance);
    case 7: return Cycle(state, kGoa);
    default: return 1;
    }
}

void Reset(ArpeggiatorState& state) {
    state.lastNote = limits::defaults::kArpeggioLastNoteNone;
    state.counter = 0;
}

}  // namespace arpeggio

Arpeggiator::Arpeggiator(std::uint32_t seed) : random_(seed) {}

bool Arpeggiator::Hold(int channel, int pitch, int velocity, int length) {
    for (HeldNote& h : held_) {
        if (h.used) continue;
        h = {true, channel, pitch, velocity, length};
        return true;
    }
    return false;
}

void Arpeggiator::CountDown(int channel) {
    for (HeldNote& h : held_) {
        if (!h.used || h.channel != channel) continue;
        // Lengths below 1 from a damaged song end too, rather than being held for good.
        if (--h.remaining <= 0) h.used = false;
    }
}

void Arpeggiator::Clear() {
    for (HeldNote& h : held_) h.used = false;
}

std::optional<Arpeggiator::Note> Arpeggiator::Step(ArpeggiatorState& state, int channel, int step) {
    if (state.retrigger && step == 0) arpeggio::Reset(state);
    // A division below 1 (only a damaged song has one) arpeggiates on every step.
    const int division = std::max(state.division, 1);
    if (step % division > 0) return std::nullopt;

    std::array<const HeldNote*, voice_limits::kHeldNotes> notes{};
    int count = 0;
    for (const HeldNote& h : held_)
        if (h.used && h.channel == channel) notes[static_cast<std::size_t>(count++)] = &h;
    if (count == 0) return std::nullopt;
    const std::span<const HeldNote* const> held(notes.data(), static_cast<std::size_t>(count));

    // Strict comparisons keep the first entry in table order among equal pitches.
    auto lowestAbove = [&](int than) {
        const HeldNote* found = nullptr;
        for (const HeldNote* h : held)
            if (h->pitch > than && (!found || h->pitch < found->pitch)) found = h;
        return found;
    };
    auto highestBelow = [&](int than) {
        const HeldNote* found = nullptr;
        for (const HeldNote* h : held)
            if (h->pitch < than && (!found || h->pitch > found->pitch)) found = h;
        return found;
    };
    auto up = [&] {
        const HeldNote* n = lowestAbove(state.lastNote);
        return n ? n : lowestAbove(-1);
    };
    auto down = [&] {
        const HeldNote* n = highestBelow(state.lastNote);
        return n ? n : highestBelow(1 << 30);
    };

    const HeldNote* chosen = nullptr;
    switch (state.pattern) {
    case arpeggio::kUp: chosen = up(); break;
    case arpeggio::kDown: chosen = down(); break;
    case arpeggio::kRandom: {
        // Drawing among the other pitches is the same as drawing again until the pitch
        // differs from the last note, but it ends when no other pitch is held.
        std::array<const HeldNote*, voice_limits::kHeldNotes> others{};
        int otherCount = 0;
        for (const HeldNote* h : held)
            if (h->pitch != state.lastNote) others[static_cast<std::size_t>(otherCount++)] = h;
        const bool avoidLast = count > 1 && otherCount > 0;
        const int pool = avoidLast ? otherCount : count;
        const auto pick = static_cast<std::size_t>(std::uniform_int_distribution<int>(0, pool - 1)(random_));
        chosen = avoidLast ? others[pick] : held[pick];
        break;
    }
    case arpeggio::kUpDown: {
        const bool upwards = state.direction == arpeggio::kDirectionUp;
        if ((upwards && !lowestAbove(state.lastNote)) || (!upwards && !highestBelow(state.lastNote)))
            state.direction = upwards ? arpeggio::kDirectionDown : arpeggio::kDirectionUp;
        chosen = state.direction == arpeggio::kDirectionUp ? up() : down();
        break;
    }
    default: return std::nullopt;
    }

    const int length = arpeggio::NextLength(state);
    state.lastNote = chosen->pitch;
    return Note{chosen->pitch, chosen->velocity, length};
}

}  // namespace velmoran
