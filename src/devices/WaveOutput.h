#pragma once
// The program's side of the wave output: opens TEnhWaveOut from the settings, keeps about
// three buffers in flight, and on every finished buffer hands the device the buffer
// rendered last time and renders the next one, on the user-interface thread.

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
    // Frames handed to the device since it was opened (silent ones included).
    long long FramesWritten() const { return framesWritten_; }
    TEnhWaveOut* Device() { return out_.get(); }

    // Called after each rendered buffer (the CPU meter and the play position follow it).
    std::function<void()> OnBufferRendered;

private:
    void BufferDone();

    Engine& engine_;
    const BusyState& busy_;
    Prompts& log_;
    DeviceNotifications& notifications_;
    std::unique_ptr<TEnhWaveOut> out_;
    int frames_ = 2048;
    bool closing_ = false;
    bool rendered_ = false;     // a buffer was rendered since opening
    bool engineReady_ = true;   // the engine is not inside a render
    long long framesWritten_ = 0;
    std::vector<std::uint8_t> silence_ = std::vector<std::uint8_t>(512, 0);
};

}  // namespace velmoran
