#pragma once
// Snaps the start steps and lengths of a channel's notes to a note-value grid.

#include "song/Events.h"

namespace velmoran {

// A grid choice: 4 (quarter notes), 8, 16 or 32 (thirty-seconds: no change).
struct QuantizeGrid {
    int startValue = 16;
    int durationValue = 16;
};

// Quantizes the notes whose absolute start step p lies in [rangeStart, rangeEnd).
// Rounding works on the step inside the measure (ties round up) and leaves the measure
// alone, so a note may land on step == stepsPerMeasure: it then sounds on the first step
// of the next measure. Lengths never drop below one grid unit.
void QuantizeNotes(NoteList& list, int rangeStart, int rangeEnd, int stepsPerMeasure, QuantizeGrid grid);

}  // namespace velmoran
