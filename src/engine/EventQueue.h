#pragma once
// The MIDI events waiting for one channel's instrument: room for 128 events of 32 bytes and
// the event-list header that points at them, handed to the instrument as it is.
//
// Events take effect at the start of the chunk in which they are delivered (their frame
// offset is always 0). After a chunk the delivered events are dropped; events appended
// after the delivery stay, moved to the front, for the next chunk.
//
// The header points into the object itself, so a queue is neither copied nor moved.

#include <cstdint>

#include "engine/VoiceLimits.h"
#include "host/VstAbi.h"

namespace velmoran {

class TVSTPlugIn;

class EventQueue {
public:
    static constexpr int kCapacity = voice_limits::kQueuedEvents;
    static constexpr std::uint8_t kNoteOn = 0x90;   // MIDI channel 1
    static constexpr std::uint8_t kNoteOff = 0x80;

    EventQueue();
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;

    // Appends one event; returns false (and stores nothing) when the queue is full.
    bool Append(std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
    bool NoteOn(int note, int velocity);
    bool NoteOff(int note) { return Append(kNoteOff, static_cast<std::uint8_t>(note & 0x7F), 0); }

    // Hands every queued event to `plugin` (nothing when the queue is empty); they count as
    // delivered until DropDelivered.
    void Deliver(TVSTPlugIn& plugin);
    // After a chunk: removes the delivered events, keeping those appended since.
    void DropDelivered();
    void Clear();

    int Count() const { return count_; }
    bool Full() const { return count_ >= kCapacity; }
    const vst::MidiEvent& At(int index) const { return events_[index]; }
    // The list as the instrument receives it (its event count is set at delivery).
    const vst::Events<kCapacity>& List() const { return list_; }

private:
    vst::MidiEvent events_[kCapacity];
    vst::Events<kCapacity> list_{};
    int count_ = 0;
    int delivered_ = 0;
};

}  // namespace velmoran
