/*
 * Routes incoming controller moves to the instrument of the current editor channel. The channel
 * must hold a plug-in, the learn dialog may take the move instead, and otherwise the MIDI-learn
 * table picks the parameter, which is set and then recorded through the transport.
 */
#include "engine/ControllerInput.h"

#include "host/TVSTPlugIn.h"

namespace velmoran {

int ControllerInput::ParameterFor(const MidiLearnTable* table, const PluginId& id, int controller) {
    if (table != nullptr)
        for (int i = 0; i < MidiLearnTable::kEntries; ++i) {
            const MidiLearnEntry& entry = table->Entry(i);
            // The first matching entry wins; only the low eight bits index its map, so controller
            // 300 reads entry 44.
            if (entry.Matches(id)) return entry.map[static_cast<std::size_t>(controller & 0xFF)];
        }
    // With no table or no matching entry, the controller number is the parameter.
    return controller;
}

void ControllerInput::ControllerIn(int controller, double value) {
    const int channel = EditorChannel.load(std::memory_order_relaxed);
    if (channel < 0 || channel >= limits::kChannels) return;
    const Channel& strip = song_.Current().channels[channel];
    TVSTPlugIn* instrument = strip.kind == ChannelKind::Vsti ? strip.plugin : nullptr;
    if (instrument == nullptr) return;
    // The dialog takes a move only when the editor channel holds an instrument.
    if (LearnDialogShowing.load(std::memory_order_relaxed)) {
        ChosenController.store(controller, std::memory_order_relaxed);
        return;
    }
    const int parameter = ParameterFor(table_, strip.pluginId, controller);
    // Plug-ins index their parameters unchecked; a controller bound to nothing the
    // instrument has (say controller 74 on an instrument of 20 parameters) does nothing.
    if (parameter >= instrument->numParams()) return;
    instrument->SetParameter(parameter, static_cast<float>(value));
    transport_.RecordIncomingController(channel, parameter, value);
}

}  // namespace velmoran
