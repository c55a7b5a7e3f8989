// Live notes from other threads: the lock-free queue, notes starting with the next rendered
// buffer, releases, and record mode.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include "engine/VoicesHarness.h"

namespace velmoran {
namespace {

// One thread pushes 200000 notes and retries whenever the queue refuses one; this thread drains at
// the same time and compares each note with expected() at its arrival count, which tests both
// completeness and order.
TEST(LiveInput, NotesFromAnotherThreadArriveCompleteAndInOrder) {
    LiveInput queue;
    constexpr int kNotes = 200000;
    auto expected = [](int i) {
        // Every third note is a release with velocity 0. The channel runs from -1 to 9, the note
        // from 0 to 299, and the velocity steps through 0 to 127 once every 300 notes.
        return LiveNote{i % 3 != 0, static_cast<std::int8_t>(i % 11 - 1), static_cast<std::uint16_t>(i % 300),
                        static_cast<std::uint8_t>(i % 3 != 0 ? (i / 300) % 128 : 0)};
    };
    std::thread producer([&] {
        for (int i = 0; i < kNotes;) {
            const LiveNote n = expected(i);
            // A false return means the queue is full and the note was not taken, so i advances
            // only on success.
            const bool pushed = n.on ? queue.NoteOn(n.note, n.velocity, n.channel) : queue.NoteOff(n.note, n.channel);
            if (pushed) ++i;
            else std::this_thread::yield();  // full: the consumer has not caught up yet
        }
    });
    int received = 0;
    bool inOrder = true;
    while (received < kNotes) {
        queue.Drain([&](const LiveNote& n) {
            const LiveNote e = expected(received++);
            inOrder = inOrder && n.on == e.on && n.channel == e.channel && n.note == e.note && n.velocity == e.velocity;
        });
    }
    producer.join();
    EXPECT_EQ(received, kNotes);
    EXPECT_TRUE(inOrder);
    EXPECT_FALSE(queue.NoteOn(300, 100)) << "beyond the sample pool";
    // Velocity 128 is one past the 0 to 127 range used above and is refused.
    EXPECT_FALSE(queue.NoteOn(60, 128));
    // Channel 10 is one past the -1 to 9 range the producer used.
    EXPECT_FALSE(queue.NoteOff(60, 10));
}

class LiveNotes : public ::testing::Test {
protected:
    test::VoicesHarness h;

