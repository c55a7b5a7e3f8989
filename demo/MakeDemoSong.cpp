// Builds the demo song from the project's own material: drum samples synthesised here, a
// sampler bass line, the example synth on an instrument channel, effects and controller
// ramps, and three segments in an arrangement.
//
//   make_demo_song OUT.velm PATH/TO/velmoran_poly.so

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/ConsolePrompts.h"
#include "app/Studio.h"

namespace {

using velmoran::Song;

// Each generator sizes its buffer as seconds times this rate; 0.35 s of kick is 15435 values.
constexpr double kRate = 44100.0;
constexpr double kPi = 3.14159265358979323846;

// A small deterministic noise source, so the demo is the same on every build.
struct Noise {
    std::uint32_t state = 22222;
    float Next() {
        // One linear congruential step: the uint32 multiply and add wrap modulo 2^32, so the
        // sequence depends only on the starting state.
        state = state * 1664525u + 1013904223u;
        // The top 24 bits divided by 2^23 span 0 up to 2, so the result lies in [-1, 1).
        return static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
    }
};

std::vector<float> Kick() {
    std::vector<float> v(static_cast<std::size_t>(0.35 * kRate));
    double phase = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        // The frequency falls from 150 Hz at t = 0 toward 45 Hz. Accumulating phase, rather than
        // computing sin(2πft), keeps the wave continuous while the pitch drops.
        phase += 2 * kPi * (45.0 + 105.0 * std::exp(-t * 30.0)) / kRate;
        // The amplitude starts at 0.9 and decays as exp(-8t).
        v[i] = static_cast<float>(0.9 * std::sin(phase) * std::exp(-t * 8.0));
    }
    return v;
}

std::vector<float> Snare() {
    std::vector<float> v(static_cast<std::size_t>(0.25 * kRate));
    // Each call makes a fresh Noise, so Snare and HiHat draw the same sequence from the same
    // starting state.
    Noise noise;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        // Noise that decays as exp(-18t), plus a 190 Hz tone that dies faster at exp(-25t).
        v[i] = static_cast<float>(0.5 * noise.Next() * std::exp(-t * 18.0) +
                                  0.4 * std::sin(2 * kPi * 190.0 * t) * std::exp(-t * 25.0));
    }
    return v;
}

std::vector<float> HiHat() {
    std::vector<float> v(static_cast<std::size_t>(0.08 * kRate));
    Noise noise;
    float previous = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const float n = noise.Next();
        v[i] = static_cast<float>(0.5 * (n - previous) * std::exp(-t * 60.0));  // a first difference: bright
        previous = n;
    }
    return v;
}

// A plucked saw at C2, played by the sampler at its own pitch on note 60.
std::vector<float> Bass() {
    std::vector<float> v(static_cast<std::size_t>(1.2 * kRate));
    double phase = 0, low = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        // The phase counts cycles, advancing 65.406 Hz worth per sample; its fractional part,
        // mapped to [-1, 1), becomes the saw.
        phase += 65.406 / kRate;
        const double saw = 2.0 * (phase - std::floor(phase)) - 1.0;
        // A one-pole low-pass whose coefficient starts at 0.22 and falls toward 0.02, so the saw
        // starts bright and then darkens, giving the pluck.
        low += (saw - low) * (0.02 + 0.2 * std::exp(-t * 12.0));
        v[i] = static_cast<float>(0.7 * low * std::exp(-t * 1.5));
    }
    return v;
}

// The audio is moved into the slot. main calls RebuildSampleLists once, after all four slots are
// filled.
void AddSample(Song& song, int slot, const char* name, std::vector<float> audio) {
    velmoran::SampleSlot& s = song.samples[slot];
    s.used = true;
    s.name = name;
    s.audio = std::move(audio);
}

void Hit(Song& song, int segment, int channel, int measure, int step, int sample, int velocity = 100) {
    // Every hit is pitch 60, so the sample plays at its own pitch.
    velmoran::notes::Add(song.At(segment).notes[channel], measure, step, -1, false, -1, sample, velocity, 60);
}

// Covers two measures of 32 steps. The kick sits on channel 0 at steps 0, 8, 16 and 24, and the
// snare on channel 2 at 8 and 24 when asked. The hat is on channel 1 at 4, 12, 20 and 28, with
// velocity 90 at 4 and 20 and 70 at 12 and 28.
void Beat(Song& song, int segment, bool snare) {
    for (int m = 0; m < 2; ++m) {
        for (int step = 0; step < 32; step += 8) Hit(song, segment, 0, m, step, 0);
        if (snare) {
            Hit(song, segment, 2, m, 8, 1);
            Hit(song, segment, 2, m, 24, 1);
        }
        for (int step = 4; step < 32; step += 8) Hit(song, segment, 1, m, step, 2, step % 16 == 4 ? 90 : 70);
    }
}

