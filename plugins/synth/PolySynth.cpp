// Velmoran Poly: a sixteen-voice subtractive synthesizer. Each voice mixes two band-limited
// oscillators into a resonant state-variable low-pass that has its own envelope, then
// applies the amplitude envelope. MIDI arrives through effProcessEvents and takes effect at
// its frame offset: the block is rendered in pieces between events.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <numbers>
#include <string_view>
#include <vector>

#include "common/BankedPlugin.h"
#include "common/Plugin.h"
#include "common/Smoothed.h"

namespace velmoran::plugin {
namespace {

constexpr int kVoiceCount = 16;
// Events beyond this many in one block are dropped by ReceiveMidi until Process empties the queue.
constexpr int kEventCapacity = 1024;
constexpr double kSilence = 1e-4;          // -80 dB: where envelope times end
constexpr double kSmoothingSeconds = 0.01;  // parameter glide that avoids zipper noise
constexpr double kHeadroom = 0.25;          // a few full voices stay below full scale
constexpr double kBendRange = 2.0;          // semitones at full pitch-bend deflection
// Filter states smaller than this are zeroed after each block by LowPass::Flush.
constexpr double kDenormalFloor = 1e-20;

// The order here is the host's parameter index, and kParamCount (17) is the bank size. A new
// parameter needs a kParamTexts entry at the same position and a line in FactoryPrograms.
enum Param : std::int32_t {
    kOsc1Wave, kOsc2Wave, kOsc2Semi, kDetune, kOscMix, kCutoff, kResonance, kFilterEnv,
    kFilterAttack, kFilterDecay, kFilterSustain, kAttack, kDecay, kSustain, kRelease,
    kVelocity, kVolume, kParamCount
};
using Bank = BankedPlugin<kParamCount>::Bank;

// Names and units indexed by Param. BankedPlugin keeps only a reference to this table, which
// static storage keeps alive for the plug-in's lifetime.
constexpr std::array<ParamText, kParamCount> kParamTexts{{
    {"Osc1 Wave", ""}, {"Osc2 Wave", ""}, {"Osc2 Semi", "st"}, {"Detune", "cents"},
    {"Osc Mix", "%"}, {"Cutoff", "Hz"}, {"Resonance", "%"}, {"Filter Env", "oct"},
    {"Flt Attack", "ms"}, {"Flt Decay", "ms"}, {"Flt Sustain", "%"}, {"Attack", "ms"},
    {"Decay", "ms"}, {"Sustain", "%"}, {"Release", "ms"}, {"Velocity", "%"}, {"Volume", "dB"},
}};

enum class Wave { Saw, Square, Triangle, Sine };
// Indexed by the Wave value, so the order must match the enum.
constexpr std::array<const char*, 4> kWaveNames{"Saw", "Square", "Triangle", "Sine"};

// Normalized values to real units, and back for writing the factory programs in units.
Wave WaveOf(float v) { return static_cast<Wave>(std::min(3, static_cast<int>(v * 4.0f))); }
// Picks the middle of the wave's quarter so that WaveOf maps it back exactly: Triangle (2) gives
// 0.625, and 0.625 * 4 = 2.5 truncates to 2.
float FromWave(Wave wave) { return (static_cast<float>(wave) + 0.5f) / 4.0f; }
// Maps 0..1 to -24..+24 semitones, with 0.5 giving 0; FromSemitones(-12) gives 0.25, and
// lround(12) - 24 gives -12 back.
int SemitonesOf(float v) { return static_cast<int>(std::lround(v * 48.0f)) - 24; }
float FromSemitones(int semitones) { return static_cast<float>(semitones + 24) / 48.0f; }
// 0..1 covers 0 to 50 cents.
double CentsOf(float v) { return v * 50.0; }
float FromCents(double cents) { return static_cast<float>(cents / 50.0); }
// Exponential, 20 Hz to 20 kHz: 0.5 gives about 632 Hz, and FromCutoff(700) gives about 0.515.
double CutoffOf(float v) { return 20.0 * std::pow(1000.0, v); }
float FromCutoff(double hz) { return static_cast<float>(std::log(hz / 20.0) / std::log(1000.0)); }
// 0..1 covers 0 to 6 octaves of filter-envelope sweep.
double OctavesOf(float v) { return v * 6.0; }
float FromOctaves(double octaves) { return static_cast<float>(octaves / 6.0); }
double MillisecondsOf(float v) { return std::pow(10000.0, v); }  // 1 ms to 10 s
// 700 ms gives log10(700) / 4, about 0.711; 1 ms gives 0.
float FromMilliseconds(double ms) { return static_cast<float>(std::log10(ms) / 4.0); }
double GainOf(float v) { return 2.0 * v * v; }  // silent to +6 dB, 0 dB at 0.707
// Inverse of GainOf: -3 dB gives a gain of 0.708, halved to 0.354, whose root is 0.595;
// GainOf(0.595) returns 0.708.
float FromDecibels(double db) { return static_cast<float>(std::sqrt(std::pow(10.0, db / 20.0) / 2.0)); }
float FromPercent(double percent) { return static_cast<float>(percent / 100.0); }

// Fields are in real units and are filled by position from the rows of kPatches, so the field
// order and the column order must agree.
struct Patch {
    const char* name;
    Wave osc1;
    Wave osc2;
    int osc2Semitones;
    double detuneCents, mixPercent, cutoffHz, resonancePercent, filterEnvOctaves;
    double filterAttackMs, filterDecayMs, filterSustainPercent;
    double attackMs, decayMs, sustainPercent, releaseMs, velocityPercent, volumeDb;
};

// The number of rows is the program count given to the host. Values at the ends of a range, such
// as a 20000 Hz cutoff or 1 ms times, convert to exactly 1 or 0.
constexpr Patch kPatches[] = {
    {"Warm Pad", Wave::Saw, Wave::Saw, 0, 14, 50, 700, 15, 1.5, 900, 2000, 40, 700, 1500, 80, 1400, 40, -3},
    {"Pluck Bass", Wave::Saw, Wave::Square, -12, 4, 40, 180, 35, 4.0, 1, 220, 0, 1, 600, 30, 80, 70, 0},
    {"Brass Lead", Wave::Saw, Wave::Saw, 0, 8, 50, 500, 20, 3.0, 60, 400, 45, 25, 300, 85, 180, 60, -2},
    {"Soft Keys", Wave::Triangle, Wave::Sine, 12, 3, 30, 2500, 10, 1.0, 1, 600, 20, 3, 1800, 25, 400, 80, 0},
    {"Square Lead", Wave::Square, Wave::Square, 0, 10, 35, 1800, 30, 1.5, 5, 350, 50, 5, 200, 90, 150, 30, -3},
    {"Sub Bass", Wave::Sine, Wave::Triangle, 0, 0, 20, 400, 0, 0.5, 1, 300, 50, 3, 300, 100, 60, 20, 0},
    {"String Ensemble", Wave::Saw, Wave::Saw, 0, 22, 50, 3000, 5, 0.5, 300, 1000, 70, 350, 800, 90, 900, 30, -4},
    {"Glass Bell", Wave::Sine, Wave::Sine, 24, 7, 35, 8000, 0, 0.0, 1, 1000, 100, 1, 2500, 0, 2000, 90, -2},
    {"Acid Squelch", Wave::Saw, Wave::Saw, 0, 0, 0, 300, 80, 4.0, 1, 250, 0, 1, 300, 70, 60, 70, -4},
    {"Init", Wave::Saw, Wave::Saw, 0, 0, 0, 20000, 0, 0.0, 1, 300, 100, 1, 300, 100, 200, 50, 0},
};

// Converts each patch to normalized values in Param order. The clamp keeps rounding at the range
// ends inside the 0..1 that SetParameter also guarantees.
std::vector<Bank::Program> FactoryPrograms() {
    std::vector<Bank::Program> programs;
    for (const Patch& p : kPatches) {
        std::array<float, kParamCount> v{};
        v[kOsc1Wave] = FromWave(p.osc1);
        v[kOsc2Wave] = FromWave(p.osc2);
        v[kOsc2Semi] = FromSemitones(p.osc2Semitones);
        v[kDetune] = FromCents(p.detuneCents);
        v[kOscMix] = FromPercent(p.mixPercent);
        v[kCutoff] = FromCutoff(p.cutoffHz);
        v[kResonance] = FromPercent(p.resonancePercent);
        v[kFilterEnv] = FromOctaves(p.filterEnvOctaves);
        v[kFilterAttack] = FromMilliseconds(p.filterAttackMs);
        v[kFilterDecay] = FromMilliseconds(p.filterDecayMs);
        v[kFilterSustain] = FromPercent(p.filterSustainPercent);
        v[kAttack] = FromMilliseconds(p.attackMs);
        v[kDecay] = FromMilliseconds(p.decayMs);
        v[kSustain] = FromPercent(p.sustainPercent);
        v[kRelease] = FromMilliseconds(p.releaseMs);
        v[kVelocity] = FromPercent(p.velocityPercent);
        v[kVolume] = FromDecibels(p.volumeDb);
        for (float& value : v) value = std::clamp(value, 0.0f, 1.0f);
        // MakeProgram cuts the name to 63 characters.
        programs.push_back(Bank::MakeProgram(p.name, v));
    }
    return programs;
}

// Per-sample steps of an envelope at the current sample rate. Times are how long the level
// takes to travel from full scale to silence, so a release ends when its time has passed.
struct EnvelopeShape {
    // Level added per sample while attacking.
    double attackStep = 1.0;
    // Per-sample factor applied to the level's distance above the sustain level.
    double decayFactor = 0.0;
    // The sustain level as a 0..1 value.
    double sustain = 1.0;
    // Per-sample factor applied to the level while releasing.
    double releaseFactor = 0.0;
};

// Solves f^n = kSilence for n samples: 100 ms at 48 kHz is 4800 samples, so f = exp(-9.21 / 4800),
// about 0.99808. The max with 1 avoids dividing by zero and makes very short times reach silence
// in one sample.
double FallFactor(double ms, double rate) {
    return std::exp(std::log(kSilence) / std::max(1.0, ms * 0.001 * rate));
}

// The attack step climbs from 0 to 1 in the attack time; 1 ms at 48 kHz is 48 samples, a step of
// 1/48.
EnvelopeShape ShapeOf(double attackMs, double decayMs, double sustain, double releaseMs, double rate) {
    return {1.0 / std::max(1.0, attackMs * 0.001 * rate), FallFactor(decayMs, rate), sustain,
            FallFactor(releaseMs, rate)};
}

// Linear attack, exponential decay towards the sustain level (which it keeps following while
// the key is held), exponential release.
class Envelope {
public:
    // Starts from the current level, so a retriggered voice does not jump.
    void Start() { stage_ = Stage::Attack; }
    // Ignored while idle, so a late note-off never wakes a finished voice.
    void Release() {
        if (stage_ != Stage::Idle) stage_ = Stage::Release;
    }
    // Ends the envelope at once, with no fade.
    void Reset() {
        stage_ = Stage::Idle;
        level_ = 0.0;
    }
    bool Active() const { return stage_ != Stage::Idle; }
    bool Releasing() const { return stage_ == Stage::Release; }
    double Level() const { return level_; }

