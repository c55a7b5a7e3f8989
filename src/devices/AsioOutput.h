#pragma once
// The program's side of the low-latency output: opens a driver from the settings with a
// log line per step, and serves the buffer halves the driver asks for. With direct
// processing a half is rendered on the driver's thread, which takes the engine with a
// try-lock: while the user-interface thread holds it (an edit), or while the engine is
// busy loading, freezing or rendering to a file, the half is silence. Without direct
// processing the request travels to the user-interface thread as message 2676.

#include <atomic>
#include <memory>
#include <mutex>

#include "common/BusyState.h"
#include "common/Prompts.h"
#include "devices/AsioDrivers.h"
#include "devices/AudioDeviceSettings.h"
#include "devices/DeviceNotifications.h"
#include "engine/Engine.h"

namespace velmoran {

namespace asio_messages {
inline constexpr char kNoDriver[] = "Error: No ASIO driver";
inline constexpr char kNoBuffers[] = "Error: No ASIO buffers created!!!!";
inline constexpr char kRunning[] = "ASIO is running";
inline constexpr char kNotRunning[] = "Error: ASIO is not running!";
inline constexpr char kReSynced[] = "ASIO driver reSynced";
inline constexpr char kRateChanged[] = "Zaz sample rate has been changed to ";  // + rate
}  // namespace asio_messages

namespace device_messages {
// The driver's rate change, shown on the user-interface thread.
inline constexpr int kAsioRateChanged = 2677;
}  // namespace device_messages

class AsioOutput final : public AsioCallbacks, public MessageTarget {
public:
    AsioOutput(Engine& engine, const BusyState& busy, Prompts& prompts, DeviceNotifications& notifications,
               std::mutex& engineLock);
    ~AsioOutput() override;

    // Opens the driver at "ASIOsoundCard" with "ASIObufferSize" and "sampRate" and starts
    // it. A driver that offers one buffer size only (JACK plays its server's period) gets
    // that size, and it replaces "ASIObufferSize" in `settings`. True when the driver runs.
    bool Open(AudioDeviceSettings& settings, const AsioDrivers& drivers);
    void Close();
    bool IsOpen() const { return driver_ != nullptr; }
    AsioDriver* Driver() { return driver_.get(); }
    int BufferFrames() const { return frames_; }
    AsioSampleType SampleType() const { return type_; }
    // Halves rendered by the engine since opening (silent ones not counted).
    long long BuffersRendered() const { return buffersRendered_; }
    // Whether the transport still played after the last half was rendered (the song may
    // end inside a render on the driver's thread); set on the user-interface thread by
    // Play and Pause.
    bool PlayingAfterRender() const { return playingAfterRender_; }
    void SetPlaying(bool playing) { playingAfterRender_ = playing; }

    // ---- the driver's callbacks
    void bufferSwitch(long doubleBufferIndex, bool directProcess) override;
    void sampleRateDidChange(double sampleRate) override;
    long asioMessage(long selector, long value) override;
    AsioTime* bufferSwitchTimeInfo(const AsioTime& time, long doubleBufferIndex, bool directProcess) override;

    // Message 2676 (and the rate change) on the user-interface thread.
    void HandleMessage(const DeviceMessage& message) override;

private:
    void ServeHalf(long index);
    void SilenceHalf(long index);

    Engine& engine_;
    const BusyState& busy_;
    Prompts& prompts_;
    DeviceNotifications& notifications_;
    std::mutex& engineLock_;
    std::unique_ptr<AsioDriver> driver_;
    AsioBufferInfo buffers_[2];
    bool buffersCreated_ = false;
    int frames_ = 0;
    AsioSampleType type_ = AsioSampleType::Float32LSB;
    std::atomic<bool> closing_{false};
    std::atomic<bool> engineReady_{true};
    std::atomic<long long> buffersRendered_{0};
    std::atomic<bool> playingAfterRender_{false};
    std::mutex timeMutex_;
    AsioTime lastTime_;  // the record of the last half posted to the user-interface thread
};

}  // namespace velmoran
