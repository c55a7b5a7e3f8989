// Loads the plug-ins the project builds the way a host does, through their entry symbols
// with a small host callback, and checks their records, their answers and the sound they
// render.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "host/VstAbi.h"

namespace velmoran {
namespace {

// Sample rate given to plug-ins in Start and reported by both host callbacks; Frames and Sine
// convert seconds through it, so 0.1 s is 4410 frames.
constexpr double kRate = 44100.0;
// Largest number of frames per process call; Render splits longer lengths into blocks of this size
// and sizes each channel buffer to it plus the guard frames.
constexpr std::int32_t kBlock = 512;
// Nonzero, so an output left untouched, or added to rather than overwritten, differs from the
// silence the tests expect.
constexpr float kPrefill = 0.25f;  // what output buffers hold before each call
// Render fills input and output guard frames with it, and after each call every output guard frame
// must still hold exactly this value.
constexpr float kGuard = 12345.0f;  // what lies just past the frames of each call
// Number of guard frames after each block in every input and output buffer; writes beyond these
// are not detected.
constexpr std::size_t kGuardFrames = 16;

// Builds the path of a test plug-in from the test plug-in directory macro, so "faulty" becomes
// that directory plus "/faulty.so".
std::string TestPluginPath(const std::string& name) { return std::string(VELMORAN_TEST_PLUGIN_DIR) + "/" + name + ".so"; }

// Rounds to the nearest frame: 0.005 s is 220.5 frames and becomes 221, and 0.5 s becomes 22050.
std::size_t Frames(double seconds) { return static_cast<std::size_t>(std::lround(seconds * kRate)); }

// Default host callback: answers version, sample rate and block size, and returns 0 for every
// other opcode, which is how a plug-in sees a host with no time record and no strings.
std::intptr_t MinimalHost(vst::Effect*, std::int32_t opcode, std::int32_t, std::intptr_t, void*, float) {
    switch (opcode) {
    case vst::audioMasterVersion: return 2400;
    case vst::audioMasterGetSampleRate: return 44100;
    case vst::audioMasterGetBlockSize: return kBlock;
    default: return 0;
    }
}

// One MIDI message for Send: frame is the offset into the next process block, and the three bytes
// follow the MIDI standard, so {300, 0x90, 69, 100} is a note on for note 69 at frame 300.
struct Midi {
    std::int32_t frame;
    int status;
    int data1;
    int data2;
};

using Channels = std::vector<std::vector<float>>;

// Owns one loaded plug-in: the shared library handle and the record its entry symbol returned.
// Construction stores failures in error_ instead of throwing, so tests check Usable or Record
// first; every method other than Error, Record and Usable dereferences effect_ and needs a usable
// record.
class LoadedPlugin {
public:
    explicit LoadedPlugin(const std::string& path, vst::HostCallback host = MinimalHost,
                          const char* symbol = "VSTPluginMain") {
        // RTLD_NOW resolves every undefined symbol at load, so a missing dependency fails here
        // instead of during a later call; RTLD_LOCAL keeps one plug-in's symbols from resolving
        // another's.
        library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library_ == nullptr) {
            // The dlerror text is copied now because the next dl call may replace it.
            error_ = dlerror();
            return;
        }
        const auto entry = reinterpret_cast<vst::EntryPoint>(dlsym(library_, symbol));
        if (entry == nullptr) {
            error_ = path + " has no " + symbol;
            return;
        }
        // The plug-in receives the host callback here and may call it before returning.
        effect_ = entry(host);
        // effect_ stays null, so Usable is false and the destructor only unloads the library.
        if (effect_ == nullptr) error_ = "the entry point of " + path + " returned nothing";
    }
    ~LoadedPlugin() {
        // Calls are only made into a record with the right magic, so a record with bad magic is
        // never suspended or closed.
        if (Usable()) {
            // Suspends first only if Start resumed it, mirroring the last step of Start.
            if (resumed_) Dispatch(vst::effMainsChanged, 0, 0);
            // Close comes before dlclose because the dispatcher's code lives in the library.
            Dispatch(vst::effClose);
        }
        if (library_ != nullptr) dlclose(library_);
    }
    // Copies are deleted because two owners would close the plug-in and unload the library twice.
    LoadedPlugin(const LoadedPlugin&) = delete;
    LoadedPlugin& operator=(const LoadedPlugin&) = delete;

    const std::string& Error() const { return error_; }
    vst::Effect* Record() const { return effect_; }
    // A record with the wrong magic counts as unusable, even though Record still returns it for
    // inspection.
    bool Usable() const { return effect_ != nullptr && effect_->magic == vst::kEffectMagic; }

    // Passes every argument straight to the plug-in's dispatcher and returns its answer unchanged.
    std::intptr_t Dispatch(std::int32_t opcode, std::int32_t index = 0, std::intptr_t value = 0, void* ptr = nullptr,
                           float opt = 0.0f) {
        return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
    }

    // The order in which hosts bring a plug-in up.
    void Start() {
        Dispatch(vst::effOpen);
        Dispatch(vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(kRate));
        Dispatch(vst::effSetBlockSize, 0, kBlock);
        Dispatch(vst::effMainsChanged, 0, 1);
        // Tells the destructor to suspend the plug-in before closing it.
        resumed_ = true;
    }

    // A text answered into a zeroed 256-byte buffer, of which at most 64 bytes may be used.
    std::string Text(std::int32_t opcode, std::int32_t index = 0) {
        // Zero-filled so the first NUL ends the string and so any byte written at index 64 or
        // later shows in the check below.
        std::array<char, 256> buffer{};
        Dispatch(opcode, index, 0, buffer.data());
        // A 63-character answer plus its terminator fills bytes 0 to 63 exactly; a 64-character
        // answer puts its terminator at index 64 and fails.
        EXPECT_TRUE(std::all_of(buffer.begin() + 64, buffer.end(), [](char c) { return c == 0; }))
            << "opcode " << opcode << " wrote more than 63 characters";
        // Conversion from the pointer stops at the first NUL, so an opcode the plug-in ignores
        // yields an empty string.
        return buffer.data();
    }

