#pragma once
// What the engine keeps of a segment's plug-ins between plays: the stored program and state
// of each channel's instrument and effects (a snapshot), handed back when playback starts,
// and the restart of the plug-ins before a segment plays afresh. Loading plug-ins is the
// loader's business; this only moves state between the song and loaded instances.

#include <span>

#include "song/Song.h"

namespace velmoran::segment_plugins {

// Stores program and state of a channel's instrument and effects.
void StoreChannelState(Channel& channel);
// Whether a save stores channel `c`'s own plug-in state given the segment's `events`: when
// no controller event drives it, or its instrument's program moved away from the stored one
// without program changes. Otherwise the stored state stays.
bool SavesOwnState(const Channel& channel, int c, std::span<const ControllerEvent> events);
// The snapshot of a segment: every channel whose own state a save stores.
void Snapshot(Segment& segment);
// Whether playback start hands a channel's instrument its stored state again.
bool ShouldRestoreOnPlay(const Channel& channel);
// At play and rewind: the segment's plug-ins get their stored state back, and instruments
// driven by program changes start from their stored program.
void RestoreForPlay(Segment& segment);
// Restarts every channel plug-in of a segment before it plays afresh.
void Resume(Segment& segment);

}  // namespace velmoran::segment_plugins