    // Advances one sample and returns the new level. An attack from a level of 0.5 reaches 1 in
    // half the attack time. While sustain is above 0, the decay stage never ends on its own, so a
    // held key keeps its voice active.
    double Next(const EnvelopeShape& shape) {
        switch (stage_) {
        case Stage::Idle:
            break;
        case Stage::Attack:
            level_ += shape.attackStep;
            if (level_ >= 1.0) {
                level_ = 1.0;
                stage_ = Stage::Decay;
            }
            break;
        case Stage::Decay:
            level_ = shape.sustain + (level_ - shape.sustain) * shape.decayFactor;
            // With a zero sustain, the voice is freed even while its key is still held.
            if (shape.sustain <= 0.0 && level_ < kSilence) Reset();  // nothing left to hold
            break;
        case Stage::Release:
            level_ *= shape.releaseFactor;
            // Idle voices are skipped by Render and are the first choice in StartNote.
            if (level_ < kSilence) Reset();
            break;
        }
        return level_;
    }

private:
    enum class Stage { Idle, Attack, Decay, Release };
    Stage stage_ = Stage::Idle;
    double level_ = 0.0;
};

// Correction for a unit step at phase 0, spread over one sample on either side (polyBLEP).
double StepResidual(double t, double dt) {
    // t is the phase in 0..1 and dt the phase step per sample. Just after the wrap this gives -(1
    // - x)^2, from -1 up to 0; just before it gives (x + 1)^2, from 0 up to 1. At the saw's wrap
    // both the naive +1 and -1 are pulled to 0.
    if (t < dt) {
        const double x = t / dt;
        return x + x - x * x - 1.0;
    }
    if (t > 1.0 - dt) {
        const double x = (t - 1.0) / dt;
        return x * x + x + x + 1.0;
    }
    return 0.0;
}

// The same for a corner (a step in slope) at phase 0: the integral of the step residual.
double CornerResidual(double t, double dt) {
    // x is the distance from the corner in samples, capped at 1, so the result is 0 more than one
    // sample away from the corner.
    double x = 1.0;
    if (t < dt) x = t / dt;
    else if (t > 1.0 - dt) x = (1.0 - t) / dt;
    const double r = 1.0 - x;
    return r * r * r / 6.0;
}

// One subtraction is enough because Render caps every step at 0.45.
double Wrap(double phase) { return phase >= 1.0 ? phase - 1.0 : phase; }

// Output is about -1..+1. Square corrects its rising edge at phase 0 and its falling edge at 0.5;
// Sine has no edges and falls through to the plain sine.
double Oscillator(Wave wave, double t, double dt) {
    switch (wave) {
    case Wave::Saw:
        return 2.0 * t - 1.0 - StepResidual(t, dt);
    case Wave::Square:
        return (t < 0.5 ? 1.0 : -1.0) + StepResidual(t, dt) - StepResidual(Wrap(t + 0.5), dt);
    case Wave::Triangle:
        // Corners at phase 0 (slope -4 to +4) and 0.5 (back again): 8 * dt per sample each.
        return 1.0 - 4.0 * std::abs(t - 0.5) + 8.0 * dt * (CornerResidual(t, dt) - CornerResidual(Wrap(t + 0.5), dt));
    case Wave::Sine:
        break;
    }
    return std::sin(2.0 * std::numbers::pi * t);
}

// Trapezoidal state-variable low-pass: stays stable while its cutoff moves every sample.
struct LowPass {
    // The two integrator states; Flush zeroes them when they are tiny.
    double ic1 = 0.0;
    double ic2 = 0.0;

