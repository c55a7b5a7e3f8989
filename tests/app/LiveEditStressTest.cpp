// Editing while the song plays: a JACK server of the test's own plays the heaviest song
// while the test's thread (the user-interface thread) edits, undoes, redoes and loads and
// removes plug-ins through the edit path. Under ThreadSanitizer this is the race check of
// the live program; everywhere it checks that the output keeps going and nothing breaks.
//
// VELMORAN_STRESS_SECONDS sets how long it runs (the sanitizer stage runs it for 20 s).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>

#include "app/Studio.h"
#include "support/JackServer.h"
#include "support/ScriptedPrompts.h"
#include "support/TestPlugins.h"
#include "support/WorstCaseSong.h"

namespace velmoran {
namespace {

using namespace std::chrono_literals;

double StressSeconds() {
    const char* text = std::getenv("VELMORAN_STRESS_SECONDS");
    const double seconds = text ? std::atof(text) : 3.0;
    return seconds > 0 ? seconds : 3.0;
}

TEST(LiveEditStress, EditsUndoAndPluginChangesWhileJackPlays) {
    test::JackServer server(44100, 256);
    ASSERT_TRUE(server.Running());
    test::ScriptedPrompts prompts;
    Studio studio(prompts);
    test::FillWorstCaseSong(studio.song());
    studio.song().CreateSegment();
    studio.song().arrangement[1] = 1;
    studio.engine().Prepare(44100);

    AudioDeviceSettings settings;
    settings.useASIO = 0;
    settings.ASIOsoundCard = 0;
    settings.ASIObufferSize = 256;
    ASSERT_TRUE(studio.audio().Open(settings)) << ::testing::PrintToString(prompts.logLines);
    EditPath& edits = studio.edits();
    edits.Locked([&] {
        Transport& transport = studio.engine().transport();
        transport.SetSongMode(true);
        transport.SetLoop(true);
        transport.Rewind();
        transport.SelectSegment(0);
    });
    studio.audio().Play();

    const std::string chorus = test::ExamplePlugin("velmoran_chorus");
    const std::string synth = test::ExamplePlugin("velmoran_poly");
    std::mt19937 random(7);
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::duration<double>(StressSeconds());
    const long long framesAtStart = studio.audio().FramesPlayed();
    int rounds = 0;
    while (std::chrono::steady_clock::now() < end) {
        const int channel = static_cast<int>(random() % limits::kChannels);
        switch (random() % 8) {
            case 0:
            case 1:
                edits.Run("Add note", EditScope{}.Notes(0, channel), [&](Song& song) {
                    notes::Add(song.At(0).notes[channel], 0, static_cast<int>(random() % 32), 2, false, -1,
                               channel, 100, 60);
                });
                break;
            case 2:
                edits.BeginGesture("Volume");
                for (int move = 0; move < 5; ++move)
                    edits.Run("Volume", EditScope{}.Settings(0, channel),
                              [&](Song& song) { song.At(0).channels[channel].volume = 0.1 * move; });
                edits.EndGesture();
                break;
            case 3:
                edits.Run("Set event", EditScope{}.Events(0), [&](Song& song) {
                    events::Set(song.At(0).events, 0, static_cast<int>(random() % 128), channel, controller::kPan, 0.25);
                });
                break;
            case 4: edits.Undo(); break;
            case 5: edits.Redo(); break;
            case 6:
                if (edits.LoadEffect(0, channel, 0, chorus)) edits.RemoveEffect(0, channel, 0);
                if (edits.LoadEffect(-1, 0, 1, chorus)) edits.Undo();
                break;
            case 7:
                if (edits.LoadInstrument(1, 9, synth)) edits.Undo();
                if (edits.DuplicateSegment(1) > 0) edits.Undo();
                edits.Locked([&] { studio.engine().transport().Play(); });
                break;
        }
        edits.DrainNotices();
        studio.audio().Dispatch();
        ++rounds;
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The output went on asking for audio all the while (edits only ever make it render silence).
    const long long played = studio.audio().FramesPlayed() - framesAtStart;
    EXPECT_GT(played, static_cast<long long>(0.25 * elapsed * 44100)) << rounds << " rounds";
    EXPECT_GT(rounds, 20);
    studio.audio().Close();
}

}  // namespace
}  // namespace velmoran
