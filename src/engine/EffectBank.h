#pragma once
// The built-in effects of the ten channel positions: a reverb, two flangers and two delay
// lines each. The bank belongs to the channel position, not to a segment, so tails carry
// across segments until the effects are reset.

#include <array>
#include <memory>

#include "engine/Delay.h"
#include "engine/Flanger.h"
#include "engine/Reverb.h"
#include "song/Song.h"

namespace velmoran {

class EffectBank {
public:
    struct ChannelEffects {
        TReverb reverb;
        TFlanger flangerLeft, flangerRight;
        TDelay delayLeft, delayRight;
    };

    EffectBank();

    ChannelEffects& At(int channel) { return *channels_[static_cast<std::size_t>(channel)]; }

    void SetSampleRate(double rate);
    // The delay mode picks the sixteenths of each line; other modes leave them as they are.
    void ApplyDelaySettings(int channel, const Channel& settings, int tempo);
    void ApplyFlangerSettings(int channel, const Channel& settings);
    // Delay settings, cleared lines, a muted reverb, flanger settings, cleared flangers, for
    // every channel position (with the channels of `segment`'s settings).
    void ResetAll(const Segment& segment, int tempo);

    // Flanger, gate (by the caller), reverb, pan and delay over one channel's chunk.
    // `pan` is the live pan; the gate runs between flanger and reverb through `gate`.
    template <typename Gate>
    void Run(int channel, const Channel& settings, double pan, Gate&& gate, float* left, float* right, int frames);

private:
    std::array<std::unique_ptr<ChannelEffects>, limits::kChannels> channels_;
};

template <typename Gate>
void EffectBank::Run(int channel, const Channel& settings, double pan, Gate&& gate, float* left, float* right,
                     int frames) {
    ChannelEffects& fx = At(channel);
    if (settings.flanger > 0) {
        fx.flangerLeft.Process(left, frames, settings.flanger);
        fx.flangerRight.Process(right, frames, settings.flanger);
    }
    gate(left, right, frames);
    if (settings.reverb > 0) fx.reverb.Process(left, right, frames, settings.reverb);
    // The pan gain stays 64-bit: the product is rounded to the buffer's precision once.
    if (pan > 0.5) {
        const double gain = 1.0 - (pan - 0.5) * 2.0;
        for (int i = 0; i < frames; ++i) left[i] = static_cast<float>(left[i] * gain);
    } else if (pan < 0.5) {
        const double gain = pan * 2.0;
        for (int i = 0; i < frames; ++i) right[i] = static_cast<float>(right[i] * gain);
    }
    if (settings.delayAmount > 0) {
        fx.delayLeft.Process(left, frames, settings.delayAmount);
        fx.delayRight.Process(right, frames, settings.delayAmount);
    }
}

}  // namespace velmoran