    // g is tan(pi * cutoff / rate) and k is the damping: k = 2 gives no resonance, and the 0.05
    // that SettingsOf makes at 100 % resonance gives a sharp peak. Returns the low-pass output.
    double Run(double x, double g, double k) {
        const double a1 = 1.0 / (1.0 + g * (g + k));
        const double a2 = g * a1;
        const double a3 = g * a2;
        const double v3 = x - ic2;
        const double v1 = a1 * ic1 + a2 * v3;
        const double v2 = ic2 + a2 * ic1 + a3 * v3;
        ic1 = 2.0 * v1 - ic1;
        ic2 = 2.0 * v2 - ic2;
        return v2;
    }
    void Flush() {
        if (std::abs(ic1) < kDenormalFloor) ic1 = 0.0;
        if (std::abs(ic2) < kDenormalFloor) ic2 = 0.0;
    }
};

struct Voice {
    // -1 until the voice plays its first note.
    int note = -1;
    bool keyDown = false;    // the key is still pressed
    bool pedalHeld = false;  // the key went up while the sustain pedal was down
    // Value of noteCounter_ when the note started; the smallest value marks the oldest voice when
    // stealing.
    std::uint64_t started = 0;
    double velocityGain = 1.0;
    double phase1 = 0.0;
    double phase2 = 0.0;
    // Per-sample phase steps, recomputed at the start of each Render call.
    double step1 = 0.0;
    double step2 = 0.0;
    LowPass filter;
    Envelope amp;
    Envelope filterEnvelope;
    // Constant-power pan gains set once in the constructor; Reset leaves them alone.
    double left = 0.0;
    double right = 0.0;
};

class PolySynth final : public BankedPlugin<kParamCount> {
public:
    explicit PolySynth(vst::HostCallback host)
        : BankedPlugin(host, {"Velmoran Poly", "Velmoran", "Velmoran Poly", vst::FourCC("VmPy"), 1000, Category::Synth,
                        0, 2, vst::flags::kIsSynth, static_cast<std::int32_t>(std::size(kPatches)), kParamCount}, FactoryPrograms(), kParamTexts) {
        // A little stereo spread: voices sit at four positions around the centre.
        for (int i = 0; i < kVoiceCount; ++i) {
            // i % 4 gives pans of -0.35, -0.117, +0.117 and +0.35. The angle maps pan 0 to pi/4,
            // where cos and sin are both 0.707; pan -0.35 gives about 0.872 left and 0.489 right.
            // cos^2 + sin^2 = 1 keeps the power constant.
            const double pan = (static_cast<double>(i % 4) - 1.5) / 1.5 * 0.35;
            const double angle = (pan + 1.0) * std::numbers::pi / 4.0;
            voices_[static_cast<std::size_t>(i)].left = std::cos(angle);
            voices_[static_cast<std::size_t>(i)].right = std::sin(angle);
        }
        // Computes smoothing_ and maxCutoff_ for the default 44100 Hz until the host sets a rate.
        Reset();
    }

protected:
    // Each of these silences all voices, clears queued events and makes the next block settle the
    // smoothers; a rate change also recomputes the coefficient and the cutoff limit.
    void Resume() override { Reset(); }
    void Suspend() override { Reset(); }
    void SampleRateChanged() override { Reset(); }


