// Range commands on the current segment: the clipboard and the pastes, deleting and
// inserting measures, transposing, ramps and fades, removing events, clearing a channel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

#include "app/Studio.h"
#include "host/PluginLoader.h"
#include "support/ScriptedPrompts.h"
#include "support/TestPlugins.h"
#include "tools/PluginLists.h"
#include "tools/RangeOperations.h"

namespace velmoran {
namespace {

using NotePlace = std::tuple<int, int, int>;  // measure, step, pitch
using EventPlace = std::tuple<int, int, int, double>;  // position, channel, controller, value

// EditFocus selections count steps, so measure m starts at step m * kBar. The three-four test sets
// 24 steps per measure and writes its step values directly instead of using this constant.
constexpr int kBar = 32;  // steps per measure in 4/4

// Each test gets a fresh studio whose prompts record messages instead of showing them. Members are
// built in declaration order, so prompts exist before the studio, and the studio and clipboard
// exist before commands binds to them. The segment reference needs the song first.
class RangeTest : public ::testing::Test {
protected:
    test::ScriptedPrompts prompts;
    Studio studio{prompts};
    Song& song = studio.song();
    Clipboard clipboard;
    // The commands hold the studio's edit path, this fixture's clipboard and its prompts, so what
    // a command copies or reports can be read back directly from the clipboard and
    // prompts.messages.
    RangeCommands commands{studio.edits(), clipboard, prompts};
    Segment& segment = song.Current();

