#pragma once
// Loading plug-ins with the program's validation rules and messages, and the operations on
// loaded plug-ins: remove, store and restore state, randomize, panic, reset all, report.
// Placing them in the song, and every other change to it, is the edit path's business; the
// segment snapshots are in SegmentPluginStates.
//
// Messages and questions go through Prompts; the desktop window wires its buttons and
// menus to these operations.

#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/Prompts.h"
#include "host/SegmentPluginStates.h"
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

namespace plugin_ids {
// A plug-in that must see its editor once before it plays properly.
inline constexpr char kEditorInit[] = "6699";
// An instrument that must not get its stored state back when playback starts.
inline constexpr char kNoRestoreOnPlay[] = "312d";
}  // namespace plugin_ids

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

    // A new, connected instance of a library already accepted once, without the loading
    // messages (a duplicated segment's copies); nullptr on failure.
    TVSTPlugIn* FreshInstance(const std::string& path, bool instrument);
    // Loads an effect into an empty slot of a song being built (not the studio's: that goes
    // through the edit path); play and render switches on, stored program set.
    // Puts a loaded effect into a slot: path, id, play and render switches on, the slot's
    // program set.
    static void PlaceEffect(PluginSlot& slot, TVSTPlugIn& plugin, const std::string& path);
    TVSTPlugIn* LoadEffectIntoSlot(PluginSlot& slot, const std::string& path);
    // Asks for a plug-in file, starting in `folder`, which then becomes the chosen file's.
    std::optional<std::string> ChoosePluginFile(std::string& folder);

    // Closes its editor and frees a plug-in the song no longer refers to: it leaves the
    // host's collection under the engine lock and is unloaded after it.
    void RemovePlugin(TVSTPlugIn* plugin);

    static void StoreState(TVSTPlugIn& plugin, PluginState& state, std::int32_t& program);
    // Hands stored state back: instrument chunk then parameters; effects parameters then
    // chunk.
    static void RestoreInstrumentState(Channel& channel);
    static void RestoreEffectState(PluginSlot& slot);
    // Runs a channel's instrument for one block (the replacing call when it has one). A
    // fault inside it queues the log line "Warning: VSTi in <channel> misbehaved!" for the
    // user-interface thread and leaves silence.
    static bool ProcessInstrument(Channel& channel, float** inputs, float** outputs, int frames);

    // The program pop-up: "name number" for up to 256 programs.
    static std::vector<std::string> ProgramMenu(TVSTPlugIn& plugin);

    // Sets about one parameter in four (of the first 9999) to a value in 0.20..0.89.
    static void Randomize(TVSTPlugIn& plugin, std::mt19937& random);
    // Switches every plug-in off and on again so stuck notes stop.
    void Panic();
    // Unloads and frees every plug-in and sets the host up again at the output's sample
    // rate; the song's references must be cleared by the caller.
    void ResetAll(double outputRate);
    // Writes the plug-in report to the log.
    void Report();

    // The front end opens an editor window and closes it at once for plug-ins that need it
    // to initialise; nothing happens without one.
    std::function<void(TVSTPlugIn&)> OpenAndCloseEditor;
    // Receives the MIDI every instrument loaded from now on sends to the host.
    std::function<void(TVSTPlugIn&, void* events)> InstrumentMidi;
    // Receive, on the user-interface thread, what the editors of instruments loaded from now
    // on report: a parameter moved (automation), an edit of a parameter began or ended.
    std::function<void(TVSTPlugIn&, int index, float value)> InstrumentAutomate;
    std::function<void(TVSTPlugIn&, int index, bool begin)> InstrumentEdit;

private:
    TVSTPlugIn* LoadChecked(const std::string& path, bool instrument);
    void Connect(TVSTPlugIn& plugin, bool instrument);
    // One log line for each call that faulted while the plug-in was opened.
    void LogOpeningFaults(const TVSTPlugIn& plugin);

    TVSTHost& host_;
    Prompts& prompts_;
};

}  // namespace velmoran
