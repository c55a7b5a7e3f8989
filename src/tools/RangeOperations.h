#pragma once
// Range commands of the Edit and Channel menus: copy, cut, the three pastes, delete and
// insert measures, transposing, volume fades and controller ramps, removing controller
// events, clearing a channel and selecting a channel's material.
//
// The operations on one segment come first; RangeCommands wraps them as the menu commands
// of the current segment, with their messages; each command that changes the segment is one
// undoable step of the edit path, named as the Edit menu shows it. Frozen channels are
// protected: nothing here changes their notes or events (copying reads them). Insert and
// paste drop notes and events that would land beyond the last measure a segment can hold.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/Prompts.h"
#include "song/Song.h"
#include "tools/Clipboard.h"
#include "tools/EditPath.h"
#include "tools/Selection.h"

namespace velmoran {

namespace range_messages {
inline constexpr char kNothingToRemoveTweaking[] =
    "No measures selected. First select a range to remove the tweaking.";
inline constexpr char kNothingToRemoveVolume[] =
    "No measures selected. First select a range to remove the volume controllers.";
inline constexpr char kNothingToFadeOut[] = "No measures selected. First select a range to fade out.";
inline constexpr char kNothingToFadeIn[] = "No measures selected. First select a range to fade in.";
inline constexpr char kNothingForControllerRange[] =
    "No measures selected. First select a range to apply the controllers to.";
inline constexpr char kControllerRangeOneTrack[] = "You can only apply a controller range to a single track!";
}  // namespace range_messages

// ---- operations on one segment; `span` is always within 0..9

// Removes the notes and events of [start, end) and moves the later ones back to close the
// gap, on every channel of `span` that is not frozen.
void DeleteRange(Segment& segment, int start, int end, ChannelSpan span, int stepsPerMeasure);
// Moves the notes and events from `start` on forward by end - start steps, on every channel
// of `span` that is not frozen; what would pass measure 511 is dropped.
void InsertRange(Segment& segment, int start, int end, ChannelSpan span, int stepsPerMeasure);

struct PasteTarget {
    int measure = 0;
    int step = 0;
    int channel = 0;
    bool insert = true;          // open a gap of the clipboard's length first
    bool oneTrack = false;       // every clipboard channel goes into `channel`
    bool singleChannel = false;  // only the clipboard's first channel is laid down
};
// Lays the clipboard down at the target. Notes are added, events set (an event at the same
// place replaces the value); frozen channels, channels past 9, material past measure 511
// and what does not fit in a full list are left out.
void PasteClipboard(Segment& segment, const Clipboard& clipboard, const PasteTarget& target, int stepsPerMeasure);

// Adds `delta` to the pitch of the notes starting in [start, end), held within 0..127.
void TransposeRange(Segment& segment, int start, int end, ChannelSpan span, int delta, int stepsPerMeasure);

// Replaces the events of `controllerNumber` in [start, end) with a ramp from
// startValue / 127 on the range's first tick to endValue / 127 on its last; a tick gets an
// event only where the value, rounded to 1/256, differs from the previous tick's.
void ControllerRamp(Segment& segment, int start, int end, ChannelSpan span, int startValue, int endValue,
                    int controllerNumber, int stepsPerMeasure);

// Removes the events in [start, end) of every controller, or of one.
void RemoveControllers(Segment& segment, int start, int end, ChannelSpan span, std::optional<int> controllerNumber,
                       int stepsPerMeasure);

// The measures that the channel's notes occupy, on that channel alone. A channel without
// notes gets a selection that holds nothing.
Selection SelectChannelMaterial(const Segment& segment, int channel, int stepsPerMeasure);

// "Clear channel": drops the channel's instrument and effect plug-ins, empties its notes
// and events and sets its settings to their defaults; the channel keeps its kind. A frozen
// channel is left as it is (false). Run it inside an edit-path step whose scope holds the
// channel's notes and settings, the segment's events and its length: the path unloads the
// plug-ins after the lock and keeps their state for undo. Sounding voices are the engine's
// business.
bool ClearChannel(Song& song, int segment, int channel);
// What ClearChannel writes.
EditScope ClearChannelScope(int segment, int channel);

// ---- the controller-range dialog's offer and answer

struct ControllerRangeOffer {
    // "<index>: <name>" for each parameter of the current channel's loaded instrument;
    // empty when there is none, and then only volume and pan can be chosen.
    std::vector<std::string> parameters;
};
struct ControllerRangeChoice {
    int startValue = 0;    // 0..127
    int endValue = 127;    // 0..127
    int controllerNumber = controller::kVolume;  // a parameter index, volume or pan
};
// Shows the dialog; nullopt when it is cancelled.
using ControllerRangeDialog = std::function<std::optional<ControllerRangeChoice>(const ControllerRangeOffer&)>;

// ---- the menu commands, on the song's current segment. Each returns true when it changed
// the segment (the views then redraw).
class RangeCommands {
public:
    RangeCommands(EditPath& edits, Clipboard& clipboard, Prompts& prompts);

    void Copy(const EditFocus& focus);
    bool Cut(const EditFocus& focus);
    bool Paste(const EditFocus& focus);
    bool PasteMix(const EditFocus& focus);
    bool PasteToOneTrack(const EditFocus& focus);
    bool Delete(const EditFocus& focus);
    bool Insert(const EditFocus& focus);
    // +1 / -1 (transpose up / down), +12 / -12 (octave up / down).
    bool Transpose(const EditFocus& focus, int delta);
    bool FadeOut(const EditFocus& focus);
    bool FadeIn(const EditFocus& focus);
    bool ControllerRange(const EditFocus& focus, const ControllerRangeDialog& dialog);
    bool RemoveTweaking(const EditFocus& focus);
    bool RemoveVolumeChanges(const EditFocus& focus);
    bool ClearChannel(const EditFocus& focus);
    // The selection "Select all" makes; the caller stores it.
    Selection SelectAll(const EditFocus& focus) const;

private:
    bool PasteWith(const EditFocus& focus, bool insert, bool oneTrack);
    bool Fade(const EditFocus& focus, bool fadeIn);
    bool RemoveWith(const EditFocus& focus, std::optional<int> controllerNumber, const char* emptyMessage);
    // Runs `write(Segment&)` on the current segment as the step `name`: the notes of `span`
    // (when `notes`), the segment's events (when `events`) and, after notes moved, its length.
    template <typename Write>
    bool Edit(const char* name, ChannelSpan span, bool notes, bool events, Write&& write);
    Segment& Current() { return song_.Current(); }
    int Steps() const { return song_.stepsPerMeasure; }

    EditPath& edits_;
    Song& song_;
    Clipboard& clipboard_;
    Prompts& prompts_;
};

}  // namespace velmoran
