#pragma once
// The heaviest song the engine plays: ten sample channels with 128 voices sounding at
// once, and every built-in effect on every channel. Shared by the engine benchmark and the
// test that pins its output.

#include <cmath>
#include <cstdint>

#include "common/Prompts.h"
#include "engine/Engine.h"
#include "song/Song.h"

namespace velmoran::test {

inline void FillWorstCaseSong(Song& song) {
    song.CreateNew();
    for (int k = 0; k < 10; ++k) {
        SampleSlot& s = song.samples[k];
        s.used = true;
        s.name = "tone" + std::to_string(k);
        s.stereo = k % 2 == 1;
        s.audio.resize(static_cast<std::size_t>(44100 * 8 * (s.stereo ? 2 : 1)));
        for (std::size_t i = 0; i < s.audio.size(); ++i)
            s.audio[i] = static_cast<float>(0.3 * std::sin(0.01 * (k + 1) * static_cast<double>(i)));
    }
    song.RebuildSampleLists();
    Segment& seg = song.At(0);
    for (int c = 0; c < limits::kChannels; ++c) {
        Channel& ch = seg.channels[c];
        ch.kind = c % 2 == 0 ? ChannelKind::Drum : ChannelKind::Sampler;
        ch.sampleOrProgram = c;
        ch.reverb = 0.5;
        ch.delayAmount = 0.3;
        ch.flanger = 0.4;
        ch.gate = c % 11;
        ch.pan = 0.3;
        ch.effectsIdle = false;
        // Long notes with pitches that need interpolation: 13 per channel at step 0, 128
        // in all with the remaining ones on channel 0 (the pool holds 128). They end one
        // step before the segment starts again, so their fades are over and the pool is
        // free when the next pass starts them anew.
        const int count = c == 0 ? 11 : 13;
        for (int n = 0; n < count; ++n)
            notes::Add(seg.notes[c], 0, 0, 32 * 4 - 1, false, -1, c, 100, 50 + n);
    }
    // Four measures long, so the notes sound throughout.
    notes::Add(seg.notes[9], 3, 31, 1, false, -1, 9, 1, 60);
}

// The bytes the worst-case song gives in its first 200 buffers of 1024 frames, as an
// FNV-1a hash; every build must give the same (see the engine tests).
inline constexpr std::uint64_t kWorstCaseSongHash = 2052347273362071132ull;

inline std::uint64_t RenderWorstCaseSongHash(int* activeVoices = nullptr) {
    Song song;
    FillWorstCaseSong(song);
    TVSTHost host;
    Engine engine(song, host, SilentPrompts());
    engine.transport().Play();
    std::uint64_t hash = 1469598103934665603ull;
    for (int b = 0; b < 200; ++b) {
        engine.RenderBuffer(1024);
        const auto* bytes = reinterpret_cast<const unsigned char*>(engine.Int16Output());
        for (int i = 0; i < 4096; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
    }
    if (activeVoices) *activeVoices = engine.voices().Voices().ActiveCount();
    return hash;
}

}  // namespace velmoran::test
