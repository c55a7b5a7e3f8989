// The arpeggiator: patterns, rhythms, retrigger and division, on its own and driving an
// instrument channel.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "engine/Arpeggiator.h"
#include "engine/VoicesHarness.h"
#include "host/TVSTHost.h"
#include "support/PluginRunner.h"

namespace velmoran {
namespace {

// The lastNote value meaning that no note has been played since a reset.
constexpr int kNone = limits::defaults::kArpeggioLastNoteNone;

// Holds `pitches` on channel 0 and runs the arpeggiator on steps 0, 2, 4 ... (retrigger off);
// returns the pitches it plays.
std::vector<int> Play(Arpeggiator& arp, ArpeggiatorState& state, const std::vector<int>& pitches, int notes) {
    // Each pitch is held on channel 0 with velocity 100 and a length of 1000 steps, so nothing
    // runs out during a test.
    for (int p : pitches) arp.Hold(0, p, 100, 1000);
    std::vector<int> played;
    // Makes at most notes calls, one every other step, and a step that plays nothing adds no
    // pitch. With notes 0 the loop does not run.
    for (int step = 0; static_cast<int>(played.size()) < notes && step < 2 * notes; step += 2)
        if (const auto note = arp.Step(state, 0, step)) played.push_back(note->pitch);
    return played;
}

// Pitches are ordered by value, not by the order held: Up from a reset over {67, 60, 64} starts at
// 60. Up after 64 gives 67, then wraps to 60. Up - Down after a reset starts at the top and turns
// at each end: 67, 64, 60, 64, 67. With direction 0 and lastNote 5, Up - Down over {0, 5} starts
// at 0.
TEST(Arpeggiator, PatternsChooseTheNextHeldPitch) {
    struct Case {
        const char* name;
        int pattern, lastNote;
        std::int8_t direction;
        std::vector<int> held, expected;
    } cases[] = {
        {"Up after 64", arpeggio::kUp, 64, 1, {60, 64, 67}, {67, 60, 64}},
        {"Up after a reset", arpeggio::kUp, kNone, 1, {67, 60, 64}, {60, 64, 67, 60}},
        {"Down after a reset", arpeggio::kDown, kNone, 1, {60, 64, 67}, {67, 64, 60, 67}},
        {"Up - Down after 64", arpeggio::kUpDown, 64, 1, {60, 64, 67}, {67, 64, 60, 64, 67, 64, 60}},
        {"Up - Down after a reset", arpeggio::kUpDown, kNone, 1, {60, 64, 67}, {67, 64, 60, 64, 67}},
        {"Random with one note", arpeggio::kRandom, kNone, 1, {62}, {62, 62, 62}},
        {"Random with one pitch held twice", arpeggio::kRandom, 62, 1, {62, 62}, {62, 62}},
        {"Down reaches pitch 0", arpeggio::kDown, kNone, 1, {0, 5}, {5, 0, 5}},
        {"Up - Down reaches pitch 0", arpeggio::kUpDown, 5, 0, {0, 5}, {0, 5, 0}},
        {"unknown pattern", 4, kNone, 1, {60}, {}},
    };
    for (const Case& c : cases) {
        Arpeggiator arp;
        ArpeggiatorState state;
        state.pattern = c.pattern;
        state.lastNote = c.lastNote;
        state.direction = c.direction;
        // Retrigger is turned off so the pattern continues across the steps Play uses instead of
        // restarting.
        state.retrigger = false;
        EXPECT_EQ(Play(arp, state, c.held, static_cast<int>(c.expected.size())), c.expected) << c.name;
    }
}

TEST(Arpeggiator, RandomNeverRepeatsTheLastPitchWhileAnotherIsHeld) {
    // A fixed seed makes the sequence the same on every run.
    Arpeggiator arp(7);
    ArpeggiatorState state;
    state.pattern = arpeggio::kRandom;
    state.retrigger = false;
    // 64 is held twice but counts as one pitch. The 300 picks must never repeat the previous pitch
    // and must cover all three distinct ones.
    const std::vector<int> played = Play(arp, state, {60, 64, 64, 67}, 300);
    ASSERT_EQ(played.size(), 300u);
    for (std::size_t i = 1; i < played.size(); ++i) ASSERT_NE(played[i], played[i - 1]) << i;
    EXPECT_EQ(std::set<int>(played.begin(), played.end()), (std::set<int>{60, 64, 67}));
}

// Two entries share pitch 64 on channel 0, and the note played carries the first entry's velocity,
// 40. The channel 1 note is not considered when stepping channel 0.
TEST(Arpeggiator, TiesGoToTheFirstEntryAndItsVelocity) {
    Arpeggiator arp;
    ArpeggiatorState state;
    arp.Hold(0, 64, 40, 10);
    arp.Hold(0, 64, 90, 10);
    arp.Hold(1, 62, 77, 10);  // another channel's note takes no part
    const auto note = arp.Step(state, 0, 0);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->pitch, 64);
    EXPECT_EQ(note->velocity, 40) << "the held note's own velocity";
}

// NextLength returns the next note length in steps for the rhythm and advances the state's
// counter, so rhythm 3 repeats 1, 2, 3.
TEST(Arpeggiator, RhythmsGiveLengthsAndCycle) {
    struct Case {
        int rhythm;
        std::vector<int> lengths;
    } cases[] = {
        {0, {1, 1, 1}},
        {1, {2, 2}},
        {2, {3, 3}},
        {3, {1, 2, 3, 1, 2}},
        {4, {1, 2, 3, 2, 1}},
        {5, {1, 1, 2, 1, 1}},
        {6, {1, 1, 2, 1, 1, 2, 1, 2, 1}},
        {7, {1, 2, 1, 1, 3, 1, 1}},
        {8, {1, 1}},
    };
    for (const Case& c : cases) {
        ArpeggiatorState state;
        state.rhythm = c.rhythm;
        std::vector<int> lengths;
        for (std::size_t i = 0; i < c.lengths.size(); ++i) lengths.push_back(arpeggio::NextLength(state));
        EXPECT_EQ(lengths, c.lengths) << "rhythm " << c.rhythm;
    }
    ArpeggiatorState damaged;
    damaged.rhythm = 3;
    damaged.counter = -5;
    // A counter of -5 is out of range, and the result is the cycle's first length, 1.
    EXPECT_EQ(arpeggio::NextLength(damaged), 1) << "a counter out of range restarts the cycle";
}

// The third argument of Step is the step within a 4-step measure (n % 4). Division 2 plays steps 0
// and 2, division 3 plays steps 0 and 3, and division 0 plays every step. With retrigger, each
// measure starts the pattern over from the lowest pitch, giving 60, 64, 60, 64.
TEST(Arpeggiator, DivisionAndRetriggerFollowTheSteps) {
    struct Case {
        int division;
        bool retrigger;
        int rhythm;
        std::vector<std::pair<int, int>> played;  // (step, pitch) over two 4-step "measures"
    } cases[] = {
        {2, false, 0, {{0, 60}, {2, 64}, {4, 67}, {6, 60}}},
        {3, false, 0, {{0, 60}, {3, 64}, {4, 67}, {7, 60}}},  // counted within the measure
        {0, false, 0, {{0, 60}, {1, 64}, {2, 67}, {3, 60}, {4, 64}, {5, 67}, {6, 60}, {7, 64}}},
        {2, true, 0, {{0, 60}, {2, 64}, {4, 60}, {6, 64}}},
    };
    for (const Case& c : cases) {
        Arpeggiator arp;
        ArpeggiatorState state;
        state.division = c.division;
        state.retrigger = c.retrigger;
        // The pitches are held out of order on purpose; the pattern still starts at 60.
        for (int p : {67, 60, 64}) arp.Hold(0, p, 100, 100);
        std::vector<std::pair<int, int>> played;
        for (int n = 0; n < 8; ++n)
            if (const auto note = arp.Step(state, 0, n % 4)) played.emplace_back(n, note->pitch);
        EXPECT_EQ(played, c.played) << "division " << c.division << (c.retrigger ? " with retrigger" : "");
    }
    // Retrigger restarts cycling rhythms too.
    Arpeggiator arp;
    ArpeggiatorState state;
    state.rhythm = 3;
    arp.Hold(0, 60, 100, 100);
    std::vector<int> lengths;
    // The state keeps its default retrigger. Each return to step 0 restarts rhythm 3, so the
    // lengths repeat 1, 2 and never reach 3.
    for (int n = 0; n < 6; ++n) lengths.push_back(arp.Step(state, 0, (2 * n) % 4)->length);
    EXPECT_EQ(lengths, (std::vector<int>{1, 2, 1, 2, 1, 2}));
}

TEST(Arpeggiator, HeldNotesTakePartOnAllButTheirLastStep) {
    Arpeggiator arp;
    // Lengths are in steps, and each CountDown on channel 3 takes one step off every held note
    // there.
    arp.Hold(3, 60, 100, 1);
    arp.Hold(3, 64, 100, 3);
    arp.CountDown(3);
    ArpeggiatorState state;
    state.division = 1;
    // After one countdown, the length-1 note is no longer played, and the length-3 note is.
    EXPECT_EQ(arp.Step(state, 3, 1)->pitch, 64) << "a note of length 1 never plays";
    arp.CountDown(3);
    EXPECT_TRUE(arp.Step(state, 3, 2));
    arp.CountDown(3);
    // After a third countdown, the length-3 note takes no further part either.
    EXPECT_FALSE(arp.Step(state, 3, 3));
    for (int i = 0; i < 128; ++i) ASSERT_TRUE(arp.Hold(0, 60, 100, 4));
    // Channel 0 accepts 128 entries and refuses the next: Hold returns false.
    EXPECT_FALSE(arp.Hold(0, 60, 100, 4)) << "128 entries";
}

// An instrument channel with its arpeggiator on: the MIDI its instrument receives, step by
// step, with each note's velocity and its release after the rhythm's length.
TEST(Arpeggiator, DrivesAnInstrumentChannel) {
    test::VoicesHarness h;
    TVSTHost host;
    // A real test instrument is loaded and switched on, so the rendered output can be checked for
    // sound.
    TVSTPlugIn& synth = host.Add();
    synth.VSTFile = test::TestPlugin("chunk_synth");
    synth.Load();
    synth.MainsChanged(true);
    ASSERT_TRUE(synth.Active());
    Channel& ch = h.Ch(8);
    ch.kind = ChannelKind::Vsti;
    ch.plugin = &synth;
    ch.arpeggiatorOn = true;
    ch.arpeggiator.rhythm = 0;  // "Staccato"
    // The arpeggiator state is reset before the first step.
    h.voices.ResetArpeggiators(h.song, 0);
    // Three notes with velocity 90 are added at the start of the pattern. That velocity appears on
    // every note on below.
    for (int pitch : {67, 60, 64}) notes::Add(h.Notes(8), 0, 0, 9, false, -1, -1, 90, pitch);

    std::vector<std::string> midi;
    double lastRms = 0;
    for (int step = 0; step < 10; ++step) {
        // Each step counts down the held notes, starts the step's notes, collects the MIDI queued
        // for the instrument and renders one step of audio.
        h.voices.CountDownStep();
        h.voices.StartStepNotes(h.song, 0, 8, 0, step, true, h.timing);
        const EventQueue& queue = h.voices.Queue(8);
        for (int i = 0; i < queue.Count(); ++i) {
            const vst::MidiEvent& e = queue.At(i);
            // Each event is recorded as "step on|off pitch velocity", for comparison with the list
            // below.
            midi.push_back(std::to_string(step) + (e.midiData[0] == char(0x90) ? " on " : " off ") +
                           std::to_string(int(e.midiData[1])) + " " + std::to_string(int(e.midiData[2])));
        }
        test::Rendered out;
        h.Chunk(8, test::kStepSamples, out);
        lastRms = test::Rms(out.left);
    }
    // With Staccato, each note on is followed by its note off one step later. Pitches rise 60, 64,
    // 67 and wrap back to 60.
    EXPECT_EQ(midi, (std::vector<std::string>{"0 on 60 90", "1 off 60 0", "2 on 64 90", "3 off 64 0", "4 on 67 90",
                                              "5 off 67 0", "6 on 60 90", "7 off 60 0"}))
        << "the held notes end after step 7";
    // After the last step, the instrument renders exact silence: its RMS is 0.0.
    EXPECT_EQ(lastRms, 0.0);
}

}  // namespace
}  // namespace velmoran
