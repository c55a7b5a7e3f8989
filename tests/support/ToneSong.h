#pragma once
// A small song that sounds from its first frame: one drum channel playing a sine sample
// on every fourth step, one 4/4 measure arranged twice. Devices tests play it live and
// compare with an offline render.

#include <cmath>
#include <string>

#include "song/Song.h"

namespace velmoran::test {

inline void FillToneSong(Song& song) {
    song.CreateNew();
    SampleSlot& sample = song.samples[0];
    sample.used = true;
    sample.name = "tone";
    sample.audio.resize(8000);
    for (std::size_t i = 0; i < sample.audio.size(); ++i)
        sample.audio[i] = static_cast<float>(0.5 * std::sin(0.05 * static_cast<double>(i)));
    song.RebuildSampleLists();
    Channel& drum = song.At(0).channels[0];
    drum.kind = ChannelKind::Drum;
    drum.sampleOrProgram = 0;
    for (int step = 0; step < 32; step += 4) notes::Add(song.At(0).notes[0], 0, step, 4, false, -1, 0, 100, 60);
    song.arrangement.fill(-1);
    song.arrangement[0] = 0;
    song.arrangement[1] = 0;
}

}  // namespace velmoran::test
