#include "devices/DeviceNotifications.h"

namespace velmoran {

void DeviceNotifications::Post(MessageTarget& target, const DeviceMessage& message) {
    std::function<void()> wakeup;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back({&target, message});
        wakeup = wakeup_;
    }
    posted_.notify_all();
    if (wakeup) wakeup();
}

void DeviceNotifications::SetWakeup(std::function<void()> wakeup) {
    std::lock_guard lock(mutex_);
    wakeup_ = std::move(wakeup);
}

int DeviceNotifications::Dispatch() {
    // Only what is queued now: a device that finishes buffers as fast as they are written
    // must not keep this thread in here for ever.
    std::size_t due = Pending();
    int handled = 0;
    for (; due > 0; --due) {
        Entry entry{};
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) break;  // purged meanwhile
            entry = queue_.front();
            queue_.pop_front();
        }
        // Handled outside the lock: a handler may post, or purge its own messages.
        entry.target->HandleMessage(entry.message);
        ++handled;
    }
    return handled;
}

int DeviceNotifications::WaitAndDispatch(std::chrono::milliseconds timeout) {
    {
        std::unique_lock lock(mutex_);
        posted_.wait_for(lock, timeout, [this] { return !queue_.empty(); });
    }
    return Dispatch();
}

std::size_t DeviceNotifications::Pending() {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

void DeviceNotifications::Purge(const MessageTarget& target) {
    std::lock_guard lock(mutex_);
    std::erase_if(queue_, [&](const Entry& e) { return e.target == &target; });
}

}  // namespace velmoran
