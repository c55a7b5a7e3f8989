// The worst-case song (ten channels, 128 voices sounding, every built-in effect on every
// channel) rendered through the whole engine: how many times faster than real time.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "common/Prompts.h"
#include "engine/Engine.h"
#include "support/WorstCaseSong.h"

namespace {

void WorstCaseSong(benchmark::State& state) {
    velmoran::Song song;
    velmoran::test::FillWorstCaseSong(song);
    velmoran::TVSTHost host;
    velmoran::Engine engine(song, host, velmoran::SilentPrompts());
    engine.transport().Play();
    constexpr int kFrames = 1024;
    std::int64_t frames = 0;
    for (auto _ : state) {
        engine.RenderBuffer(kFrames);
        benchmark::DoNotOptimize(engine.Int16Output());
        frames += kFrames;
    }
    state.counters["voices"] = static_cast<double>(engine.voices().Voices().ActiveCount());
    // Seconds of audio rendered per second of processor time.
    state.counters["realtime_x"] =
        benchmark::Counter(static_cast<double>(frames) / 44100.0, benchmark::Counter::kIsRate);
}
BENCHMARK(WorstCaseSong)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
    // The optimised build must give the very bytes every other build gives.
    if (velmoran::test::RenderWorstCaseSongHash() != velmoran::test::kWorstCaseSongHash) {
        std::fprintf(stderr, "The worst-case song rendered different bytes in this build.\n");
        return 1;
    }
    std::printf("Output identical to the test builds (hash %llu).\n",
                static_cast<unsigned long long>(velmoran::test::kWorstCaseSongHash));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
