// The per-channel MIDI queue and instrument channels, with the project's test plug-ins.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/VoicesHarness.h"
#include "host/TVSTHost.h"
#include "support/PluginRunner.h"

namespace velmoran {
namespace {

using test::kStepSamples;
using test::TestPlugin;

// Checks that both queued messages carry the same fixed template fields, differing only in their
// four MIDI bytes, and that the queue then accepts exactly kCapacity events before NoteOn starts
// returning false.
TEST(EventQueue, EventsFollowTheTemplateAndTheListPointsAtThem) {
    EventQueue queue;
    ASSERT_TRUE(queue.NoteOn(64, 90));
    ASSERT_TRUE(queue.NoteOff(64));
    // Standard MIDI note-on and note-off status bytes on the first channel; the off message
    // carries velocity 0 and the unused fourth byte stays 0.
    const unsigned char on[4] = {0x90, 64, 90, 0}, off[4] = {0x80, 64, 0, 0};
    for (int i = 0; i < 2; ++i) {
        const vst::MidiEvent& e = queue.At(i);
        EXPECT_EQ(e.type, vst::kMidiEventType);
        EXPECT_EQ(e.byteSize, 0);
        EXPECT_EQ(e.deltaFrames, 0) << "events act at the start of the chunk they are delivered in";
        EXPECT_EQ(e.flags, 0);
        EXPECT_EQ(e.noteLength, 0);
        EXPECT_EQ(e.noteOffset, 0);
        EXPECT_EQ(std::memcmp(e.midiData, i == 0 ? on : off, 4), 0) << i;
        EXPECT_EQ(e.detune, 0);
        EXPECT_EQ(e.noteOffVelocity, 0);
        EXPECT_EQ(e.reserved1, 99);
        EXPECT_EQ(e.reserved2, 0);
        // The list handed to a plug-in holds pointers into the queue's own event storage, so entry
        // i must be the address of the event At(i) returns.
        EXPECT_EQ(queue.List().events[i], reinterpret_cast<const vst::Event*>(&e));
    }
    // Starts at 2 because the note-on and note-off above already fill two places.
    for (int i = 2; i < EventQueue::kCapacity; ++i) ASSERT_TRUE(queue.NoteOn(60, 100));
    EXPECT_FALSE(queue.NoteOn(61, 100)) << "room for 128 events";
    EXPECT_EQ(queue.Count(), 128);
}

// Each test gets a fresh voices harness and a host that owns the plug-ins loaded into it.
class InstrumentChannels : public ::testing::Test {
protected:
    test::VoicesHarness h;
    TVSTHost host;

