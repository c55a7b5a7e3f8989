/*
 * Saves songs with frozen channels and checks the companion .frozen file written beside the song
 * file. A save asks one question when channels are frozen, then writes the count and entries, or
 * only the count, and replaces the song and its companion together; a rescue save writes no
 * companion. FrozenBytes builds companion files by hand in the layout the size check implies: an
 * eight-byte tag, a count, then for each entry its segment, channel, value count and values. The
 * reading tests put such files beside a saved song and check which frozen channels survive a
 * reload and which message is shown.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <sys/resource.h>

#include "files/FrozenFile.h"
#include "files/SongFile.h"
#include "support/ScriptedPrompts.h"
#include "support/TempDir.h"

namespace velmoran {
namespace {

using Bytes = std::vector<unsigned char>;

// Appends the four bytes in host byte order.
void AppendI32(Bytes& b, std::int32_t v) {
    const auto* p = reinterpret_cast<const unsigned char*>(&v);
    b.insert(b.end(), p, p + 4);
}

Bytes FrozenBytes(std::int32_t count, std::initializer_list<std::array<std::int32_t, 3>> entries) {
    Bytes b = {'F', 'R', 'O', 'Z', 'E', 'N', '1', '0'};
    AppendI32(b, count);
    for (const auto& e : entries) {
        AppendI32(b, e[0]);
        AppendI32(b, e[1]);
        AppendI32(b, e[2]);
        for (int i = 0; i < e[2]; ++i) AppendI32(b, 0x3F000000);  // 0.5f
    }
    return b;
}

class FrozenFileTest : public ::testing::Test {
protected:
    // Two more segments make three in all, so entries for segments 0..2 match the song.
    void SetUp() override {
        song.CreateSegment();
        song.CreateSegment();
        // All prompts go to the scripted log, so the tests can check questions, answers and
        // messages.
        options.prompts = &prompts;
        songPath = dir.File("track.velm");
    }
    void Freeze(int segment, int channel, std::size_t values) {
        Channel& c = song.At(segment).channels[channel];
        c.frozen = true;
        c.frozenAudio.assign(values, 0.25f);
    }
    Song Reload() {
        Song loaded;
        EXPECT_EQ(LoadSong(loaded, songPath, false, options), LoadResult::Loaded);
        return loaded;
    }

    test::TempDir dir;
    test::ScriptedPrompts prompts;
    SongFileOptions options;
    Song song;
    std::string songPath;
};

TEST_F(FrozenFileTest, FrozenChannelsTravelBesideTheSongWhenTheUserAgrees) {
    Freeze(0, 2, 100);
    Freeze(2, 9, 6);
    prompts.answers = {Answer::Yes};
    ASSERT_TRUE(SaveSong(song, songPath, options));
    EXPECT_EQ(prompts.questions, std::vector<std::string>{"Do you want to save frozen channel(s)?"});
    // Twelve bytes of tag and count, then 12 bytes of entry header plus 4 per value: 12 + 412 + 36
    // = 460.
    EXPECT_EQ(test::ReadBytes(dir.File("track.frozen")).size(), 12u + (12 + 4 * 100) + (12 + 4 * 6));

    const Song loaded = Reload();
    EXPECT_EQ(loaded.CountFrozenChannels(), 2);
    EXPECT_EQ(loaded.At(0).channels[2].frozenAudio, song.At(0).channels[2].frozenAudio);
    EXPECT_EQ(loaded.At(2).channels[9].frozenAudio.size(), 6u);
}

TEST_F(FrozenFileTest, DecliningWritesOnlyTheCountAndLoadsWithoutFrozenChannels) {
    Freeze(1, 1, 10);
    prompts.answers = {Answer::No};
    ASSERT_TRUE(SaveSong(song, songPath, options));
    // The count still records one frozen channel, but no entry follows it.
    EXPECT_EQ(test::ReadBytes(dir.File("track.frozen")), FrozenBytes(1, {}));
    EXPECT_EQ(Reload().CountFrozenChannels(), 0);
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(FrozenFileTest, WithoutFrozenChannelsAnOldCompanionIsOverwrittenAndNothingIsAsked) {
    // A stale companion with one entry, which the save must overwrite with a count of 0.
    test::WriteBytes(dir.File("track.frozen"), FrozenBytes(1, {{0, 0, 4}}));
    ASSERT_TRUE(SaveSong(song, songPath, options));
    EXPECT_EQ(test::ReadBytes(dir.File("track.frozen")), FrozenBytes(0, {}));
    EXPECT_TRUE(prompts.questions.empty());
}

TEST_F(FrozenFileTest, ASongAndItsCompanionAreReplacedTogetherOrNotAtAll) {
    // The first save's companion is 12 + 12 + 4 × 50000 = 200024 bytes.
    Freeze(0, 0, 50000);
    prompts.answers = {Answer::Yes};
    ASSERT_TRUE(SaveSong(song, songPath, options));
    const auto oldSong = test::ReadBytes(songPath);
    const auto oldCompanion = test::ReadBytes(dir.File("track.frozen"));

    // A file-size limit that the new song's file fits in and its companion does not.
    Song other;
    other.At(0).channels[3].frozen = true;
    // 100000 values make a companion of 400024 bytes, above the 300000-byte limit set below.
    other.At(0).channels[3].frozenAudio.assign(100000, -0.5f);
    prompts.answers = {Answer::Yes};
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
    // process.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit tight = old;
    tight.rlim_cur = 300000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    // The limit is restored right after the save, before any assertion runs.
    const bool saved = SaveSong(other, songPath, options);
    ::setrlimit(RLIMIT_FSIZE, &old);

    EXPECT_FALSE(saved);
    EXPECT_EQ(prompts.messages, std::vector<std::string>{"Zaz file could not be created."});
    EXPECT_EQ(prompts.logLines,
              std::vector<std::string>{"Could not write \"" + dir.File("track.frozen") + "\": File too large."});
    EXPECT_EQ(test::ReadBytes(songPath), oldSong);
    EXPECT_EQ(test::ReadBytes(dir.File("track.frozen")), oldCompanion);
    // Only the song file and its companion remain in the directory.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 2) << "no temporary file is left";
    EXPECT_EQ(Reload().At(0).channels[0].frozenAudio.size(), 50000u);
}

TEST_F(FrozenFileTest, TheRescueSaveWritesNoCompanion) {
    Freeze(0, 0, 4);
    options.rescuePath = songPath;
    ASSERT_TRUE(SaveSong(song, songPath, options));
    EXPECT_FALSE(std::filesystem::exists(dir.File("track.frozen")));
    EXPECT_TRUE(prompts.questions.empty());
}

TEST_F(FrozenFileTest, ReadingKeepsGoodFilesAndRejectsDamagedOnesWhole) {
    // The song is saved once, and each case then replaces only the companion.
    ASSERT_TRUE(SaveSong(song, songPath, options));  // three segments
    struct Case {
        const char* name;
        Bytes file;
        int frozen;            // frozen channels after loading
        const char* message;   // part of the message, "" for none
    } cases[] = {
        {"an entry for a segment the song lacks is dropped", FrozenBytes(2, {{5, 0, 4}, {1, 3, 4}}), 1, ""},
        {"a segment beyond the table", FrozenBytes(2, {{1, 3, 4}, {1024, 0, 4}}), 0, "segment 1024"},
        {"a negative segment", FrozenBytes(1, {{-1, 0, 4}}), 0, "segment -1"},
        {"channel 10", FrozenBytes(1, {{0, 10, 4}}), 0, "channel 10"},
        {"cut inside the audio", [] { Bytes b = FrozenBytes(1, {{0, 1, 4}}); b.resize(b.size() - 3); return b; }(), 0, "ends inside"},
        {"fewer entries than counted", FrozenBytes(2, {{0, 1, 4}}), 0, "ends inside"},
        {"shorter than its header", Bytes{'F', 'R', 'O'}, 0, "ends inside"},
    };
    // A bad entry rejects the whole file, valid entries included, so the segment-1024 case loads
    // no frozen channel.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteBytes(dir.File("track.frozen"), c.file);
        prompts.messages.clear();
        const Song loaded = Reload();
        EXPECT_EQ(loaded.CountFrozenChannels(), c.frozen);
        // An empty message string means no message is expected at all.
        if (*c.message == '\0') {
            EXPECT_TRUE(prompts.messages.empty());
        } else {
            ASSERT_EQ(prompts.messages.size(), 1u);
            EXPECT_NE(prompts.messages[0].find(c.message), std::string::npos) << prompts.messages[0];
        }
    }
}

}  // namespace
}  // namespace velmoran
