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
// A plug-in that must see its editor once before it plays properly.
constexpr char kEditorInitId[] = "6699";
// An instrument that must not get its stored state back when playback starts.
constexpr char kNoRestoreOnPlayId[] = "312d";

void RestoreParameters(TVSTPlugIn& plugin, const std::vector<std::uint8_t>& data) {
    const int count = std::min({plugin.numParams(), limits::kMaxStoredParameters, static_cast<int>(data.size() / 8)});
    for (int i = 0; i < count; ++i) {
        double value;
        std::memcpy(&value, data.data() + 8 * static_cast<std::size_t>(i), 8);
        plugin.SetParameter(i, static_cast<float>(value));
    }
}

}  // namespace

std::string InstrumentRefusal(TVSTPlugIn& plugin) {
    if (plugin.Has(TEffOption::eoIsSynth) || plugin.numInputs() == 0) return "";
    return plugin_messages::kNotAnInstrument;
}

std::string EffectRefusal(TVSTPlugIn& plugin) {
    if (!plugin.Active()) return "Opening failed: this is not a valid VST plugin!";
    if (plugin.numInputs() == 0 || plugin.Has(TEffOption::eoIsSynth)) return plugin_messages::kInstrumentNotEffect;
    if (plugin.numInputs() == 1) return plugin_messages::kMonoEffect;
    return "";
}

PluginLoader::PluginLoader(TVSTHost& host, Prompts& prompts) : host_(host), prompts_(prompts) {}

TVSTPlugIn* PluginLoader::LoadChecked(const std::string& path, bool instrument) {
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
    if (instrument && plugin.uID() == kEditorInitId && OpenAndCloseEditor) OpenAndCloseEditor(plugin);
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
    if (instrument) plugin.OnAudioMasterProcessMidi = InstrumentMidi;
}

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

TVSTPlugIn* PluginLoader::LoadInstrumentIntoChannel(Song& song, int segment, int channelIndex,
                                                     const std::string& path) {
    if (!FileExists(path)) return nullptr;
    Segment& s = song.At(segment);
    Channel& channel = s.channels[channelIndex];
    events::ClearChannel(s.events, channelIndex);
    const std::string oldName = channel.plugin ? channel.plugin->GetEffectName() : "";
    RemovePlugin(channel.plugin);
    channel.plugin = nullptr;
    channel.state.Clear();

    TVSTPlugIn* plugin = LoadInstrument(path);
    if (!plugin) return nullptr;
    channel.kind = ChannelKind::Vsti;
    channel.pluginPath = path;
    channel.pluginId = plugin->UniqueId();
    channel.plugin = plugin;
    if (channel.sampleOrProgram == -1) channel.sampleOrProgram = 0;
    plugin->SetProgramNr(channel.sampleOrProgram);
    channel.canReplace = plugin->Has(TEffOption::eoCanReplacing);
    if (channel.name == std::to_string(channelIndex + 1) || (!oldName.empty() && channel.name == oldName))
        channel.name = FitToField(Cp1252ToUtf8(plugin->GetEffectName()), limits::kChannelNameWidth);
    return plugin;
}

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

TVSTPlugIn* PluginLoader::ChooseInstrumentForChannel(Song& song, int segment, int channel, std::string& folder) {
    const auto chosen = prompts_.ChooseOpenFile(PluginDialog(folder));
    if (!chosen || !FileExists(*chosen)) return nullptr;
    folder = FolderOf(*chosen);
    return LoadInstrumentIntoChannel(song, segment, channel, *chosen);
}

TVSTPlugIn* PluginLoader::LoadEffectIntoSlot(PluginSlot& slot, const std::string& path) {
    TVSTPlugIn* plugin = LoadEffect(path);
    if (!plugin) return nullptr;
    slot.path = path;
    slot.id = plugin->UniqueId();
    slot.plugin = plugin;
    slot.enabledForPlayback = true;
    slot.enabledForRendering = true;
    slot.canReplace = plugin->Has(TEffOption::eoCanReplacing);
    plugin->SetProgramNr(slot.program);
    return plugin;
}

TVSTPlugIn* PluginLoader::ChooseEffectForSlot(PluginSlot& slot, std::string& folder) {
    const auto chosen = prompts_.ChooseOpenFile(PluginDialog(folder));
    if (!chosen || !FileExists(*chosen)) return nullptr;
    folder = FolderOf(*chosen);
    return LoadEffectIntoSlot(slot, *chosen);
}

// The item stays in the collection, inactive: the engine may still hold it for the
// buffer it is rendering. ResetAll frees it.
void PluginLoader::RemovePlugin(TVSTPlugIn* plugin) {
    if (!plugin) return;
    plugin->EditClose();
    plugin->Unload();
}

void PluginLoader::UnloadInstrument(Song& song, int segment, int channelIndex) {
    Segment& s = song.At(segment);
    Channel& channel = s.channels[channelIndex];
    events::ClearChannel(s.events, channelIndex);
    channel.state.Clear();
    RemovePlugin(channel.plugin);
    channel.plugin = nullptr;
}

void PluginLoader::RemoveEffect(PluginSlot& slot) {
    RemovePlugin(slot.plugin);
    slot = PluginSlot{};
}

