/*
 * Tests the Song model: a new song's defaults, segment and song lengths in measures, creating and
 * deleting segments with the arrangement renumbered, resetting a channel, converting notes and
 * controller positions between time signatures, rewriting sample indices, rebuilding sample lists
 * and counting frozen channels. Each test builds a Song, edits public fields directly or through
 * AddNote and events::Set, calls one Song method and checks both what it changes and what it
 * leaves alone.
 */
#include <gtest/gtest.h>

#include "song/Song.h"

namespace velmoran {
namespace {

// Every note gets velocity 100 and pitch 60; a failing ASSERT here ends only this helper, and
// gtest still records the failure for the calling test.
void AddNote(Song& song, int segment, int channel, int measure, int step, int length, int sample = -1) {
    ASSERT_TRUE(notes::Add(song.At(segment).notes[channel], measure, step, length, false, -1, sample, 100, 60));
}

TEST(NewSong, HasTheDocumentedDefaults) {
    Song song;
    EXPECT_EQ(song.tempo, 140);
    EXPECT_EQ(song.shuffle, 0);
    EXPECT_EQ(song.stepsPerMeasure, 32);
    EXPECT_EQ(song.masterVolumeLeft, 1.0);
    EXPECT_EQ(song.masterVolumeRight, 1.0);
    EXPECT_TRUE(song.masterVolumesLinked);
    ASSERT_EQ(song.SegmentCount(), 1);
    EXPECT_EQ(song.arrangement[0], 0);
    // Slot 0 plays segment 0 and the remaining slots hold -1; the last slot, 1023, is checked too.
    EXPECT_EQ(song.arrangement[1], -1);
    EXPECT_EQ(song.arrangement[1023], -1);
    EXPECT_FALSE(song.info.website.empty());
    EXPECT_FALSE(song.info.description.empty());
    EXPECT_FALSE(song.info.showOnOpen);

    const Segment& s = song.At(0);
    EXPECT_EQ(s.name, "Segment 1");
    EXPECT_EQ(s.length, 1);
    for (int c = 0; c < limits::kChannels; ++c) {
        const Channel& ch = s.channels[c];
        EXPECT_EQ(ch.name, std::to_string(c + 1));
        EXPECT_EQ(ch.kind, ChannelKind::Drum);
        EXPECT_EQ(ch.volume, 0.5);
        EXPECT_EQ(ch.pan, 0.5);
        EXPECT_EQ(ch.delayMode, 5);
        EXPECT_EQ(ch.delayFeedback, 0.4);
        EXPECT_EQ(ch.flangerFrequency, 0.15);
        EXPECT_EQ(ch.gate, -1);
        EXPECT_EQ(ch.sampleOrProgram, -1);
        EXPECT_TRUE(ch.effectsIdle);
        EXPECT_EQ(ch.arpeggiator.division, 2);
        EXPECT_TRUE(ch.arpeggiator.retrigger);
        EXPECT_EQ(ch.arpeggiator.lastNote, 999);
        EXPECT_EQ(s.notes[c].Count(), 0);
    }
    EXPECT_EQ(s.events.Count(), 0);
}

TEST(SegmentLength, FollowsTheLastNoteEnd) {
    // The expected length is the note's end rounded up to whole measures. For example, 2 × 32 + 31
    // + 2 = 97 steps gives 4, 64 + 32 = 96 gives exactly 3, and 23 + 2 = 25 at 24 steps gives 2. A
    // length of -1 counts as 1, and a note in measure 600 is held at 511.
    struct Case {
        int steps, measure, step, length, expected;
    } cases[] = {
        {32, 2, 31, 2, 4},   // crosses into measure 3
        {32, 2, 0, 32, 3},   // ends exactly at a bar line
        {32, 0, 0, -1, 1},   // drum hit playing to its end
        {24, 0, 23, 2, 2},   // 3/4
        {32, 600, 0, 1, 511},  // held at the limit
    };
    for (const Case& c : cases) {
        Song song;
        song.stepsPerMeasure = c.steps;
        AddNote(song, 0, 3, c.measure, c.step, c.length);
        EXPECT_EQ(song.RecomputeSegmentLength(0), c.expected) << c.measure << ":" << c.step << "+" << c.length;
    }
    Song empty;
    EXPECT_EQ(empty.RecomputeSegmentLength(0), 0);
}

TEST(SongLength, SumsArrangedSegments) {
    Song song;
    song.CreateSegment();
    AddNote(song, 0, 0, 1, 0, 1);  // 2 bars
    AddNote(song, 1, 0, 3, 0, 1);  // 4 bars
    // Slots 0 to 3 name segments 0, 1, 0 and 57: 2 + 4 + 2 + 0 = 8 measures.
    song.arrangement[1] = 1;
    song.arrangement[2] = 0;
    song.arrangement[3] = 57;      // names no segment: counts 0
    EXPECT_EQ(song.RecomputeSongLength(), 8);
}

TEST(CreateSegment, FailsBeyondTheLimit) {
    Song song;
    // Segment 0 exists from the start, so new segments get indices 1 up to kSegments − 1, and the
    // next call returns -1.
    for (int i = 1; i < limits::kSegments; ++i) ASSERT_EQ(song.CreateSegment(), i);
    EXPECT_EQ(song.CreateSegment(), -1);
    EXPECT_EQ(song.SegmentCount(), limits::kSegments);
    EXPECT_EQ(song.At(1023).name, "Segment 1024");
}

TEST(DeleteSegment, ClosesTheGapAndRenumbersTheArrangement) {
    Song song;
    song.CreateSegment();
    song.CreateSegment();
    song.At(2).name = "third";
    AddNote(song, 2, 4, 0, 5, 1);
    song.arrangement = {};
    song.arrangement.fill(-1);
    song.arrangement[0] = 0;
    song.arrangement[1] = 1;
    song.arrangement[2] = 1;
    song.arrangement[3] = 2;
    song.currentSegment = 2;

    // Both slots that name segment 1 are dropped and the rest close up, with segment 2 renumbered
    // to 1, so 0, 1, 1, 2 becomes 0, 1, -1. currentSegment follows its segment from 2 to 1.
    ASSERT_TRUE(song.DeleteSegment(1));
    EXPECT_EQ(song.SegmentCount(), 2);
    EXPECT_EQ(song.At(1).name, "third");
    EXPECT_EQ(song.At(1).notes[4].Count(), 1);
    EXPECT_EQ(song.arrangement[0], 0);
    EXPECT_EQ(song.arrangement[1], 1);
    EXPECT_EQ(song.arrangement[2], -1);
    EXPECT_EQ(song.currentSegment, 1);
}

TEST(DeleteSegment, LastAndCurrentMovesToTheNewLast) {
    Song song;
    song.CreateSegment();
    song.currentSegment = 1;
    ASSERT_TRUE(song.DeleteSegment(1));
    EXPECT_EQ(song.currentSegment, 0);
    EXPECT_FALSE(song.DeleteSegment(0)) << "the only segment is never deleted";
    EXPECT_EQ(song.SegmentCount(), 1);
}

TEST(ResetChannel, RestoresDefaultsAndDropsItsData) {
    Song song;
    Channel& c = song.At(0).channels[2];
    c.kind = ChannelKind::Vsti;
    c.volume = 0.9;
    c.name = "Lead";
    c.state.chunk = {1, 2, 3};
    c.frozen = true;
    c.frozenAudio = {0.5f, 0.5f};
    AddNote(song, 0, 2, 0, 0, 1);
    events::Set(song.At(0).events, 0, 0, 2, 5, 0.3);
    events::Set(song.At(0).events, 0, 0, 7, 5, 0.3);

    // Defaults come back, with the name "3" for channel 2. Its chunk, frozen audio, notes and its
    // own controller events go, while the event on channel 7 stays.
    song.ResetChannel(0, 2);
    EXPECT_EQ(c.kind, ChannelKind::Drum);
    EXPECT_EQ(c.name, "3");
    EXPECT_EQ(c.volume, 0.5);
    EXPECT_TRUE(c.state.chunk.empty());
    EXPECT_FALSE(c.frozen);
    EXPECT_TRUE(c.frozenAudio.empty());
    EXPECT_EQ(song.At(0).notes[2].Count(), 0);
    ASSERT_EQ(song.At(0).events.Count(), 1);
    EXPECT_EQ(song.At(0).events[0].channel, 7);
}

TEST(TimeSignature, ConvertsNotesAndEventsAndBack) {
    Song song;
    AddNote(song, 0, 0, 1, 0, 1);
    // 273 is 2 × 128 + 17; the expected values fit a 128-tick measure at 32 steps and a 96-tick
    // measure at 24.
    events::Set(song.At(0).events, 2, 17, 0, 3, 0.5);  // position 2017, absolute tick 273 in 4/4
    EXPECT_EQ(AbsoluteTick(song.At(0).events[0].position, 32), 273);

    song.ChangeTimeSignature(32, 24);
    EXPECT_EQ(song.stepsPerMeasure, 24);
    // Absolute step 32 is measure 1, step 0 at 32 steps and 1 × 24 + 8 at 24 steps, so the note
    // keeps its place in time.
    EXPECT_EQ(song.At(0).notes[0][0].measure, 1);
    EXPECT_EQ(song.At(0).notes[0][0].step, 8);
    // Tick 273 stays fixed: 273 − 2 × 96 = 81, so the position becomes 2081.
    EXPECT_EQ(song.At(0).events[0].position, 2000 + 273 - 192);

    song.ChangeTimeSignature(24, 32);
    EXPECT_EQ(song.At(0).notes[0][0].measure, 1);
    EXPECT_EQ(song.At(0).notes[0][0].step, 0);
    EXPECT_EQ(song.At(0).events[0].position, 2017);
}

TEST(SampleIndices, ReplaceSwapAndRemoveTouchOnlySampleChannels) {
    Song song;
    Segment& s = song.At(0);
    s.channels[0].sampleOrProgram = 1;
    AddNote(song, 0, 0, 0, 0, 1, 1);
    AddNote(song, 0, 0, 0, 1, 1, 2);
    s.channels[1].kind = ChannelKind::Sampler;
    s.channels[1].sampleOrProgram = 2;
    s.channels[2].kind = ChannelKind::Vsti;
    s.channels[2].sampleOrProgram = 1;  // a program number, not a sample
    AddNote(song, 0, 2, 0, 0, 1, 1);

    // Channel 0 (Drum by default) and channel 1 (Sampler) have both their sampleOrProgram and
    // their note samples swapped; the Vsti channel 2 keeps program 1 and note sample 1.
    song.SwapSampleIndices(1, 2);
    EXPECT_EQ(s.channels[0].sampleOrProgram, 2);
    EXPECT_EQ(s.notes[0][0].sample, 2);
    EXPECT_EQ(s.notes[0][1].sample, 1);
    EXPECT_EQ(s.channels[1].sampleOrProgram, 1);
    EXPECT_EQ(s.channels[2].sampleOrProgram, 1);
    EXPECT_EQ(s.notes[2][0].sample, 1);

    // Only uses of 2 change: channel 0 and note 0 go to 0, while note 1 keeps sample 1.
    song.ReplaceSampleIndex(2, 0);
    EXPECT_EQ(s.channels[0].sampleOrProgram, 0);
    EXPECT_EQ(s.notes[0][0].sample, 0);

    // The drum note using sample 1 is deleted, channel 1's sampleOrProgram of 1 becomes -1, and
    // the Vsti note stays.
    song.RemoveSampleUses(1);
    ASSERT_EQ(s.notes[0].Count(), 1);
    EXPECT_EQ(s.notes[0][0].sample, 0);
    EXPECT_EQ(s.channels[1].sampleOrProgram, -1);
    EXPECT_EQ(s.notes[2].Count(), 1) << "instrument notes keep their sample field";
}

TEST(SampleLists, FollowTheFlagsInSlotOrder) {
    Song song;
    for (int i = 0; i < 3; ++i) song.samples[i].used = true;
    song.samples[1].inDrumList = false;
    song.samples[2].inSamplerList = false;
    // Each list holds the slot indices of used samples whose own list flag is set, in slot order,
    // so slot 1 drops out of the drum list and slot 2 out of the sampler list.
    song.RebuildSampleLists();
    EXPECT_EQ(song.DrumList(), (std::vector<int>{0, 2}));
    EXPECT_EQ(song.SamplerList(), (std::vector<int>{0, 1}));
}

TEST(CountFrozenChannels, CountsOverAllSegments) {
    Song song;
    song.CreateSegment();
    song.At(0).channels[3].frozen = true;
    song.At(1).channels[9].frozen = true;
    EXPECT_EQ(song.CountFrozenChannels(), 2);
}

}  // namespace
}  // namespace velmoran
