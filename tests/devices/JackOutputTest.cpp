/*
 * Drives the audio output through its JACK driver against a test server and checks what a second
 * JACK client hears, what is logged and what the settings helpers decide. JackRig builds the
 * server, a tone song, an engine and an AudioOutput; each test opens the output, plays and closes,
 * and OfflineFloat renders the same song without a device so heard cycles can be compared bit for
 * bit. The callback test stops the driver and calls the output's message and buffer-switch entry
 * points itself, checking what they post to the notification queue and what a dispatch then does.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "devices/AudioOutput.h"
#include "devices/JackAsioDriver.h"
#include "devices/SoundSettings.h"
#include "support/JackCapture.h"
#include "support/JackServer.h"
#include "support/ScriptedPrompts.h"
#include "support/ToneSong.h"

namespace velmoran {
namespace {

using namespace std::chrono_literals;

// Frames per cycle, equal to the test server's period, so the output opens at a size the driver
// accepts and heard cycles line up with engine buffers.
constexpr int kPeriod = 256;

// Puts the transport at the start of the first arrangement segment; the live and offline renders
// both start this way so their buffers can match. The song needs at least one arrangement entry,
// which FillToneSong provides.
void StartSong(Engine& engine, Song& song) {
    engine.transport().SetSongMode(true);
    engine.transport().Rewind();
    engine.transport().SelectSegment(song.arrangement[0]);
}

// The float buffers the engine renders for the low-latency output from the song's start.
std::vector<float> OfflineFloat(int buffers) {
    Song song;
    test::FillToneSong(song);
    TVSTHost host;
    Engine engine(song, host, SilentPrompts());
    engine.Prepare(44100);
    // Float is the form the engine takes once the JACK output opens, as the first test checks, so
    // these samples match what the client hears.
    engine.Form = OutputForm::Float;
    StartSong(engine, song);
    engine.transport().Play();
    std::vector<float> left;
    for (int b = 0; b < buffers; ++b) {
        engine.RenderBuffer(kPeriod);
        // Only the left channel is kept, kPeriod samples per buffer, so the result holds buffers
        // times 256 floats.
        left.insert(left.end(), engine.FloatOutput(0), engine.FloatOutput(0) + kPeriod);
    }
    return left;
}

AudioDeviceSettings JackSettings() {
    AudioDeviceSettings settings;
    // useASIO 0 picks the low-latency driver output (the wave output uses -1), and card 0 is the
    // first listed driver, JACK.
    settings.useASIO = 0;
    settings.ASIOsoundCard = 0;
    settings.ASIObufferSize = kPeriod;
    return settings;
}

// Members are built in declaration order, so the engine and output bind to members that already
// exist, and destroyed in reverse, so the output goes before the server it plays to.
struct JackRig {
    test::JackServer server;
    Song song;
    TVSTHost host;
    test::ScriptedPrompts prompts;
    Engine engine{song, host, prompts};
    BusyState busy;
    AsioDrivers drivers;
    AudioOutput audio{engine, busy, prompts, drivers};
    JackRig() {
        test::FillToneSong(song);
        engine.Prepare(44100);
        StartSong(engine, song);
    }
    // The reference dynamic_cast throws std::bad_cast unless the open driver is the JACK one, so
    // call this only after a successful Open with JackSettings.
    JackAsioDriver& Driver() { return dynamic_cast<JackAsioDriver&>(*audio.asio().Driver()); }
    bool Listen(test::JackCapture& capture) {
        return capture.Ready() && capture.Connect(Driver().PortName(0), Driver().PortName(1));
    }
};

// Index of the first non-zero sample below end, or end when all are zero; for {0, 0, 0.5} it is 2.
std::size_t FirstSound(const std::vector<float>& v, std::size_t end) {
    std::size_t i = 0;
    while (i < end && v[i] == 0.0f) ++i;
    return i;
}

TEST(JackOutput, AnotherClientHearsTheSongAsTheEngineRendersIt) {
    JackRig rig;
    ASSERT_TRUE(rig.server.Running());
    ASSERT_TRUE(rig.audio.Open(JackSettings()));
    EXPECT_EQ(rig.engine.Form, OutputForm::Float);
    test::JackCapture capture(44100 * 2);
    ASSERT_TRUE(rig.Listen(capture));
    capture.Record();
    rig.audio.Play();
    ASSERT_TRUE(capture.WaitFor(44100 * 2));
    // Two seconds is 88200 frames; two periods of slack, 87688, allow for cycles still in flight
    // when the capture filled.
    EXPECT_GE(rig.audio.FramesPlayed(), 44100 * 2 - 2 * kPeriod);
    rig.audio.Close();

    // Silence until the cycle that played first after Play, then the song bit for bit
    // (the driver's format is Float32LSB, so the samples pass unchanged).
    const std::vector<float>& heard = capture.Side(0);
    const std::size_t start = FirstSound(heard, heard.size());
    ASSERT_LT(start, 44100u) << "the song started within a second";
    // 2 * 44100 / 256 is 344 in integer division, plus 2 gives 346 buffers, 88576 samples, enough
    // to cover the two heard seconds.
    const auto expected = OfflineFloat(2 * 44100 / kPeriod + 2);
    const std::size_t songStart = FirstSound(expected, expected.size());
    // The song may open with silence of its own, so the offsets are compared modulo the period,
    // not directly.
    ASSERT_EQ(start % kPeriod, songStart % kPeriod) << "the song starts at a cycle boundary";
    const std::size_t length = heard.size() - start;
    // Each cycle the client heard is one of the engine's buffers, bit for bit and in order.
    // Under a loaded machine the server may let a late cycle go (heard as silence or as a
    // repeat), so the heard cycles are looked up in the offline render, not counted.
    std::map<std::vector<float>, std::size_t> cycleAt;
    // Maps each full reference cycle's 256 samples to its index; emplace keeps the first index
    // when two cycles are identical.
    for (std::size_t c = 0; (c + 1) * kPeriod <= expected.size(); ++c)
        cycleAt.emplace(std::vector<float>(expected.begin() + static_cast<long>(c * kPeriod),
                                           expected.begin() + static_cast<long>((c + 1) * kPeriod)),
                        c);
    std::size_t found = 0, strangers = 0, cycles = 0;
    long last = -1;
    std::string trace;
    // Starts at the boundary of the cycle holding the first sound, steps one cycle at a time and
    // drops a trailing partial cycle.
    for (std::size_t at = start - start % kPeriod; at + kPeriod <= heard.size(); at += kPeriod, ++cycles) {
        const std::vector<float> cycle(heard.begin() + static_cast<long>(at),
                                       heard.begin() + static_cast<long>(at + kPeriod));
        // All-zero cycles, which a dropped cycle can produce, are skipped but still counted in
        // cycles.
        if (std::all_of(cycle.begin(), cycle.end(), [](float s) { return s == 0.0f; })) continue;
        const auto it = cycleAt.find(cycle);
        // A match counts only if its index is not before the last one, so order is checked; an
        // equal index accepts a repeated cycle.
        if (it != cycleAt.end() && static_cast<long>(it->second) >= last) {
            ++found;
            last = static_cast<long>(it->second);
        } else {
            ++strangers;
        }
        trace += std::to_string(it == cycleAt.end() ? -1 : static_cast<long>(it->second)) + " ";
    }
    EXPECT_GE(found, cycles / 2) << trace;
    // Without real-time scheduling on a loaded machine the listener may now and then read
    // a cycle our client had not finished writing; a wrong output would make most
    // cycles strangers.
    EXPECT_LE(strangers, cycles / 50) << trace;
    double energy = 0;
    for (std::size_t i = start; i < start + length; ++i) energy += heard[i] * heard[i];
    EXPECT_GT(std::sqrt(energy / static_cast<double>(length)), 0.01) << "the song, not silence";
}

TEST(JackOutput, CyclesAreSilentWhileTheEngineIsHeldOrBusy) {
    // Each case stops the engine one way: holding its lock, or flagging a render to file as busy.
    struct Case {
        const char* what;
        bool holdLock;
        bool busy;
    } cases[] = {{"an edit holds the engine", true, false}, {"the song renders to a file", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        JackRig rig;
        ASSERT_TRUE(rig.server.Running());
        ASSERT_TRUE(rig.audio.Open(JackSettings()));
        test::JackCapture capture(kPeriod * 40);
        ASSERT_TRUE(rig.Listen(capture));
        rig.audio.Play();
        capture.Record();
        ASSERT_TRUE(capture.WaitFor(kPeriod * 4));  // playing now
        {
            // A default-constructed unique_lock owns no mutex, so the busy case holds nothing; the
            // real lock is released when the block ends.
            auto lock = c.holdLock ? rig.audio.LockEngine() : std::unique_lock<std::mutex>();
            if (c.busy) rig.busy.Set(Busy::Rendering, true);
            // A cycle that was already rendering may still finish: let two cycles pass.
            capture.Record();
            ASSERT_TRUE(capture.WaitFor(kPeriod * 2));
            // The rendered count once the stopped state has settled; it must not move during the
            // next 20 periods.
            const long long rendered = rig.audio.asio().BuffersRendered();
            capture.Record();
            ASSERT_TRUE(capture.WaitFor(kPeriod * 20));
            capture.Stop();
            EXPECT_EQ(rig.audio.asio().BuffersRendered(), rendered) << "the engine was not called";
            const auto& heard = capture.Side(0);
            EXPECT_TRUE(std::all_of(heard.begin(), heard.begin() + kPeriod * 20, [](float s) { return s == 0.0f; }));
            rig.busy.Set(Busy::Rendering, false);
        }
        capture.Record();
        ASSERT_TRUE(capture.WaitFor(kPeriod * 40));
        const auto& heard = capture.Side(0);
        EXPECT_TRUE(std::any_of(heard.begin(), heard.end(), [](float s) { return s != 0.0f; })) << "sound again";
    }
}

TEST(JackOutput, OpeningLogsEachStepAndGoesOnWithWhatItHas) {
    // Each case lists the lines expected after the four header lines; the buffer size and rate
    // asked for differ, and opening goes on in every case.
    struct Case {
        const char* what;
        int buffer;
        int rate;
        std::vector<std::string> lines;
    } cases[] = {
        {"the server's period and rate",
         kPeriod,
         44100,
         {"ASIO buffers created (256)", "Samplerate set to 44100", "Channeltype = Float32LSB ( 19 )",
          "ASIO is running"}},
        {"another rate", kPeriod, 48000,
         {"ASIO buffers created (256)", "Error: Could not set samplerate to 48000!", "Channeltype = Float32LSB ( 19 )",
          "ASIO is running"}},
        // The server's period is the only size there is.
        {"another buffer size", 1024, 44100,
         {"ASIO buffer size set to 256, the driver's only size (1024 was chosen)", "ASIO buffers created (256)",
          "Samplerate set to 44100", "Channeltype = Float32LSB ( 19 )", "ASIO is running"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        JackRig rig;
        ASSERT_TRUE(rig.server.Running());
        AudioDeviceSettings settings = JackSettings();
        settings.ASIObufferSize = c.buffer;
        settings.sampRate = c.rate;
        EXPECT_TRUE(rig.audio.Open(settings));
        const auto& log = rig.prompts.logLines;
        ASSERT_GE(log.size(), 4u);
        EXPECT_EQ(log[0], "Opened driver: JACK");
        EXPECT_EQ(log[1], "0 input channels, 2 output channels");
        // rfind with position 0 is a prefix test; the latency figures after the prefix vary.
        EXPECT_TRUE(log[2].rfind("256 input latency, ", 0) == 0) << log[2];
        EXPECT_EQ(log[3], "ASIO info: max = 256 min = 256 pref = 256 gran = 0");
        EXPECT_EQ(std::vector<std::string>(log.begin() + 4, log.end()), c.lines);
        // The driver's buffer and the size written back to the output's settings are both 256,
        // even when 1024 was asked for.
        EXPECT_EQ(rig.audio.asio().BufferFrames(), 256);
        EXPECT_EQ(rig.audio.Settings().ASIObufferSize, 256);
        rig.audio.Close();
    }
}

TEST(JackOutput, ResyncRestartsTheDriverWhenPlaybackStarts) {
    // resyncASIO 0 makes Play end with the resync line and -1 leaves it out; both ways the driver
    // runs again afterwards.
    for (const int resync : {0, -1}) {
        JackRig rig;
        AudioDeviceSettings settings = JackSettings();
        settings.resyncASIO = resync;
        ASSERT_TRUE(rig.server.Running());
        ASSERT_TRUE(rig.audio.Open(settings)) << ::testing::PrintToString(rig.prompts.logLines);
        rig.audio.Play();
        EXPECT_TRUE(rig.audio.Playing());
        EXPECT_EQ(rig.prompts.logLines.back() == "ASIO driver reSynced", resync == 0) << resync;
        // Running again: the engine renders.
        const long long before = rig.audio.asio().BuffersRendered();
        while (rig.audio.asio().BuffersRendered() < before + 4) std::this_thread::sleep_for(5ms);
    }
}

TEST(JackOutput, WithoutAServerOrLibraryThereIsNoDriver) {
    // A server name nobody runs, so that a JACK server of the machine is not found either.
    ::setenv("JACK_DEFAULT_SERVER", "velmoran-no-server", 1);
    // A library path that does not exist, so the wrapper fails to load and no driver is listed.
    JackLibrary missing("libvelmoran-no-such-jack.so.0");
    AsioDrivers withoutLibrary(missing);
    EXPECT_FALSE(withoutLibrary.WrapperLoaded());
    EXPECT_TRUE(withoutLibrary.List().empty());
    AsioDrivers withLibrary;
    EXPECT_EQ(withLibrary.List(), std::vector<std::string>{"JACK"});
    for (const AsioDrivers* drivers : {&withoutLibrary, &withLibrary}) {
        Song song;
        TVSTHost host;
        test::ScriptedPrompts prompts;
        Engine engine(song, host, prompts);
        BusyState busy;
        AudioOutput audio(engine, busy, prompts, *drivers);
        // Both ways opening fails with the single line shown, and the tester's first driver
        // reports the initialization failure.
        EXPECT_FALSE(audio.Open(JackSettings()));
        EXPECT_EQ(prompts.logLines, std::vector<std::string>{"Error: No ASIO driver"});
        AsioDriverTester tester(*drivers, prompts);
        EXPECT_EQ(DriverProblem(tester.Test(0), 44100),
                  std::string("Error: initializing this ASIO driver failed! Please choose another driver."));
    }
    ::unsetenv("JACK_DEFAULT_SERVER");
}

TEST(AsioOutput, AnswersDriverMessagesAndServesPostedSwitchesOnTheUserInterfaceThread) {
    JackRig rig;
    ASSERT_TRUE(rig.server.Running());
    ASSERT_TRUE(rig.audio.Open(JackSettings()));
    AsioOutput& asio = rig.audio.asio();
    asio.Driver()->stop();  // only this test's calls reach the output now
    DeviceNotifications& queue = rig.audio.notifications();
    queue.Dispatch();
    struct Case {
        long selector, value, answer;
        bool posts;
    } cases[] = {
        {kAsioSelectorSupported, kAsioEngineVersion, 1, false},
        {kAsioSelectorSupported, kAsioResetRequest, 1, false},
        {kAsioSelectorSupported, kAsioResyncRequest, 1, false},
        {kAsioSelectorSupported, kAsioLatenciesChanged, 1, false},
        {kAsioSelectorSupported, kAsioSupportsTimeInfo, 1, false},
        {kAsioSelectorSupported, kAsioSupportsTimeCode, 1, false},
        {kAsioSelectorSupported, kAsioBufferSizeChange, 0, false},
        {kAsioSelectorSupported, 99, 0, false},
        {kAsioEngineVersion, 0, 2, false},
        {kAsioResetRequest, 0, 1, true},
        {kAsioBufferSizeChange, 512, 1, true},
        {kAsioLatenciesChanged, 0, 1, true},
        {kAsioSupportsTimeInfo, 0, 1, false},
        {kAsioSupportsTimeCode, 0, 0, false},
        {kAsioResyncRequest, 0, 0, false},
    };
    // kAsioSelectorSupported asks whether the value is a supported selector; reset, buffer size
    // and latency requests return 1 and post one item, while the resync request returns 0 and
    // posts nothing.
    for (const Case& c : cases) {
        EXPECT_EQ(asio.asioMessage(c.selector, c.value), c.answer) << c.selector << " " << c.value;
        EXPECT_EQ(queue.Pending(), c.posts ? 1u : 0u) << c.selector;
        const long long rendered = asio.BuffersRendered();
        queue.Dispatch();  // reset and latency requests are ignored
        EXPECT_EQ(asio.BuffersRendered(), rendered);
    }
    // Without direct processing the switch waits for the user-interface thread.
    for (const bool timeInfo : {false, true}) {
        const long long rendered = asio.BuffersRendered();
        // The time-info switch returns nullptr and, like the plain one, only posts the work when
        // direct processing is false.
        if (timeInfo) EXPECT_EQ(asio.bufferSwitchTimeInfo(AsioTime{}, 1, false), nullptr);
        else asio.bufferSwitch(0, false);
        EXPECT_EQ(asio.BuffersRendered(), rendered);
        // Dispatch returns the number served, one, and serving that switch renders exactly one
        // buffer.
        EXPECT_EQ(queue.Dispatch(), 1);
        EXPECT_EQ(asio.BuffersRendered(), rendered + 1);
    }
    asio.bufferSwitch(1, true);
    EXPECT_EQ(queue.Pending(), 0u) << "direct processing serves at once";
    // The rate change message reaches the prompts only through the queue, on the dispatching
    // thread.
    asio.sampleRateDidChange(48000.0);
    EXPECT_TRUE(rig.prompts.messages.empty()) << "not on the driver's thread";
    queue.Dispatch();
    EXPECT_EQ(rig.prompts.messages, std::vector<std::string>{"Zaz sample rate has been changed to 48000"});
    // Late requests after closing reach no one.
    asio.bufferSwitch(0, false);
    rig.audio.Close();
    // The switch posted just before is dropped by Close, so nothing is left pending.
    EXPECT_EQ(queue.Pending(), 0u);
}

TEST(SoundSettings, DriverChoicesFollowTheTest) {
    JackRig rig;  // a server at 44100 Hz with 256-frame periods
    ASSERT_TRUE(rig.server.Running());
    AsioDriverTester tester(rig.drivers, rig.prompts);
    AudioDeviceSettings settings;
    // Choosing the low-latency output takes driver 0 and the server's period, logging one probe
    // line.
    UseAsioOutput(settings, tester);
    EXPECT_EQ(settings.useASIO, 0);
    EXPECT_EQ(settings.ASIOsoundCard, 0);
    EXPECT_EQ(settings.ASIObufferSize, kPeriod);
    EXPECT_EQ(rig.prompts.logLines, std::vector<std::string>{"Testing ASIO device#: 0"});

    settings.ASIObufferSize = 1000;
    ConfigureAsio(settings, tester, rig.prompts);
    EXPECT_EQ(settings.ASIObufferSize, kPeriod) << "the minimum, as minimum and maximum are equal";

    ChooseAsioDriver(settings, 0, tester, rig.prompts);
    EXPECT_TRUE(rig.prompts.messages.empty());
    settings.sampRate = 48000;
    ChooseAsioDriver(settings, 0, tester, rig.prompts);
    EXPECT_EQ(rig.prompts.messages, std::vector<std::string>{"Error: this driver does not support 48KHz sample rate. "
                                                             "Please select another ASIO driver or switch to MME."});
    tester.Release();

    UseWaveOutput(settings);
    EXPECT_EQ(settings.useASIO, -1);
    EXPECT_EQ(settings.MMEsoundCard, -1);
    EXPECT_EQ(settings.MMEbufferSize, 2048);
}

TEST(SoundSettings, LabelsMessagesAndRate) {
    const struct {
        int frames, rate;
        const char* label;
    } labels[] = {{2048, 44100, "Buffer: 2048 (46ms.)"}, {768, 44100, "Buffer: 768 (17ms.)"},
                  {4096, 48000, "Buffer: 4096 (85ms.)"}, {256, 44100, "Buffer: 256 (6ms.)"}};
    // Milliseconds are frames over rate, rounded: 256 / 44100 is 5.8 ms, shown as 6; 768 / 44100
    // is 17.4, shown as 17.
    for (const auto& l : labels) EXPECT_EQ(BufferLabel(l.frames, l.rate), l.label);

    // The two test results differ only in their last two values, which decide the rate
    // DriverProblem accepts; a default-constructed one fails initialization.
    AsioDriverTest only44k{true, 256, 256, 256, 0, true, false};
    AsioDriverTest only48k{true, 256, 256, 256, 0, false, true};
    EXPECT_EQ(DriverProblem(only44k, 44100), std::nullopt);
    EXPECT_EQ(DriverProblem(only44k, 48000), std::string("Error: this driver does not support 48KHz sample rate. "
                                                         "Please select another ASIO driver or switch to MME."));
    EXPECT_EQ(DriverProblem(only48k, 44100), std::string("Error: this driver does not support 44.1KHz sample rate. "
                                                         "Please select another ASIO driver or switch to MME."));
    EXPECT_EQ(DriverProblem(AsioDriverTest{}, 44100),
              std::string("Error: initializing this ASIO driver failed! Please choose another driver."));

    // The default name is not listed; the recommended entry goes first, then the device names in
    // order.
    EXPECT_EQ(WaveDeviceChoices(WaveDevices{"default", {"null", "hw:0"}}),
              (std::vector<std::string>{"Recommended sound device", "null", "hw:0"}));

    test::ScriptedPrompts prompts;
    AudioDeviceSettings settings;
    // Choosing the rate already set changes nothing and shows nothing; a new rate is stored and a
    // note is shown.
    ChooseSampleRate(settings, 44100, prompts);
    EXPECT_TRUE(prompts.messages.empty());
    ChooseSampleRate(settings, 48000, prompts);
    EXPECT_EQ(settings.sampRate, 48000);
    EXPECT_EQ(prompts.messages,
              std::vector<std::string>{"Note: If you change samplerates, it is recommended to close and reopen the "
                                       "song you're currently working on. This ensures all open plugins will adjust to "
                                       "the new sample rate properly."});
}

}  // namespace
}  // namespace velmoran
