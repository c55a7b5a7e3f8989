#pragma once
// Freezing: one channel of the current segment rendered once, through the normal render
// path in its freezing mode, into a stereo recording the channel then plays instead of its
// voices and plug-ins.

#include "common/BusyState.h"
#include "common/Prompts.h"
#include "engine/Engine.h"
#include "song/Song.h"

namespace velmoran {

// Floats a freeze of `channel` records: (its notes' length in measures + 3) measures of
// stereo, at most 199,999,999.
std::int64_t FreezeLength(const Song& song, int segment, int channel, const TimingTable& timing);

// Freezes `channel` of the current segment, rendering `framesPerBuffer` frames at a time (the
// output's buffer size). Pauses playback first; the channel ends up frozen with its
// recording, and the transport rewound. Returns the elapsed milliseconds.
long FreezeChannel(Engine& engine, Song& song, int channel, int framesPerBuffer, Prompts& prompts,
                   BusyState* busy = nullptr);

// Asks first; true when the channel was unfrozen.
bool UnfreezeChannel(Channel& channel, Prompts& prompts);

}  // namespace velmoran
