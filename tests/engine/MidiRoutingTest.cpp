// MIDI inside the program: notes that an instrument sends back to the host play other
// channels, and controller moves from the MIDI input set instrument parameters through
// the MIDI-learn table.
#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/Studio.h"
#include "support/ScriptedPrompts.h"
#include "support/TestPlugins.h"

namespace velmoran {
namespace {

// Every buffer rendered by these tests has this many frames.
constexpr int kFrames = 256;

// A studio whose channels `samplers` play a constant sample.
struct MidiStudio {
    // Marks sample slot 0 as used and fills it with 200000 frames of constant 0.5. It then
    // rebuilds the song's sample lists and makes each listed channel a sampler of slot 0, so any
    // note on those channels starts a sample voice.
    explicit MidiStudio(std::initializer_list<int> samplers = {}) {
        SampleSlot& s = studio.song().samples[0];
        s.used = true;
        s.audio.assign(200000, 0.5f);
        studio.song().RebuildSampleLists();
        for (int c : samplers) {
            Ch(c).kind = ChannelKind::Sampler;
            Ch(c).sampleOrProgram = 0;
        }
    }
    Engine& engine() { return studio.engine(); }
    Channel& Ch(int c) { return studio.song().Current().channels[c]; }
    // Loads through the studio's edit layer, passing 0 as the first argument. Returns null on
    // failure, which is why every caller asserts on the result.
    TVSTPlugIn* LoadInstrument(int channel, const std::string& path) {
        return studio.edits().LoadInstrument(0, channel, path);
    }
    // Held (unreleased) sample voices per channel.
    std::array<int, limits::kChannels> Sounding() {
        // Counts, per channel, each voice that is active, plays a sample and is not yet released,
        // so a note that has ended no longer counts.
        std::array<int, limits::kChannels> count{};
        for (const Voice& v : engine().voices().Voices().All())
            if (v.active && v.sample >= 0 && !v.Released()) ++count[static_cast<std::size_t>(v.channel)];
        return count;
    }

