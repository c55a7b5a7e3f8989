/*
 * Shared argument helpers for the subcommands: a usage report on stderr that yields exit status 2,
 * and a reader for bounded whole-number option values.
 */
#include "app/CommandLine.h"

#include <cstdio>
#include <stdexcept>

namespace velmoran {

int UsageError(const char* command, const std::string& problem, const char* usage) {
    std::fprintf(stderr, "%s: %s\n%s", command, problem.c_str(), usage);
    return 2;
}

// The index moves to the value before parsing, so on failure it already points at the bad value;
// the consumed count rejects trailing text such as "12x".
bool NumberOption(const std::vector<std::string>& args, std::size_t& i, int min, int max, int& value) {
    if (i + 1 >= args.size()) return false;
    try {
        std::size_t used = 0;
        value = std::stoi(args[++i], &used);
        return used == args[i].size() && value >= min && value <= max;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace velmoran
