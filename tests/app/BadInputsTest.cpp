// Inputs that are not regular files, or are larger than any real file of their kind, given
// to every reader: the program refuses them with a reason instead of aborting, waiting on a
// named pipe forever or reading a device without end.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "common/SafeFile.h"
#include "files/SampleImport.h"
#include "files/WaveReader.h"
#include "host/PresetFiles.h"
#include "host/TVSTHost.h"
#include "song/Song.h"
#include "support/RunCommand.h"
#include "support/ScriptedPrompts.h"
#include "support/TempDir.h"

namespace velmoran {
namespace {

// A file of `size` bytes that takes no room on the disk.
void MakeSparseFile(const std::string& path, std::uint64_t size) {
    // Creating the empty file first gives resize_file an existing path to lengthen; the readers
    // are judged on the reported size alone, so the contents never matter.
    test::WriteBytes(path, {});
    std::filesystem::resize_file(path, size);
}

// Each test gets a fresh temporary directory holding a folder named like a song and a named pipe
// named like a MIDI file, the two non-regular inputs handed to every reader.
class BadInputsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directory(folder);
        // The pipe must exist. Without it, the rows that expect the named-pipe reason would fail
        // for another reason rather than test the refusal, so the ASSERT stops the test at once.
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    }
    // A hung command ends after a minute with status 124 instead of hanging the tests.
    test::CommandResult Run(const std::string& args) {
        // The command runs in the temporary directory. Wrapping it in timeout keeps a reader that
        // blocks while opening the pipe from stalling the whole test run.
        return test::RunCommand("timeout 60 " + std::string(VELMORAN_BINARY) + " " + args, dir);
    }

    test::TempDir dir;
    // A directory that carries the song extension, so only a check of the file's type, not of its
    // name, can refuse it.
    const std::string folder = dir.File("folder.velm");
    const std::string fifo = dir.File("pipe.mid");
};

TEST_F(BadInputsTest, CommandsRefuseInputsThatAreNotRegularFiles) {
    const std::string out = dir.File("out");
    const std::string mid = dir.File("take.mid");
    // The readable MIDI input of the --into row, so that the refusal that row expects names the
    // folder given to --into and not the MIDI file.
    test::WriteBytes(mid, {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,
                           'M', 'T', 'r', 'k', 0, 0, 0, 8, 0, 0x90, 60, 100, 0, 0xFF, 0x2F, 0});
    const std::string huge = dir.File("huge.mid");
    // 64u << 20 is 67108864; one more byte gives 67108865, the size quoted in the last row's
    // expected message.
    MakeSparseFile(huge, (64u << 20) + 1);
    auto song = [](const std::string& path, const std::string& problem) {
        // A refused song gives a fixed first line, then a second line with the quoted path and the
        // reason.
        return "Zaz file could not be opened.\n\"" + path + "\" could not be opened: " + problem + ".\n";
    };
    auto midi = [](const std::string& path, const std::string& problem) {
        return "The MIDI file \"" + path + "\" could not be opened: " + problem + ".\n";
    };
    const std::string isFolder = "it is a folder, not a file";
    const std::string isPipe = "it is a named pipe, not a file";
    const std::string isDevice = "it is a device, not a file";
    struct Row {
        std::string args;
        std::string err;
    };
    // Each row pairs the arguments with the whole expected stderr. In the --into row the song to
    // merge into is read as a song, so its error takes the song form even though the command is
    // import-midi.
    const std::vector<Row> rows = {
        {"info '" + folder + "'", song(folder, isFolder)},
        {"render '" + folder + "' '" + out + ".wav'", song(folder, isFolder)},
        {"export-midi '" + folder + "' '" + out + ".mid'", song(folder, isFolder)},
        {"import-midi '" + folder + "' '" + out + ".velm'", midi(folder, isFolder)},
        {"import-midi '" + mid + "' '" + out + ".velm' --into '" + folder + "'", song(folder, isFolder)},
        {"info '" + fifo + "'", song(fifo, isPipe)},
        {"render '" + fifo + "' '" + out + ".wav'", song(fifo, isPipe)},
        {"import-midi '" + fifo + "' '" + out + ".velm'", midi(fifo, isPipe)},
        {"info /dev/zero", song("/dev/zero", isDevice)},
        {"import-midi /dev/zero '" + out + ".velm'", midi("/dev/zero", isDevice)},
        {"import-midi '" + huge + "' '" + out + ".velm'",
         midi(huge, "it is larger than any such file (67108865 bytes)")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args);
        const test::CommandResult run = Run(row.args);
        // A refusal exits with status 1. 134 is 128 plus SIGABRT's number 6, which the shell
        // reports after an abort; 124 is what timeout returns.
        EXPECT_EQ(run.status, 1) << "134 is an abort, 124 a command that hung";
        EXPECT_EQ(run.err, row.err);
        // After a refusal no output file of any of the three extensions may exist, so a failed
        // command leaves no empty or partial output behind.
        for (const char* extension : {".wav", ".mid", ".velm"}) EXPECT_FALSE(FileExists(out + extension));
    }
}

