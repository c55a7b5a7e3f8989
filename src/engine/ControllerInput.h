#pragma once
// Controller moves from the MIDI input. They set a parameter of the instrument whose editor
// is current, the one its MIDI-learn entry binds to the controller (the parameter of the
// same number while nothing is learned), and are recorded like knob moves. While the
// MIDI-learn dialog shows, a move only becomes the controller the dialog offers to bind.
// The render applies the moves when it drains the live input at the start of a buffer.

#include <atomic>

#include "engine/ChannelVoices.h"
#include "engine/Transport.h"
#include "host/MidiLearnTable.h"
#include "song/Song.h"

namespace velmoran {

class ControllerInput final : public LiveControllerHandler {
public:
    ControllerInput(Song& song, Transport& transport) : song_(song), transport_(transport) {}

    // The window's MIDI-learn table; without one every controller sets its own number.
    void UseTable(const MidiLearnTable* table) { table_ = table; }

    // The channel whose instrument editor is current; -1: none, and moves do nothing.
    std::atomic<int> EditorChannel{-1};
    // Set by the MIDI-learn dialog while it shows; it reads the chosen controller (-1: none).
    std::atomic<bool> LearnDialogShowing{false};
    std::atomic<int> ChosenController{-1};

    void ControllerIn(int controller, double value) override;

    // The parameter that `controller` sets on the plug-in `id`.
    static int ParameterFor(const MidiLearnTable* table, const PluginId& id, int controller);

private:
    Song& song_;
    Transport& transport_;
    const MidiLearnTable* table_ = nullptr;
};

}  // namespace velmoran
