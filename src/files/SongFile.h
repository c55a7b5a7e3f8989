#pragma once
// The song file: one stream of fixed fields, little-endian and unaligned, tagged "VELM10"
// at the start, "PATTERN" before each segment, "SAMPLES" before the sample table, and
// "VELM15", "VELM16", "VELM17" before the sections later versions appended. Every variable
// part is announced by a count or byte size just before it.
//
// Reading never touches the song in memory until the whole file has been read and checked:
// it fills a fresh song and swaps it in on success. Saving writes a new file beside the old
// one and replaces the old one only when the new one is complete.

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/BusyState.h"
#include "common/Prompts.h"
#include "host/PluginLoader.h"
#include "song/Song.h"

namespace velmoran {

class BinaryReader;
class BinaryWriter;

namespace song_file {
inline constexpr char kMagic[] = "VELM10";
inline constexpr char kPatternTag[] = "PATTERN";
inline constexpr char kSamplesTag[] = "SAMPLES";
inline constexpr char kTimeSignatureTag[] = "VELM15";
inline constexpr char kSampleExtrasTag[] = "VELM16";
inline constexpr char kArpeggiatorTag[] = "VELM17";

inline constexpr char kCannotCreate[] = "Zaz file could not be created.";
inline constexpr char kCannotOpen[] = "Zaz file could not be opened.";
inline constexpr char kNotATrack[] = "This is not a valid VelMoran track!";
inline constexpr char kNewerVersion[] =
    "Warning: this file was possibly created using a newer version of Velmoran!\r\n"
    "You may encounter problems while editing or playing.";
}  // namespace song_file

struct SongFileOptions {
    Prompts* prompts = &SilentPrompts();
    PluginLoader* plugins = nullptr;  // nullptr: no plug-in is loaded
    BusyState* busy = nullptr;
    std::string rescuePath;           // a save to this path writes no frozen-channel file
};

// Writes `song` to `path`, and its frozen-channel file beside it unless `path` is the rescue
// file or not a regular file (a device, a pipe). Recomputes the segment lengths first. The
// two replace the previous files together or not at all: returns false after telling the
// user (and logging which file failed and why) when either could not be written.
bool SaveSong(Song& song, const std::string& path, const SongFileOptions& options);

enum class LoadResult { Loaded, CannotOpen, NotATrack, Damaged };

// Reads `path` into `song`. `silent` shows no message box and no progress window (reasons
// then go to the log). On any result but Loaded, `song` is exactly as it was. Plug-ins the
// file names are loaded through `options.plugins`; those of the song replaced are left to
// the caller (the studio reads into a song of its own and swaps it in).
LoadResult LoadSong(Song& song, const std::string& path, bool silent, const SongFileOptions& options);

// The stream itself, for LoadSong/SaveSong, the fuzzer and the benchmarks.
// WriteSongStream writes everything after nothing (magic included); ReadSongStream expects
// the magic already consumed and fills a song that Clear() emptied. ReadSongStream throws
// FileFormatError on a damaged file; it returns true when bytes remain after the last
// known section (a newer version wrote the file).
void WriteSongStream(Song& song, BinaryWriter& out);
bool ReadSongStream(BinaryReader& in, Song& song, Prompts* progress);

}  // namespace velmoran
