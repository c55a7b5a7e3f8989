/*
 * Runs the built program's info command and checks what it prints. A song filled in the test's own
 * process is saved and dumped with --json, and the output is piped into a Python script that
 * asserts on field values, including floating-point sums that must read back exactly. Unreadable,
 * missing and damaged songs must exit with status 1, with nothing on stdout and the message at the
 * start of stderr. --help must list the commands and the fixed answers, and an unknown command
 * must exit with status 2.
 */
#include <gtest/gtest.h>

#include "files/SongFile.h"
#include "support/SongFixtures.h"
#include "support/RunCommand.h"

namespace velmoran {
namespace {

class InfoCommandTest : public ::testing::Test {
protected:
    // Builds a shell command line; callers quote paths themselves because paths may contain
    // spaces.
    std::string Velmoran(const std::string& args) { return std::string(VELMORAN_BINARY) + " " + args; }
    test::TempDir dir;
};

TEST_F(InfoCommandTest, JsonOfASavedSongReadsBackExactly) {
    Song song;
    test::FillRichSong(song);
    // A frozen channel with 8 values, so the dump must report frozen as true and frozenValues as
    // 8.
    song.At(1).channels[3].frozen = true;
    song.At(1).channels[3].frozenAudio.assign(8, 0.5f);
    const std::string path = dir.File("rich song.velm");
    SongFileOptions options;
    // SaveSong receives prompts through options. Answering Yes to every question lets the save go
    // ahead with no one to answer.
    struct Yes : Prompts {
        Answer AskYesNo(std::string_view) override { return Answer::Yes; }
    } yes;
    options.prompts = &yes;
    ASSERT_TRUE(SaveSong(song, path, options));

    // Python's json module checks the syntax and reads the numbers back as doubles.
    const std::string check = R"(python3 -c '
import json, sys
d = json.load(sys.stdin)
assert d["tempo"] == 128 and d["shuffle"] == 12 and d["stepsPerMeasure"] == 24, d["tempo"]
assert d["masterVolume"] == [1.25, 0.1 + 0.2], d["masterVolume"]
assert d["volumesLinked"] is False
assert d["arrangement"] == [0, 1, 2, 0, 1, 2]
assert len(d["masterSlots"]) == 3 and d["masterSlots"][1]["id"] == "Rvb1" and d["masterSlots"][1]["paramBytes"] == 24
seg = d["segments"][1]
assert len(d["segments"]) == 3 and seg["name"] == "Part 2" and len(seg["channels"]) == 10
ch = seg["channels"][3]
assert ch["kind"] == "drum" and ch["gate"] == 7 and ch["frozen"] is True and ch["frozenValues"] == 8
assert ch["volume"] == 0.3 + 3 * 0.01 and ch["reverb"] == 0.05 * 3
assert seg["channels"][8]["arpeggiator"] == {"enabled": True, "pattern": 0, "division": 3, "retrigger": True, "rhythm": 0}
assert seg["channels"][8]["kind"] == "vsti" and seg["channels"][4]["kind"] == "sampler"
assert ch["slots"][0]["id"] == "Dly\u0083" and ch["slots"][0]["chunkBytes"] == 13
assert ch["notes"][0] == {"measure": 0, "step": 0, "pitch": 43, "velocity": 60, "length": -1, "sample": 0, "fit": True, "variation": 0}
assert len(seg["events"]) == 20 and seg["events"][1] == {"position": 7, "controller": 1, "value": 1 / 20.0 + 1e-9, "channel": 1}
assert [s["name"] for s in d["samples"]] == ["Kick", "Pad \u00e9t\u00e9"]
assert d["samples"][1]["loopEnd"] == 900 and d["samples"][1]["drumList"] is False and d["samples"][1]["values"] == 2000
assert d["info"]["artist"] == "Ana Ver\u00f3" and d["info"]["title"] == "Night \u20ac" and d["info"]["showOnOpen"] is True
print("ok")
')";
    // The pipeline's status is Python's, 0 only when every assert held. A failed assert's
    // traceback shows up through run.err.
    const test::CommandResult run = test::RunCommand(Velmoran("info --json '" + path + "'") + " | " + check, dir);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "ok\n");

    // A second run without the pipe, so its own stderr and the start of its stdout can be checked.
    const test::CommandResult plain = test::RunCommand(Velmoran("info --json '" + path + "'"), dir);
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.err, "") << "a clean load says nothing on stderr";
    EXPECT_EQ(plain.out.front(), '{');
}

TEST_F(InfoCommandTest, FailuresExitNonZeroWithTheMessageOnStderr) {
    // Five bytes of text, not a song.
    test::WriteBytes(dir.File("text.velm"), {'h', 'e', 'l', 'l', 'o'});
    Song song;
    SongFileOptions options;
    ASSERT_TRUE(SaveSong(song, dir.File("short.velm"), options));
    auto bytes = test::ReadBytes(dir.File("short.velm"));
    // A valid save set to 5000 bytes long, so the reader reports damage at a byte position.
    bytes.resize(5000);
    test::WriteBytes(dir.File("short.velm"), bytes);

    struct Case {
        std::string file;
        const char* message;
    } cases[] = {{"text.velm", "This is not a valid VelMoran track!\n"},
                 {"absent.velm", "Zaz file could not be opened.\n"},
                 {"short.velm", "The file is damaged at byte"}};
    for (const Case& c : cases) {
        const test::CommandResult run = test::RunCommand(Velmoran("info --json '" + dir.File(c.file) + "'"), dir);
        EXPECT_EQ(run.status, 1) << c.file;
        EXPECT_EQ(run.out, "") << c.file;
        // rfind with position 0 is a prefix test. Only the start is compared, because the damaged
        // case goes on with the byte position.
        EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
    }
}

TEST_F(InfoCommandTest, HelpListsTheCommandsAndTheFixedAnswers) {
    const test::CommandResult help = test::RunCommand(Velmoran("--help"), dir);
    EXPECT_EQ(help.status, 0);
    for (const char* part : {"info [SONG] [--json]", "Yes/No questions", "Yes/No/Cancel questions", "file choosers"})
        EXPECT_NE(help.out.find(part), std::string::npos) << part;
    // An unknown command exits with 2, apart from the 1 of a file that cannot be read.
    EXPECT_EQ(test::RunCommand(Velmoran("bogus"), dir).status, 2);
}

}  // namespace
}  // namespace velmoran
