/*
 * Implements the driver interface on a JACK client. init opens the client and registers the server
 * callbacks. createBuffers registers one port and a pair of float halves per channel, and start
 * activates the client and, on the first start only, connects the ports to the playback ports. On
 * each server cycle Serve asks the callbacks to fill the current half, copies it into the port
 * buffers and flips halves; while stopped, or when the cycle size differs from the created size,
 * it writes silence. running_ and inCycle_ let stop wait out a cycle in progress, and server size
 * and rate changes are passed on as driver messages.
 */
#include "devices/JackAsioDriver.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace velmoran {
namespace {
// getChannelInfo and createBuffers reject any channel at or above this count.
constexpr long kOutputChannels = 2;
// With the 100 ms pause between tries, a failing open gives up after about 200 ms of waiting.
constexpr int kOpenAttempts = 3;

// A steady clock, so cycle timings do not jump with wall-clock changes.
std::int64_t NowNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

JackAsioDriver::JackAsioDriver(JackLibrary& jack) : jack_(jack) {}

JackAsioDriver::~JackAsioDriver() {
    // Buffers are disposed first, so the client is deactivated and its ports released before it is
    // closed; this returns early when none exist.
    disposeBuffers();
    if (client_) jack_.client_close(client_);
}

bool JackAsioDriver::init(void*) {
    // A second init keeps the client already open.
    if (client_) return true;
    if (!jack_.Loaded()) return false;
    // Opening can fail for a moment while another server starts on the machine.
    for (int attempt = 0; attempt < kOpenAttempts && !client_; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        jack_status_t status{};
        // JackNoStartServer makes the open join only a server that is already running.
        client_ = jack_.client_open("Velmoran", JackNoStartServer, &status);
    }
    if (!client_) return false;
    // Size and rate are cached here; the size and rate callbacks keep them current.
    bufferSize_ = static_cast<long>(jack_.get_buffer_size(client_));
    sampleRate_ = static_cast<double>(jack_.get_sample_rate(client_));
    // Callbacks are set before start activates the client; `this` is the context each static
    // callback casts back.
    jack_.set_process_callback(client_, &JackAsioDriver::Process, this);
    jack_.set_buffer_size_callback(client_, &JackAsioDriver::BufferSizeChanged, this);
    jack_.set_sample_rate_callback(client_, &JackAsioDriver::SampleRateChanged, this);
    jack_.set_xrun_callback(client_, &JackAsioDriver::Xrun, this);
    jack_.on_shutdown(client_, &JackAsioDriver::ServerGone, this);
    return true;
}

AsioError JackAsioDriver::getChannels(long& inputs, long& outputs) {
    if (!client_) return kAsioNotPresent;
    inputs = 0;  // the driver offers no capture
    outputs = kOutputChannels;
    return kAsioOk;
}

AsioError JackAsioDriver::getLatencies(long& input, long& output) {
    if (!client_) return kAsioNotPresent;
    // One period plus what the server's playback ports add.
    jack_nframes_t extra = 0;
    // Only the first physical playback port is measured. Example: a 256-frame period and a port
    // range max of 512 give output 768 and input 256.
    if (const char** ports =
            jack_.get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput)) {
        if (ports[0]) {
            jack_latency_range_t range{};
            jack_.port_get_latency_range(jack_.port_by_name(client_, ports[0]), JackPlaybackLatency, &range);
            extra = range.max;
        }
        jack_.free(ports);
    }
    input = bufferSize_;
    output = bufferSize_ + static_cast<long>(extra);
    return kAsioOk;
}

AsioError JackAsioDriver::getBufferSize(long& minimum, long& maximum, long& preferred, long& granularity) {
    if (!client_) return kAsioNotPresent;
    // The server's period is the only size offered, so AsioOutput adopts it when the settings
    // differ.
    minimum = maximum = preferred = bufferSize_;
    granularity = 0;
    return kAsioOk;
}

AsioError JackAsioDriver::canSampleRate(double rate) {
    if (!client_) return kAsioNotPresent;
    // Only the server's rate passes: 48000 against a 44100 server gives kAsioNoClock, and
    // setSampleRate changes nothing.
    return rate == sampleRate_ ? kAsioOk : kAsioNoClock;
}

AsioError JackAsioDriver::setSampleRate(double rate) { return canSampleRate(rate); }

