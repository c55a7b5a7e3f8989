/*
 * Drives TEnhWaveOut for the program. Open sets 16-bit stereo output from the settings, primes the
 * device with silent buffers and gives the writer thread RenderNext. RenderNext runs one buffer
 * behind the engine: it hands over the previous render and renders the next one into next_. It
 * keeps counters in atomics that other threads read. After Close the writer no longer calls
 * RenderNext.
 */
#include "devices/WaveOutput.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace velmoran {
namespace {
constexpr int kSilentBuffers = 3;
constexpr int kBytesPerFrame = 4;  // 16-bit stereo
}  // namespace

WaveOutput::WaveOutput(Engine& engine, const BusyState& busy, Prompts& log, DeviceNotifications& notifications)
    : engine_(engine), busy_(busy), log_(log), notifications_(notifications) {}

WaveOutput::~WaveOutput() { Close(); }

bool WaveOutput::Open(const AudioDeviceSettings& settings, WaveDevices devices) {
    Close();
    // MMEbufferSize is clamped to 1..Engine::kMaxFrames; example: 2048 frames give 8192-byte
    // buffers for next_ and for rendering.
    frames_ = std::clamp(settings.MMEbufferSize, 1, Engine::kMaxFrames);
    out_ = std::make_unique<TEnhWaveOut>(notifications_, std::move(devices));
    out_->device = WaveDeviceFromSetting(settings.MMEsoundCard);
    out_->channels = 2;
    out_->samples = settings.sampRate;
    out_->SampleBits = 16;
    out_->OnOpen = [this] { log_.Log(wave_messages::kOpened); };
    out_->OnDone = [this] {
        if (OnBufferDone) OnBufferDone();
    };
    out_->OnClose = [this] { log_.Log(wave_messages::kClosed); };
    framesWritten_ = 0;
    buffersRendered_ = 0;
    next_.assign(static_cast<std::size_t>(frames_ * kBytesPerFrame), 0);
    engine_.Form = OutputForm::Int16;
    // On failure the device is dropped, so IsOpen reports false and Close does nothing.
    if (!out_->Open()) {
        out_.reset();
        log_.Log(wave_messages::kNoSoundCard);
        return false;
    }
    log_.Log("Initialized MME, device #" + std::to_string(settings.MMEsoundCard) + " @ " +
             std::to_string(settings.sampRate) + "Hz.");
    // Each 512-byte silence is 128 frames, queued ahead of the first rendered buffer.
    for (int i = 0; i < kSilentBuffers; ++i) out_->Write(silence_.data(), static_cast<int>(silence_.size()));
    out_->StartRendering([this](std::uint8_t* data, int bytes) { return RenderNext(data, bytes); },
                         frames_ * kBytesPerFrame);
    return true;
}

void WaveOutput::Close() {
    if (!out_) return;
    // Waits for the writer to finish its cycle; it renders no more after this.
    out_->Close();
    out_.reset();
}

int WaveOutput::RenderNext(std::uint8_t* data, int bytes) {
    // A try-lock, so the writer never waits for the engine and the device keeps getting data.
    std::unique_lock lock(engine_.Lock(), std::try_to_lock);
    if (!lock.owns_lock() || busy_.EngineBusy()) {
        // An edit or a long job has the engine: a short silence, then the next try.
        const int quiet = std::min(bytes, static_cast<int>(silence_.size()));
        std::memcpy(data, silence_.data(), static_cast<std::size_t>(quiet));
        // Silence counts in FramesWritten but not in BuffersRendered: 512 bytes add 128 frames.
        framesWritten_.fetch_add(quiet / kBytesPerFrame, std::memory_order_relaxed);
        return quiet;
    }
    // The buffer rendered last time goes out now; the first one after opening is silence.
    const auto size = static_cast<std::size_t>(frames_ * kBytesPerFrame);
    // size equals the rendering size Open gave StartRendering, so this fills the writer's buffer
    // exactly.
    std::memcpy(data, next_.data(), size);
    engine_.Form = OutputForm::Int16;
    engine_.RenderBuffer(frames_);
    // The transport is read here, under the engine lock, so other threads get its state through
    // PlayingAfterRender.
    playingAfterRender_.store(engine_.transport().Playing(), std::memory_order_release);
    buffersRendered_.fetch_add(1, std::memory_order_release);
    std::memcpy(next_.data(), engine_.Int16Output(), size);
    framesWritten_.fetch_add(frames_, std::memory_order_relaxed);
    return static_cast<int>(size);
}

}  // namespace velmoran
