#pragma once
// The channel kind buttons ("Make this channel a Drum-channel", "… a Sampler-channel",
// "… a VSTi-channel").

#include "common/Prompts.h"
#include "host/PluginLoader.h"
#include "song/Song.h"
#include "tools/EditPath.h"

namespace velmoran {

namespace channel_messages {
inline constexpr char kChangeKind[] =
    "Changing this channel's function will erase all notes and settings.\r\n\r\n"
    "Are you sure you wish to do this?\r\n\r\n"
    "(if you want to start a new channel, click in an unused mixer channel)";
}  // namespace channel_messages

// Makes the channel a drum, sampler or instrument channel. A frozen channel is only offered
// to be unfrozen. Between the two melodic kinds, or on a channel without notes, the notes
// and settings stay and only the instrument (with its stored state) and the stored program
// or default sample go; otherwise the user is asked first, and on Yes the channel is
// cleared as "Clear channel" does. Choosing the kind the channel has changes nothing.
// One undo step, "Change channel kind" ("Unfreeze channel" for the offer). Returns true when
// the kind changed.
bool ChangeChannelKind(EditPath& edits, Prompts& prompts, int segment, int channel, ChannelKind kind);

}  // namespace velmoran