AsioError JackAsioDriver::getChannelInfo(AsioChannelInfo& info) {
    if (!client_) return kAsioNotPresent;
    if (info.isInput || info.channel < 0 || info.channel >= kOutputChannels) return kAsioInvalidParameter;
    // A channel is active only once createBuffers has registered its port.
    info.isActive = info.channel < static_cast<long>(outputs_.size());
    info.channelGroup = 0;
    info.type = AsioSampleType::Float32LSB;
    info.name = "out_" + std::to_string(info.channel + 1);
    return kAsioOk;
}

AsioError JackAsioDriver::createBuffers(AsioBufferInfo* infos, long channels, long bufferSize,
                                        AsioCallbacks& callbacks) {
    if (!client_) return kAsioNotPresent;
    // Buffers must be disposed before they are created again.
    if (!outputs_.empty()) return kAsioInvalidMode;
    // Example: with the server at 256 frames, a request for 1024 fails here.
    if (bufferSize != bufferSize_ || channels < 1 || channels > kOutputChannels) return kAsioInvalidMode;
    for (long i = 0; i < channels; ++i)
        if (infos[i].isInput || infos[i].channelNum < 0 || infos[i].channelNum >= kOutputChannels)
            return kAsioInvalidParameter;
    outputs_.resize(static_cast<std::size_t>(channels));
    for (long i = 0; i < channels; ++i) {
        Output& out = outputs_[static_cast<std::size_t>(i)];
        const std::string name = "out_" + std::to_string(infos[i].channelNum + 1);
        out.port = jack_.port_register(client_, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        if (!out.port) {
            // A failed registration unregisters the ports made so far and empties outputs_ before
            // returning.
            ReleasePorts();
            return kAsioNoMemory;
        }
        for (auto& half : out.halves) half.assign(static_cast<std::size_t>(bufferSize), 0.0f);
        // Serve compares each cycle with createdSize_, not bufferSize_, so after a server size
        // change cycles are silent rather than copied past the halves.
        createdSize_ = bufferSize;
        // The caller writes into these vectors' storage; it stays valid until ReleasePorts clears
        // outputs_.
        infos[i].buffers[0] = out.halves[0].data();
        infos[i].buffers[1] = out.halves[1].data();
    }
    callbacks_ = &callbacks;
    useTimeInfo_ = callbacks.asioMessage(kAsioSelectorSupported, kAsioSupportsTimeInfo) == 1 &&
                   callbacks.asioMessage(kAsioSupportsTimeInfo, 0) == 1;
    // Position and counters restart with each buffer set, so Stats covers only this set.
    half_ = 0;
    samplePosition_ = 0;
    cycles_ = overruns_ = xruns_ = 0;
    longestNanoseconds_ = 0;
    return kAsioOk;
}

AsioError JackAsioDriver::disposeBuffers() {
    if (outputs_.empty()) return kAsioInvalidMode;
    stop();
    // After the server is gone, nothing is called on the client, but the flags are still cleared.
    if (active_ && !serverGone_) jack_.deactivate(client_);
    active_ = false;
    connected_ = false;
    ReleasePorts();
    callbacks_ = nullptr;
    return kAsioOk;
}

void JackAsioDriver::ReleasePorts() {
    for (Output& out : outputs_)
        if (out.port && !serverGone_) jack_.port_unregister(client_, out.port);
    outputs_.clear();
}

AsioError JackAsioDriver::start() {
    // serverGone_ is never cleared, so once the server goes this driver cannot start again.
    if (!client_ || outputs_.empty() || serverGone_) return kAsioNotPresent;
    if (!active_) {
        // Activation happens once; a stop and start, as in AudioOutput::Play's resync, only
        // toggles running_ and leaves the client active.
        if (jack_.activate(client_) != 0) return kAsioHardwareMalfunction;
        active_ = true;
    }
    // The first start connects the outputs to the machine's playback ports, as a user
    // expects to hear them; later connections are the user's.
    if (!connected_) {
        // Set before trying, so a failed connection is not retried on later starts.
        connected_ = true;
        if (const char** ports =
                jack_.get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput)) {
            // Outputs pair with playback ports in order, stopping when either runs out: with one
            // physical port only out_1 is connected.
            for (std::size_t i = 0; i < outputs_.size() && ports[i]; ++i)
                jack_.connect(client_, jack_.port_name(outputs_[i].port), ports[i]);
            jack_.free(ports);
        }
    }
    running_ = true;
    return kAsioOk;
}

AsioError JackAsioDriver::stop() {
    if (!client_) return kAsioNotPresent;
    running_ = false;
    // No buffer switch may run once stop has returned.
    while (inCycle_) std::this_thread::yield();
    return kAsioOk;
}

