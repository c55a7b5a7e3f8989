#include "files/SongPlugins.h"

#include <algorithm>
#include <cstring>

#include "common/SafeFile.h"

namespace velmoran {
namespace {

template <typename Fn>
void ForEachStoredPath(Song& song, Fn&& fn) {
    for (int i = 0; i < song.SegmentCount(); ++i)
        for (Channel& c : song.At(i).channels) {
            fn(c.pluginPath, true, c.kind);
            for (PluginSlot& slot : c.slots) fn(slot.path, false, c.kind);
        }
    for (PluginSlot& slot : song.masterSlots) fn(slot.path, false, ChannelKind::Drum);
}

void LogFailure(Prompts& prompts, const std::string& path, const std::string& error) {
    prompts.Log("Could not load " + path + ": " + error);
}

bool LoadEffect(PluginSlot& slot, PluginHost& host, Prompts& prompts) {
    if (slot.path.empty() || !FileExists(slot.path)) return false;
    std::string error;
    TVSTPlugIn* plugin = host.Load(slot.path, PluginRole::Effect, error);
    if (!plugin) {
        LogFailure(prompts, slot.path, error);
        return false;
    }
    const PluginId id = host.UniqueId(*plugin);
    if (id != slot.id) slot.state.Clear();
    slot.id = id;
    slot.plugin = plugin;
    slot.canReplace = host.CanReplace(*plugin);
    slot.enabledForPlayback = true;
    slot.enabledForRendering = true;
    host.SetProgram(*plugin, slot.program);
    return true;
}

void RestoreParameters(PluginHost& host, TVSTPlugIn& plugin, const std::vector<std::uint8_t>& data) {
    const int stored = static_cast<int>(data.size() / 8);
    const int count = std::min({host.ParameterCount(plugin), limits::kMaxStoredParameters, stored});
    for (int i = 0; i < count; ++i) {
        double value;
        std::memcpy(&value, data.data() + 8 * i, 8);
        host.SetParameter(plugin, i, static_cast<float>(value));
    }
}

void RestoreEffect(PluginHost& host, PluginSlot& slot) {
    if (!slot.plugin) return;
    if (!slot.state.programData.empty()) RestoreParameters(host, *slot.plugin, slot.state.programData);
    if (host.KeepsChunks(*slot.plugin) && !slot.state.chunk.empty())
        host.SetProgramChunk(*slot.plugin, slot.state.chunk);
}

}  // namespace

bool LocateMissingPlugin(Song& song, const std::string& missingPath, Prompts& prompts) {
    FileDialogRequest request;
    request.title = "Please locate " + FileNameOf(missingPath);
    request.filter = "VST Plugins (*.so)|*.so";
    request.defaultExtension = "so";
    request.fileName = FileNameOf(missingPath);
    request.initialFolder = FolderOf(missingPath);
    const auto chosen = prompts.ChooseOpenFile(request);
    if (!chosen) return false;
    ForEachStoredPath(song, [&](std::string& path, bool, ChannelKind) {
        if (path == missingPath) path = *chosen;
    });
    return true;
}

void LocateMissingPlugins(Song& song, Prompts& prompts) {
    auto check = [&](const std::string& path) {
        if (!path.empty() && !FileExists(path)) LocateMissingPlugin(song, std::string(path), prompts);
    };
    for (int i = 0; i < song.SegmentCount(); ++i)
        for (int c = 0; c < limits::kChannels; ++c) {
            Channel& channel = song.At(i).channels[c];
            if (channel.kind == ChannelKind::Vsti) check(channel.pluginPath);
            for (int k = 0; k < limits::kEffectSlots; ++k) check(song.At(i).channels[c].slots[k].path);
        }
    for (int k = 0; k < limits::kMasterSlots; ++k) check(song.masterSlots[k].path);
}

void LoadSongPlugins(Song& song, PluginHost& host, Prompts& prompts) {
    for (int i = 0; i < song.SegmentCount(); ++i) {
        Segment& s = song.At(i);
        for (int c = 0; c < limits::kChannels; ++c) {
            Channel& channel = s.channels[c];
            if (channel.kind == ChannelKind::Vsti && !channel.pluginPath.empty() &&
                FileExists(channel.pluginPath)) {
                std::string error;
                TVSTPlugIn* plugin = host.Load(channel.pluginPath, PluginRole::Instrument, error);
                if (plugin) {
                    const PluginId id = host.UniqueId(*plugin);
                    if (id != channel.pluginId) {
                        channel.state.Clear();
                        events::ClearChannel(s.events, c);
                    }
                    channel.pluginId = id;
                    channel.plugin = plugin;
                    channel.canReplace = host.CanReplace(*plugin);
                    channel.sampleOrProgram = std::max(channel.sampleOrProgram, 0);
                    host.SetProgram(*plugin, channel.sampleOrProgram);
                } else {
                    LogFailure(prompts, channel.pluginPath, error);
                }
                prompts.ProgressStep();
            }
            for (PluginSlot& slot : channel.slots)
                if (LoadEffect(slot, host, prompts)) prompts.ProgressStep();
        }
    }
    for (PluginSlot& slot : song.masterSlots) LoadEffect(slot, host, prompts);
}

void RestorePluginStates(Song& song, PluginHost& host) {
    for (PluginSlot& slot : song.masterSlots) RestoreEffect(host, slot);
    for (int i = 0; i < song.SegmentCount(); ++i)
        for (Channel& c : song.At(i).channels) {
            if (c.plugin) {
                if (host.KeepsChunks(*c.plugin) && !c.state.chunk.empty())
                    host.SetProgramChunk(*c.plugin, c.state.chunk);
                if (!c.state.programData.empty()) RestoreParameters(host, *c.plugin, c.state.programData);
            }
            for (PluginSlot& slot : c.slots) RestoreEffect(host, slot);
        }
}

void StorePluginState(PluginHost& host, TVSTPlugIn& plugin, PluginState& state, std::int32_t& program) {
    program = host.Program(plugin);
    state.Clear();
    if (host.KeepsChunks(plugin)) {
        state.chunk = host.ProgramChunk(plugin);
        return;
    }
    const int count = std::min(host.ParameterCount(plugin), limits::kMaxStoredParameters);
    state.programData.resize(static_cast<std::size_t>(count) * 8);
    for (int i = 0; i < count; ++i) {
        const double value = host.Parameter(plugin, i);
        std::memcpy(state.programData.data() + 8 * i, &value, 8);
    }
}

void CaptureChannelStates(Song& song, PluginHost& host) {
    for (PluginSlot& slot : song.masterSlots) {
        slot.state.Clear();
        if (slot.plugin) StorePluginState(host, *slot.plugin, slot.state, slot.program);
    }
    for (int i = 0; i < song.SegmentCount(); ++i) {
        Segment& s = song.At(i);
        for (int c = 0; c < limits::kChannels; ++c) {
            Channel& channel = s.channels[c];
            const bool driven = events::ChannelHasEvents(s.events, c);
            const bool programMoved = channel.kind == ChannelKind::Vsti && channel.plugin &&
                                      host.Program(*channel.plugin) != channel.sampleOrProgram &&
                                      !events::HasProgramChanges(s.events, c);
            if (driven && !programMoved) continue;
            if (channel.plugin) StorePluginState(host, *channel.plugin, channel.state, channel.sampleOrProgram);
            for (PluginSlot& slot : channel.slots)
                if (slot.plugin) StorePluginState(host, *slot.plugin, slot.state, slot.program);
        }
    }
}

}  // namespace velmoran
