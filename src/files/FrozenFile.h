#pragma once
// The frozen-channel companion file beside a song ("song.frozen" for "song.velm"):
// "FROZEN10", a count, then per frozen channel its segment, channel and audio values.

#include <cstdint>
#include <cstdio>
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
}  // namespace frozen_file

std::string FrozenFilePath(const std::string& songPath);

// Writes the companion file's bytes to `file`; asks whether to include the audio when any
// channel is frozen. The song's save opens and commits the file together with the song, so
// that both are replaced or neither. False when a write failed (errno tells why).
bool WriteFrozenStream(const Song& song, std::FILE* file, Prompts& prompts);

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