TEST_F(BadInputsTest, WaveAndPresetReadersRefuseInputsThatAreNotRegularFiles) {
    // No WAV file passes 4 GiB and 8 bytes; no preset file a bank header and a chunk of
    // 2^31 - 1 bytes.
    const std::string hugeWave = dir.File("huge.wav");
    // 0xFFFFFFFF + 9 is 4294967304 bytes. A RIFF file holds at most an 8-byte chunk header plus a
    // 32-bit size, so this is one byte more than the largest possible WAV file.
    MakeSparseFile(hugeWave, 0xFFFFFFFFull + 9);
    const std::string hugePreset = dir.File("huge.fxb");
    // 0x7FFFFFFF + 161 is 2147483808, the size the expected message quotes.
    MakeSparseFile(hugePreset, 0x7FFFFFFFull + 161);
    struct Row {
        std::string path;
        std::string problem;
    };
    const std::vector<Row> waves = {{folder, "it is a folder, not a file"},
                                    {fifo, "it is a named pipe, not a file"},
                                    {"/dev/zero", "it is a device, not a file"},
                                    {hugeWave, "it is larger than any such file (4294967304 bytes)"}};
    for (const Row& row : waves) {
        SCOPED_TRACE(row.path);
        try {
            // The low-level reader throws the same fixed text for every row. The path and the
            // reason appear only in the log line that ImportSample writes.
            ReadWaveFile(row.path);
            ADD_FAILURE() << "read";
        } catch (const WaveFileError& error) {
            EXPECT_STREQ(error.what(), "Error 24: Cannot open file.");
        }
        Song song;
        test::ScriptedPrompts prompts;
        // Importing into sample slot 0 must fail, show one general message and log the path with
        // the reason.
        EXPECT_FALSE(ImportSample(song, 0, row.path, prompts));
        EXPECT_EQ(prompts.messages, std::vector<std::string>{"An error occurred while opening \"" + row.path + "\""});
        EXPECT_EQ(prompts.logLines,
                  std::vector<std::string>{"\"" + row.path + "\" could not be opened: " + row.problem + "."});
        // A failed import leaves the slot it targeted unused.
        EXPECT_FALSE(song.samples[0].used);
    }

    TVSTHost host;
    TVSTPlugIn& plugin = host.Add();
    plugin.VSTFile = VELMORAN_PLUGIN_DIR "/velmoran_poly.so";
    plugin.Load();
    // The preset loaders need a loaded plug-in to apply a file to. Without one, every Failed
    // result below would pass for the wrong reason, so the test stops with the load error.
    ASSERT_TRUE(plugin.Active()) << plugin.LoadError();
    const std::vector<Row> presets = {{folder, "it is a folder, not a file"},
                                      {fifo, "it is a named pipe, not a file"},
                                      {"/dev/zero", "it is a device, not a file"},
                                      {hugePreset, "it is larger than any such file (2147483808 bytes)"}};
    for (const Row& row : presets) {
        SCOPED_TRACE(row.path);
        test::ScriptedPrompts prompts;
        // Each path goes to the program loader and then to the bank loader. Each call adds one
        // message and one log line, in that order.
        EXPECT_EQ(LoadProgram(plugin, row.path, false, prompts), PresetLoad::Failed);
        EXPECT_EQ(LoadBank(plugin, row.path, prompts), PresetLoad::Failed);
        EXPECT_EQ(prompts.messages, (std::vector<std::string>{"Error: FXP program could not be opened!",
                                                              "Error: FXB bank could not be opened!"}));
        const std::string line = "\"" + row.path + "\" could not be opened: " + row.problem + ".";
        EXPECT_EQ(prompts.logLines, (std::vector<std::string>{line, line}));
    }
}

}  // namespace
}  // namespace velmoran
