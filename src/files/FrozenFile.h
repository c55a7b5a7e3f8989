#pragma once
// The frozen-channel companion file beside a song ("song.frozen" for "song.velm"):
// "FROZEN10", a count, then per frozen channel its segment, channel and audio values.

#include <cstdint>
#include <string>
#include <vector>

#include "common/Prompts.h"
#include "song/Song.h"

namespace velmoran {

class BinaryReader;

namespace frozen_file {
inline constexpr char kMagic[] = "FROZEN10";
inline constexpr char kExtension[] = "frozen";
inline constexpr char kAskSave[] = "Do you want to save frozen channel(s)?";
inline constexpr char kCannotSave[] =
    "Zaz frozen channels could not be saved.\r\n"
    "You may need to re-freeze channels next time you open your track.";
}  // namespace frozen_file

std::string FrozenFilePath(const std::string& songPath);

// Writes the companion file of `songPath`; asks whether to include the audio when any
// channel is frozen. Returns false after telling the user when it could not be written.
bool WriteFrozenFile(const Song& song, const std::string& songPath, Prompts& prompts);

// Reads the companion file of `songPath`, if there is one, into `song`. A file that is
// damaged or ends inside an entry is not applied at all; the user is told (the log when
// `silent`). Returns the number of channels that became frozen.
int ReadFrozenFile(Song& song, const std::string& songPath, Prompts& prompts, bool silent);

struct FrozenEntry {
    std::int32_t segment;
    std::int32_t channel;
    std::vector<float> audio;
};
// Parses the entries after the magic; throws FileFormatError. A file that ends right after
// its count (the user chose not to save the audio) yields no entries.
std::vector<FrozenEntry> ReadFrozenStream(BinaryReader& in);

}  // namespace velmoran
