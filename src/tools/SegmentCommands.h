#pragma once
// The segment list's commands: duplicate, rename and delete a segment, each one undoable
// step of the edit path. They stop playback where the segment table changes, and keep the
// transport on a segment that exists.

#include <string_view>

#include "common/Prompts.h"
#include "engine/Transport.h"
#include "song/Song.h"
#include "tools/EditPath.h"

namespace velmoran {

namespace segment_messages {
inline constexpr char kLastSegment[] =
    "You can't delete the last segment. First create at least one new segment.";
}  // namespace segment_messages

class SegmentCommands {
public:
    SegmentCommands(EditPath& edits, Transport& transport, Prompts& prompts);

    // "Duplicate segment": stops playback and adds a copy named "<source> copy" whose
    // plug-ins are fresh instances with the source's state. Returns the copy's index, or -1
    // when the song holds 1024 segments already.
    int Duplicate(int source);
    // "Rename segment": the name dialog's text, cut to 64 characters, names the segment.
    void Rename(int index, std::string_view name);
    // "Delete segment": stops playback, closes the segment's plug-ins and removes it from the
    // table and the arrangement; the current segment follows. The only segment is refused
    // with a message (false).
    bool Delete(int index);

private:
    EditPath& edits_;
    Song& song_;
    Transport& transport_;
    Prompts& prompts_;
};

}  // namespace velmoran
