#pragma once
// Boilerplate shared by the test plug-ins: their identity, a pass-through process, and sine
// tones for the held notes of the instruments among them.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "common/Plugin.h"

namespace velmoran::testplugin {

using plugin::Category;
using plugin::MidiMessage;
using plugin::Plugin;
using plugin::WriteText;

inline plugin::Identity TestIdentity(const char* name, const char (&id)[5], std::int32_t inputs,
                                     std::int32_t outputs, std::int32_t flags = 0, std::int32_t programs = 1,
                                     std::int32_t parameters = 0) {
    const Category category = (flags & vst::flags::kIsSynth) != 0 ? Category::Synth : Category::Effect;
    return {name, "Velmoran Tests", name, vst::FourCC(id), 1, category, inputs, outputs, flags, programs, parameters};
}

// Copies input channel i to output channel i, scaled; outputs without an input are silent.
inline void PassThrough(float* const* inputs, float* const* outputs, std::int32_t inputCount,
                        std::int32_t outputCount, std::int32_t frames, float gain = 1.0f) {
    for (std::int32_t c = 0; c < outputCount; ++c) {
        float* out = outputs[c];
        if (c < inputCount) {
            const float* in = inputs[c];
            for (std::int32_t n = 0; n < frames; ++n) out[n] = in[n] * gain;
        } else {
            std::fill(out, out + frames, 0.0f);
        }
    }
}

// Sine tones for held notes. Note events are queued by effProcessEvents and take effect at
// their frame offset in the next block.
class HeldNotes {
public:
    void Queue(const MidiMessage& message) {
        if (queued_ == queue_.size()) return;
        std::size_t at = queued_++;  // kept in frame order, arrival order within a frame
        for (; at > 0 && queue_[at - 1].frame > message.frame; --at) queue_[at] = queue_[at - 1];
        queue_[at] = message;
    }
    void Clear() {
        queued_ = 0;
        active_ = 0;
    }

    // Adds the tones to `left` and `right`, tuned by `pitchRatio`.
    void Add(float* left, float* right, std::int32_t frames, double sampleRate, double pitchRatio, float gain) {
        std::size_t next = 0;
        for (std::int32_t n = 0; n < frames; ++n) {
            while (next < queued_ && (queue_[next].frame <= n || n == frames - 1)) Apply(queue_[next++]);
            double sum = 0.0;
            for (std::size_t i = 0; i < active_; ++i) {
                Tone& tone = tones_[i];
                sum += std::sin(2.0 * std::numbers::pi * tone.phase);
                tone.phase += 440.0 * std::exp2((tone.note - 69) / 12.0) * pitchRatio / sampleRate;
                tone.phase -= std::floor(tone.phase);
            }
            const auto sample = static_cast<float>(sum * gain);
            left[n] += sample;
            right[n] += sample;
        }
        queued_ = 0;
    }

private:
    struct Tone {
        int note = 0;
        double phase = 0.0;
    };

    void Apply(const MidiMessage& message) {
        const int kind = message.status & 0xF0;
        if (kind == 0x90 && message.data2 > 0) {
            if (active_ < tones_.size()) tones_[active_++] = {message.data1, 0.0};
        } else if (kind == 0x80 || kind == 0x90 || (kind == 0xB0 && message.data1 == 123)) {
            const bool all = kind == 0xB0;
            for (std::size_t i = 0; i < active_;) {
                if (all || tones_[i].note == message.data1) tones_[i] = tones_[--active_];
                else ++i;
            }
        }
    }

    std::array<MidiMessage, 256> queue_{};
    std::size_t queued_ = 0;
    std::array<Tone, 16> tones_{};
    std::size_t active_ = 0;
};

}  // namespace velmoran::testplugin
