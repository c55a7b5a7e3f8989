/*
 * Tests NoteList and ControllerList and the notes and events helpers that add, find, shift,
 * extend, set and clear their entries. Each test fills a small list, calls a helper and compares
 * counts and fields. Positions are traced at 32 steps per measure, the value the calls pass, so
 * measure m, step s is absolute step 32m + s.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "song/Song.h"

namespace velmoran {
namespace {

TEST(NoteList, DeleteKeepsTheOrderOfTheRest) {
    NoteList list;
    // Pitches 60, 61 and 62 go in at steps 0 to 2; after index 0 is removed, the other two keep
    // their order.
    for (int i = 0; i < 3; ++i) notes::Add(list, 0, i, 1, false, -1, -1, 100, 60 + i);
    list.Remove(0);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list[0].pitch, 61);
    EXPECT_EQ(list[1].pitch, 62);
}

TEST(NoteList, HoldsOneLessThanItsCapacity) {
    auto list = std::make_unique<NoteList>();
    for (int i = 0; i < limits::kMaxNotes; ++i) ASSERT_TRUE(notes::Add(*list, 0, 0, 1, false, -1, -1, 100, 60));
    EXPECT_FALSE(notes::Add(*list, 0, 0, 1, false, -1, -1, 100, 61));
    // The loop's adds all succeed and leave 4095 notes; the add after them is refused.
    EXPECT_EQ(list->Count(), 4095);
}

TEST(NoteList, Lookups) {
    NoteList list;
    notes::Add(list, 1, 4, 8, false, -1, 3, 100, 64);   // 0: abs 36..44
    notes::Add(list, 1, 4, 1, false, -1, 5, 100, 67);   // 1
    notes::Add(list, 0, 30, 4, false, -1, -1, 100, 60); // 2: abs 30..34, reaches into 32
    notes::Add(list, 2, 0, 1, false, -1, -1, 100, 60);  // 3: abs 64

    std::array<NoteEvent, 255> found{};
    // Notes 0 and 1 both start at 1:4 and come out in list order, so found[1] is the pitch-67
    // note.
    EXPECT_EQ(notes::StartingAt(list, 1, 4, found), 2);
    EXPECT_EQ(found[1].pitch, 67);
    EXPECT_EQ(notes::Find(list, 1, 4, 67), 1);
    EXPECT_EQ(notes::Find(list, 1, 4, 68), -1);
    EXPECT_EQ(notes::FindBySample(list, 1, 4, 3), 0);

    std::array<int, 16> indices{};
    // Notes 0 and 1 start at 36, and note 3, at 64, is not counted. With the flag set, note 2 (30
    // to 34) reaches into the range and is added third.
    EXPECT_EQ(notes::InRange(list, 32, 64, false, 32, indices), 2);
    ASSERT_EQ(notes::InRange(list, 32, 64, true, 32, indices), 3);
    EXPECT_EQ(indices[2], 2);
}

TEST(NoteList, VelocityShiftIsHeldWithin0To127) {
    NoteList list;
    notes::Add(list, 0, 0, 1, false, -1, -1, 120, 60);
    notes::Add(list, 0, 1, 1, false, -1, -1, 5, 60);
    notes::Add(list, 1, 0, 1, false, -1, -1, 50, 60);  // outside the range
    // The range 0 to 32 holds both measure-0 notes but not the one at step 32: 120 + 20 is held at
    // 127, and later 5 − 30 is held at 0.
    notes::ShiftVelocities(list, 0, 32, 20, 32);
    EXPECT_EQ(list[0].velocity, 127);
    notes::ShiftVelocities(list, 0, 32, -30, 32);
    EXPECT_EQ(list[1].velocity, 0);
    EXPECT_EQ(list[2].velocity, 50);
}

TEST(NoteList, ExtendRecordedNoteOnRelease) {
    NoteList list;
    notes::Add(list, 0, 2, 1, false, -1, -1, 100, 60);
    notes::Add(list, 0, 4, 1, false, -1, -1, 100, 60);
    // The release is at absolute step 32, so the later note, at step 4, grows to 32 − 4 = 28.
    notes::ExtendRecorded(list, 60, 1, 0, 32);
    EXPECT_EQ(list[0].length, 1) << "only the last note of the pitch grows";
    EXPECT_EQ(list[1].length, 28);
    notes::ExtendRecorded(list, 60, 0, 3, 32);
    EXPECT_EQ(list[1].length, 28) << "a length that is no longer 1 stays";
}

TEST(EventList, SetReplacesOnlyTheSameChannelAndController) {
    auto list = std::make_unique<ControllerList>();
    // Position 2017 is measure 2 × 1000 + step 17; the second call overwrites the first's value,
    // and the third, on channel 1, adds an entry.
    events::Set(*list, 2, 17, 0, 5, 0.25);
    events::Set(*list, 2, 17, 0, 5, 0.75);
    events::Set(*list, 2, 17, 1, 5, 0.5);
    ASSERT_EQ(list->Count(), 2);
    EXPECT_EQ((*list)[0].position, 2017);
    EXPECT_EQ((*list)[0].value, 0.75);
    EXPECT_EQ((*list)[1].channel, 1);
}

TEST(EventList, LookupsAndClear) {
    auto list = std::make_unique<ControllerList>();
    events::Set(*list, 0, 4, 0, controller::kVolume, 0.1);
    events::Set(*list, 0, 4, 1, controller::kProgramChange, 3);
    events::Set(*list, 0, 4, 0, controller::kPan, 0.2);
    events::Set(*list, 0, 8, 0, 2, 0.3);

    std::array<ControllerEvent, 255> found{};
    // Of the three events at 0:4, the volume one is left out; the program change on channel 1
    // comes first, by list order.
    ASSERT_EQ(events::At(*list, 0, 4, controller::kVolume, 0, found), 2) << "the recorded controller is left out";
    EXPECT_EQ(found[0].controller, controller::kProgramChange);
    EXPECT_TRUE(events::HasProgramChanges(*list, 1));
    EXPECT_FALSE(events::HasProgramChanges(*list, 0));
    EXPECT_TRUE(events::ChannelHasEvents(*list, 0));
    EXPECT_FALSE(events::ChannelHasEvents(*list, 2));

    events::ClearChannel(*list, 0);
    ASSERT_EQ(list->Count(), 1);
    EXPECT_EQ((*list)[0].channel, 1);
    events::ClearChannel(*list, -1);
    EXPECT_TRUE(list->Empty());
}

TEST(EventList, HoldsOneLessThanItsCapacity) {
    auto list = std::make_unique<ControllerList>();
    // Each i has its own controller, so no call replaces another; the entry from i = 0 is what the
    // last call replaces.
    for (int i = 0; i < limits::kMaxEvents; ++i) ASSERT_TRUE(events::Set(*list, i / 128, i % 128, i % 10, i, 0.0));
    EXPECT_FALSE(events::Set(*list, 600, 0, 0, 0, 0.0));
    EXPECT_TRUE(events::Set(*list, 0, 0, 0, 0, 1.0)) << "replacing still works when full";
    EXPECT_EQ(list->Count(), 16383);
}

}  // namespace
}  // namespace velmoran