    // Reads the live value, so the text follows automation. The units must match the labels in
    // kParamTexts.
    void ParameterDisplay(std::int32_t index, char* text) const override {
        const float v = bank_.Get(index);
        switch (index) {
        case kOsc1Wave:
        case kOsc2Wave:
            WriteText(text, kWaveNames[static_cast<std::size_t>(WaveOf(v))]);
            break;
        case kOsc2Semi:
            std::snprintf(text, kTextSize, "%+d", SemitonesOf(v));
            break;
        case kDetune:
            std::snprintf(text, kTextSize, "%.1f", CentsOf(v));
            break;
        case kCutoff:
            std::snprintf(text, kTextSize, "%.1f", CutoffOf(v));
            break;
        case kFilterEnv:
            std::snprintf(text, kTextSize, "%.2f", OctavesOf(v));
            break;
        case kFilterAttack:
        case kFilterDecay:
        case kAttack:
        case kDecay:
        case kRelease:
            std::snprintf(text, kTextSize, "%.1f", MillisecondsOf(v));
            break;
        case kVolume:
            // A value of 0 gives a gain of 0, whose logarithm is -infinity, so it is written as
            // text instead; 0.5 gives a gain of 0.5, shown as -6.0.
            if (v <= 0.0f) WriteText(text, "-inf");
            else std::snprintf(text, kTextSize, "%.1f", 20.0 * std::log10(GainOf(v)));
            break;
        // Osc Mix, Resonance, Flt Sustain, Sustain and Velocity.
        default:  // the percentages
            std::snprintf(text, kTextSize, "%.0f", v * 100.0);
            break;
        }
    }

