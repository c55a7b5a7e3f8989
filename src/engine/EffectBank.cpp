/*
 * Creates each channel position's effects on the heap and keeps their settings in step with a
 * channel's stored values. ResetAll returns every position to the settings of one segment, with
 * empty delay lines, a muted reverb and cleared flangers.
 */
#include "engine/EffectBank.h"

namespace velmoran {

EffectBank::EffectBank() {
    for (auto& c : channels_) {
        c = std::make_unique<ChannelEffects>();
        c->flangerLeft.Clear();
        c->flangerRight.Clear();
        c->delayLeft.Clear();
        c->delayRight.Clear();
        c->reverb.Mute();
    }
}

// The rate is cut to whole Hz. Only the delay lines take it, and each line uses it at its next
// SetParams, which ApplyDelaySettings triggers.
void EffectBank::SetSampleRate(double rate) {
    for (auto& c : channels_) {
        c->delayLeft.SetSampleRate(static_cast<std::int32_t>(rate));
        c->delayRight.SetSampleRate(static_cast<std::int32_t>(rate));
    }
}

void EffectBank::ApplyDelaySettings(int channel, const Channel& settings, int tempo) {
    ChannelEffects& fx = At(channel);
    ApplyDelayMode(fx.delayLeft, fx.delayRight, settings.delayMode, static_cast<std::uint16_t>(tempo),
                   settings.delayFeedback);
}

void EffectBank::ApplyFlangerSettings(int channel, const Channel& settings) {
    ChannelEffects& fx = At(channel);
    ApplyFlangerFrequency(fx.flangerLeft, fx.flangerRight, settings.flangerFrequency);
}

// Settings come before the clears. When a line's position lies beyond its new end, SetParams
// writes one more sample there, and the Clear after it then forgets that sample too.
void EffectBank::ResetAll(const Segment& segment, int tempo) {
    for (int c = 0; c < limits::kChannels; ++c) {
        ChannelEffects& fx = At(c);
        ApplyDelaySettings(c, segment.channels[c], tempo);
        fx.delayLeft.Clear();
        fx.delayRight.Clear();
        fx.reverb.Mute();
        ApplyFlangerSettings(c, segment.channels[c]);
        fx.flangerLeft.Clear();
        fx.flangerRight.Clear();
    }
}

}  // namespace velmoran
