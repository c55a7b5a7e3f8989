/*
 * Loads libraries as instruments or effects into the host's plug-in collection, checks their kind,
 * wires their buses and callbacks, and moves their state between plug-ins and song slots or
 * channels. Each load adds a plug-in to the host before loading it and removes it again on
 * failure, so callers only get back connected instances. State is kept either as one chunk or as
 * one eight-byte double per parameter.
 */
#include "host/PluginLoader.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "common/SafeFile.h"
#include "common/Text.h"

namespace velmoran {
namespace {

constexpr int kConnectBlockSize = 4100;
constexpr int kMaxMenuPrograms = 256;

// Reads one native-order double per eight bytes and narrows it to float; the count is the smallest
// of the plug-in's parameters, the stored limit and the whole values held, so 20 bytes restore 2
// parameters and a trailing partial value is ignored.
void RestoreParameters(TVSTPlugIn& plugin, const std::vector<std::uint8_t>& data) {
    const int count = std::min({plugin.numParams(), limits::kMaxStoredParameters, static_cast<int>(data.size() / 8)});
    for (int i = 0; i < count; ++i) {
        double value;
        std::memcpy(&value, data.data() + 8 * static_cast<std::size_t>(i), 8);
        plugin.SetParameter(i, static_cast<float>(value));
    }
}

}  // namespace

// Accepts a plug-in that flags itself as a synth or has no inputs; anything else gets the
// not-an-instrument message.
std::string InstrumentRefusal(TVSTPlugIn& plugin) {
    if (plugin.Has(TEffOption::eoIsSynth) || plugin.numInputs() == 0) return "";
    return plugin_messages::kNotAnInstrument;
}

// Checked in order: inactive, then synth-like (no inputs or synth flag), then a single input; a
// plug-in with two or more inputs and no synth flag passes.
std::string EffectRefusal(TVSTPlugIn& plugin) {
    if (!plugin.Active()) return "Opening failed: this is not a valid VST plugin!";
    if (plugin.numInputs() == 0 || plugin.Has(TEffOption::eoIsSynth)) return plugin_messages::kInstrumentNotEffect;
    if (plugin.numInputs() == 1) return plugin_messages::kMonoEffect;
    return "";
}

PluginLoader::PluginLoader(TVSTHost& host, Prompts& prompts) : host_(host), prompts_(prompts) {}

TVSTPlugIn* PluginLoader::LoadChecked(const std::string& path, bool instrument) {
    // A missing file returns nullptr without any message; the plug-in is added to the host before
    // loading so every later failure can remove it.
    if (!FileExists(path)) return nullptr;
    TVSTPlugIn& plugin = host_.Add();
    plugin.VSTFile = path;
    try {
        plugin.Load();
    } catch (const std::runtime_error&) {
        host_.Remove(&plugin);
        return nullptr;
    }
    LogOpeningFaults(plugin);
    const std::string refusal = instrument ? InstrumentRefusal(plugin) : EffectRefusal(plugin);
    if (!refusal.empty()) {
        prompts_.ShowMessage(refusal);
        if (!plugin.LoadError().empty()) prompts_.Log("Could not load " + path + ": " + plugin.LoadError());
        host_.Remove(&plugin);  // nothing refers to it yet
        return nullptr;
    }
    Connect(plugin, instrument);
    // Only instruments with this ID get their editor opened and closed once, and only when that
    // hook is set.
    if (instrument && plugin.uID() == plugin_ids::kEditorInit && OpenAndCloseEditor) OpenAndCloseEditor(plugin);
    prompts_.Log(std::string(instrument ? "VSTi plugin loaded, ID = " : "VST plugin loaded, ID = ") + plugin.uID());
    return &plugin;
}

void PluginLoader::LogOpeningFaults(const TVSTPlugIn& plugin) {
    for (const std::int32_t opcode : plugin.OpeningFaults())
        prompts_.Log("Warning: " + plugin.VSTFile + " crashed in " + vst::OpcodeName(opcode) +
                     " while opening; the call was ignored");
}

void PluginLoader::Connect(TVSTPlugIn& plugin, bool instrument) {
    plugin.SetBlockSizeAndSampleRate(kConnectBlockSize, host_.SampleRate());
    for (int i = 0; i < plugin.numInputs(); ++i) plugin.ConnectInput(i, true);
    // Effects feed a stereo bus: only their first two outputs are used.
    const int outputs = instrument ? plugin.numOutputs() : std::min(plugin.numOutputs(), 2);
    for (int i = 0; i < outputs; ++i) plugin.ConnectOutput(i, true);
    // The plug-in's events, raised on the user-interface thread when its calls are drained.
    plugin.OnAudioMasterIdle = [](TVSTPlugIn& p) { p.EditIdle(); };
    if (!instrument) return;
    plugin.OnAudioMasterProcessMidi = InstrumentMidi;
    plugin.OnAudioMasterAutomate = InstrumentAutomate;
    // Both edit lambdas look up InstrumentEdit when the event arrives, so the hook may be set
    // after connecting; they capture the loader, which must outlive these events.
    plugin.OnAudioMasterBeginEdit = [this](TVSTPlugIn& p, int index) {
        if (InstrumentEdit) InstrumentEdit(p, index, true);
    };
    plugin.OnAudioMasterEndEdit = [this](TVSTPlugIn& p, int index) {
        if (InstrumentEdit) InstrumentEdit(p, index, false);
    };
}

// Unlike LoadChecked, there is no file check and no kind check: a load exception is swallowed and
// Active() alone decides whether the instance is kept.
TVSTPlugIn* PluginLoader::FreshInstance(const std::string& path, bool instrument) {
    TVSTPlugIn& fresh = host_.Add();
    fresh.VSTFile = path;
    try {
        fresh.Load();
    } catch (const std::runtime_error&) {
    }
    LogOpeningFaults(fresh);
    if (!fresh.Active()) {
        host_.Remove(&fresh);
        return nullptr;
    }
    Connect(fresh, instrument);
    return &fresh;
}

TVSTPlugIn* PluginLoader::LoadInstrument(const std::string& path) { return LoadChecked(path, true); }
TVSTPlugIn* PluginLoader::LoadEffect(const std::string& path) { return LoadChecked(path, false); }

namespace {
FileDialogRequest PluginDialog(const std::string& folder) {
    FileDialogRequest request;
    request.title = plugin_messages::kOpenDialogTitle;
    request.filter = plugin_messages::kOpenDialogFilter;
    request.defaultExtension = "so";
    request.initialFolder = folder;
    return request;
}
}  // namespace

// nullopt when the dialog is cancelled or the chosen file no longer exists; `folder` changes only
// on success, to the chosen file's folder.
std::optional<std::string> PluginLoader::ChoosePluginFile(std::string& folder) {
    auto chosen = prompts_.ChooseOpenFile(PluginDialog(folder));
    if (!chosen || !FileExists(*chosen)) return std::nullopt;
    folder = FolderOf(*chosen);
    return chosen;
}

TVSTPlugIn* PluginLoader::LoadEffectIntoSlot(PluginSlot& slot, const std::string& path) {
    TVSTPlugIn* plugin = LoadEffect(path);
    if (!plugin) return nullptr;
    PlaceEffect(slot, *plugin, path);
    return plugin;
}

// Turns the slot on for both playback and rendering, takes replacing support from the plug-in's
// flag and applies the slot's stored program number.
void PluginLoader::PlaceEffect(PluginSlot& slot, TVSTPlugIn& plugin, const std::string& path) {
    slot.path = path;
    slot.id = plugin.UniqueId();
    slot.plugin = &plugin;
    slot.enabledForPlayback = true;
    slot.enabledForRendering = true;
    slot.canReplace = plugin.Has(TEffOption::eoCanReplacing);
    plugin.SetProgramNr(slot.program);
}

// The caller has taken it out of the song under the engine lock already, so no render
// holds it; the host takes it out of its collection under the lock and frees it after.
void PluginLoader::RemovePlugin(TVSTPlugIn* plugin) {
    if (!plugin) return;
    plugin->EditClose();
    host_.Remove(plugin);
}

// state.Clear() runs first, so a chunk plug-in leaves programData empty and a parameter plug-in
// leaves the chunk empty.
void PluginLoader::StoreState(TVSTPlugIn& plugin, PluginState& state, std::int32_t& program) {
    program = plugin.ProgramNr();
    state.Clear();
    if (plugin.Has(TEffOption::eoProgramChunks)) {
        state.chunk = plugin.GetChunk(true);
        return;
    }
    const int count = std::min(plugin.numParams(), limits::kMaxStoredParameters);
    // The max with 0 keeps a negative parameter count from becoming a huge size; each value is
    // stored as an eight-byte double.
    state.programData.resize(static_cast<std::size_t>(std::max(count, 0)) * 8);
    for (int i = 0; i < count; ++i) {
        const double value = plugin.GetParameter(i);
        std::memcpy(state.programData.data() + 8 * static_cast<std::size_t>(i), &value, 8);
    }
}

// Applies the chunk before the parameter values, while RestoreEffectState uses the opposite order;
// either part is skipped when it is empty.
void PluginLoader::RestoreInstrumentState(Channel& channel) {
    if (!channel.plugin) return;
    if (channel.plugin->Has(TEffOption::eoProgramChunks) && !channel.state.chunk.empty())
        channel.plugin->SetChunk(channel.state.chunk, true);
    if (!channel.state.programData.empty()) RestoreParameters(*channel.plugin, channel.state.programData);
}

void PluginLoader::RestoreEffectState(PluginSlot& slot) {
    if (!slot.plugin) return;
    if (!slot.state.programData.empty()) RestoreParameters(*slot.plugin, slot.state.programData);
    if (slot.plugin->Has(TEffOption::eoProgramChunks) && !slot.state.chunk.empty())
        slot.plugin->SetChunk(slot.state.chunk, true);
}

std::vector<std::string> PluginLoader::ProgramMenu(TVSTPlugIn& plugin) {
    std::vector<std::string> items;
    // At most 256 entries, each the program name, a space and its index, such as "Piano 3".
    const int count = std::min(plugin.numPrograms(), kMaxMenuPrograms);
    for (int i = 0; i < count; ++i) items.push_back(plugin.GetProgramNameIndexed(i) + " " + std::to_string(i));
    return items;
}

void PluginLoader::Randomize(TVSTPlugIn& plugin, std::mt19937& random) {
    // Each parameter changes with chance one in four, to (draw + 20) / 100, between 0.20 and 0.89;
    // a draw of 5 gives 0.25.
    std::uniform_int_distribution<int> oneInFour(0, 3);
    std::uniform_int_distribution<int> value(0, 69);
    const int count = std::min(plugin.numParams(), limits::kMaxStoredParameters);
    for (int i = 0; i < count; ++i)
        if (oneInFour(random) == 0) plugin.SetParameter(i, static_cast<float>(value(random) + 20) / 100.0f);
}

void PluginLoader::Panic() {
    for (const auto& plugin : host_.VSTPlugIns()) {
        plugin->EditClose();
        plugin->MainsChanged(false);
        plugin->MainsChanged(true);
        if (plugin->uID() == plugin_ids::kEditorInit && OpenAndCloseEditor) OpenAndCloseEditor(*plugin);
    }
}

void PluginLoader::ResetAll(double outputRate) {
    // Empties the host's collection first, then sets the output rate and a 4/4 signature at
    // position zero.
    host_.Clear();
    // A rate a plug-in set through the callback ends with it.
    host_.SetSampleRate(static_cast<float>(outputRate));
    TVstTimeInfo& time = host_.VstTimeInfo();
    time.SetTimeSignature(4, 4);
    time.SetSamplePos(0);
    time.SetPpqPos(0);
}

void PluginLoader::Report() {
    int instruments = 0, effects = 0, inactive = 0;
    // An inactive plug-in counts only as inactive; an active one with no inputs is an instrument,
    // any other an effect.
    for (const auto& plugin : host_.VSTPlugIns()) {
        if (!plugin->Active()) ++inactive;
        else if (plugin->numInputs() == 0) ++instruments;
        else ++effects;
    }
    prompts_.Log("----- Vst info -----");
    prompts_.Log("Active plugins: " + std::to_string(instruments + effects));
    prompts_.Log("  - instruments: " + std::to_string(instruments));
    prompts_.Log("  - effects: " + std::to_string(effects));
    prompts_.Log("Inactive: " + std::to_string(inactive));
}

bool PluginLoader::ProcessInstrument(Channel& channel, float** inputs, float** outputs, int frames) {
    if (!channel.plugin) return false;
    // The replacing call is used when the channel flags it; a notice is posted only when the call
    // failed and the plug-in reports a fault.
    const bool ok = channel.canReplace ? channel.plugin->ProcessReplacing(inputs, outputs, frames)
                                       : channel.plugin->Process(inputs, outputs, frames);
    // The render neither allocates nor logs: the line goes to the user-interface thread.
    if (!ok && channel.plugin->Faulted())
        channel.plugin->Host().Notices().Post(PluginNotice::LogLine("Warning: VSTi in ", channel.name, " misbehaved!"));
    return ok;
}

}  // namespace velmoran
