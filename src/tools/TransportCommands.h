#pragma once
// The transport commands the window gives besides play and pause: moving the play position
// (a right click in the channel view) and the one selection of the range commands, which is
// also the range loop playback runs through. Not undoable; each runs under the engine lock.

#include "engine/Engine.h"
#include "tools/EditPath.h"
#include "tools/Selection.h"

namespace velmoran {

class TransportCommands {
public:
    TransportCommands(EditPath& edits, Engine& engine) : edits_(edits), engine_(engine) {}

    // The play position goes to `measure` and `step`, the step made even (an odd step is
    // lowered by one), the tick at the step's start; playback goes on from there.
    void Locate(int measure, int step);

    // The selection the range commands work on; loop playback runs through its steps.
    const Selection& selection() const { return selection_; }
    void SetSelection(const Selection& selection);
    void ClearSelection() { SetSelection(Selection{}); }

private:
    EditPath& edits_;
    Engine& engine_;
    Selection selection_;
};

}  // namespace velmoran