    test::ScriptedPrompts prompts;
    // Declared after `prompts` so that the prompts exist before the studio is constructed with
    // them.
    Studio studio{prompts};
};

// The fixture's studio has no sampler channels.
class StudioMidi : public ::testing::Test, protected MidiStudio {};

TEST(InstrumentMidi, AnInstrumentsNotesPlayTheChannelItsChannelNibbleNames) {
    // Channels 2 and 9 are the samplers. Nibble 0 routes to the echo's own channel 0, and nibbles
    // 10 and 12 name channels that are not samplers, so none of these sound.
    struct Case {
        int nibble;
        int sounding;  // the channel that plays, -1: none
    } cases[] = {{2, 2}, {9, 9}, {0, -1} /* its own channel */, {10, -1}, {12, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nibble);
        MidiStudio m({2, 9});
        TVSTPlugIn* echo = m.LoadInstrument(0, test::TestPlugin("midi_echo"));
        ASSERT_NE(echo, nullptr);
        // Parameter 0 encodes the target nibble as nibble/15; for example, 9 becomes 0.6.
        echo->SetParameter(0, static_cast<float>(c.nibble) / 15.0f);
        // The key reaches the echo in the first buffer; what it sends plays from the next.
        m.engine().voices().Live(LiveSource::Keyboard).NoteOn(64, 100, 0);
        m.engine().RenderBuffer(kFrames);
        m.engine().RenderBuffer(kFrames);
        // All zeros, except one held voice on the expected channel.
        std::array<int, limits::kChannels> expected{};
        if (c.sounding >= 0) expected[static_cast<std::size_t>(c.sounding)] = 1;
        EXPECT_EQ(m.Sounding(), expected);
        if (c.sounding < 0) continue;
        for (const Voice& v : m.engine().voices().Voices().All()) {
            if (!v.active || v.sample < 0) continue;
            // The velocity the echo sends back, 100, becomes a gain of 100/128 = 0.78125.
            EXPECT_DOUBLE_EQ(v.gain, 100.0 / 128.0) << "the instrument's velocity";
        }

        m.engine().voices().Live(LiveSource::Keyboard).NoteOff(64, 0);
        // The note off takes the same two-buffer path as the note on, so four buffers are enough
        // for the voice to be released.
        for (int b = 0; b < 4; ++b) m.engine().RenderBuffer(kFrames);
        EXPECT_EQ(m.Sounding(), (std::array<int, limits::kChannels>{})) << "its note off ends the note";
    }
}

TEST_F(StudioMidi, ControllersSetTheLearnedParameterOfTheEditorChannelsInstrument) {
    TVSTPlugIn* synth = LoadInstrument(3, test::ExamplePlugin("velmoran_poly"));
    ASSERT_NE(synth, nullptr);
    // Seventeen parameters means that controller numbers 17 and above map to nothing, as in the
    // 100 and 127 cases.
    ASSERT_EQ(synth->numParams(), 17);
    MidiLearnTable table;
    // The learn table is keyed by the instrument's plugin id. Controller 74 is bound to parameter
    // 2 for channel 3's synth.
    const int entry = table.FindOrCreate(Ch(3).pluginId);
    table.Entry(entry).map[74] = 2;
    // The engine keeps a pointer to the table, which lives on this test's stack for the whole
    // test.
    engine().controllers().UseTable(&table);
    LiveInput& midi = engine().voices().Live(LiveSource::MidiInput);

    struct Case {
        const char* name;
        int editorChannel;
        bool dialog;
        int controller, value;
        int parameter;  // the one that moves, -1: none
    } cases[] = {
        {"learned", 3, false, 74, 100, 2},
        {"nothing learned: the same number", 3, false, 5, 64, 5},
        {"pitch bend's controller, nothing learned", 3, false, 127, 64, -1},  // the synth has 17
        {"beyond the instrument's parameters", 3, false, 100, 127, -1},
        {"no editor open", -1, false, 74, 10, -1},
        {"the editor channel has no instrument", 4, false, 5, 10, -1},
        {"the MIDI-learn dialog shows", 3, true, 74, 33, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> before;
        for (int p = 0; p < synth->numParams(); ++p) before.push_back(synth->GetParameter(p));
        engine().controllers().EditorChannel = c.editorChannel;
        engine().controllers().LearnDialogShowing = c.dialog;
        // Resetting these to -1 means the check below sees only what this case wrote.
        engine().controllers().ChosenController = -1;
        // The live input must accept the controller, or the case proves nothing.
        ASSERT_TRUE(midi.Controller(c.controller, c.value));
        engine().RenderBuffer(kFrames);
        for (int p = 0; p < synth->numParams(); ++p) {
            // The parameter that moves gets value/127; for example, 100 becomes 0.7874. Every
            // other parameter must keep the value read before the case.
            const float expected = p == c.parameter ? static_cast<float>(c.value / 127.0) : before[static_cast<std::size_t>(p)];
            EXPECT_FLOAT_EQ(synth->GetParameter(p), expected) << "parameter " << p;
        }
        // While the learn dialog shows, the controller number is reported for learning instead of
        // moving a parameter.
        EXPECT_EQ(engine().controllers().ChosenController.load(), c.dialog ? c.controller : -1);
    }
    // Record mode was never switched on here, so no controller event may be written.
    EXPECT_EQ(studio.song().Current().events.Count(), 0) << "nothing recorded outside record mode";
}

TEST_F(StudioMidi, ARecordedControllerIsWrittenAtTheCurrentStepAndPlaysBack) {
    TVSTPlugIn* synth = LoadInstrument(1, test::ExamplePlugin("velmoran_poly"));
    ASSERT_NE(synth, nullptr);
    engine().controllers().EditorChannel = 1;
    Transport& transport = engine().transport();
    transport.Play();
    transport.SetRecordMode(true);
    while (transport.Step() < 5) engine().RenderBuffer(kFrames);
    // The step at the moment the controller arrives; the recorded event must land on it.
    const int step = transport.Step();
    // A controller bound to no parameter the synth has (it has 17) records nothing.
    engine().voices().Live(LiveSource::MidiInput).Controller(100, 50);
    // Controller 7 has no learned entry, so it drives parameter 7 directly. Its value 127 maps to
    // 1.0.
    engine().voices().Live(LiveSource::MidiInput).Controller(7, 127);
    engine().RenderBuffer(kFrames);

    const ControllerList& events = studio.song().Current().events;
    ASSERT_EQ(events.Count(), 1);
    // Positions are in ticks, so step 5 with its ticks per step gives step * kTicksPerStep.
    EXPECT_EQ(events[0].position, step * limits::kTicksPerStep);
    EXPECT_EQ(events[0].channel, 1);
    EXPECT_EQ(events[0].controller, 7);
    EXPECT_DOUBLE_EQ(events[0].value, 1.0);

    // Played back: the event sets the parameter again at its tick.
    transport.SetRecordMode(false);
    // Moves the parameter away from 1.0, so only the played-back event can restore it.
    synth->SetParameter(7, 0.25f);
    while (transport.Step() != 0) engine().RenderBuffer(kFrames);  // round to the segment's start
    // The segment has just one measure, so step 0 comes around again in measure 0.
    ASSERT_EQ(transport.Measure(), 0);
    while (transport.Step() != step) engine().RenderBuffer(kFrames);
    EXPECT_FLOAT_EQ(synth->GetParameter(7), 1.0f);
}

}  // namespace
}  // namespace velmoran
