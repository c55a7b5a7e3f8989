#include "tools/SegmentCommands.h"

#include "common/Text.h"

namespace velmoran {

SegmentCommands::SegmentCommands(EditPath& edits, Transport& transport, Prompts& prompts)
    : edits_(edits), song_(edits.song()), transport_(transport), prompts_(prompts) {}

int SegmentCommands::Duplicate(int source) {
    if (!song_.HasSegment(source)) return -1;
    // The edit path stops playback under the engine lock before it copies.
    return edits_.DuplicateSegment(source);
}

void SegmentCommands::Rename(int index, std::string_view name) {
    if (!song_.HasSegment(index)) return;
    const std::string fitted = FitToField(name, limits::kSegmentNameWidth);
    edits_.Run("Rename segment", EditScope{}.Meta(index), [&](Song& song) {
        Segment& segment = song.At(index);
        if (segment.name == fitted) return false;
        segment.name = fitted;
        return true;
    });
}

bool SegmentCommands::Delete(int index) {
    if (!song_.HasSegment(index)) return false;
    if (song_.SegmentCount() <= 1) {
        prompts_.ShowMessage(segment_messages::kLastSegment);
        return false;
    }
    // The edit path stops playback, closes the segment's plug-ins and keeps it for undo.
    if (!edits_.DeleteSegment(index)) return false;
    // Selecting the segment that is current now drops a queued segment, whose number may
    // be gone or name another segment, and hands the new current segment's levels to the
    // mixer.
    edits_.Locked([&] { transport_.SelectSegment(song_.currentSegment); });
    return true;
}

}  // namespace velmoran
