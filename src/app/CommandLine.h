#pragma once
// What the subcommands share in reading their arguments.

#include <string>
#include <vector>

namespace velmoran {

// Tells what was wrong with the arguments of `command` and how to call it; returns the
// exit status for wrong arguments (2).
int UsageError(const char* command, const std::string& problem, const char* usage);

// Reads the value after the option at args[i] (advancing i) as a whole number within
// min..max; false when it is missing, not a number or out of range.
bool NumberOption(const std::vector<std::string>& args, std::size_t& i, int min, int max, int& value);

}  // namespace velmoran
