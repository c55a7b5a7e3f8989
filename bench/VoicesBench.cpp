// What one sample voice costs per stereo output frame: the interpolating path (any pitch but
// the sample's own), whole frames at increment 1.0, and the per-sample path that drum
// variations take. The voice loops over a one-second stereo sample, rendered a tick at a time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/SampleVoices.h"

namespace {

using velmoran::SampleSlot;
using velmoran::SampleVoices;
using velmoran::Voice;

constexpr int kChunk = 591;  // one tick at 140 BPM and 44100 Hz

SampleSlot StereoSecond() {
    SampleSlot s;
    s.used = true;
    s.stereo = true;
    s.audio.resize(2 * 44100);
    for (std::size_t i = 0; i < s.audio.size(); ++i) s.audio[i] = static_cast<float>(std::sin(0.001 * static_cast<double>(i)));
    return s;
}

void RenderVoice(benchmark::State& state, float increment, bool slicing) {
    const SampleSlot sample = StereoSecond();
    std::vector<float> left(kChunk), right(kChunk);
    Voice voice;
    voice.active = true;
    voice.sample = 0;
    voice.increment = increment;
    voice.gain = 0.8;
    voice.loopStart = 1000;
    voice.loopEnd = 43000;
    voice.slicing = slicing;
    voice.slicePeriod = voice.sliceCountdown = 1 << 30;  // one endless slice
    for (auto _ : state) {
        SampleVoices::Render(voice, sample, left.data(), right.data(), kChunk);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        if (!voice.active) {  // a slicing voice does not loop: start it over
            voice.active = true;
            voice.position = 0.0;
        }
    }
    // Seconds per stereo frame.
    state.counters["per_frame"] =
        benchmark::Counter(kChunk, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void InterpolatingVoice(benchmark::State& state) { RenderVoice(state, 1.0594631f, false); }
void WholeFrameVoice(benchmark::State& state) { RenderVoice(state, 1.0f, false); }
void SlicingVoice(benchmark::State& state) { RenderVoice(state, 1.0594631f, true); }

BENCHMARK(InterpolatingVoice);
BENCHMARK(WholeFrameVoice);
BENCHMARK(SlicingVoice);

}  // namespace

BENCHMARK_MAIN();
