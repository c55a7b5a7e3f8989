/*
 * Holds a fixed array of MIDI events and an event-list header whose slots point at them, so
 * delivery only sets the count and hands the header over. Append fills the next slot from the
 * template, Deliver marks every queued event as delivered, and DropDelivered, called after the
 * chunk, shifts whatever was appended since to the front.
 */
#include "engine/EventQueue.h"

#include <algorithm>

#include "host/TVSTPlugIn.h"

namespace velmoran {

namespace {
// Every event starts as this template; only the three MIDI bytes change.
vst::MidiEvent Template() {
    vst::MidiEvent e{};
    e.type = vst::kMidiEventType;
    e.byteSize = 0;
    e.deltaFrames = 0;
    e.flags = 0;
    e.noteLength = 0;
    e.noteOffset = 0;
    e.detune = 0;
    e.noteOffVelocity = 0;
    e.reserved1 = 99;
    e.reserved2 = 0;
    return e;
}
}  // namespace

EventQueue::EventQueue() {
    std::fill(std::begin(events_), std::end(events_), Template());
    // The slots are set once: events are moved by value between array entries, so slot i keeps
    // pointing at events_[i].
    for (int i = 0; i < kCapacity; ++i) list_.events[i] = reinterpret_cast<vst::Event*>(&events_[i]);
}

bool EventQueue::Append(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    if (Full()) return false;
    vst::MidiEvent& e = events_[count_++];
    // Resetting to the template clears whatever an earlier event left in this slot.
    e = Template();
    e.midiData[0] = static_cast<char>(status);
    e.midiData[1] = static_cast<char>(data1);
    e.midiData[2] = static_cast<char>(data2);
    e.midiData[3] = 0;
    return true;
}

bool EventQueue::NoteOn(int note, int velocity) {
    // The masks keep the data bytes within 0..127; a note of 200, for example, becomes 72.
    return Append(kNoteOn, static_cast<std::uint8_t>(note & 0x7F), static_cast<std::uint8_t>(velocity & 0x7F));
}

void EventQueue::Deliver(TVSTPlugIn& plugin) {
    // An empty queue still records zero delivered, so a following DropDelivered keeps nothing and
    // removes nothing.
    delivered_ = count_;
    if (count_ == 0) return;
    list_.numEvents = count_;
    list_.reserved = 0;
    plugin.ProcessEvents(&list_);
}

void EventQueue::DropDelivered() {
    const int kept = count_ - delivered_;
    // For example, with 5 delivered and 2 appended since, count is 7: events 5 and 6 move to slots
    // 0 and 1, and the count becomes 2.
    std::copy(events_ + delivered_, events_ + count_, events_);
    count_ = kept;
    delivered_ = 0;
}

void EventQueue::Clear() {
    count_ = 0;
    delivered_ = 0;
}

}  // namespace velmoran
