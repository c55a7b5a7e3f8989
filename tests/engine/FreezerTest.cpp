#include <gtest/gtest.h>

#include <vector>

#include "engine/Freezer.h"
#include "host/PluginLoader.h"
#include "support/ScriptedPrompts.h"
#include "tools/ChannelKind.h"

namespace velmoran {
namespace {

class FreezerTest : public ::testing::Test {
protected:
    void SetUp() override {
        SampleSlot& s = song.samples[0];
        s.used = true;
        s.audio.assign(30000, 0.5f);
        song.RebuildSampleLists();
        // A hit at measure 1, step 0: the channel's notes end within its second measure.
        notes::Add(song.At(0).notes[4], 1, 0, -1, false, -1, 0, 100, 60);
        song.At(0).channels[4].volume = 0.5;
    }
    Song song;
    TVSTHost host;
    test::ScriptedPrompts prompts;
    Engine engine{song, host, prompts};
};

TEST_F(FreezerTest, RecordsTheChannelAndThreeMeasuresMore) {
    EXPECT_EQ(FreezeLength(song, 0, 4, engine.transport().Timing()), 5 * 75648 * 2);
    FreezeChannel(engine, song, 4, 2048, prompts);
    const Channel& c = song.At(0).channels[4];
    ASSERT_TRUE(c.frozen);
    ASSERT_EQ(c.frozenAudio.size(), 756480u);
    EXPECT_EQ(c.frozenAudio[2 * 1000], 0.0f) << "silent during the first measure";
    // The hit at full level (gain 1.0, not the channel's volume): 0.5 × 32760 ÷ 32768.
    EXPECT_EQ(c.frozenAudio[2 * (75648 + 1000)], 16380.0f / 32768.0f);
    EXPECT_EQ(prompts.logLines.back().rfind("Finished freezing ( ", 0), 0u);
    EXPECT_FALSE(engine.transport().Playing());
    EXPECT_EQ(engine.transport().FreezingChannel(), -1);
}

TEST_F(FreezerTest, AFrozenChannelPlaysAtItsVolume) {
    FreezeChannel(engine, song, 4, 1024, prompts);
    engine.transport().Play();
    std::vector<std::int16_t> out;
    for (int b = 0; b < 80; ++b) {
        engine.RenderBuffer(1024);
        out.insert(out.end(), engine.Int16Output(), engine.Int16Output() + 2048);
    }
    // 16380/32768 × volume 0.5 × 28000.
    EXPECT_EQ(out[2 * (75648 + 1000)], 6998);
    song.At(0).channels[4].volume = 0.25;
    engine.transport().Rewind();
    out.clear();
    for (int b = 0; b < 80; ++b) {
        engine.RenderBuffer(1024);
        out.insert(out.end(), engine.Int16Output(), engine.Int16Output() + 2048);
    }
    EXPECT_EQ(out[2 * (75648 + 1000)], 3499) << "a volume change needs no new freeze";
}

TEST_F(FreezerTest, UnfreezingAsksAndAKindChangeOnlyOffersIt) {
    FreezeChannel(engine, song, 4, 4096, prompts);
    Channel& c = song.At(0).channels[4];
    prompts.answers = {Answer::No};
    EXPECT_FALSE(UnfreezeChannel(c, prompts));
    EXPECT_TRUE(c.frozen);

    PluginLoader loader(host, prompts);
    prompts.answers = {Answer::Yes};
    EXPECT_FALSE(ChangeChannelKind(song, loader, prompts, 0, 4, ChannelKind::Sampler));
    EXPECT_FALSE(c.frozen) << "unfrozen on Yes";
    EXPECT_EQ(c.kind, ChannelKind::Drum) << "and the kind stays";
    EXPECT_EQ(prompts.questions.back(), plugin_messages::kUnfreezeChannel);
}

}  // namespace
}  // namespace velmoran
