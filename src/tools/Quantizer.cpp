/*
 * Snaps note starts and lengths to a grid: QuantizeNotes works on one note list, and
 * QuantizeSelection runs it as one undoable edit over the chosen channels of the current segment.
 */
#include "tools/Quantizer.h"

#include <algorithm>

namespace velmoran {

void QuantizeNotes(NoteList& list, int rangeStart, int rangeEnd, int stepsPerMeasure, QuantizeGrid grid) {
    // Values other than 4/8/16/32 would make a zero grid; treat them as "no change".
    const auto gridSteps = [](int value) { return (value == 4 || value == 8 || value == 16) ? 32 / value : 1; };
    // Grid sizes are in steps, 32 / value: 16 gives 2, 8 gives 4, 4 gives 8, and 32 gives 1, which
    // the checks below skip.
    const int posGrid = gridSteps(grid.startValue);
    const int halfPos = posGrid / 2;
    const int lenGrid = gridSteps(grid.durationValue);
    // Lengths round the same way: with grid 2, length 3 becomes 4, and length 0 becomes 2 through
    // the lower bound.
    const int halfLen = lenGrid / 2;
    for (NoteEvent& note : list.Items()) {
        const int p = AbsoluteStep(note.measure, note.step, stepsPerMeasure);
        if (p < rangeStart || p >= rangeEnd) continue;
        // Adding half a grid before the integer division rounds to the nearest grid line: with
        // grid 2, step 5 becomes 6 and step 4 stays; with grid 8, step 12 becomes 16.
        if (posGrid > 1) note.step = static_cast<std::uint8_t>(posGrid * ((note.step + halfPos) / posGrid));
        // Drum hits (length -1) play to the sample's end and have no length to snap.
        if (lenGrid > 1 && note.length >= 0)
            note.length = lenGrid * std::max(1, (note.length + halfLen) / lenGrid);
    }
}

bool QuantizeSelection(EditPath& edits, const EditFocus& focus, Prompts& prompts, const QuantizerDialog& dialog) {
    const Selection& s = focus.selection;
    if (s.Empty()) {
        prompts.ShowMessage(kNothingToQuantize);
        return false;
    }
    const std::optional<QuantizeGrid> grid = dialog();
    if (!grid) return false;
    const int segment = edits.song().currentSegment;
    const ChannelSpan span = ChangedChannels(s, focus.channel);
    // Meta covers the segment length recomputed below; frozen channels are in the scope but the
    // lambda leaves them alone.
    EditScope scope = EditScope{}.Meta(segment);
    for (int c = span.first; c <= span.last; ++c) scope.Notes(segment, c);
    return edits.Run("Quantize", scope, [&](Song& song) {
        Segment& target = song.At(segment);
        for (int c = span.first; c <= span.last; ++c)
            if (!target.channels[c].frozen) QuantizeNotes(target.notes[c], s.start, s.end, song.stepsPerMeasure, *grid);
        song.RecomputeSegmentLength(segment);
    });
}

}  // namespace velmoran