    // Linear search by name through every parameter, one dispatcher call per index tried.
    std::int32_t Parameter(const std::string& name) {
        for (std::int32_t i = 0; i < effect_->numParams; ++i) {
            if (Text(vst::effGetParamName, i) == name) return i;
        }
        // Falls back to index 0 after recording the failure, so the test can go on.
        ADD_FAILURE() << "no parameter called " << name;
        return 0;
    }
    // Looks the name up on every call; Get below takes an index and returns the plug-in's
    // normalised value.
    void Set(const std::string& name, float value) { effect_->setParameter(effect_, Parameter(name), value); }
    float Get(std::int32_t index) { return effect_->getParameter(effect_, index); }
    std::string Display(const std::string& name) { return Text(vst::effGetParamDisplay, Parameter(name)); }
    // Sets a parameter to the first value whose display reads `display`.
    void SetByDisplay(const std::string& name, const std::string& display) {
        const std::int32_t index = Parameter(name);
        // Tries 1001 evenly spaced values from 0 to 1 in steps of 0.001; the parameter is left at
        // the first match, or at 1.0 if none matched.
        for (int step = 0; step <= 1000; ++step) {
            effect_->setParameter(effect_, index, static_cast<float>(step) / 1000.0f);
            if (Text(vst::effGetParamDisplay, index) == display) return;
        }
        ADD_FAILURE() << name << " never reads " << display;
    }

    std::vector<std::uint8_t> Chunk(std::int32_t index) {
        void* data = nullptr;
        // The plug-in answers with the size and stores a pointer to its own buffer in data.
        const auto size = Dispatch(vst::effGetChunk, index, 0, &data);
        // A null pointer or a size of zero or less counts as no chunk and gives an empty vector.
        if (data == nullptr || size <= 0) return {};
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        // Copies the bytes out because the plug-in's buffer may be reused by its next call.
        return {bytes, bytes + size};
    }
    // Chunk 0 read as text, which the test plug-ins use to report their state as key=value lines.
    std::string ChunkText() {
        const auto bytes = Chunk(0);
        return {bytes.begin(), bytes.end()};
    }

    // MIDI for the next process call; the list stays valid until then.
    void Send(const std::vector<Midi>& messages) {
        // midi_ is resized to the message count and zeroed on each call, so list_ below points
        // into storage that lasts until the next Send.
        midi_.assign(messages.size(), vst::MidiEvent{});
        list_ = {};
        // Messages beyond the capacity of list_.events are dropped without a failure.
        for (std::size_t i = 0; i < messages.size() && i < std::size(list_.events); ++i) {
            vst::MidiEvent& event = midi_[i];
            event.type = vst::kMidiEventType;
            event.byteSize = sizeof(vst::MidiEvent);
            event.deltaFrames = messages[i].frame;
            event.midiData[0] = static_cast<char>(messages[i].status);
            event.midiData[1] = static_cast<char>(messages[i].data1);
            event.midiData[2] = static_cast<char>(messages[i].data2);
            // The list holds generic event pointers; the plug-in tells MIDI events apart by their
            // type field.
            list_.events[i] = reinterpret_cast<vst::Event*>(&event);
            ++list_.numEvents;
        }
        // Delivered now, before the next process call, whose first frame is where deltaFrames
        // count from.
        Dispatch(vst::effProcessEvents, 0, 0, &list_);
    }

    // Renders in host-sized blocks from `input` (silence when missing). The output buffers
    // are pre-filled, so a plug-in that adds instead of writing shows; and every call must
    // leave the guard frames past its end alone.
    Channels Render(std::size_t frames, const Channels& input = {}, bool deprecatedProcess = false) {
        // At least two inputs, even for instruments, as hosts commonly provide.
        const auto inputCount = static_cast<std::size_t>(std::max(2, effect_->numInputs));
        const auto outputCount = static_cast<std::size_t>(effect_->numOutputs);
        // Each buffer holds one block plus the guard frames, and the same buffers are reused for
        // every block.
        Channels in(inputCount, std::vector<float>(kBlock + kGuardFrames));
        Channels out(outputCount, std::vector<float>(kBlock + kGuardFrames));
        std::vector<float*> inPointers;
        std::vector<float*> outPointers;
        for (auto& channel : in) inPointers.push_back(channel.data());
        for (auto& channel : out) outPointers.push_back(channel.data());
        // Sized to the requested length up front; each block is copied into its place in order.
        Channels result(outputCount, std::vector<float>(frames));
        // The deprecated entry is called with the same prefilled outputs, which is how a test
        // catches a plug-in that accumulates into them.
        const vst::ProcessProc process = deprecatedProcess ? effect_->process : effect_->processReplacing;

        // Example: 22050 frames run as 43 blocks of 512 and a final block of 34.
        for (std::size_t done = 0; done < frames;) {
            const std::size_t count = std::min<std::size_t>(kBlock, frames - done);
            for (std::size_t c = 0; c < inputCount; ++c) {
                // Inputs carry the guard value past count too; the first count frames are then
                // overwritten with input or silence, so each given input channel must hold at
                // least frames samples.
                std::fill(in[c].begin(), in[c].end(), kGuard);
                for (std::size_t n = 0; n < count; ++n) in[c][n] = c < input.size() ? input[c][done + n] : 0.0f;
            }
            for (auto& channel : out) {
                // Every block starts fresh: kPrefill for the frames the call must write, kGuard
                // for the frames it must leave alone.
                std::fill(channel.begin(), channel.begin() + static_cast<std::ptrdiff_t>(count), kPrefill);
                std::fill(channel.begin() + static_cast<std::ptrdiff_t>(count), channel.end(), kGuard);
            }
            // The pointer arrays were built once and stay valid because the channel vectors are
            // never resized.
            process(effect_, inPointers.data(), outPointers.data(), static_cast<std::int32_t>(count));
            for (std::size_t c = 0; c < outputCount; ++c) {
                const bool guardKept = std::all_of(out[c].begin() + static_cast<std::ptrdiff_t>(count), out[c].end(),
                                                   [](float x) { return x == kGuard; });
                // Recorded per output and block without stopping, so the rendered audio is still
                // returned.
                if (!guardKept) ADD_FAILURE() << "output " << c << " written past " << count << " frames";
                // Copies only the frames the call owned; kPrefill shows up in the result wherever
                // the plug-in did not write.
                std::copy_n(out[c].begin(), count, result[c].begin() + static_cast<std::ptrdiff_t>(done));
            }
            done += count;
        }
        return result;
    }

private:
    // dlopen handle, null when loading failed; released in the destructor.
    void* library_ = nullptr;
    // Record from the entry point; released through effClose, not deleted here.
    vst::Effect* effect_ = nullptr;
    // Empty unless construction failed.
    std::string error_;
    bool resumed_ = false;
    // Backing storage for the events of the last Send.
    std::vector<vst::MidiEvent> midi_;
    // Event list handed to the plug-in, kept until the next Send.
    vst::Events<64> list_{};
};

// ---- measuring

double Rms(const std::vector<float>& x, std::size_t from, std::size_t to) {
    // Root mean square over [from, to); an empty or reversed range gives 0 rather than dividing by
    // zero.
    double sum = 0.0;
    for (std::size_t n = from; n < to; ++n) sum += static_cast<double>(x[n]) * x[n];
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

// Largest magnitude over [from, to), 0 for an empty range; tests compare it with exactly 0 to
// require bit-exact silence.
double Peak(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double peak = 0.0;
    for (std::size_t n = from; n < to; ++n) peak = std::max(peak, static_cast<double>(std::abs(x[n])));
    return peak;
}

// Starts at phase 0 at frame 0, so two calls with the same arguments give identical samples.
std::vector<float> Sine(double hz, std::size_t frames, double amplitude) {
    std::vector<float> x(frames);
    for (std::size_t n = 0; n < frames; ++n) {
        x[n] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(n) / kRate));
    }
    return x;
}

