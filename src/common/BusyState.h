#pragma once
// The engine's "busy" conditions in one place. While the song is loading, a channel is
// freezing or the song renders to a file, the device path outputs silence instead of
// rendering; while saving or loading, the backup timer waits. Read from other threads,
// so every flag is atomic; set them through BusyScope so that every way out clears them.

#include <atomic>
#include <mutex>

namespace velmoran {

enum class Busy { Loading, Saving, Rendering, Freezing };

class BusyState {
public:
    bool Is(Busy what) const { return flags_[Index(what)].load(std::memory_order_acquire); }
    // True while anything keeps the engine from rendering for the device.
    bool EngineBusy() const { return Is(Busy::Loading) || Is(Busy::Rendering) || Is(Busy::Freezing); }
    void Set(Busy what, bool on) { flags_[Index(what)].store(on, std::memory_order_release); }

private:
    static int Index(Busy what) { return static_cast<int>(what); }
    std::atomic<bool> flags_[4] = {false, false, false, false};
};

class BusyScope {
public:
    BusyScope(BusyState* state, Busy what) : state_(state), what_(what) {
        if (state_) state_->Set(what_, true);
    }
    ~BusyScope() {
        if (state_) state_->Set(what_, false);
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    BusyState* state_;
    Busy what_;
};

// A long job (loading, rendering, freezing) for its whole run. The flag is set while the
// engine lock is held: an audio cycle takes that lock before it looks at the flag, so once
// the job begins no cycle is still inside the engine or a plug-in, and none enters until
// the job ends.
class BusyJob {
public:
    BusyJob(std::mutex& engineLock, BusyState* state, Busy what) : state_(state), what_(what) {
        std::lock_guard lock(engineLock);
        if (state_) state_->Set(what_, true);
    }
    ~BusyJob() {
        if (state_) state_->Set(what_, false);
    }
    BusyJob(const BusyJob&) = delete;
    BusyJob& operator=(const BusyJob&) = delete;

private:
    BusyState* state_;
    Busy what_;
};

}  // namespace velmoran