    // Only channel, place, pitch and length vary between tests. The other note arguments stay
    // fixed, so comparisons need only the NotePlace triple.
    void Note(int channel, int measure, int step, int pitch, int length = 1) {
        notes::Add(segment.notes[channel], measure, step, length, false, -1, -1, 90, pitch);
    }
    // Positions read back as measure * 1000 + tick. For example, measure 2 tick 17 is 2017, and
    // after a paste that moves it to measure 7 it reads 7017.
    void Event(int channel, int measure, int tick, int controllerNumber, double value) {
        events::Set(segment.events, measure, tick, channel, controllerNumber, value);
    }
    // Notes come back in storage order, not sorted. The expected vectors therefore show pasted
    // notes after the ones already there, such as {7, 5, 60} following {9, 0, 41}.
    std::vector<NotePlace> Notes(int channel) const {
        std::vector<NotePlace> out;
        for (const NoteEvent& n : segment.notes[channel].Items()) out.emplace_back(n.measure, n.step, n.pitch);
        return out;
    }
    // Events of one channel are sorted by position, then channel, controller and value. The
    // expectations are therefore independent of the order in which the commands stored them.
    std::vector<EventPlace> Events(int channel) const {
        std::vector<EventPlace> out;
        for (const ControllerEvent& e : segment.events.Items())
            if (e.channel == channel) out.emplace_back(e.position, e.channel, e.controller, e.value);
        std::sort(out.begin(), out.end());
        return out;
    }
    // The end measure is exclusive, so Overview(2, 4, ...) covers measures 2 and 3. Equal start
    // and end give an empty selection, which the commands treat as no selection. A channel range
    // of -1 means none.
    static EditFocus Overview(int startMeasure, int endMeasure, int first, int last) {
        EditFocus f;
        f.view = EditView::Overview;
        f.selection = {startMeasure * kBar, endMeasure * kBar, first, last};
        return f;
    }
};

// Copy measures 2-3 of channels 4-5 and paste at measure 7 on channel 1: the material lands
// on channels 1-2 and what stood there from measure 7 on moves two measures later.
TEST_F(RangeTest, PasteInOverviewInsertsTheClipboardAcrossChannels) {
    Note(4, 2, 5, 60, 3);
    Note(4, 3, 31, 61);
    Note(4, 4, 0, 99);          // outside the copied range
    Event(4, 2, 17, controller::kVolume, 0.25);
    // Tick 127 is the last tick of measure 3, so this event is still inside the copied range. The
    // next one, at measure 4 tick 0, is not.
    Event(5, 3, 127, 12, 0.75);  // channel 5 has events but no notes
    Event(5, 4, 0, 12, 0.1);     // outside
    Note(1, 6, 31, 40);
    Note(1, 7, 0, 41);
    Note(2, 9, 3, 42);
    Event(2, 7, 0, controller::kPan, 0.5);
    Event(2, 6, 0, controller::kPan, 0.4);

    // Copying covers steps 64 to 128 of channels 4 and 5. The clipboard therefore holds two
    // measures of material over two channels, including channel 5, which has events but no notes.
    commands.Copy(Overview(2, 4, 4, 5));
    ASSERT_FALSE(clipboard.Empty());
    EXPECT_EQ(clipboard.Length(), 2 * kBar);
    EXPECT_EQ(clipboard.ChannelCount(), 2);

    // Only the selection's start measure and first channel place the paste. The selection is one
    // measure wide, yet two measures land, on channels 1 and 2.
    ASSERT_TRUE(commands.Paste(Overview(7, 8, 1, 3)));
    // Channel 1's note at measure 6 stays in place. The one at measure 7 moves to 9 because two
    // measures were inserted. The copied notes from measures 2 and 3 land at 7 and 8.
    EXPECT_EQ(Notes(1), (std::vector<NotePlace>{{6, 31, 40}, {9, 0, 41}, {7, 5, 60}, {8, 31, 61}}));
    EXPECT_EQ(Notes(2), (std::vector<NotePlace>{{11, 3, 42}}));
    EXPECT_EQ(Events(1), (std::vector<EventPlace>{{7017, 1, controller::kVolume, 0.25}}));
    // Channel 2 gets channel 5's event and its own pan event opened out by two measures.
    EXPECT_EQ(Events(2), (std::vector<EventPlace>{{6000, 2, controller::kPan, 0.4},
                                                  {8127, 2, 12, 0.75},
                                                  {9000, 2, controller::kPan, 0.5}}));
    EXPECT_EQ(Notes(4).size(), 3u);  // the source is untouched
    // The segment length is one past the last used measure: channel 2's note now sits in measure
    // 11, giving 12.
    EXPECT_EQ(segment.length, 12);
}

TEST_F(RangeTest, PasteMixLaysTheClipboardOverTheMaterial) {
    Note(0, 0, 4, 50);
    Event(0, 0, 16, controller::kVolume, 0.9);
    Note(3, 5, 4, 70);
    Event(3, 5, 16, controller::kVolume, 0.2);
    commands.Copy(Overview(0, 1, 0, 0));
    // Mixing opens no gap. Measure 0 of channel 0 goes over measure 5 of channel 3 in place.
    ASSERT_TRUE(commands.PasteMix(Overview(5, 6, 3, 3)));
    // Two notes at the same step and pitch are both kept. The mixed-in one comes second in
    // storage.
    EXPECT_EQ(Notes(3), (std::vector<NotePlace>{{5, 4, 70}, {5, 4, 50}}));
    // The event at the same place and controller takes the clipboard's value.
    EXPECT_EQ(Events(3), (std::vector<EventPlace>{{5016, 3, controller::kVolume, 0.9}}));
}

TEST_F(RangeTest, PasteTargetsAndChannelChoices) {
    for (int c = 0; c < 3; ++c) {
        Note(c, 0, 1, 60 + c);
        Event(c, 0, 8, 5, 0.1 * (c + 1));
    }
    // The clipboard now holds three channels, each with one note at step 1 and one event at tick 8
    // of measure 0.
    commands.Copy(Overview(0, 1, 0, 2));

    // Near the last channel, what belongs to channels past 9 is dropped.
    ASSERT_TRUE(commands.PasteMix(Overview(1, 2, 8, 9)));
    // Clipboard channel 0 goes to 8 and channel 1 to 9. Channel 2 would go to 10 and is dropped.
    EXPECT_EQ(Notes(8), (std::vector<NotePlace>{{1, 1, 60}}));
    EXPECT_EQ(Notes(9), (std::vector<NotePlace>{{1, 1, 61}}));
    EXPECT_EQ(Events(9), (std::vector<EventPlace>{{1008, 9, 5, 0.2}}));

    // In the channel view the play cursor is the target, and only the first channel goes.
    EditFocus channelView;
    // In the channel view the target comes from the play cursor, at measure 2 step 3. The note at
    // step 1 lands at step 4. The event at tick 8 moves by 3 steps of 4 ticks each and lands at
    // tick 20, read back as 2020.
    channelView.channel = 6;
    channelView.playMeasure = 2;
    channelView.playStep = 3;
    Note(7, 2, 0, 10);
    ASSERT_TRUE(commands.Paste(channelView));
    EXPECT_EQ(Notes(6), (std::vector<NotePlace>{{2, 4, 60}}));
    EXPECT_EQ(Events(6), (std::vector<EventPlace>{{2020, 6, 5, 0.1}}));
    EXPECT_EQ(Notes(7), (std::vector<NotePlace>{{2, 0, 10}}));  // no gap opened there

    // One track: every clipboard channel into the current one; the gap opens on all three.
    channelView.channel = 5;
    channelView.playMeasure = 4;
    channelView.playStep = 0;
    Note(7, 4, 2, 11);
    // The clipboard's length is one measure. Channel 7's note at measure 4 moves to 5, while its
    // note at measure 2, before the target, stays.
    ASSERT_TRUE(commands.PasteToOneTrack(channelView));
    EXPECT_EQ(Notes(5), (std::vector<NotePlace>{{4, 1, 60}, {4, 1, 61}, {4, 1, 62}}));
    EXPECT_EQ(Events(5), (std::vector<EventPlace>{{4008, 5, 5, 0.1 * 3}}));  // the last one set wins
    EXPECT_EQ(Notes(7), (std::vector<NotePlace>{{2, 0, 10}, {5, 2, 11}}));

    // Nothing happens in the song view, nor in the overview without a channel range.
    EditFocus songView;
    songView.view = EditView::Song;
    songView.selection = {0, kBar, 0, 0};
    // The song view is not a paste target, so the command returns false even with a selection.
    EXPECT_FALSE(commands.Paste(songView));
    EXPECT_FALSE(commands.Paste(Overview(0, 1, -1, -1)));
    clipboard.Clear();
    EXPECT_FALSE(commands.PasteMix(Overview(0, 1, 0, 0)));
    // Channel 0 still has only its original note, so none of the refused pastes wrote to the
    // source channel.
    EXPECT_EQ(segment.notes[0].Count(), 1);
}

// Measures run from 0 to 511. Whatever a shift or paste would put at 512 or later is discarded.
TEST_F(RangeTest, NothingIsWrittenPastTheLastMeasure) {
    Note(0, 510, 8, 60);
    Note(0, 511, 31, 61);
    Event(0, 511, 100, controller::kVolume, 0.5);
    Note(1, 0, 0, 70);
    Note(1, 1, 0, 71);
    Event(1, 1, 0, controller::kPan, 0.3);

    // Inserting one measure at 500 moves the note at 510 to 511. The note and the event at 511
    // would reach 512, so both are gone.
    ASSERT_TRUE(commands.Insert(Overview(500, 501, 0, 0)));
    EXPECT_EQ(Notes(0), (std::vector<NotePlace>{{511, 8, 60}}));
    EXPECT_TRUE(Events(0).empty());
    EXPECT_EQ(segment.length, 512 - 1);  // held at the segment's limit

    commands.Copy(Overview(0, 2, 1, 1));
    // Channel 1's notes at measures 0 and 1 land at 510 and 511, and its pan event at measure 1
    // tick 0 becomes 511000.
    ASSERT_TRUE(commands.Paste(Overview(510, 511, 2, 2)));
    EXPECT_EQ(Notes(2), (std::vector<NotePlace>{{510, 0, 70}, {511, 0, 71}}));
    EXPECT_EQ(Events(2), (std::vector<EventPlace>{{511000, 2, controller::kPan, 0.3}}));
    // Pasting at 511 pushes channel 2's material there two measures past the end. Of the clipboard
    // itself only measure 0 fits, so note 70 now stands at 511 and note 71 is lost.
    ASSERT_TRUE(commands.Paste(Overview(511, 512, 2, 2)));
    EXPECT_EQ(Notes(2), (std::vector<NotePlace>{{510, 0, 70}, {511, 0, 70}}));
    EXPECT_TRUE(Events(2).empty());  // its event went past the end with the insert
}

// Offsets of more than 255 measures survive the clipboard; a frozen target gets nothing.
TEST_F(RangeTest, LongRangesKeepTheirMeasuresAndFrozenTargetsStayAsTheyAre) {
    Note(0, 0, 1, 60);
    Note(0, 300, 2, 61);
    Event(0, 300, 9, controller::kPan, 0.5);
    // Measures 0 to 300 are copied, so the second note's offset is 300 measures.
    commands.Copy(Overview(0, 301, 0, 0));
    // Offsets add to the target measure: 0 becomes 100, and 300 becomes 400. The event at tick 9
    // follows to 400009.
    ASSERT_TRUE(commands.PasteMix(Overview(100, 101, 2, 2)));
    EXPECT_EQ(Notes(2), (std::vector<NotePlace>{{100, 1, 60}, {400, 2, 61}}));
    EXPECT_EQ(Events(2), (std::vector<EventPlace>{{400009, 2, controller::kPan, 0.5}}));

    segment.channels[3].frozen = true;
    Note(3, 0, 0, 50);
    // The paste still reports success while the frozen channel 3 keeps its one note and gets no
    // events.
    ASSERT_TRUE(commands.Paste(Overview(0, 1, 3, 3)));
    EXPECT_EQ(Notes(3), (std::vector<NotePlace>{{0, 0, 50}}));
    EXPECT_TRUE(Events(3).empty());
}

TEST_F(RangeTest, DeleteAndInsertSkipFrozenChannels) {
    for (int c = 3; c <= 6; ++c) {
        Note(c, 1, 0, 60);
        Note(c, 2, 4, 61);
        Note(c, 4, 2, 62);
        Event(c, 2, 30, controller::kVolume, 0.5);
        Event(c, 4, 8, controller::kPan, 0.6);
    }
    segment.channels[5].frozen = true;
    Note(7, 4, 2, 62);

    // Deleting measures 2 and 3 removes the notes and events inside them and pulls measure 4's
    // material back to 2. The frozen channel 5 and channel 7, outside the range, keep theirs.
    ASSERT_TRUE(commands.Delete(Overview(2, 4, 3, 6)));
    for (const int c : {3, 4, 6}) {
        EXPECT_EQ(Notes(c), (std::vector<NotePlace>{{1, 0, 60}, {2, 2, 62}})) << c;
        EXPECT_EQ(Events(c), (std::vector<EventPlace>{{2008, c, controller::kPan, 0.6}})) << c;
    }
    EXPECT_EQ(Notes(5), (std::vector<NotePlace>{{1, 0, 60}, {2, 4, 61}, {4, 2, 62}}));
    EXPECT_EQ(Events(5).size(), 2u);
    EXPECT_EQ(Notes(7), (std::vector<NotePlace>{{4, 2, 62}}));

    // Inserting measure 1 on channels 4 and 5 moves channel 4's notes from 1 and 2 to 2 and 3. The
    // frozen channel 5 does not move.
    ASSERT_TRUE(commands.Insert(Overview(1, 2, 4, 5)));
    EXPECT_EQ(Notes(4), (std::vector<NotePlace>{{2, 0, 60}, {3, 2, 62}}));
    EXPECT_EQ(Events(4), (std::vector<EventPlace>{{3008, 4, controller::kPan, 0.6}}));
    EXPECT_EQ(Notes(5), (std::vector<NotePlace>{{1, 0, 60}, {2, 4, 61}, {4, 2, 62}}));

    // Cut takes the material to the clipboard and closes the gap.
    ASSERT_TRUE(commands.Cut(Overview(2, 3, 4, 4)));
    EXPECT_EQ(Notes(4), (std::vector<NotePlace>{{2, 2, 62}}));
    ASSERT_EQ(clipboard.Notes().size(), 1u);
    EXPECT_EQ(clipboard.Notes()[0].note.pitch, 60);

    // Without a selection these do nothing.
    EXPECT_FALSE(commands.Delete(Overview(2, 2, 3, 6)));
    EXPECT_FALSE(commands.Insert(EditFocus{}));
    // Delete and Insert fail without a selection and post no message, unlike the fades and
    // removals.
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(RangeTest, CopyWorksInThreeFour) {
    song.stepsPerMeasure = 24;
    Note(0, 1, 23, 60);
    Event(0, 1, 95, 3, 0.5);  // the last tick of measure 1
    // The focus is given directly: overview view, channel 0, steps 23 to 48. That is the last step
    // of measure 0 up to the start of measure 2, with 24 steps per measure.
    commands.Copy({EditView::Overview, 0, {23, 48, 0, 0}});
    ASSERT_EQ(clipboard.Notes().size(), 1u);
    // The note sits at absolute step 24 + 23 = 47. Relative to the range start that is 24 steps,
    // which is one whole measure and step 0.
    EXPECT_EQ(clipboard.Notes()[0].measureOffset, 1);  // step 47 is 24 steps after step 23
    EXPECT_EQ(clipboard.Notes()[0].note.step, 0);
    ASSERT_EQ(clipboard.Events().size(), 1u);
    EXPECT_EQ(clipboard.Events()[0].position, 1003);  // 95 + 96 - 92 ticks = measure 1, tick 3
    // The paste starts at step 48, which is measure 2. The offset of one measure puts the note at
    // measure 3 step 0 and the event at 3003.
    ASSERT_TRUE(commands.PasteMix({EditView::Overview, 0, {48, 72, 2, 2}}));
    EXPECT_EQ(Notes(2), (std::vector<NotePlace>{{3, 0, 60}}));
    EXPECT_EQ(Events(2), (std::vector<EventPlace>{{3003, 2, 3, 0.5}}));
}

TEST_F(RangeTest, TransposeHoldsPitchesAndPicksChannels) {
    struct Case {
        int pitch, delta, want;
    };
    // Pitches are held to 0..127 rather than wrapped: 5 - 12 gives 0, and 120 + 12 gives 127.
    const Case cases[] = {{127, 1, 127}, {0, -1, 0}, {60, 12, 72}, {5, -12, 0}, {120, 12, 127}, {64, -1, 63}};
    for (const Case& c : cases) {
        segment.notes[0].Clear();
        Note(0, 1, 0, c.pitch);
        Note(0, 2, 0, c.pitch);  // outside the range
        EditFocus focus;
        // With no channel range, only channel 0 changes.
        focus.selection = {kBar, 2 * kBar, -1, -1};
        ASSERT_TRUE(commands.Transpose(focus, c.delta));
        EXPECT_EQ(std::get<2>(Notes(0)[0]), c.want) << c.pitch << " " << c.delta;
        EXPECT_EQ(std::get<2>(Notes(0)[1]), c.pitch);
    }
    // A single-channel selection changes the current channel; a wider one its channels
    // that are not frozen.
    for (int c = 1; c <= 4; ++c) Note(c, 0, 0, 60);
    segment.channels[3].frozen = true;
    // The selection names channel 1 alone, but focus.channel 4 is what moves.
    EditFocus focus = Overview(0, 1, 1, 1);
    focus.channel = 4;
    commands.Transpose(focus, 1);
    EXPECT_EQ(std::get<2>(Notes(1)[0]), 60);
    EXPECT_EQ(std::get<2>(Notes(4)[0]), 61);
    // The reversed range 4..1 still covers channels 1 to 4. Frozen channel 3 stays at 60, and
    // channel 4 goes from 61 to 73.
    focus.selection = {0, kBar, 4, 1};
    commands.Transpose(focus, 12);
    EXPECT_EQ(std::get<2>(Notes(1)[0]), 72);
    EXPECT_EQ(std::get<2>(Notes(2)[0]), 72);
    EXPECT_EQ(std::get<2>(Notes(3)[0]), 60);
    EXPECT_EQ(std::get<2>(Notes(4)[0]), 73);
}

TEST_F(RangeTest, FadesRampTheVolumeAndWriteOnlyWhereItMoves) {
    segment.channels[2].volume = 1.0;
    Event(2, 1, 40, controller::kVolume, 0.33);  // replaced
    Event(2, 1, 41, controller::kPan, 0.33);     // kept

    // The fade-in rises from 0 at tick 0 to the channel volume 1.0 at tick 127, in steps of 1/127.
    // Each tick therefore changes value and gets an event.
    ASSERT_TRUE(commands.FadeIn(Overview(1, 2, 2, 2)));
    std::vector<EventPlace> volume = Events(2);
    volume.erase(std::remove_if(volume.begin(), volume.end(),
                                [](const EventPlace& e) { return std::get<2>(e) != controller::kVolume; }),
                 volume.end());
    ASSERT_EQ(volume.size(), 128u);
    for (int t = 0; t < 128; ++t) {
        EXPECT_EQ(std::get<0>(volume[t]), 1000 + t);
        EXPECT_NEAR(std::get<3>(volume[t]), t / 127.0, 1e-12);
    }
    // The total is 128 volume events plus the pan event at tick 41. The old volume event at tick
    // 40 did not survive.
    EXPECT_EQ(Events(2).size(), 129u);

    // Over eight measures the value moves a quarter of 1/256 per tick: one event in four.
    segment.channels[3].volume = 0.5;  // 64 of 127
    // Eight measures are 1024 ticks. The start, 64/127, is about 129/256, so roughly 130 distinct
    // levels down to zero fall between the size bounds.
    ASSERT_TRUE(commands.FadeOut(Overview(0, 8, 3, 3)));
    const std::vector<EventPlace> fade = Events(3);
    ASSERT_GT(fade.size(), 100u);
    ASSERT_LT(fade.size(), 160u);
    EXPECT_EQ(std::get<0>(fade.front()), 0);
    EXPECT_DOUBLE_EQ(std::get<3>(fade.front()), 64 / 127.0);
    // The last event is where the value first rounds to 0, a few ticks before the end.
    EXPECT_LT(std::get<3>(fade.back()), 1.0 / 256);
    // Position 7120 is measure 7 tick 120, within the last eight ticks of the range.
    EXPECT_GT(std::get<0>(fade.back()), 7120);
    long last = -1;
    // Rounded to 1/256, no two neighbouring events share a value. An event is written only where
    // that rounded level changes.
    for (const EventPlace& e : fade) {
        const long q = std::lround(std::get<3>(e) * 256.0);
        EXPECT_NE(q, last);
        last = q;
    }
}

// A frozen channel keeps its events whole: no ramp goes in among its old ones.
TEST_F(RangeTest, RampsLeaveFrozenChannelsAlone) {
    segment.channels[0].volume = 1.0;
    segment.channels[1].volume = 1.0;
    segment.channels[1].frozen = true;
    Event(1, 0, 40, controller::kVolume, 0.33);
    // Channel 1 has a volume to fade to but is frozen, so only channel 0 gets its 128 ramp events.
    ASSERT_TRUE(commands.FadeIn(Overview(0, 1, 0, 1)));
    EXPECT_EQ(Events(0).size(), 128u);
    EXPECT_EQ(Events(1), (std::vector<EventPlace>{{40, 1, controller::kVolume, 0.33}}));
}

TEST_F(RangeTest, ControllerRangeAsksForTheControllerOfOneTrack) {
    Event(0, 0, 10, 7, 0.9);
    Event(0, 0, 11, 8, 0.9);
    EditFocus focus = Overview(0, 1, 0, 0);
    int asked = 0;
    ControllerRangeOffer seen;
    // The answer ramps controller 7 from 0 to 0 over the range.
    ControllerRangeChoice answer{0, 0, 7};
    const ControllerRangeDialog dialog = [&](const ControllerRangeOffer& offer) -> std::optional<ControllerRangeChoice> {
        ++asked;
        seen = offer;
        return answer;
    };
    ASSERT_TRUE(commands.ControllerRange(focus, dialog));
    EXPECT_TRUE(seen.parameters.empty());  // a drum channel: only volume and pan
    // The old controller-7 event at tick 10 is replaced by a single zero at tick 0, since the
    // value never changes. The controller-8 event stays.
    EXPECT_EQ(Events(0), (std::vector<EventPlace>{{0, 0, 7, 0.0}, {11, 0, 8, 0.9}}));

    // Cancelling changes nothing; values outside 0..127 are held there.
    const ControllerRangeDialog cancel = [](const ControllerRangeOffer&) { return std::nullopt; };
    EXPECT_FALSE(commands.ControllerRange(focus, cancel));
    answer = {-5, 300, controller::kPan};
    // A selection of one step covers ticks 0 to 3 of measure 0.
    focus.selection = {0, 1, 0, 0};
    ASSERT_TRUE(commands.ControllerRange(focus, dialog));
    // The six events are the zero on controller 7, four pan values rising to 1.0 at tick 3, and
    // the controller-8 event at tick 11.
    ASSERT_EQ(Events(0).size(), 6u);  // pan at ticks 0..3, from 0 to 1
    EXPECT_EQ(std::get<2>(Events(0)[4]), controller::kPan);
    EXPECT_EQ(std::get<0>(Events(0)[4]), 3);
    EXPECT_DOUBLE_EQ(std::get<3>(Events(0)[4]), 1.0);

    // Messages: no selection, several channels.
    commands.ControllerRange(Overview(0, 1, 0, 1), dialog);
    commands.ControllerRange(Overview(3, 3, 0, 0), dialog);
    EXPECT_EQ(prompts.messages,
              (std::vector<std::string>{"You can only apply a controller range to a single track!",
                                        "No measures selected. First select a range to apply the controllers to."}));
    // Neither message case reaches the dialog, so the count stays at the two earlier calls.
    EXPECT_EQ(asked, 2);
}

TEST_F(RangeTest, RemovingEventsKeepsOtherRangesChannelsAndFrozenOnes) {
    for (int c = 0; c < 3; ++c) {
        Event(c, 0, 127, controller::kVolume, 0.1);
        Event(c, 1, 0, controller::kVolume, 0.2);
        Event(c, 1, 5, 4, 0.3);
        Event(c, 2, 0, controller::kVolume, 0.4);
    }
    segment.channels[1].frozen = true;
    ASSERT_TRUE(commands.RemoveVolumeChanges(Overview(1, 2, 0, 2)));
    // The expectations spell the volume controller as -7. Measure 1's volume event goes, while
    // controller 4 at 1005 and the volume events at 127 and 2000 lie outside what is removed.
    EXPECT_EQ(Events(0), (std::vector<EventPlace>{{127, 0, -7, 0.1}, {1005, 0, 4, 0.3}, {2000, 0, -7, 0.4}}));
    // Frozen channel 1 keeps all four of its events.
    EXPECT_EQ(Events(1).size(), 4u);
    ASSERT_TRUE(commands.RemoveTweaking(Overview(1, 2, 2, 2)));
    // Removing tweaking in measure 1 takes both the volume and the controller-4 event there.
    EXPECT_EQ(Events(2), (std::vector<EventPlace>{{127, 2, -7, 0.1}, {2000, 2, -7, 0.4}}));
}

TEST_F(RangeTest, CommandsThatNeedARangeSayWhatIsMissing) {
    const EditFocus none;
    const EditFocus pointSelection = Overview(4, 4, 0, 0);
    // Each command meets either no selection or an empty one. Copy and Transpose post nothing, so
    // four messages result.
    commands.RemoveTweaking(none);
    commands.RemoveVolumeChanges(pointSelection);
    commands.FadeOut(none);
    commands.FadeIn(pointSelection);
    commands.Copy(none);
    commands.Transpose(none, 1);
    EXPECT_EQ(prompts.messages,
              (std::vector<std::string>{
                  "No measures selected. First select a range to remove the tweaking.",
                  "No measures selected. First select a range to remove the volume controllers.",
                  "No measures selected. First select a range to fade out.",
                  "No measures selected. First select a range to fade in.",
              }));
    EXPECT_TRUE(segment.events.Empty());
    EXPECT_TRUE(clipboard.Empty());
}

TEST_F(RangeTest, SelectAllCoversTheChannelsUsedMeasures) {
    EditFocus focus;
    focus.channel = 4;
    // This note starts at measure 3 step 10. Selecting all rounds the start down to 3 * kBar.
    Note(4, 3, 10, 60, 4);
    Note(4, 6, 30, 60, 5);  // reaches into measure 7
    Note(5, 0, 0, 60);
    const Selection s = commands.SelectAll(focus);
    EXPECT_EQ(s.start, 3 * kBar);
    // The second note starts at step 30 and is 5 steps long, so it ends in measure 7. The
    // selection ends one measure after that, at 8 * kBar.
    EXPECT_EQ(s.end, 8 * kBar);
    EXPECT_EQ(s.firstChannel, 4);
    EXPECT_EQ(s.lastChannel, 4);

    // A channel without notes gets a selection that holds nothing, and commands see none.
    focus.channel = 7;
    // For an empty channel the start is 512 * kBar and the end is 0, a selection where start lies
    // past end.
    focus.selection = commands.SelectAll(focus);
    EXPECT_EQ(focus.selection.start, 512 * kBar);
    EXPECT_EQ(focus.selection.end, 0);
    EXPECT_FALSE(commands.Delete(focus));
    commands.FadeIn(focus);
    // Delete fails silently on it, while FadeIn posts its one message. Channel 4's notes are
    // untouched.
    EXPECT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(Notes(4).size(), 2u);
}

TEST(ClearChannel, UnloadsPluginsAndResetsTheChannelButKeepsItsKind) {
    test::ScriptedPrompts prompts;
    Studio studio(prompts);
    EditPath& edits = studio.edits();
    Song& song = studio.song();
    // The instrument goes into segment 0, channel 2, and the effect into slot 1 of the same
    // channel.
    TVSTPlugIn* synth = edits.LoadInstrument(0, 2, test::ExamplePlugin("velmoran_poly"));
    ASSERT_NE(synth, nullptr);
    Channel& channel = song.At(0).channels[2];
    TVSTPlugIn* effect = edits.LoadEffect(0, 2, 1, test::ExamplePlugin("velmoran_chorus"));
    ASSERT_NE(effect, nullptr);
    channel.volume = 0.9;
    channel.reverb = 0.3;
    channel.state.programData.assign(16, 1);
    notes::Add(song.At(0).notes[2], 9, 0, 4, false, -1, -1, 100, 60);
    notes::Add(song.At(0).notes[3], 1, 0, 4, false, -1, -1, 100, 60);
    events::Set(song.At(0).events, 0, 0, 2, 3, 0.5);
    events::Set(song.At(0).events, 0, 0, 3, 3, 0.5);
    // The notes were added directly, so the length is recomputed by hand. The note at measure 9
    // gives 10.
    song.RecomputeSegmentLength(0);
    ASSERT_EQ(song.At(0).length, 10);

    Clipboard clipboard;
    RangeCommands commands(edits, clipboard, prompts);
    EditFocus focus;
    focus.channel = 2;
    ASSERT_TRUE(commands.ClearChannel(focus));
    // Clearing a channel records a single undo step under this name.
    EXPECT_EQ(edits.UndoName(), "Clear channel");
    EXPECT_FALSE(test::Hosted(studio.host(), synth));
    EXPECT_FALSE(test::Hosted(studio.host(), effect));
    // The channel keeps its kind but loses its plugin, its effect slot path and its program data.
    EXPECT_EQ(channel.kind, ChannelKind::Vsti);
    EXPECT_EQ(channel.plugin, nullptr);
    EXPECT_TRUE(channel.slots[1].path.empty());
    // The name resets to the channel index plus one.
    EXPECT_EQ(channel.name, "3");
    EXPECT_EQ(channel.volume, 0.5);
    EXPECT_EQ(channel.reverb, 0.0);
    EXPECT_TRUE(channel.state.programData.empty());
    EXPECT_TRUE(song.At(0).notes[2].Empty());
    EXPECT_EQ(song.At(0).notes[3].Count(), 1);
    EXPECT_FALSE(events::ChannelHasEvents(song.At(0).events, 2));
    EXPECT_TRUE(events::ChannelHasEvents(song.At(0).events, 3));
    // Only channel 3's note at measure 1 remains, so the length drops from 10 to 2.
    EXPECT_EQ(song.At(0).length, 2);

    // A frozen channel is protected.
    Channel& frozen = song.At(0).channels[3];
    frozen.frozen = true;
    frozen.frozenAudio.assign(8, 0.5f);
    focus.channel = 3;
    // Clearing the frozen channel 3 fails and leaves its flag, its frozen audio and its note in
    // place.
    EXPECT_FALSE(commands.ClearChannel(focus));
    EXPECT_TRUE(frozen.frozen);
    EXPECT_EQ(frozen.frozenAudio.size(), 8u);
    EXPECT_EQ(song.At(0).notes[3].Count(), 1);
}

TEST(ControllerRangeOffer, ListsTheInstrumentsParameters) {
    test::ScriptedPrompts prompts;
    Studio studio(prompts);
    Song& song = studio.song();
    TVSTPlugIn* synth = studio.edits().LoadInstrument(0, 1, test::ExamplePlugin("velmoran_poly"));
    ASSERT_NE(synth, nullptr);
    Clipboard clipboard;
    RangeCommands commands(studio.edits(), clipboard, prompts);
    EditFocus focus;
    focus.channel = 1;
    focus.selection = {0, 32, 1, 1};
    ControllerRangeOffer seen;
    commands.ControllerRange(focus, [&](const ControllerRangeOffer& offer) -> std::optional<ControllerRangeChoice> {
        seen = offer;
        return std::nullopt;
    });
    // With an instrument loaded there is one entry per plugin parameter, each written as its
    // index, a colon and the parameter name.
    ASSERT_EQ(static_cast<int>(seen.parameters.size()), synth->numParams());
    EXPECT_EQ(seen.parameters[0], "0: Osc1 Wave");
    EXPECT_EQ(seen.parameters[5], "5: Cutoff");
    // The dialog cancelled, so no events were written.
    EXPECT_TRUE(song.At(0).events.Empty());
}

}  // namespace
}  // namespace velmoran
