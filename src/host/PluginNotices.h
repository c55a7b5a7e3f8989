#pragma once
// What plug-ins and the render tell the user-interface thread: plug-in calls that arrive on
// any thread (automation, begin and end of an edit, idle requests, display and size
// requests) and log lines written where nothing may allocate or block (the render).
//
// PluginNoticeQueue is a bounded lock-free ring with many producers (the audio thread, the
// plug-ins' own threads, the user-interface thread) and one consumer (the user-interface
// thread, which drains it on its timer). Posting never blocks or allocates; a full ring
// drops the notice.

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace velmoran {

class TVSTPlugIn;

enum class PluginCall : std::uint8_t {
    Automate,       // index, value
    BeginEdit,      // index
    EndEdit,        // index
    Idle,
    NeedIdle,
    UpdateDisplay,
    SizeWindow,
    Log,            // text
};

struct PluginNotice {
    static constexpr std::size_t kTextSize = 96;

    PluginCall what = PluginCall::Log;
    std::uint64_t plugin = 0;  // the caller's serial (TVSTPlugIn::Serial), 0 for none
    std::int32_t index = 0;
    float value = 0.0f;
    char text[kTextSize] = {};

    // A log line made of `parts`, cut at kTextSize - 1 bytes; copies only.
    template <typename... Parts>
    static PluginNotice LogLine(Parts... parts) {
        PluginNotice notice;
        std::size_t at = 0;
        for (std::string_view part : {std::string_view(parts)...}) {
            const std::size_t n = std::min(part.size(), kTextSize - 1 - at);
            std::memcpy(notice.text + at, part.data(), n);
            at += n;
        }
        notice.text[at] = '\0';
        return notice;
    }
};

// The window's side of plug-in calls, told on the user-interface thread.
class PluginCallListener {
public:
    virtual ~PluginCallListener() = default;
    // An instrument moved parameter `index` itself (its editor). True when the listener took
    // the move for itself (the MIDI-learn dialog choosing a parameter): it is then not recorded.
    virtual bool ParameterAutomated(TVSTPlugIn&, int /*index*/, float /*value*/) { return false; }
    // An instrument's editor began or ended an edit of parameter `index`.
    virtual void EditGesture(TVSTPlugIn&, int /*index*/, bool /*begin*/) {}
    // A plug-in whose editor window the window holds asks for a new size.
    virtual void SizeRequested(TVSTPlugIn&) {}
    // A plug-in's programs or parameters changed in ways its editor window should show.
    virtual void DisplayChanged(TVSTPlugIn&) {}
};

class PluginNoticeQueue {
public:
    static constexpr std::uint32_t kCapacity = 1024;
    static_assert((kCapacity & (kCapacity - 1)) == 0);

    PluginNoticeQueue() {
        for (std::uint32_t i = 0; i < kCapacity; ++i) cells_[i].sequence.store(i, std::memory_order_relaxed);
    }
    PluginNoticeQueue(const PluginNoticeQueue&) = delete;
    PluginNoticeQueue& operator=(const PluginNoticeQueue&) = delete;

    // Any thread. False (and counted) when the ring is full.
    bool Post(const PluginNotice& notice) {
        std::uint32_t at = head_.load(std::memory_order_relaxed);
        for (;;) {
            Cell& cell = cells_[at & (kCapacity - 1)];
            const std::uint32_t sequence = cell.sequence.load(std::memory_order_acquire);
            const auto lag = static_cast<std::int32_t>(sequence - at);
            if (lag == 0) {
                if (head_.compare_exchange_weak(at, at + 1, std::memory_order_relaxed)) {
                    cell.notice = notice;
                    cell.sequence.store(at + 1, std::memory_order_release);
                    return true;
                }
            } else if (lag < 0) {
                dropped_.fetch_add(1, std::memory_order_relaxed);
                return false;
            } else {
                at = head_.load(std::memory_order_relaxed);
            }
        }
    }

    // The consumer (one thread): calls handle(const PluginNotice&) for every notice posted
    // and complete so far, in order.
    template <typename Handler>
    void Drain(Handler&& handle) {
        for (;;) {
            Cell& cell = cells_[tail_ & (kCapacity - 1)];
            if (cell.sequence.load(std::memory_order_acquire) != tail_ + 1) return;
            const PluginNotice notice = cell.notice;
            cell.sequence.store(tail_ + kCapacity, std::memory_order_release);
            ++tail_;
            handle(notice);
        }
    }

    // Notices lost to a full ring since the start.
    std::uint64_t Dropped() const { return dropped_.load(std::memory_order_relaxed); }

private:
    struct Cell {
        std::atomic<std::uint32_t> sequence{0};
        PluginNotice notice;
    };
    std::array<Cell, kCapacity> cells_;
    alignas(64) std::atomic<std::uint32_t> head_{0};
    alignas(64) std::uint32_t tail_ = 0;
    std::atomic<std::uint64_t> dropped_{0};
};

}  // namespace velmoran
