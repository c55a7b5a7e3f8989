/*
 * Loads the plug-ins a song file refers to, and keeps each entry's stored library path, id and
 * state consistent with what is actually loaded. It covers each segment's channels (the instrument
 * path and every effect slot), plus the master slots. A missing library is located by a file
 * dialog, and the chosen path replaces every equal stored path. LoadSongPlugins gives every
 * segment fresh instances and drops stored state that belongs to a different plug-in.
 * RestorePluginStates and CaptureChannelStates move state between the song and those instances
 * after a load and before a save.
 */
#include "files/SongPlugins.h"

#include <algorithm>

#include "common/SafeFile.h"
#include "host/SegmentPluginStates.h"

namespace velmoran {
namespace {

// Hands out each stored path by reference so the callback can rewrite it in place. Each channel's
// instrument path is visited whatever the channel's kind.
template <typename Fn>
void ForEachStoredPath(Song& song, Fn&& fn) {
    for (int i = 0; i < song.SegmentCount(); ++i)
        for (Channel& c : song.At(i).channels) {
            fn(c.pluginPath);
            for (PluginSlot& slot : c.slots) fn(slot.path);
        }
    for (PluginSlot& slot : song.masterSlots) fn(slot.path);
}

// A library that exists but does not load keeps the slot's stored id and state, so that
// saving again loses nothing of them.
void LoadSlot(PluginSlot& slot, PluginLoader& loader) {
    // An empty or missing path leaves the slot untouched, with its stored id and state kept for
    // the next save.
    if (slot.path.empty() || !FileExists(slot.path)) return;
    const PluginId storedId = slot.id;
    // The state is taken out before the load, so it survives whatever the loader writes into the
    // slot.
    PluginState stored = std::move(slot.state);
    if (!loader.LoadEffectIntoSlot(slot, slot.path)) {
        slot.state = std::move(stored);
        return;
    }
    // After a successful load, the stored state goes back only if the new plug-in reports the same
    // id. If stored id A loads as id B, the stored state is dropped.
    if (slot.id == storedId) slot.state = std::move(stored);
}

}  // namespace

// One answer rewrites every equal path in all segments and master slots, so a library used in
// several places is asked for once.
bool LocateMissingPlugin(Song& song, const std::string& missingPath, Prompts& prompts) {
    FileDialogRequest request;
    request.title = "Please locate " + FileNameOf(missingPath);
    request.filter = "VST Plugins (*.so)|*.so";
    request.defaultExtension = "so";
    request.fileName = FileNameOf(missingPath);
    request.initialFolder = FolderOf(missingPath);
    const auto chosen = prompts.ChooseOpenFile(request);
    if (!chosen) return false;
    ForEachStoredPath(song, [&](std::string& path) {
        if (path == missingPath) path = *chosen;
    });
    return true;
}

void LocateMissingPlugins(Song& song, Prompts& prompts) {
    auto check = [&](const std::string& path) {
        // The path is copied because LocateMissingPlugin rewrites the very string it came from,
        // and a reference would change mid-walk and stop matching later equal paths. Once a path
        // is rewritten, later equal paths exist and are not asked again; after a cancel they are.
        if (!path.empty() && !FileExists(path)) LocateMissingPlugin(song, std::string(path), prompts);
    };
    for (int i = 0; i < song.SegmentCount(); ++i)
        for (int c = 0; c < limits::kChannels; ++c) {
            // Only Vsti channels have their instrument path checked; effect slots are checked on
            // every channel.
            if (song.At(i).channels[c].kind == ChannelKind::Vsti) check(song.At(i).channels[c].pluginPath);
            for (int k = 0; k < limits::kEffectSlots; ++k) check(song.At(i).channels[c].slots[k].path);
        }
    for (int k = 0; k < limits::kMasterSlots; ++k) check(song.masterSlots[k].path);
}

void LoadSongPlugins(Song& song, PluginLoader& loader) {
    for (int i = 0; i < song.SegmentCount(); ++i) {
        Segment& s = song.At(i);
        for (int c = 0; c < limits::kChannels; ++c) {
            Channel& channel = s.channels[c];
            if (channel.kind == ChannelKind::Vsti && !channel.pluginPath.empty() && FileExists(channel.pluginPath)) {
                // An instrument whose library is missing or fails to load keeps its stored id,
                // state and events.
                TVSTPlugIn* plugin = loader.LoadInstrument(channel.pluginPath);
                if (plugin) {
                    const PluginId id = plugin->UniqueId();
                    // Another plug-in now lives at that path: its stored state and the
                    // controller events meant for the old one no longer apply.
                    if (id != channel.pluginId) {
                        channel.state.Clear();
                        events::ClearChannel(s.events, c);
                    }
                    channel.pluginId = id;
                    channel.plugin = plugin;
                    channel.canReplace = plugin->Has(TEffOption::eoCanReplacing);
                    // A negative stored program is raised to 0 before it is selected (-1 becomes
                    // 0).
                    channel.sampleOrProgram = std::max(channel.sampleOrProgram, 0);
                    plugin->SetProgramNr(channel.sampleOrProgram);
                }
            }
            // Effect slots load for every channel, whatever its kind.
            for (PluginSlot& slot : channel.slots) LoadSlot(slot, loader);
        }
    }
    for (PluginSlot& slot : song.masterSlots) LoadSlot(slot, loader);
}

void RestorePluginStates(Song& song) {
    for (PluginSlot& slot : song.masterSlots) PluginLoader::RestoreEffectState(slot);
    for (int i = 0; i < song.SegmentCount(); ++i)
        for (Channel& c : song.At(i).channels) {
            PluginLoader::RestoreInstrumentState(c);
            for (PluginSlot& slot : c.slots) PluginLoader::RestoreEffectState(slot);
        }
}

void CaptureChannelStates(Song& song, PluginLoader& loader) {
    for (PluginSlot& slot : song.masterSlots) {
        // The state is cleared first, so a master slot with no plug-in ends with empty state.
        slot.state.Clear();
        if (slot.plugin) PluginLoader::StoreState(*slot.plugin, slot.state, slot.program);
    }
    for (int i = 0; i < song.SegmentCount(); ++i) segment_plugins::Snapshot(song.At(i));
}

}  // namespace velmoran
