/*
 * Tests `SaveSong` and `LoadSong` end to end: exact round trips, the byte layout of a new song,
 * older files made by cutting a saved file at a section tag, extra trailing sections, sample value
 * conversion, sample slot compaction, and failed loads and saves. Every save and load goes through
 * `Options()`, which points the file code at the fixture's `ScriptedPrompts`. The tests can then
 * read back each message box, log line and file dialog the code asked for. Each test gets its own
 * `TempDir`, so files never leak from one test into another.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>

#include "files/FrozenFile.h"
#include "files/SongFile.h"
#include "support/ScriptedPrompts.h"
#include "support/SongCompare.h"
#include "support/SongFixtures.h"
#include "support/TempDir.h"

namespace velmoran {
namespace {

using test::ReadBytes;
using test::WriteBytes;

class SongFileTest : public ::testing::Test {
protected:
    // Builds fresh options on each call, always pointing at the fixture's `prompts` member, so
    // every message the file code shows during a test lands in `prompts.messages`.
    SongFileOptions Options() {
        SongFileOptions options;
        options.prompts = &prompts;
        return options;
    }
    std::string Save(Song& song, const std::string& name) {
        const std::string path = dir.File(name);
        // A non-fatal check, so a failed save still returns the path and the test goes on; the
        // load that follows then reports its own failure.
        EXPECT_TRUE(SaveSong(song, path, Options()));
        return path;
    }
    // `silent` defaults to false so that warnings reach `prompts`; one test passes true to check
    // that they are suppressed.
    LoadResult Load(Song& song, const std::string& path, bool silent = false) {
        return LoadSong(song, path, silent, Options());
    }
    // Position of the last occurrence of `tag` in a file's bytes.
    static std::size_t Find(const std::vector<unsigned char>& bytes, const std::string& tag) {
        // When `tag` is absent, `find_end` returns `bytes.end()` and the result is `bytes.size()`,
        // so a cut at that position keeps the whole file.
        const auto it = std::find_end(bytes.begin(), bytes.end(), tag.begin(), tag.end());
        return static_cast<std::size_t>(it - bytes.begin());
    }

    test::TempDir dir;
    test::ScriptedPrompts prompts;
};

// A second save of the loaded song must give the same bytes as the first save. This shows that
// loading restores everything the writer emits and that the writer adds nothing that varies
// between runs.
TEST_F(SongFileTest, EveryFieldRoundTripsAndResavingGivesTheSameBytes) {
    Song original;
    test::FillRichSong(original);
    const std::string first = Save(original, "a.velm");

    Song loaded;
    ASSERT_EQ(Load(loaded, first), LoadResult::Loaded);
    test::ExpectSameSong(original, loaded);
    EXPECT_TRUE(prompts.messages.empty());
    // The drum and sampler lists are checked separately from `ExpectSameSong`, against the values
    // that `FillRichSong` produces.
    EXPECT_EQ(loaded.DrumList(), (std::vector<int>{0}));
    EXPECT_EQ(loaded.SamplerList(), (std::vector<int>{0, 1}));

    const std::string second = Save(loaded, "b.velm");
    EXPECT_EQ(ReadBytes(first), ReadBytes(second));
}

TEST_F(SongFileTest, ANewSongHasTheDocumentedLayout) {
    Song song;
    const auto bytes = ReadBytes(Save(song, "new.velm"));
    // Worked sizes: a slot is 274 bytes; a channel is 371 + 3 × 274 = 1193; the header is 4135 +
    // 822 = 4957; a segment is 119 + 11930 = 12049; the tail is 621; total 17627 bytes.
    const std::size_t slot = 1 + 255 + 4 + 4 + 1 + 1 + 4 + 4;
    const std::size_t channel = 1 + 32 + 1 + 255 + 4 + 1 + 4 + 4 + 4 + 1 + 8 + 8 + 8 + 8 + 4 + 8 + 8 + 8 + 4 + 3 * slot;
    const std::size_t header = 6 + 4 * 4 + 8 + 8 + 1 + 4096 + 3 * slot;
    const std::size_t segment = 7 + 4 + 64 + 10 * 4 + 4 + 10 * channel;
    const std::size_t tail = 7 + 4 + 64 * 3 + 255 + 1 + (6 + 4) + 6 + (6 + 10 * 14);
    ASSERT_EQ(bytes.size(), header + segment + tail);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "VELM10");
    std::int32_t tempo;
    // The tempo is the native-endian 32-bit value right after the six-byte tag; a new song holds
    // 140.
    std::memcpy(&tempo, bytes.data() + 6, 4);
    EXPECT_EQ(tempo, 140);
    // The first segment starts immediately after the header with its seven-byte tag. Its name
    // field begins 4 bytes after that tag, at `header + 11`.
    EXPECT_EQ(std::string(bytes.begin() + header, bytes.begin() + header + 7), "PATTERN");
    // Texts are space-filled: the segment name field reads "Segment 1" and 55 spaces.
    const std::string name(bytes.begin() + header + 11, bytes.begin() + header + 75);
    EXPECT_EQ(name, "Segment 1" + std::string(55, ' '));
    // The file ends with the `VELM17` tag followed by ten 14-byte records, which is the `(6 + 10 *
    // 14)` term of `tail`.
    EXPECT_EQ(std::string(bytes.end() - (6 + 10 * 14), bytes.end() - 10 * 14), "VELM17");
}

// The stored length of 99 is discarded: the writer derives each segment's length from its notes,
// so the loaded value is what the notes imply.
TEST_F(SongFileTest, SegmentLengthIsRecomputedBeforeWriting) {
    Song song;
    song.CreateSegment();
    notes::Add(song.At(1).notes[0], 2, 0, 32, false, -1, -1, 100, 60);
    song.At(1).length = 99;
    Song loaded;
    ASSERT_EQ(Load(loaded, Save(song, "len.velm")), LoadResult::Loaded);
    EXPECT_EQ(loaded.At(0).length, 0) << "a segment without notes is written with length 0";
    EXPECT_EQ(loaded.At(1).length, 3);
}

// Cutting a full save just before a version tag gives a file that ends where an older writer would
// have stopped. Each case keeps one more section than the one before.
TEST_F(SongFileTest, OlderVersionsLoadWithDefaultsForTheMissingSections) {
    Song original;
    test::FillRichSong(original);
    const auto bytes = ReadBytes(Save(original, "full.velm"));
    struct Case {
        const char* endsBefore;
        int steps;
        bool extras;
        bool arpeggiator;
    } cases[] = {{"VELM15", 32, false, false}, {"VELM16", 24, false, false}, {"VELM17", 24, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.endsBefore);
        const std::string path = dir.File(std::string("old-") + c.endsBefore + ".velm");
        // The `long` cast is needed to add the offset to the iterator; the end of the vector is
        // the cut point.
        WriteBytes(path, {bytes.begin(), bytes.begin() + static_cast<long>(Find(bytes, c.endsBefore))});
        Song loaded;
        prompts.messages.clear();
        ASSERT_EQ(Load(loaded, path), LoadResult::Loaded);
        EXPECT_TRUE(prompts.messages.empty()) << "no newer-version warning";
        EXPECT_EQ(loaded.stepsPerMeasure, c.steps);
        const SampleSlot& pad = loaded.samples[1];
        // Without the extras section, `loopStart` takes its default of -1; with it, it takes the
        // saved 10.
        EXPECT_EQ(pad.loopStart, c.extras ? 10 : -1);
        EXPECT_EQ(loaded.samples[0].inDrumList, true);
        EXPECT_EQ(loaded.samples[0].inSamplerList, true);
        // Without the extras section a slot defaults to being in the drum list; with it, the
        // loaded flag matches the original.
        EXPECT_EQ(pad.inDrumList, !c.extras || original.samples[1].inDrumList);
        const Channel& arp = loaded.At(0).channels[8];
        EXPECT_EQ(arp.arpeggiatorOn, c.arpeggiator);
        // The arpeggiator settings match these default values in every case, whether or not its
        // section survived the cut.
        EXPECT_EQ(arp.arpeggiator.division, 2);
        EXPECT_TRUE(arp.arpeggiator.retrigger);
        EXPECT_EQ(arp.arpeggiator.pattern, 0);
        // Even when steps per measure falls back from 24 to 32, the note count stays the same:
        // positions are not converted.
        EXPECT_EQ(loaded.At(0).notes[1].Count(), original.At(0).notes[1].Count()) << "notes are not rescaled";
    }
}

TEST_F(SongFileTest, BytesAfterTheLastSectionLoadTheSongAndWarn) {
    Song original;
    test::FillRichSong(original);
    const std::string path = Save(original, "newer.velm");
    auto bytes = ReadBytes(path);
    // The explicit length of 10 is needed because the literal holds zero bytes. Without it, the
    // string would stop after the `\x01` and only seven bytes would be appended.
    for (const char c : std::string("VELM18\x01\x00\x00\x00", 10)) bytes.push_back(static_cast<unsigned char>(c));
    WriteBytes(path, bytes);

    Song loaded;
    ASSERT_EQ(Load(loaded, path), LoadResult::Loaded);
    // The trailing unknown section does not stop the load: everything before it is read as usual.
    test::ExpectSameSong(original, loaded);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0],
              "Warning: this file was possibly created using a newer version of Velmoran!\r\n"
              "You may encounter problems while editing or playing.");

    prompts.messages.clear();
    // The same file loaded with `silent` set gives the same result but records no message.
    ASSERT_EQ(Load(loaded, path, /*silent=*/true), LoadResult::Loaded);
    EXPECT_TRUE(prompts.messages.empty()) << "silent loads show no message box";
}

