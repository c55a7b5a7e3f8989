#pragma once
// Live notes and controller moves on their way to the engine: a lock-free queue with one
// producer thread (the user-interface thread for the computer keyboard and the drum pads,
// the MIDI input callback for MIDI) and one consumer (the render, which drains it at the
// start of each buffer, so a live note starts at frame 0 of the next rendered buffer).

#include <array>
#include <atomic>
#include <cstdint>

#include "engine/VoiceLimits.h"
#include "song/Limits.h"

namespace velmoran {

struct LiveNote {
    bool on = false;
    std::int8_t channel = -1;  // -1 = the active channel at the time the render drains it
    std::uint16_t note = 0;    // drum channels: the sample index; controller moves: the controller
    std::uint8_t velocity = 0; // controller moves: the value 0..127
    bool controller = false;   // a controller move rather than a note
};

class LiveInput {
public:
    static constexpr std::uint32_t kCapacity = voice_limits::kLiveMessages;
    static_assert((kCapacity & (kCapacity - 1)) == 0);

    // Producer side. Return false (and drop the note) when the queue is full or the values
    // are out of range (note 0..299, velocity 0..127, channel -1..9).
    bool NoteOn(int note, int velocity, int channel = -1) { return Push(true, note, velocity, channel); }
    bool NoteOff(int note, int channel = -1) { return Push(false, note, 0, channel); }
    // A controller move (controller and value 0..127) for the controller handling.
    bool Controller(int controller, int value) {
        if (controller < 0 || controller > 127) return false;
        return Push(false, controller, value, -1, true);
    }

    // Consumer side: calls handle(const LiveNote&) for every note queued so far, in order.
    template <typename Handler>
    void Drain(Handler&& handle) {
        const std::uint32_t tail = tail_.load(std::memory_order_relaxed);
        const std::uint32_t head = head_.load(std::memory_order_acquire);
        for (std::uint32_t at = tail; at != head; ++at) handle(ring_[at & (kCapacity - 1)]);
        tail_.store(head, std::memory_order_release);
    }

private:
    bool Push(bool on, int note, int velocity, int channel, bool controller = false) {
        if (note < 0 || note >= limits::kSamples || velocity < 0 || velocity > 127 || channel < -1 ||
            channel >= limits::kChannels)
            return false;
        const std::uint32_t head = head_.load(std::memory_order_relaxed);
        if (head - tail_.load(std::memory_order_acquire) >= kCapacity) return false;
        ring_[head & (kCapacity - 1)] = {on, static_cast<std::int8_t>(channel), static_cast<std::uint16_t>(note),
                                         static_cast<std::uint8_t>(velocity), controller};
        head_.store(head + 1, std::memory_order_release);
        return true;
    }

    std::array<LiveNote, kCapacity> ring_{};
    alignas(64) std::atomic<std::uint32_t> head_{0};  // written by the producer
    alignas(64) std::atomic<std::uint32_t> tail_{0};  // written by the consumer
};

}  // namespace velmoran
