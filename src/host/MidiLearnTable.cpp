/*
 * Finds or claims the table entry of a plug-in ID, and builds the identity map that a free entry
 * holds.
 */
#include "host/MidiLearnTable.h"

#include <algorithm>

namespace velmoran {

std::array<std::uint8_t, 256> MidiLearnEntry::Identity() {
    std::array<std::uint8_t, 256> map{};
    for (std::size_t i = 0; i < map.size(); ++i) map[i] = static_cast<std::uint8_t>(i);
    return map;
}

bool MidiLearnEntry::Matches(const PluginId& pluginId) const {
    return idLength == pluginId.size() && std::equal(pluginId.begin(), pluginId.end(), id.begin());
}

// A match anywhere wins over a free entry met earlier; claiming writes only the ID and its length,
// leaving the entry's map as it is.
int MidiLearnTable::FindOrCreate(const PluginId& pluginId) {
    for (int i = 0; i < kEntries; ++i)
        if (Entry(i).Matches(pluginId)) return i;
    for (int i = 0; i < kEntries; ++i) {
        MidiLearnEntry& entry = Entry(i);
        if (!entry.HasId()) {
            entry.idLength = static_cast<std::uint8_t>(pluginId.size());
            entry.id = pluginId;
            return i;
        }
    }
    return -1;
}

}  // namespace velmoran
