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
        ASSERT_TRUE(audio.Open(settings));
        audio.Play();
        // Buffers the engine rendered: wave output renders one per finished buffer after
        // the three silent ones; JACK counts its rendered halves.
        while (audio.FramesPlayed() < 256 * 95) audio.Dispatch(20ms);
        audio.Dispatch();
        const long long rendered = audio.FramesPlayed() / 256;
        audio.Close();
        ASSERT_GE(rendered, 90);
        EXPECT_GE(static_cast<long long>(levels.size()), rendered / 30 - 1);
        EXPECT_LE(static_cast<long long>(levels.size()), rendered / 30 + 1);
        for (int level : levels) EXPECT_TRUE(level >= 0 && level <= 6) << level;
    }
}

}  // namespace
}  // namespace velmoran
