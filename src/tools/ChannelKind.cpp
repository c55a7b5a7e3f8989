#include "tools/ChannelKind.h"

#include "engine/Freezer.h"
#include "host/TVSTPlugIn.h"
#include "tools/RangeOperations.h"

namespace velmoran {

bool ChangeChannelKind(Song& song, PluginLoader& plugins, Prompts& prompts, int segment, int channelIndex,
                       ChannelKind kind) {
    Segment& s = song.At(segment);
    Channel& channel = s.channels[channelIndex];
    if (channel.frozen) {
        UnfreezeChannel(channel, prompts);
        return false;
    }
    // Pressing the button of the kind the channel has would otherwise unload its
    // instrument or forget its default sample without a question.
    if (channel.kind == kind) return false;

    if (channel.plugin) channel.plugin->EditClose();
    for (PluginSlot& slot : channel.slots)
        if (slot.plugin) slot.plugin->EditClose();

    const ChannelKind old = channel.kind;
    if ((old != ChannelKind::Drum && kind != ChannelKind::Drum) || s.notes[channelIndex].Empty()) {
        channel.sampleOrProgram = -1;
        if (old == ChannelKind::Vsti) {
            plugins.RemovePlugin(channel.plugin);
            channel.plugin = nullptr;
            channel.state.Clear();
        }
    } else {
        if (prompts.AskYesNo(channel_messages::kChangeKind) != Answer::Yes) return false;
        ClearChannel(song, plugins, segment, channelIndex);
    }
    channel.kind = kind;
    return true;
}

}  // namespace velmoran