    // Puts a test plug-in on channel `c` of `on` as its instrument, whatever its kind.
    TVSTPlugIn* Instrument(int c, const char* plugin) { return Instrument(h, c, plugin); }
    // Switches the plug-in on before checking Active, so a plug-in that fails to start gives
    // nullptr and leaves the channel unchanged; canReplace records whether the replacing process
    // call is offered.
    TVSTPlugIn* Instrument(test::VoicesHarness& on, int c, const char* plugin) {
        TVSTPlugIn* p = &host.Add();
        p->VSTFile = TestPlugin(plugin);
        p->Load();
        p->MainsChanged(true);
        if (!p->Active()) return nullptr;
        Channel& ch = on.Ch(c);
        ch.kind = ChannelKind::Vsti;
        ch.plugin = p;
        ch.canReplace = p != nullptr && p->Has(TEffOption::eoCanReplacing);
        return p;
    }
    // Measures only the left side, from the first sample of fromStep up to the first sample of
    // toStep.
    static double Rms(const test::Rendered& out, int fromStep, int toStep) {
        return test::Rms(out.left, static_cast<std::size_t>(fromStep * kStepSamples),
                         static_cast<std::size_t>(toStep * kStepSamples));
    }
};

// Deliver marks the two queued notes; the third is added after it, so DropDelivered removes only
// the first two.
TEST_F(InstrumentChannels, AfterAChunkOnlyTheDeliveredEventsLeaveTheQueue) {
    TVSTPlugIn* synth = Instrument(0, "chunk_synth");
    ASSERT_NE(synth, nullptr);
    EventQueue queue;
    queue.NoteOn(60, 100);
    queue.NoteOn(64, 100);
    queue.Deliver(*synth);
    queue.NoteOn(67, 100);  // appended while the chunk runs
    queue.DropDelivered();
    ASSERT_EQ(queue.Count(), 1);
    EXPECT_EQ(queue.At(0).midiData[1], 67) << "moved to the front for the next chunk";
    queue.DropDelivered();
    EXPECT_EQ(queue.Count(), 1) << "not delivered, not dropped";
}

// The note starts at step 0 and lasts two steps, so steps 0 and 1 sound and steps 2 and 3 must be
// exactly zero, with the queue and voice list emptied.
TEST_F(InstrumentChannels, AnInstrumentSoundsAfterItsNoteOnAndFallsQuietAfterItsNoteOff) {
    ASSERT_NE(Instrument(4, "chunk_synth"), nullptr);
    notes::Add(h.Notes(4), 0, 0, 2, false, -1, -1, 100, 69);
    const test::Rendered out = h.PlaySteps(4, 4);
    EXPECT_EQ(out.sides, 2);
    EXPECT_GT(Rms(out, 0, 2), 0.1);
    EXPECT_EQ(Rms(out, 2, 4), 0.0) << "the note-off arrives with the first chunk of step 2";
    EXPECT_EQ(h.voices.Queue(4).Count(), 0);
    EXPECT_EQ(h.voices.Voices().ActiveCount(), 0);
}

// The number of sides mixed follows the plug-in's outputs, one for the mono effect and two
// otherwise; a muted channel mixes no side at all.
TEST_F(InstrumentChannels, OutputsDecideTheSidesToMixAndInputsAreSilent) {
    struct Case {
        const char* plugin;
        int sides;
    } cases[] = {{"chunk_synth", 2}, {"mono_effect", 1}, {"effect_2in_6out", 2}, {"synth_with_inputs", 2}};
    for (const Case& c : cases) {
        test::VoicesHarness fresh;
        ASSERT_NE(Instrument(fresh, 2, c.plugin), nullptr) << c.plugin;
        test::Rendered out;
        fresh.Chunk(2, 512, out);  // the buffers start filled with 9.0
        EXPECT_EQ(out.sides, c.sides) << c.plugin;
        EXPECT_EQ(out.Sounding(), 0) << c.plugin << ": silent inputs pass through as silence";
        fresh.Ch(2).muted = true;
        fresh.Chunk(2, 512, out);
        EXPECT_EQ(out.sides, 0) << c.plugin;
    }
    // A channel of instrument kind with no plug-in attached gives no sides and no sound.
    test::Rendered none;
    h.Ch(3).kind = ChannelKind::Vsti;
    h.Chunk(3, 256, none);
    EXPECT_EQ(none.sides, 0) << "no instrument";
    EXPECT_EQ(none.Sounding(), 0);
}

TEST_F(InstrumentChannels, AFaultingInstrumentIsLoggedWithItsChannelName) {
    TVSTPlugIn* faulty = Instrument(6, "faulty");
    ASSERT_NE(faulty, nullptr);
    h.Ch(6).name = "Lead";
    // The vendor-specific call sets up the misbehaviour that the next chunk must report.
    faulty->VendorSpecific(vst::FourCC("falp"), 1, 0.0f);
    // The render logs nothing itself: the line waits in the host's queue for the
    // user-interface thread.
    std::vector<std::string> lines;
    auto drain = [&] { host.Notices().Drain([&](const PluginNotice& n) { lines.emplace_back(n.text); }); };
    test::Rendered out;
    h.Chunk(6, 512, out);
    drain();
    // The second chunk adds no line, so the warning appears once per fault while output stays two
    // silent sides.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines.back(), "Warning: VSTi in Lead misbehaved!");
    EXPECT_EQ(out.sides, 2);
    EXPECT_EQ(out.Sounding(), 0);
    h.Chunk(6, 512, out);
    drain();
    EXPECT_EQ(lines.size(), 1u) << "playback goes on";
}

TEST_F(InstrumentChannels, SilenceAllSendsTheNoteOffsAtOnce) {
    TVSTPlugIn* synth = Instrument(1, "chunk_synth");
    ASSERT_NE(synth, nullptr);
    notes::Add(h.Notes(1), 0, 0, 16, false, -1, -1, 100, 57);
    notes::Add(h.Notes(1), 0, 0, 16, false, -1, -1, 100, 64);
    EXPECT_GT(Rms(h.PlaySteps(1, 1), 0, 1), 0.1);
    // SilenceAll must drop this undelivered note-on too, as well as ending the two playing voices.
    h.voices.Queue(1).NoteOn(72, 100);  // queued but not yet delivered: goes too
    h.voices.SilenceAll(h.song, 0);
    EXPECT_EQ(h.voices.Voices().ActiveCount(), 0);
    EXPECT_EQ(h.voices.Queue(1).Count(), 0);
    test::Rendered after;
    h.Chunk(1, 1024, after);
    EXPECT_EQ(after.Sounding(), 0) << "the instrument heard both note-offs before rendering again";
}

// Live keyboard notes sound with the transport stopped; RenderStopped renders three buffers of 512
// while the key is held, then one after release, which must already be silent.
TEST_F(InstrumentChannels, ALiveNoteSoundsWhileHeldAndStopsInTheBufferAfterItsRelease) {
    ASSERT_NE(Instrument(5, "chunk_synth"), nullptr);
    LiveInput& keys = h.voices.Live(LiveSource::Keyboard);
    ASSERT_TRUE(keys.NoteOn(69, 127, 5));
    const test::Rendered held = h.RenderStopped(5, 3, 512);
    EXPECT_GT(test::Rms(held.left), 0.1);
    ASSERT_TRUE(keys.NoteOff(69, 5));
    const test::Rendered released = h.RenderStopped(5, 1, 512);
    EXPECT_EQ(released.Sounding(), 0);
    EXPECT_EQ(h.voices.Voices().ActiveCount(), 0);
}

}  // namespace
}  // namespace velmoran
