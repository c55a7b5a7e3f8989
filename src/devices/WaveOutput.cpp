#include "devices/WaveOutput.h"

#include <algorithm>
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
    frames_ = std::clamp(settings.MMEbufferSize, 1, Engine::kMaxFrames);
    out_ = std::make_unique<TEnhWaveOut>(notifications_, std::move(devices));
    out_->device = WaveDeviceFromSetting(settings.MMEsoundCard);
    out_->channels = 2;
    out_->samples = settings.sampRate;
    out_->SampleBits = 16;
    out_->OnOpen = [this] { log_.Log(wave_messages::kOpened); };
    out_->OnDone = [this] { BufferDone(); };
    out_->OnClose = [this] { log_.Log(wave_messages::kClosed); };
    closing_ = false;
    rendered_ = false;
    engineReady_ = true;
    framesWritten_ = 0;
    engine_.Form = OutputForm::Int16;
    if (!out_->Open()) {
        out_.reset();
        log_.Log(wave_messages::kNoSoundCard);
        return false;
    }
    log_.Log("Initialized MME, device #" + std::to_string(settings.MMEsoundCard) + " @ " +
             std::to_string(settings.sampRate) + "Hz.");
    for (int i = 0; i < kSilentBuffers; ++i) out_->Write(silence_.data(), static_cast<int>(silence_.size()));
    return true;
}

void WaveOutput::Close() {
    if (!out_) return;
    closing_ = true;
    out_->Close();
    out_.reset();
    closing_ = false;
}

void WaveOutput::BufferDone() {
    if (closing_) return;
    if (busy_.EngineBusy() || !engineReady_) {
        out_->Write(silence_.data(), static_cast<int>(silence_.size()));
        framesWritten_ += static_cast<long long>(silence_.size()) / kBytesPerFrame;
        return;
    }
    // The buffer rendered last time goes out now; the first one after opening is silence.
    if (rendered_) {
        out_->Write(engine_.Int16Output(), frames_ * kBytesPerFrame);
    } else {
        std::vector<std::uint8_t> quiet(static_cast<std::size_t>(frames_ * kBytesPerFrame), 0);
        out_->Write(quiet.data(), static_cast<int>(quiet.size()));
    }
    framesWritten_ += frames_;
    engineReady_ = false;
    engine_.Form = OutputForm::Int16;
    engine_.RenderBuffer(frames_);
    engineReady_ = true;
    rendered_ = true;
    if (OnBufferRendered) OnBufferRendered();
}

}  // namespace velmoran