    // Runs from effProcessEvents, before the Process call for the same block. A full queue drops
    // the newest message.
    void ReceiveMidi(const MidiMessage& message) override {
        if (eventCount_ >= kEventCapacity) return;
        // Keep the queue in frame order; equal frames stay in arrival order.
        int at = eventCount_;
        // An insertion step: with queued frames 0, 10, 10, a message at frame 5 shifts both 10s
        // up. One at frame 10 lands after them, because only larger frames move.
        while (at > 0 && events_[static_cast<std::size_t>(at - 1)].frame > message.frame) {
            events_[static_cast<std::size_t>(at)] = events_[static_cast<std::size_t>(at - 1)];
            --at;
        }
        events_[static_cast<std::size_t>(at)] = message;
        ++eventCount_;
    }

    std::intptr_t CanDo(std::string_view capability) const override {
        if (capability == "receiveVstEvents" || capability == "receiveVstMidiEvent") return kCanDoYes;
        if (capability == "sendVstEvents" || capability == "sendVstMidiEvent" || capability == "offline") {
            return kCanDoNo;
        }
        return kCanDoUnknown;
    }

    // Assumes the two outputs that the identity declares. Settings come from one snapshot per
    // block, so wave and envelope changes take effect at block boundaries.
    void Process(float* const* /*inputs*/, float* const* outputs, std::int32_t frames) noexcept override {
        float* left = outputs[0];
        float* right = outputs[1];
        const Settings settings = SettingsOf(bank_.Snapshot());
        // After a Reset the smoothers jump to their targets, so the first block does not glide up
        // from 0.
        if (!primed_) {
            for (Smoothed* s : Smoothers()) s->Settle();
            primed_ = true;
        }
        std::int32_t position = 0;
        for (int i = 0; i < eventCount_; ++i) {
            const MidiMessage& message = events_[static_cast<std::size_t>(i)];
            // Frames outside the block are treated as its first or last frame.
            const std::int32_t frame = std::clamp(message.frame, std::int32_t{0}, frames - 1);
            // Rendering up to the event's frame before handling it makes the event start at that
            // frame. Several events at one frame are handled with nothing rendered between them.
            if (frame > position) {
                Render(left, right, position, frame, settings);
                position = frame;
            }
            Handle(message, settings);
        }
        // The queued events belong to this block only.
        eventCount_ = 0;
        Render(left, right, position, frames, settings);
        for (Voice& voice : voices_) voice.filter.Flush();
    }

private:
    // Per-block values; the values that glide per sample are held in the Smoothed members instead.
    struct Settings {
        Wave wave1 = Wave::Saw;
        Wave wave2 = Wave::Saw;
        double osc1Ratio = 1.0;
        double osc2Ratio = 1.0;
        double velocitySensitivity = 0.0;
        EnvelopeShape amp;
        EnvelopeShape filter;
    };

