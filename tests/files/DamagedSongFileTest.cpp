/*
 * Writes a small valid song file, damages copies of its bytes at fixed offsets, and loads each
 * copy over a richly filled song. A damaged load must return Damaged, leave the song in memory
 * exactly as its JSON was, and show a message naming the byte and the bad field. Loads that should
 * succeed return an empty message instead. Layout holds the fixed offsets, while SetUp finds the
 * SAMPLES section by searching, and tests find the optional sections by their VELM15 tag in the
 * same way. Further tests cover values held to range on reading, note-end arithmetic at the int
 * limits, and files cut short.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>

#include "files/SongFile.h"
#include "files/SongJson.h"
#include "support/ScriptedPrompts.h"
#include "support/SongCompare.h"
#include "support/SongFixtures.h"
#include "support/TempDir.h"

namespace velmoran {
namespace {

using Bytes = std::vector<unsigned char>;

// Offsets in a file written from a new song with one note and one event on channel 1 and
// one sample: every field a damaged-file case touches.
struct Layout {
    // These offsets hold only for the fixture SetUp writes; TheFixtureIsValid checks two of them,
    // so a format change shows up there first. The segment follows three slots of kSlot bytes
    // starting at kMasterSlot1.
    static constexpr std::size_t kSlot = 274;
    // After six header bytes come the tempo at byte 6 and the shuffle at byte 10, four bytes each,
    // then this count.
    static constexpr std::size_t kSegmentCount = 6 + 8;
    static constexpr std::size_t kMasterSlot1 = 4135;
    static constexpr std::size_t kSegment = kMasterSlot1 + 3 * kSlot;
    static constexpr std::size_t kNoteCount1 = kSegment + 75;
    static constexpr std::size_t kNote = kNoteCount1 + 4;
    static constexpr std::size_t kEventCount = kNote + 21 + 9 * 4;
    // Event records are 17 bytes. The channel is the byte at +16, stored from 0 but named from 1
    // in messages, so a stored 10 is reported as channel 11.
    static constexpr std::size_t kEvent = kEventCount + 4;
    static constexpr std::size_t kChannel1 = kEvent + 17;
    static constexpr std::size_t kKind1 = kChannel1 + 33;
    static constexpr std::size_t kParamSize1 = kChannel1 + 1 + 32 + 1 + 255 + 4 + 1;
};

// Overwrites four bytes at the given offset in host byte order.
void PutI32(Bytes& b, std::size_t at, std::int32_t v) { std::memcpy(b.data() + at, &v, 4); }

class DamagedSongFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        Song song;
        notes::Add(song.At(0).notes[0], 0, 4, 2, false, -1, 0, 100, 60);
        events::Set(song.At(0).events, 0, 8, 0, controller::kVolume, 0.5);
        song.samples[0].used = true;
        song.samples[0].audio.assign(100, 0.25f);
        const std::string path = dir.File("valid.velm");
        SongFileOptions options;
        ASSERT_TRUE(SaveSong(song, path, options));
        valid = test::ReadBytes(path);
        // std::end − 1 drops the literal's terminating null, so only the seven tag characters are
        // matched. The result is the tag's offset, and the sample cases add their offsets to it.
        samples = static_cast<std::size_t>(
            std::search(valid.begin(), valid.end(), std::begin("SAMPLES"), std::end("SAMPLES") - 1) - valid.begin());
        // The rich song is the load target, and its JSON is the baseline every failed load is
        // compared with.
        test::FillRichSong(current);
        before = SongToJson(current);
    }

    // Loads `bytes` over the rich song; returns the message shown, "" when it loaded.
    std::string LoadDamaged(const Bytes& bytes) {
        const std::string path = dir.File("damaged.velm");
        test::WriteBytes(path, bytes);
        test::ScriptedPrompts prompts;
        SongFileOptions options;
        options.prompts = &prompts;
        const LoadResult result = LoadSong(current, path, false, options);
        if (result == LoadResult::Loaded) return "";
        EXPECT_EQ(result, LoadResult::Damaged);
        EXPECT_TRUE(test::SameText(SongToJson(current), before)) << "the song in memory must stay as it was";
        // Returns a placeholder rather than indexing an empty list, so a damaged load with no
        // message still fails the find checks.
        return prompts.messages.empty() ? "(no message)" : prompts.messages.front();
    }

    test::TempDir dir;
    Bytes valid;
    std::size_t samples = 0;
    Song current;
    std::string before;
};

TEST_F(DamagedSongFileTest, TheFixtureIsValid) {
    ASSERT_EQ(LoadDamaged(valid), "");
    // PATTERN at kSegment and kind 0 at kKind1 confirm the Layout offsets against the fixture.
    EXPECT_EQ(std::string(valid.begin() + Layout::kSegment, valid.begin() + Layout::kSegment + 7), "PATTERN");
    EXPECT_EQ(valid[Layout::kKind1], 0);
}

TEST_F(DamagedSongFileTest, BadFieldsAreRejectedWithTheirName) {
    struct Case {
        const char* name;
        std::function<void(Bytes&, std::size_t samples)> damage;
        const char* messagePart;
    } cases[] = {
        {"no segments", [](Bytes& b, std::size_t) { PutI32(b, Layout::kSegmentCount, 0); }, "segment count is 0"},
        {"too many segments", [](Bytes& b, std::size_t) { PutI32(b, Layout::kSegmentCount, 1025); }, "segment count is 1025"},
        {"zero tempo", [](Bytes& b, std::size_t) { PutI32(b, 6, 0); }, "tempo"},
        {"shuffle 2^31-1", [](Bytes& b, std::size_t) { PutI32(b, 10, 0x7FFFFFFF); },
         "The file is damaged at byte 14 (song settings): the shuffle is 2147483647, outside 0..45."},
        {"shuffle 46", [](Bytes& b, std::size_t) { PutI32(b, 10, 46); }, "the shuffle is 46, outside 0..45"},
        {"negative shuffle", [](Bytes& b, std::size_t) { PutI32(b, 10, -1); }, "the shuffle is -1, outside 0..45"},
        {"too many notes", [](Bytes& b, std::size_t) { PutI32(b, Layout::kNoteCount1, 4096); }, "note count of channel 1 is 4096"},
        {"negative notes", [](Bytes& b, std::size_t) { PutI32(b, Layout::kNoteCount1, -1); }, "note count of channel 1"},
        {"negative bar", [](Bytes& b, std::size_t) { PutI32(b, Layout::kNote + 1, -3); }, "bar -3"},
        {"too many events", [](Bytes& b, std::size_t) { PutI32(b, Layout::kEventCount, 16384); }, "controller event count is 16384"},
        {"event for channel 11", [](Bytes& b, std::size_t) { b[Layout::kEvent + 16] = 10; }, "channel 11"},
        {"unknown channel kind", [](Bytes& b, std::size_t) { b[Layout::kKind1] = 2; }, "unknown kind 2"},
        {"parameter block of 12 bytes", [](Bytes& b, std::size_t) { PutI32(b, Layout::kParamSize1, 12); }, "not a whole number"},
        {"negative chunk", [](Bytes& b, std::size_t) { PutI32(b, Layout::kMasterSlot1 + 270, -5); }, "chunk block size is negative"},
        {"huge chunk", [](Bytes& b, std::size_t) { PutI32(b, Layout::kMasterSlot1 + 270, 0x7FFFFFFF); }, "ends inside chunk block"},
        {"too many samples", [](Bytes& b, std::size_t s) { PutI32(b, s + 7, 301); }, "sample count is 301"},
        {"sample slot 300", [](Bytes& b, std::size_t s) { PutI32(b, s + 11, 300); }, "slot 300"},
        {"sample slot -1", [](Bytes& b, std::size_t s) { PutI32(b, s + 11, -1); }, "slot -1"},
        {"sample longer than the file", [](Bytes& b, std::size_t s) { PutI32(b, s + 16, 1 << 30); }, "sample audio"},
        {"steps per bar 16", [](Bytes& b, std::size_t) {
             // Steps per bar sit right after the six-byte VELM15 tag.
             const auto at = std::search(b.begin(), b.end(), std::begin("VELM15"), std::end("VELM15") - 1) - b.begin();
             PutI32(b, static_cast<std::size_t>(at) + 6, 16);
         }, "steps per bar are 16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = valid;
        c.damage(bytes, samples);
        const std::string message = LoadDamaged(bytes);
        EXPECT_NE(message.find(c.messagePart), std::string::npos) << message;
        EXPECT_NE(message.find("damaged at byte"), std::string::npos) << message;
    }
}

TEST_F(DamagedSongFileTest, ShuffleAtItsLimitsLoads) {
    // Both ends of 0..45 load and keep their value.
    for (const std::int32_t shuffle : {0, 45}) {
        Bytes bytes = valid;
        PutI32(bytes, 10, shuffle);
        EXPECT_EQ(LoadDamaged(bytes), "");
        EXPECT_EQ(current.shuffle, shuffle);
    }
}

TEST_F(DamagedSongFileTest, LengthsNearTheIntLimitsAreHeldToTheGrid) {
    // The fixture's note sits in bar 0, step 4; moved to bar 1 its segment has 2 bars
    // whatever a negative length says (a note reaches at least its own bar), and 511 (the
    // most there is) for any length that reaches past the grid. The grid holds 512 bars of
    // 32 steps: 16384 steps.
    struct Case {
        std::int32_t stored;
        std::int32_t held;
        int bars;
    } cases[] = {{INT32_MIN, -16384, 2}, {INT32_MIN + 1, -16384, 2}, {-16385, -16384, 2}, {-1, -1, 2},
                 {16384, 16384, 511}, {16385, 16384, 511}, {INT32_MAX, 16384, 511}, {INT32_MAX - 3, 16384, 511}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        Bytes bytes = valid;
        // Moves the note to bar 1 (kNote + 1), then writes the raw length at kNote + 8.
        PutI32(bytes, Layout::kNote + 1, 1);
        PutI32(bytes, Layout::kNote + 8, c.stored);
        ASSERT_EQ(LoadDamaged(bytes), "");
        EXPECT_EQ(current.At(0).notes[0][0].length, c.held);
        // Worked: a held length of 16384 from bar 1 reaches past the grid's 512 bars, so the
        // segment takes the cap of 511.
        EXPECT_EQ(current.RecomputeSegmentLength(0), c.bars);
    }
    // The stored segment length, as last computed, is held to 0..511 the same way.
    for (const auto& [stored, held] : {std::pair{INT32_MAX, 511}, std::pair{512, 511}, std::pair{-7, 0}}) {
        Bytes bytes = valid;
        // The segment length sits right after the seven-letter PATTERN tag at kSegment.
        PutI32(bytes, Layout::kSegment + 7, stored);
        ASSERT_EQ(LoadDamaged(bytes), "");
        EXPECT_EQ(current.At(0).length, held) << stored;
    }
}

TEST_F(DamagedSongFileTest, MeasuresReachedDoesNotWrapAroundAtTheIntLimits) {
    // Lengths the reader would hold, put straight into memory: the arithmetic on the note's
    // end must not overflow (step + length - 1 passes the int range for both), and the note
    // in bar 1 keeps its segment at 2 bars at least.
    struct Case {
        int step;
        std::int32_t length;
        int bars;
    } cases[] = {{0, INT32_MIN, 2}, {31, INT32_MIN, 2}, {31, INT32_MAX, 511}, {2, INT32_MAX, 511}, {0, 32, 2}, {0, -100, 2}};
    for (const Case& c : cases) {
        NoteList list;
        notes::Add(list, 1, c.step, 1, false, -1, -1, 100, 60);
        list[0].length = c.length;
        EXPECT_EQ(MeasuresReached(list, 32), c.bars) << "step " << c.step << ", length " << c.length;
    }
}

TEST_F(DamagedSongFileTest, EveryTruncationBeforeTheOptionalSectionsIsRejected) {
    const std::size_t optional = static_cast<std::size_t>(
        std::search(valid.begin(), valid.end(), std::begin("VELM15"), std::end("VELM15") - 1) - valid.begin());
    // Cuts every 61 bytes until within 64 bytes of the samples section, then at every single
    // length up to the optional sections, so each byte from there on is a cut point.
    for (std::size_t length = 6; length < optional; length += (length < samples - 64 ? 61 : 1)) {
        const std::string message = LoadDamaged(Bytes(valid.begin(), valid.begin() + static_cast<long>(length)));
        ASSERT_NE(message.find("the file ends inside"), std::string::npos) << "length " << length << ": " << message;
    }
    // A file cut inside an optional section is damaged too, but cut between sections it
    // is an older version's file.
    EXPECT_NE(LoadDamaged(Bytes(valid.begin(), valid.begin() + static_cast<long>(optional) + 8)), "");
    // optional + 10 ends just after the four-byte steps-per-bar value that follows the six-byte
    // tag, while optional + 8 cuts that value in half.
    EXPECT_EQ(LoadDamaged(Bytes(valid.begin(), valid.begin() + static_cast<long>(optional) + 10)), "");
}

}  // namespace
}  // namespace velmoran
