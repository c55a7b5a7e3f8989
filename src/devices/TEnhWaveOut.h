#pragma once
// Wave output: plays a queue of copied buffers on an ALSA PCM and reports each finished
// buffer on the user-interface thread (through DeviceNotifications). A writer thread
// takes the queued buffers in order and writes each with blocking writes; a buffer is
// "finished" when the device has taken all of it. Once rendering is started and the queue
// is empty, the writer makes each next buffer itself by calling the render function on its
// own thread, so the output keeps going whatever the user-interface thread is doing.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devices/DeviceNotifications.h"

namespace velmoran {

// wvMapper is the system's default device; wvDevice0..9 the first ten listed devices.
enum class TEWDev { wvMapper = -1, wvDevice0, wvDevice1, wvDevice2, wvDevice3, wvDevice4,
                    wvDevice5, wvDevice6, wvDevice7, wvDevice8, wvDevice9 };

// "MMEsoundCard" to the device: -1 and 0..9 map directly, anything else is the mapper.
TEWDev WaveDeviceFromSetting(int setting);

// The playback devices a device number can name.
struct WaveDevices {
    std::string mapper = "default";   // wvMapper
    std::vector<std::string> names;   // wvDevice0, wvDevice1, ... in the system's order
    // The ALSA playback PCM names the system lists (at most ten).
    static WaveDevices FromSystem();
};

class TEnhWaveOut final : public MessageTarget {
public:
    TEnhWaveOut(DeviceNotifications& notifications, WaveDevices devices = WaveDevices::FromSystem());
    ~TEnhWaveOut() override;
    TEnhWaveOut(const TEnhWaveOut&) = delete;
    TEnhWaveOut& operator=(const TEnhWaveOut&) = delete;

    int channels = 1;
    int samples = 8000;  // frames per second
    int SampleBits = 8;
    TEWDev device = TEWDev::wvMapper;
    std::function<void()> OnOpen, OnDone, OnClose;

    // Opens the device in the set format; false (and closed) when it cannot be opened.
    bool Open();
    // Queues a copy of `bytes` bytes of sample data; returns whether anything is queued.
    // Skipped while the device is not open.
    bool Write(const void* data, int bytes);
    // From now on the writer renders a buffer of at most `bytes` bytes with `render` (called
    // on the writer thread; it returns the bytes it filled) whenever no queued buffer waits,
    // writes it and reports it finished. Ignored while the device is not open or already
    // rendering; Stop ends it.
    void StartRendering(std::function<int(std::uint8_t* data, int bytes)> render, int bytes);
    // Returns every queued buffer (each reports finished), ends rendering and clears the
    // playing flag.
    void Stop();
    // Stop, finish the queued buffers, close the device; raises OnClose.
    void Close();
    bool IsOpen() const { return open_; }
    bool Playing() const { return !queue_.empty() || rendering_; }
    int Queued() const { return static_cast<int>(queue_.size()); }
    // The ALSA name of the open device.
    const std::string& DeviceName() const { return deviceName_; }

    void HandleMessage(const DeviceMessage& message) override;

private:
    struct Buffer {
        std::uint64_t id;
        std::vector<std::uint8_t> data;
    };
    void WriterLoop();
    void BufferFinished(std::uint64_t id);

    DeviceNotifications& notifications_;
    WaveDevices devices_;
    std::string deviceName_;
    bool open_ = false;
    void* pcm_ = nullptr;  // snd_pcm_t
    int frameBytes_ = 0;

    // The queue of outstanding buffers, in submission order, owned by this thread; the
    // writer gets its own shared copies in `pending_`.
    std::list<Buffer> queue_;
    std::uint64_t nextId_ = 1;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::pair<std::uint64_t, const std::vector<std::uint8_t>*>> pending_;
    std::uint64_t writing_ = 0;  // the buffer the writer holds, 0 for none
    bool quit_ = false;
    // Rendering: set and cleared on the owner's thread under the mutex; the buffer is the
    // writer's own.
    bool rendering_ = false;
    std::function<int(std::uint8_t*, int)> render_;
    std::vector<std::uint8_t> rendered_;
    std::atomic<bool> abandon_{false};
    std::thread writer_;
};

}  // namespace velmoran
