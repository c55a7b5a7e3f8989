#pragma once
// Sample voices of drum and sampler channels: how a note starts a voice (pitch or
// fit-to-length increment, drum-variation slicing, loop points) and how a voice is rendered
// (linear interpolation, release envelope, slices, loops).
//
// Reads never leave the sample's data, whatever the loop points, slice positions or sample
// edits a voice meets.

#include <cstdint>

#include "engine/Timing.h"
#include "engine/VoicePool.h"
#include "song/Song.h"

namespace velmoran {

class SampleVoices {
public:
    void Prepare(double outputRate) { outputRate_ = outputRate; }
    double OutputRate() const { return outputRate_; }

    // Frames of a sample: its values, halved for stereo.
    static std::int64_t Frames(const SampleSlot& sample);
    // The sample a note plays (its own, or the channel's default when it has none), or -1
    // when that is not a used sample with audio.
    static int Resolve(const Song& song, int noteSample, int channelDefault);

    // Fills `voice` for a sequenced note on `channel`. Returns false (voice untouched) when
    // the note cannot sound.
    bool StartSequenced(Voice& voice, const NoteEvent& note, int sampleIndex, const SampleSlot& sample,
                        int channel, const TimingTable& timing) const;
    // Fills `voice` for a live note: held until its key is released, gain velocity / 128.
    bool StartLive(Voice& voice, int sampleIndex, const SampleSlot& sample, int channel, int note, int velocity) const;

    // Renders one voice, adding it to `left` and `right` (`frames` samples); frees it when
    // it ends.
    static void Render(Voice& voice, const SampleSlot& sample, float* left, float* right, int frames);
    // Clears both buffers and adds every active voice of `channel` whose sample is used.
    static void RenderChannel(VoicePool& voices, const Song& song, int channel, float* left, float* right,
                              int frames);

private:
    double outputRate_ = 44100.0;
};

}  // namespace velmoran
