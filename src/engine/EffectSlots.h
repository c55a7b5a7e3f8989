#pragma once
// Runs the effect plug-ins of a channel's three slots and of the master bus's three slots
// over a chunk. Every pin a plug-in declares gets a buffer: extra inputs read silence and
// extra outputs write into a discard buffer, so an effect with more than two pins never
// touches memory it was not given. All buffers are allocated once, at the largest chunk.

#include <array>
#include <vector>

#include "song/Song.h"

namespace velmoran {

// Which switch of a slot counts: playback while playing live (and freezing), rendering
// while rendering to a file.
enum class SlotMode { Playback, Rendering };

class EffectSlots {
public:
    static constexpr int kMaxFrames = 4096;
    static constexpr int kMaxPins = 32;

    EffectSlots();

    // The channel's enabled slots in order; each plug-in reads the channel buffers and its
    // output replaces them.
    void RunChannel(Channel& channel, float* left, float* right, int frames, SlotMode mode);
    // The master slots in order over the master bus, run as channel slots are.
    void RunMaster(std::array<PluginSlot, limits::kMasterSlots>& slots, float* left, float* right, int frames,
                   SlotMode mode);

    static bool Enabled(const PluginSlot& slot, SlotMode mode) {
        return slot.plugin && (mode == SlotMode::Playback ? slot.enabledForPlayback : slot.enabledForRendering);
    }

private:
    void Run(PluginSlot& slot, float* inLeft, float* inRight, float* outLeft, float* outRight, int frames);
    // Runs one slot over `left` and `right` through the output buffers, then copies back.
    void RunInto(PluginSlot& slot, float* left, float* right, int frames);

    std::vector<float> outLeft_, outRight_, silence_, discard_;
    std::array<float*, kMaxPins> inputs_{};
    std::array<float*, kMaxPins> outputs_{};
};

}  // namespace velmoran