// In-place iterative radix-2 FFT; the size must be a power of two. The first loop reorders
// elements into bit-reversed index order: for n = 8, index 1 (001) swaps with 4 (100) and 3 (011)
// with 6 (110).
void Fft(std::vector<std::complex<double>>& a) {
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        // Adds one to j counting from the top bit down: clears set bits until a clear one is
        // found, which the next line sets.
        for (; (j & bit) != 0; bit >>= 1) j ^= bit;
        j ^= bit;
        // Swapping only when i < j exchanges each pair once.
        if (i < j) std::swap(a[i], a[j]);
    }
    // Stages of length 2, 4, up to n, each merging two halves with twiddle factors stepping around
    // the unit circle.
    for (std::size_t length = 2; length <= n; length <<= 1) {
        // The negative sign gives the forward transform.
        const double angle = -2.0 * std::numbers::pi / static_cast<double>(length);
        const std::complex<double> unit(std::cos(angle), std::sin(angle));
        for (std::size_t start = 0; start < n; start += length) {
            std::complex<double> w(1.0, 0.0);
            for (std::size_t k = 0; k < length / 2; ++k) {
                const auto even = a[start + k];
                const auto odd = a[start + k + length / 2] * w;
                a[start + k] = even + odd;
                a[start + k + length / 2] = even - odd;
                // The twiddle advances by repeated multiplication rather than a fresh cos and sin
                // for each k.
                w *= unit;
            }
        }
    }
}

// The strongest frequency in 16384 frames from `from`: Hann window, FFT, and a parabola
// through the peak bin and its neighbours.
double DominantFrequency(const std::vector<float>& x, std::size_t from) {
    // Needs 16384 samples from `from`; bins are 44100 / 16384, about 2.69 Hz, apart, and the
    // interpolation below is what brings the estimate within the tests' 1.5 Hz tolerance.
    constexpr std::size_t n = 16384;
    std::vector<std::complex<double>> bins(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The Hann window tapers both ends to zero so the block edges do not smear the peak across
        // many bins.
        const double window = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / n);
        bins[i] = x[from + i] * window;
    }
    Fft(bins);
    // Starts at bin 1 so the DC bin never wins, and stops below n / 2, the positive frequencies of
    // a real input.
    std::size_t peak = 1;
    for (std::size_t k = 1; k < n / 2; ++k) {
        if (std::abs(bins[k]) > std::abs(bins[peak])) peak = k;
    }
    // The peak lies between 1 and n / 2 - 1, so both neighbours exist.
    const double a = std::abs(bins[peak - 1]);
    const double b = std::abs(bins[peak]);
    const double c = std::abs(bins[peak + 1]);
    // Vertex of the parabola through the three magnitudes: for a = 1, b = 2, c = 0 it is 0.5 * 1 /
    // -3, about -0.167, pulling the estimate toward the lower neighbour; equal neighbours give 0.
    const double offset = 0.5 * (a - c) / (a - 2.0 * b + c);
    // Bin to hertz: bin 163.5 becomes 163.5 * 44100 / 16384, about 440.1 Hz.
    return (static_cast<double>(peak) + offset) * kRate / n;
}

// ---- Velmoran Poly

// The synth with a plain patch: one oscillator, filter open, full sustain, no velocity
// response, a 100 ms release.
std::unique_ptr<LoadedPlugin> PlainSynth() {
    auto synth = std::make_unique<LoadedPlugin>(VELMORAN_POLY_PLUGIN);
    if (!synth->Usable()) {
        ADD_FAILURE() << synth->Error();
        // Null makes the caller's ASSERT_TRUE stop the test.
        return nullptr;
    }
    // Parameters are set after Start, as a host does.
    synth->Start();
    synth->Set("Osc Mix", 0.0f);
    synth->Set("Detune", 0.0f);
    synth->Set("Cutoff", 1.0f);
    synth->Set("Resonance", 0.0f);
    synth->Set("Filter Env", 0.0f);
    synth->Set("Attack", 0.0f);
    synth->Set("Sustain", 1.0f);
    synth->Set("Velocity", 0.0f);
    // Set by display so the release time in milliseconds is known; tests read it back with
    // Display("Release").
    synth->SetByDisplay("Release", "100.0");
    synth->Set("Volume", 0.7071f);  // 0 dB
    return synth;
}

TEST(PolySynth, IsSilentWithoutNotes) {
    auto synth = PlainSynth();
    ASSERT_TRUE(synth);
    // Exactly zero is expected, so any output without a playing note, or any kPrefill left behind,
    // fails.
    const Channels out = synth->Render(Frames(1.0));
    ASSERT_EQ(out.size(), 2u);
    for (const auto& channel : out) EXPECT_EQ(Peak(channel, 0, channel.size()), 0.0);
}

