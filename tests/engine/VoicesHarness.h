#pragma once
// Plays the transport's part for the channel-voice tests: steps at 140 BPM and 44100 Hz
// (2364 samples a step, 591 a tick), notes dispatched at each step, chunks of one tick.

#include <string>
#include <vector>

#include "engine/ChannelVoices.h"
#include "engine/Timing.h"
#include "song/Song.h"
#include "support/TestPlugins.h"
#include "support/ScriptedPrompts.h"

namespace velmoran::test {

inline constexpr int kStepSamples = 2364;
inline constexpr int kTickSamples = 591;

struct Rendered {
    std::vector<float> left, right;
    int sides = -1;  // what the last chunk returned

    std::size_t Size() const { return left.size(); }
    // Samples of the left side that are not silent.
    int Sounding(std::size_t from = 0, std::size_t to = SIZE_MAX) const {
        int n = 0;
        for (std::size_t i = from; i < std::min(to, left.size()); ++i) n += left[i] != 0.0f ? 1 : 0;
        return n;
    }
};

class VoicesHarness {
public:
    Song song;
    ChannelVoices voices;
    TimingTable timing = ComputeTiming(44100.0, 140, 0, limits::kStepsPerMeasure44);
    ScriptedPrompts log;
    int measure = 0;
    int step = 0;
    bool freezeRunning = false;

    VoicesHarness() { voices.Prepare(44100.0); }

    Channel& Ch(int c) { return song.At(0).channels[c]; }
    NoteList& Notes(int c) { return song.At(0).notes[c]; }

    void SetSample(int index, std::vector<float> audio, bool stereo = false, int rate = 44100) {
        SampleSlot& s = song.samples[index];
        s.used = true;
        s.audio = std::move(audio);
        s.stereo = stereo;
        s.sampleRate = rate;
        s.rateRatio = static_cast<float>(rate / 44100.0);
    }

    // The step dispatch of the transport, then one step of chunks for `channel`.
    Rendered PlaySteps(int channel, int steps) {
        Rendered out;
        for (int n = 0; n < steps; ++n) {
            voices.CountDownStep();
            for (int c = 0; c < limits::kChannels; ++c) {
                const Channel& ch = Ch(c);
                voices.Gate(c).SetForStep(ch.gate, step);
                if (!ch.muted && ChannelVoices::TakesNotes(ch))
                    voices.StartStepNotes(song, 0, c, measure, step, true, timing);
            }
            for (int tick = 0; tick < 4; ++tick) Chunk(channel, kTickSamples, out);
            if (++step == song.stepsPerMeasure) {
                step = 0;
                ++measure;
            }
        }
        return out;
    }

    // Stopped buffers: live input drained at the start, then the stopped pass and one chunk.
    Rendered RenderStopped(int channel, int buffers, int frames, const LiveContext& context = {}) {
        Rendered out;
        for (int n = 0; n < buffers; ++n) {
            voices.DrainLiveInput(song, 0, context);
            voices.StoppedPass(song, 0);
            Chunk(channel, frames, out);
        }
        return out;
    }

    void Chunk(int channel, int frames, Rendered& out) {
        std::vector<float> left(static_cast<std::size_t>(frames), 9.0f), right(left);
        out.sides = voices.RenderChannel(song, 0, channel, left.data(), right.data(), frames, freezeRunning, log);
        voices.AfterChunk();
        out.left.insert(out.left.end(), left.begin(), left.end());
        out.right.insert(out.right.end(), right.begin(), right.end());
    }
};

// A mono sample of `frames` frames at one level.
inline std::vector<float> Constant(int frames, float level = 0.5f) {
    return std::vector<float>(static_cast<std::size_t>(frames), level);
}


}  // namespace velmoran::test
