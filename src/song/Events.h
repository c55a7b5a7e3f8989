#pragma once
// Notes (per channel, on the step grid) and controller events (per segment, on the tick
// grid). Both live in fixed-capacity compact lists: the used entries come first, in the
// order they were added, and the last entry of the capacity is never used.
//
// A list keeps its count rather than marking the entries after it unused, so a segment's
// untouched list storage is never written and its pages stay uncommitted.

#include <cstdint>
#include <span>

#include "song/Limits.h"

namespace velmoran {

struct NoteEvent {
    std::uint8_t used;       // 1 for a note (other non-zero values are kept as read)
    std::uint16_t measure;   // 0..511
    std::uint8_t step;       // 0 .. steps per measure - 1
    std::uint8_t pitch;      // 0..127; 60 plays a sample at its own pitch
    std::uint8_t velocity;   // 0..127
    std::int32_t length;     // in steps; -1 on drum hits: the sample plays to its end
    std::int32_t sample;     // sample index, -1 = the channel's default sample
    std::uint8_t fit;        // fit the sample to the note's length
    std::int32_t variation;  // drum variation 0..12, -1 = none
};

// Controller numbers with a fixed meaning; 0 and above address an instrument parameter.
namespace controller {
inline constexpr std::int32_t kProgramChange = -1;
inline constexpr std::int32_t kVolume = -7;
inline constexpr std::int32_t kPan = -10;
inline constexpr std::int32_t kSkip = -255;
}  // namespace controller

struct ControllerEvent {
    std::int32_t position;    // measure * 1000 + tick within the measure
    std::int32_t controller;  // see namespace controller
    double value;             // 0..1, or the program number for a program change
    std::uint8_t channel;     // 0..9
};

inline constexpr std::int32_t EventPosition(int measure, int tick) { return measure * 1000 + tick; }
inline constexpr int EventMeasure(std::int32_t position) { return position / 1000; }
inline constexpr int EventTick(std::int32_t position) { return position % 1000; }
inline constexpr int AbsoluteStep(int measure, int step, int stepsPerMeasure) {
    return measure * stepsPerMeasure + step;
}
inline constexpr int AbsoluteTick(std::int32_t position, int stepsPerMeasure) {
    return EventTick(position) + EventMeasure(position) * stepsPerMeasure * limits::kTicksPerStep;
}

// A compact list of at most Capacity - 1 entries.
template <typename T, int Capacity>
class CompactList {
public:
    static constexpr int kCapacity = Capacity;
    static constexpr int kMaxCount = Capacity - 1;

    int Count() const { return count_; }
    bool Empty() const { return count_ == 0; }
    bool Full() const { return count_ >= kMaxCount; }
    std::span<T> Items() { return {items_, static_cast<std::size_t>(count_)}; }
    std::span<const T> Items() const { return {items_, static_cast<std::size_t>(count_)}; }
    T& operator[](int i) { return items_[i]; }
    const T& operator[](int i) const { return items_[i]; }

    // Appends `item`; returns false (and stores nothing) when the list is full.
    bool Append(const T& item) {
        if (Full()) return false;
        items_[count_++] = item;
        return true;
    }
    // Removes entry `index`, moving the later entries forward in order.
    void Remove(int index) {
        if (index < 0 || index >= count_) return;
        for (int i = index; i + 1 < count_; ++i) items_[i] = items_[i + 1];
        --count_;
    }
    // Keeps the entries for which `keep` holds, in order.
    template <typename Pred>
    void RemoveIf(Pred remove) {
        int out = 0;
        for (int i = 0; i < count_; ++i)
            if (!remove(items_[i])) items_[out++] = items_[i];
        count_ = out;
    }
    void Clear() { count_ = 0; }
    // For readers that fill the storage directly: entries 0..count-1 become the list.
    T* Storage() { return items_; }
    void SetCount(int count) { count_ = count; }

private:
    int count_ = 0;
    T items_[Capacity];  // left uninitialised on purpose: only entries below count_ are read
};

using NoteList = CompactList<NoteEvent, limits::kNoteEntries>;
using ControllerList = CompactList<ControllerEvent, limits::kEventEntries>;

// Note operations on one channel's list.
namespace notes {
// Appends a note; returns false when the list is full.
bool Add(NoteList& list, int measure, int step, int length, bool fit, int variation, int sample,
         int velocity, int pitch);
// Up to `out.size()` (at most 255) notes starting at (measure, step), in list order;
// returns their count.
int StartingAt(const NoteList& list, int measure, int step, std::span<NoteEvent> out);
// Indices of notes that start in [startStep, endStep) of absolute steps, or, with
// `overlapping`, also those that start earlier and reach into the range.
int InRange(const NoteList& list, int startStep, int endStep, bool overlapping, int stepsPerMeasure,
            std::span<int> out);
// Index of the first note at (measure, step) with `pitch`, or -1.
int Find(const NoteList& list, int measure, int step, int pitch);
// Index of the first note at (measure, step) playing `sample`, or -1.
int FindBySample(const NoteList& list, int measure, int step, int sample);
// Adds `amount` to the velocity of every note whose absolute step lies in
// [startStep, endStep), held within 0..127.
void ShiftVelocities(NoteList& list, int startStep, int endStep, int amount, int stepsPerMeasure);
// Gives the last note of `pitch` whose length is 1 the length up to (measure, step) when
// that is positive; used when a live-recorded key is released.
void ExtendRecorded(NoteList& list, int pitch, int measure, int step, int stepsPerMeasure);
}  // namespace notes

// Controller-event operations on one segment's list.
namespace events {
// Replaces the value of the event at the same position, channel and controller, or appends
// a new one; returns false when a new one was needed and the list is full.
bool Set(ControllerList& list, int measure, int tick, int channel, int controller, double value);
// Removes the events of `channel`; channel -1 removes all.
void ClearChannel(ControllerList& list, int channel);
// Events at (measure, tick), except those matching both `exceptController` and
// `exceptChannel`, in list order, up to out.size() (at most 255); returns the count.
int At(const ControllerList& list, int measure, int tick, int exceptController, int exceptChannel,
       std::span<ControllerEvent> out);
bool ChannelHasEvents(const ControllerList& list, int channel);
bool HasProgramChanges(const ControllerList& list, int channel);
}  // namespace events

}  // namespace velmoran
