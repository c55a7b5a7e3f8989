/*
 * Finds which channel of the segment holds the sending plug-in. It walks the plug-in's VST event
 * list, reading the count and each event pointer with memcpy from raw offsets. Note-on and
 * note-off events addressed to other channels become live-input notes.
 */
#include "engine/InstrumentMidi.h"

#include <cstddef>
#include <cstring>

#include "host/VstAbi.h"

namespace velmoran {

int RouteInstrumentMidi(const Segment& segment, const TVSTPlugIn& sender, const void* events, LiveInput& out) {
    if (events == nullptr) return 0;
    int sending = -1;
    // The first channel that holds this plug-in counts as the sender.
    for (int c = 0; c < limits::kChannels && sending < 0; ++c)
        if (segment.channels[c].plugin == &sender) sending = c;
    if (sending < 0) return 0;

    // The list is variable-length: its pointers are read from their offset, not through
    // the two slots the declared header has.
    std::int32_t count = 0;
    // The count is the list's first 32-bit field.
    std::memcpy(&count, events, sizeof count);
    const auto* slots = static_cast<const unsigned char*>(events) + offsetof(vst::Events<1>, events);
    int queued = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        const vst::Event* event = nullptr;
        // Pointer i lies i pointer-widths past the start of the slots.
        std::memcpy(&event, slots + static_cast<std::size_t>(i) * sizeof event, sizeof event);
        if (event == nullptr || event->type != vst::kMidiEventType) continue;
        const auto* midi = reinterpret_cast<const vst::MidiEvent*>(event);
        const auto status = static_cast<unsigned char>(midi->midiData[0]);
        const auto key = static_cast<unsigned char>(midi->midiData[1]);
        const auto velocity = static_cast<unsigned char>(midi->midiData[2]);
        const int target = status & 0x0F;
        if (target == sending || target >= limits::kChannels || key > 127 || velocity > 127) continue;
        const int kind = status & 0xF0;
        bool pushed = false;
        // Following MIDI practice, a note-on with velocity 0 counts as a note-off: status 0x93,
        // key 60, velocity 0 becomes NoteOff(60, 3).
        if (kind == 0x90 && velocity > 0) pushed = out.NoteOn(key, velocity, target);
        else if (kind == 0x80 || kind == 0x90) pushed = out.NoteOff(key, target);
        // Only the notes that the live input accepted are counted.
        if (pushed) ++queued;
    }
    return queued;
}

}  // namespace velmoran
