// The edit path: every command undone gives the song file's bytes from before it, and
// redone the bytes from after it; gestures, the memory bound and the clean point.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/Studio.h"
#include "common/BinaryWriter.h"
#include "files/SongFile.h"
#include "files/SongJson.h"
#include "support/SongCompare.h"
#include "files/SongPlugins.h"
#include "support/ScriptedPrompts.h"
#include "support/SongBytes.h"
#include "support/SongFixtures.h"
#include "support/TestPlugins.h"
#include "tools/EditPath.h"

namespace velmoran {
namespace {

using test::ExamplePlugin;

// Builds its own EditPath over the studio's song, engine and plug-ins with a local mutex, so most
// tests here record into `edits`; the recording test further down goes through studio.edits()
// instead.
class EditPathTest : public ::testing::Test {
protected:
    test::ScriptedPrompts prompts;
    Studio studio{prompts};
    Song& song = studio.song();
    std::mutex lock;
    EditPath edits{song, studio.engine(), studio.plugins(), lock, prompts};

    // The song as the song file holds it, plug-in states included.
    std::vector<unsigned char> Bytes() { return test::SongFileBytes(song, &studio.plugins()); }
};

// One row of the table: a label for the trace and the edit it makes through the path.
struct Command {
    const char* name;
    std::function<void(EditPath&, Song&)> run;
};

TEST_F(EditPathTest, EveryCommandUndoesToTheBytesBeforeAndRedoesToTheBytesAfter) {
    test::FillRichSong(song, 3);
    for (int s = 0; s < 3; ++s) song.At(s).channels[7].plugin = nullptr;  // the fixture's references have no library
    ASSERT_NE(edits.LoadInstrument(1, 8, ExamplePlugin("velmoran_poly")), nullptr);
    ASSERT_NE(edits.LoadEffect(1, 2, 0, ExamplePlugin("velmoran_chorus")), nullptr);
    // Clearing after setup makes the loaded plug-ins part of the starting state, so the undo loop
    // at the end arrives at an unmodified song.
    edits.History().Clear();

    // Each row touches a different part of the song: notes, events, channel settings, header,
    // arrangement, samples, segment names, whole segments and plug-ins. The scope passed to Run
    // names the parts captured for undo.
    const Command commands[] = {
        {"Add note", [](EditPath& e, Song&) {
             e.Run("Add note", EditScope{}.Notes(0, 1), [](Song& s) { notes::Add(s.At(0).notes[1], 1, 3, 4, false, -1, 0, 90, 62); });
         }},
        {"Set event", [](EditPath& e, Song&) {
             e.Run("Set event", EditScope{}.Events(2), [](Song& s) { events::Set(s.At(2).events, 0, 5, 4, controller::kPan, 0.7); });
         }},
        {"Strip", [](EditPath& e, Song&) {
             e.Run("Volume", EditScope{}.Settings(0, 3), [](Song& s) { s.At(0).channels[3].volume = 0.91; });
         }},
        {"Tempo", [](EditPath& e, Song&) { e.Run("Tempo", EditScope{}.Header(), [](Song& s) { s.tempo = 97; }); }},
        {"Arrangement", [](EditPath& e, Song&) {
             // Changing the arrangement also recomputes the song length, so the header is in the
             // scope as well.
             e.Run("Arrange", EditScope{}.Arrangement().Header(), [](Song& s) { s.arrangement[3] = 2; s.RecomputeSongLength(); });
         }},
        {"Samples", [](EditPath& e, Song& song) {
             // Removing a sample's uses reaches into the segments, so every segment of the song is
             // in the scope.
             e.Run("Delete sample", EditScope{}.Samples().AllSegments(song), [](Song& s) {
                 s.RemoveSampleUses(s.SampleCount() - 1);
                 s.samples[s.SampleCount() - 1].Reset();
                 s.RebuildSampleLists();
             });
         }},
        {"Rename", [](EditPath& e, Song&) { e.Run("Rename", EditScope{}.Meta(1), [](Song& s) { s.At(1).name = "Bridge"; }); }},
        {"Duplicate with plug-ins", [](EditPath& e, Song&) { ASSERT_EQ(e.DuplicateSegment(1), 3); }},
        {"Delete with plug-ins", [](EditPath& e, Song&) { ASSERT_TRUE(e.DeleteSegment(1)); }},
        {"New segment", [](EditPath& e, Song&) { ASSERT_EQ(e.NewSegment(), 3); }},
        {"Load instrument", [](EditPath& e, Song&) { ASSERT_NE(e.LoadInstrument(0, 9, ExamplePlugin("velmoran_poly")), nullptr); }},
        {"Replace instrument", [](EditPath& e, Song&) { ASSERT_NE(e.LoadInstrument(1, 8, ExamplePlugin("velmoran_poly")), nullptr); }},
        {"Unload instrument", [](EditPath& e, Song&) { e.RemoveInstrument(1, 8); }},
        {"Load master effect", [](EditPath& e, Song&) { ASSERT_NE(e.LoadEffect(-1, 0, 2, ExamplePlugin("velmoran_chorus")), nullptr); }},
        {"Remove effect", [](EditPath& e, Song&) { e.RemoveEffect(-1, 0, 2); }},
    };
    // Rows run in order, so each one starts from the state the previous row left after its redo.
    // Each row is checked twice, on the JSON text and on the song file's bytes.
    for (const Command& command : commands) {
        SCOPED_TRACE(command.name);
        const auto before = Bytes();
        const std::string beforeJson = SongToJson(song);
        command.run(edits, song);
        const auto after = Bytes();
        const std::string afterJson = SongToJson(song);
        ASSERT_NE(before, after) << "the command changed nothing";
        ASSERT_TRUE(edits.Undo());
        EXPECT_TRUE(test::SameText(SongToJson(song), beforeJson));
        EXPECT_TRUE(Bytes() == before);
        ASSERT_TRUE(edits.Redo());
        EXPECT_TRUE(test::SameText(SongToJson(song), afterJson));
        EXPECT_TRUE(Bytes() == after);
    }
    // And all the way back.
    while (edits.Undo()) {
    }
    EXPECT_FALSE(edits.Modified());
}

// Five note drags and a pan change, run between BeginGesture and EndGesture, become one history
// step under the gesture's name. The name "drag" given to each Run is never shown.
TEST_F(EditPathTest, AGestureIsOneStepNamedForIt) {
    const auto before = Bytes();
    edits.BeginGesture("Move note");
    for (int step = 0; step < 5; ++step)
        edits.Run("drag", EditScope{}.Notes(0, 0), [&](Song& s) {
            s.At(0).notes[0].Clear();
            notes::Add(s.At(0).notes[0], 0, step, 2, false, -1, 0, 100, 60);
        });
    edits.Run("drag", EditScope{}.Settings(0, 0), [](Song& s) { s.At(0).channels[0].pan = 0.2; });
    edits.EndGesture();
    EXPECT_EQ(edits.History().Count(), 1u);
    EXPECT_EQ(edits.UndoName(), "Move note");
    ASSERT_TRUE(edits.Undo());
    EXPECT_EQ(Bytes(), before);
    // The gesture was the only step, so once it is undone nothing is left to undo.
    EXPECT_FALSE(edits.CanUndo());
    EXPECT_EQ(edits.RedoName(), "Move note");
}

// Traced: edit 100, save, edit 110. Undoing 110 lands on the saved state, undoing 100 goes past
// it, and redoing 100 lands on it again.
TEST_F(EditPathTest, TheCleanPointFollowsSaveUndoAndRedo) {
    // Each call is one Tempo step.
    auto edit = [&](int value) { edits.Run("Tempo", EditScope{}.Header(), [&](Song& s) { s.tempo = value; }); };
    EXPECT_FALSE(edits.Modified());
    edit(100);
    EXPECT_TRUE(edits.Modified());
    edits.MarkSaved();
    EXPECT_FALSE(edits.Modified());
    edit(110);
    EXPECT_TRUE(edits.Modified());
    edits.Undo();
    EXPECT_FALSE(edits.Modified()) << "back where it was saved";
    edits.Undo();
    EXPECT_TRUE(edits.Modified());
    edits.Redo();
    EXPECT_FALSE(edits.Modified());
    // A new edit after undo drops the saved state's redo side: it can't be reached again.
    edits.Undo();
    edit(120);
    edits.Undo();
    EXPECT_TRUE(edits.Modified());
}

TEST_F(EditPathTest, TheHistoryDropsItsOldestStepsAtItsMemoryBound) {
    auto fullChannel = [](int i) {
        UndoStep step;
        step.name = "Paste " + std::to_string(i);
        step.image.segments.emplace_back().notes[0].resize(limits::kMaxNotes);
        return step;
    };
    // Measure fills in `bytes`, the size of one full-channel step; the limit allows two and a half
    // of them.
    UndoStep probe = fullChannel(0);
    probe.Measure();
    const std::size_t limit = probe.bytes * 5 / 2;  // room for two steps, not three
    UndoHistory history(limit);
    // Each push drops the oldest steps until the total fits, so after eight pushes only the two
    // newest steps remain.
    for (int i = 0; i < 8; ++i) history.Push(fullChannel(i));
    EXPECT_LE(history.Bytes(), limit);
    EXPECT_EQ(history.Count(), 2u);
    EXPECT_GE(history.Count(), 2u);
    EXPECT_EQ(history.NextUndo()->name, "Paste 7");
    history.Undone();
    ASSERT_NE(history.NextUndo(), nullptr);
    EXPECT_EQ(history.NextUndo()->name, "Paste 6") << "the newest steps stay";
    history.Undone();
    EXPECT_EQ(history.NextUndo(), nullptr);
    EXPECT_FALSE(history.AtCleanPoint()) << "the opened song's state was dropped";
}

// Recording happens on studio.edits(), the path the studio's Play and Pause work with, not on the
// fixture's own path.
TEST_F(EditPathTest, WhatPlaybackRecordsIsOneStepWhenItStops) {
    Engine& engine = studio.engine();
    engine.Prepare(44100);
    // Record mode is switched under the edit path's lock.
    studio.edits().Locked([&] { engine.transport().SetRecordMode(true); });
    const auto before = Bytes();
    studio.Play();
    for (int buffer = 0; buffer < 40; ++buffer) {
        // The knob move and the render happen together under the engine's lock, once for each of
        // the 40 buffers.
        std::lock_guard hold(engine.Lock());
        engine.transport().KnobMoved(2, controller::kVolume);  // the volume knob held moving
        engine.RenderBuffer(512);
    }
    // Pausing turns everything recorded since Play into one step named Record.
    studio.Pause();
    ASSERT_GT(song.At(0).events.Count(), 0) << "the knob moves were recorded";
    const auto recorded = Bytes();
    EXPECT_EQ(studio.edits().UndoName(), "Record");
    ASSERT_TRUE(studio.edits().Undo());
    EXPECT_EQ(song.At(0).events.Count(), 0);
    EXPECT_TRUE(Bytes() == before);
    ASSERT_TRUE(studio.edits().Redo());
    EXPECT_TRUE(Bytes() == recorded);

    // Playing in record mode without recording anything leaves no step.
    studio.edits().History().Clear();
    studio.Play();
    studio.Pause();
    EXPECT_FALSE(studio.edits().CanUndo());
}

TEST_F(EditPathTest, ListenersHearWhatChanged) {
    struct Recorder : ChangeListener {
        std::vector<ChangeNotice> heard;
        void Changed(const ChangeNotice& n) override { heard.push_back(n); }
    } recorder;
    edits.AddListener(&recorder);
    edits.Run("Add note", EditScope{}.Notes(0, 4), [](Song& s) { notes::Add(s.At(0).notes[4], 0, 0, 1, false, -1, 0, 100, 60); });
    // A Run sends its scope's change first, here the notes of segment 0 channel 4, and then a
    // Modified notice.
    EXPECT_EQ(recorder.heard, (std::vector<ChangeNotice>{{Change::Notes, 0, 4}, {Change::Modified}}));
    recorder.heard.clear();
    edits.Queue().Post({Change::Events, 0, 2});
    EXPECT_TRUE(recorder.heard.empty()) << "the render's notices wait for the drain";
    edits.DrainNotices();
    EXPECT_EQ(recorder.heard, (std::vector<ChangeNotice>{{Change::Events, 0, 2}}));
    edits.RemoveListener(&recorder);
}

}  // namespace
}  // namespace velmoran
