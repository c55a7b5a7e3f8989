#pragma once
// `velmoran plugin-info`: a plug-in loaded as the host loads it, described as JSON.

#include <string>

#include "host/TVSTPlugIn.h"

namespace velmoran {

// The plug-in's identity, counts, program and parameter names, option flags, the verdicts
// of the instrument and effect loading rules, and the calls that faulted while it was
// opened ("faults", opcode names). Key names are an interface.
std::string PluginInfoToJson(TVSTPlugIn& plugin);

}  // namespace velmoran
