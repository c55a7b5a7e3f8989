/*
 * Fills a song so that nearly every field differs from its default: tempo, master settings and a
 * master slot, then per segment a name, every channel's settings, notes and an effect slot, plus
 * controller events. After that it builds an arrangement cycling through the segments and two
 * sample slots with audio and loop data. The song length and sample lists are recomputed from the
 * data just set.
 */
#pragma once
// Songs for tests, seeds and benchmarks, with every field away from its default.

#include <cmath>

#include "song/Song.h"

namespace velmoran::test {

// Plug-in references get no library path: a reference without a loaded instance is
// saved as unloaded, and its path would not come back.
inline void FillRichSong(Song& song, int segments = 3, int sampleValues = 2000) {
    song.tempo = 128;
    song.shuffle = 12;
    song.stepsPerMeasure = 24;
    song.masterVolumeLeft = 1.25;
    song.masterVolumeRight = 0.1 + 0.2;  // a value that needs every digit
    song.masterVolumesLinked = false;
    song.info = {"Ana Ver\xC3\xB3", "Night \xE2\x82\xAC", "https://example.org/ana", "A long description", true};

    // Only master slot 1 is filled. It gets an id, a program and 24 bytes of program data.
    PluginSlot& master = song.masterSlots[1];
    master.id = {'R', 'v', 'b', '1'};
    master.program = 4;
    master.enabledForPlayback = true;
    master.state.programData.assign(24, 7);

    while (song.SegmentCount() < segments) song.CreateSegment();
    for (int i = 0; i < segments; ++i) {
        Segment& s = song.At(i);
        s.name = "Part " + std::to_string(i + 1);
        for (int c = 0; c < limits::kChannels; ++c) {
            Channel& ch = s.channels[c];
            ch.name = "Ch" + std::to_string(c);
            // Channels 0-3 are Drum, 4-6 Sampler and the rest Vsti. Drum and Sampler channels
            // alternate sample 0 and 1, and Vsti channels use program c.
            ch.kind = c < 4 ? ChannelKind::Drum : c < 7 ? ChannelKind::Sampler : ChannelKind::Vsti;
            ch.sampleOrProgram = c < 7 ? c % 2 : c;
            ch.muted = c == 5;
            ch.volume = 0.3 + c * 0.01;
            ch.pan = c == 0 ? 0.5 : 0.1 * c;
            ch.reverb = c == 0 ? 0.0 : 0.05 * c;
            ch.delayAmount = 0.02 * c;
            ch.delayMode = c;
            ch.delayFeedback = 0.35;
            ch.flanger = c == 2 ? 0.7 : 0.0;
            ch.flangerFrequency = 0.2;
            // Only channel 3 gets a gate value. Every other channel keeps -1.
            ch.gate = c == 3 ? 7 : -1;
            ch.arpeggiatorOn = c == 8;
            ch.arpeggiator.pattern = c % 4;
            ch.arpeggiator.division = 1 + c % 3;
            ch.arpeggiator.retrigger = c % 2 == 0;
            ch.arpeggiator.rhythm = c % 8;
            // The last id byte is 0x80 + c, so each channel's first effect slot has its own id
            // with a byte above 127. Its chunk holds 10 + c bytes of value c.
            ch.slots[0].id = {'D', 'l', 'y', char(0x80 + c)};
            ch.slots[0].state.chunk.assign(10 + c, static_cast<std::uint8_t>(c));
            // Channel c gets 5 + c notes. Drum channels pass -1 where the other kinds pass 1 + n %
            // 7, and the reverse for n % 13.
            for (int n = 0; n < 5 + c; ++n)
                notes::Add(s.notes[c], n / 3, (n * 5) % 24, c < 4 ? -1 : 1 + n % 7, n % 2 == 0, c < 4 ? n % 13 : -1,
                           c < 7 ? n % 2 : -1, 60 + n, 40 + c + n);
        }
        // Each segment gets 20 events. Every third event uses controller::kVolume, and the others
        // use e as their controller. The 1e-9 * e term keeps the values off round decimals.
        for (int e = 0; e < 20; ++e)
            events::Set(s.events, e / 5, (e * 7) % 96, e % 10, e % 3 == 0 ? controller::kVolume : e,
                        e / 20.0 + 1e-9 * e);
    }
    // Clears the arrangement, then plays the segments twice in order: with 3 segments,
    // 0,1,2,0,1,2. The song length is recomputed only after this.
    song.arrangement.fill(-1);
    for (int i = 0; i < segments * 2; ++i) song.arrangement[i] = i % segments;
    song.RecomputeSongLength();

    for (int k = 0; k < 2; ++k) {
        SampleSlot& s = song.samples[k];
        s.used = true;
        s.name = k == 0 ? "Kick" : "Pad \xC3\xA9t\xC3\xA9";
        s.stereo = k == 1;
        s.sampleRate = k == 0 ? 44100 : 48000;
        // Sample 0 runs at 44100 for a ratio of 1.0, and sample 1 at 48000 for about 1.088.
        s.rateRatio = static_cast<float>(s.sampleRate / 44100.0);
        s.audio.resize(static_cast<std::size_t>(sampleValues));
        // Values that are exact multiples of 1/32767, so that they come back unchanged.
        for (int v = 0; v < sampleValues; ++v)
            s.audio[v] = static_cast<float>(std::nearbyint(32767.0 * std::sin(v * 0.01 * (k + 1))) / 32767.0);
        // Only sample 1 loops, from 10 to 900. Sample 0 keeps -1 in every loop field.
        s.loopStart = k == 1 ? 10 : -1;
        s.loopEnd = k == 1 ? 900 : -1;
        s.loopType = k == 1 ? 0 : -1;
        s.loopCount = k == 1 ? 0 : -1;
        s.inDrumList = k == 0;
        s.inSamplerList = true;
    }
    // Runs after every slot's inDrumList and inSamplerList flags are set, so both samples reach
    // the sampler list and only the kick reaches the drum list.
    song.RebuildSampleLists();
}

}  // namespace velmoran::test
