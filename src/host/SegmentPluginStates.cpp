/*
 * Moves plug-in state between a segment's song data and its loaded instances. Snapshot asks
 * SavesOwnState for each channel, and for each channel it approves it stores the program and state
 * of the instrument and of every effect slot. RestoreForPlay hands that state back through the
 * loader and puts instruments driven by program changes back on their stored program. Resume
 * switches every plug-in on again.
 */
#include "host/SegmentPluginStates.h"

#include <algorithm>

#include "host/PluginLoader.h"
#include "host/TVSTPlugIn.h"

namespace velmoran::segment_plugins {

void StoreChannelState(Channel& channel) {
    if (channel.plugin) PluginLoader::StoreState(*channel.plugin, channel.state, channel.sampleOrProgram);
    for (PluginSlot& slot : channel.slots)
        if (slot.plugin) PluginLoader::StoreState(*slot.plugin, slot.state, slot.program);
}

// A channel with no controller events always saves. A driven channel saves only when it is a Vsti
// whose plug-in reports a program other than the stored one and none of its events is a program
// change.
bool SavesOwnState(const Channel& channel, int c, std::span<const ControllerEvent> events) {
    bool driven = false, programChanges = false;
    for (const ControllerEvent& e : events) {
        if (e.channel != c) continue;
        driven = true;
        programChanges = programChanges || e.controller == controller::kProgramChange;
    }
    const bool programMoved = channel.kind == ChannelKind::Vsti && channel.plugin &&
                              channel.plugin->ProgramNr() != channel.sampleOrProgram && !programChanges;
    return !driven || programMoved;
}

void Snapshot(Segment& s) {
    for (int c = 0; c < limits::kChannels; ++c)
        if (SavesOwnState(s.channels[c], c, s.events.Items())) StoreChannelState(s.channels[c]);
}

bool ShouldRestoreOnPlay(const Channel& channel) {
    return channel.plugin && !channel.pluginPath.empty() && channel.plugin->uID() != plugin_ids::kNoRestoreOnPlay;
}

void RestoreForPlay(Segment& segment) {
    for (int c = 0; c < limits::kChannels; ++c) {
        Channel& channel = segment.channels[c];
        if (ShouldRestoreOnPlay(channel)) PluginLoader::RestoreInstrumentState(channel);
        if (channel.plugin && events::HasProgramChanges(segment.events, c))
            channel.plugin->SetProgramNr(std::max(channel.sampleOrProgram, 0));
        for (PluginSlot& slot : channel.slots) PluginLoader::RestoreEffectState(slot);
    }
}

void Resume(Segment& segment) {
    for (Channel& channel : segment.channels) {
        if (channel.plugin && channel.plugin->uID() != plugin_ids::kEditorInit) channel.plugin->MainsChanged(true);
        for (PluginSlot& slot : channel.slots)
            if (slot.plugin) slot.plugin->MainsChanged(true);
    }
}

}  // namespace velmoran::segment_plugins
