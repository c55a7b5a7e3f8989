/*
 * Tests freezing a channel through the studio. The fixture fills one sample, puts a note on
 * channel 4 and sets that channel's volume. FreezeChannel then renders the channel into its
 * frozenAudio, and the tests read that recording by frame index. They check the recording's length
 * and level, that playback scales it by the current volume, and that freeze and unfreeze undo and
 * redo to identical song bytes. They also check that a cancelled freeze and a change of channel
 * kind leave the right state behind. Bytes() serialises the whole song so that whole-song
 * comparisons can be made.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/Studio.h"
#include "common/BinaryWriter.h"
#include "engine/Freezer.h"
#include "files/FrozenFile.h"
#include "files/SongFile.h"
#include "host/PluginLoader.h"
#include "support/ScriptedPrompts.h"
#include "support/SongBytes.h"
#include "tools/ChannelKind.h"

namespace velmoran {
namespace {

class FreezerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Sample 0 holds 30000 frames at a constant 0.5, so the expected recorded values follow
        // from that level alone.
        SampleSlot& s = song.samples[0];
        s.used = true;
        s.audio.assign(30000, 0.5f);
        song.RebuildSampleLists();
        // A hit at measure 1, step 0: the channel's notes end within its second measure.
        notes::Add(song.At(0).notes[4], 1, 0, -1, false, -1, 0, 100, 60);
        // A volume other than 1 tells the freeze gain apart from the playback gain in the tests
        // below.
        song.At(0).channels[4].volume = 0.5;
    }
    // The song file's bytes followed by its frozen-channel file's (no plug-ins here).
    std::vector<unsigned char> Bytes() { return test::SongFileBytes(song, nullptr, &prompts); }
    // Members start in declaration order: prompts must exist before studio takes it, and song and
    // engine are read from studio, so moving these lines would break construction.
    test::ScriptedPrompts prompts;
    Studio studio{prompts};
    Song& song = studio.song();
    Engine& engine = studio.engine();
};

TEST_F(FreezerTest, RecordsTheChannelAndThreeMeasuresMore) {
    // Five measures are the two the notes reach plus three more. Each measure is 75648 frames and
    // the recording holds two interleaved sides: 5 × 75648 × 2.
    EXPECT_EQ(FreezeLength(song, 0, 4, engine.transport().Timing()), 5 * 75648 * 2);
    ASSERT_TRUE(studio.FreezeChannel(4, 2048));
    const Channel& c = song.At(0).channels[4];
    ASSERT_TRUE(c.frozen);
    // Equals the length from FreezeLength above, 5 × 75648 × 2.
    ASSERT_EQ(c.frozenAudio.size(), 756480u);
    EXPECT_EQ(c.frozenAudio[2 * 1000], 0.0f) << "silent during the first measure";
    // The hit at full level (gain 1.0, not the channel's volume): 0.5 × 32760 ÷ 32768.
    EXPECT_EQ(c.frozenAudio[2 * (75648 + 1000)], 16380.0f / 32768.0f);
    // An rfind from position 0 that returns 0 means the last log line starts with that prefix.
    EXPECT_EQ(prompts.logLines.back().rfind("Finished freezing ( ", 0), 0u);
    // After a successful freeze the transport is stopped, no channel is marked as freezing and the
    // busy flag is cleared.
    EXPECT_FALSE(engine.transport().Playing());
    EXPECT_EQ(engine.transport().FreezingChannel(), -1);
    EXPECT_FALSE(studio.busy().Is(Busy::Freezing));
}

TEST_F(FreezerTest, AFrozenChannelPlaysAtItsVolume) {
    ASSERT_TRUE(studio.FreezeChannel(4, 1024));
    engine.transport().Play();
    std::vector<std::int16_t> out;
    for (int b = 0; b < 80; ++b) {
        engine.RenderBuffer(1024);
        out.insert(out.end(), engine.Int16Output(), engine.Int16Output() + 2048);
    }
    // 16380/32768 × volume 0.5 × 28000.
    EXPECT_EQ(out[2 * (75648 + 1000)], 6998);
    song.At(0).channels[4].volume = 0.25;
    // Rewinding replays from the start, so the same interleaved index lands on the same hit:
    // 0.49988 × 0.25 × 28000 ≈ 3499.
    engine.transport().Rewind();
    out.clear();
    for (int b = 0; b < 80; ++b) {
        engine.RenderBuffer(1024);
        out.insert(out.end(), engine.Int16Output(), engine.Int16Output() + 2048);
    }
    EXPECT_EQ(out[2 * (75648 + 1000)], 3499) << "a volume change needs no new freeze";
}

TEST_F(FreezerTest, FreezeAndUnfreezeAreStepsThatUndoToTheBytesBeforeAndRedoToTheBytesAfter) {
    EditPath& edits = studio.edits();
    const auto before = Bytes();
    ASSERT_TRUE(studio.FreezeChannel(4, 4096));
    const auto frozen = Bytes();
    ASSERT_NE(before, frozen);
    EXPECT_EQ(edits.UndoName(), "Freeze channel");
    ASSERT_TRUE(edits.Undo());
    EXPECT_FALSE(song.At(0).channels[4].frozen);
    EXPECT_TRUE(Bytes() == before);
    ASSERT_TRUE(edits.Redo());
    EXPECT_TRUE(song.At(0).channels[4].frozen);
    EXPECT_TRUE(Bytes() == frozen);

    // The scripted answers are used in order; No here declines the unfreeze question.
    prompts.answers = {Answer::No};
    EXPECT_FALSE(studio.UnfreezeChannel(4));
    // After the undo and redo above, only the freeze step is on the history.
    EXPECT_EQ(edits.History().Count(), 1u) << "No keeps the channel frozen and adds no step";
    prompts.answers = {Answer::Yes};
    ASSERT_TRUE(studio.UnfreezeChannel(4));
    EXPECT_EQ(prompts.questions.back(), plugin_messages::kUnfreezeChannel);
    const auto thawed = Bytes();
    EXPECT_EQ(edits.UndoName(), "Unfreeze channel");
    ASSERT_TRUE(edits.Undo());
    EXPECT_TRUE(Bytes() == frozen);
    EXPECT_EQ(song.At(0).channels[4].frozenAudio.size(), 756480u) << "the recording comes back";
    ASSERT_TRUE(edits.Redo());
    EXPECT_TRUE(Bytes() == thawed);
    EXPECT_FALSE(studio.UnfreezeChannel(4)) << "nothing to unfreeze: nothing asked";
}

TEST_F(FreezerTest, ACancelledFreezeLeavesTheChannelAsItWas) {
    // A channel frozen before, so that a half-done recording in its place would show.
    ASSERT_TRUE(studio.FreezeChannel(4, 4096));
    const std::vector<float> earlier = song.At(0).channels[4].frozenAudio;
    // A note at measure 3 lengthens the new recording, so a partial write over the earlier one
    // would differ from it.
    notes::Add(song.At(0).notes[4], 3, 0, -1, false, -1, 0, 100, 60);  // a longer recording now
    const auto before = Bytes();
    const std::size_t steps = studio.edits().History().Count();
    // The third cancel query answers yes, so the render stops partway.
    prompts.cancelAtQuery = 3;
    EXPECT_FALSE(studio.FreezeChannel(4, 1024));
    EXPECT_EQ(prompts.cancelQueries, 3) << "asked between buffers, stopped at the first yes";
    // The message numbers channels from 1, so index 4 reads as channel 5.
    EXPECT_EQ(prompts.logLines.back(), "Freezing cancelled: channel 5 was left as it was.");
    EXPECT_TRUE(Bytes() == before);
    EXPECT_TRUE(song.At(0).channels[4].frozenAudio == earlier);
    EXPECT_EQ(studio.edits().History().Count(), steps) << "no step";
    EXPECT_FALSE(studio.busy().Is(Busy::Freezing));
    EXPECT_EQ(engine.transport().FreezingChannel(), -1);
    // Cancelling also returns the engine's output to its Int16 form.
    EXPECT_EQ(engine.Form, OutputForm::Int16);
}

TEST_F(FreezerTest, AKindChangeOnlyOffersUnfreezing) {
    ASSERT_TRUE(studio.FreezeChannel(4, 4096));
    Channel& c = song.At(0).channels[4];
    prompts.answers = {Answer::Yes};
    // Even on Yes, ChangeChannelKind returns false: it unfreezes the channel but does not apply
    // the new kind.
    EXPECT_FALSE(ChangeChannelKind(studio.edits(), prompts, 0, 4, ChannelKind::Sampler));
    EXPECT_FALSE(c.frozen) << "unfrozen on Yes";
    EXPECT_EQ(c.kind, ChannelKind::Drum) << "and the kind stays";
    EXPECT_EQ(prompts.questions.back(), plugin_messages::kUnfreezeChannel);
}

}  // namespace
}  // namespace velmoran
