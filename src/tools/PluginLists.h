#pragma once
// The parameter and program lists that the editing dialogs offer for a channel's
// instrument, as "number: name" lines.

#include <string>
#include <vector>

#include "song/Song.h"

namespace velmoran {

// The instrument of an instrument channel when one is loaded and active, else nullptr.
TVSTPlugIn* LoadedInstrument(const Channel& channel);

// One line per parameter: "<index>: <name>".
std::vector<std::string> ParameterList(TVSTPlugIn& plugin);
// One line per program, at most 256: "<index>: <name>".
std::vector<std::string> ProgramList(TVSTPlugIn& plugin);

// "<index>: <name>" of one parameter or program.
std::string ParameterText(TVSTPlugIn& plugin, int index);
std::string ProgramText(TVSTPlugIn& plugin, int index);

}  // namespace velmoran
