#pragma once
// Standard MIDI files.
//
// Export writes the arranged song as a format-1 file: a conductor track (time signature,
// key signature, tempo, credit text) and one track per song channel carrying the notes of
// every arranged segment one after the other. One step is 3840 ticks, a quarter note 30720;
// a bar has the song's own steps (32, or 24 in 3/4 with a 3/4 time signature).
// Controller events, samples and plug-in state are not exported.
//
// Import reads the whole file and checks it before the song is touched. A damaged header
// changes nothing; a damaged track (cut short, a stray status byte, ...) keeps the notes
// read before the damage, as files from the wild are often cut short and their notes are
// still wanted. Either way the message names the byte offset, the track and what is wrong.
// Chunk lengths bound the reading; meta and system exclusive lengths are variable-length
// quantities; only channel messages set a running status.
// The notes of the first ten MIDI channels that carry note-ons (in channel number order)
// become the notes of a new segment's ten channels; everything else in the file is skipped.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/Prompts.h"
#include "engine/Transport.h"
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
// The whole file is held in memory. A segment keeps at most 40960 notes, a few hundred
// kilobytes of MIDI; a file beyond this size is not a song one imports into a segment.
inline constexpr std::uint64_t kMaxFileBytes = 64u << 20;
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
    // The first damage met in the tracks, naming its byte offset, track and what is wrong;
    // empty when every track was whole. `notes` holds what was read before each damage.
    std::string damage;
    int damagedTracks = 0;
};

// Reads and checks a whole file held in memory. A damaged header throws FileFormatError
// naming the byte offset and what is wrong, or kNotAMidiFile when the file does not start
// with a header chunk. A division in time code or of 4 ticks per quarter note or fewer is
// rejected: no step length of at least one tick can be derived from it. A damaged track
// ends at its damage, which `damage` describes; reading goes on with the next chunk unless
// the file ends inside the damaged one.
MidiContents ReadMidiContents(std::span<const std::uint8_t> bytes);

enum class MidiImportResult { Imported, CannotOpen, NotAMidiFile, Damaged, SongFull };

// Reads and checks `path` (a regular file of at most kMaxFileBytes) into `contents`. On any
// result but Imported the reason was shown.
MidiImportResult ReadMidiFile(const std::string& path, Prompts& prompts, MidiContents& contents);

// The segment `contents` (already read) make for `song`, built outside it: named `name`,
// every channel an instrument channel without an instrument, the notes placed on the
// song's own bar length (24 steps in 3/4, 32 in 4/4). Damaged contents without a single
// note are refused (Damaged), and so is a song that holds 1024 segments (SongFull); with
// notes, damaged contents are built and the damage is shown as a warning. The song is only
// read: the caller adds the segment (the studio's "Import MIDI" does it as one undo step).
MidiImportResult BuildMidiSegment(const Song& song, const MidiContents& contents, const std::string& name,
                                  Prompts& prompts, SegmentPtr& built);

// The segment name of an imported file: its file name up to its first "." (at most 64 bytes,
// whole characters).
std::string SegmentNameFor(const std::string& path);

// BuildMidiSegment, then appends the segment to `song`, a song no engine plays (one being
// made). It is not selected. `segment` receives the new segment's index.
MidiImportResult ApplyMidiContents(Song& song, const MidiContents& contents, const std::string& name,
                                   Prompts& prompts, int* segment = nullptr);

}  // namespace velmoran
