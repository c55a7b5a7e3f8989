// The segment list's commands and the channel kind buttons, on a whole studio.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Studio.h"
#include "host/SegmentPluginStates.h"
#include "support/ScriptedPrompts.h"
#include "support/TestPlugins.h"
#include "tools/ChannelKind.h"
#include "tools/SegmentCommands.h"

namespace velmoran {
namespace {

using test::TestPlugin;

class SegmentCommandsTest : public ::testing::Test {
protected:
    // The prompts are declared before the studio because members are built in declaration order,
    // and the studio is constructed with a reference to them.
    test::ScriptedPrompts prompts;
    Studio studio{prompts};
    Song& song = studio.song();
    Transport& transport = studio.engine().transport();

    // Adds one note, with fixed arguments, to the given segment's channel; the tests only count
    // notes and never read what this one holds.
    void AddNote(int segment, int channel) { notes::Add(song.At(segment).notes[channel], 0, 0, 4, false, -1, 0, 100, 60); }
};

// The source name has 62 characters, so the copy's name with its two-character " c" suffix comes
// to exactly 64 and is stored whole.
TEST_F(SegmentCommandsTest, DuplicateStopsPlaybackAndCopiesUnderALongNameCutTo64) {
    song.At(0).name = std::string(62, 'x');
    AddNote(0, 3);
    events::Set(song.At(0).events, 0, 8, 3, controller::kVolume, 0.25);
    song.At(0).channels[3].volume = 0.8;
    // Playback is started first so the test can check that duplicating stops it.
    transport.Play();

    // Duplicate returns the new segment's index, and the copy lands right after the source, at
    // index 1.
    ASSERT_EQ(studio.segments().Duplicate(0), 1);
    EXPECT_FALSE(transport.Playing());
    const Segment& copy = song.At(1);
    EXPECT_EQ(copy.name, std::string(62, 'x') + " c");
    EXPECT_EQ(copy.notes[3].Count(), 1);
    EXPECT_EQ(copy.events.Count(), 1);
    EXPECT_EQ(copy.channels[3].volume, 0.8);
    // The first log line names the source segment by its full, uncut name.
    EXPECT_EQ(prompts.logLines.front(), "Duping segment " + std::string(62, 'x') + "...");
    EXPECT_EQ(song.At(0).name, std::string(62, 'x')) << "the source keeps its name";
}

// Length is counted in the song file's characters, where each multi-byte UTF-8 character counts as
// one, and a character that would end past 64 is dropped whole.
TEST_F(SegmentCommandsTest, RenameCutsTheNameToItsFieldWithoutSplittingACharacter) {
    const std::string a63(63, 'a');
    const struct {
        std::string typed, stored;
    } cases[] = {
        {"Chorus", "Chorus"},
        {"", ""},
        {std::string(70, 'b'), std::string(64, 'b')},
        {a63 + "\xC3\x9C", a63 + "\xC3\x9C"},             // "Ü" is one byte in the file
        {a63 + "a\xC3\x9C", a63 + "a"},                   // and does not fit after 64
        {a63 + "\xE2\x82\xAC" + "x", a63 + "\xE2\x82\xAC"},  // "€" as well
    };
    // Every case renames the same segment, so each stored name replaces the previous one.
    for (const auto& c : cases) {
        studio.segments().Rename(0, c.typed);
        EXPECT_EQ(song.At(0).name, c.stored);
    }
    studio.segments().Rename(5, "nowhere");  // no such segment: nothing happens
    // Renaming a missing index leaves the segment count at 1 and adds no segment.
    EXPECT_EQ(song.SegmentCount(), 1);
}

TEST_F(SegmentCommandsTest, DeleteStopsAndLeavesTheTransportOnTheSegmentThatFollows) {
    song.CreateSegment();
    song.CreateSegment();
    // The arrangement plays segment 0, then segment 1 twice, then segment 2; volume 0.9 on segment
    // 2 marks it so the mixer can be checked later.
    song.arrangement[0] = 0;
    song.arrangement[1] = 1;
    song.arrangement[2] = 1;
    song.arrangement[3] = 2;
    song.At(2).channels[0].volume = 0.9;
    transport.SelectSegment(1);
    // Selecting segment 2 while playing only queues it, so the current segment stays 1.
    transport.Play();
    transport.SelectSegment(2);
    ASSERT_EQ(transport.QueuedSegment(), 2);

    ASSERT_TRUE(studio.segments().Delete(1));
    EXPECT_FALSE(transport.Playing());
    EXPECT_EQ(transport.QueuedSegment(), -1) << "the queued number is gone";
    EXPECT_EQ(song.SegmentCount(), 2);
    EXPECT_EQ(song.currentSegment, 1);
    EXPECT_EQ(song.At(1).name, "Segment 3") << "the later segment moved down";
    // Both entries for segment 1 leave the arrangement, and the old segment 2 entry moves down as
    // segment 1, so [0,1,1,2] becomes [0,1,-1].
    EXPECT_EQ(song.arrangement[0], 0);
    EXPECT_EQ(song.arrangement[1], 1);
    EXPECT_EQ(song.arrangement[2], -1);
    EXPECT_EQ(studio.engine().gains().volume[0], 0.9) << "the mixer follows the new current segment";

    // The last segment, current: the one before becomes current.
    ASSERT_TRUE(studio.segments().Delete(1));
    // Segment 1 was both current and last, so current falls back to segment 0, and its one
    // arrangement entry is removed.
    EXPECT_EQ(song.currentSegment, 0);
    EXPECT_EQ(song.arrangement[0], 0);
    EXPECT_EQ(song.arrangement[1], -1);

    // With a single segment left, Delete refuses, shows this one message and changes nothing.
    EXPECT_FALSE(studio.segments().Delete(0));
    EXPECT_EQ(prompts.messages,
              std::vector<std::string>{"You can't delete the last segment. First create at least one new segment."});
    EXPECT_EQ(song.SegmentCount(), 1);
}

// The table's rule: the question is asked only when the kind really changes, the channel has
// notes, and Drum is on one side; No keeps everything, and Yes clears the channel and changes its
// kind.
TEST_F(SegmentCommandsTest, KindChangeAsksOnlyWhenDrumNotesWouldBeLost) {
    struct Case {
        const char* name;
        ChannelKind from;
        bool notes, instrument;
        ChannelKind to;
        Answer answer;
        bool asked, changed, cleared;  // cleared: notes, settings and effects reset
    } cases[] = {
        {"drum with notes to instrument, No", ChannelKind::Drum, true, false, ChannelKind::Vsti, Answer::No, true, false, false},
        {"drum with notes to sampler, Yes", ChannelKind::Drum, true, false, ChannelKind::Sampler, Answer::Yes, true, true, true},
        {"sampler with notes to drum, Yes", ChannelKind::Sampler, true, false, ChannelKind::Drum, Answer::Yes, true, true, true},
        {"instrument with notes to sampler", ChannelKind::Vsti, true, true, ChannelKind::Sampler, Answer::No, false, true, false},
        {"drum without notes to instrument", ChannelKind::Drum, false, false, ChannelKind::Vsti, Answer::No, false, true, false},
        {"instrument without notes to drum", ChannelKind::Vsti, false, true, ChannelKind::Drum, Answer::No, false, true, false},
        {"instrument to instrument", ChannelKind::Vsti, true, true, ChannelKind::Vsti, Answer::Yes, false, false, false},
        {"sampler to sampler", ChannelKind::Sampler, true, false, ChannelKind::Sampler, Answer::Yes, false, false, false},
    };
    // Every case uses channel 2, which is reset at the start of each pass so no case inherits the
    // previous one's state.
    constexpr int c = 2;
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        prompts.questions.clear();
        song.ResetChannel(0, c);
        Channel& channel = song.At(0).channels[c];
        TVSTPlugIn* instrument = nullptr;
        // An instrument case loads a plugin and stores its state into the channel, so the check at
        // the end can see whether that state leaves with it; other cases set the kind directly.
        if (t.instrument) {
            instrument = studio.edits().LoadInstrument(0, c, TestPlugin("chunk_synth"));
            ASSERT_NE(instrument, nullptr);
            instrument->SetProgramNr(0);
            segment_plugins::StoreChannelState(channel);
        } else {
            channel.kind = t.from;
            channel.sampleOrProgram = 4;  // a default sample
        }
        // Every case puts an effect in slot 1 so the test can check that only clearing unloads it.
        TVSTPlugIn* effect = studio.edits().LoadEffect(0, c, 1, TestPlugin("effect_2in_6out"));
        ASSERT_NE(effect, nullptr);
        channel.volume = 0.7;
        if (t.notes) AddNote(0, c);
        events::Set(song.At(0).events, 0, 0, c, controller::kPan, 0.1);
        // The program is kept here to show it survives when nothing changes; any change sets it to
        // -1.
        const std::int32_t program = channel.sampleOrProgram;

        // One answer is scripted per case; cases that never ask leave it unused.
        prompts.answers = {t.answer};
        EXPECT_EQ(ChangeChannelKind(studio.edits(), prompts, 0, c, t.to), t.changed);
        if (t.changed) EXPECT_EQ(studio.edits().UndoName(), "Change channel kind");
        EXPECT_EQ(prompts.questions.size(), t.asked ? 1u : 0u);
        if (t.asked) {
            EXPECT_EQ(prompts.questions[0],
                      "Changing this channel's function will erase all notes and settings.\r\n\r\n"
                      "Are you sure you wish to do this?\r\n\r\n"
                      "(if you want to start a new channel, click in an unused mixer channel)");
        }
        EXPECT_EQ(channel.kind, t.changed ? t.to : t.from);
        EXPECT_EQ(song.At(0).notes[c].Count(), t.notes && !t.cleared ? 1 : 0);
        EXPECT_EQ(events::ChannelHasEvents(song.At(0).events, c), !t.cleared);
        // A cleared channel drops the 0.7 set above and returns to a volume of 0.5.
        EXPECT_EQ(channel.volume, t.cleared ? 0.5 : 0.7);
        EXPECT_EQ(test::Hosted(studio.host(), effect), !t.cleared);
        EXPECT_EQ(channel.slots[1].plugin != nullptr, !t.cleared);
        EXPECT_EQ(channel.sampleOrProgram, t.changed ? -1 : program);
        if (instrument) {
            const bool kept = !t.changed;
            EXPECT_EQ(test::Hosted(studio.host(), instrument), kept);
            EXPECT_EQ(channel.plugin == instrument, kept);
            EXPECT_EQ(channel.state.chunk.empty(), !kept) << "the stored state goes with the instrument";
        }
        // Both plugins are removed so the next case starts with neither loaded.
        studio.edits().RemoveEffect(0, c, 1);
        studio.edits().RemoveInstrument(0, c);
    }
}

}  // namespace
}  // namespace velmoran
