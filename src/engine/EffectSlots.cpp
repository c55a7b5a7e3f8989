#include "engine/EffectSlots.h"

#include <algorithm>
#include <cstring>

#include "host/TVSTPlugIn.h"

namespace velmoran {
namespace {
// Some plug-ins read a little past the frames they are given.
constexpr std::size_t kSlack = 64;
}  // namespace

EffectSlots::EffectSlots()
    : outLeft_(kMaxFrames + kSlack), outRight_(kMaxFrames + kSlack), silence_(kMaxFrames + kSlack),
      discard_(kMaxFrames + kSlack) {}

void EffectSlots::Run(PluginSlot& slot, float* inLeft, float* inRight, float* outLeft, float* outRight, int frames) {
    TVSTPlugIn& plugin = *slot.plugin;
    const int ins = std::clamp(plugin.numInputs(), 2, kMaxPins);
    const int outs = std::clamp(plugin.numOutputs(), 2, kMaxPins);
    // A plug-in may have written into the silence it was given as an input.
    if (ins > 2) std::memset(silence_.data(), 0, sizeof(float) * static_cast<std::size_t>(frames));
    inputs_[0] = inLeft;
    inputs_[1] = inRight;
    for (int i = 2; i < ins; ++i) inputs_[static_cast<std::size_t>(i)] = silence_.data();
    outputs_[0] = outLeft;
    outputs_[1] = outRight;
    for (int i = 2; i < outs; ++i) outputs_[static_cast<std::size_t>(i)] = discard_.data();
    if (slot.canReplace) plugin.ProcessReplacing(inputs_.data(), outputs_.data(), frames);
    else plugin.Process(inputs_.data(), outputs_.data(), frames);
    plugin.Idle();
}

// Outputs are zeroed buffers of their own, never the inputs: an effect with only the
// accumulating call adds to what its outputs hold, and in place it would add to its input.
void EffectSlots::RunInto(PluginSlot& slot, float* left, float* right, int frames) {
    const auto bytes = sizeof(float) * static_cast<std::size_t>(frames);
    std::memset(outLeft_.data(), 0, bytes);
    std::memset(outRight_.data(), 0, bytes);
    Run(slot, left, right, outLeft_.data(), outRight_.data(), frames);
    std::memcpy(left, outLeft_.data(), bytes);
    std::memcpy(right, outRight_.data(), bytes);
}

void EffectSlots::RunChannel(Channel& channel, float* left, float* right, int frames, SlotMode mode) {
    for (PluginSlot& slot : channel.slots)
        if (Enabled(slot, mode)) RunInto(slot, left, right, frames);
}

void EffectSlots::RunMaster(std::array<PluginSlot, limits::kMasterSlots>& slots, float* left, float* right,
                            int frames, SlotMode mode) {
    for (PluginSlot& slot : slots)
        if (Enabled(slot, mode)) RunInto(slot, left, right, frames);
}

}  // namespace velmoran
