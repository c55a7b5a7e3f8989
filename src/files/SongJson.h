#pragma once
// The song as JSON, for `velmoran info --json` and the tools that read it. Key names are
// an interface: other tools depend on them. Floats are printed in their shortest form that
// reads back to the same value.

#include <string>

#include "song/Song.h"

namespace velmoran {

std::string SongToJson(const Song& song);

}  // namespace velmoran
