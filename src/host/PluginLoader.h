#pragma once
// Loading plug-ins into the song's places (a channel's instrument, a channel's or the
// master bus's effect slots) with the program's validation rules and messages, and the
// operations on loaded plug-ins: remove, store and restore state, choose a program,
// randomize, panic, reset all, report.
//
// Messages and questions go through Prompts; the desktop window wires its buttons and
// menus to these operations.

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "common/Prompts.h"
#include "host/TVSTHost.h"
#include "song/Song.h"

namespace velmoran {

namespace plugin_messages {
inline constexpr char kNotAnInstrument[] = "Opening failed: this is not a valid VSTi instrument!";
inline constexpr char kInstrumentNotEffect[] =
    "Opening failed: this is a VSTi instrument, not an effect!\r\n\r\n"
    "Please select a VST Effects or VSTi Synth with inputs here.";
inline constexpr char kMonoEffect[] =
    "Opening failed: this is a mono VST effect!\r\n\r\nPlease select a stereo VST Effect.";
inline constexpr char kUnfreezeChannel[] =
    "This channel is frozen to save CPU power.\r\n\r\nAre you sure you wish to \"unfreeze\" this channel?";
inline constexpr char kOpenDialogTitle[] = "Open a VST plugin";
inline constexpr char kOpenDialogFilter[] = "VST/VSTi plugins (*.so)|*.so|All files (*.*)|*.*";
}  // namespace plugin_messages

// The verdict of a loading rule on a loaded plug-in: "" when it is accepted.
std::string InstrumentRefusal(TVSTPlugIn& plugin);
std::string EffectRefusal(TVSTPlugIn& plugin);

class PluginLoader {
public:
    PluginLoader(TVSTHost& host, Prompts& prompts);

    TVSTHost& Host() { return host_; }

    // Loads `path` as an instrument or an effect. A refused plug-in is unloaded after its
    // message; nullptr then, and also when the file does not exist.
    TVSTPlugIn* LoadInstrument(const std::string& path);
    TVSTPlugIn* LoadEffect(const std::string& path);

    // Loads an instrument into a channel: the channel's events in the segment and its old
    // instrument go, the channel becomes an instrument channel and takes the instrument's
    // name when it still carries its number or the old instrument's name.
    TVSTPlugIn* LoadInstrumentIntoChannel(Song& song, int segment, int channel, const std::string& path);
    // Asks for the file (in `folder`) and loads it into the channel.
    TVSTPlugIn* ChooseInstrumentForChannel(Song& song, int segment, int channel, std::string& folder);
    // Loads an effect into an empty slot; play and render switches on, stored program set.
    TVSTPlugIn* LoadEffectIntoSlot(PluginSlot& slot, const std::string& path);
    TVSTPlugIn* ChooseEffectForSlot(PluginSlot& slot, std::string& folder);

    // Unloads a plug-in; it stays in the host's collection, inactive, until ResetAll.
    void RemovePlugin(TVSTPlugIn* plugin);
    // "Unload VSTi": the channel's events in the segment, its instrument and stored state go.
    void UnloadInstrument(Song& song, int segment, int channel);
    // "Remove effect": the slot is emptied.
    void RemoveEffect(PluginSlot& slot);

    // Stores program and state of a channel's instrument and effects (a snapshot).
    static void StoreChannelState(Channel& channel);
    static void StoreState(TVSTPlugIn& plugin, PluginState& state, std::int32_t& program);
    // Hands stored state back: instrument chunk then parameters; effects parameters then
    // chunk.
    static void RestoreInstrumentState(Channel& channel);
    static void RestoreEffectState(PluginSlot& slot);
    // The snapshot of a segment: every channel not driven by controller events, and every
    // instrument whose program moved away from the stored one without program changes.
    static void SnapshotSegment(Segment& segment);
    // Whether playback start hands a channel's instrument its stored state again.
    static bool ShouldRestoreOnPlay(const Channel& channel);
    // At play and rewind: the segment's plug-ins get their stored state back, and
    // instruments driven by program changes start from their stored program.
    static void RestoreSegmentForPlay(Segment& segment);
    // Runs a channel's instrument for one block (the replacing call when it has one). A
    // fault inside it logs "Warning: VSTi in <channel> misbehaved!" and leaves silence.
    static bool ProcessInstrument(Channel& channel, float** inputs, float** outputs, int frames, Prompts& log);
    // Closes the plug-ins of a segment that is about to be deleted.
    void CloseSegmentPlugins(Song& song, int segment);

    // The program pop-up: "name number" for up to 256 programs.
    static std::vector<std::string> ProgramMenu(TVSTPlugIn& plugin);
    // Picks a program for a channel's instrument and stores the channel's state; when
    // playback is stopped, the whole segment's stored state is refreshed.
    void ChooseProgram(Song& song, int segment, int channel, int program, bool playing);

    // Sets about one parameter in four (of the first 9999) to a value in 0.20..0.89.
    static void Randomize(TVSTPlugIn& plugin, std::mt19937& random);
    // Switches every plug-in off and on again so stuck notes stop.
    void Panic();
    // Unloads and frees every plug-in and sets the host up again at the output's sample
    // rate; the song's references must be cleared by the caller.
    void ResetAll(double outputRate);
    // Writes the plug-in report to the log.
    void Report();
    // Restarts every channel plug-in of a segment before it plays afresh.
    static void ResumeSegment(Segment& segment);

    // Duplicates a segment with fresh instances of its plug-ins carrying the source's
    // state; returns the new index, or -1 when the song is full.
    int DuplicateSegment(Song& song, int source);

    // The front end opens an editor window and closes it at once for plug-ins that need it
    // to initialise; nothing happens without one.
    std::function<void(TVSTPlugIn&)> OpenAndCloseEditor;
    // Receives the MIDI every instrument loaded from now on sends to the host.
    std::function<void(TVSTPlugIn&, void* events)> InstrumentMidi;

private:
    TVSTPlugIn* LoadChecked(const std::string& path, bool instrument);
    void Connect(TVSTPlugIn& plugin, bool instrument);
    // One log line for each call that faulted while the plug-in was opened.
    void LogOpeningFaults(const TVSTPlugIn& plugin);
    // A new, connected instance of a library already accepted once; nullptr on failure.
    TVSTPlugIn* FreshInstance(const std::string& path, bool instrument);

    TVSTHost& host_;
    Prompts& prompts_;
};

}  // namespace velmoran
