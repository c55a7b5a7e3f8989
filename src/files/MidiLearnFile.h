#pragma once
// "ccLookup.dat": the MIDI-learn table as records of 262 bytes, no header: the ID's
// length (0..4), four ID bytes, the 256-byte mapping, a zero byte. Only entries with an
// ID and something learned are written, so the file holds at most 300 records.

#include <string>

#include "host/MidiLearnTable.h"

namespace velmoran {

inline constexpr int kMidiLearnRecordSize = 262;

// Reads record k into entry k, for as many whole records as the file holds (up to 300).
// A record whose ID length is above 4 is damaged and leaves its entry free; an incomplete
// last record is ignored. A file that cannot be opened leaves the table as it was.
void LoadMidiLearnTable(MidiLearnTable& table, const std::string& path);

// Writes the learned entries in table order. Failing is silent: false, and the previous
// file stays whole.
bool SaveMidiLearnTable(const MidiLearnTable& table, const std::string& path);

}  // namespace velmoran
