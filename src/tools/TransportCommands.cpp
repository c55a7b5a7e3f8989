#include "tools/TransportCommands.h"

namespace velmoran {

void TransportCommands::Locate(int measure, int step) {
    edits_.Locked([&] { engine_.transport().Locate(measure, step); });
    edits_.Notify({Change::Transport});
}

void TransportCommands::SetSelection(const Selection& selection) {
    selection_ = selection;
    // A selection holding nothing gives the loop nothing to run through.
    const int start = selection.Empty() ? -1 : selection.start;
    const int end = selection.Empty() ? -1 : selection.end;
    edits_.Locked([&] { engine_.transport().SetSelection(start, end); });
}

}  // namespace velmoran
