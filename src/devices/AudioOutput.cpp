#include "devices/AudioOutput.h"

namespace velmoran {

AudioOutput::AudioOutput(Engine& engine, const BusyState& busy, Prompts& prompts, const AsioDrivers& drivers)
    : engine_(engine),
      prompts_(prompts),
      drivers_(drivers),
      wave_(engine, busy, prompts, notifications_),
      asio_(engine, busy, prompts, notifications_, engine.Lock()),
      meter_([this] { return load_.Sample(); }) {
    // The meter follows the buffers the writer thread rendered, counted on this thread.
    wave_.OnBufferDone = [this] {
        while (meteredBuffers_ < wave_.BuffersRendered()) CountBuffer();
    };
}

AudioOutput::~AudioOutput() { Close(); }

bool AudioOutput::Open(const AudioDeviceSettings& settings) {
    Close();
    settings_ = settings;
    meteredBuffers_ = 0;
    if (settings.useASIO >= 0) return asio_.Open(settings_, drivers_);
    return wave_.Open(settings);
}

void AudioOutput::Close() {
    if (Playing()) Pause();
    asio_.Close();
    wave_.Close();
}

bool AudioOutput::IsOpen() const { return wave_.IsOpen() || asio_.IsOpen(); }

void AudioOutput::Play() {
    auto lock = LockEngine();
    const bool resync = asio_.IsOpen() && settings_.resyncASIO == 0;
    if (resync) asio_.Driver()->stop();
    engine_.transport().Play();
    asio_.SetPlaying(engine_.transport().Playing());
    wave_.SetPlaying(engine_.transport().Playing());
    if (!resync) return;
    // The driver starts again even when the song did not start; otherwise it would stay silent.
    prompts_.Log(asio_messages::kReSynced);
    if (asio_.Driver()->start() != kAsioOk) prompts_.Log(asio_messages::kNotRunning);
}

void AudioOutput::Pause() {
    auto lock = LockEngine();
    engine_.transport().Pause();
    asio_.SetPlaying(false);
    wave_.SetPlaying(false);
}

bool AudioOutput::Playing() {
    // Taking the engine lock here could cost the low-latency output a cycle of silence.
    if (asio_.IsOpen()) return asio_.PlayingAfterRender();
    if (wave_.IsOpen()) return wave_.PlayingAfterRender();
    return engine_.transport().Playing();
}

int AudioOutput::Dispatch(std::chrono::milliseconds timeout) {
    const int handled = notifications_.WaitAndDispatch(timeout);
    // Buffers the low-latency output rendered on its own thread count here, so that the
    // processor statistics are read on this thread.
    while (meteredBuffers_ < asio_.BuffersRendered()) CountBuffer();
    while (meteredBuffers_ < wave_.BuffersRendered()) CountBuffer();
    return handled;
}

void AudioOutput::CountBuffer() {
    ++meteredBuffers_;
    const int level = meter_.OnBuffer();
    if (level < 0) return;
    engine_.playState().PublishProcessorLoad(level);
    if (OnCpuLevel) OnCpuLevel(level);
}

long long AudioOutput::FramesPlayed() const {
    if (asio_.IsOpen()) return asio_.BuffersRendered() * asio_.BufferFrames();
    return wave_.FramesWritten();
}

}  // namespace velmoran
