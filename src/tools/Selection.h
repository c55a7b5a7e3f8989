#pragma once
// The range the editing commands work on, and what they need to know about the window:
// the view, the current channel and where the play cursor stands.

#include <algorithm>

#include "song/Limits.h"

namespace velmoran {

// A run of absolute steps [start, end) across channels first..last of the current segment.
struct Selection {
    int start = -1;          // absolute step; -1 = nothing selected
    int end = -1;            // absolute step, exclusive
    int firstChannel = -1;   // -1 = no channel range
    int lastChannel = -1;

    // A reversed range holds nothing either.
    bool Empty() const { return start < 0 || end <= start; }
    bool HasChannelRange() const { return firstChannel >= 0; }
    int Length() const { return end - start; }
};

// An inclusive run of channel indices, always within 0..9.
struct ChannelSpan {
    int first = 0;
    int last = 0;
};

// The channels a command covers: the selection's range (put in order and held within the
// segment), or the current channel when the selection has none.
inline ChannelSpan SelectedChannels(const Selection& selection, int currentChannel) {
    if (!selection.HasChannelRange()) return {currentChannel, currentChannel};
    const int a = std::clamp(selection.firstChannel, 0, limits::kChannels - 1);
    const int b = std::clamp(selection.lastChannel, 0, limits::kChannels - 1);
    return {std::min(a, b), std::max(a, b)};
}

// The channels that transposing and quantizing change: the current channel when the
// selection names none or just one, otherwise the selection's range.
inline ChannelSpan ChangedChannels(const Selection& selection, int currentChannel) {
    if (!selection.HasChannelRange() || selection.firstChannel == selection.lastChannel)
        return {currentChannel, currentChannel};
    return SelectedChannels(selection, currentChannel);
}

enum class EditView { Channel, Overview, Song };

// What a command needs from the window besides the song.
struct EditFocus {
    EditView view = EditView::Channel;
    int channel = 0;        // the current channel
    Selection selection;
    int playMeasure = 0;    // the play cursor as the engine last reported it
    int playStep = 0;
};

}  // namespace velmoran
