/*
 * Opens a driver step by step, logging each result, creates double buffers for two output
 * channels, and starts the driver. The driver then asks for each half through bufferSwitch or
 * bufferSwitchTimeInfo. With direct processing, ServeHalf fills the half on the driver's thread.
 * Otherwise the half index is posted to notifications_ and served later from HandleMessage on the
 * dispatching thread. ServeHalf renders only when it wins the engine try-lock and engineReady_ is
 * set; otherwise it writes zeros. Close stops the driver before disposing the buffers and purges
 * queued messages.
 */
#include "devices/AsioOutput.h"

#include <cmath>
#include <cstring>
#include <string>

namespace velmoran {
namespace {

// The wParam of a posted kAsio message says which driver callback raised it; for the two switch
// kinds, lParam carries the half index.
constexpr long kPostedReset = 0, kPostedSwitch = 1, kPostedSwitchTimeInfo = 2, kPostedLatencies = 3;


}  // namespace

// engineLock_ belongs to the owner, which holds it during edits; the driver thread only ever
// try-locks it.
AsioOutput::AsioOutput(Engine& engine, const BusyState& busy, Prompts& prompts, DeviceNotifications& notifications,
                       std::mutex& engineLock)
    : engine_(engine), busy_(busy), prompts_(prompts), notifications_(notifications), engineLock_(engineLock) {}

AsioOutput::~AsioOutput() {
    Close();
    // Purge runs again even when Close returned early at once, so no queued message reaches this
    // object once it is destroyed.
    notifications_.Purge(*this);
}

bool AsioOutput::Open(AudioDeviceSettings& settings, const AsioDrivers& drivers) {
    // Any previous driver is stopped and released first, so reopening with new settings never
    // leaves two drivers held.
    Close();
    driver_ = drivers.Create(settings.ASIOsoundCard);
    // A driver that fails init is dropped here, so the single check below covers both an index
    // outside the list and a failed init.
    if (driver_ && !driver_->init(nullptr)) driver_.reset();
    if (!driver_) {
        prompts_.Log(asio_messages::kNoDriver);
        return false;
    }
    prompts_.Log("Opened driver: " + driver_->getDriverName());
    long inputs = 0, outputs = 0, inputLatency = 0, outputLatency = 0;
    driver_->getChannels(inputs, outputs);
    prompts_.Log(std::to_string(inputs) + " input channels, " + std::to_string(outputs) + " output channels");
    driver_->getLatencies(inputLatency, outputLatency);
    prompts_.Log(std::to_string(inputLatency) + " input latency, " + std::to_string(outputLatency) +
                 " output latency");
    long minimum = 0, maximum = 0, preferred = 0, granularity = 0;
    driver_->getBufferSize(minimum, maximum, preferred, granularity);
    prompts_.Log("ASIO info: max = " + std::to_string(maximum) + " min = " + std::to_string(minimum) +
                 " pref = " + std::to_string(preferred) + " gran = " + std::to_string(granularity));

    // Buffers of any other size cannot be created, and the output would stay silent.
    if (minimum > 0 && minimum == maximum && settings.ASIObufferSize != minimum) {
        // Example: JACK at 256 frames reports min = max = 256; with ASIObufferSize 1024 the log
        // says 256 (1024 was chosen), and settings now hold 256, which AudioOutput keeps in its
        // copy.
        prompts_.Log("ASIO buffer size set to " + std::to_string(minimum) + ", the driver's only size (" +
                     std::to_string(settings.ASIObufferSize) + " was chosen)");
        settings.ASIObufferSize = static_cast<int>(minimum);
    }
    // frames_ is fixed here and used for rendering, conversion, silencing and FramesPlayed until
    // the next Open.
    frames_ = settings.ASIObufferSize;
    {
        // Set under the engine lock because the user-interface thread changes the engine while
        // holding it.
        std::lock_guard lock(engineLock_);
        engine_.Form = OutputForm::Float;
    }
    engineReady_ = true;
    // Reset so BuffersRendered counts only this open; AudioOutput::FramesPlayed multiplies it by
    // frames_.
    buffersRendered_ = 0;
    // Channels 0 and 1 are marked as outputs with cleared pointers; createBuffers fills buffers[0]
    // and buffers[1] of each.
    for (int c = 0; c < 2; ++c) buffers_[c] = AsioBufferInfo{false, c, {nullptr, nullptr}};
    // The engine renders at most its mix-buffer size per call.
    buffersCreated_ = frames_ >= 1 && frames_ <= Engine::kMaxFrames &&
                      driver_->createBuffers(buffers_, 2, frames_, *this) == kAsioOk;
    // When false (the size is out of range or the driver refused), ServeHalf returns at once for
    // every half, yet the driver is still started below.
    prompts_.Log(buffersCreated_ ? "ASIO buffers created (" + std::to_string(frames_) + ")"
                                 : std::string(asio_messages::kNoBuffers));

    // Any other rate, such as 96000, is requested as 44100; a failure is only logged.
    const int rate = settings.sampRate == 48000 ? 48000 : 44100;
    prompts_.Log(driver_->setSampleRate(rate) == kAsioOk ? "Samplerate set to " + std::to_string(rate)
                                                         : "Error: Could not set samplerate to " + std::to_string(rate) + "!");

    // getChannelInfo needs the channel number set first; only the right channel's type is kept,
    // and it serves both channels when converting and silencing.
    AsioChannelInfo left, right;
    left.channel = 0;
    right.channel = 1;
    driver_->getChannelInfo(left);
    driver_->getChannelInfo(right);
    type_ = right.type;
    prompts_.Log("Channeltype = " + SampleTypeName(type_) + " ( " + std::to_string(static_cast<int>(type_)) + " )");

    // Open's result rests on the start alone; buffer or rate failures above are logged but do not
    // make it false.
    const bool running = driver_->start() == kAsioOk;
    prompts_.Log(running ? asio_messages::kRunning : asio_messages::kNotRunning);
    return running;
}

void AsioOutput::Close() {
    if (!driver_) return;
    // While set, any half served meanwhile is silent and HandleMessage ignores queued messages
    // until the purge below.
    closing_ = true;
    // Stopped before disposing, so no switch is filling buffers as they are freed.
    driver_->stop();
    if (buffersCreated_) driver_->disposeBuffers();
    buffersCreated_ = false;
    // Pointers into the released driver buffers are cleared so nothing writes through them later.
    for (auto& info : buffers_) info = AsioBufferInfo{};
    driver_.reset();
    notifications_.Purge(*this);
    closing_ = false;
}

// directProcess means the driver's thread is asking now; otherwise the index travels as lParam and
// is served when dispatched.
void AsioOutput::bufferSwitch(long doubleBufferIndex, bool directProcess) {
    if (directProcess) ServeHalf(doubleBufferIndex);
    else notifications_.Post(*this, {device_messages::kAsio, kPostedSwitch, doubleBufferIndex});
}

AsioTime* AsioOutput::bufferSwitchTimeInfo(const AsioTime& time, long doubleBufferIndex, bool directProcess) {
    if (directProcess) {
        ServeHalf(doubleBufferIndex);
    } else {
        {
            // The time record is written from the driver's thread, hence the separate mutex around
            // the copy.
            std::lock_guard lock(timeMutex_);
            lastTime_ = time;
        }
        notifications_.Post(*this, {device_messages::kAsio, kPostedSwitchTimeInfo, doubleBufferIndex});
    }
    return nullptr;
}

void AsioOutput::sampleRateDidChange(double sampleRate) {
    // A message box belongs to the user-interface thread; the driver calls from its own.
    notifications_.Post(*this, {device_messages::kAsioRateChanged, 0, static_cast<std::int64_t>(std::llround(sampleRate))});
}

long AsioOutput::asioMessage(long selector, long value) {
    switch (selector) {
        case kAsioSelectorSupported:
            // Returns 1 only for the six selectors listed, so kAsioBufferSizeChange is reported
            // unsupported even though the cases below handle it.
            return value == kAsioEngineVersion || value == kAsioResetRequest || value == kAsioResyncRequest ||
                           value == kAsioLatenciesChanged || value == kAsioSupportsTimeInfo ||
                           value == kAsioSupportsTimeCode
                       ? 1
                       : 0;
        case kAsioEngineVersion:
            return 2;
        // Reset and buffer-size requests are answered 1 at once, but the work is posted to the
        // user-interface thread.
        case kAsioResetRequest:
        case kAsioBufferSizeChange:
            notifications_.Post(*this, {device_messages::kAsio, kPostedReset, 0});
            return 1;
        case kAsioLatenciesChanged:
            notifications_.Post(*this, {device_messages::kAsio, kPostedLatencies, 0});
            return 1;
        // JackAsioDriver asks this and the supported query when creating buffers; both answering 1
        // makes it call bufferSwitchTimeInfo each cycle.
        case kAsioSupportsTimeInfo:
            return 1;
        default:
            return 0;
    }
}

void AsioOutput::HandleMessage(const DeviceMessage& message) {
    // Once closing has begun, queued switches must not write into buffers that are being cleared.
    if (closing_) return;
    if (message.id == device_messages::kAsioRateChanged) {
        // lParam holds the rate rounded to a whole number, so 44100.0 shows as 44100.
        prompts_.ShowMessage(asio_messages::kRateChanged + std::to_string(message.lParam));
        return;
    }
    if (message.id != device_messages::kAsio) return;
    // Only the buffer switches are acted on; reset and latency requests are ignored.
    if (message.wParam == kPostedSwitch || message.wParam == kPostedSwitchTimeInfo) ServeHalf(message.lParam);
}

void AsioOutput::ServeHalf(long index) {
    // Only halves 0 and 1 exist; a call before buffers exist does not even signal outputReady.
    if (!buffersCreated_ || index < 0 || index > 1) return;
    // try_to_lock keeps the driver thread from waiting on an edit; losing the race costs one
    // silent half instead of a late one.
    std::unique_lock lock(engineLock_, std::try_to_lock);
    if (closing_ || busy_.EngineBusy() || !lock.owns_lock() || !engineReady_) {
        SilenceHalf(index);
    } else {
        // engineReady_ stays false during the render, so any other call reaching this point writes
        // silence instead of entering the engine.
        engineReady_ = false;
        engine_.RenderBuffer(frames_);
        // Engine channel 0 goes to buffers_[0] and channel 1 to buffers_[1], converted to the
        // driver's sample type.
        ConvertSamples(engine_.FloatOutput(0), buffers_[0].buffers[index], frames_, type_);
        ConvertSamples(engine_.FloatOutput(1), buffers_[1].buffers[index], frames_, type_);
        // Read after rendering and under the lock, so AudioOutput::Playing can see a song that
        // ended inside this render without taking the lock itself.
        playingAfterRender_ = engine_.transport().Playing();
        engineReady_ = true;
        ++buffersRendered_;
    }
    // The driver is told the half is ready whether it holds music or silence.
    driver_->outputReady();
}

void AsioOutput::SilenceHalf(long index) {
    // Example: 256 frames at 4 bytes a sample clear 1024 bytes in each channel's half.
    const std::size_t bytes = static_cast<std::size_t>(frames_) * static_cast<std::size_t>(BytesPerSample(type_));
    for (const AsioBufferInfo& info : buffers_) std::memset(info.buffers[index], 0, bytes);
}

}  // namespace velmoran
