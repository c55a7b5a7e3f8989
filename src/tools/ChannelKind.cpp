#include "tools/ChannelKind.h"

#include "host/TVSTPlugIn.h"
#include "tools/RangeOperations.h"

namespace velmoran {

bool ChangeChannelKind(EditPath& edits, Prompts& prompts, int segment, int channelIndex, ChannelKind kind) {
    Song& song = edits.song();
    Segment& s = song.At(segment);
    Channel& channel = s.channels[channelIndex];
    if (channel.frozen) {
        if (prompts.AskYesNo(plugin_messages::kUnfreezeChannel) == Answer::Yes)
            edits.Run("Unfreeze channel", EditScope{}.Settings(segment, channelIndex),
                      [&](Song& song) { song.At(segment).channels[channelIndex].Unfreeze(); });
        return false;
    }
    // Pressing the button of the kind the channel has would otherwise unload its
    // instrument or forget its default sample without a question.
    if (channel.kind == kind) return false;

    if (channel.plugin) channel.plugin->EditClose();
    for (PluginSlot& slot : channel.slots)
        if (slot.plugin) slot.plugin->EditClose();

    const ChannelKind old = channel.kind;
    const bool keepNotes = (old != ChannelKind::Drum && kind != ChannelKind::Drum) || s.notes[channelIndex].Empty();
    if (!keepNotes && prompts.AskYesNo(channel_messages::kChangeKind) != Answer::Yes) return false;
    // The edit path unloads a dropped instrument after the lock and keeps its state for undo.
    const EditScope scope =
        keepNotes ? EditScope{}.Settings(segment, channelIndex) : ClearChannelScope(segment, channelIndex);
    return edits.Run("Change channel kind", scope, [&](Song& song) {
        Channel& target = song.At(segment).channels[channelIndex];
        if (keepNotes) {
            target.sampleOrProgram = -1;
            if (old == ChannelKind::Vsti) {
                target.plugin = nullptr;
                target.state.Clear();
            }
        } else {
            ClearChannel(song, segment, channelIndex);
        }
        target.kind = kind;
    });
}

}  // namespace velmoran