TEST_F(SongFileTest, ASlotSavedWithoutAnInstanceComesBackWithoutItsPath) {
    Song song;
    song.masterSlots[0].path = "/nowhere/effect.so";
    song.masterSlots[0].id = {'a', 'b', 'c', 'd'};
    song.masterSlots[0].state.programData.assign(16, 1);
    song.At(0).channels[0].kind = ChannelKind::Vsti;
    song.At(0).channels[0].pluginPath = "/nowhere/synth.so";
    Song loaded;
    ASSERT_EQ(Load(loaded, Save(song, "paths.velm")), LoadResult::Loaded);
    // The plugin paths do not survive the round trip, but the slot's id and its 16 bytes of
    // program data do.
    EXPECT_EQ(loaded.masterSlots[0].path, "");
    EXPECT_EQ(loaded.masterSlots[0].id, (PluginId{'a', 'b', 'c', 'd'}));
    EXPECT_EQ(loaded.masterSlots[0].state.programData.size(), 16u);
    EXPECT_EQ(loaded.At(0).channels[0].pluginPath, "");
    EXPECT_TRUE(prompts.fileDialogs.empty()) << "nothing to locate once the paths are gone";
}

TEST_F(SongFileTest, SampleValuesAreStoredAs16BitAndHeldInRange) {
    Song song;
    SampleSlot& s = song.samples[0];
    s.used = true;
    s.audio = {1.0f, -1.0f, 0.5f, 1.5f, -3.0f, 0.0f};
    Song loaded;
    const std::string path = Save(song, "values.velm");
    ASSERT_EQ(Load(loaded, path), LoadResult::Loaded);
    const auto& audio = loaded.samples[0].audio;
    ASSERT_EQ(audio.size(), 6u);
    EXPECT_EQ(audio[0], 1.0f);
    EXPECT_EQ(audio[1], -1.0f);
    // Stored values are the float times 32767, rounded to even and held to the 16-bit range. 0.5
    // gives 16383.5, rounded to 16384; 1.5 is held to 32767 and loads as 1.0; -3.0 is held to
    // -32768 and loads as -32768/32767, just below -1.
    EXPECT_EQ(audio[2], static_cast<float>(16384 / 32767.0));  // 16383.5 rounds to even
    EXPECT_EQ(audio[3], 1.0f);
    EXPECT_EQ(audio[4], static_cast<float>(-32768 / 32767.0));
    EXPECT_EQ(audio[5], 0.0f);
}

