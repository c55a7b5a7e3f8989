// The editing commands through the studio's edit path: each is one undo step named as the
// Edit menu shows it; undone, the song file's bytes are those from before it, redone those
// from after it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/Studio.h"
#include "common/BinaryWriter.h"
#include "files/SongFile.h"
#include "files/SongPlugins.h"
#include "support/ScriptedPrompts.h"
#include "support/SongBytes.h"
#include "support/SongFixtures.h"
#include "support/TestPlugins.h"
#include "tools/ChannelKind.h"
#include "tools/EventListEditor.h"
#include "tools/Quantizer.h"
#include "tools/RangeOperations.h"

namespace velmoran {
namespace {

using test::ExamplePlugin;

class EditCommandsTest : public ::testing::Test {
protected:
    test::ScriptedPrompts prompts;
    Studio studio{prompts};
    Song& song = studio.song();
    EditPath& edits = studio.edits();
    Clipboard clipboard;
    RangeCommands range{edits, clipboard, prompts};

    // The song as the song file holds it, plug-in states included.
    std::vector<unsigned char> Bytes() { return test::SongFileBytes(song, &studio.plugins()); }

    // Measures `first`..`last` - 1 of channels a..b in the overview (24 steps a measure).
    static EditFocus Overview(int first, int last, int a, int b) {
        EditFocus focus;
        focus.view = EditView::Overview;
        focus.channel = a;
        focus.selection = {first * 24, last * 24, a, b};
        return focus;
    }
};

struct Row {
    const char* undoName;  // as the Edit menu shows it after "Undo "
    std::function<bool()> run;
};

TEST_F(EditCommandsTest, EveryCommandIsOneNamedStepThatUndoesAndRedoesToTheBytes) {
    test::FillRichSong(song, 3);
    for (int s = 0; s < 3; ++s) song.At(s).channels[7].plugin = nullptr;  // the fixture's references have no library
    ASSERT_NE(edits.LoadInstrument(0, 8, ExamplePlugin("velmoran_poly")), nullptr);
    ASSERT_NE(edits.LoadEffect(0, 2, 0, ExamplePlugin("velmoran_chorus")), nullptr);
    edits.History().Clear();
    range.Copy(Overview(0, 2, 4, 5));

    EditFocus channelView;
    channelView.channel = 4;
    channelView.playMeasure = 1;
    channelView.playStep = 5;
    EditFocus clearFocus;
    clearFocus.channel = 8;
    const QuantizerDialog grid = [] { return std::optional<QuantizeGrid>(QuantizeGrid{8, 8}); };
    const ControllerRangeDialog ramp = [](const ControllerRangeOffer&) {
        return std::optional<ControllerRangeChoice>(ControllerRangeChoice{10, 100, controller::kPan});
    };

    const Row rows[] = {
        {"Paste", [&] { return range.Paste(Overview(1, 2, 1, 1)); }},
        {"Paste mix", [&] { return range.PasteMix(channelView); }},
        {"Paste to one track", [&] { return range.PasteToOneTrack(Overview(0, 1, 3, 3)); }},
        {"Cut", [&] { return range.Cut(Overview(0, 1, 2, 3)); }},
        {"Delete measures", [&] { return range.Delete(Overview(1, 2, 0, 9)); }},
        {"Insert measures", [&] { return range.Insert(Overview(0, 1, 0, 9)); }},
        {"Transpose", [&] { return range.Transpose(Overview(0, 3, 4, 6), -1); }},
        {"Octave", [&] { return range.Transpose(Overview(0, 3, 4, 5), 12); }},
        {"Fade in", [&] { return range.FadeIn(Overview(0, 1, 1, 2)); }},
        {"Fade out", [&] { return range.FadeOut(Overview(2, 3, 3, 3)); }},
        {"Controller range", [&] { return range.ControllerRange(Overview(0, 2, 5, 5), ramp); }},
        // The channels with plug-ins (2, 8) keep events: a channel without them takes its
        // plug-ins' live state into the song when saved, which is no part of these steps.
        {"Remove tweaking", [&] { return range.RemoveTweaking(Overview(0, 2, 3, 7)); }},
        {"Remove volume changes", [&] { return range.RemoveVolumeChanges(Overview(0, 4, 3, 7)); }},
        {"Quantize", [&] { return QuantizeSelection(edits, Overview(0, 3, 4, 8), prompts, grid); }},
        {"Edit controller list", [&] {
             EventListEditor list(edits, 0, 3);
             list.Delete(0);
             list.Ok();
             return true;
         }},
        {"Choose program", [&] {
             edits.ChooseProgram(0, 8, 3);
             return true;
         }},
        {"Patch breeder", [&] {
             PatchBreeder& breeder = studio.breeder();
             if (!breeder.Bind(edits, 0, 8) || !breeder.Fill()) return false;
             breeder.Generate();
             breeder.Done();
             return true;
         }},
        {"Change channel kind", [&] { return ChangeChannelKind(edits, prompts, 0, 4, ChannelKind::Vsti); }},
        {"Change channel kind", [&] {
             prompts.answers = {Answer::Yes};  // drum notes would be lost
             return ChangeChannelKind(edits, prompts, 0, 0, ChannelKind::Sampler);
         }},
        {"Clear channel", [&] { return range.ClearChannel(clearFocus); }},
        {"Rename segment", [&] {
             studio.segments().Rename(1, "Bridge");
             return true;
         }},
        {"Duplicate segment", [&] { return studio.segments().Duplicate(1) == 3; }},
        {"Delete segment", [&] { return studio.segments().Delete(1); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.undoName);
        const std::size_t steps = edits.History().Count();
        const auto before = Bytes();
        ASSERT_TRUE(row.run());
        const auto after = Bytes();
        ASSERT_NE(before, after) << "the command changed nothing";
        EXPECT_EQ(edits.History().Count(), steps + 1) << "one step";
        EXPECT_EQ(edits.UndoName(), row.undoName);
        ASSERT_TRUE(edits.Undo());
        EXPECT_TRUE(Bytes() == before) << "undo";
        EXPECT_EQ(edits.RedoName(), row.undoName);
        ASSERT_TRUE(edits.Redo());
        EXPECT_TRUE(Bytes() == after) << "redo";
    }
    while (edits.Undo()) {
    }
    EXPECT_FALSE(edits.Modified());
}

// The song file keeps frozen audio beside it, so this step is checked on the channel.
TEST_F(EditCommandsTest, AKindButtonOnAFrozenChannelUnfreezesItAsOneStep) {
    Channel& channel = song.At(0).channels[6];
    channel.frozen = true;
    channel.frozenAudio.assign(16, 0.25f);
    prompts.answers = {Answer::Yes};
    EXPECT_FALSE(ChangeChannelKind(edits, prompts, 0, 6, ChannelKind::Vsti)) << "the kind stays";
    EXPECT_FALSE(channel.frozen);
    EXPECT_TRUE(channel.frozenAudio.empty());
    EXPECT_EQ(edits.UndoName(), "Unfreeze channel");
    ASSERT_TRUE(edits.Undo());
    EXPECT_TRUE(channel.frozen);
    EXPECT_EQ(channel.frozenAudio, std::vector<float>(16, 0.25f));
    ASSERT_TRUE(edits.Redo());
    EXPECT_FALSE(channel.frozen);
}

// The commands refused for want of a range or a second segment leave no step behind.
TEST_F(EditCommandsTest, RefusedCommandsLeaveNoStep) {
    EditFocus nothing;
    EXPECT_FALSE(range.Delete(nothing));
    EXPECT_FALSE(range.FadeIn(nothing));
    EXPECT_FALSE(QuantizeSelection(edits, nothing, prompts, [] { return std::optional<QuantizeGrid>(); }));
    EXPECT_FALSE(studio.segments().Delete(0));
    studio.segments().Rename(0, song.At(0).name);  // the same name
    EXPECT_EQ(edits.History().Count(), 0u);
    EXPECT_FALSE(edits.Modified());
}

}  // namespace
}  // namespace velmoran
