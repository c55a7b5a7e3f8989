/*
 * Checks the song's MIDI export and import against hand-built byte streams and against the
 * external midicsv and csvmidi tools. Small helpers build header and track chunks, join byte
 * vectors, flatten one channel's notes into comparable NoteView values, and run midicsv to get its
 * text lines. The MidiFileTest fixture sends each import through a Studio's edit path and swaps
 * the resulting song back to the caller. It records the new segment index in `segment` and every
 * message shown in `prompts`. Export tests compare exact bytes or midicsv output. Import tests
 * check note placement, warnings and refusals, and that a refused file leaves the song unchanged.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/Studio.h"
#include "common/BinaryReader.h"
#include "common/BinaryWriter.h"
#include "common/SafeFile.h"
#include "engine/Engine.h"
#include "files/MidiFile.h"
#include "files/SongFile.h"
#include "files/SongJson.h"
#include "support/ScriptedPrompts.h"
#include "support/SongFixtures.h"
#include "support/TempDir.h"

namespace velmoran {
namespace {

using Bytes = std::vector<std::uint8_t>;

// ---- A small builder for hand-made files -------------------------------------------

Bytes Header(int format, int tracks, int division, std::uint32_t length = 6) {
    // Builds the 14-byte MThd chunk: four name bytes, then a big-endian length of which only the
    // low byte comes from `length`, then format, track count and division as big-endian 16-bit
    // fields, with format's high byte fixed at 0. A `length` below 6 makes the short header that
    // one rejection row needs.
    return {'M', 'T', 'h', 'd', 0, 0, 0, std::uint8_t(length), 0, std::uint8_t(format), std::uint8_t(tracks >> 8),
            std::uint8_t(tracks), std::uint8_t(division >> 8), std::uint8_t(division)};
}
// A track chunk whose length field matches `events` unless `length` is given.
Bytes Track(const Bytes& events, std::int64_t length = -1) {
    // A negative `length` means the real event count; any other value is written as given, so a
    // test can claim more bytes than the chunk holds, e.g. 100 for a 12-byte body.
    const auto n = static_cast<std::uint32_t>(length < 0 ? static_cast<std::int64_t>(events.size()) : length);
    // Chunk name, then the 32-bit length with its most significant byte first.
    Bytes b{'M', 'T', 'r', 'k', std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)};
    b.insert(b.end(), events.begin(), events.end());
    return b;
}
// `a` is taken by value, so both operands stay untouched and calls chain as Header(...) +
// Track(...) + Track(...).
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// Delta 0, then the end-of-track meta event FF 2F with zero length, which closes a well-formed
// track.
const Bytes kEnd = {0x00, 0xFF, 0x2F, 0x00};

// A flat copy of one note's placement and values, so that whole channels can be compared with
// EXPECT_EQ; the defaulted == compares all five fields.
struct NoteView {
    int measure, step, pitch, velocity, length;
    bool operator==(const NoteView&) const = default;
};
// Lets gtest print a NoteView as {measure,step, pitch, velocity, length} when a comparison fails.
std::ostream& operator<<(std::ostream& out, const NoteView& n) {
    return out << "{" << n.measure << "," << n.step << ", pitch " << n.pitch << ", vel " << n.velocity << ", len "
               << n.length << "}";
}
// Keeps the order in which Items() yields the notes, and the expected vectors in the tests depend
// on that order.
std::vector<NoteView> Notes(const Segment& s, int channel) {
    std::vector<NoteView> out;
    for (const NoteEvent& n : s.notes[channel].Items()) out.push_back({n.measure, n.step, n.pitch, n.velocity, n.length});
    return out;
}

// Runs midicsv with the path in single quotes and reads its whole standard output in 4096-byte
// pieces until fread returns 0. It expects exit status 0 and splits the text into lines without
// their newline characters.
std::vector<std::string> RunMidicsv(const std::string& path) {
    std::FILE* pipe = ::popen(("midicsv '" + path + "'").c_str(), "r");
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    EXPECT_EQ(::pclose(pipe), 0);
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class MidiFileTest : public ::testing::Test {
protected:
    // Imports `bytes` written to a file named `name`; returns the result.
    MidiImportResult Import(Song& song, const Bytes& bytes, const std::string& name = "take.mid") {
        // The file name matters because the new segment is named after it: "groove.take2.mid"
        // gives "groove".
        const std::string path = dir.File(name);
        test::WriteBytes(path, bytes);
        return ImportFile(song, path);
    }
    // Imports `path` into `song` through a stopped studio's edit path.
    MidiImportResult ImportFile(Song& song, const std::string& path) {
        // Each import gets a fresh Studio, and ReplaceSong loads the caller's song into it through
        // the edit path, so the import works on that song and not on the studio's default one.
        Studio studio(prompts);
        studio.edits().ReplaceSong(song);
        const MidiImportResult result = studio.ImportMidi(path, &segment);
        // Moves the edited song out before `studio` is destroyed at the end of the scope, so
        // `song` holds the result, including when the import was refused.
        std::swap(studio.song(), song);
        return result;
    }
    // Temporary directory for the MIDI, CSV and exported files the tests write.
    test::TempDir dir;
    // Collects every message the studio shows; tests clear it between rows and compare it whole or
    // by substring.
    test::ScriptedPrompts prompts;
    // Starts at -1, and a successful ImportMidi writes the new segment's index here.
    int segment = -1;
};

// ---- Export -------------------------------------------------------------------------

TEST_F(MidiFileTest, SmallSongExportsByteForByte) {
    Song song;
    song.tempo = 120;
    // The last two arguments are velocity and then pitch, as the expected 0x90 60 100 below shows;
    // this note spans 8 steps from bar 0 step 0 on song channel 0.
    notes::Add(song.At(0).notes[0], 0, 0, 8, false, -1, -1, 100, 60);
    notes::Add(song.At(0).notes[9], 0, 4, -1, false, 0, -1, 90, 36);  // a drum hit lasts 4 steps

    const Bytes expected = {
        'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 11, 0x78, 0x00,
        'M', 'T', 'r', 'k', 0, 0, 0, 47,
        0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08,
        0x00, 0xFF, 0x59, 0x02, 0x00, 0x00,
        0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,  // 500000 microseconds per quarter
        0x00, 0xFF, 0x02, 18, 'M', 'a', 'd', 'e', ' ', 'w', 'i', 't', 'h', ' ', 'V', 'e', 'l', 'm', 'o', 'r', 'a', 'n',
        0x00, 0xFF, 0x2F, 0x00,
        'M', 'T', 'r', 'k', 0, 0, 0, 19,
        0x00, 0xFF, 0x03, 1, '1',
        0x00, 0x90, 60, 100,
        0x81, 0xF0, 0x00, 0x80, 60, 0,  // 8 steps = 30720 ticks
        0x00, 0xFF, 0x2F, 0x00,
        'M', 'T', 'r', 'k', 0, 0, 0, 9, 0x00, 0xFF, 0x03, 1, '2', 0x00, 0xFF, 0x2F, 0x00,
        'M', 'T', 'r', 'k', 0, 0, 0, 9, 0x00, 0xFF, 0x03, 1, '3', 0x00, 0xFF, 0x2F, 0x00,
        'M', 'T', 'r', 'k', 0, 0, 0, 9, 0x00, 0xFF, 0x03, 1, '4', 0x00, 0xFF, 0x2F, 0x00,
        'M', 'T', 'r', 'k', 0, 0, 0, 9, 0x00, 0xFF, 0x03, 1, '5', 0x00, 0xFF, 0x2F, 0x00,
        'M', 'T', 'r', 'k', 0, 0, 0, 9, 0x00, 0xFF, 0x03, 1, '6', 0x00, 0xFF, 0x2F, 0x00,
        'M', 'T', 'r', 'k', 0, 0, 0, 9, 0x00, 0xFF, 0x03, 1, '7', 0x00, 0xFF, 0x2F, 0x00,
        'M', 'T', 'r', 'k', 0, 0, 0, 9, 0x00, 0xFF, 0x03, 1, '8', 0x00, 0xFF, 0x2F, 0x00,
        'M', 'T', 'r', 'k', 0, 0, 0, 9, 0x00, 0xFF, 0x03, 1, '9', 0x00, 0xFF, 0x2F, 0x00,
        'M', 'T', 'r', 'k', 0, 0, 0, 20,
        0x00, 0xFF, 0x03, 2, '1', '0',
        0xF8, 0x00, 0x99, 36, 90,  // step 4 = 15360 ticks
        0xF8, 0x00, 0x89, 36, 0,
        0x00, 0xFF, 0x2F, 0x00,
    };
    // BuildMidiFile returns the whole file in memory, so this comparison covers every byte, chunk
    // lengths included.
    EXPECT_EQ(BuildMidiFile(song), expected);
}

TEST_F(MidiFileTest, ExportedEventsReadByMidicsvMatchTheArrangedSong) {
    Song song;
    song.tempo = 133;  // 451127.8 microseconds per quarter, rounded
    song.CreateSegment();
    Segment& a = song.At(0);
    Segment& b = song.At(1);
    a.channels[0].name = "Lead";
    a.channels[9].name = "Drums";
    b.channels[0].name = "Not used";  // names come from the first arranged segment
    notes::Add(a.notes[0], 0, 0, 32, false, -1, -1, 100, 60);   // ends exactly at bar 1
    notes::Add(a.notes[0], 1, 24, 8, false, -1, -1, 70, 64);    // ends with A
    notes::Add(a.notes[9], 0, 2, -1, false, 0, -1, 127, 36);
    notes::Add(b.notes[0], 0, 0, 4, false, -1, -1, 80, 67);
    notes::Add(b.notes[9], 0, 30, -1, false, 0, -1, 90, 38);    // runs past the song's end
    // Arrangement position 1 plays segment 1 after segment 0, so B starts where A's 2 bars end: 2
    // × 32 steps × 3840 = 245760 ticks.
    song.arrangement[1] = 1;
    const std::string path = dir.File("song.mid");
    // ExportMidi writes the file that midicsv reads below and reports failure through its return
    // value.
    ASSERT_TRUE(ExportMidi(song, path, prompts));

    // Times are absolute ticks at 3840 per step. The note at bar 1 step 24 starts at 56 × 3840 =
    // 215040. B's drum at step 30 starts at 245760 + 115200 = 360960, but its off comes at 368640,
    // the song's end after 3 bars, not 4 steps later.
    std::vector<std::string> expected = {
        "0, 0, Header, 1, 11, 30720",
        "1, 0, Time_signature, 4, 2, 24, 8",
        "1, 0, Tempo, 451128",
        "2, 0, Title_t, \"Lead\"",
        "2, 0, Note_on_c, 0, 60, 100",
        "2, 122880, Note_off_c, 0, 60, 0",
        "2, 215040, Note_on_c, 0, 64, 70",
        "2, 245760, Note_off_c, 0, 64, 0",  // at the start of B, before B's first note
        "2, 245760, Note_on_c, 0, 67, 80",
        "2, 261120, Note_off_c, 0, 67, 0",
    };
    // Song channels 1 to 8 have no name and no notes in A, so their tracks, midicsv tracks 3 to
    // 10, hold only the default names "2" to "9".
    for (int c = 1; c < 9; ++c) expected.push_back(std::to_string(c + 2) + ", 0, Title_t, \"" + std::to_string(c + 1) + "\"");
    for (const char* line : {"11, 0, Title_t, \"Drums\"", "11, 7680, Note_on_c, 9, 36, 127",
                             "11, 23040, Note_off_c, 9, 36, 0", "11, 360960, Note_on_c, 9, 38, 90",
                             "11, 368640, Note_off_c, 9, 38, 0"})
        expected.push_back(line);

    std::vector<std::string> got;
    for (const std::string& line : RunMidicsv(path))
        for (const char* kind : {"Header", "Time_signature", "Tempo", "Title_t", "Note_"})
            if (line.find(kind) != std::string::npos) got.push_back(line);
    EXPECT_EQ(got, expected);
}

TEST_F(MidiFileTest, ExportThenImportGivesBackTheNotesIn44And34) {
    // At 8 steps per quarter, 32 and 24 steps per measure are 4/4 and 3/4.
    for (const int steps : {32, 24}) {
        Song song;
        song.stepsPerMeasure = steps;
        notes::Add(song.At(0).notes[0], 0, 0, 5, false, -1, -1, 100, 60);
        // Starts on the last step of bar 2 and lasts 3 steps, so it crosses into bar 3; velocity 1
        // with pitch 127 tests the extremes.
        notes::Add(song.At(0).notes[0], 2, steps - 1, 3, false, -1, -1, 1, 127);
        // The other extremes, velocity 127 with pitch 0, on song channel 3.
        notes::Add(song.At(0).notes[3], 1, 0, 1, false, -1, -1, 127, 0);
        const Bytes bytes = BuildMidiFile(song);
        // The first track's events start at byte 0x16 = 22 (14 header bytes + 8 chunk header
        // bytes), and the time signature event 00 FF 58 04 puts its numerator 4 bytes later.
        EXPECT_EQ(bytes[0x16 + 4], steps == 24 ? 3 : 4) << "the time signature's beats per bar";

        Song back;
        back.stepsPerMeasure = steps;
        // `back` already has segment 0, so the import appends segment 1, where the notes are
        // compared.
        ASSERT_EQ(ApplyMidiContents(back, ReadMidiContents(bytes), "x", prompts), MidiImportResult::Imported);
        // Channel 3 is the second channel with notes, so it lands on song channel 1.
        EXPECT_EQ(Notes(back.At(1), 0), Notes(song.At(0), 0)) << steps;
        EXPECT_EQ(Notes(back.At(1), 1), Notes(song.At(0), 3)) << steps;
    }
}

TEST_F(MidiFileTest, SilenceLongerThanFourByteDeltaKeepsItsTiming) {
    // Five passes of a 511-bar segment before channel 0's first note: 313958400 ticks, more
    // than a delta time of four bytes holds.
    Song song;
    song.CreateSegment();
    // A note at bar 510 makes segment 0 511 bars long, so one pass is 511 × 32 steps × 3840 ticks
    // = 62791680 ticks.
    notes::Add(song.At(0).notes[1], 510, 0, 1, false, -1, -1, 100, 50);
    notes::Add(song.At(1).notes[0], 0, 0, 1, false, -1, -1, 100, 60);
    for (int i = 0; i < 5; ++i) song.arrangement[i] = 0;
    song.arrangement[5] = 1;
    const Bytes bytes = BuildMidiFile(song);
    const MidiContents contents = ReadMidiContents(bytes);
    std::vector<std::uint64_t> channel0;
    for (const MidiNoteEvent& e : contents.notes)
        if (e.channel == 0) channel0.push_back(e.tick);
    // Both the note-on and the note-off of channel 0 are listed, one step (3840 ticks) apart. A
    // four-byte variable-length delta holds at most 2^28 − 1 = 268435455, below 313958400.
    EXPECT_EQ(channel0, (std::vector<std::uint64_t>{313958400, 313958400 + 3840}));

    const std::string path = dir.File("long.mid");
    test::WriteBytes(path, bytes);
    const auto lines = RunMidicsv(path);
    // midicsv must report the same absolute tick, so the timing is kept in the file's bytes and
    // not only by this reader.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "2, 313958400, Note_on_c, 0, 60, 100"), lines.end());
}

TEST_F(MidiFileTest, EmptyArrangementIsNotExported) {
    Song song;
    // With position 0 set to -1 the arrangement plays nothing.
    song.arrangement[0] = -1;
    const std::string path = dir.File("none.mid");
    EXPECT_FALSE(ExportMidi(song, path, prompts));
    EXPECT_EQ(prompts.messages, std::vector<std::string>{"The arrangement is empty: there is nothing to export."});
    // The refusal happens before any file is created at `path`.
    EXPECT_FALSE(FileExists(path));
}

// ---- Import -------------------------------------------------------------------------

TEST_F(MidiFileTest, RunningStatusVelocityZeroAndChannelOrder) {
    // Format 0, 96 ticks per quarter (12 per step). Notes on MIDI channels 10 and 2: channel 2
    // becomes song channel 0, channel 10 song channel 1.
    const Bytes events = {
        0x00, 0xFF, 0x51, 0x03, 0x01, 0x00, 0x00,        // tempo: ignored
        0x00, 0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08,  // 3/4: ignored
        0x00, 0x99, 36, 100,                             // channel 10
        0x00, 0x91, 60, 80,                              // channel 2
        0x00, 62, 81,                                    // running status
        0x00, 0xB1, 7, 100,                              // controller: ignored
        0x00, 0xC1, 5,                                   // program change: one data byte
        0x00, 0xF0, 0x03, 0x7E, 0x7F, 0xF7,              // system exclusive
        0x30, 0x91, 60, 0,                               // 4 steps later: velocity 0 ends 60
        0x00, 62, 0,                                     // and 62, under running status
        0x00, 0x89, 36, 0,
        0x82, 0x26, 0x91, 64, 90,                        // tick 342 = 28.5 steps: 28 (ties to even)
        0x12, 0x81, 64, 0,                               // tick 360 = step 30
        0x1E, 0x91, 65, 90,                              // tick 390 = 32.5 steps: bar 1 step 0
    };
    Song song;
    song.RecomputeSegmentLength(0);  // as deleting a segment does, for the comparison below
    const std::string before = SongToJson(song);
    const Bytes alien = {'X', 't', 'r', 'a', 0, 0, 0, 2, 0x90, 0x90};  // a chunk of another kind is skipped
    // An unknown chunk comes before the track; the reader has to skip it by its length field (2)
    // to reach MTrk.
    ASSERT_EQ(Import(song, Header(0, 1, 96) + alien + Track(events + kEnd), "groove.take2.mid"), MidiImportResult::Imported);
    // The song had one segment, so the import creates segment 1, and because the studio is stopped
    // it becomes current.
    ASSERT_EQ(segment, 1);
    const Segment& s = song.At(1);
    EXPECT_EQ(s.name, "groove");
    EXPECT_EQ(song.currentSegment, 1);
    // At 12 ticks per step, the off at tick 48 gives length 4. Tick 342 = 28.5 steps becomes 28,
    // and its off at 360 = step 30 gives length 2. Tick 390 becomes step 32, which is bar 1 step
    // 0, and having no note-off that note gets length 1.
    EXPECT_EQ(Notes(s, 0), (std::vector<NoteView>{{0, 0, 60, 80, 4}, {0, 0, 62, 81, 4}, {0, 28, 64, 90, 2}, {1, 0, 65, 90, 1}}));
    // The drum note from MIDI channel 10 lands on song channel 1 because channels are assigned in
    // MIDI channel order, not in the order their events appear.
    EXPECT_EQ(Notes(s, 1), (std::vector<NoteView>{{0, 0, 36, 100, 4}}));
    for (int c = 0; c < limits::kChannels; ++c) {
        EXPECT_EQ(s.channels[c].kind, ChannelKind::Vsti);
        if (c > 1) {
            EXPECT_TRUE(s.notes[c].Empty());
        }
    }
    // Two bars, because the last note starts in bar 1.
    EXPECT_EQ(s.length, 2);
    EXPECT_TRUE(s.events.Empty());
    // The tempo and 3/4 meta events in the file left the song's tempo and steps per measure at
    // their defaults.
    EXPECT_EQ(song.tempo, limits::defaults::kTempo);
    EXPECT_EQ(song.stepsPerMeasure, 32);
    EXPECT_TRUE(prompts.messages.empty());
    song.DeleteSegment(1);
    EXPECT_EQ(SongToJson(song), before) << "nothing but the new segment changed";
}

TEST_F(MidiFileTest, SeveralTracksFromCsvmidiMapChannelsInNumberOrder) {
    const std::string csv = dir.File("in.csv");
    const std::string mid = dir.File("tracks.mid");
    {
        std::ofstream out(csv);
        // Track 1 only sets a tempo. Track 2 holds 0-based channels 15 and 3. Track 3 holds
        // channel 0, whose note ends with a velocity-0 note-on at tick 7800.
        out << "0, 0, Header, 1, 3, 480\n"
               "1, 0, Start_track\n1, 0, Tempo, 600000\n1, 0, End_track\n"
               "2, 0, Start_track\n2, 0, Note_on_c, 15, 70, 60\n2, 240, Note_off_c, 15, 70, 0\n"
               "2, 1920, Note_on_c, 3, 72, 61\n2, 3840, Note_off_c, 3, 72, 0\n2, 3900, End_track\n"
               "3, 0, Start_track\n3, 120, Note_on_c, 0, 48, 62\n3, 7800, Note_on_c, 0, 48, 0\n3, 7800, End_track\n"
               "0, 0, End_of_file\n";
    }
    // csvmidi turns the CSV text into the binary file; it must exit with status 0 before the
    // import runs.
    ASSERT_EQ(std::system(("csvmidi '" + csv + "' '" + mid + "'").c_str()), 0);
    Song song;
    ASSERT_EQ(ImportFile(song, mid), MidiImportResult::Imported);
    // 480 ticks per quarter: 60 per step.
    const Segment& s = song.At(segment);
    // Channel order, not track order, decides placement. Channel 0's note starts at tick 120 =
    // step 2 and lasts (7800 − 120) / 60 = 128 steps.
    EXPECT_EQ(Notes(s, 0), (std::vector<NoteView>{{0, 2, 48, 62, 128}}));  // MIDI channel 1
    // Tick 1920 = 32 steps = bar 1 step 0, and it lasts (3840 − 1920) / 60 = 32 steps.
    EXPECT_EQ(Notes(s, 1), (std::vector<NoteView>{{1, 0, 72, 61, 32}}));   // MIDI channel 4
    // 240 ticks at 60 per step give 4 steps.
    EXPECT_EQ(Notes(s, 2), (std::vector<NoteView>{{0, 0, 70, 60, 4}}));    // MIDI channel 16
    EXPECT_TRUE(s.notes[3].Empty());
}

TEST_F(MidiFileTest, MoreThanTenChannelsWarnsAndKeepsTheFirstTen) {
    Bytes events;
    // Twelve note-ons on 0-based channels 11 down to 0, in that order, each at pitch 40 + channel
    // and none with a note-off.
    for (int ch = 11; ch >= 0; --ch) events = events + Bytes{0x00, std::uint8_t(0x90 | ch), std::uint8_t(40 + ch), 100};
    Song song;
    ASSERT_EQ(Import(song, Header(0, 1, 96) + Track(events + kEnd)), MidiImportResult::Imported);
    EXPECT_EQ(prompts.messages, std::vector<std::string>{"Warning : this midi-file contains 12 channels!\r\n\r\n"
                                                         "VelMoran will only import the first 10 channels"});
    // The ten lowest channel numbers are kept, even though channels 11 and 10 come first in the
    // track; song channel c gets pitch 40 + c with length 1.
    for (int c = 0; c < limits::kChannels; ++c)
        EXPECT_EQ(Notes(song.At(segment), c), (std::vector<NoteView>{{0, 0, 40 + c, 100, 1}}));
}

TEST_F(MidiFileTest, ThreeFourSongPlacesNotesOnItsOwnBars) {
    // At 96 ticks per quarter there are 12 ticks per step, and 0x82 0x20 = 2·128 + 32 = 288.
    const Bytes events = {0x00, 0x90, 60, 100, 0x00, 0x90, 61, 100,
                          0x82, 0x20, 0x90, 62, 100,  // tick 288 = step 24: bar 1 of a 3/4 song
                          0x48, 0x80, 62, 0};         // step 30
    Song song;
    song.stepsPerMeasure = 24;
    // The file has no time signature; the song's 24 steps per measure decide where bars begin.
    ASSERT_EQ(Import(song, Header(1, 1, 96) + Track(events + kEnd)), MidiImportResult::Imported);
    // Tick 288 = step 24 becomes bar 1 step 0, and its off 72 ticks later at step 30 gives length
    // 6.
    EXPECT_EQ(Notes(song.At(segment), 0), (std::vector<NoteView>{{0, 0, 60, 100, 1}, {0, 0, 61, 100, 1}, {1, 0, 62, 100, 6}}));
}

TEST_F(MidiFileTest, NotesBeyondTheLastBarAreLeftOutWithAWarning) {
    // 5 ticks per quarter round to 1 tick per step (0.625): the smallest division accepted.
    // 512 bars * 32 steps = 16384 ticks = 0x81 0x80 0x00.
    const Bytes events = {0x00, 0x90, 60, 100, 0x81, 0x80, 0x00, 0x90, 61, 100};
    Song song;
    ASSERT_EQ(Import(song, Header(0, 1, 5) + Track(events + kEnd)), MidiImportResult::Imported);
    EXPECT_EQ(Notes(song.At(segment), 0), (std::vector<NoteView>{{0, 0, 60, 100, 1}}));
    // A single warning gives the count of dropped notes, and the note at tick 0 is still imported.
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_NE(prompts.messages[0].find("1 note(s) were left out"), std::string::npos);
}

TEST_F(MidiFileTest, FullSongRefusesTheImport) {
    Song song;
    // CreateSegment returns a negative value once no segment can be added, so this loop fills the
    // song.
    while (song.CreateSegment() >= 0) {}
    EXPECT_EQ(Import(song, Header(0, 1, 96) + Track(Bytes{0x00, 0x90, 60, 100} + kEnd)), MidiImportResult::SongFull);
    EXPECT_EQ(song.SegmentCount(), limits::kSegments);
    EXPECT_EQ(prompts.messages, std::vector<std::string>{"The song already has 1024 segments: "
                                                         "there is no room for the imported MIDI file."});
}

TEST_F(MidiFileTest, DamagedFilesAreRejectedAndTheSongIsUnchanged) {
    Song small;
    notes::Add(small.At(0).notes[0], 0, 0, 8, false, -1, -1, 100, 60);
    // A real export gives a valid file to damage, either by renaming its first 4 bytes or by
    // cutting it to 10 bytes inside the 14-byte header.
    const Bytes exported = BuildMidiFile(small);
    const Bytes note = {0x00, 0x90, 60, 100};
    struct Row {
        const char* name;
        Bytes bytes;
        const char* message;  // a part of the message
    };
    // Each row must be refused outright, either for a header the reader rejects or for a track
    // damaged before any note was read. Division 4 is refused while 5 is accepted in an earlier
    // test. 0xE728 has its top bit set, which the MIDI file standard uses for time-code division.
    const std::vector<Row> rows = {
        {"empty file", {}, "Error: file is not a MIDI file..."},
        {"wrong header name", Bytes{'M', 'T', 'h', 'x'} + Bytes(exported.begin() + 4, exported.end()),
         "Error: file is not a MIDI file..."},
        {"header cut short", Bytes(exported.begin(), exported.begin() + 10), "(header): it ends inside the header"},
        {"header length below 6", Header(0, 1, 96, 4) + Track(note + kEnd), "6 are needed"},
        {"unknown format", Header(3, 1, 96) + Track(note + kEnd), "unknown format 3"},
        {"division 0", Header(0, 1, 0) + Track(note + kEnd), "division of 0 ticks"},
        {"division 4", Header(0, 1, 4) + Track(note + kEnd), "division of 4 ticks"},
        {"time-code division", Header(0, 1, 0xE728) + Track(note + kEnd), "time code"},
        // Damaged tracks before a single note was read: there is nothing to keep.
        {"event cut by the chunk's end", Header(0, 1, 96) + Track({0x00, 0x90, 60}), "it ends inside a data byte"},
        {"data byte without a status", Header(0, 1, 96) + Track(Bytes{0x00, 60, 100} + kEnd), "where a status byte"},
        {"status byte inside a note", Header(0, 1, 96) + Track(Bytes{0x00, 0x90, 60, 0x90} + kEnd), "above 127"},
        {"delta time of five bytes", Header(0, 1, 96) + Track(Bytes{0x81, 0x81, 0x81, 0x81, 0x00, 0x90, 60, 1} + kEnd),
         "longer than 4 bytes"},
        {"no track at all", Header(0, 1, 96), "(track 1 of 1): the file ends before this track"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Song song;
        // A rich song makes any unwanted change show up in the JSON comparison.
        test::FillRichSong(song);
        const std::string before = SongToJson(song);
        prompts.messages.clear();
        const MidiImportResult result = Import(song, row.bytes);
        // Any result other than Imported counts as refused, but the JSON must match and exactly
        // one message must contain the row's fragment.
        EXPECT_NE(result, MidiImportResult::Imported);
        EXPECT_EQ(SongToJson(song), before);
        ASSERT_EQ(prompts.messages.size(), 1u);
        EXPECT_NE(prompts.messages[0].find(row.message), std::string::npos) << prompts.messages[0];
    }
}

TEST_F(MidiFileTest, MissingFileIsReportedAndChangesNothing) {
    Song song;
    // The path is never written, so opening fails before any parsing.
    EXPECT_EQ(ImportFile(song, dir.File("absent.mid")), MidiImportResult::CannotOpen);
    EXPECT_EQ(song.SegmentCount(), 1);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_NE(prompts.messages[0].find("could not be opened"), std::string::npos);
}

TEST_F(MidiFileTest, DamagedTracksKeepTheNotesReadBeforeTheDamage) {
    // Header 14 bytes, chunk header 8: the first track's events start at byte 22.
    const Bytes note = {0x00, 0x90, 60, 100};                   // bytes 22..25
    const Bytes off = {0x18, 0x80, 60, 0};                      // 2 steps later (12 ticks per step)
    const Bytes second = {0x00, 0x91, 64, 90};                  // MIDI channel 2
    const Bytes rest = {0x00, 0x90, 67, 100, 0x18, 0x80, 67, 0};  // lost behind a damage
    Song small;
    notes::Add(small.At(0).notes[0], 0, 0, 8, false, -1, -1, 100, 60);
    notes::Add(small.At(0).notes[1], 0, 8, 4, false, -1, -1, 90, 64);
    // Song channel 1's note goes into an earlier track than the last one (channel 9's), so cutting
    // the final byte damages only that last track.
    const Bytes exported = BuildMidiFile(small);
    struct Row {
        const char* name;
        Bytes bytes;
        std::vector<NoteView> channel0, channel1;
        const char* message;
    };
    // Byte positions count from the file start. The note takes bytes 22 to 25 and the off 26 to
    // 29, so a track that stops after them is damaged at 30, and a 12-byte body with end-of-track
    // ends the file at 34. Each row keeps the notes read before its damage, and a note cut off
    // before its note-off gets length 1.
    const std::vector<Row> rows = {
        {"track without end of track", Header(0, 1, 96) + Track(note + off), {{0, 0, 60, 100, 2}}, {},
         "The MIDI file is damaged at byte 30 (track 1 of 1): the track ends without an end-of-track event. "
         "The notes read before the damage were imported."},
        {"stray status byte in a note; the next track is read",
         Header(1, 2, 96) + Track(note + off + Bytes{0x00, 0x90, 0xA0, 100} + rest + kEnd) + Track(second + kEnd),
         {{0, 0, 60, 100, 2}}, {{0, 0, 64, 90, 1}},
         "The MIDI file is damaged at byte 32 (track 1 of 2): a data byte is above 127 (a status byte where data was "
         "expected). The notes read before the damage were imported."},
        {"no running status after a meta event",
         Header(0, 1, 96) + Track(note + Bytes{0x00, 0xFF, 0x01, 0x00, 0x00, 61, 100} + rest + kEnd),
         {{0, 0, 60, 100, 1}}, {},
         "The MIDI file is damaged at byte 32 (track 1 of 1): a data byte comes where a status byte was expected. "
         "The notes read before the damage were imported."},
        {"unknown status", Header(0, 1, 96) + Track(note + Bytes{0x00, 0xF4} + rest + kEnd), {{0, 0, 60, 100, 1}}, {},
         "The MIDI file is damaged at byte 28 (track 1 of 1): unknown status byte 244. "
         "The notes read before the damage were imported."},
        {"meta event past the chunk", Header(0, 1, 96) + Track(note + Bytes{0x00, 0xFF, 0x01, 0x20, 'a'}) + kEnd,
         {{0, 0, 60, 100, 1}}, {},
         "The MIDI file is damaged at byte 30 (track 1 of 1): it ends inside a meta event (32 bytes needed, 1 left). "
         "The notes read before the damage were imported."},
        {"fewer tracks than announced", Header(1, 2, 96) + Track(note + off + kEnd), {{0, 0, 60, 100, 2}}, {},
         "The MIDI file is damaged at byte 34 (track 2 of 2): the file ends before this track. "
         "The notes read before the damage were imported."},
        {"chunk length past the end, end of track read", Header(0, 1, 96) + Track(note + off + kEnd, 100),
         {{0, 0, 60, 100, 2}}, {},
         "The MIDI file is damaged at byte 34 (track 1 of 1): the file ends inside this track. "
         "The notes read before the damage were imported."},
        {"two damaged tracks", Header(1, 2, 96) + Track(note) + Track(second),
         {{0, 0, 60, 100, 1}}, {{0, 0, 64, 90, 1}},
         "The MIDI file is damaged at byte 26 (track 1 of 2): the track ends without an end-of-track event. "
         "2 tracks are damaged. The notes read before the damage were imported."},
        {"export cut in its last byte", Bytes(exported.begin(), exported.end() - 1),
         {{0, 0, 60, 100, 8}}, {{0, 8, 64, 90, 4}},
         "(track 11 of 11): it ends inside a meta event length (1 bytes needed, 0 left). "
         "The notes read before the damage were imported."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Song song;
        prompts.messages.clear();
        // Damage after the first note still counts as Imported: the song gets a second segment and
        // one message.
        ASSERT_EQ(Import(song, row.bytes), MidiImportResult::Imported);
        EXPECT_EQ(song.SegmentCount(), 2);
        EXPECT_EQ(Notes(song.At(segment), 0), row.channel0);
        EXPECT_EQ(Notes(song.At(segment), 1), row.channel1);
        ASSERT_EQ(prompts.messages.size(), 1u);
        // The byte offset in the export row depends on the export's full size, so only the
        // message's tail is checked there; the other messages must match exactly.
        if (row.name == std::string("export cut in its last byte")) {
            EXPECT_NE(prompts.messages[0].find(row.message), std::string::npos) << prompts.messages[0];
        } else {
            EXPECT_EQ(prompts.messages[0], row.message);
        }
    }
}

TEST_F(MidiFileTest, ImportSelectsTheNewSegmentThroughTheTransport) {
    const std::string path = dir.File("take.mid");
    test::WriteBytes(path, Header(0, 1, 96) + Track(Bytes{0x00, 0x90, 60, 100} + kEnd));
    Studio studio(prompts);
    Song& song = studio.song();
    Transport& transport = studio.engine().transport();

    // While playing, the new segment is queued as the segment keys queue one.
    transport.Play();
    // The studio starts with one segment, so the import creates segment 1.
    ASSERT_EQ(studio.ImportMidi(path, &segment), MidiImportResult::Imported);
    EXPECT_EQ(segment, 1);
    EXPECT_EQ(song.currentSegment, 0);
    EXPECT_EQ(transport.QueuedSegment(), 1);

    // Stopped, it becomes current at once.
    transport.Pause();
    ASSERT_EQ(studio.ImportMidi(path, &segment), MidiImportResult::Imported);
    // A second import appends segment 2.
    EXPECT_EQ(segment, 2);
    EXPECT_EQ(song.currentSegment, 2);
    // Selecting the segment at once leaves nothing queued, which reads as -1.
    EXPECT_EQ(transport.QueuedSegment(), -1);
}

TEST_F(MidiFileTest, AnImportIsOneStepThatUndoesToTheBytesBeforeAndRedoesToTheBytesAfter) {
    const std::string path = dir.File("take.mid");
    test::WriteBytes(path, Header(0, 1, 96) + Track(Bytes{0x00, 0x90, 60, 100, 0x30, 0x80, 60, 0} + kEnd));
    Studio studio(prompts);
    test::FillRichSong(studio.song(), 2);
    for (int s = 0; s < 2; ++s) studio.song().At(s).channels[7].plugin = nullptr;  // references without a library
    // Serializes the current song with WriteSongStream into an open_memstream buffer and returns
    // it as a string, so whole-song states compare byte for byte.
    auto bytes = [&] {
        std::string text;
        char* data = nullptr;
        std::size_t size = 0;
        std::FILE* memory = open_memstream(&data, &size);
        {
            // The writer lives in its own block and is flushed before fclose, which finalizes
            // `data` and `size`.
            BinaryWriter out(memory);
            WriteSongStream(studio.song(), out);
            out.Flush();
        }
        std::fclose(memory);
        text.assign(data, size);
        // The open_memstream buffer belongs to the caller and is released with free.
        std::free(data);
        return text;
    };
    const std::string before = bytes();
    ASSERT_EQ(studio.ImportMidi(path, &segment), MidiImportResult::Imported);
    const std::string after = bytes();
    // FillRichSong made two segments, so the import becomes segment 2, named after take.mid.
    EXPECT_EQ(segment, 2);
    EXPECT_EQ(studio.song().At(2).name, "take");
    ASSERT_EQ(studio.edits().History().Count(), 1u);
    EXPECT_EQ(studio.edits().UndoName(), "Import MIDI");
    EXPECT_TRUE(studio.edits().Modified());
    // Undo must restore the exact serialized bytes, not just the segment count.
    ASSERT_TRUE(studio.edits().Undo());
    EXPECT_EQ(studio.song().SegmentCount(), 2);
    EXPECT_TRUE(bytes() == before);
    ASSERT_TRUE(studio.edits().Redo());
    EXPECT_TRUE(bytes() == after);
    // The on at tick 0 and the off 48 ticks (4 steps) later form a single note on channel 0.
    EXPECT_EQ(studio.song().At(2).notes[0].Count(), 1);

    // A refused file is no step.
    test::WriteBytes(path, Bytes{'n', 'o', 'p', 'e'});
    // The second argument is left out here; the four bytes 'nope' are refused as not a MIDI file.
    EXPECT_EQ(studio.ImportMidi(path), MidiImportResult::NotAMidiFile);
    EXPECT_EQ(studio.edits().History().Count(), 1u);
}

}  // namespace
}  // namespace velmoran
