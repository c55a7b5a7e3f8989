/*
 * Tests the wave output path, in which WaveOutput takes buffers rendered by the Engine and writes
 * them through an ALSA PCM. Completion notifications go through DeviceNotifications and are
 * dispatched either by the test thread or, as one test shows, not at all while a writer thread
 * keeps rendering. The tests capture the played samples with ALSA's file device and compare them
 * with an offline render. They also check that a busy or locked engine gets silence without its
 * transport moving, that a failed open is logged and can be retried, and how TEnhWaveOut counts,
 * returns and drops queued buffers. The last test maps device settings to device slots.
 */
#include "devices/WaveOutput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <tuple>
#include <vector>

#include "support/ScriptedPrompts.h"
#include "support/TempDir.h"
#include "support/ToneSong.h"

namespace velmoran {
namespace {

using namespace std::chrono_literals;

// Every test waits at least past these frames before expecting song data or whole buffers.
constexpr int kSilentFrames = 3 * 128;  // the three silent buffers queued at opening

// ALSA's "file" device: a real PCM that keeps a raw copy of what it plays (then discards it).
WaveDevices FileCapture(const std::string& path) {
    WaveDevices devices;
    // The mapper is the device string used for setting -1, the "device #-1" of the log. The path
    // is quoted inside the ALSA device string.
    devices.mapper = "file:FILE='" + path + "',FORMAT=raw";
    return devices;
}

std::vector<std::int16_t> ReadSamples(const std::string& path) {
    const auto bytes = test::ReadBytes(path);
    // The raw file holds 16-bit samples as played. A trailing odd byte is dropped by the division.
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// The live and offline renders start the same way: 44100 Hz, song mode, rewind, the first segment
// of the arrangement, then play. That makes their sample streams comparable.
void StartSong(Engine& engine, Song& song) {
    engine.Prepare(44100);
    engine.transport().SetSongMode(true);
    engine.transport().Rewind();
    engine.transport().SelectSegment(song.arrangement[0]);
    engine.transport().Play();
}

// The buffers the engine renders from the song's start, rendered offline.
std::vector<std::int16_t> OfflineRender(int frames, int buffers) {
    Song song;
    test::FillToneSong(song);
    TVSTHost host;
    Engine engine(song, host, SilentPrompts());
    StartSong(engine, song);
    std::vector<std::int16_t> out;
    for (int b = 0; b < buffers; ++b) {
        engine.RenderBuffer(frames);
        // Each buffer adds 2 * frames samples, the two channels interleaved.
        out.insert(out.end(), engine.Int16Output(), engine.Int16Output() + 2 * frames);
    }
    return out;
}

// Members are built in declaration order, so song, host and log exist before the engine, and the
// engine, busy state and notifications exist before the output. The tone song is filled only in
// the constructor body, after all of them are built.
struct LiveRig {
    Song song;
    TVSTHost host;
    test::ScriptedPrompts log;
    Engine engine{song, host, log};
    BusyState busy;
    DeviceNotifications notifications;
    WaveOutput output{engine, busy, log, notifications};
    LiveRig() { test::FillToneSong(song); }
    // Dispatches notifications on this thread in waits of up to 100 ms until the output has
    // written the given number of frames. There is no time limit.
    void PlayUntil(long long frames) {
        while (output.FramesWritten() < frames) notifications.WaitAndDispatch(100ms);
    }
};

TEST(WaveOutput, HandsTheDeviceEachBufferRenderedTheTimeBefore) {
    test::TempDir dir;
    const std::string raw = dir.File("played.raw");
    LiveRig rig;
    StartSong(rig.engine, rig.song);
    AudioDeviceSettings settings;
    settings.MMEbufferSize = 1024;
    // MMEbufferSize is the frame count of every song buffer handed to the device here.
    ASSERT_TRUE(rig.output.Open(settings, FileCapture(raw)));
    rig.PlayUntil(kSilentFrames + 1024 * 16);
    rig.output.Close();
    EXPECT_EQ(rig.log.logLines, (std::vector<std::string>{"Initialized MME, device #-1 @ 44100Hz.",
                                                          "WaveOut Device was opened.",
                                                          "WaveOut Device was closed."}));

    // Three silent buffers, then the buffer due before anything was rendered (silence),
    // then the song exactly as an offline render gives it, in order.
    const auto played = ReadSamples(raw);
    // The leading silence is two channels times the three silent buffers plus one 1024-frame
    // buffer, 2 * (384 + 1024) = 2816 samples.
    const std::size_t lead = 2 * (kSilentFrames + 1024);
    // At least twelve song buffers must follow the silent lead.
    ASSERT_GE(played.size(), lead + 2 * 1024 * 12);
    EXPECT_TRUE(std::all_of(played.begin(), played.begin() + static_cast<long>(lead), [](auto s) { return s == 0; }));
    // Only whole buffers are compared: the integer division drops a partly captured last buffer.
    const int buffers = static_cast<int>((played.size() - lead) / (2 * 1024));
    const auto expected = OfflineRender(1024, buffers);
    const std::vector<std::int16_t> song(played.begin() + static_cast<long>(lead),
                                         played.begin() + static_cast<long>(lead + expected.size()));
    // The live song must match the offline render bit for bit, one buffer later than it was due.
    EXPECT_TRUE(song == expected);
    EXPECT_GT(*std::max_element(song.begin(), song.end()), 1000) << "the song, not silence";
}

// While Busy::Rendering is set, the output must not advance the engine at all.
TEST(WaveOutput, ABusyEngineGetsSilenceAndIsNotAdvanced) {
    test::TempDir dir;
    const std::string raw = dir.File("busy.raw");
    LiveRig rig;
    StartSong(rig.engine, rig.song);
    rig.busy.Set(Busy::Rendering, true);
    AudioDeviceSettings settings;
    ASSERT_TRUE(rig.output.Open(settings, FileCapture(raw)));
    rig.PlayUntil(kSilentFrames + 128 * 40);
    rig.output.Close();
    const auto played = ReadSamples(raw);
    // At least as many samples must have been played as PlayUntil waited for, two per frame.
    EXPECT_GE(played.size(), 2u * (kSilentFrames + 128 * 40));
    EXPECT_EQ(played.size() % 256, 0u) << "only the 128-frame silent buffer was queued";
    EXPECT_TRUE(std::all_of(played.begin(), played.end(), [](auto s) { return s == 0; }));
    // The transport is still at step 0 and tick 0, so no buffer was rendered from the engine.
    EXPECT_EQ(rig.engine.transport().Step(), 0);
    EXPECT_EQ(rig.engine.transport().Tick(), 0);
}

// The song moves on while this thread (the user-interface thread) dispatches nothing, and
// an edit holding the engine lock gets silence while the song stands still.
TEST(WaveOutput, TheWriterThreadRendersAndAnEditHoldingTheLockGetsSilence) {
    LiveRig rig;
    StartSong(rig.engine, rig.song);
    // With song mode off, the current segment repeats, so the position keeps changing for as long
    // as the test runs.
    rig.engine.transport().SetSongMode(false);
    AudioDeviceSettings settings;
    settings.MMEbufferSize = 256;
    // ALSA's null device: the mapper is "null" and no names are listed.
    ASSERT_TRUE(rig.output.Open(settings, WaveDevices{"null", {}}));
    // Packs measure, step and tick into one number read under the engine lock. For example,
    // measure 1, step 3, tick 20 gives (100 + 3) * 1000 + 20 = 103020.
    auto position = [&] {
        std::lock_guard lock(rig.engine.Lock());
        const Transport& t = rig.engine.transport();
        return (t.Measure() * 100 + t.Step()) * 1000 + t.Tick();
    };
    // The null device takes data at once: the segment plays round and round.
    const int first = position();
    // The wait is bounded at five seconds, so a writer that never renders fails the check instead
    // of hanging.
    const auto give_up = std::chrono::steady_clock::now() + 5s;
    while (position() == first && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(1ms);
    EXPECT_NE(position(), first) << "rendered without this thread's help";
    {
        // Holding the engine lock for 100 ms stands in for an edit. The writer must keep writing
        // silence meanwhile and leave the transport where it was.
        std::lock_guard edit(rig.engine.Lock());
        const Transport& t = rig.engine.transport();
        const int measure = t.Measure(), step = t.Step(), tick = t.Tick();
        const long long frames = rig.output.FramesWritten();
        std::this_thread::sleep_for(100ms);
        EXPECT_GT(rig.output.FramesWritten(), frames) << "the output went on";
        EXPECT_EQ(std::tie(measure, step, tick), std::make_tuple(t.Measure(), t.Step(), t.Tick()));
    }
    rig.output.Close();
}

TEST(WaveOutput, ADeviceThatCannotOpenIsLoggedAndTheProgramRunsOn) {
    struct Case {
        const char* what;
        WaveDevices devices;
        int setting;
    } cases[] = {
        {"the default device is missing", {"velmoran-no-such-device", {}}, -1},
        {"device number beyond the list", {"null", {"null"}}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LiveRig rig;
        AudioDeviceSettings settings;
        settings.MMEsoundCard = c.setting;
        // Both cases fail alike, with the single warning below as the only log line.
        EXPECT_FALSE(rig.output.Open(settings, c.devices));
        EXPECT_FALSE(rig.output.IsOpen());
        EXPECT_EQ(rig.log.logLines,
                  std::vector<std::string>{"Warning: MME could not be initialized. "
                                           "This computer may not have a soundcard!"});
        // Nothing is left half-open: the next attempt with a device that exists works.
        settings.MMEsoundCard = -1;
        // The same WaveOutput opens a device that exists right after the failure, and must then
        // play.
        EXPECT_TRUE(rig.output.Open(settings, WaveDevices{"null", {}}));
        rig.PlayUntil(kSilentFrames + 2048 * 2);
        rig.output.Close();
    }
}

TEST(TEnhWaveOut, ClosingFreesTheQueueAndLateNotificationsReachNoOne) {
    DeviceNotifications notifications;
    int done = 0, closed = 0;
    {
        // The device is built inside a scope so that it is destroyed before the notifications are
        // dispatched.
        TEnhWaveOut out(notifications, WaveDevices{"null", {}});
        // Channels, rate and bits are set before Open, which opens the device with them.
        out.channels = 2;
        out.samples = 44100;
        out.SampleBits = 16;
        out.OnDone = [&] { ++done; };
        out.OnClose = [&] { ++closed; };
        const std::vector<std::uint8_t> block(4096, 0);
        // Write returns false and queues nothing before Open.
        EXPECT_FALSE(out.Write(block.data(), 4096)) << "nothing is queued while closed";
        ASSERT_TRUE(out.Open());
        for (int i = 0; i < 5; ++i) EXPECT_TRUE(out.Write(block.data(), 4096));
        // Queued counts buffers handed to the device and not yet returned.
        EXPECT_EQ(out.Queued(), 5);
        // A notification for a buffer that is not queued frees nothing and reports nothing.
        out.HandleMessage({device_messages::kWaveDone, 0, 999});
        EXPECT_EQ(out.Queued(), 5);
        // Close runs OnClose once, empties the queue and leaves the device closed, all without
        // running OnDone.
        out.Close();
        EXPECT_EQ(closed, 1);
        EXPECT_FALSE(out.IsOpen());
        EXPECT_EQ(out.Queued(), 0);
    }
    // The writer has posted "finished" for the buffers; the device is gone, so those
    // notifications reach no one.
    notifications.Dispatch();
    EXPECT_EQ(done, 0);
    // The dispatch consumes the stale notifications, so nothing stays pending.
    EXPECT_EQ(notifications.Pending(), 0u);
}

// Stop hands back each of the six queued buffers exactly once. After one dispatch, OnDone has run
// six times and the device reports that it is not playing.
TEST(TEnhWaveOut, StopReturnsEveryQueuedBufferOnce) {
    DeviceNotifications notifications;
    TEnhWaveOut out(notifications, WaveDevices{"null", {}});
    out.channels = 2;
    out.samples = 44100;
    out.SampleBits = 16;
    int done = 0;
    out.OnDone = [&] { ++done; };
    ASSERT_TRUE(out.Open());
    const std::vector<std::uint8_t> block(8192, 0);
    for (int i = 0; i < 6; ++i) out.Write(block.data(), 8192);
    out.Stop();
    notifications.Dispatch();
    EXPECT_EQ(done, 6);
    EXPECT_FALSE(out.Playing());
}

TEST(WaveDevices, SettingToDevice) {
    // Settings 0 to 9 pick wvDevice0 to wvDevice9. Every other value, such as 10, 12 or -2, falls
    // back to the mapper.
    const std::pair<int, TEWDev> cases[] = {{-1, TEWDev::wvMapper}, {0, TEWDev::wvDevice0},  {9, TEWDev::wvDevice9},
                                            {10, TEWDev::wvMapper}, {12, TEWDev::wvMapper}, {-2, TEWDev::wvMapper}};
    for (const auto& [setting, device] : cases) EXPECT_EQ(WaveDeviceFromSetting(setting), device) << setting;
    const WaveDevices system = WaveDevices::FromSystem();
    // FromSystem lists at most ten names, one for each device slot, and ALSA's null device must be
    // among them.
    EXPECT_LE(system.names.size(), 10u);
    EXPECT_NE(std::find(system.names.begin(), system.names.end(), "null"), system.names.end())
        << "the ALSA null device is listed";
}

}  // namespace
}  // namespace velmoran
