// What the host's guards cost per process call, against calling the plug-in directly, and
// how long each Debian test plug-in takes to load and open.
#include <benchmark/benchmark.h>

#include <vector>

#include "host/PluginCallGuard.h"
#include "host/TVSTHost.h"

namespace {

using velmoran::TVSTHost;
using velmoran::TVSTPlugIn;

constexpr char kMVerb[] = "/usr/lib/vst/MVerb-vst.so";
constexpr int kFrames = 256;  // a typical live block

struct Buffers {
    std::vector<float> left = std::vector<float>(kFrames, 0.1f), right = std::vector<float>(kFrames, 0.1f);
    std::vector<float> outLeft = std::vector<float>(kFrames), outRight = std::vector<float>(kFrames);
    float* in[2] = {left.data(), right.data()};
    float* out[2] = {outLeft.data(), outRight.data()};
};

void ProcessThroughHost(benchmark::State& state) {
    TVSTHost host;
    TVSTPlugIn& plugin = host.Add();
    plugin.VSTFile = kMVerb;
    plugin.Load();
    Buffers b;
    for (auto _ : state) {
        plugin.ProcessReplacing(b.in, b.out, kFrames);
        benchmark::DoNotOptimize(b.outLeft.data());
    }
}
BENCHMARK(ProcessThroughHost);

void ProcessDirectly(benchmark::State& state) {
    TVSTHost host;
    TVSTPlugIn& plugin = host.Add();
    plugin.VSTFile = kMVerb;
    plugin.Load();
    velmoran::vst::Effect* effect = plugin.EffectRecord();
    Buffers b;
    for (auto _ : state) {
        effect->processReplacing(effect, b.in, b.out, kFrames);
        benchmark::DoNotOptimize(b.outLeft.data());
    }
}
BENCHMARK(ProcessDirectly);

// The guard alone, around a call that does nothing.
void GuardAroundAnEmptyCall(benchmark::State& state) {
    int calls = 0;
    for (auto _ : state) {
        velmoran::GuardedCall([&] { benchmark::DoNotOptimize(++calls); });
    }
}
BENCHMARK(GuardAroundAnEmptyCall);

void LoadAndOpen(benchmark::State& state, const char* path) {
    for (auto _ : state) {
        TVSTHost host;
        TVSTPlugIn& plugin = host.Add();
        plugin.VSTFile = path;
        plugin.Load();
        if (!plugin.Active()) state.SkipWithError("did not load");
        // Destroying the host closes the plug-in and its library.
    }
}
BENCHMARK_CAPTURE(LoadAndOpen, Kars, "/usr/lib/vst/Kars-vst.so")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LoadAndOpen, MVerb, kMVerb)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LoadAndOpen, DragonflyRoomReverb, "/usr/lib/lxvst/DragonflyRoomReverb-vst.so")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LoadAndOpen, LspCompressorMono, "/usr/lib/vst/lsp-plugins/compressor-mono.so")
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
