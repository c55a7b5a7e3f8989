#pragma once
// The live audio output the studio plays through: the wave output or the low-latency
// output, as the settings choose. It owns the engine lock that the low-latency output's
// thread tries before rendering; code on the user-interface thread holds it (LockEngine)
// while it changes what the render reads. Notifications from the devices are dispatched
// on the user-interface thread (Dispatch), which also keeps the CPU meter.

#include <functional>
#include <mutex>

#include "common/BusyState.h"
#include "common/Prompts.h"
#include "devices/AsioDrivers.h"
#include "devices/AsioOutput.h"
#include "devices/AudioDeviceSettings.h"
#include "devices/DeviceNotifications.h"
#include "devices/WaveOutput.h"
#include "engine/CpuMeter.h"
#include "engine/Engine.h"

namespace velmoran {

class AudioOutput {
public:
    AudioOutput(Engine& engine, const BusyState& busy, Prompts& prompts, const AsioDrivers& drivers);
    ~AudioOutput();

    // Opens the output "useASIO" chooses. False when it could not be opened (logged; the
    // program runs on without sound).
    bool Open(const AudioDeviceSettings& settings);
    // Stops playback when it runs and closes the device.
    void Close();
    bool IsOpen() const;
    bool UsingAsio() const { return asio_.IsOpen(); }
    // The settings it was opened with, holding the buffer size the driver took.
    const AudioDeviceSettings& Settings() const { return settings_; }
    const AsioDrivers& Drivers() const { return drivers_; }

    // "Start playback": with "resyncASIO" on, the driver is stopped while the transport is
    // positioned, and started again after "ASIO driver reSynced" is logged.
    void Play();
    void Pause();
    // On the user-interface thread: whether the song still plays.
    bool Playing();

    std::unique_lock<std::mutex> LockEngine() { return std::unique_lock(engine_.Lock()); }
    DeviceNotifications& notifications() { return notifications_; }
    // Handles the devices' notifications on the user-interface thread, waiting up to
    // `timeout` for the first; returns how many were handled.
    int Dispatch(std::chrono::milliseconds timeout = std::chrono::milliseconds(0));

    // Frames of song the output has taken since it was opened.
    long long FramesPlayed() const;
    // The CPU indicator's level 0..6; OnCpuLevel is called when it is redrawn.
    int CpuLevel() const { return meter_.Level(); }
    std::function<void(int)> OnCpuLevel;

    WaveOutput& wave() { return wave_; }
    AsioOutput& asio() { return asio_; }

private:
    void CountBuffer();

    Engine& engine_;
    Prompts& prompts_;
    const AsioDrivers& drivers_;
    DeviceNotifications notifications_;
    WaveOutput wave_;
    AsioOutput asio_;
    AudioDeviceSettings settings_;
    CpuMeter meter_;
    ProcessorLoad load_;
    long long meteredBuffers_ = 0;
};

}  // namespace velmoran
