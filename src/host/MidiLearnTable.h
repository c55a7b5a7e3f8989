#pragma once
// The learned bindings of incoming MIDI controllers to instrument parameters, one entry
// per plug-in ID. An entry maps each controller number (0..255) to a parameter index; a
// free entry has no ID and the identity mapping, which also means "nothing learned".

#include <array>
#include <cstdint>

#include "song/Song.h"

namespace velmoran {

struct MidiLearnEntry {
    std::uint8_t idLength = 0;  // 0..4
    std::array<char, 4> id = {0, 0, 0, 0};
    std::array<std::uint8_t, 256> map = Identity();

    static std::array<std::uint8_t, 256> Identity();
    bool HasId() const { return idLength != 0; }
    bool Learned() const { return map != Identity(); }
    bool Matches(const PluginId& pluginId) const;
};

class MidiLearnTable {
public:
    static constexpr int kEntries = 300;

    // The entry of `pluginId`; else the first free entry, which takes the ID; -1 when
    // every entry belongs to another plug-in.
    int FindOrCreate(const PluginId& pluginId);

    MidiLearnEntry& Entry(int index) { return entries_[static_cast<std::size_t>(index)]; }
    const MidiLearnEntry& Entry(int index) const { return entries_[static_cast<std::size_t>(index)]; }
    // Every entry free again.
    void Clear() { entries_ = {}; }

private:
    std::array<MidiLearnEntry, kEntries> entries_{};
};

}  // namespace velmoran
