/*
 * Wires a Studio's parts together and provides the song-level actions the commands use. The
 * constructor connects plug-in callbacks to the engine and the edit path. It gives the sample
 * manager a function that runs its changes as edits and one that frees the voices of a sample.
 * Loading replaces the whole song during a busy job on the engine lock, and saving captures
 * plug-in states first. MIDI import, freezing and the transport actions go through edits_, so
 * their changes are recorded and notified. The MIDI devices are created only when first asked for.
 */
#include "app/Studio.h"

#include <chrono>
#include <cstdint>

#include "files/SongPlugins.h"

namespace velmoran {

namespace {
std::uint32_t ClockSeed() {
    // Clock ticks since the epoch, cut to 32 bits and passed to breeder_ as its seed, so it
    // differs from run to run.
    return static_cast<std::uint32_t>(std::chrono::system_clock::now().time_since_epoch().count());
}
}  // namespace

Studio::Studio(Prompts& prompts)
    : prompts_(prompts), plugins_(host_, prompts), engine_(song_, host_, prompts),
      breeder_(prompts, ClockSeed()),
      segments_(edits_, engine_.transport(), prompts),
      samples_(song_, prompts,
               [this](std::string_view name, bool usesToo, const SampleManager::Change& change) {
                   // Every sample change is scoped to the samples; usesToo widens the recorded
                   // scope to every segment of the song.
                   EditScope scope = EditScope{}.Samples();
                   if (usesToo) scope.AllSegments(song_);
                   return edits_.Run(name, scope, change);
               },
               [this](int sample) { engine_.voices().FreeVoicesOfSample(sample); }) {
    plugins_.InstrumentMidi = [this](TVSTPlugIn& sender, void* events) { engine_.InstrumentMidiIn(sender, events); };
    plugins_.InstrumentAutomate = [this](TVSTPlugIn& sender, int index, float value) {
        edits_.InstrumentAutomated(sender, index, value);
    };
    plugins_.InstrumentEdit = [this](TVSTPlugIn& sender, int index, bool begin) {
        edits_.InstrumentEdit(sender, index, begin);
    };
    // Plug-ins enter and leave the collection while no render is inside the engine.
    host_.UseLock(&engine_.Lock());
    // The controllers look their MIDI assignments up in midiLearn_, which the Studio owns.
    engine_.controllers().UseTable(&midiLearn_);
}

MidiDevices& Studio::midi() {
    // Built on the first call and bound to the voices' MIDI-input live source; later calls return
    // the same object.
    if (!midi_) midi_.emplace(engine_.voices().Live(LiveSource::MidiInput), prompts_);
    return *midi_;
}

// Applies the stored velocity setting before opening the input and output devices named in
// settings_.
void Studio::OpenMidiDevices() {
    MidiDevices& devices = midi();
    devices.Handler().IgnoreVelocity = SwitchIsOn(settings_.ignoreVelocity);
    devices.OpenInput(settings_.midiIn);
    devices.OpenOutput(settings_.midiOut);
}

SongFileOptions Studio::FileOptions() {
    SongFileOptions options;
    options.prompts = &prompts_;
    options.plugins = &plugins_;
    options.busy = &busy_;
    return options;
}

bool Studio::OpenSong(const std::string& path) { return LoadInPlace(path, false); }

bool Studio::LoadInPlace(const std::string& path, bool silent) {
    {
        BusyJob loading(engine_.Lock(), &busy_, Busy::Loading);
        SongFileOptions options = FileOptions();
        options.busy = nullptr;  // the job holds the flag
        Song loaded;
        // On failure the current song is untouched: only the local copy was loaded, and it is
        // dropped when the scope ends.
        if (LoadSong(loaded, path, silent, options) != LoadResult::Loaded) return false;
        // A loaded song always starts on segment 0, whatever segment was current when it was
        // saved.
        loaded.currentSegment = 0;
        RestorePluginStates(loaded);
        edits_.ReplaceSong(loaded);
    }
    // Runs after the busy job's scope ends, at the transport's current rate, so the engine is
    // rebuilt for the new song.
    edits_.Locked([&] { engine_.Prepare(engine_.transport().SampleRate()); });
    return true;
}

bool Studio::SaveSongAs(const std::string& path) {
    // The plug-ins' states are asked for while no render is inside them.
    edits_.Locked([&] { CaptureChannelStates(song_, plugins_); });
    // MarkSaved runs only on success, so a failed save does not mark the edits as saved.
    if (!SaveSong(song_, path, FileOptions())) return false;
    edits_.MarkSaved();
    return true;
}

MidiImportResult Studio::ImportMidi(const std::string& path, int* segment) {
    MidiContents contents;
    MidiImportResult result = ReadMidiFile(path, prompts_, contents);
    // Each stage returns its own failure; nothing is added to the song until both reading and
    // building succeed.
    if (result != MidiImportResult::Imported) return result;
    SegmentPtr built;
    result = BuildMidiSegment(song_, contents, SegmentNameFor(path), prompts_, built);
    if (result != MidiImportResult::Imported) return result;
    const int index = edits_.AddSegment("Import MIDI", std::move(built));
    // A negative index from AddSegment means the song has no room for another segment.
    if (index < 0) {
        prompts_.ShowMessage(midi_file::kSongFull);
        return MidiImportResult::SongFull;
    }
    // As the segment keys select it: while playing it is queued, not switched to at once.
    edits_.Locked([&] { engine_.transport().SelectSegment(index); });
    if (segment) *segment = index;
    return result;
}

bool Studio::FreezeChannel(int channel, int framesPerBuffer) {
    if (channel < 0 || channel >= limits::kChannels) return false;
    // The segment being recorded, whatever the rewind at the end makes current.
    const int segment = song_.currentSegment;
    std::optional<std::vector<float>> recording =
        RecordFreeze(engine_, song_, channel, framesPerBuffer, prompts_, &busy_);
    if (!recording) return false;
    // The recording is stored as one edit scoped to that segment's channel settings, and the
    // lambda moves it into the channel.
    return edits_.Run("Freeze channel", EditScope{}.Settings(segment, channel), [&](Song& song) {
        Channel& frozen = song.At(segment).channels[channel];
        frozen.frozenAudio = std::move(*recording);
        frozen.frozen = true;
        return true;
    });
}

bool Studio::UnfreezeChannel(int channel) {
    const int segment = song_.currentSegment;
    // Checked on the current segment; a channel that is not frozen is refused before any question
    // is asked.
    if (channel < 0 || channel >= limits::kChannels || !song_.At(segment).channels[channel].frozen) return false;
    // Any answer other than Yes leaves the channel frozen.
    if (prompts_.AskYesNo(plugin_messages::kUnfreezeChannel) != Answer::Yes) return false;
    return edits_.Run("Unfreeze channel", EditScope{}.Settings(segment, channel), [&](Song& song) {
        song.At(segment).channels[channel].Unfreeze();
        return true;
    });
}

void Studio::Play() {
    // Record mode is read under the lock; when it is set, recording begins before audio_.Play().
    const bool record = edits_.Locked([&] { return engine_.transport().RecordMode(); });
    if (record) edits_.BeginRecording(EditPath::RecordingScope(song_));
    audio_.Play();
    // If the transport did not actually start, the recording that was just begun is ended again.
    if (record && !edits_.Locked([&] { return engine_.transport().Playing(); })) edits_.EndRecording();
    edits_.Notify({Change::Transport});
}

void Studio::Pause() {
    audio_.Pause();
    // Pausing always ends any recording, and then the transport change is notified.
    edits_.EndRecording();
    edits_.Notify({Change::Transport});
}

}  // namespace velmoran
