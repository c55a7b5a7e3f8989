#pragma once
// What the engine keeps of a segment's plug-ins between plays: the stored program and state
// of each channel's instrument and effects (a snapshot), handed back when playback starts,
// and the restart of the plug-ins before a segment plays afresh. Loading plug-ins is the
// loader's business; this only moves state between the song and loaded instances.

#include "song/Song.h"

namespace velmoran::segment_plugins {

// Stores program and state of a channel's instrument and effects.
void StoreChannelState(Channel& channel);
// The snapshot of a segment: every channel not driven by controller events, and every
// instrument whose program moved away from the stored one without program changes.
void Snapshot(Segment& segment);
// Whether playback start hands a channel's instrument its stored state again.
bool ShouldRestoreOnPlay(const Channel& channel);
// At play and rewind: the segment's plug-ins get their stored state back, and instruments
// driven by program changes start from their stored program.
void RestoreForPlay(Segment& segment);
// Restarts every channel plug-in of a segment before it plays afresh.
void Resume(Segment& segment);

}  // namespace velmoran::segment_plugins
