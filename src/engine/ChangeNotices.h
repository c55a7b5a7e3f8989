#pragma once
// What changed in the song or the transport, told to whoever shows it (the window).
//
// Edits made on the user-interface thread tell their listeners directly, after the engine
// lock is released. What the render changes on the audio thread (recorded notes and
// events, the queued segment taking over, the song-end pause, segment lengths) is posted
// into ChangeQueue, a lock-free ring with one producer (the render) and one consumer (the
// user-interface thread, which drains it on its timer).

#include <array>
#include <atomic>
#include <cstdint>

namespace velmoran {

enum class Change : std::uint8_t {
    SongReplaced,  // a new or opened song: everything is new
    Segments,      // the segment list, names, lengths or the arrangement
    Notes,         // a channel's notes (segment, channel)
    Events,        // controller events (segment, channel; channel -1: any)
    Channel,       // a channel's settings: kind, name, strip controls, frozen (segment, channel)
    Samples,       // the sample table
    Plugins,       // plug-ins and their slots (segment -1: the master slots)
    Song,          // tempo, shuffle, signature, master volumes, song information
    Transport,     // play, pause, record, the current or queued segment
    Modified,      // the song's modified state flipped
};

struct ChangeNotice {
    Change what = Change::SongReplaced;
    std::int16_t segment = -1;
    std::int8_t channel = -1;

    friend bool operator==(const ChangeNotice&, const ChangeNotice&) = default;
};

// The window implements this; called on the user-interface thread only.
class ChangeListener {
public:
    virtual ~ChangeListener() = default;
    virtual void Changed(const ChangeNotice& notice) = 0;
};

class ChangeQueue {
public:
    static constexpr std::uint32_t kCapacity = 1024;
    static_assert((kCapacity & (kCapacity - 1)) == 0);

    // Producer side (the render): never blocks or allocates. A full queue keeps the notice
    // as "overflowed", which the consumer turns into a song-wide refresh.
    void Post(ChangeNotice notice) {
        const std::uint32_t head = head_.load(std::memory_order_relaxed);
        if (head - tail_.load(std::memory_order_acquire) >= kCapacity) {
            overflowed_.store(true, std::memory_order_release);
            return;
        }
        ring_[head & (kCapacity - 1)] = notice;
        head_.store(head + 1, std::memory_order_release);
    }

    // Consumer side: calls handle(const ChangeNotice&) for every notice posted so far.
    template <typename Handler>
    void Drain(Handler&& handle) {
        if (overflowed_.exchange(false, std::memory_order_acq_rel)) handle(ChangeNotice{Change::SongReplaced});
        const std::uint32_t tail = tail_.load(std::memory_order_relaxed);
        const std::uint32_t head = head_.load(std::memory_order_acquire);
        for (std::uint32_t at = tail; at != head; ++at) handle(ring_[at & (kCapacity - 1)]);
        tail_.store(head, std::memory_order_release);
    }

private:
    std::array<ChangeNotice, kCapacity> ring_{};
    std::atomic<std::uint32_t> head_{0};
    std::atomic<std::uint32_t> tail_{0};
    std::atomic<bool> overflowed_{false};
};

}  // namespace velmoran