void BassLine(Song& song, int segment) {
    // The pitches are relative to 60, the bass sample's own pitch: 63 plays three semitones up and
    // 67 seven.
    const int pitches[] = {60, 60, 63, 65, 60, 60, 67, 65};
    // Note i lands in measure i / 4 at step (i % 4) * 8; for example, i = 5 goes to measure 1,
    // step 8.
    for (int i = 0; i < 8; ++i)
        velmoran::notes::Add(song.At(segment).notes[3], i / 4, (i % 4) * 8, 6, false, -1, -1, 100, pitches[i]);
}

void Chords(Song& song, int segment) {
    // One three-note chord per measure on channel 5, each at step 0. main calls this only for
    // segments 1 and 2, after loading the synth into that channel.
    const int chords[][3] = {{60, 63, 67}, {58, 62, 65}};
    for (int m = 0; m < 2; ++m)
        for (const int pitch : chords[m]) velmoran::notes::Add(song.At(segment).notes[5], m, 0, 30, false, -1, -1, 90, pitch);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_demo_song OUT.velm PATH/TO/velmoran_poly.so\n");
        return 2;
    }
    velmoran::ConsolePrompts prompts;
    velmoran::Studio studio(prompts);
    Song& song = studio.song();
    song.tempo = 124;
    song.shuffle = 12;
    song.info.title = "Velmoran Demo";
    song.info.artist = "Velmoran";
    AddSample(song, 0, "Kick", Kick());
    AddSample(song, 1, "Snare", Snare());
    AddSample(song, 2, "Hat", HiHat());
    AddSample(song, 3, "Bass", Bass());
    song.RebuildSampleLists();

    const char* names[] = {"Intro", "Groove", "Break"};
    while (song.SegmentCount() < 3) song.CreateSegment();
    for (int s = 0; s < 3; ++s) {
        velmoran::Segment& segment = song.At(s);
        segment.name = names[s];
        segment.channels[0].name = "Kick";
        segment.channels[1].name = "Hat";
        segment.channels[1].delayAmount = 0.25;
        segment.channels[1].delayMode = 2;
        segment.channels[1].pan = 0.65;
        segment.channels[2].name = "Snare";
        segment.channels[2].reverb = 0.3;
        segment.channels[3].name = "Bass";
        segment.channels[3].kind = velmoran::ChannelKind::Sampler;
        segment.channels[3].sampleOrProgram = 3;
        segment.channels[3].volume = 0.6;
        // This runs after the delay, pan and reverb settings above, so each channel's idle flag
        // reflects them.
        for (velmoran::Channel& c : segment.channels) c.effectsIdle = c.ComputeEffectsIdle();
    }
    Beat(song, 0, false);
    BassLine(song, 0);
    Beat(song, 1, true);
    BassLine(song, 1);
    song.At(2).channels[1].flanger = 0.5;
    // The break's hat plays every 4 steps, 8 hits a measure, at velocity 60.
    for (int m = 0; m < 2; ++m)
        for (int step = 0; step < 32; step += 4) Hit(song, 2, 1, m, step, 2, 60);

    // The example synth plays chords in the groove and the break, each segment with its
    // own instance; a filter sweep and a swell are drawn as controller ramps.
    for (int s = 1; s < 3; ++s) {
        // Loads the shared-object synth named on the command line into channel 5 of segment s. A
        // failure exits with status 1 before anything is saved.
        if (!studio.edits().LoadInstrument(s, 5, argv[2])) {
            std::fprintf(stderr, "make_demo_song: the example synth %s did not load\n", argv[2]);
            return 1;
        }
        song.At(s).channels[5].name = "Pad";
        song.At(s).channels[5].reverb = 0.4;
        // The idle flags were computed before this reverb was set, so the flag is updated here
        // instead of staying at that earlier value.
        song.At(s).channels[5].effectsIdle = false;
        song.At(s).channels[5].plugin->SetProgramNr(0);
        Chords(song, s);
    }
    // 32 points 8 ticks apart, at 128 ticks a measure, so they cover measures 0 and 1. The cutoff
    // rises from 0.35 to 0.7375 at tick 248, and the volume from 0.2 to about 0.684.
    for (int tick = 0; tick < 256; tick += 8) {
        const int measure = tick / 128, inMeasure = tick % 128;
        velmoran::events::Set(song.At(1).events, measure, inMeasure, 5, 5, 0.35 + 0.4 * tick / 256.0);  // cutoff
        velmoran::events::Set(song.At(2).events, measure, inMeasure, 5, velmoran::controller::kVolume,
                              0.2 + 0.5 * tick / 256.0);
    }
    // Every entry is cleared first, so only the five positions below hold segment indices from
    // this program.
    song.arrangement.fill(-1);
    const int order[] = {0, 1, 1, 2, 1};
    for (int i = 0; i < 5; ++i) song.arrangement[static_cast<std::size_t>(i)] = order[i];
    // Called after the arrangement is final, since it reads the order set just above.
    song.RecomputeSongLength();
    return studio.SaveSongAs(argv[1]) ? 0 : 1;
}
