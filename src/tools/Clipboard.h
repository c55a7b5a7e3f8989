#pragma once
// The clipboard of the range commands: notes and controller events of a range of steps
// across a run of channels, stored relative to the range's start and first channel so that
// they can be laid down anywhere. Its owner (the one that owns the song) keeps one and
// clears it whenever the time signature changes, as the stored offsets assume the old one.

#include <span>
#include <vector>

#include "song/Song.h"
#include "tools/Selection.h"

namespace velmoran {

struct ClipboardNote {
    int channelOffset;   // from the copied first channel
    int measureOffset;   // from the copied start, in measures
    NoteEvent note;      // step within the measure offset; every other field as copied
};

class Clipboard {
public:
    static constexpr int kCapacity = 4096;  // notes, and separately events

    // Frees every slot; the clipboard then counts as empty.
    void Clear();
    // Empty after Clear and after copying a range of no steps.
    bool Empty() const { return length_ <= 0; }

    // Clears, then copies the notes of channels `span` that start in [start, end) and the
    // events of those channels in the same range; frozen channels are copied too. Beyond
    // 4096 notes or events the rest is left out.
    void Copy(const Segment& segment, int start, int end, ChannelSpan span, int stepsPerMeasure);

    int Length() const { return length_; }              // in steps
    int ChannelCount() const { return channelCount_; }
    std::span<const ClipboardNote> Notes() const { return notes_; }
    // Positions are measure * 1000 + tick from the copied start; channels are offsets.
    std::span<const ControllerEvent> Events() const { return events_; }

private:
    std::vector<ClipboardNote> notes_;
    std::vector<ControllerEvent> events_;
    int length_ = 0;
    int channelCount_ = 0;
};

// The event position of absolute step `step`: its measure * 1000 + its first tick.
inline std::int32_t StepEventPosition(int step, int stepsPerMeasure) {
    return EventPosition(step / stepsPerMeasure, (step % stepsPerMeasure) * limits::kTicksPerStep);
}

}  // namespace velmoran
