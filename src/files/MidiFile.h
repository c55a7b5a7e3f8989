#pragma once
// Standard MIDI files.
//
// Export writes the arranged song as a format-1 file: a conductor track (time signature,
// key signature, tempo, credit text) and one track per song channel carrying the notes of
// every arranged segment one after the other. One step is 3840 ticks, a quarter note 30720;
// a bar has the song's own steps (32, or 24 in 3/4 with a 3/4 time signature).
// Controller events, samples and plug-in state are not exported.
//
// Import reads the whole file and checks it before the song is touched: a damaged file
// changes nothing and the failure names the byte offset, the track and what is wrong.
// Chunk lengths bound the reading; meta and system exclusive lengths are variable-length
// quantities; only channel messages set a running status.
// The notes of the first ten MIDI channels that carry note-ons (in channel number order)
// become the notes of a new segment's ten channels; everything else in the file is skipped.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/Prompts.h"
#include "song/Song.h"

namespace velmoran {

namespace midi_file {
inline constexpr char kCreditText[] = "Made with Velmoran";
inline constexpr int kTicksPerStep = 3840;
inline constexpr int kDivision = 30720;  // ticks per quarter note

inline constexpr char kNotAMidiFile[] = "Error: file is not a MIDI file...";
inline constexpr char kTooManyChannelsStart[] = "Warning : this midi-file contains ";
inline constexpr char kTooManyChannelsEnd[] = " channels!\r\n\r\nVelMoran will only import the first 10 channels";
inline constexpr char kEmptyArrangement[] = "The arrangement is empty: there is nothing to export.";
inline constexpr char kSongFull[] =
    "The song already has 1024 segments: there is no room for the imported MIDI file.";
}  // namespace midi_file

// The whole file for `song`. Recomputes the lengths of the arranged segments. Returns an
// empty vector when the arrangement's first entry is empty.
std::vector<std::uint8_t> BuildMidiFile(Song& song);

// Writes BuildMidiFile(song) to `path` through a temporary file. Returns false after telling
// the user when the arrangement is empty or the file could not be written; a file already
// at `path` is then intact.
bool ExportMidi(Song& song, const std::string& path, Prompts& prompts);

// One note event of a file, in file order (tracks one after the other).
struct MidiNoteEvent {
    std::uint64_t tick;    // absolute, in the file's ticks
    std::uint8_t channel;  // MIDI channel 0..15
    bool on;               // note on with any velocity (velocity 0 ends a note)
    std::uint8_t pitch;
    std::uint8_t velocity;
};

// What import keeps of a file.
struct MidiContents {
    int format = 0;
    int trackCount = 0;            // the header's count
    int division = 0;              // ticks per quarter note
    std::vector<MidiNoteEvent> notes;
};

// Reads and checks a whole file held in memory. Throws FileFormatError naming the byte
// offset, the track and what is wrong; kNotAMidiFile when the file does not start with a
// header chunk. A division in time code or of 4 ticks per quarter note or fewer is
// rejected: no step length of at least one tick can be derived from it.
MidiContents ReadMidiContents(std::span<const std::uint8_t> bytes);

enum class MidiImportResult { Imported, CannotOpen, NotAMidiFile, Damaged, SongFull };

// Reads `path` into a new segment of `song`, named after the file name up to its first "."
// (at most 64 bytes), and makes it the current segment. Every channel of the new segment
// becomes an instrument channel without an instrument. Notes are placed on the song's own
// bar length (24 steps in 3/4, 32 in 4/4). On any result but Imported the song is exactly
// as it was and the reason was shown. `segment` receives the new segment's index.
MidiImportResult ImportMidi(Song& song, const std::string& path, Prompts& prompts, int* segment = nullptr);

// The same for a file already read and checked; `name` becomes the segment's name.
MidiImportResult ApplyMidiContents(Song& song, const MidiContents& contents, const std::string& name,
                                   Prompts& prompts, int* segment = nullptr);

}  // namespace velmoran
