// The edit path on a full segment (4095 notes on each of ten channels, 16383 controller
// events): undo and redo of a range command, and how long a note edit and a range command
// hold the engine lock (the time a live render would render silence instead).
//
//   build/test/bench/edit_path_bench
// Counters: lock_us is the lock held per call, in microseconds.

#include <benchmark/benchmark.h>

#include <mutex>

#include "engine/Engine.h"
#include "host/PluginLoader.h"
#include "tools/EditPath.h"
#include "tools/RangeOperations.h"

namespace velmoran {
namespace {

struct FullSegment {
    Song song;
    TVSTHost host;
    PluginLoader loader{host, SilentPrompts()};
    Engine engine{song, host, SilentPrompts()};
    EditPath edits{song, engine, loader, engine.Lock(), SilentPrompts()};

    FullSegment() {
        engine.Prepare(44100);
        Segment& segment = song.At(0);
        for (int c = 0; c < limits::kChannels; ++c)
            for (int n = 0; n < limits::kMaxNotes; ++n)
                notes::Add(segment.notes[c], n / 32 % 500, n % 32, 2, false, -1, 0, 100, 40 + n % 40);
        for (int e = 0; e < limits::kMaxEvents; ++e)
            segment.events.Append({EventPosition(e / 128, e % 128), controller::kVolume, 0.5, static_cast<std::uint8_t>(e % 10)});
    }
    void Transpose(int delta) {
        edits.Run("Transpose", EditScope{}.Whole(0), [&](Song& s) {
            TransposeRange(s.At(0), 0, 500 * 32, {0, limits::kChannels - 1}, delta, s.stepsPerMeasure);
        });
    }
};

void BM_UndoRedoOfARangeCommandOnAFullSegment(benchmark::State& state) {
    FullSegment full;
    full.Transpose(1);
    double lockSeconds = 0;
    for (auto _ : state) {
        full.edits.Undo();
        lockSeconds += std::chrono::duration<double>(full.edits.LastLockHold()).count();
        full.edits.Redo();
        lockSeconds += std::chrono::duration<double>(full.edits.LastLockHold()).count();
    }
    state.counters["lock_us"] = benchmark::Counter(1e6 * lockSeconds / (2.0 * static_cast<double>(state.iterations())));
    state.SetItemsProcessed(2 * state.iterations());
}
BENCHMARK(BM_UndoRedoOfARangeCommandOnAFullSegment)->Unit(benchmark::kMillisecond);

void BM_RangeCommandOnAFullSegment(benchmark::State& state) {
    FullSegment full;
    double lockSeconds = 0;
    int delta = 1;
    for (auto _ : state) {
        full.Transpose(delta);
        delta = -delta;
        lockSeconds += std::chrono::duration<double>(full.edits.LastLockHold()).count();
    }
    state.counters["lock_us"] = benchmark::Counter(1e6 * lockSeconds / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_RangeCommandOnAFullSegment)->Unit(benchmark::kMillisecond);

void BM_NoteEditInAFullSegment(benchmark::State& state) {
    FullSegment full;
    double lockSeconds = 0;
    int velocity = 1;
    for (auto _ : state) {
        full.edits.Run("Velocity", EditScope{}.Notes(0, 3), [&](Song& s) { s.At(0).notes[3][100].velocity = static_cast<std::uint8_t>(velocity++ % 127); });
        lockSeconds += std::chrono::duration<double>(full.edits.LastLockHold()).count();
    }
    state.counters["lock_us"] = benchmark::Counter(1e6 * lockSeconds / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_NoteEditInAFullSegment)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velmoran

BENCHMARK_MAIN();
