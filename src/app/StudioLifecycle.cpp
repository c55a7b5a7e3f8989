// The desktop program's run, as the studio carries it out: start-up, the song commands
// around the current song path, the timers, and shut-down.

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/Studio.h"
#include "common/SafeFile.h"
#include "files/DesktopIntegration.h"
#include "files/MidiLearnFile.h"
#include "files/SongPlugins.h"

namespace velmoran {

namespace studio_texts {
inline constexpr char kSaveChanges[] = "Would you like to save your changes first?";
inline constexpr char kRescueFound[] =
    "A rescued track was found on your computer, would you like to open it now?";
inline constexpr char kSaveDialogTitle[] = "Save a Velmoran file";
inline constexpr char kSongFilter[] = "Velmoran tracks (*.velm)|*.velm|All files (*.*)|*.*";
inline constexpr char kBackupStopped[] = "Autobackup terminated";
inline constexpr char kSettingsSaved[] = "Registry and CClookup flushed";
inline constexpr char kDevicesClosed[] = "Audio and midi devices closed";
inline constexpr char kHostFreed[] = "Host reset and freed";
inline constexpr char kSongFreed[] = "Track reset and freed";
inline constexpr char kPortableOn[] =
    "Settings have been written to the \"portable_settings.ini\" in your Velmoran folder.\r\n\r\n"
    "You can now copy the Velmoran folder to a CD or USB-Stick for use on other computers.\r\n"
    "Settings will not be written to the Registry.";
inline constexpr char kRemovePortable[] = "Are you sure you wish to remove the portable application settings?";
inline constexpr char kPortableRemoved[] = "Portable settings file deleted, using the registry.";
}  // namespace studio_texts

DeviceInventory Studio::SystemDevices() {
    DeviceInventory devices;
    devices.waveOutputs = static_cast<int>(WaveDevices::FromSystem().names.size());
    devices.asioDrivers = static_cast<int>(drivers_.List().size());
    devices.asioLibraryLoaded = drivers_.WrapperLoaded();
    devices.midiInputs = midi().InputCount();
    devices.midiOutputs = midi().OutputCount();
    return devices;
}

AudioDeviceSettings Studio::AudioSettings() const {
    AudioDeviceSettings audio;
    audio.useASIO = settings_.useAsio;
    audio.MMEsoundCard = settings_.mmeSoundCard;
    audio.MMEbufferSize = settings_.mmeBufferSize;
    audio.ASIOsoundCard = settings_.asioSoundCard;
    audio.ASIObufferSize = settings_.asioBufferSize;
    audio.resyncASIO = settings_.resyncAsio;
    audio.sampRate = settings_.sampleRate;
    return audio;
}

void Studio::OpenAudio() {
    audio_.Open(AudioSettings());  // a failure is logged and the program runs on without sound
    settings_.asioBufferSize = audio_.Settings().ASIObufferSize;
}

std::string Studio::DataFile(const char* name) const { return folders_->DataFile(portable_, name); }

// Settings file, table and rescue copy follow the mode; a rescue copy of the other mode
// would be offered at a later start as if the program had crashed, so it goes.
void Studio::UseSettingsMode(bool portable) {
    if (store_ && portable != portable_) backup_.DeleteRescueFile();
    portable_ = portable;
    store_.emplace(portable_ ? SettingsMode::Portable : SettingsMode::PerUser, folders_->SettingsFile(portable_));
    std::error_code ignored;
    std::filesystem::create_directories(folders_->DataFolder(portable_), ignored);
    backup_.SetRescuePath(DataFile(program_files::kRescueSong));
}

void Studio::StartUp(const StartUpRequest& request) {
    Song fresh;
    edits_.ReplaceSong(fresh);

    folders_.emplace(request.environment);
    UseSettingsMode(folders_->PortableFilePresent());
    settings_.Read(*store_, folders_->DefaultFolder(portable_));
    LoadMidiLearnTable(midiLearn_, DataFile(program_files::kMidiLearnTable));

    if (request.devices) CheckDevices(settings_, *request.devices, prompts_);
    if (!portable_) RegisterSongType(folders_->ShareFolder(), request.environment.programPath);

    for (Busy flag : {Busy::Loading, Busy::Saving, Busy::Rendering, Busy::Freezing}) busy_.Set(flag, false);
    engine_.ProcessMutedChannels = SwitchIsOn(settings_.processMuted);
    StartNewSong();
    engine_.transport().Rewind();
    if (request.devices) {
        OpenAudio();
        OpenMidiDevices();
    }

    settings_.WriteAll(*store_);
    engine_.Prepare(settings_.sampleRate);
    if (!request.songArgument.empty()) {
        std::error_code error;
        const auto full = std::filesystem::absolute(request.songArgument, error);
        OpenTrack(error ? request.songArgument : full.lexically_normal().string());
    }
    OfferRescuedSong(request.now);
}

// The template when there is one, else the default song without plug-ins.
void Studio::StartNewSong() {
    const std::string templatePath = folders_ ? folders_->TemplateSong(portable_) : std::string();
    if (templatePath.empty() || !LoadInPlace(templatePath, true)) {
        Song fresh;  // the default song, without plug-ins
        edits_.ReplaceSong(fresh);
        plugins_.ResetAll(settings_.sampleRate);
    }
    edits_.Locked([&] { engine_.Prepare(settings_.sampleRate); });
}

void Studio::OfferRescuedSong(AutoBackup::Clock now) {
    backup_.Enable(false, now);
    // The rescued song is no file of the user's: a later Save Track asks for a name.
    // Nothing but the rescue file holds it, so closing asks to save it.
    if (backup_.RescueFileExists() && prompts_.AskYesNo(studio_texts::kRescueFound) == Answer::Yes &&
        OpenSong(backup_.RescuePath()))
        edits_.MarkUnsaved();
    backup_.Enable(SwitchIsOn(settings_.autoBackup), now);
}

void Studio::SetPortable(bool on) {
    if (!folders_ || on == portable_) return;
    if (on) {
        UseSettingsMode(true);
        prompts_.ShowMessage(studio_texts::kPortableOn);
        return;
    }
    const std::string file = folders_->PortableSettingsFile();
    if (FileExists(file)) {
        const std::string question =
            std::string(studio_texts::kRemovePortable) + "\r\n\r\n\"" + file + "\" will be removed...";
        if (prompts_.AskYesNo(question) != Answer::Yes) return;
        std::remove(file.c_str());
        prompts_.Log(studio_texts::kPortableRemoved);
    }
    UseSettingsMode(false);
}

void Studio::ApplySettings(AutoBackup::Clock now) {
    engine_.ProcessMutedChannels = SwitchIsOn(settings_.processMuted);
    // An open output is opened again with the new device, buffer size and rate.
    const bool reopen = audio_.IsOpen();
    if (reopen) audio_.Close();
    engine_.Prepare(settings_.sampleRate);
    if (reopen) OpenAudio();
    if (store_) settings_.WriteAll(*store_);
    backup_.Enable(SwitchIsOn(settings_.autoBackup), now);
}

void Studio::TickTimers(AutoBackup::Clock now) {
    backup_.Tick(now, song_, FileOptions(), EditorPlugin && EditorPlugin->HasEditorWindow);
}

bool Studio::OpenTrack(const std::string& path) {
    if (!FileExists(path)) return false;
    edits_.Locked([&] {
        if (engine_.transport().Playing()) engine_.transport().Pause();
    });
    settings_.songPath = FolderOf(path);
    if (!OpenSong(path)) return false;
    // Only a song that was read takes the path: saving must not write over a file that
    // could not be read with a different song.
    songPath_ = path;
    return true;
}

bool Studio::SaveTrack() {
    if (songPath_.empty()) return SaveTrackAs();
    return SaveSongAs(songPath_);
}

bool Studio::SaveTrackAs() {
    FileDialogRequest request;
    request.title = studio_texts::kSaveDialogTitle;
    request.filter = studio_texts::kSongFilter;
    request.defaultExtension = "velm";
    request.initialFolder = settings_.songPath;
    request.fileName = songPath_;
    const auto chosen = prompts_.ChooseSaveFile(request);
    if (!chosen || chosen->empty()) return false;
    std::string path = *chosen;
    if (FileNameOf(path).find('.') == std::string::npos) path += ".velm";
    settings_.songPath = FolderOf(path);
    songPath_ = path;
    return SaveSongAs(songPath_);
}

bool Studio::NewTrack() {
    edits_.Locked([&] {
        if (engine_.transport().Playing()) engine_.transport().Pause();
    });
    if (!ConfirmClose()) return false;
    StartNewSong();
    songPath_.clear();
    return true;
}

bool Studio::ConfirmClose() {
    if (!edits_.Modified()) return true;
    switch (prompts_.AskYesNoCancel(studio_texts::kSaveChanges)) {
        case Answer::Yes: return SaveTrack();  // a save that did not happen keeps the song open
        case Answer::No: return true;
        case Answer::Cancel: break;
    }
    return false;
}

void Studio::ShutDown() {
    if (engine_.transport().Playing()) engine_.transport().Pause();
    backup_.DeleteRescueFile();
    backup_.Enable(false, AutoBackup::Clock{0});
    prompts_.Log(studio_texts::kBackupStopped);
    if (store_) {
        settings_.WriteAll(*store_);
        SaveMidiLearnTable(midiLearn_, DataFile(program_files::kMidiLearnTable));
        prompts_.Log(studio_texts::kSettingsSaved);
    }
    audio_.Close();
    midi_.reset();
    prompts_.Log(studio_texts::kDevicesClosed);
    plugins_.ResetAll(settings_.sampleRate);
    prompts_.Log(studio_texts::kHostFreed);
    song_.Clear();
    prompts_.Log(studio_texts::kSongFreed);
}

}  // namespace velmoran
