/*
 * Runs the program's play command on a short tone song saved in SetUp: once through the null
 * device of the wave output, once through a JACK server the test starts itself, and then with no
 * server and with bad arguments. Each run is checked by its exit status and by the lines the
 * output drivers log to standard error.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "devices/TEnhWaveOut.h"
#include "files/SongFile.h"
#include "support/ForeignLeaks.h"
#include "support/JackServer.h"
#include "support/RunCommand.h"
#include "support/ToneSong.h"

namespace velmoran {
namespace {

class PlayCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        Song song;
        test::FillToneSong(song);
        SongFileOptions options;
        options.prompts = &SilentPrompts();
        ASSERT_TRUE(SaveSong(song, songPath, options));
    }
    test::CommandResult Play(const std::string& args) {
        return test::RunCommand(std::string(VELMORAN_BINARY) + " play '" + songPath + "' " + args, dir);
    }
    static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

    test::TempDir dir;
    // Declared after dir because members are initialized in declaration order; File needs the
    // temporary folder to exist already.
    std::string songPath = dir.File("tone.velm");
};

TEST_F(PlayCommandTest, PlaysThroughTheWaveOutput) {
    const auto names = WaveDevices::FromSystem().names;
    const auto null = std::find(names.begin(), names.end(), "null");
    ASSERT_NE(null, names.end());
    // The play command picks a wave device by its index in the system's list, so the position of
    // the null device is turned into that number.
    const std::string device = std::to_string(null - names.begin());
    // The empty string runs without --seconds, the case in which play stops at the end of the
    // arrangement.
    for (const std::string& length : {std::string("--seconds 1"), std::string()}) {
        SCOPED_TRACE(length);
        const auto run = Play("--device " + device + " " + length);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(Has(run.err, "Initialized MME, device #" + device + " @ 44100Hz.\nWaveOut Device was opened.\n"))
            << run.err;
        EXPECT_TRUE(Has(run.err, "WaveOut Device was closed.\n")) << run.err;
        // Without a length the song plays to the end of its arrangement.
        EXPECT_EQ(Has(run.err, "to its end"), length.empty()) << run.err;
    }
}

TEST_F(PlayCommandTest, PlaysThroughJack) {
    test::JackServer server;
    ASSERT_TRUE(server.Running());
    // The JACK client library may leak its own metadata store's memory when another test's
    // server takes that store away meanwhile: not ours to report.
    const auto run = test::RunCommand(std::string(test::kIgnoreForeignLeaks) + VELMORAN_BINARY + " play '" + songPath +
                                      "' --output jack --seconds 1 --resync --stats",
                                      dir);
    EXPECT_EQ(run.status, 0) << run.err;
    // Each of these lines must appear somewhere in standard error; --resync accounts for the
    // resync line, and --stats prints the late-callback count on standard output.
    for (const char* line : {"Testing ASIO device#: 0\n", "Opened driver: JACK\n", "ASIO buffers created (256)\n",
                             "Samplerate set to 44100\n", "Channeltype = Float32LSB ( 19 )\n", "ASIO is running\n",
                             "ASIO driver reSynced\n"})
        EXPECT_TRUE(Has(run.err, line)) << line << run.err;
    EXPECT_TRUE(Has(run.out, "late callbacks")) << run.out;
}

TEST_F(PlayCommandTest, FailuresAreReported) {
    ::setenv("JACK_DEFAULT_SERVER", "velmoran-no-server", 1);
    const auto noServer = Play("--output jack --seconds 1");
    ::unsetenv("JACK_DEFAULT_SERVER");
    EXPECT_EQ(noServer.status, 1);
    EXPECT_TRUE(Has(noServer.err, "Error: No ASIO driver\n")) << noServer.err;
    EXPECT_TRUE(Has(noServer.err, "nothing was played")) << noServer.err;

    // Each of these is rejected as a usage error with status 2, unlike the missing server above,
    // which fails at run time with 1.
    for (const char* args : {"--rate 22050", "--output asio", "--buffer 5000", "--seconds x", "--loud"}) {
        const auto wrong = Play(args);
        EXPECT_EQ(wrong.status, 2) << args;
    }
}

}  // namespace
}  // namespace velmoran
