/*
 * Gives each instrument one chunk of processing through buffers allocated once. The constructor
 * zero-allocates input and output blocks of kMaxPins × kMaxBlock floats and fills tables with one
 * pointer per pin into them. Render clamps the frame count and delivers the queued events. It
 * zeroes the inputs the instrument uses, then processes either straight into the caller's left and
 * right buffers or into the shared outputs, copying out the first two pins.
 */
#include "engine/InstrumentChannel.h"

#include <algorithm>

#include "host/PluginLoader.h"
#include "host/TVSTPlugIn.h"

namespace velmoran {

namespace {
constexpr std::size_t kPinValues = static_cast<std::size_t>(voice_limits::kMaxBlock);
}

InstrumentChannel::InstrumentChannel()
    : inputs_(new float[kMaxPins * kPinValues]()), outputs_(new float[kMaxPins * kPinValues]()) {
    for (int pin = 0; pin < kMaxPins; ++pin) {
        // Pin p's block starts p × kMaxBlock floats into the allocation.
        inputTable_[pin] = inputs_.get() + pin * kPinValues;
        outputTable_[pin] = outputs_.get() + pin * kPinValues;
    }
}

bool InstrumentChannel::Connectable(const TVSTPlugIn& plugin) {
    return plugin.Active() && plugin.numInputs() >= 0 && plugin.numInputs() <= kMaxPins &&
           plugin.numOutputs() >= 0 && plugin.numOutputs() <= kMaxPins;
}

int InstrumentChannel::Render(Channel& channel, EventQueue& queue, float* left, float* right, int frames,
                              Prompts&) {
    frames = std::clamp(frames, 0, kMaxFrames);
    TVSTPlugIn* plugin = channel.plugin;
    // Without an instrument, with an inactive one, or with one whose pin counts are out of range,
    // the chunk is silent.
    if (plugin == nullptr || !plugin->Active() || !Connectable(*plugin)) {
        std::fill(left, left + frames, 0.0f);
        std::fill(right, right + frames, 0.0f);
        if (plugin != nullptr && plugin->Active()) {
            // Unconnectable: its events still go, so its queue does not fill up.
            queue.Deliver(*plugin);
            plugin->Idle();
        }
        return 0;
    }
    queue.Deliver(*plugin);

    for (int pin = 0; pin < plugin->numInputs(); ++pin) std::fill(inputTable_[pin], inputTable_[pin] + frames, 0.0f);
    const int outputs = plugin->numOutputs();
    // With at most two outputs, the caller's buffers serve as the pins themselves; they are zeroed
    // first, so a pin the instrument leaves untouched stays silent.
    if (outputs < 3) {
        std::fill(left, left + frames, 0.0f);
        std::fill(right, right + frames, 0.0f);
        float* pair[2] = {left, right};
        PluginLoader::ProcessInstrument(channel, inputTable_.data(), pair, frames);
    } else {
        for (int pin = 0; pin < outputs; ++pin) std::fill(outputTable_[pin], outputTable_[pin] + frames, 0.0f);
        PluginLoader::ProcessInstrument(channel, inputTable_.data(), outputTable_.data(), frames);
        std::copy(outputTable_[0], outputTable_[0] + frames, left);
        std::copy(outputTable_[1], outputTable_[1] + frames, right);
    }
    plugin->Idle();
    // For example, one output returns 1 (mono in left), and eight outputs return 2.
    return outputs < 3 ? outputs : 2;
}

}  // namespace velmoran
