// MIDI devices: what the input does with each message, and the real ports of a private
// JACK server, driven by a JACK client that plays the keyboard.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/Studio.h"
#include "devices/MidiDevices.h"
#include "support/ForeignLeaks.h"
#include "support/JackMidiPeer.h"
#include "support/JackServer.h"
#include "support/RunCommand.h"
#include "support/ScriptedPrompts.h"
#include "support/TempDir.h"
#include "support/TestPlugins.h"

namespace velmoran {
namespace {

using Bytes = std::vector<unsigned char>;

// Collects each note that Drain hands over into a vector, in the order received, so a test can
// check counts and fields with ordinary comparisons.
std::vector<LiveNote> Drain(LiveInput& queue) {
    std::vector<LiveNote> out;
    queue.Drain([&](const LiveNote& n) { out.push_back(n); });
    return out;
}

// Positional fields are: the on flag, the channel (-1, which every queued note is expected to
// carry, see the check on channel below), the key as note number, the velocity, and the controller
// flag, which is false here.
LiveNote On(int key, int velocity) { return {true, -1, static_cast<std::uint16_t>(key), static_cast<std::uint8_t>(velocity), false}; }
LiveNote Off(int key) { return {false, -1, static_cast<std::uint16_t>(key), 0, false}; }
// A controller reuses the note field for the controller number and velocity for its value, with on
// false and the controller flag true. Pitch bend is queued as controller 127.
LiveNote Controller(int number, int value) {
    return {false, -1, static_cast<std::uint16_t>(number), static_cast<std::uint8_t>(value), true};
}

// Each case gives one raw message to a fresh handler. It must yield at most one queued note and at
// most one fault line. For example, 0x9F is note on for MIDI channel 15 and still queues channel
// -1. IgnoreVelocity turns velocity 10 into 127 but leaves velocity 0 as a note off. Pitch bend
// {0xE0, 0x00, 0x40} queues controller 127 with value 64, the high byte 0x40, and drops the low
// byte.
TEST(MidiInput, EachMessageReachesTheEngineAsTheTableSays) {
    using Fault = MidiInputHandler::Fault;
    // An empty queued means nothing may reach the queue, and an empty fault means the log must
    // stay empty.
    struct Case {
        const char* name;
        Bytes message;
        bool ignoreVelocity;
        std::optional<LiveNote> queued;
        std::optional<Fault> fault;
    } cases[] = {
        {"note on", {0x90, 60, 100}, false, On(60, 100), {}},
        {"any MIDI channel plays the active channel", {0x9F, 61, 1}, false, On(61, 1), {}},
        {"ignoreVel: full velocity", {0x90, 62, 10}, true, On(62, 127), {}},
        {"velocity 0 ends the note, ignoreVel or not", {0x93, 63, 0}, true, Off(63), {}},
        {"note off", {0x85, 64, 64}, false, Off(64), {}},
        {"controller", {0xB2, 74, 100}, false, Controller(74, 100), {}},
        {"pitch bend: controller 127, the high byte", {0xE0, 0x00, 0x40}, false, Controller(127, 64), {}},
        {"pitch bend ignores the low byte", {0xE5, 0x7F, 0x00}, false, Controller(127, 0), {}},
        {"program change is ignored", {0xC0, 5}, false, {}, {}},
        {"aftertouch is ignored", {0xA0, 60, 20}, false, {}, {}},
        {"clock is ignored", {0xF8}, false, {}, {}},
        {"a whole system exclusive message is ignored", {0xF0, 0x7E, 0x01, 0xF7}, false, {}, {}},
        {"an unfinished system exclusive message", {0xF0, 0x7E, 0x01}, false, {}, Fault::LongError},
        {"a short message cut short", {0x90, 60}, false, {}, Fault::Error},
        {"a data byte without status", {60, 100}, false, {}, Fault::Error},
        {"a data byte above 127", {0x90, 60, 0x80}, false, {}, Fault::Error},
        {"two messages in one", {0x90, 60, 100, 0x90, 62, 100}, false, {}, Fault::Error},
        {"an end of exclusive alone", {0xF7}, false, {}, Fault::Error},
        {"nothing", {}, false, {}, Fault::Error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh queue and handler per case keep a fault or note from one case out of the next.
        LiveInput queue;
        MidiInputHandler handler(queue);
        handler.IgnoreVelocity = c.ignoreVelocity;
        // The handler takes a pointer and a byte count. The "nothing" case passes a count of 0.
        handler.Message(c.message.data(), c.message.size());
        const std::vector<LiveNote> queued = Drain(queue);
        // This is an ASSERT rather than an EXPECT so that queued[0] below is never read from an
        // empty vector.
        ASSERT_EQ(queued.size(), c.queued ? 1u : 0u);
        if (c.queued) {
            EXPECT_EQ(queued[0].on, c.queued->on);
            EXPECT_EQ(queued[0].channel, -1);
            EXPECT_EQ(queued[0].note, c.queued->note);
            EXPECT_EQ(queued[0].velocity, c.queued->velocity);
            EXPECT_EQ(queued[0].controller, c.queued->controller);
        }
        // Message writes no log line itself. A fault shows up only when FlushLog runs, as exactly
        // the text LogLine gives for that fault.
        test::ScriptedPrompts log;
        handler.FlushLog(log);
        const std::vector<std::string> expected =
            c.fault ? std::vector<std::string>{MidiInputHandler::LogLine(*c.fault)} : std::vector<std::string>{};
        EXPECT_EQ(log.logLines, expected);
    }
}

// Overflow and malformed input are both counted during Message and written only at the next
// FlushLog, and each counted fault produces one line once.
TEST(MidiInput, FaultsAreLoggedLaterOnceEach) {
    LiveInput queue;
    MidiInputHandler handler(queue);
    const Bytes note = {0x90, 60, 100};
    // Exactly kCapacity notes fit: the flush right after finds no fault, so filling the queue to
    // the brim is not an overflow.
    for (std::uint32_t i = 0; i < LiveInput::kCapacity; ++i) handler.Message(note.data(), note.size());
    test::ScriptedPrompts log;
    handler.FlushLog(log);
    EXPECT_TRUE(log.logLines.empty()) << "a full queue loses nothing yet";

    handler.Message(note.data(), note.size());  // the engine has not drained: lost
    const Bytes cut = {0xB0, 7};
    // {0xB0, 7} is a controller message missing its value byte, the same kind of fault as the cut
    // note-on case in the table.
    handler.Message(cut.data(), cut.size());
    handler.Message(cut.data(), cut.size());
    handler.FlushLog(log);
    // One lost note and two cut messages come out in a single flush as exactly these three lines.
    EXPECT_EQ(log.logLines, (std::vector<std::string>{"MidiIn event: MIM_ERROR", "MidiIn event: MIM_ERROR",
                                                      "MidiIn event: MIM_MOREDATA"}));
    // The same log object is flushed again with no new fault. Its line count stays at 3, so a
    // flush clears what it has written.
    handler.FlushLog(log);
    EXPECT_EQ(log.logLines.size(), 3u) << "each fault is written once";
    // The queue still holds exactly kCapacity notes: the note that overflowed replaced none of the
    // queued ones.
    EXPECT_EQ(Drain(queue).size(), LiveInput::kCapacity);
}

// The index of `name` in a device list, as a device number (entry i is device i - 1).
int DeviceOf(const std::vector<std::string>& list, const std::string& name) {
    const auto at = std::find(list.begin(), list.end(), name);
    // For the list {"Recommended...", "a", "b"}, "a" is at index 1 and gives device 0, and the
    // recommended entry gives -1. A missing name gives -2, below every valid number including -1,
    // so the callers' ASSERT_GE(..., 0) fails on it.
    return at == list.end() ? -2 : static_cast<int>(at - list.begin()) - 1;
}

// The server publishes a new connection with its next graph change: wait for it (about
// five seconds at most).
template <typename Condition>
bool Eventually(Condition&& holds) {
    // Polls once per millisecond, at most 5000 times. The final call after the loop makes the
    // result reflect the latest state even when the loop ran out.
    for (int i = 0; i < 5000 && !holds(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return holds();
}

// Each test gets its own JACK server and a client named "keyboard". Members are destroyed in
// reverse order, so the client and everything after it go before the server.
class JackMidi : public ::testing::Test {
protected:
    void SetUp() override {
        // Stops the test in SetUp if the private server did not start, before any client tries to
        // reach it.
        ASSERT_TRUE(server.Running());
        // The peer is optional so it is built here, only after the server check has passed.
        peer.emplace("keyboard");
        ASSERT_TRUE(peer->Ready());
    }

    test::JackServer server;
    std::optional<test::JackMidiPeer> peer;
    test::ScriptedPrompts prompts;
    LiveInput live;
};

TEST_F(JackMidi, PortsAreListedOpenedAndClosed) {
    MidiDevices devices(live, prompts, MidiSystem::Jack);
    EXPECT_STREQ(devices.SystemName(), "JACK");
    // The lists are read straight from the server's ports, with the recommended entry put in front
    // of each.
    const std::vector<std::string> inputs = devices.InputList();
    const std::vector<std::string> outputs = devices.OutputList();
    ASSERT_FALSE(inputs.empty());
    ASSERT_FALSE(outputs.empty());
    EXPECT_EQ(inputs[0], "Recommended MIDI input device");
    EXPECT_EQ(outputs[0], "Recommended MIDI output device");
    // The input list has one entry more than InputCount: index 0 is the recommended entry, device
    // -1.
    EXPECT_EQ(static_cast<int>(inputs.size()) - 1, devices.InputCount());
    // The peer's output port is something the program reads from, so it appears in the input list,
    // and the peer's input port appears in the output list.
    const int input = DeviceOf(inputs, peer->OutName());
    const int output = DeviceOf(outputs, peer->InName());
    ASSERT_GE(input, 0);
    ASSERT_GE(output, 0);

    // Opening connects the program's ports to the peer's. The server publishes the connection
    // later, which is why the checks below wait with Eventually.
    devices.OpenInput(input);
    devices.OpenOutput(output);
    EXPECT_TRUE(devices.InputOpen());
    EXPECT_TRUE(devices.OutputOpen());
    EXPECT_FALSE(devices.InputError());
    EXPECT_TRUE(Eventually([&] { return peer->OutConnected(); }));
    EXPECT_TRUE(Eventually([&] { return peer->InConnected(); }));
    // Closing must remove both connections, again visible only after the server's next graph
    // change.
    devices.CloseInput();
    devices.CloseOutput();
    EXPECT_FALSE(devices.InputOpen());
    EXPECT_TRUE(Eventually([&] { return !peer->OutConnected(); }));
    EXPECT_TRUE(Eventually([&] { return !peer->InConnected(); }));

    // The recommended device is the first port that is not the program's own.
    devices.OpenOutput(output);
    // Device -1 picks the first port that is not the program's own. Here that is the peer's
    // output, so the peer sees its output connected again.
    devices.ChangeInput(-1);
    EXPECT_TRUE(Eventually([&] { return peer->OutConnected(); }));
    // ChangeOutput is given the same device number that is already open, and the peer's input must
    // end up connected.
    devices.ChangeOutput(output);
    EXPECT_TRUE(Eventually([&] { return peer->InConnected(); }));
    // None of the opening, closing or changing above may show a message to the user or write a log
    // line.
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_TRUE(prompts.logLines.empty()) << prompts.logLines.front();
}

// A stored device number is checked against the current port list, and a number the list does not
// have is reported to the user.
TEST_F(JackMidi, ADeviceTheSystemNoLongerHasIsReported) {
    MidiDevices devices(live, prompts, MidiSystem::Jack);
    const int inputs = devices.InputCount();
    const int outputs = devices.OutputCount();
    // CheckedInput keeps -1 and any number from 0 to count - 1. It turns the count itself and
    // anything below -1 into -1, the recommended device.
    for (auto [stored, checked] : {std::pair{-1, -1}, {0, 0}, {inputs - 1, inputs - 1}, {inputs, -1}, {-2, -1}})
        EXPECT_EQ(devices.CheckedInput(stored), checked) << stored;
    EXPECT_EQ(devices.CheckedOutput(outputs), -1);
    EXPECT_EQ(devices.CheckedOutput(outputs - 1), outputs - 1);

    // Opening a number at or past the end opens nothing. Each direction shows one message asking
    // the user to update the settings; outputs + 3 is one such number.
    devices.OpenInput(inputs);
    devices.OpenOutput(outputs + 3);
    EXPECT_FALSE(devices.InputOpen());
    EXPECT_FALSE(devices.OutputOpen());
    EXPECT_EQ(prompts.messages,
              (std::vector<std::string>{
                  "There has been a change in your MIDI-setup, the preferred MIDI-in device could not be "
                  "initialised!\r\n\r\nPlease update your settings.",
                  "There has been a change in your MIDI-setup, the preferred MIDI-out device could not be "
                  "initialised!\r\n\r\nPlease update your settings."}));
    // The failed open also leaves the peer's output unconnected.
    EXPECT_TRUE(Eventually([&] { return !peer->OutConnected(); }));
}

TEST_F(JackMidi, ThePlayCommandListsTheInputsItCanPlayAlongWith) {
    test::TempDir scratch;
    // Runs the built program as a separate process in an empty scratch directory, with the private
    // server still running.
    const test::CommandResult run = test::RunCommand(std::string(VELMORAN_BINARY) + " play --midi-in list", scratch);
    EXPECT_EQ(run.status, 0);
    // rfind with position 0 matches only at the start, so the output must begin with the
    // recommended line as "-1", a tab and the name.
    EXPECT_EQ(run.out.rfind("-1\tRecommended MIDI input device\n", 0), 0u) << run.out;
    // Each later line is a number, a tab and a port name, and one of them must be the peer's
    // output.
    EXPECT_NE(run.out.find("\t" + peer->OutName() + "\n"), std::string::npos) << run.out;
}

TEST(MidiDevicesWithoutPorts, NothingOpensAndNothingIsShown) {
    // No server answers to this name, so JACK has no port at all.
    const char* saved = std::getenv("JACK_DEFAULT_SERVER");
    // A copy is kept because setenv may invalidate the pointer getenv returned.
    const std::string restore = saved ? saved : "";
    ::setenv("JACK_DEFAULT_SERVER", "velmoran-nobody-listens", 1);
    {
        test::ScriptedPrompts prompts;
        LiveInput live;
        std::optional<MidiDevices> midi;
        {
            test::ForeignLeaks rtMidi;  // its JACK output keeps its buffers when it finds no server
            // Only the construction of the devices runs inside the rtMidi scope.
            midi.emplace(live, prompts, MidiSystem::Jack);
        }
        MidiDevices& devices = *midi;
        EXPECT_EQ(devices.InputCount(), 0);
        EXPECT_EQ(devices.InputList(), std::vector<std::string>{"Recommended MIDI input device"});
        // With no ports, opening the recommended input, a number past the end, and output 0 all
        // open nothing. Unlike the stale-device test, none of them shows a message.
        devices.OpenInput(-1);
        devices.OpenInput(4);
        devices.OpenOutput(0);
        EXPECT_FALSE(devices.InputOpen());
        EXPECT_FALSE(devices.OutputOpen());
        EXPECT_TRUE(prompts.messages.empty());
        // Closing an input that never opened is allowed.
        devices.CloseInput();
    }
    // Puts the variable back as it was, unset if it was unset, so later tests reach their own
    // servers.
    if (saved) ::setenv("JACK_DEFAULT_SERVER", restore.c_str(), 1);
    else ::unsetenv("JACK_DEFAULT_SERVER");
}

// Renders until `done` holds (up to about ten seconds of waiting for the other threads).
template <typename Done>
bool RenderUntil(Engine& engine, Done&& done) {
    // Renders one 256-frame buffer per try, up to 10000 tries with a 1 ms pause, so the MIDI
    // thread and the plugin have time to act between buffers.
    for (int i = 0; i < 10000; ++i) {
        engine.RenderBuffer(256);
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

bool Sounds(const Engine& engine) {
    const std::int16_t* out = engine.Int16Output();
    // 512 samples are the 256 frames just rendered, two interleaved channels each, as
    // OfflineRender also reads 2 * frames per buffer.
    return std::any_of(out, out + 512, [](std::int16_t s) { return s != 0; });
}

// A learn table maps controller 74 to parameter 5 and controller 127, the pitch bend, to parameter
// 6 of the synth on channel 2. The keyboard then plays a note and moves both controllers.
TEST_F(JackMidi, AKeyboardPlaysTheActiveChannelAndMovesLearnedParameters) {
    Studio studio(prompts);
    Engine& engine = studio.engine();
    TVSTPlugIn* synth =
        studio.edits().LoadInstrument(0, 2, test::ExamplePlugin("velmoran_poly"));
    ASSERT_NE(synth, nullptr);
    synth->SetProgramNr(1);  // a short release
    constexpr int kCutoff = 5, kResonance = 6;
    MidiLearnTable table;
    // Finds the table entry for the plugin on channel 2, creating it if absent.
    MidiLearnEntry& learned = table.Entry(table.FindOrCreate(studio.song().Current().channels[2].pluginId));
    learned.map[74] = kCutoff;
    learned.map[127] = kResonance;
    // UseTable takes the table's address.
    engine.controllers().UseTable(&table);
    engine.controllers().EditorChannel = 2;
    engine.ActiveChannel = 2;
    engine.transport().Rewind();  // as at start: the channel gains come from the segment
    prompts.logLines.clear();

    // The devices feed the engine's live queue for MIDI input, so queued notes reach the voices at
    // the next render.
    MidiDevices devices(engine.voices().Live(LiveSource::MidiInput), prompts, MidiSystem::Jack);
    devices.OpenInput(DeviceOf(devices.InputList(), peer->OutName()));
    ASSERT_TRUE(devices.InputOpen());
    ASSERT_TRUE(Eventually([&] { return peer->OutConnected(); })) << "what is sent before is lost";
    // Four buffers rendered before sending anything confirm silence, so the later Sounds comes
    // from the note.
    for (int i = 0; i < 4; ++i) engine.RenderBuffer(256);
    ASSERT_FALSE(Sounds(engine));

    peer->Send({0x90, 60, 100});
    peer->Send({0xB0, 74, 100});
    peer->Send({0xE0, 0x00, 0x40});
    EXPECT_TRUE(RenderUntil(engine, [&] { return Sounds(engine); })) << "the note sounds";
    // A learned parameter is set to the controller value over 127. CC 74 = 100 gives 100/127 for
    // the cutoff, and the bend's high byte 64 gives 64/127 for the resonance. The wait is on the
    // resonance because the bend is sent last.
    EXPECT_TRUE(RenderUntil(engine, [&] { return synth->GetParameter(kResonance) == 64.0f / 127.0f; }));
    EXPECT_FLOAT_EQ(synth->GetParameter(kCutoff), 100.0f / 127.0f);
    EXPECT_FLOAT_EQ(synth->GetParameter(kResonance), 64.0f / 127.0f);

    // With program 1's short release, the note should fall silent within the RenderUntil limit.
    peer->Send({0x80, 60, 0});
    EXPECT_TRUE(RenderUntil(engine, [&] { return !Sounds(engine); })) << "the note ends";
    // This FlushLog takes no argument and writes to the prompts given at construction. Any input
    // fault during the test would show up here.
    devices.FlushLog();
    EXPECT_TRUE(prompts.logLines.empty()) << prompts.logLines.front();
}

}  // namespace
}  // namespace velmoran
