#pragma once
// Notifications from device threads to the user-interface thread, in the order they were
// posted: the wave output's "buffer finished" and the low-latency driver's requests. A
// device thread posts; the thread that owns the window (or the play command's loop, or a
// test) dispatches them, so every handler runs on that one thread.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace velmoran {

// Message numbers the devices post.
namespace device_messages {
inline constexpr int kWaveOpen = 955;
inline constexpr int kWaveClose = 956;
inline constexpr int kWaveDone = 957;
inline constexpr int kAsio = 2676;
}  // namespace device_messages

struct DeviceMessage {
    int id = 0;
    std::int64_t wParam = 0;
    std::int64_t lParam = 0;
};

// What receives messages: the role of a window.
class MessageTarget {
public:
    virtual ~MessageTarget() = default;
    virtual void HandleMessage(const DeviceMessage& message) = 0;
};

class DeviceNotifications {
public:
    // Any thread but a real-time one: the lock is held only to append.
    void Post(MessageTarget& target, const DeviceMessage& message);
    // A window event loop sets this to hear about posts (called on the posting thread,
    // after the message is queued); it should only schedule Dispatch.
    void SetWakeup(std::function<void()> wakeup);

    // On the user-interface thread: handles the messages queued so far (not those their
    // handlers cause); returns how many.
    int Dispatch();
    // Waits up to `timeout` for a message, then dispatches what is queued.
    int WaitAndDispatch(std::chrono::milliseconds timeout);
    // Messages waiting to be dispatched.
    std::size_t Pending();
    // Drops the messages still queued for `target` (it is going away).
    void Purge(const MessageTarget& target);

private:
    struct Entry {
        MessageTarget* target;
        DeviceMessage message;
    };
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<Entry> queue_;
    std::function<void()> wakeup_;
};

}  // namespace velmoran
