#include "tools/SegmentCommands.h"

#include "common/Text.h"

namespace velmoran {

SegmentCommands::SegmentCommands(Song& song, PluginLoader& plugins, Transport& transport, Prompts& prompts)
    : song_(song), plugins_(plugins), transport_(transport), prompts_(prompts) {}

void SegmentCommands::StopPlayback() {
    if (transport_.Playing()) transport_.Pause();
}

int SegmentCommands::Duplicate(int source) {
    if (!song_.HasSegment(source)) return -1;
    StopPlayback();
    return plugins_.DuplicateSegment(song_, source);
}

void SegmentCommands::Rename(int index, std::string_view name) {
    if (!song_.HasSegment(index)) return;
    song_.At(index).name = FitToField(name, limits::kSegmentNameWidth);
}

bool SegmentCommands::Delete(int index) {
    if (!song_.HasSegment(index)) return false;
    if (song_.SegmentCount() <= 1) {
        prompts_.ShowMessage(segment_messages::kLastSegment);
        return false;
    }
    StopPlayback();
    plugins_.CloseSegmentPlugins(song_, index);
    song_.DeleteSegment(index);
    // Selecting the segment that is current now drops a queued segment, whose number may
    // be gone or name another segment, and hands the new current segment's levels to the
    // mixer.
    transport_.SelectSegment(song_.currentSegment);
    return true;
}

}  // namespace velmoran
