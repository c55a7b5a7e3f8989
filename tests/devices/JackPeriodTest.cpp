/*
 * Checks that a JACK server running 256-frame periods wins over a stored or requested buffer size
 * of 1024: at start-up and on applying settings the output takes 256, logs the change, plays and
 * writes 256 back to the configuration file, and the command-line player does the same. A third
 * test hooks the prompts' Log to check that resync positions the transport before it logs and
 * starts the driver only after.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/Studio.h"
#include "devices/JackAsioDriver.h"
#include "files/IniFile.h"
#include "support/JackCapture.h"
#include "support/JackServer.h"
#include "support/RunCommand.h"
#include "support/ScriptedPrompts.h"
#include "support/TempDir.h"
#include "support/ToneSong.h"

namespace velmoran {
namespace {

using namespace std::chrono_literals;

// The line that tells the user the stored size gave way to the server's period.
constexpr char kTakenLine[] = "ASIO buffer size set to 256, the driver's only size (1024 was chosen)";

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Root mean square; an empty vector gives 0/0, NaN, which fails any greater-than check.
double Rms(const std::vector<float>& samples) {
    double energy = 0;
    for (const float s : samples) energy += static_cast<double>(s) * s;
    return std::sqrt(energy / static_cast<double>(samples.size()));
}

// A JACK server runs at 256 frames while the settings still hold 1024 (the default, or a
// server that ran at 1024 when they were stored): the output takes the server's period,
// plays, and the settings keep the size that works.
TEST(JackPeriod, AStoredSizeTheServerLacksGivesWayToThePeriod) {
    // 44100 Hz with 256-frame periods, against the 1024 the stored settings hold.
    test::JackServer server(44100, 256);
    ASSERT_TRUE(server.Running());
    test::TempDir root;
    std::filesystem::create_directories(root.Path() / "bin");
    std::filesystem::create_directories(root.Path() / "home/.config/Quillworks");
    const std::string config = root.File("home/.config/Quillworks/Velmoran.conf");
    // useASIO 0 and card 0 pick the JACK driver; 1024 is the size the server lacks.
    const std::string stored = "[Velmoran]\nuseASIO=0\nASIOsoundCard=0\nASIObufferSize=1024\n";
    test::WriteBytes(config, {stored.begin(), stored.end()});
    Song tone;
    test::FillToneSong(tone);
    ASSERT_TRUE(SaveSong(tone, root.File("tone.velm"), {}));

    test::ScriptedPrompts prompts;
    Studio studio(prompts);
    Studio::StartUpRequest request;
    // Home and program path point into the temporary root, so start-up reads the configuration
    // written above.
    request.environment.home = root.File("home");
    request.environment.programPath = root.File("bin/velmoran");
    request.songArgument = root.File("tone.velm");
    request.devices = studio.SystemDevices();
    studio.StartUp(request);

    const auto& log = prompts.logLines;
    // The line appears exactly once in the start-up log.
    EXPECT_EQ(std::count(log.begin(), log.end(), kTakenLine), 1) << ::testing::PrintToString(log);
    EXPECT_TRUE(Contains(log, "ASIO buffers created (256)"));
    EXPECT_TRUE(Contains(log, "ASIO is running"));
    EXPECT_EQ(studio.settings().asioBufferSize, 256);
    // The file on disk now holds 256 too.
    EXPECT_EQ(IniFile::Load(config).Get("Velmoran", "ASIObufferSize"), "256");

    auto& driver = dynamic_cast<JackAsioDriver&>(*studio.audio().asio().Driver());
    test::JackCapture capture(44100);
    ASSERT_TRUE(capture.Ready());
    ASSERT_TRUE(capture.Connect(driver.PortName(0), driver.PortName(1)));
    {
        // The engine lock is held while the transport is positioned, as the output is already
        // running cycles.
        auto lock = studio.audio().LockEngine();
        Transport& transport = studio.engine().transport();
        transport.SetSongMode(true);
        transport.Rewind();
        transport.SelectSegment(studio.song().arrangement[0]);
    }
    studio.audio().Play();
    capture.Record();
    ASSERT_TRUE(capture.WaitFor(44100));
    capture.Stop();
    EXPECT_GT(Rms(capture.Side(0)), 0.01) << "the song, not silence";
    // 44100 frames less two periods of slack, 43588.
    EXPECT_GE(studio.audio().FramesPlayed(), 44100 - 2 * 256);

    // Applying the settings dialog's choice of 1024 reopens the output and stores 256 again.
    studio.settings().asioBufferSize = 1024;
    prompts.logLines.clear();
    // Applying reopens the output; the log was cleared first so only this reopen's lines are
    // checked.
    studio.ApplySettings(AutoBackup::Clock{0});
    EXPECT_TRUE(Contains(prompts.logLines, kTakenLine)) << ::testing::PrintToString(prompts.logLines);
    EXPECT_TRUE(Contains(prompts.logLines, "ASIO is running"));
    EXPECT_EQ(studio.settings().asioBufferSize, 256);
    EXPECT_EQ(IniFile::Load(config).Get("Velmoran", "ASIObufferSize"), "256");
    studio.ShutDown();
}

TEST(JackPeriod, ThePlayCommandPlaysAtThePeriodWhateverBufferItIsGiven) {
    test::JackServer server(44100, 256);
    ASSERT_TRUE(server.Running());
    test::TempDir dir;
    Song tone;
    test::FillToneSong(tone);
    ASSERT_TRUE(SaveSong(tone, dir.File("tone.velm"), {}));
    // The player gets 1024 from --buffer and one second to play; its progress lines go to standard
    // error.
    const auto run = test::RunCommand(
        std::string(VELMORAN_BINARY) + " play '" + dir.File("tone.velm") + "' --output jack --buffer 1024 --seconds 1",
        dir);
    EXPECT_EQ(run.status, 0) << run.err;
    for (const std::string line : {std::string(kTakenLine), std::string("ASIO buffers created (256)"),
                                   std::string("ASIO is running"), "Played " + dir.File("tone.velm")})
        EXPECT_NE(run.err.find(line + "\n"), std::string::npos) << line << "\n" << run.err;
}

// Records, at the moment "ASIO driver reSynced" is logged, whether the driver still stood
// and the transport was already positioned.
class WatchingPrompts : public test::ScriptedPrompts {
public:
    // Called from inside Log on whatever thread logs the line, so it sees the state at that
    // moment, before Play has returned.
    std::function<void()> onReSynced;
    void Log(std::string_view line) override {
        ScriptedPrompts::Log(line);
        if (line == "ASIO driver reSynced" && onReSynced) onReSynced();
    }
};

TEST(JackPeriod, ResyncStopsPositionsLogsAndThenStarts) {
    test::JackServer server(44100, 256);
    ASSERT_TRUE(server.Running());
    Song song;
    test::FillToneSong(song);
    TVSTHost host;
    WatchingPrompts prompts;
    Engine engine(song, host, prompts);
    engine.Prepare(44100);
    BusyState busy;
    AsioDrivers drivers;
    AudioOutput audio(engine, busy, prompts, drivers);
    AudioDeviceSettings settings;
    settings.useASIO = 0;
    settings.ASIObufferSize = 256;
    settings.resyncASIO = 0;
    ASSERT_TRUE(audio.Open(settings)) << ::testing::PrintToString(prompts.logLines);
    auto& driver = dynamic_cast<JackAsioDriver&>(*audio.asio().Driver());
    // Running before Play: cycles are served.
    const long long first = driver.Stats().cycles;
    while (driver.Stats().cycles < first + 2) std::this_thread::sleep_for(2ms);
    engine.transport().SetSongMode(true);
    engine.transport().Rewind();
    engine.transport().SelectSegment(song.arrangement[0]);

    int logged = 0;
    bool playing = false, cyclesServed = false;
    // Runs during Play: records whether the transport already plays, then watches the cycle
    // counter for up to 150 ms.
    prompts.onReSynced = [&] {
        ++logged;
        playing = engine.transport().Playing();
        // A running driver serves a cycle every 5.8 ms; a stopped one serves none.
        const long long before = driver.Stats().cycles;
        const auto end = std::chrono::steady_clock::now() + 150ms;
        while (!cyclesServed && std::chrono::steady_clock::now() < end) {
            cyclesServed = driver.Stats().cycles != before;
            std::this_thread::sleep_for(2ms);
        }
    };
    audio.Play();
    // One resync line, logged while the transport already played and no cycle was served.
    EXPECT_EQ(logged, 1);
    EXPECT_TRUE(playing) << "the transport is positioned and playing before the line";
    EXPECT_FALSE(cyclesServed) << "the driver starts after the line, not before";
    EXPECT_EQ(prompts.logLines.back(), "ASIO driver reSynced");
    // Started again: the engine renders.
    const long long rendered = audio.asio().BuffersRendered();
    // A ten-second deadline ends the wait; the check after it reports a driver that never
    // restarted.
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (audio.asio().BuffersRendered() < rendered + 4 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(2ms);
    EXPECT_GE(audio.asio().BuffersRendered(), rendered + 4);
    audio.Close();
}

}  // namespace
}  // namespace velmoran
