#pragma once
// Runs a channel's instrument for one chunk: its queued MIDI first, then the process call
// with silent inputs, then its idle call.
//
// The input buffers, the outputs of instruments with more than two outputs, and the
// pointer tables are allocated once, at the largest chunk (4096 frames) and 32 pins each,
// and shared by all channels (channels render one after the other). An instrument with
// more than 32 inputs or outputs cannot be given a buffer for every pin: it is not
// processed, and its channel is silent.

#include <array>
#include <memory>

#include "common/Prompts.h"
#include "engine/EventQueue.h"
#include "engine/VoiceLimits.h"
#include "song/Song.h"

namespace velmoran {

class InstrumentChannel {
public:
    static constexpr int kMaxPins = voice_limits::kMaxPins;
    static constexpr int kMaxFrames = voice_limits::kMaxBlock;

    InstrumentChannel();

    // True when the instrument has a buffer for every pin.
    static bool Connectable(const TVSTPlugIn& plugin);

    // Renders `channel`'s instrument into `left` and `right` (frames <= 4096). Returns the
    // sides the mixer takes: the instrument's outputs when it has fewer than three (0, 1 =
    // mono in the left buffer, 2), otherwise 2; 0 without a usable instrument. A fault inside
    // the instrument is logged with the channel's name (through the host's notice queue, not
    // the Prompts, which the render must not call) and leaves the buffers silent.
    int Render(Channel& channel, EventQueue& queue, float* left, float* right, int frames, Prompts&);

private:
    std::unique_ptr<float[]> inputs_;   // kMaxPins × kMaxFrames
    std::unique_ptr<float[]> outputs_;  // kMaxPins × kMaxFrames
    std::array<float*, kMaxPins> inputTable_{};
    std::array<float*, kMaxPins> outputTable_{};
};

}  // namespace velmoran
