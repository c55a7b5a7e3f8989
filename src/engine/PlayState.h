#pragma once
// The play state as the window shows it, published by the render once per buffer.
//
// The render writes every field as an atomic between two increments of a sequence counter;
// a reader on the user-interface thread copies the fields and keeps the copy only when the
// counter was even and unchanged around it, so it never sees half of one buffer's state and
// half of the next. The window reads this and never the engine's own fields.

#include <array>
#include <atomic>
#include <cstdint>

#include "song/Limits.h"

namespace velmoran {

struct PlayStateView {
    bool playing = false;
    bool recording = false;
    int currentSegment = 0;
    int queuedSegment = -1;
    int arrangementEntry = 0;
    int measure = 0;
    int step = 0;
    int tick = 0;
    long elapsedSeconds = 0;
    std::array<double, limits::kChannels> volume{};
    std::array<double, limits::kChannels> pan{};
    long clipCount = 0;
    int processorLoad = 0;   // the CPU indicator's level 0..6
    long long buffers = 0;   // buffers published so far
};

class PlayState {
public:
    // The render's side, once per buffer.
    void Publish(const PlayStateView& view) {
        const std::uint32_t sequence = sequence_.load(std::memory_order_relaxed);
        sequence_.store(sequence + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        playing_.store(view.playing, std::memory_order_relaxed);
        recording_.store(view.recording, std::memory_order_relaxed);
        currentSegment_.store(view.currentSegment, std::memory_order_relaxed);
        queuedSegment_.store(view.queuedSegment, std::memory_order_relaxed);
        arrangementEntry_.store(view.arrangementEntry, std::memory_order_relaxed);
        measure_.store(view.measure, std::memory_order_relaxed);
        step_.store(view.step, std::memory_order_relaxed);
        tick_.store(view.tick, std::memory_order_relaxed);
        elapsed_.store(view.elapsedSeconds, std::memory_order_relaxed);
        for (int c = 0; c < limits::kChannels; ++c) {
            volume_[c].store(view.volume[c], std::memory_order_relaxed);
            pan_[c].store(view.pan[c], std::memory_order_relaxed);
        }
        clipCount_.store(view.clipCount, std::memory_order_relaxed);
        buffers_.store(view.buffers, std::memory_order_relaxed);
        sequence_.store(sequence + 2, std::memory_order_release);
    }

    // The processor load is measured by the output, not the render; it has its own field.
    void PublishProcessorLoad(int level) { load_.store(level, std::memory_order_relaxed); }

    // The user-interface thread's side.
    PlayStateView Read() const {
        PlayStateView view;
        for (;;) {
            const std::uint32_t before = sequence_.load(std::memory_order_acquire);
            if (before & 1u) continue;
            view.playing = playing_.load(std::memory_order_relaxed);
            view.recording = recording_.load(std::memory_order_relaxed);
            view.currentSegment = currentSegment_.load(std::memory_order_relaxed);
            view.queuedSegment = queuedSegment_.load(std::memory_order_relaxed);
            view.arrangementEntry = arrangementEntry_.load(std::memory_order_relaxed);
            view.measure = measure_.load(std::memory_order_relaxed);
            view.step = step_.load(std::memory_order_relaxed);
            view.tick = tick_.load(std::memory_order_relaxed);
            view.elapsedSeconds = elapsed_.load(std::memory_order_relaxed);
            for (int c = 0; c < limits::kChannels; ++c) {
                view.volume[c] = volume_[c].load(std::memory_order_relaxed);
                view.pan[c] = pan_[c].load(std::memory_order_relaxed);
            }
            view.clipCount = clipCount_.load(std::memory_order_relaxed);
            view.buffers = buffers_.load(std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (sequence_.load(std::memory_order_relaxed) == before) break;
        }
        view.processorLoad = load_.load(std::memory_order_relaxed);
        return view;
    }

private:
    std::atomic<std::uint32_t> sequence_{0};
    std::atomic<bool> playing_{false}, recording_{false};
    std::atomic<int> currentSegment_{0}, queuedSegment_{-1}, arrangementEntry_{0}, measure_{0}, step_{0}, tick_{0};
    std::atomic<long> elapsed_{0};
    std::array<std::atomic<double>, limits::kChannels> volume_{}, pan_{};
    std::atomic<long> clipCount_{0};
    std::atomic<long long> buffers_{0};
    std::atomic<int> load_{0};
};

}  // namespace velmoran