    // Every Smoothed that Render reads must be listed here, or it is never stepped or settled.
    std::array<Smoothed*, 5> Smoothers() { return {&cutoffOctaves_, &damping_, &mix_, &envelopeOctaves_, &gain_}; }

    // Besides returning the block's settings, this sets every smoother's target, so it must run
    // before the priming Settle in Process.
    Settings SettingsOf(const std::array<float, kParamCount>& v) {
        const double rate = SampleRate();
        Settings s;
        s.wave1 = WaveOf(v[kOsc1Wave]);
        s.wave2 = WaveOf(v[kOsc2Wave]);
        // The detune spreads the two oscillators evenly around the note.
        const double detune = CentsOf(v[kDetune]) / 1200.0;
        s.osc1Ratio = std::exp2(-detune / 2.0);
        s.osc2Ratio = std::exp2(SemitonesOf(v[kOsc2Semi]) / 12.0 + detune / 2.0);
        s.velocitySensitivity = v[kVelocity];
        const double releaseMs = MillisecondsOf(v[kRelease]);
        s.amp = ShapeOf(MillisecondsOf(v[kAttack]), MillisecondsOf(v[kDecay]), v[kSustain], releaseMs, rate);
        // The filter envelope shares the amplitude release, so both close together.
        s.filter = ShapeOf(MillisecondsOf(v[kFilterAttack]), MillisecondsOf(v[kFilterDecay]), v[kFilterSustain],
                           releaseMs, rate);
        // Kept in octaves (log2 of Hz) so the glide and the envelope sweep move evenly in pitch:
        // 700 Hz is about 9.45.
        cutoffOctaves_.target = std::log2(CutoffOf(v[kCutoff]));
        // Resonance 0 gives damping 2, and resonance 1 gives 0.05.
        damping_.target = 2.0 * (1.0 - 0.975 * v[kResonance]);
        mix_.target = v[kOscMix];
        envelopeOctaves_.target = OctavesOf(v[kFilterEnv]);
        gain_.target = GainOf(v[kVolume]) * kHeadroom;
        return s;
    }

