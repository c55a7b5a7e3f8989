/*
 * Runs the built program's export-midi and import-midi commands as child processes against songs
 * saved into a temporary folder, and checks the exit status, the text on standard error and the
 * files left behind. The fixture's helpers wrap the round trip: Saved writes a song and returns
 * its path, and Loaded reads one back and expects a full load. Exit status 0 means success, 1 a
 * failure with a reason on standard error, and 2 a command line of the wrong shape, such as
 * export-midi given a single argument.
 */
#include <gtest/gtest.h>

#include "common/SafeFile.h"
#include "files/MidiFile.h"
#include "files/SongFile.h"
#include "support/RunCommand.h"
#include "support/SongFixtures.h"

namespace velmoran {
namespace {

class MidiCommandsTest : public ::testing::Test {
protected:
    // Callers wrap each path in single quotes because RunCommand is given one command line for the
    // shell, so folder names with spaces, such as the missing folder below, stay one argument.
    std::string Velmoran(const std::string& args) { return std::string(VELMORAN_BINARY) + " " + args; }
    std::string Saved(Song& song, const std::string& name) {
        const std::string path = dir.File(name);
        // EXPECT rather than ASSERT because a googletest ASSERT cannot return from a function that
        // has a result; a failed save still hands back the path, and the test fails again further
        // on.
        EXPECT_TRUE(SaveSong(song, path, SongFileOptions{}));
        return path;
    }
    Song Loaded(const std::string& path) {
        Song song;
        // The second argument asks for a full load, and anything but Loaded is recorded as a
        // failure while the partly filled song is still returned.
        EXPECT_EQ(LoadSong(song, path, true, SongFileOptions{}), LoadResult::Loaded);
        return song;
    }
    test::TempDir dir;
};

TEST_F(MidiCommandsTest, ExportWritesTheSongsBytes) {
    Song song;
    test::FillRichSong(song, 2, 10);
    const std::string path = Saved(song, "rich.velm");
    // The expected bytes come from BuildMidiFile on the song as reloaded from disk, not on the one
    // in memory, so whatever saving changes is changed on both sides of the comparison.
    const test::CommandResult run = test::RunCommand(Velmoran("export-midi '" + path + "' '" + dir.File("out.mid") + "'"), dir);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    Song loaded = Loaded(path);
    EXPECT_EQ(test::ReadBytes(dir.File("out.mid")), BuildMidiFile(loaded));
}

TEST_F(MidiCommandsTest, ExportFailuresExitWithOneAndTheReason) {
    Song song;
    // A -1 in the first arrangement slot leaves nothing arranged, and export refuses that before
    // it creates the output file.
    song.arrangement[0] = -1;
    const std::string empty = Saved(song, "empty.velm");
    const test::CommandResult run = test::RunCommand(Velmoran("export-midi '" + empty + "' '" + dir.File("out.mid") + "'"), dir);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "The arrangement is empty: there is nothing to export.\n");
    EXPECT_FALSE(FileExists(dir.File("out.mid")));

    Song fine;
    const std::string finePath = Saved(fine, "fine.velm");
    // The folder does not exist, so the write fails, and the message ends with the system's own
    // error text.
    const std::string nowhere = dir.File("no folder/out.mid");
    const test::CommandResult unwritable = test::RunCommand(Velmoran("export-midi '" + finePath + "' '" + nowhere + "'"), dir);
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_EQ(unwritable.err, "The MIDI file \"" + nowhere + "\" could not be written: No such file or directory.\n");

    // The song file is missing; only that some reason is printed is checked, not its wording.
    const test::CommandResult missing = test::RunCommand(Velmoran("export-midi '" + dir.File("no.velm") + "' x.mid"), dir);
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err, "");
    EXPECT_EQ(test::RunCommand(Velmoran("export-midi only-one"), dir).status, 2);
}

TEST_F(MidiCommandsTest, ImportIntoANewSongAndIntoAGivenSong) {
    Song source;
    // The note sits in the source's note list 2, yet the import is expected to put it in list 0 of
    // its segment, keeping measure 1, length 5 and pitch 70.
    notes::Add(source.At(0).notes[2], 1, 3, 5, false, -1, -1, 99, 70);
    const std::string mid = dir.File("riff.mid");
    test::WriteBytes(mid, BuildMidiFile(source));

    // A new song: the import is its only segment and is arranged.
    const std::string fresh = dir.File("fresh.velm");
    test::CommandResult run = test::RunCommand(Velmoran("import-midi '" + mid + "' '" + fresh + "'"), dir);
    ASSERT_EQ(run.status, 0) << run.err;
    Song made = Loaded(fresh);
    ASSERT_EQ(made.SegmentCount(), 1);
    // The segment takes the MIDI file's name without its folder or extension.
    EXPECT_EQ(made.At(0).name, "riff");
    EXPECT_EQ(made.arrangement[0], 0);
    EXPECT_EQ(made.arrangement[1], -1);
    ASSERT_EQ(made.At(0).notes[0].Count(), 1);
    EXPECT_EQ(made.At(0).notes[0][0].measure, 1);
    EXPECT_EQ(made.At(0).notes[0][0].length, 5);

    // A given song: one more segment, the arrangement as it was.
    Song rich;
    test::FillRichSong(rich, 3, 10);
    const std::string into = Saved(rich, "rich.velm");
    const std::string out = dir.File("out.velm");
    run = test::RunCommand(Velmoran("import-midi '" + mid + "' '" + out + "' --into '" + into + "'"), dir);
    ASSERT_EQ(run.status, 0) << run.err;
    Song merged = Loaded(out);
    // FillRichSong made three segments, so the imported one becomes the fourth, at index 3, and
    // the arrangement is left untouched.
    ASSERT_EQ(merged.SegmentCount(), 4);
    EXPECT_EQ(merged.At(3).name, "riff");
    EXPECT_EQ(merged.arrangement, Loaded(into).arrangement);
    EXPECT_EQ(merged.At(3).notes[0][0].pitch, 70);
}

TEST_F(MidiCommandsTest, DamagedImportWritesNothing) {
    const std::string mid = dir.File("bad.mid");
    test::WriteBytes(mid, {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 40, 0});
    const std::string out = dir.File("out.velm");
    const test::CommandResult run = test::RunCommand(Velmoran("import-midi '" + mid + "' '" + out + "'"), dir);
    EXPECT_EQ(run.status, 1);
    // The chunk says 40 bytes, the file ends after one: cut before a single note.
    EXPECT_NE(run.err.find("The MIDI file is damaged at byte 23 (track 1 of 1): it ends inside an event"),
              std::string::npos)
        << run.err;
    // A failed import must not leave a partial song file behind.
    EXPECT_FALSE(FileExists(out));

    // The input path names a file that does not exist; this failure too writes nothing.
    const test::CommandResult text = test::RunCommand(Velmoran("import-midi '" + out + ".x' '" + out + "'"), dir);
    EXPECT_EQ(text.status, 1);
    EXPECT_FALSE(FileExists(out));
}

}  // namespace
}  // namespace velmoran
