#pragma once
// Bringing a WAV file into a slot of the song's sample table: a quick check of the file's
// header with the user's three warnings, the audio through the wave reader, the sample's
// name, and its loop points from the file's "smpl" chunk (logged chunk by chunk).

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "common/Prompts.h"
#include "song/Song.h"

namespace velmoran {

namespace sample_import {
inline constexpr std::size_t kNameCharacters = 64;
}

// Whether `path` looks like an uncompressed PCM WAV file; warns through `prompts` and
// returns false when it cannot be opened, is not RIFF/WAVE with "fmt " first, or is not PCM.
bool CheckWaveFile(const std::string& path, Prompts& prompts);

// The sample name of a file: its name without folder up to the first "."; the full path
// when that leaves nothing; at most 64 characters.
std::string SampleNameOf(const std::string& path);

struct LoopPoints {
    std::int32_t start = -1;  // frames; -1 without a loop
    std::int32_t end = -1;
    std::int32_t type = -1;
    std::int32_t playCount = -1;
};
// Walks the file's chunks, logging each, and returns the last loop of its "smpl" chunk.
// A chunk size that runs past the file's end ends the walk.
LoopPoints ReadLoopPoints(const std::string& path, Prompts& log);
// The same for an open file of `size` bytes, read from its current position.
LoopPoints ReadLoopPoints(std::FILE* file, std::uint64_t size, const std::string& path, Prompts& log);

// Checks and reads `path` into a sample outside any song, with both list flags set; nothing
// after telling the user when the file is rejected or cannot be read.
std::optional<SampleSlot> ReadSample(const std::string& path, Prompts& prompts);

// Checks and reads `path` into slot `slot`, with both list flags set. Returns false after
// telling the user when the file is rejected or cannot be read; the slot is then left as
// it was. The caller stops the voices of an occupied slot (engine locked) and rebuilds the
// lists.
bool ImportSample(Song& song, int slot, const std::string& path, Prompts& prompts);

}  // namespace velmoran