    // noteCounter_ keeps counting across resets.
    void Reset() {
        for (Voice& voice : voices_) {
            voice.amp.Reset();
            voice.filterEnvelope.Reset();
            voice.filter = {};
            voice.note = -1;
            voice.keyDown = voice.pedalHeld = false;
        }
        eventCount_ = 0;
        pedal_ = false;
        bendSemitones_ = 0.0;
        primed_ = false;
        // At 44100 Hz this is 1 - exp(-1/441), about 0.00227 per sample.
        smoothing_ = GlideCoefficient(kSmoothingSeconds, SampleRate());
        // Keeps tan(pi * cutoff / rate) below tan(0.45 pi), about 6.3; at 44100 Hz the limit is
        // 19845 Hz.
        maxCutoff_ = 0.45 * SampleRate();
    }

    void Handle(const MidiMessage& message, const Settings& settings) {
        // The channel bits are masked off, so messages on every channel are handled alike.
        const int kind = message.status & 0xF0;
        // A note-on with velocity 0 is a note-off.
        if (kind == 0x90 && message.data2 > 0) {
            StartNote(message.data1, message.data2, settings);
        } else if (kind == 0x80 || kind == 0x90) {
            EndNote(message.data1);
        } else if (kind == 0xE0) {
            // 14-bit value with data2 as the high seven bits: the centre 8192 gives 0, 16383 gives
            // about +2 semitones and 0 gives -2.
            const int bend = ((message.data2 << 7) | message.data1) - 8192;
            bendSemitones_ = kBendRange * bend / 8192.0;
        } else if (kind == 0xB0) {
            switch (message.data1) {
            case 64:  // sustain pedal
                SetPedal(message.data2 >= 64);
                break;
            case 120:  // all sound off
                for (Voice& voice : voices_) {
                    voice.amp.Reset();
                    voice.filterEnvelope.Reset();
                }
                break;
            case 121:  // reset all controllers
                bendSemitones_ = 0.0;
                SetPedal(false);
                break;
            case 123:  // all notes off
                for (Voice& voice : voices_) ReleaseVoice(voice);
                break;
            default:
                break;
            }
        }
    }

    // Preference order: a voice already sounding this note (the last such voice in the array),
    // then the first idle voice, then the quietest releasing voice, then the voice with the
    // smallest started value.
    void StartNote(int note, int velocity, const Settings& settings) {
        Voice* chosen = nullptr;
        for (Voice& voice : voices_) {
            if (voice.amp.Active() && voice.note == note) chosen = &voice;
        }
        for (Voice& voice : voices_) {
            if (chosen == nullptr && !voice.amp.Active()) chosen = &voice;
        }
        if (chosen == nullptr) {
            // Steal the quietest releasing voice, else the oldest one.
            for (Voice& voice : voices_) {
                if (voice.amp.Releasing() && (chosen == nullptr || voice.amp.Level() < chosen->amp.Level())) {
                    chosen = &voice;
                }
            }
            // Only runs to completion when no voice is releasing: it takes the first voice, then
            // any voice that started earlier.
            for (Voice& voice : voices_) {
                if (chosen == nullptr || (!chosen->amp.Releasing() && voice.started < chosen->started)) {
                    chosen = &voice;
                }
            }
        }
        Voice& voice = *chosen;
        // A fresh voice starts from zero phase and clear filter state. A reused voice keeps its
        // phase, filter and envelope levels, so it continues without a jump.
        if (!voice.amp.Active()) {
            voice.phase1 = voice.phase2 = 0.0;
            voice.filter = {};
            voice.filterEnvelope.Reset();
        }
        voice.note = note;
        voice.keyDown = true;
        voice.pedalHeld = false;
        voice.started = ++noteCounter_;
        // With sensitivity 0.4 and velocity 64: 0.6 + 0.4 * 64 / 127 gives about 0.80; with
        // sensitivity 0 the gain is always 1.
        voice.velocityGain = 1.0 - settings.velocitySensitivity + settings.velocitySensitivity * velocity / 127.0;
        voice.amp.Start();
        voice.filterEnvelope.Start();
    }

    // Only voices whose key is still down are affected. With the pedal down they are marked for
    // SetPedal to release later.
    void EndNote(int note) {
        for (Voice& voice : voices_) {
            if (!voice.keyDown || voice.note != note) continue;
            voice.keyDown = false;
            if (pedal_) voice.pedalHeld = true;
            else ReleaseVoice(voice);
        }
    }

