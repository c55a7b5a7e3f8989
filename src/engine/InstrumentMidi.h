#pragma once
// MIDI that an instrument sends back to the host plays other channels of the segment: the
// channel nibble of a note's status names the song channel (0..9) that plays it. Notes for
// the sending channel itself or for a nibble of 10 or more are dropped, as is everything
// that is not a note. The notes take the live path, so they start with the next buffer.

#include "engine/LiveInput.h"
#include "host/TVSTPlugIn.h"
#include "song/Song.h"

namespace velmoran {

// `events` is the plug-in's VST event list. Returns how many notes were queued.
int RouteInstrumentMidi(const Segment& segment, const TVSTPlugIn& sender, const void* events, LiveInput& out);

}  // namespace velmoran
