#include "app/Studio.h"

#include <chrono>
#include <cstdint>

#include "files/SongPlugins.h"

namespace velmoran {

namespace {
std::uint32_t ClockSeed() {
    return static_cast<std::uint32_t>(std::chrono::system_clock::now().time_since_epoch().count());
}
}  // namespace

Studio::Studio(Prompts& prompts)
    : prompts_(prompts), plugins_(host_, prompts), engine_(song_, host_, prompts),
      breeder_(prompts, ClockSeed()),
      segments_(song_, plugins_, engine_.transport(), prompts) {
    plugins_.InstrumentMidi = [this](TVSTPlugIn& sender, void* events) { engine_.InstrumentMidiIn(sender, events); };
    engine_.controllers().UseTable(&midiLearn_);
}

MidiDevices& Studio::midi() {
    if (!midi_) midi_.emplace(engine_.voices().Live(LiveSource::MidiInput), prompts_);
    return *midi_;
}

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

bool Studio::OpenSong(const std::string& path) {
    if (LoadSong(song_, path, false, FileOptions()) != LoadResult::Loaded) return false;
    song_.currentSegment = 0;
    RestorePluginStates(song_);
    engine_.Prepare(engine_.transport().SampleRate());
    return true;
}

bool Studio::SaveSongAs(const std::string& path) {
    CaptureChannelStates(song_, plugins_);
    return SaveSong(song_, path, FileOptions());
}

}  // namespace velmoran