    void SetPedal(bool down) {
        pedal_ = down;
        if (down) return;
        for (Voice& voice : voices_) {
            if (voice.pedalHeld) ReleaseVoice(voice);
        }
    }

    static void ReleaseVoice(Voice& voice) {
        voice.keyDown = voice.pedalHeld = false;
        voice.amp.Release();
        voice.filterEnvelope.Release();
    }

    // Renders frames from..to-1 of the block. Recomputing frequencies for each piece lets a pitch
    // bend take effect at its own frame. Note 69 is 440 Hz, and note 60 gives 261.6 Hz, a step of
    // 0.00545 at 48 kHz.
    void Render(float* left, float* right, std::int32_t from, std::int32_t to, const Settings& settings) {
        const double rate = SampleRate();
        for (Voice& voice : voices_) {
            if (!voice.amp.Active()) continue;
            const double hz = 440.0 * std::exp2((voice.note - 69 + bendSemitones_) / 12.0);
            // Above this the band-limiting corrections no longer fit between the edges.
            voice.step1 = std::min(0.45, hz * settings.osc1Ratio / rate);
            voice.step2 = std::min(0.45, hz * settings.osc2Ratio / rate);
        }
        const double piOverRate = std::numbers::pi / rate;
        for (std::int32_t n = from; n < to; ++n) {
            // Stepped once per frame even when no voice is active, so the glides keep time with
            // the output.
            for (Smoothed* s : Smoothers()) s->Step(smoothing_);
            double sumLeft = 0.0;
            double sumRight = 0.0;
            for (Voice& voice : voices_) {
                if (!voice.amp.Active()) continue;
                const double o1 = Oscillator(settings.wave1, voice.phase1, voice.step1);
                const double o2 = Oscillator(settings.wave2, voice.phase2, voice.step2);
                voice.phase1 = Wrap(voice.phase1 + voice.step1);
                voice.phase2 = Wrap(voice.phase2 + voice.step2);
                // Mix 0 gives osc1 alone, and mix 1 gives osc2 alone.
                const double mixed = o1 + (o2 - o1) * mix_.value;
                // With a 700 Hz base and 1.5 octaves at full envelope, the cutoff reaches 2^(9.45
                // + 1.5), about 1980 Hz, before the clamp to 20 Hz..maxCutoff_.
                const double sweep = envelopeOctaves_.value * voice.filterEnvelope.Next(settings.filter);
                const double cutoff = std::clamp(std::exp2(cutoffOctaves_.value + sweep), 20.0, maxCutoff_);
                const double filtered = voice.filter.Run(mixed, std::tan(cutoff * piOverRate), damping_.value);
                // Advancing the amplitude envelope here can make the voice idle, so it is skipped
                // from the next frame on.
                const double out = filtered * voice.amp.Next(settings.amp) * voice.velocityGain;
                sumLeft += out * voice.left;
                sumRight += out * voice.right;
            }
            // Every frame in the range is written, even with no voice active, so silent frames get
            // zeros, as the Process contract requires.
            left[n] = static_cast<float>(sumLeft * gain_.value);
            right[n] = static_cast<float>(sumRight * gain_.value);
        }
    }

    std::array<Voice, kVoiceCount> voices_{};
    // Sorted by frame; filled by ReceiveMidi and emptied by Process and Reset.
    std::array<MidiMessage, kEventCapacity> events_{};
    int eventCount_ = 0;
    bool pedal_ = false;
    double bendSemitones_ = 0.0;
    std::uint64_t noteCounter_ = 0;
    // False after a Reset, until Process has settled the smoothers.
    bool primed_ = false;
    double smoothing_ = 0.0;
    double maxCutoff_ = 20000.0;
    Smoothed cutoffOctaves_;
    Smoothed damping_;
    Smoothed mix_;
    Smoothed envelopeOctaves_;
    Smoothed gain_;
};

}  // namespace

// The record's object pointer refers back to this instance; effClose in Plugin::Dispatch deletes
// it.
vst::Effect* CreateEffect(vst::HostCallback host) { return (new PolySynth(host))->Record(); }

}  // namespace velmoran::plugin
