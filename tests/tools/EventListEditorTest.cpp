// The controller list: loading a channel's events, the cell texts, modify, insert, delete,
// and writing back on Ok or dropping everything on Cancel.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <tuple>
#include <vector>

#include "app/Studio.h"
#include "host/PluginLoader.h"
#include "support/ScriptedPrompts.h"
#include "support/TestPlugins.h"
#include "tools/EventListEditor.h"

namespace velmoran {
namespace {

using Cells = std::array<std::string, 4>;
using Stored = std::tuple<int, int, double>;  // position, controller, value

// Events are added to the studio's current segment, while each editor is opened on segment 0 of
// the same song.
class ControllerList : public ::testing::Test {
protected:
    test::ScriptedPrompts prompts;
    Studio studio{prompts};
    EditPath& edits = studio.edits();
    Song& song = studio.song();
    Segment& segment = song.Current();

    // Adds one controller event on a channel at the given measure and tick through events::Set.
    void Event(int channel, int measure, int tick, int controllerNumber, double value) {
        events::Set(segment.events, measure, tick, channel, controllerNumber, value);
    }
    // The channel's events in storage order. A position is stored as measure * 1000 + tick, so
    // measure 2, tick 17 is 2017.
    std::vector<Stored> Stored_(int channel) const {
        std::vector<Stored> out;
        for (const ControllerEvent& e : segment.events.Items())
            if (e.channel == channel) out.emplace_back(e.position, e.controller, e.value);
        return out;
    }
    // One event of each kind on channel 3, in no order, and one on channel 4.
    void FillChannel3() {
        Event(3, 2, 17, controller::kVolume, 0.5);
        Event(3, 0, 64, controller::kPan, 1.0);
        Event(4, 0, 1, controller::kVolume, 0.7);
        Event(3, 1, 0, 300, 0.25);
        Event(3, 0, 5, controller::kProgramChange, 3.6);
        Event(3, 0, 0, controller::kSkip, 0.0);
    }
};

// Channel 3's five events load and channel 4's event does not; 63 blank rows follow the used ones.
// A position shows as measure:beat:sub counted from 1, with a beat of 32 ticks: tick 64 of measure
// 0 shows as 1:3:0, and tick 17 of measure 2 as 3:1:17.
TEST_F(ControllerList, LoadsTheChannelSortedAndShowsEachEntry) {
    FillChannel3();
    EventListEditor list(edits, 0, 3);
    EXPECT_EQ(list.UsedCount(), 5);
    EXPECT_EQ(list.RowCount(), 5 + 63);
    // The skip event shows as an empty entry whose value cells are 0.
    EXPECT_EQ(list.Cells(0), (Cells{"1:1:0", "< empty >", "0", "0"}));
    // Levels show as value * 127 rounded: 0.5 gives 64 and 1.0 gives 127. A program value shows
    // rounded, so 3.6 shows as 4.
    EXPECT_EQ(list.Cells(1), (Cells{"1:1:5", "Preset", "", "4"}));
    EXPECT_EQ(list.Cells(2), (Cells{"1:3:0", "Pan", "", "127"}));
    // A controller number outside the named ones shows as Controller, with its number in the third
    // cell. The entry keeps that number whole in its parameter field.
    EXPECT_EQ(list.Cells(3), (Cells{"2:1:0", "Controller", "300", "32"}));
    EXPECT_EQ(list.Cells(4), (Cells{"3:1:17", "Volume", "", "64"}));
    EXPECT_EQ(list.Cells(5), Cells{});
    EXPECT_EQ(list.Entry(3).parameter, 300);

    // A channel with no events still gets the 63 blank rows.
    EventListEditor empty(edits, 0, 6);
    EXPECT_EQ(empty.UsedCount(), 0);
    EXPECT_EQ(empty.RowCount(), 63);
    EXPECT_EQ(empty.Cells(0), Cells{});
}

// Entries of equal time keep the order that sorting by repeated swaps of the first smallest
// later entry gives, which is not the order they were stored in.
TEST_F(ControllerList, SortsEqualTimesAsTheListAlwaysHas) {
    // 300 events on channel 0 get positions 0..19 from a linear congruential generator. The value
    // i records each event's storage order.
    std::vector<std::pair<int, double>> reference;  // position, value
    unsigned seed = 7;
    for (int i = 0; i < 300; ++i) {
        seed = seed * 1103515245u + 12345u;
        const int position = static_cast<int>((seed >> 16) % 20);
        segment.events.Append({position, i, static_cast<double>(i), 0});
        reference.emplace_back(position, i);
    }
    // Reference sort: for each i, search from i + 1 for the first smallest later entry, and swap
    // it in only if it is strictly earlier than entry i. Swaps across distances reorder entries
    // with equal positions.
    for (std::size_t i = 0; i < reference.size(); ++i) {
        std::size_t smallest = i + 1;
        for (std::size_t j = i + 2; j < reference.size(); ++j)
            if (reference[j].first < reference[smallest].first) smallest = j;
        if (smallest < reference.size() && reference[smallest].first < reference[i].first)
            std::swap(reference[i], reference[smallest]);
    }
    EventListEditor list(edits, 0, 0);
    std::vector<std::pair<int, double>> loaded;
    for (int i = 0; i < list.UsedCount(); ++i) loaded.emplace_back(list.Entry(i).position, list.Entry(i).value);
    EXPECT_EQ(loaded, reference);
    EXPECT_FALSE(std::is_sorted(reference.begin(), reference.end()));  // equal times did move
}

// By these cases, a name of at most two characters, counted as characters and not bytes, gives the
// channel's number (index 7 shows as 8). A longer name is quoted as it stands.
TEST_F(ControllerList, CaptionNamesTheChannel) {
    struct Case {
        const char* name;
        const char* caption;
    };
    const Case cases[] = {
        {"8", "Controller list for channel \"8\""},
        {"Ab", "Controller list for channel \"8\""},
        {"\xC3\x84\xC3\xB6", "Controller list for channel \"8\""},  // two characters, four bytes
        {"Bass", "Controller list for channel \"Bass\""},
        {"Abc", "Controller list for channel \"Abc\""},
    };
    for (const Case& c : cases) {
        segment.channels[7].name = c.name;
        EXPECT_EQ(EventListEditor(edits, 0, 7).Caption(), c.caption) << c.name;
    }
}

// Cancel closes the list without writing; a later Ok on the closed list does nothing, so channel 3
// keeps exactly its events.
TEST_F(ControllerList, OkWritesTheEntriesBackAndCancelDropsThem) {
    FillChannel3();
    const std::vector<Stored> before = Stored_(3);
    {
        EventListEditor list(edits, 0, 3);
        list.Delete(0);
        list.Insert(0, 9, 9);
        list.Modify(0, [](const EventListEntry& e) {
            EventListEntry edited = e;
            edited.position = 7;
            return edited;
        });
        list.Cancel();
        EXPECT_FALSE(list.Open());
        list.Ok();  // closed: does nothing
    }
    EXPECT_EQ(Stored_(3), before);

    // Ok with no edits still rewrites the channel from the list, while channel 4's event is left
    // untouched.
    EventListEditor list(edits, 0, 3);
    list.Ok();
    EXPECT_FALSE(list.Open());
    // Sorted, the program number taken from the shown value, the wide parameter kept.
    EXPECT_EQ(Stored_(3), (std::vector<Stored>{{0, controller::kSkip, 0.0},
                                               {5, controller::kProgramChange, 4.0},
                                               {64, controller::kPan, 1.0},
                                               {1000, 300, 0.25},
                                               {2017, controller::kVolume, 0.5}}));
    EXPECT_EQ(Stored_(4), (std::vector<Stored>{{1, controller::kVolume, 0.7}}));
}

TEST_F(ControllerList, InsertDuplicatesOrAddsAndDeleteCloses) {
    Event(0, 0, 10, controller::kVolume, 0.1);
    Event(0, 0, 20, controller::kVolume, 0.2);
    EventListEditor list(edits, 0, 0);
    ASSERT_TRUE(list.Insert(0, 5, 5));  // a used row is duplicated
    EXPECT_EQ(list.Cells(1), list.Cells(0));
    // The play position, measure 1 step 2, shows as 2:1:8 and is stored as 1008, so one step is
    // four ticks.
    ASSERT_TRUE(list.Insert(3, 1, 2));  // the first empty row: a new entry at the play position
    EXPECT_EQ(list.Cells(3), (Cells{"2:1:8", "< empty >", "0", "0"}));
    // The entry at measure 2 step 1, stored as 2004, counts as used even though blank rows lie
    // above it, bringing the count to five.
    ASSERT_TRUE(list.Insert(10, 2, 1));  // below the empty rows
    EXPECT_EQ(list.UsedCount(), 5);
    // Delete moves every row below it up by one, blank rows included, so the entry inserted at row
    // 10 now stands at row 9.
    list.Delete(1);
    EXPECT_EQ(list.Cells(1)[0], "1:1:20");
    EXPECT_EQ(list.Cells(8), Cells{});
    EXPECT_EQ(list.Cells(9)[0], "3:1:4");
    list.Ok();
    // Every used entry is written, wherever it stands.
    EXPECT_EQ(Stored_(0), (std::vector<Stored>{{10, controller::kVolume, 0.1},
                                               {20, controller::kVolume, 0.2},
                                               {1008, controller::kSkip, 0.0},
                                               {2004, controller::kSkip, 0.0}}));

    // Two equal entries come back as one event holding the later value.
    EventListEditor again(edits, 0, 0);
    // Duplicate row 0 (tick 10, value 0.1) and give the copy 0.9. On Ok both land on the same
    // event and the later entry wins, so the channel still holds four events.
    again.Insert(0, 0, 0);
    again.Modify(1, [](const EventListEntry& e) {
        EventListEntry edited = e;
        edited.value = 0.9;
        return edited;
    });
    again.Ok();
    EXPECT_EQ(std::get<2>(Stored_(0)[0]), 0.9);
    EXPECT_EQ(Stored_(0).size(), 4u);
}

// Fills channel 2 to the segment's event limit, with positions counting ticks 0..127 in each
// measure.
TEST_F(ControllerList, InsertNeverPushesAnEntryOffTheEnd) {
    for (int i = 0; i < limits::kMaxEvents; ++i)
        segment.events.Append({EventPosition(i / 128, i % 128), 1, i / 16383.0, 2});
    EventListEditor list(edits, 0, 2);
    ASSERT_EQ(list.UsedCount(), limits::kMaxEvents);
    ASSERT_TRUE(list.Insert(0, 0, 0));
    EXPECT_EQ(list.UsedCount(), EventListEditor::kEntries);
    EXPECT_EQ(list.RowCount(), EventListEditor::kEntries);
    // Once every row is used, a further insert is refused.
    EXPECT_FALSE(list.Insert(0, 0, 0));
    EXPECT_EQ(list.Entry(EventListEditor::kEntries - 1).position, EventPosition(127, 126));
    list.Ok();
    // Writing back keeps the segment at its event limit, and the list's last entry becomes the
    // segment's last event.
    EXPECT_EQ(segment.events.Count(), limits::kMaxEvents);
    EXPECT_EQ(segment.events[limits::kMaxEvents - 1].position, EventPosition(127, 126));
}

// Row 2 is blank, so Modify refuses it without calling moveLater, which `shown` counts. A callback
// that returns nullopt also leaves the entry as it was.
TEST_F(ControllerList, ModifyEditsAUsedEntryAndSortsAgain) {
    Event(1, 0, 10, controller::kVolume, 0.1);
    Event(1, 0, 20, controller::kPan, 0.2);
    EventListEditor list(edits, 0, 1);
    int shown = 0;
    const auto moveLater = [&](const EventListEntry& e) -> std::optional<EventListEntry> {
        ++shown;
        // EventEntryEdit edits an entry's fields against the song's steps per measure. SetTime(2,
        // 2, 3) means measure 2, beat 2, sub 3 as shown.
        EventEntryEdit edit(e, song.stepsPerMeasure);
        edit.SetTime(2, 2, 3);
        edit.SetLevel(127);
        return edit.Entry();
    };
    EXPECT_FALSE(list.Modify(2, moveLater));
    EXPECT_FALSE(list.Modify(0, [](const EventListEntry&) { return std::nullopt; }));
    EXPECT_EQ(shown, 0);
    ASSERT_TRUE(list.Modify(0, moveLater));
    // The list sorts again, so the pan at tick 20 moves ahead of the moved volume entry; level 127
    // stores value 1.0.
    EXPECT_EQ(list.Cells(0), (Cells{"1:1:20", "Pan", "", "25"}));
    EXPECT_EQ(list.Cells(1), (Cells{"2:2:3", "Volume", "", "127"}));
    EXPECT_EQ(list.Entry(1).value, 1.0);
}

// Each case sets the time fields and checks the stored position, (measure - 1) * 1000 + (beat - 1)
// * 32 + sub; measure 3, beat 4, sub 31 gives 2127. Beat is held to the measure's beats, sub to
// 0..31 and measure to 512 at most (600 gives 511031). Zero or negative fields are held at their
// first value.
TEST(EventEntryEdit, FieldsStayWithinTheirRanges) {
    struct Case {
        int steps, measure, beat, sub;
        int position;
    };
    const Case cases[] = {
        {32, 3, 4, 31, 2127},
        {24, 3, 4, 31, 2095},   // three beats in 3/4
        {32, 0, 0, 0, 0},       // blank fields count as 0 and are held at their first value
        {32, 600, 1, 40, 511031},
        {32, 1, -2, -5, 0},
    };
    EventListEntry entry;
    entry.position = 2017;
    entry.type = EventEntryType::Volume;
    for (const Case& c : cases) {
        EventEntryEdit edit(entry, c.steps);
        // Position 2017 reads back as measure 3, beat 1, sub 17 for both step counts.
        EXPECT_EQ(edit.Measure(), 3);
        EXPECT_EQ(edit.Beat(), 1);
        EXPECT_EQ(edit.Sub(), 17);
        edit.SetTime(c.measure, c.beat, c.sub);
        EXPECT_EQ(edit.Entry().position, c.position) << c.measure << " " << c.beat << " " << c.sub;
    }
    EventEntryEdit edit(entry, 32);
    // A level is held to 127, which stores value 1.0.
    edit.SetLevel(200);
    EXPECT_EQ(edit.Entry().shownValue, 127);
    EXPECT_EQ(edit.Entry().value, 1.0);
    edit.SetType(EventEntryType::Preset);
    edit.SetProgram(300);
    // A preset's program and a controller's parameter go into the event as set, even beyond 127.
    EXPECT_EQ(EventFromEntry(edit.Entry(), 4).value, 300.0);
    edit.SetType(EventEntryType::Controller);
    edit.SetParameter(1200);
    EXPECT_EQ(EventFromEntry(edit.Entry(), 4).controller, 1200);
}

// On an instrument channel the cells name the instrument's parameters and programs.
TEST(ControllerListCells, NameTheInstrumentsParametersAndPrograms) {
    test::ScriptedPrompts prompts;
    Studio studio(prompts);
    EditPath& edits = studio.edits();
    PluginLoader& plugins = studio.plugins();
    Song& song = studio.song();
    ASSERT_NE(edits.LoadInstrument(0, 2, test::ExamplePlugin("velmoran_poly")), nullptr);
    Segment& segment = song.At(0);
    events::Set(segment.events, 0, 0, 2, 5, 0.5);
    events::Set(segment.events, 0, 1, 2, controller::kProgramChange, 5.0);
    events::Set(segment.events, 0, 2, 2, 999, 0.5);  // not a parameter of the synth
    events::Set(segment.events, 0, 3, 2, controller::kProgramChange, 999.0);
    EventListEditor list(edits, 0, 2);
    ASSERT_NE(list.Instrument(), nullptr);
    // Names come from the loaded instrument, so parameter 5 and program 5 show with their names.
    // Numbers the instrument does not know show bare.
    EXPECT_EQ(list.Cells(0), (Cells{"1:1:0", "Controller", "5: Cutoff", "64"}));
    EXPECT_EQ(list.Cells(1), (Cells{"1:1:1", "Preset", "", "5: Sub Bass"}));
    EXPECT_EQ(list.Cells(2), (Cells{"1:1:2", "Controller", "999", "64"}));
    EXPECT_EQ(list.Cells(3), (Cells{"1:1:3", "Preset", "", "999"}));

    // An instrument with thousands of parameters: the wide index keeps its name.
    Channel& wide = segment.channels[4];
    wide.kind = ChannelKind::Vsti;
    // The many_params test plug-in is loaded through LoadEffect onto a channel marked as an
    // instrument; its parameter 300 still shows its name.
    wide.plugin = plugins.LoadEffect(test::TestPlugin("many_params"));
    ASSERT_NE(wide.plugin, nullptr);
    events::Set(segment.events, 0, 0, 4, 300, 1.0);
    EXPECT_EQ(EventListEditor(edits, 0, 4).Cells(0), (Cells{"1:1:0", "Controller", "300: P300", "127"}));
}

}  // namespace
}  // namespace velmoran
