#pragma once
// Snaps the start steps and lengths of a channel's notes to a note-value grid.

#include <functional>
#include <optional>

#include "common/Prompts.h"
#include "song/Song.h"
#include "tools/EditPath.h"
#include "tools/Selection.h"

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

inline constexpr char kNothingToQuantize[] = "No measures selected. First select a range to quantize.";

// The quantizer dialog's state: a check box and a chosen note value (4, 8, 16 or 32) for
// starts and for lengths. It is kept from one use to the next.
struct QuantizerChoices {
    bool snapStarts = true;
    int startValue = 16;
    bool snapLengths = true;
    int durationValue = 16;

    // What the dialog yields: an unchecked box means 32, no change.
    QuantizeGrid Results() const { return {snapStarts ? startValue : 32, snapLengths ? durationValue : 32}; }
};

// Shows the dialog; nullopt when it is cancelled.
using QuantizerDialog = std::function<std::optional<QuantizeGrid>()>;

// "Quantize": on the current segment, the notes of the selection's range on the current
// channel (when the selection names no channel or one) or on each of its channels; frozen
// channels are skipped. One undo step, "Quantize". Returns true when the notes were quantized.
bool QuantizeSelection(EditPath& edits, const EditFocus& focus, Prompts& prompts, const QuantizerDialog& dialog);

}  // namespace velmoran
