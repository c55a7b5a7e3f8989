/*
 * Holds the notes and controller events of one segment's step range and channel span, rebased so
 * that the range starts at measure 0, step 0, on channel 0. Each Copy clears first, so the
 * clipboard only ever holds the latest copy.
 */
#include "tools/Clipboard.h"

namespace velmoran {

void Clipboard::Clear() {
    notes_.clear();
    events_.clear();
    length_ = 0;
    channelCount_ = 0;
}

void Clipboard::Copy(const Segment& segment, int start, int end, ChannelSpan span, int stepsPerMeasure) {
    Clear();
    length_ = end - start;
    channelCount_ = span.last - span.first + 1;
    for (int c = span.first; c <= span.last; ++c) {
        for (const NoteEvent& n : segment.notes[c].Items()) {
            // Once kCapacity notes are held, every further note is skipped.
            if (static_cast<int>(notes_.size()) >= kCapacity) break;
            const int p = AbsoluteStep(n.measure, n.step, stepsPerMeasure);
            if (p < start || p >= end) continue;
            // Example at 32 steps per measure with start 40: a note at absolute step 75 is 35
            // steps in, so it lands at measure offset 1, step 3.
            ClipboardNote copy{c - span.first, (p - start) / stepsPerMeasure, n};
            copy.note.measure = 0;
            copy.note.step = static_cast<std::uint8_t>((p - start) % stepsPerMeasure);
            notes_.push_back(copy);
        }
    }
    const std::int32_t from = StepEventPosition(start, stepsPerMeasure);
    const std::int32_t to = StepEventPosition(end, stepsPerMeasure);
    const int ticksPerMeasure = stepsPerMeasure * limits::kTicksPerStep;
    const int startTick = start * limits::kTicksPerStep;
    for (const ControllerEvent& e : segment.events.Items()) {
        if (static_cast<int>(events_.size()) >= kCapacity) break;
        if (e.position < from || e.position >= to || e.channel < span.first || e.channel > span.last) continue;
        // Ticks are counted from the range start and then split by the measure size, just as the
        // notes are.
        const int q = AbsoluteTick(e.position, stepsPerMeasure) - startTick;
        ControllerEvent copy = e;
        copy.position = EventPosition(q / ticksPerMeasure, q % ticksPerMeasure);
        copy.channel = static_cast<std::uint8_t>(e.channel - span.first);
        events_.push_back(copy);
    }
}

}  // namespace velmoran