    void SetUp() override {
        h.SetSample(0, test::Constant(40000));
        // Sample 3 at 0.25 gives drum key 3 its own sample, a different level from sample 0.
        h.SetSample(3, test::Constant(40000, 0.25f));
        h.Ch(1).kind = ChannelKind::Sampler;
        // Channel 1 is a sampler playing sample 0.
        h.Ch(1).sampleOrProgram = 0;
    }
};

TEST_F(LiveNotes, ANoteFromAnotherThreadStartsAtFrameZeroOfTheNextBuffer) {
    std::atomic<int> buffers{0};
    std::thread midi([&] {
        while (buffers.load() < 3) std::this_thread::yield();
        h.voices.Live(LiveSource::MidiInput).NoteOn(60, 64, 1);
    });
    std::optional<test::Rendered> first;
    for (int n = 0; n < 1000000 && !first; ++n) {
        test::Rendered out = h.RenderStopped(1, 1, 256);
        // The first buffer with any sound must sound for all 256 frames: the note is never placed
        // in the middle of a buffer.
        if (out.Sounding() > 0) first = out;
        buffers.fetch_add(1);
    }
    midi.join();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->left[0], 0.5f * 64 / 128) << "velocity / 128 from the first frame";
    EXPECT_EQ(first->Sounding(), 256);
}

TEST_F(LiveNotes, AReleasedKeyFadesFromTheStartOfTheNextBuffer) {
    struct Case {
        int channel;  // -1: the active channel
        int note;
        ChannelKind kind;
    } cases[] = {{-1, 72, ChannelKind::Sampler}, {0, 3, ChannelKind::Drum}};
    for (const Case& c : cases) {
        test::VoicesHarness fresh;
        fresh.SetSample(0, test::Constant(40000));
        fresh.SetSample(3, test::Constant(40000, 0.25f));
        fresh.Ch(1).kind = ChannelKind::Sampler;
        fresh.Ch(1).sampleOrProgram = 0;
        const int channel = c.channel < 0 ? 1 : c.channel;
        LiveContext context;
        context.activeChannel = 1;
        LiveInput& keys = fresh.voices.Live(LiveSource::Keyboard);
        keys.NoteOn(c.note, 127, c.channel);
        const test::Rendered held = fresh.RenderStopped(channel, 4, 512, context);
        EXPECT_EQ(held.Sounding(), 4 * 512) << "held for as long as the key";
        ASSERT_EQ(fresh.voices.Voices().ActiveCount(), 1);
        // Drum pads play the sample numbered like the key, at its own pitch.
        EXPECT_EQ(fresh.voices.Voices()[0].increment, c.kind == ChannelKind::Drum ? 1.0f : 2.0f);
        keys.NoteOff(c.note, c.channel);
        const test::Rendered released = fresh.RenderStopped(channel, 1, 512, context);
        EXPECT_NE(released.left[0], 0.0f);
        EXPECT_LT(released.left[0], held.left.back());
        // The release fade lasts about 95 samples into the next buffer, after which the voice is
        // freed.
        EXPECT_NEAR(released.Sounding(), 95, 1);
        EXPECT_EQ(fresh.voices.Voices().ActiveCount(), 0);
    }
}

TEST_F(LiveNotes, NotesNobodyCanHearTakeNoVoice) {
    h.Ch(4).kind = ChannelKind::Vsti;  // no instrument loaded
    h.Ch(5).kind = ChannelKind::Sampler;  // no default sample
    LiveInput& keys = h.voices.Live(LiveSource::Keyboard);
    keys.NoteOn(60, 100, 4);
    keys.NoteOn(60, 100, 5);
    // Only samples 0 and 3 are set, so drum pad 7 has nothing to play.
    keys.NoteOn(7, 100, 0);  // a drum pad without a sample
    h.RenderStopped(1, 1, 64);
    EXPECT_EQ(h.voices.Voices().ActiveCount(), 0);
}

TEST_F(LiveNotes, RecordModeWritesReleasedNotesAtTheirPressPosition) {
    struct Case {
        const char* name;
        int channel, key, press, release;
        bool playing, recording;
        std::optional<NoteEvent> written;
    } cases[] = {
        {"sampler", 1, 64, 36, 42, true, true, NoteEvent{1, 1, 4, 64, 90, 6, -1, 0, -1}},
        {"released at once", 1, 64, 36, 36, true, true, NoteEvent{1, 1, 4, 64, 90, 1, -1, 0, -1}},
        {"after the segment wrapped", 1, 64, 40, 3, true, true, std::nullopt},
        {"drum pad", 0, 3, 5, 9, true, true, NoteEvent{1, 0, 5, 60, 90, -1, 3, 0, -1}},
        {"instrument without one", 4, 50, 0, 2, true, true, NoteEvent{1, 0, 0, 50, 90, 2, -1, 0, -1}},
        {"record mode off", 1, 64, 36, 42, true, false, std::nullopt},
        {"stopped", 1, 64, 36, 42, false, true, std::nullopt},
    };
    for (const Case& c : cases) {
        test::VoicesHarness fresh;
        fresh.SetSample(0, test::Constant(1000));
        fresh.SetSample(3, test::Constant(1000));
        fresh.Ch(1).kind = ChannelKind::Sampler;
        fresh.Ch(1).sampleOrProgram = 0;
        fresh.Ch(4).kind = ChannelKind::Vsti;
        LiveInput& keys = fresh.voices.Live(LiveSource::Keyboard);
        // In order: active channel 1, then playing, recording and the step the press is recorded
        // at.
        LiveContext context{1, c.playing, c.recording, c.press};
        keys.NoteOn(c.key, 90, c.channel);
        fresh.voices.DrainLiveInput(fresh.song, 0, context);
        // The step changes between the two drains, so the press and release are seen at different
        // positions.
        context.recordingStep = c.release;
        keys.NoteOff(c.key, c.channel);
        fresh.voices.DrainLiveInput(fresh.song, 0, context);

        const NoteList& list = fresh.Notes(c.channel);
        // Press 36 with release 42 expects a length of 6, and a release at the press step still
        // gives 1. A release step below the press (a wrapped segment), record mode off or a
        // stopped transport writes nothing.
        ASSERT_EQ(list.Count(), c.written ? 1 : 0) << c.name;
        if (!c.written) continue;
        const NoteEvent& n = list[0];
        const NoteEvent& w = *c.written;
        EXPECT_EQ(n.measure, w.measure) << c.name;
        EXPECT_EQ(n.step, w.step) << c.name;
        EXPECT_EQ(n.length, w.length) << c.name;
        EXPECT_EQ(n.sample, w.sample) << c.name;
        EXPECT_EQ(n.pitch, w.pitch) << c.name;
        EXPECT_EQ(n.velocity, w.velocity) << c.name;
    }
    // A release with no press on record (the press came before listening began) writes nothing.
    h.voices.Live(LiveSource::Keyboard).NoteOff(64, 1);
    h.voices.DrainLiveInput(h.song, 0, LiveContext{1, true, true, 10});
    EXPECT_EQ(h.Notes(1).Count(), 0);
}

}  // namespace
}  // namespace velmoran
