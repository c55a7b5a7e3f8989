#include "devices/AudioOutput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "support/JackServer.h"
#include "support/ScriptedPrompts.h"
#include "support/ToneSong.h"

namespace velmoran {
namespace {

using namespace std::chrono_literals;

// The CPU indicator is redrawn once per 30 buffers the output took from the engine, on the
// thread that dispatches, for both outputs.
TEST(AudioOutput, TheCpuIndicatorIsRedrawnEveryThirtiethBuffer) {
    const auto names = WaveDevices::FromSystem().names;
    const auto null = std::find(names.begin(), names.end(), "null");
    ASSERT_NE(null, names.end());
    test::JackServer server;
    ASSERT_TRUE(server.Running());
    for (const bool jack : {false, true}) {
        SCOPED_TRACE(jack ? "JACK" : "wave output");
        Song song;
        test::FillToneSong(song);
        TVSTHost host;
        test::ScriptedPrompts prompts;
        Engine engine(song, host, prompts);
        BusyState busy;
        AsioDrivers drivers;
        AudioOutput audio(engine, busy, prompts, drivers);
        AudioDeviceSettings settings;
        settings.useASIO = jack ? 0 : -1;
        settings.MMEsoundCard = static_cast<int>(null - names.begin());
        settings.MMEbufferSize = 256;
        settings.ASIObufferSize = 256;
        std::vector<int> levels;
        // The play-state snapshot the window reads carries the same level.
        audio.OnCpuLevel = [&](int level) {
            levels.push_back(level);
            EXPECT_EQ(engine.playState().Read().processorLoad, level);
        };
        // Buffers the engine rendered (the wave output also writes short silences while the
        // engine is held, which are no buffers of the song's: the "null" device takes them
        // as fast as they come).
        auto renderedSoFar = [&] {
            return jack ? audio.FramesPlayed() / 256 : audio.wave().BuffersRendered();
        };
        ASSERT_TRUE(audio.Open(settings));
        audio.Play();
        while (renderedSoFar() < 95) audio.Dispatch(20ms);
        audio.Dispatch();
        const long long rendered = renderedSoFar();
        // The writer renders on while this thread looks; what it rendered until the output
        // closed is metered by the next dispatch.
        audio.Close();
        audio.Dispatch();
        const long long renderedUntilClosed = std::max(rendered, renderedSoFar());
        ASSERT_GE(rendered, 90);
        EXPECT_GE(static_cast<long long>(levels.size()), rendered / 30 - 1);
        EXPECT_LE(static_cast<long long>(levels.size()), renderedUntilClosed / 30 + 1);
        for (int level : levels) EXPECT_TRUE(level >= 0 && level <= 6) << level;
    }
}

}  // namespace
}  // namespace velmoran
