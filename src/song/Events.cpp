/*
 * Notes and controller events live in CompactLists, and each operation here scans its list front
 * to back in insertion order. Lookups write into the caller's span and stop at the smaller of its
 * size and kMaxLookupResults; InRange is bounded only by its span. Additions go through Append,
 * which stores nothing once the list is full.
 */
#include "song/Events.h"

#include <algorithm>

namespace velmoran {
namespace notes {

// The casts truncate without range checks, so a velocity of 300 would store 44. Callers pass
// measure, step, pitch and velocity already in range.
bool Add(NoteList& list, int measure, int step, int length, bool fit, int variation, int sample,
         int velocity, int pitch) {
    NoteEvent n{};
    n.used = 1;
    n.measure = static_cast<std::uint16_t>(measure);
    n.step = static_cast<std::uint8_t>(step);
    n.pitch = static_cast<std::uint8_t>(pitch);
    n.velocity = static_cast<std::uint8_t>(velocity);
    n.length = length;
    n.sample = sample;
    n.fit = fit ? 1 : 0;
    n.variation = variation;
    return list.Append(n);
}

int StartingAt(const NoteList& list, int measure, int step, std::span<NoteEvent> out) {
    const std::size_t limit = std::min<std::size_t>(out.size(), limits::kMaxLookupResults);
    std::size_t count = 0;
    for (const NoteEvent& n : list.Items()) {
        if (count >= limit) break;
        if (n.measure == measure && n.step == step) out[count++] = n;
    }
    return static_cast<int>(count);
}

int InRange(const NoteList& list, int startStep, int endStep, bool overlapping, int stepsPerMeasure,
            std::span<int> out) {
    std::size_t count = 0;
    for (int i = 0; i < list.Count() && count < out.size(); ++i) {
        const NoteEvent& n = list[i];
        const int start = AbsoluteStep(n.measure, n.step, stepsPerMeasure);
        const bool startsInside = start >= startStep && start < endStep;
        // With 16 steps per measure, a note at (1,14) of length 4 starts at 30. It reaches into
        // [32,40) because 34 > 32. A length of -1 never reaches in.
        const bool reachesIn = overlapping && start < startStep && start + n.length > startStep;
        if (startsInside || reachesIn) out[count++] = i;
    }
    return static_cast<int>(count);
}

// Returns the earliest matching entry, so duplicates after it are not found.
int Find(const NoteList& list, int measure, int step, int pitch) {
    for (int i = 0; i < list.Count(); ++i)
        if (list[i].measure == measure && list[i].step == step && list[i].pitch == pitch) return i;
    return -1;
}

int FindBySample(const NoteList& list, int measure, int step, int sample) {
    for (int i = 0; i < list.Count(); ++i)
        if (list[i].measure == measure && list[i].step == step && list[i].sample == sample) return i;
    return -1;
}

void ShiftVelocities(NoteList& list, int startStep, int endStep, int amount, int stepsPerMeasure) {
    for (NoteEvent& n : list.Items()) {
        const int at = AbsoluteStep(n.measure, n.step, stepsPerMeasure);
        if (at >= startStep && at < endStep)
            n.velocity = static_cast<std::uint8_t>(std::clamp(n.velocity + amount, 0, 127));
    }
}

void ExtendRecorded(NoteList& list, int pitch, int measure, int step, int stepsPerMeasure) {
    // Walks from the newest note backwards and stops at the first one with this pitch. An older
    // note of length 1 is never reached.
    for (int i = list.Count() - 1; i >= 0; --i) {
        NoteEvent& n = list[i];
        if (n.pitch != pitch) continue;
        if (n.length == 1) {
            // With 16 steps, a note at (2,14) released at (3,2) gets (3-2)*16 + 2 - 14 = 4. A
            // release at the same step gives 0, so the length stays 1.
            const int length = (measure - n.measure) * stepsPerMeasure + step - n.step;
            if (length > 0) n.length = length;
        }
        return;
    }
}

}  // namespace notes

namespace events {

bool Set(ControllerList& list, int measure, int tick, int channel, int controller, double value) {
    const std::int32_t position = EventPosition(measure, tick);
    for (ControllerEvent& e : list.Items()) {
        // The match needs all three of position, channel and controller, so at most one event per
        // triple is kept through this path.
        if (e.position == position && e.channel == channel && e.controller == controller) {
            e.value = value;
            return true;
        }
    }
    // The fields follow declaration order: position, controller, value, channel. A channel above
    // 255 would wrap.
    return list.Append({position, controller, value, static_cast<std::uint8_t>(channel)});
}

void ClearChannel(ControllerList& list, int channel) {
    // Any negative channel clears the whole list, not only -1.
    if (channel < 0) {
        list.Clear();
        return;
    }
    list.RemoveIf([&](const ControllerEvent& e) { return e.channel == channel; });
}

int At(const ControllerList& list, int measure, int tick, int exceptController, int exceptChannel,
       std::span<ControllerEvent> out) {
    const std::int32_t position = EventPosition(measure, tick);
    const std::size_t limit = std::min<std::size_t>(out.size(), limits::kMaxLookupResults);
    std::size_t count = 0;
    for (const ControllerEvent& e : list.Items()) {
        if (count >= limit) break;
        if (e.position != position) continue;
        // Only an event matching both values is skipped: excepting kVolume on channel 2 still
        // returns volume on channel 3.
        if (e.controller == exceptController && e.channel == exceptChannel) continue;
        out[count++] = e;
    }
    return static_cast<int>(count);
}

bool ChannelHasEvents(const ControllerList& list, int channel) {
    // e.channel is unsigned, so a negative channel never matches and the result is false.
    return std::any_of(list.Items().begin(), list.Items().end(),
                       [&](const ControllerEvent& e) { return e.channel == channel; });
}

bool HasProgramChanges(const ControllerList& list, int channel) {
    return std::any_of(list.Items().begin(), list.Items().end(), [&](const ControllerEvent& e) {
        return e.channel == channel && e.controller == controller::kProgramChange;
    });
}

}  // namespace events
}  // namespace velmoran