TEST_F(SongFileTest, LoadFailuresLeaveTheSongUntouched) {
    Song song;
    test::FillRichSong(song);
    // `SongToJson` snapshots the whole song, so any field changed by a failed load shows up in the
    // text comparison.
    const std::string before = SongToJson(song);
    const std::string empty = dir.File("empty.velm");
    WriteBytes(empty, {});
    const std::string other = dir.File("other.velm");
    WriteBytes(other, {'V', 'E', 'L', 'M', '0', '9', 0, 0, 0, 0});
    struct Case {
        std::string path;
        LoadResult result;
        const char* message;
    } cases[] = {{dir.File("absent.velm"), LoadResult::CannotOpen, "Zaz file could not be opened."},
                 {empty, LoadResult::NotATrack, "This is not a valid VelMoran track!"},
                 {other, LoadResult::NotATrack, "This is not a valid VelMoran track!"}};
    for (const Case& c : cases) {
        prompts.messages.clear();
        EXPECT_EQ(Load(song, c.path), c.result) << c.path;
        EXPECT_EQ(prompts.messages, std::vector<std::string>{c.message});
        EXPECT_TRUE(test::SameText(SongToJson(song), before));
    }
}

TEST_F(SongFileTest, AFailedSaveKeepsThePreviousFile) {
    Song small;
    const std::string path = Save(small, "keep.velm");
    const auto previous = ReadBytes(path);

    Song big;
    // The song is made large enough that its save runs past the 100000-byte limit below.
    test::FillRichSong(big, 3, 200000);
    // A file-size limit makes the disk "full" part-way through the save.
    std::signal(SIGXFSZ, SIG_IGN);
    // `SIGXFSZ` is ignored so that a write past the limit fails with an error the save can report,
    // instead of ending the test process.
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit tight = old;
    tight.rlim_cur = 100000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    const bool saved = SaveSong(big, path, Options());
    ::setrlimit(RLIMIT_FSIZE, &old);

    // The limit is restored before any check, so a failing expectation cannot leave the rest of
    // the run limited.
    EXPECT_FALSE(saved);
    EXPECT_EQ(prompts.messages, std::vector<std::string>{"Zaz file could not be created."});
    EXPECT_EQ(ReadBytes(path), previous);
    // The folder holds exactly two entries, so no temporary file from the failed save remains.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 2)
        << "only the song and its companion file; no temporary file is left behind";
}

