#pragma once
// Freezing: one channel of the current segment rendered once, through the normal render
// path in its freezing mode, into a stereo recording the channel then plays instead of its
// voices and plug-ins.

#include <optional>
#include <vector>

#include "common/BusyState.h"
#include "common/Prompts.h"
#include "engine/Engine.h"
#include "song/Song.h"

namespace velmoran {

// Floats a freeze of `channel` records: (its notes' length in measures + 3) measures of
// stereo, at most 199,999,999.
std::int64_t FreezeLength(const Song& song, int segment, int channel, const TimingTable& timing);

// Records the freeze of `channel` of the current segment, rendering `framesPerBuffer` frames
// at a time (the output's buffer size). Takes the engine from the live output (the busy
// flag, set under the engine's lock), pauses playback and leaves the transport rewound.
// The song itself is not changed: the caller puts the recording in place as an edit.
// Nothing when the user cancelled through `prompts`.
std::optional<std::vector<float>> RecordFreeze(Engine& engine, Song& song, int channel, int framesPerBuffer,
                                               Prompts& prompts, BusyState* busy = nullptr);

// Asks first; true when the channel was unfrozen (for a change of the channel's kind).
bool UnfreezeChannel(Channel& channel, Prompts& prompts);

}  // namespace velmoran