JackAsioDriver::CycleStats JackAsioDriver::Stats() const {
    CycleStats stats;
    stats.cycles = cycles_;
    stats.overruns = overruns_;
    stats.xruns = xruns_;
    // Example: a longest cycle of 2,500,000 ns reports 0.0025 seconds.
    stats.longestSeconds = static_cast<double>(longestNanoseconds_) / 1e9;
    return stats;
}

std::string JackAsioDriver::PortName(int channel) const {
    if (channel < 0 || channel >= static_cast<int>(outputs_.size())) return {};
    return jack_.port_name(outputs_[static_cast<std::size_t>(channel)].port);
}

// JACK passes back the pointer given at registration; returning 0 keeps the client running.
int JackAsioDriver::Process(jack_nframes_t frames, void* self) {
    static_cast<JackAsioDriver*>(self)->Serve(frames);
    return 0;
}

void JackAsioDriver::Serve(jack_nframes_t frames) {
    inCycle_ = true;  // before reading running_, so that stop() waits for this cycle
    // A cycle of another size is not served, since each half holds exactly createdSize_ floats.
    const bool serve = running_ && static_cast<long>(frames) == createdSize_;
    if (serve) {
        const std::int64_t started = NowNanoseconds();
        if (useTimeInfo_) {
            AsioTime time;
            time.systemTimeNanoseconds = started;
            time.samplePosition = samplePosition_;
            time.sampleRate = sampleRate_.load();
            time.flags = AsioTime::kSystemTimeValid | AsioTime::kSamplePositionValid | AsioTime::kSampleRateValid;
            // The callbacks fill half_ within this call, and that same half is copied out right
            // after.
            callbacks_.load()->bufferSwitchTimeInfo(time, half_, true);
        } else {
            callbacks_.load()->bufferSwitch(half_, true);
        }
        for (Output& out : outputs_)
            std::memcpy(jack_.port_get_buffer(out.port, frames), out.halves[half_].data(), sizeof(float) * frames);
        // Alternates between halves 0 and 1.
        half_ ^= 1;
        samplePosition_ += frames;
        const std::int64_t took = NowNanoseconds() - started;
        ++cycles_;
        // An overrun is a cycle slower than the audio it produced: 256 frames at 48000 Hz allow
        // about 5.33 ms.
        if (static_cast<double>(took) > 1e9 * frames / sampleRate_.load()) ++overruns_;
        if (took > longestNanoseconds_) longestNanoseconds_ = took;
    } else {
        // Ports are zeroed so nothing stale plays while stopped or when sizes differ.
        for (Output& out : outputs_) std::memset(jack_.port_get_buffer(out.port, frames), 0, sizeof(float) * frames);
    }
    inCycle_ = false;
}

int JackAsioDriver::BufferSizeChanged(jack_nframes_t frames, void* self) {
    auto* driver = static_cast<JackAsioDriver*>(self);
    // A repeated report of the current size is ignored.
    if (static_cast<long>(frames) == driver->bufferSize_) return 0;
    driver->bufferSize_ = static_cast<long>(frames);  // cycles of the new size play silence
    if (AsioCallbacks* callbacks = driver->callbacks_) {
        // With AsioOutput attached, the supported query for kAsioBufferSizeChange answers 0, so a
        // reset request is sent instead.
        if (callbacks->asioMessage(kAsioSelectorSupported, kAsioBufferSizeChange) == 1)
            callbacks->asioMessage(kAsioBufferSizeChange, static_cast<long>(frames));
        else
            callbacks->asioMessage(kAsioResetRequest, 0);
    }
    return 0;
}

int JackAsioDriver::SampleRateChanged(jack_nframes_t rate, void* self) {
    auto* driver = static_cast<JackAsioDriver*>(self);
    // A repeated report of the current rate is ignored; a new rate changes what canSampleRate
    // accepts and the overrun threshold.
    if (static_cast<double>(rate) == driver->sampleRate_) return 0;
    driver->sampleRate_ = static_cast<double>(rate);
    if (AsioCallbacks* callbacks = driver->callbacks_) callbacks->sampleRateDidChange(static_cast<double>(rate));
    return 0;
}

int JackAsioDriver::Xrun(void* self) {
    // Only counted here; Stats reports the total.
    ++static_cast<JackAsioDriver*>(self)->xruns_;
    return 0;
}

void JackAsioDriver::ServerGone(void* self) {
    auto* driver = static_cast<JackAsioDriver*>(self);
    // serverGone_ keeps disposeBuffers and ReleasePorts from calling into the vanished server, and
    // clearing running_ makes every later cycle silent.
    driver->serverGone_ = true;
    driver->running_ = false;
}

}  // namespace velmoran
