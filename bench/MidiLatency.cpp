// How long a note takes from the MIDI input to the output: a private JACK server (dummy
// backend), the studio with the example synth on channel 1, its JACK output and its MIDI
// input, and a JACK client of its own that plays a note into the MIDI input and listens to
// the studio's left output. Each trial counts the frames from the cycle in which the note
// went out to the first non-zero sample that comes back.
//
//   midi_latency [trials] [period]     (defaults: 40 trials, 256-frame period at 44100 Hz)

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/ConsolePrompts.h"
#include "app/Studio.h"
#include "devices/SoundSettings.h"
#include "support/JackServer.h"

namespace {

// Sends a note on or off at the start of a cycle when asked, and watches its audio input
// for the first non-zero sample after a note on.
class Prober {
public:
    Prober() {
        client_ = jack_client_open("latency-probe", JackNoStartServer, nullptr);
        if (!client_) return;
        midi_ = jack_port_register(client_, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        audio_ = jack_port_register(client_, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client_, &Process, this);
        ready_ = midi_ && audio_ && jack_activate(client_) == 0;
    }
    ~Prober() {
        if (client_) jack_client_close(client_);
    }
    bool Ready() const { return ready_; }
    jack_client_t* Client() const { return client_; }
    std::string MidiName() const { return jack_port_name(midi_); }
    std::string AudioName() const { return jack_port_name(audio_); }

    // A note on; returns the frames until the output sounded, or -1 after `timeout`.
    long Trial(std::chrono::milliseconds timeout) {
        heard_ = -1;
        request_ = kNoteOn;
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (heard_.load() < 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const long frames = heard_.load() < 0 ? -1 : static_cast<long>(heard_.load() - sentAt_.load());
        request_ = kNoteOff;
        return frames;
    }
    // Whether the last cycle was silent.
    bool Silent() const { return silent_.load(); }

private:
    enum Request { kNone, kNoteOn, kNoteOff };

    static int Process(jack_nframes_t frames, void* self) {
        auto& p = *static_cast<Prober*>(self);
        const jack_nframes_t start = jack_last_frame_time(p.client_);
        void* midi = jack_port_get_buffer(p.midi_, frames);
        jack_midi_clear_buffer(midi);
        const int request = p.request_.exchange(kNone);
        if (request != kNone) {
            const unsigned char note[3] = {static_cast<unsigned char>(request == kNoteOn ? 0x90 : 0x80), 60,
                                           static_cast<unsigned char>(request == kNoteOn ? 100 : 0)};
            jack_midi_event_write(midi, 0, note, 3);
            if (request == kNoteOn) {
                p.sentAt_ = start;
                p.listening_ = true;
            }
        }
        const auto* in = static_cast<const float*>(jack_port_get_buffer(p.audio_, frames));
        const auto* loud = std::find_if(in, in + frames, [](float s) { return s != 0.0f; });
        p.silent_ = loud == in + frames;
        if (p.listening_ && loud != in + frames) {
            p.listening_ = false;
            p.heard_ = static_cast<long long>(start) + (loud - in);
        }
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* midi_ = nullptr;
    jack_port_t* audio_ = nullptr;
    bool ready_ = false;
    std::atomic<int> request_{kNone};
    std::atomic<bool> listening_{false};
    std::atomic<bool> silent_{true};
    std::atomic<long long> sentAt_{0};
    std::atomic<long long> heard_{-1};
};

template <typename Condition>
bool WaitUntil(Condition&& holds, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!holds()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

int Fail(const char* what) {
    std::fprintf(stderr, "midi_latency: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace velmoran;
    using namespace std::chrono_literals;
    const int trials = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
    const int period = argc > 2 ? std::max(16, std::atoi(argv[2])) : 256;
    constexpr int kRate = 44100;

    test::JackServer server(kRate, period);
    if (!server.Running()) return Fail("the JACK server did not start");
    ConsolePrompts prompts;
    Studio studio(prompts);
    Engine& engine = studio.engine();
    TVSTPlugIn* synth = studio.edits().LoadInstrument(0, 0, std::string(VELMORAN_PLUGIN_DIR) + "/velmoran_poly.so");
    if (!synth) return Fail("the example synth did not load");
    synth->SetProgramNr(1);  // a short attack and release
    engine.ActiveChannel = 0;
    engine.transport().Rewind();

    AudioOutput& audio = studio.audio();
    AudioDeviceSettings settings;
    settings.sampRate = kRate;
    AsioDriverTester tester(audio.Drivers(), prompts);
    UseAsioOutput(settings, tester);
    engine.Prepare(settings.sampRate);
    if (!audio.Open(settings)) return Fail("the JACK output did not open");

    Prober prober;
    if (!prober.Ready()) return Fail("the probe client did not start");
    const char** outputs = jack_get_ports(prober.Client(), "^Velmoran[^:]*:out_1$", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
    if (!outputs || !outputs[0]) return Fail("the studio's output port is missing");
    const std::string left = outputs[0];
    jack_free(outputs);
    if (jack_connect(prober.Client(), left.c_str(), prober.AudioName().c_str()) != 0)
        return Fail("the probe could not listen to the output");

    MidiDevices& midi = studio.midi();
    const std::vector<std::string> inputs = midi.InputList();
    const auto at = std::find(inputs.begin(), inputs.end(), prober.MidiName());
    if (at == inputs.end()) return Fail("the probe's MIDI port is not listed");
    midi.OpenInput(static_cast<int>(at - inputs.begin()) - 1);
    if (!midi.InputOpen()) return Fail("the MIDI input did not open");
    std::this_thread::sleep_for(200ms);  // the connections settle

    std::vector<long> frames;
    for (int t = 0; t < trials; ++t) {
        if (!WaitUntil([&] { return prober.Silent(); }, 5000ms)) return Fail("the output did not fall silent");
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + t % 7));  // vary the phase to the cycles
        const long measured = prober.Trial(5000ms);
        if (measured < 0) return Fail("a note was not heard");
        frames.push_back(measured);
        audio.Dispatch(0ms);
    }
    midi.CloseInput();
    audio.Close();

    std::sort(frames.begin(), frames.end());
    auto ms = [&](long f) { return 1000.0 * static_cast<double>(f) / kRate; };
    std::printf("MIDI note-on to first non-zero output sample, %d trials, JACK dummy %d Hz, period %d frames:\n",
                trials, kRate, period);
    std::printf("  min %ld frames (%.2f ms), median %ld (%.2f ms), max %ld (%.2f ms)\n", frames.front(),
                ms(frames.front()), frames[frames.size() / 2], ms(frames[frames.size() / 2]), frames.back(),
                ms(frames.back()));
    return 0;
}