TEST(PolySynth, NotesSoundAtTheirPitch) {
    // One row per pitch check: waveform for both oscillators, note, pitch-bend message, display of
    // the second oscillator's semitone offset, Osc Mix value and expected frequency.
    struct Case {
        const char* wave;
        int note;
        Midi bend;  // pitch-bend message; centre is 0x2000
        const char* osc2Semi;
        float osc2Only;
        double hz;
    };
    // Pitch bend carries 14 bits, low seven in the first data byte and high seven in the second;
    // 0x00, 0x40 is 0x2000, no bend.
    const Midi centre{0, 0xE0, 0x00, 0x40};
    // Frequencies follow 440 * 2^((note - 69) / 12): note 45 is 110 Hz, note 76 is 659.255 Hz;
    // maximum bend gives 440 * 2^(2/12), about 493.883, minimum gives 440 * 2^(-2/12), about
    // 391.995; the last row uses Osc Mix 1 to hear only the second oscillator.
    const Case cases[] = {
        {"Saw", 69, centre, "+0", 0.0f, 440.0},
        {"Square", 69, centre, "+0", 0.0f, 440.0},
        {"Triangle", 69, centre, "+0", 0.0f, 440.0},
        {"Sine", 69, centre, "+0", 0.0f, 440.0},
        {"Saw", 45, centre, "+0", 0.0f, 110.0},
        {"Square", 76, centre, "+0", 0.0f, 659.255},
        {"Sine", 69, {0, 0xE0, 0x7F, 0x7F}, "+0", 0.0f, 493.883},  // full bend up: two semitones
        {"Sine", 69, {0, 0xE0, 0x00, 0x00}, "+0", 0.0f, 391.995},  // full bend down
        {"Sine", 69, centre, "+12", 1.0f, 880.0},                   // the second oscillator an octave up
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.wave) + " note " + std::to_string(c.note) + " expecting " + std::to_string(c.hz));
        // A fresh synth per case so no voice or setting carries over.
        auto synth = PlainSynth();
        ASSERT_TRUE(synth);
        synth->SetByDisplay("Osc1 Wave", c.wave);
        synth->SetByDisplay("Osc2 Wave", c.wave);
        synth->SetByDisplay("Osc2 Semi", c.osc2Semi);
        synth->Set("Osc Mix", c.osc2Only);
        // The bend goes ahead of the note in the same list, both at frame 0.
        synth->Send({c.bend, {0, 0x90, c.note, 100}});
        // 22050 frames; measuring from 0.1 s (4410 frames) skips the onset, and 4410 + 16384 fits
        // within the render.
        const Channels out = synth->Render(Frames(0.5));
        EXPECT_GT(Rms(out[0], Frames(0.1), out[0].size()), 0.02);
        EXPECT_NEAR(DominantFrequency(out[0], Frames(0.1)), c.hz, 1.5);
        EXPECT_NEAR(DominantFrequency(out[1], Frames(0.1)), c.hz, 1.5);
    }
}

TEST(PolySynth, NoteStartsAtItsFrameOffset) {
    auto synth = PlainSynth();
    ASSERT_TRUE(synth);
    // Note on 300 frames into the first block.
    synth->Send({{300, 0x90, 69, 100}});
    const Channels out = synth->Render(kBlock);
    // Frames before the offset must be exactly zero, and sound must appear within 40 frames after
    // it.
    EXPECT_EQ(Peak(out[0], 0, 300), 0.0);
    EXPECT_GT(Peak(out[0], 300, 340), 0.01);
}

