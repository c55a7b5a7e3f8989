/*
 * Moves the MIDI-learn table to and from its record file. Load copies fixed-size records into
 * entries by position. Save writes only the entries that have an ID and something learned, through
 * an AtomicFile that is committed at the end.
 */
#include "files/MidiLearnFile.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "common/SafeFile.h"

namespace velmoran {

void LoadMidiLearnTable(MidiLearnTable& table, const std::string& path) {
    if (!FileExists(path)) return;
    MakeWritable(path);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return;
    std::array<std::uint8_t, kMidiLearnRecordSize> record{};
    // Records fill entries by position. Save skips unlearned entries, so after a load entry k
    // holds the k-th written record, not what table slot k held when saved.
    for (int k = 0; k < MidiLearnTable::kEntries; ++k) {
        if (std::fread(record.data(), 1, record.size(), file) != record.size()) break;
        MidiLearnEntry entry;
        // A damaged record still replaces entry k, with a default-constructed entry.
        if (record[0] <= 4) {
            entry.idLength = record[0];
            // Bytes 1..4 hold the ID and bytes 5..260 the map; byte 261 is never read.
            std::copy_n(record.begin() + 1, 4, reinterpret_cast<std::uint8_t*>(entry.id.data()));
            std::copy_n(record.begin() + 5, 256, entry.map.begin());
        }
        table.Entry(k) = entry;
    }
    std::fclose(file);
}

bool SaveMidiLearnTable(const MidiLearnTable& table, const std::string& path) {
    if (path.empty()) return false;
    MakeWritable(path);
    AtomicFile file(path);
    if (!file.Open()) return false;
    for (int k = 0; k < MidiLearnTable::kEntries; ++k) {
        const MidiLearnEntry& entry = table.Entry(k);
        if (!entry.HasId() || !entry.Learned()) continue;
        std::array<std::uint8_t, kMidiLearnRecordSize> record{};
        record[0] = entry.idLength;
        std::copy_n(reinterpret_cast<const std::uint8_t*>(entry.id.data()), 4, record.begin() + 1);
        std::copy_n(entry.map.begin(), 256, record.begin() + 5);
        // A short write returns before Commit, so the AtomicFile is left uncommitted.
        if (std::fwrite(record.data(), 1, record.size(), file.Stream()) != record.size()) return false;
    }
    return file.Commit();
}

}  // namespace velmoran