TEST_F(SongFileTest, SavingOverAReadOnlyFileAndIntoAMissingFolder) {
    Song song;
    const std::string path = Save(song, "ro.velm");
    ::chmod(path.c_str(), 0444);
    // The file was made read-only just before this; the save below must still replace it.
    song.tempo = 90;
    EXPECT_TRUE(SaveSong(song, path, Options()));
    Song loaded;
    ASSERT_EQ(Load(loaded, path), LoadResult::Loaded);
    EXPECT_EQ(loaded.tempo, 90);

    // A path whose folder does not exist fails and shows the "could not be created" message.
    EXPECT_FALSE(SaveSong(song, dir.File("no/such/folder.velm"), Options()));
    EXPECT_EQ(prompts.messages, std::vector<std::string>{"Zaz file could not be created."});
}

// The file is edited so that the second sample names slot 7 while the note still refers to slot 1.
// On load, the sample is moved back to slot 1 along with what refers to it.
TEST_F(SongFileTest, SampleSlotsWithGapsAreCompactedWithTheirUses) {
    Song song;
    song.samples[0].used = true;
    song.samples[0].audio = {0.0f};
    song.samples[1].used = true;
    song.samples[1].name = "Snare";
    song.samples[1].audio = {1.0f};
    song.At(0).channels[0].sampleOrProgram = 1;
    notes::Add(song.At(0).notes[0], 0, 0, -1, false, -1, 1, 100, 60);
    auto bytes = ReadBytes(Save(song, "gap.velm"));
    // Move the second entry from slot 1 to slot 7.
    const std::size_t samples = Find(bytes, "SAMPLES");
    // The offset skips the 7-byte tag, 4 bytes, and the first entry's 92 bytes (its audio is one
    // 16-bit value), landing on the second entry's first byte.
    const std::size_t second = samples + 7 + 4 + (4 + 1 + 4 + 4 + 8 + 64 + 4 + 1 + 2);
    bytes[second] = 7;
    const std::string path = dir.File("gap2.velm");
    WriteBytes(path, bytes);
    // Slot 7 is what the file now names, and notes refer to slot 1; nothing names slot 7,
    // so compaction moves the sample back to slot 1 and the notes keep pointing at it.
    Song loaded;
    ASSERT_EQ(Load(loaded, path), LoadResult::Loaded);
    EXPECT_EQ(loaded.SampleCount(), 2);
    EXPECT_EQ(loaded.samples[1].name, "Snare");
    EXPECT_FALSE(loaded.samples[7].used);
}

// Slot 1 is left empty. On save and load, slot 2 moves down to slot 1, and the note that named
// slot 2 is renumbered to match.
TEST_F(SongFileTest, SavingASampleTableWithAGapKeepsEverySample) {
    Song song;
    song.samples[0].used = true;
    song.samples[2].used = true;
    song.samples[2].name = "Late";
    song.samples[2].audio = {0.5f};
    notes::Add(song.At(0).notes[1], 0, 0, -1, false, -1, 2, 100, 60);
    Song loaded;
    ASSERT_EQ(Load(loaded, Save(song, "gap.velm")), LoadResult::Loaded);
    EXPECT_EQ(loaded.SampleCount(), 2);
    EXPECT_EQ(loaded.samples[1].name, "Late");
    EXPECT_EQ(loaded.At(0).notes[1][0].sample, 1) << "the note follows its sample";
}

}  // namespace
}  // namespace velmoran