void PluginLoader::StoreState(TVSTPlugIn& plugin, PluginState& state, std::int32_t& program) {
    program = plugin.ProgramNr();
    state.Clear();
    if (plugin.Has(TEffOption::eoProgramChunks)) {
        state.chunk = plugin.GetChunk(true);
        return;
    }
    const int count = std::min(plugin.numParams(), limits::kMaxStoredParameters);
    state.programData.resize(static_cast<std::size_t>(std::max(count, 0)) * 8);
    for (int i = 0; i < count; ++i) {
        const double value = plugin.GetParameter(i);
        std::memcpy(state.programData.data() + 8 * static_cast<std::size_t>(i), &value, 8);
    }
}

void PluginLoader::StoreChannelState(Channel& channel) {
    if (channel.plugin) StoreState(*channel.plugin, channel.state, channel.sampleOrProgram);
    for (PluginSlot& slot : channel.slots)
        if (slot.plugin) StoreState(*slot.plugin, slot.state, slot.program);
}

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
    const int count = std::min(plugin.numPrograms(), kMaxMenuPrograms);
    for (int i = 0; i < count; ++i) items.push_back(plugin.GetProgramNameIndexed(i) + " " + std::to_string(i));
    return items;
}

void PluginLoader::ChooseProgram(Song& song, int segment, int channelIndex, int program, bool playing) {
    Segment& s = song.At(segment);
    Channel& channel = s.channels[channelIndex];
    if (!channel.plugin) return;
    channel.plugin->SetProgramNr(program);
    channel.sampleOrProgram = program;
    StoreChannelState(channel);
    if (!playing) SnapshotSegment(s);
}

void PluginLoader::SnapshotSegment(Segment& s) {
    for (int c = 0; c < limits::kChannels; ++c) {
        Channel& channel = s.channels[c];
        const bool driven = events::ChannelHasEvents(s.events, c);
        const bool programMoved = channel.kind == ChannelKind::Vsti && channel.plugin &&
                                  channel.plugin->ProgramNr() != channel.sampleOrProgram &&
                                  !events::HasProgramChanges(s.events, c);
        if (!driven || programMoved) StoreChannelState(channel);
    }
}

void PluginLoader::Randomize(TVSTPlugIn& plugin, std::mt19937& random) {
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
        if (plugin->uID() == kEditorInitId && OpenAndCloseEditor) OpenAndCloseEditor(*plugin);
    }
}

void PluginLoader::ResetAll(double outputRate) {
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

void PluginLoader::ResumeSegment(Segment& segment) {
    for (Channel& channel : segment.channels) {
        if (channel.plugin && channel.plugin->uID() != kEditorInitId) channel.plugin->MainsChanged(true);
        for (PluginSlot& slot : channel.slots)
            if (slot.plugin) slot.plugin->MainsChanged(true);
    }
}

bool PluginLoader::ShouldRestoreOnPlay(const Channel& channel) {
    return channel.plugin && !channel.pluginPath.empty() && channel.plugin->uID() != kNoRestoreOnPlayId;
}

void PluginLoader::RestoreSegmentForPlay(Segment& segment) {
    for (int c = 0; c < limits::kChannels; ++c) {
        Channel& channel = segment.channels[c];
        if (ShouldRestoreOnPlay(channel)) RestoreInstrumentState(channel);
        if (channel.plugin && events::HasProgramChanges(segment.events, c))
            channel.plugin->SetProgramNr(std::max(channel.sampleOrProgram, 0));
        for (PluginSlot& slot : channel.slots) RestoreEffectState(slot);
    }
}

bool PluginLoader::ProcessInstrument(Channel& channel, float** inputs, float** outputs, int frames, Prompts& log) {
    if (!channel.plugin) return false;
    const bool ok = channel.canReplace ? channel.plugin->ProcessReplacing(inputs, outputs, frames)
                                       : channel.plugin->Process(inputs, outputs, frames);
    if (!ok && channel.plugin->Faulted()) log.Log("Warning: VSTi in " + channel.name + " misbehaved!");
    return ok;
}

void PluginLoader::CloseSegmentPlugins(Song& song, int segment) {
    for (Channel& channel : song.At(segment).channels) {
        RemovePlugin(channel.plugin);
        channel.plugin = nullptr;
        for (PluginSlot& slot : channel.slots) {
            RemovePlugin(slot.plugin);
            slot.plugin = nullptr;
        }
    }
}

int PluginLoader::DuplicateSegment(Song& song, int source) {
    prompts_.Log("Duping segment " + song.At(source).name + "...");
    SnapshotSegment(song.At(source));
    prompts_.Log("VST Program settings saved");
    const int index = song.CreateSegment();
    if (index < 0) return -1;
    Segment& copy = song.At(index);
    song.CopySegment(source, index);
    copy.name = FitToField(song.At(source).name + " copy", limits::kSegmentNameWidth);
    // Every plug-in of the copy is a fresh instance that gets the source's stored state.
    for (Channel& channel : copy.channels) {
        if (channel.plugin) {
            channel.plugin = FreshInstance(channel.plugin->VSTFile, true);
            if (channel.plugin) {
                channel.plugin->SetProgramNr(std::max(channel.sampleOrProgram, 0));
                RestoreInstrumentState(channel);
            }
        }
        for (PluginSlot& slot : channel.slots) {
            if (!slot.plugin) continue;
            slot.plugin = FreshInstance(slot.plugin->VSTFile, false);
            if (slot.plugin) {
                slot.plugin->SetProgramNr(slot.program);
                RestoreEffectState(slot);
            }
        }
    }
    prompts_.Log("VST plugins and settings duped and initialized");
    return index;
}

}  // namespace velmoran
