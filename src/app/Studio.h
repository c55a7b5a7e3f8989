#pragma once
// Everything the program keeps for its whole run, in one plain object that the desktop
// window, the subcommands and the tests create the same way: the song, the busy state, the
// plug-in host, and the prompts through which the core talks to the user.

#include <optional>
#include <string>

#include "common/BusyState.h"
#include "common/Prompts.h"
#include "devices/AsioDrivers.h"
#include "devices/AudioOutput.h"
#include "devices/MidiDevices.h"
#include "engine/Engine.h"
#include "engine/Freezer.h"
#include "files/AutoBackup.h"
#include "files/MidiFile.h"
#include "files/ProgramFolders.h"
#include "files/SampleManager.h"
#include "files/Settings.h"
#include "files/SettingsStore.h"
#include "files/SongFile.h"
#include "host/MidiLearnTable.h"
#include "host/PluginLoader.h"
#include "host/TVSTHost.h"
#include "song/Song.h"
#include "tools/Clipboard.h"
#include "tools/EditPath.h"
#include "tools/PatchBreeder.h"
#include "tools/SegmentCommands.h"
#include "tools/SongCommands.h"
#include "tools/TransportCommands.h"

namespace velmoran {

class Studio {
public:
    explicit Studio(Prompts& prompts);

    Song& song() { return song_; }
    Prompts& prompts() { return prompts_; }
    BusyState& busy() { return busy_; }
    TVSTHost& host() { return host_; }
    PluginLoader& plugins() { return plugins_; }
    Engine& engine() { return engine_; }
    // Every change to the song, the transport or the plug-ins while the program runs.
    EditPath& edits() { return edits_; }
    PatchBreeder& breeder() { return breeder_; }
    SegmentCommands& segments() { return segments_; }
    // The range commands' clipboard, shared by every segment of the song.
    Clipboard& clipboard() { return clipboard_; }
    // Tempo, shuffle, signature, master volumes and channel strips, as undo steps.
    SongCommands& songCommands() { return songCommands_; }
    // Locate and the selection (the loop's range).
    TransportCommands& transportCommands() { return transportCommands_; }
    // The live audio output (wave or low-latency, as the settings choose).
    AudioOutput& audio() { return audio_; }
    // The sample manager's commands, each an undo step of the edit path.
    SampleManager& samples() { return samples_; }

    // Open Track without dialogs: reads `path` (not silent) into a song of its own, hands
    // the stored plug-in states back and puts it in place of the song (segment 0 current,
    // the undo history emptied, not modified). False when the song stayed as it was.
    bool OpenSong(const std::string& path);
    // Save Track to `path`: takes the plug-in states, then writes; a written song is the
    // edit path's clean point.
    bool SaveSongAs(const std::string& path);

    // "Import MIDI": reads and builds the new segment before it is added as one undo step,
    // then selects it as the segment keys do (queued while playing). On any result but
    // Imported the song is as it was and the reason was shown.
    MidiImportResult ImportMidi(const std::string& path, int* segment = nullptr);
    // Freezes `channel` of the current segment (the undo step "Freeze channel"), rendering
    // `framesPerBuffer` frames at a time. False when the user cancelled: the channel is as
    // it was.
    bool FreezeChannel(int channel, int framesPerBuffer);
    // Asks first; the undo step "Unfreeze channel". True when the channel was unfrozen.
    bool UnfreezeChannel(int channel);

    SongFileOptions FileOptions();

    // ---- the desktop program's run: settings, MIDI-learn table, backup and rescue
    struct StartUpRequest {
        FolderEnvironment environment;
        std::string songArgument;               // the song named on the command line, if any
        std::optional<DeviceInventory> devices; // none: the device settings stay unchecked
        AutoBackup::Clock now{0};               // the backup timer's clock at start
    };
    // Reads settings and MIDI-learn table, registers the song type (not portable), starts
    // from "template.new" when there is one, opens the command line's song and offers a
    // rescued song left by a crash.
    void StartUp(const StartUpRequest& request);
    // When the song was changed since it was opened or saved, asks "Would you like to save
    // your changes first?": Yes saves (and closing goes on only when the song was saved),
    // No goes on, Cancel keeps the program running. An unchanged song closes at once.
    bool ConfirmClose();
    // Stops playback and the backup (deleting the rescue file), writes settings and
    // MIDI-learn table, frees plug-ins and song. Nothing of the studio is used afterwards.
    void ShutDown();
    // The timers' turn; the window calls it often with a monotonic clock reading.
    void TickTimers(AutoBackup::Clock now);
    // "Run as Portable Application" ticked or cleared. Ticking takes effect with the next
    // write of the settings; clearing an existing portable file asks before deleting it.
    void SetPortable(bool on);
    // After the settings dialog: writes every setting, applies rate and options, and runs
    // the backup timer exactly when "autoBackup" is on.
    void ApplySettings(AutoBackup::Clock now);

    // Play and pause for the window: the output positions and starts the song; in record
    // mode what playback records becomes one undo step "Record" when it stops.
    void Play();
    void Pause();

    // The song commands around the current song path.
    bool OpenTrack(const std::string& path);
    bool SaveTrack();
    bool SaveTrackAs();
    bool NewTrack();

    Settings& settings() { return settings_; }
    MidiLearnTable& midiLearn() { return midiLearn_; }
    // The MIDI ports; the MIDI system is first contacted here.
    MidiDevices& midi();
    // Opens the MIDI input and output the settings name, with their "ignoreVel".
    void OpenMidiDevices();
    // What this machine offers now: wave devices, low-latency drivers, MIDI ports.
    DeviceInventory SystemDevices();
    // The audio output's part of the settings.
    AudioDeviceSettings AudioSettings() const;
    AutoBackup& backup() { return backup_; }
    bool Portable() const { return portable_; }
    const std::string& SongPath() const { return songPath_; }
    // The plug-in whose editor window the main window tracks; the backup waits while its
    // window is open.
    TVSTPlugIn* EditorPlugin = nullptr;

private:
    void StartNewSong();
    // Reads `path` into a song of its own and puts it in place (a long job: the live output
    // is silent meanwhile). False when the song stayed as it was.
    bool LoadInPlace(const std::string& path, bool silent);
    // Opens the audio output from the settings and keeps the buffer size the driver took.
    void OpenAudio();
    void OfferRescuedSong(AutoBackup::Clock now);
    std::string DataFile(const char* name) const;
    void UseSettingsMode(bool portable);

    Prompts& prompts_;
    BusyState busy_;
    TVSTHost host_;
    PluginLoader plugins_;
    Song song_;
    Engine engine_;
    EditPath edits_{song_, engine_, plugins_, engine_.Lock(), prompts_};
    PatchBreeder breeder_;
    SegmentCommands segments_;
    Clipboard clipboard_;
    SongCommands songCommands_{edits_, engine_, clipboard_, prompts_};
    TransportCommands transportCommands_{edits_, engine_};
    SampleManager samples_;

    std::optional<ProgramFolders> folders_;
    bool portable_ = false;
    std::optional<SettingsStore> store_;
    Settings settings_;
    MidiLearnTable midiLearn_;
    std::optional<MidiDevices> midi_;
    AutoBackup backup_;
    std::string songPath_;  // the current song's file; empty until opened or saved
    AsioDrivers drivers_;
    AudioOutput audio_{engine_, busy_, prompts_, drivers_};
};

}  // namespace velmoran