TEST(PolySynth, ReleasedNotesFadeToSilenceWithinTheReleaseTime) {
    struct Case {
        const char* how;
        Midi end;
    };
    // Three ways a note can end: note off, note on with velocity 0, which MIDI treats as note off,
    // and controller 123, all notes off.
    const Case cases[] = {
        {"note off", {0, 0x80, 69, 64}},
        {"note on with velocity 0", {0, 0x90, 69, 0}},
        {"all notes off", {0, 0xB0, 123, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        auto synth = PlainSynth();
        ASSERT_TRUE(synth);
        // A display of "100.0" ms becomes 0.1 s.
        const double release = std::stod(synth->Display("Release")) / 1000.0;
        synth->Send({{0, 0x90, 69, 100}});
        // RMS over the last 0.1 s of 0.3 s, after the onset has settled.
        const double held = Rms(synth->Render(Frames(0.3))[0], Frames(0.2), Frames(0.3));
        ASSERT_GT(held, 0.05);

        synth->Send({c.end});
        // Release time plus 0.1 s: 8820 frames for a 0.1 s release.
        const Channels after = synth->Render(Frames(release + 0.1));
        // The first 5 ms (221 frames) must keep at least 30% of the held level.
        EXPECT_GT(Rms(after[0], 0, Frames(0.005)), 0.3 * held) << "a release fades; it does not cut";
        // From 5 ms after the release time on, a peak below 1e-6 counts as silence.
        EXPECT_LT(Peak(after[0], Frames(release + 0.005), after[0].size()), 1e-6);
    }
}

TEST(PolySynth, SustainPedalHoldsReleasedNotesUntilItIsLifted) {
    auto synth = PlainSynth();
    ASSERT_TRUE(synth);
    const double release = std::stod(synth->Display("Release")) / 1000.0;
    // Controller 64 at 127 presses the sustain pedal before the note starts.
    synth->Send({{0, 0xB0, 64, 127}, {0, 0x90, 69, 100}});
    const double held = Rms(synth->Render(Frames(0.3))[0], Frames(0.2), Frames(0.3));
    ASSERT_GT(held, 0.05);

    // A note off while the pedal is down must not start the release.
    synth->Send({{0, 0x80, 69, 0}});
    const Channels pedalDown = synth->Render(Frames(3 * release));
    // Over the last third of three release times the level must stay within 10% of the held level,
    // long after a released note would be silent.
    EXPECT_GT(Rms(pedalDown[0], Frames(2 * release), Frames(3 * release)), 0.9 * held);

    // Lifting the pedal (value 0) releases the held note, which must then fade within the release
    // time.
    synth->Send({{0, 0xB0, 64, 0}});
    const Channels lifted = synth->Render(Frames(release + 0.1));
    EXPECT_LT(Peak(lifted[0], Frames(release + 0.005), lifted[0].size()), 1e-6);
}

TEST(PolySynth, ProgramsAreNamedSelectableAndRenameable) {
    LoadedPlugin synth(VELMORAN_POLY_PLUGIN);
    ASSERT_TRUE(synth.Usable()) << synth.Error();
    synth.Start();
    const std::int32_t count = synth.Record()->numPrograms;
    ASSERT_GE(count, 8);

    std::set<std::string> names;
    // Whole parameter vectors: two programs with identical values collapse into one entry and make
    // the count check below fail.
    std::set<std::vector<float>> settings;
    for (std::int32_t p = 0; p < count; ++p) {
        const std::string name = synth.Text(vst::effGetProgramNameIndexed, p);
        EXPECT_FALSE(name.empty()) << "program " << p;
        names.insert(name);
        synth.Dispatch(vst::effSetProgram, 0, p);
        // Selecting a program must make the plug-in report that index and the same name as the
        // indexed query.
        EXPECT_EQ(synth.Dispatch(vst::effGetProgram), p);
        EXPECT_EQ(synth.Text(vst::effGetProgramName), name);
        std::vector<float> values;
        for (std::int32_t i = 0; i < synth.Record()->numParams; ++i) values.push_back(synth.Get(i));
        settings.insert(values);
    }
    EXPECT_EQ(names.size(), static_cast<std::size_t>(count)) << "program names repeat";
    EXPECT_EQ(settings.size(), static_cast<std::size_t>(count)) << "selecting a program must load its settings";

    // A rename and a parameter edit stay with their program.
    const std::string first = synth.Text(vst::effGetProgramNameIndexed, 0);
    // The rename and edit land in program 2; switching to 0 and back shows both were stored with
    // program 2.
    synth.Dispatch(vst::effSetProgram, 0, 2);
    char name[] = "My Pad";
    synth.Dispatch(vst::effSetProgramName, 0, 0, name);
    synth.Set("Cutoff", 0.125f);
    synth.Dispatch(vst::effSetProgram, 0, 0);
    EXPECT_NE(synth.Get(synth.Parameter("Cutoff")), 0.125f);
    synth.Dispatch(vst::effSetProgram, 0, 2);
    EXPECT_EQ(synth.Text(vst::effGetProgramName), "My Pad");
    EXPECT_EQ(synth.Text(vst::effGetProgramNameIndexed, 2), "My Pad");
    EXPECT_EQ(synth.Text(vst::effGetProgramNameIndexed, 0), first);
    EXPECT_EQ(synth.Get(synth.Parameter("Cutoff")), 0.125f);

    // A 200-character name must be cut to 63, and Text fails if more than 63 bytes are written.
    std::string longName(200, 'x');
    synth.Dispatch(vst::effSetProgramName, 0, 0, longName.data());
    EXPECT_EQ(synth.Text(vst::effGetProgramName), std::string(63, 'x'));
}

// ---- both example plug-ins

TEST(ExamplePlugins, ParametersHaveNamesUnitsAndDisplaysThatFollowTheirValues) {
    // Expected unit label of one named parameter.
    struct Unit {
        const char* parameter;
        const char* label;
    };
    // Plug-in path and the labels it must report.
    struct Case {
        const char* path;
        std::vector<Unit> units;
    };
    const Case cases[] = {
        {VELMORAN_POLY_PLUGIN,
         {{"Cutoff", "Hz"}, {"Attack", "ms"}, {"Release", "ms"}, {"Flt Decay", "ms"}, {"Volume", "dB"},
          {"Osc2 Semi", "st"}, {"Sustain", "%"}}},
        {VELMORAN_CHORUS_PLUGIN, {{"Rate", "Hz"}, {"Depth", "ms"}, {"Delay", "ms"}, {"Feedback", "%"}, {"Mix", "%"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        LoadedPlugin plugin(c.path);
        ASSERT_TRUE(plugin.Usable()) << plugin.Error();
        plugin.Start();
        const std::int32_t count = plugin.Record()->numParams;
        EXPECT_GE(count, 6);
        std::set<std::string> names;
        // For every parameter: a nonempty, distinct name, exact read-back of 0 and 1, and a
        // nonempty display that differs between the two ends.
        for (std::int32_t i = 0; i < count; ++i) {
            const std::string name = plugin.Text(vst::effGetParamName, i);
            SCOPED_TRACE(name);
            EXPECT_FALSE(name.empty());
            names.insert(name);
            plugin.Record()->setParameter(plugin.Record(), i, 0.0f);
            EXPECT_EQ(plugin.Get(i), 0.0f);
            const std::string low = plugin.Text(vst::effGetParamDisplay, i);
            plugin.Record()->setParameter(plugin.Record(), i, 1.0f);
            EXPECT_EQ(plugin.Get(i), 1.0f);
            const std::string high = plugin.Text(vst::effGetParamDisplay, i);
            EXPECT_FALSE(low.empty());
            EXPECT_NE(low, high);
            // Text fails on a label longer than 63 characters; label content is checked only for
            // the parameters listed in units.
            plugin.Text(vst::effGetParamLabel, i);  // checked for length only
        }
        EXPECT_EQ(names.size(), static_cast<std::size_t>(count)) << "parameter names repeat";
        for (const Unit& unit : c.units) {
            EXPECT_EQ(plugin.Text(vst::effGetParamLabel, plugin.Parameter(unit.parameter)), unit.label)
                << unit.parameter;
        }
    }
}

TEST(ExamplePlugins, DeprecatedProcessWritesItsOutputsRatherThanAdding) {
    // No input and no notes through the deprecated entry: outputs prefilled with 0.25 must come
    // back exactly zero, so adding silence to them fails.
    for (const char* path : {VELMORAN_POLY_PLUGIN, VELMORAN_CHORUS_PLUGIN}) {
        SCOPED_TRACE(path);
        LoadedPlugin plugin(path);
        ASSERT_TRUE(plugin.Usable()) << plugin.Error();
        plugin.Start();
        const Channels out = plugin.Render(Frames(0.1), {}, true);
        for (const auto& channel : out) EXPECT_EQ(Peak(channel, 0, channel.size()), 0.0);
    }
}

// ---- Velmoran Chorus

TEST(Chorus, ChangesASineAndLeavesATailThatDiesAway) {
    LoadedPlugin chorus(VELMORAN_CHORUS_PLUGIN);
    ASSERT_TRUE(chorus.Usable()) << chorus.Error();
    chorus.Start();
    // Feedback of 0.6 makes echoes repeat, so the tail check below can see more than one pass.
    chorus.Set("Feedback", 0.6f);
    chorus.Set("Mix", 0.5f);
    chorus.Set("Depth", 0.5f);

    // One second of a 440 Hz sine at amplitude 0.5, given to both inputs.
    const std::vector<float> sine = Sine(440.0, Frames(1.0), 0.5);
    const Channels wet = chorus.Render(sine.size(), {sine, sine});
    for (const auto& channel : wet) {
        std::vector<float> difference(channel.size());
        for (std::size_t n = 0; n < channel.size(); ++n) difference[n] = channel[n] - sine[n];
        // Over the second half the output must differ from the dry sine by more than 10% of the
        // sine's RMS, so passing the input through unchanged fails.
        EXPECT_GT(Rms(difference, Frames(0.5), channel.size()), 0.1 * Rms(sine, Frames(0.5), sine.size()));
        // Bounds how far feedback may raise the level.
        EXPECT_LT(Peak(channel, 0, channel.size()), 1.5);
    }
    EXPECT_NE(wet[0], wet[1]) << "the two sides sweep differently";

    // Longest delay in seconds, from the Delay and Depth displays in milliseconds; later windows
    // are sized from it.
    const double longest = (std::stod(chorus.Display("Delay")) + std::stod(chorus.Display("Depth"))) / 1000.0;
    // Reported tail in frames; it must lie between 441 and 88200 frames, 10 ms and 2 s.
    const auto tail = static_cast<std::size_t>(chorus.Dispatch(vst::effGetTailSize));
    EXPECT_GT(tail, Frames(0.01));
    EXPECT_LT(tail, Frames(2.0));
    // No input argument, so Render feeds three seconds of silence.
    const Channels after = chorus.Render(Frames(3.0));
    for (const auto& channel : after) {
        const double start = Rms(channel, 0, Frames(0.05));
        EXPECT_GT(start, 0.01) << "echoes continue after the input stops";
        // The window from two to four times the longest delay lies past the first echo, so energy
        // there has come through the feedback.
        EXPECT_GT(Rms(channel, Frames(2 * longest), Frames(4 * longest)), 1e-3) << "and repeat through the feedback";
        // The second 50 ms must be quieter than the first, showing decay.
        EXPECT_LT(Rms(channel, Frames(0.05), Frames(0.1)), start);
        // After the reported tail every sample must stay below 5e-4, a thousandth of the input
        // amplitude.
        EXPECT_LT(Peak(channel, tail, channel.size()), 1e-3 * 0.5) << "silent once the reported tail is over";
    }
}

// ---- the test plug-ins

TEST(TestPlugins, LoadThroughBothEntrySymbolsWithTheirDeclaredRecords) {
    using namespace vst::flags;
    // Expected record of one test plug-in; id holds four characters plus a terminator for FourCC,
    // and flags are compared exactly, so an extra flag bit fails.
    struct Case {
        const char* file;
        const char id[5];
        std::int32_t inputs, outputs, flags, programs, parameters;
    };
    const Case cases[] = {
        {"chunk_synth", "TChk", 0, 2, kIsSynth | kCanReplacing | kProgramChunks, 1, 3},
        {"synth_with_inputs", "TSyI", 2, 2, kIsSynth | kCanReplacing, 1, 0},
        {"mono_effect", "TMon", 1, 1, kCanReplacing, 1, 1},
        {"effect_2in_6out", "T2i6", 2, 6, kCanReplacing, 1, 0},
        {"bad_magic", "TBad", 2, 2, kCanReplacing, 1, 0},
        {"faulty", "TFlt", 2, 2, kCanReplacing, 1, 0},
        {"many_programs", "TPrg", 2, 2, kCanReplacing, 1000, 0},
        {"s1vs", "S1Vs", 2, 2, kCanReplacing, 40, 0},
        {"many_params", "TPar", 2, 2, kCanReplacing, 1, 12000},
        {"callback_probe", "TPrb", 2, 2, kCanReplacing, 1, 1},
        {"program_bank", "TBnk", 0, 2, kIsSynth | kCanReplacing, 4, 1100},
    };
    std::set<std::string> names;
    for (const Case& c : cases) {
        for (const char* symbol : {"VSTPluginMain", "main"}) {
            SCOPED_TRACE(std::string(c.file) + " through " + symbol);
            // Each LoadedPlugin is destroyed at the end of its iteration, so the library is
            // unloaded between the two loads.
            LoadedPlugin plugin(TestPluginPath(c.file), MinimalHost, symbol);
            const vst::Effect* record = plugin.Record();
            ASSERT_NE(record, nullptr) << plugin.Error();
            EXPECT_EQ(record->uniqueID, vst::FourCC(c.id));
            EXPECT_EQ(record->numInputs, c.inputs);
            EXPECT_EQ(record->numOutputs, c.outputs);
            EXPECT_EQ(record->flags, c.flags);
            EXPECT_EQ(record->numPrograms, c.programs);
            EXPECT_EQ(record->numParams, c.parameters);
            // Its record fields are still checked, but Start and all dispatcher calls are skipped,
            // and its destructor skips them too.
            if (std::string(c.file) == "bad_magic") {
                EXPECT_NE(record->magic, vst::kEffectMagic);
                continue;  // a host must not call into it
            }
            ASSERT_EQ(record->magic, vst::kEffectMagic);
            plugin.Start();
            EXPECT_EQ(plugin.Dispatch(vst::effGetVstVersion), 2400);
            // Expected category answer is 2 for records with kIsSynth and 1 for the rest.
            EXPECT_EQ(plugin.Dispatch(vst::effGetPlugCategory), (c.flags & kIsSynth) != 0 ? 2 : 1);
            EXPECT_EQ(plugin.Text(vst::effGetVendorString), "Velmoran Tests");
            const std::string name = plugin.Text(vst::effGetEffectName);
            EXPECT_FALSE(name.empty());
            // Names are collected only on the second load, so each plug-in adds one name, which
            // must differ from every other test plug-in's.
            if (std::string(symbol) == "main") {
                EXPECT_TRUE(names.insert(name).second) << name << " is not unique";
            }
        }
    }
}

// Until armed, the effect must copy each input to its output bit for bit; the two channels carry
// different sines so swapped channels fail.
TEST(TestPlugins, FaultyEffectPassesAudioUntilArmed) {
    LoadedPlugin faulty(TestPluginPath("faulty"));
    ASSERT_TRUE(faulty.Usable()) << faulty.Error();
    faulty.Start();
    const std::vector<float> left = Sine(440.0, Frames(0.1), 0.5);
    const std::vector<float> right = Sine(660.0, Frames(0.1), 0.25);
    const Channels out = faulty.Render(left.size(), {left, right});
    EXPECT_EQ(out[0], left);
    EXPECT_EQ(out[1], right);
}

TEST(TestPlugins, ChunkSynthRestoresItsWholeStateFromEitherChunk) {
    LoadedPlugin synth(TestPluginPath("chunk_synth"));
    ASSERT_TRUE(synth.Usable()) << synth.Error();
    synth.Start();
    vst::Effect* record = synth.Record();
    // Program chunk (index 1) first, then bank chunk (index 0), on the same instance.
    for (std::int32_t index : {1, 0}) {
        SCOPED_TRACE(index == 1 ? "program chunk" : "bank chunk");
        // State A, parameters 0 and 2 and the name Alpha, is captured in the chunk.
        record->setParameter(record, 0, 0.25f);
        record->setParameter(record, 2, 0.75f);
        char alpha[] = "Alpha";
        synth.Dispatch(vst::effSetProgramName, 0, 0, alpha);
        std::vector<std::uint8_t> chunk = synth.Chunk(index);
        ASSERT_FALSE(chunk.empty());

        // State B differs in every field, so a restore shows in each.
        record->setParameter(record, 0, 0.875f);
        record->setParameter(record, 2, 0.0f);
        char beta[] = "Beta";
        synth.Dispatch(vst::effSetProgramName, 0, 0, beta);
        // A chunk one byte short must be refused with 0 and leave parameter 0 at 0.875; the chunk
        // was checked non-empty, so the size minus one is valid.
        EXPECT_EQ(synth.Dispatch(vst::effSetChunk, index, static_cast<std::intptr_t>(chunk.size() - 1), chunk.data()), 0)
            << "a cut chunk is refused";
        EXPECT_EQ(synth.Get(0), 0.875f);

        // The full chunk must answer 1 and bring back all of state A, and reading the chunk again
        // must give the same bytes.
        EXPECT_EQ(synth.Dispatch(vst::effSetChunk, index, static_cast<std::intptr_t>(chunk.size()), chunk.data()), 1);
        EXPECT_EQ(synth.Get(0), 0.25f);
        EXPECT_EQ(synth.Get(2), 0.75f);
        EXPECT_EQ(synth.Text(vst::effGetProgramName), "Alpha");
        EXPECT_EQ(synth.Chunk(index), chunk);
    }
}

TEST(TestPlugins, InstrumentsPlayASineForAHeldNote) {
    for (const char* file : {"chunk_synth", "synth_with_inputs"}) {
        SCOPED_TRACE(file);
        LoadedPlugin synth(TestPluginPath(file));
        ASSERT_TRUE(synth.Usable()) << synth.Error();
        synth.Start();
        // A quiet 1500 Hz sine at 0.05, far from 440 Hz, present on both inputs throughout.
        const std::vector<float> input = Sine(1500.0, Frames(0.5), 0.05);
        // First 0.1 s with no note: a synth with inputs must pass input 0 to output 0 unchanged,
        // one without inputs must give exact silence.
        const Channels quiet = synth.Render(Frames(0.1), {input, input});
        EXPECT_EQ(quiet[0], synth.Record()->numInputs > 0 ? std::vector<float>(input.begin(), input.begin() + Frames(0.1))
                                                          : std::vector<float>(Frames(0.1)));
        // Note 69 at frame 0; the strongest frequency must be 440 Hz despite the input sine.
        synth.Send({{0, 0x90, 69, 100}});
        const Channels out = synth.Render(input.size(), {input, input});
        EXPECT_NEAR(DominantFrequency(out[0], 0), 440.0, 1.5);
        EXPECT_NEAR(DominantFrequency(out[1], 0), 440.0, 1.5);
    }
}

TEST(TestPlugins, TwoInSixOutRoutesItsInputsAndReportsConnections) {
    LoadedPlugin plugin(TestPluginPath("effect_2in_6out"));
    ASSERT_TRUE(plugin.Usable()) << plugin.Error();
    plugin.Start();
    // Chunk 0 reports one line per pin, "-" for unconnected.
    EXPECT_EQ(plugin.ChunkText(), "in0=-\nin1=-\nout0=-\nout1=-\nout2=-\nout3=-\nout4=-\nout5=-\n");
    // index selects the pin and value is written into the report: input 0 gets 1, input 1 gets 0,
    // then outputs 2 and 5.
    plugin.Dispatch(vst::effConnectInput, 0, 1);
    plugin.Dispatch(vst::effConnectInput, 1, 0);
    plugin.Dispatch(vst::effConnectOutput, 2, 1);
    plugin.Dispatch(vst::effConnectOutput, 5, 0);
    // Output 6 is past the last of six; the report below must read as if this call never happened.
    plugin.Dispatch(vst::effConnectOutput, 6, 1);  // no such pin
    EXPECT_EQ(plugin.ChunkText(), "in0=1\nin1=0\nout0=-\nout1=-\nout2=1\nout3=-\nout4=-\nout5=0\n");

    // Constant inputs, 0.75 and -0.5, for 100 frames in one block.
    const Channels out = plugin.Render(100, {std::vector<float>(100, 0.75f), std::vector<float>(100, -0.5f)});
    ASSERT_EQ(out.size(), 6u);
    for (std::size_t c = 0; c < out.size(); ++c) {
        // Even outputs must carry half of input 0 (0.375), odd outputs half of input 1 (-0.25), in
        // every frame.
        EXPECT_EQ(out[c], std::vector<float>(100, c % 2 == 0 ? 0.375f : -0.25f)) << "output " << c;
    }
}

TEST(TestPlugins, LargeProgramAndParameterTablesAnswerEveryIndex) {
    LoadedPlugin programs(TestPluginPath("many_programs"));
    ASSERT_TRUE(programs.Usable()) << programs.Error();
    programs.Start();
    // Names count from 0, so the last of 1000 is "Program 999" and index 1000, one past the end,
    // must give an empty name.
    EXPECT_EQ(programs.Text(vst::effGetProgramNameIndexed, 0), "Program 0");
    EXPECT_EQ(programs.Text(vst::effGetProgramNameIndexed, 999), "Program 999");
    EXPECT_EQ(programs.Text(vst::effGetProgramNameIndexed, 1000), "");
    programs.Dispatch(vst::effSetProgram, 0, 500);
    EXPECT_EQ(programs.Text(vst::effGetProgramName), "Program 500");

    LoadedPlugin s1vs(TestPluginPath("s1vs"));
    ASSERT_TRUE(s1vs.Usable()) << s1vs.Error();
    s1vs.Start();
    // Index 39 is the last of 40 programs, whose names count from 1.
    EXPECT_EQ(s1vs.Text(vst::effGetProgramNameIndexed, 39), "S1Vs 40");

    LoadedPlugin parameters(TestPluginPath("many_params"));
    ASSERT_TRUE(parameters.Usable()) << parameters.Error();
    parameters.Start();
    // Last of 12000 parameters: its name and an exact read-back after a set.
    EXPECT_EQ(parameters.Text(vst::effGetParamName, 11999), "P11999");
    parameters.Record()->setParameter(parameters.Record(), 11999, 0.25f);
    EXPECT_EQ(parameters.Get(11999), 0.25f);
    // Parameter 0, never set by the test, reads 0.5.
    EXPECT_EQ(parameters.Get(0), 0.5f);
}

// A host with more to say, so the probe's record can be checked field by field.
vst::TimeInfo ProbeTime() {
    // Value-initialised, so every field not set below is zero.
    vst::TimeInfo time{};
    time.samplePos = 1024.0;
    time.sampleRate = kRate;
    time.tempo = 120.0;
    time.timeSigNumerator = 3;
    time.timeSigDenominator = 4;
    time.flags = vst::time_flags::kTransportPlaying | vst::time_flags::kTempoValid | vst::time_flags::kTimeSigValid;
    return time;
}

std::intptr_t ProbeHost(vst::Effect*, std::int32_t opcode, std::int32_t, std::intptr_t, void* ptr, float) {
    // Static, so the pointer returned for the time request stays valid after the callback returns;
    // the same holds for directory.
    static const vst::TimeInfo time = ProbeTime();
    static const char directory[] = "/opt/velmoran/plugins";
    switch (opcode) {
    case vst::audioMasterVersion: return 2400;
    case vst::audioMasterGetSampleRate: return 44100;
    case vst::audioMasterGetBlockSize: return kBlock;
    case vst::audioMasterGetTime: return reinterpret_cast<std::intptr_t>(&time);
    // Copies into the buffer the plug-in passed in ptr and answers 1.
    case vst::audioMasterGetVendorString: std::strcpy(static_cast<char*>(ptr), "Velmoran"); return 1;
    case vst::audioMasterGetProductString: std::strcpy(static_cast<char*>(ptr), "Velmoran Self Test"); return 1;
    // Only "sendVstEvents" answers 1; any other query answers -1.
    case vst::audioMasterCanDo: return std::strcmp(static_cast<const char*>(ptr), "sendVstEvents") == 0 ? 1 : -1;
    case vst::audioMasterGetDirectory: return reinterpret_cast<std::intptr_t>(directory);
    default: return 0;
    }
}

// Splits text into newline-terminated lines of key=value, the key ending at the first '=' so
// values may contain '='; a later duplicate key overwrites an earlier one.
std::map<std::string, std::string> ParseLines(const std::string& text) {
    std::map<std::string, std::string> values;
    std::size_t start = 0;
    // start moves past each newline, ending at the first character after the last one.
    for (std::size_t end = text.find('\n'); end != std::string::npos; start = end + 1, end = text.find('\n', start)) {
        const std::string line = text.substr(start, end - start);
        const std::size_t equals = line.find('=');
        // A line without '=' is recorded as a failure and skipped.
        EXPECT_NE(equals, std::string::npos) << line;
        if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    // Empty text passes with an empty map; text ending without a newline leaves start short of the
    // size and fails.
    EXPECT_EQ(start, text.size()) << "the last line is not terminated";
    return values;
}

TEST(TestPlugins, CallbackProbeRecordsEveryHostAnswer) {
    // Loaded with ProbeHost, which answers more opcodes than MinimalHost.
    LoadedPlugin probe(TestPluginPath("callback_probe"), ProbeHost);
    ASSERT_TRUE(probe.Usable()) << probe.Error();
    probe.Start();
    auto answers = ParseLines(probe.ChunkText());
    // operator[] yields an empty string for a missing key, so an absent entry fails as a mismatch.
    EXPECT_EQ(answers["rounds"], "1");
    EXPECT_EQ(answers["entry:1"], "2400");
    // Each numeric key from 0 to 49 must be present except 5. This runs before the lookups below,
    // since operator[] would insert any missing numeric key and make count see it.
    for (int opcode = 0; opcode <= 49; ++opcode) {
        EXPECT_EQ(answers.count(std::to_string(opcode)), opcode == 5 ? 0u : 1u) << "opcode " << opcode;
    }
    // Expected answers keyed by opcode number, with ":detail" keys for single fields, strings and
    // queries; the flags value comes from ProbeTime rather than a written-out number.
    const std::map<std::string, std::string> expected = {
        {"1", "2400"},
        {"16", "44100"},
        {"17", "512"},
        {"38", "0"},
        {"32:vendor", "Velmoran"},
        {"33:product", "Velmoran Self Test"},
        {"37", "1"},
        {"37:sendVstEvents", "1"},
        {"37:offline", "-1"},
        {"37:nonsense", "-1"},
        {"41:directory", "/opt/velmoran/plugins"},
        {"48:chunkFile", ""},
        {"7:time", "1"},
        {"7:samplePos", "1024"},
        {"7:sampleRate", "44100"},
        {"7:tempo", "120"},
        {"7:timeSigNumerator", "3"},
        {"7:timeSigDenominator", "4"},
        {"7:flags", std::to_string(ProbeTime().flags)},
    };
    for (const auto& [key, value] : expected) EXPECT_EQ(answers[key], value) << key;

    // The vendor-specific request tagged "prob" must answer 1 and make the probe query the host
    // again.
    EXPECT_EQ(probe.Dispatch(vst::effVendorSpecific, vst::FourCC("prob")), 1);
    answers = ParseLines(probe.ChunkText());
    EXPECT_EQ(answers["rounds"], "2");
    EXPECT_EQ(answers["37:sendVstEvents"], "1");

    // A host without a time record: the probe says so instead of reading through it.
    LoadedPlugin plain(TestPluginPath("callback_probe"));
    ASSERT_TRUE(plain.Usable()) << plain.Error();
    plain.Start();
    answers = ParseLines(plain.ChunkText());
    // MinimalHost answers 0 to the time request, and the probe must record that as 0.
    EXPECT_EQ(answers["7:time"], "0");
    // count is used rather than operator[] so the check does not create the key it looks for.
    EXPECT_EQ(answers.count("7:tempo"), 0u);
}

}  // namespace
}  // namespace velmoran
