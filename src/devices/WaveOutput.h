#pragma once
// The program's side of the wave output: opens TEnhWaveOut from the settings, queues three
// silent buffers, then lets the device's writer thread render: each cycle it hands the
// device the buffer rendered last time and renders the next one, behind the engine's
// try-lock (an edit holding the lock, or a busy engine, makes the cycle a short silence,
// after which it tries again). The
// user-interface thread hears of each finished buffer for what the window shows.

#include <atomic>
#include <functional>
#include <memory>

#include "common/BusyState.h"
#include "common/Prompts.h"
#include "devices/AudioDeviceSettings.h"
#include "devices/TEnhWaveOut.h"
#include "engine/Engine.h"

namespace velmoran {

namespace wave_messages {
inline constexpr char kOpened[] = "WaveOut Device was opened.";
inline constexpr char kClosed[] = "WaveOut Device was closed.";
inline constexpr char kNoSoundCard[] = "Warning: MME could not be initialized. This computer may not have a soundcard!";
}  // namespace wave_messages

class WaveOutput {
public:
    WaveOutput(Engine& engine, const BusyState& busy, Prompts& log, DeviceNotifications& notifications);
    ~WaveOutput();

    // Opens the device named by "MMEsoundCard" at "sampRate", logs the outcome and queues
    // three silent buffers. False when the device could not be opened (the program runs on).
    bool Open(const AudioDeviceSettings& settings, WaveDevices devices = WaveDevices::FromSystem());
    void Close();
    bool IsOpen() const { return out_ && out_->IsOpen(); }
    int BufferFrames() const { return frames_; }
    // Whether the song played on after the last buffer the writer thread rendered (the
    // user-interface thread must not read the transport while the writer renders).
    bool PlayingAfterRender() const { return playingAfterRender_.load(std::memory_order_acquire); }
    void SetPlaying(bool playing) { playingAfterRender_.store(playing, std::memory_order_release); }
    // Buffers the writer thread rendered (silent ones while the engine was held not counted).
    long long BuffersRendered() const { return buffersRendered_.load(std::memory_order_acquire); }
    // Frames handed to the device since it was opened (silent ones included). Any thread.
    long long FramesWritten() const { return framesWritten_.load(std::memory_order_relaxed); }
    TEnhWaveOut* Device() { return out_.get(); }

    // Called on the user-interface thread after each finished buffer.
    std::function<void()> OnBufferDone;

private:
    // The writer thread's cycle: fills `data` with the next buffer (at most `bytes` bytes)
    // and returns its size.
    int RenderNext(std::uint8_t* data, int bytes);

    Engine& engine_;
    const BusyState& busy_;
    Prompts& log_;
    DeviceNotifications& notifications_;
    std::unique_ptr<TEnhWaveOut> out_;
    int frames_ = 2048;
    std::atomic<long long> framesWritten_{0};
    std::atomic<bool> playingAfterRender_{false};
    std::atomic<long long> buffersRendered_{0};
    std::vector<std::uint8_t> silence_ = std::vector<std::uint8_t>(512, 0);
    // The writer thread's: the buffer rendered last time (silence before the first render).
    std::vector<std::uint8_t> next_;
};

}  // namespace velmoran
