#pragma once
// Runs a shell command line for tests of the program's subcommands.

#include <cstdio>
#include <string>
#include <sys/wait.h>

#include "support/TempDir.h"

namespace velmoran::test {

struct CommandResult {
    int status;
    std::string out;
    std::string err;
};

// Captures stdout, and stderr through a file in `scratch`.
inline CommandResult RunCommand(const std::string& command, const TempDir& scratch) {
    const std::string errFile = scratch.File("stderr.txt");
    std::FILE* pipe = ::popen((command + " 2>'" + errFile + "'").c_str(), "r");
    CommandResult run{-1, {}, {}};
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.out.append(buffer, n);
    run.status = WEXITSTATUS(::pclose(pipe));
    const auto err = ReadBytes(errFile);
    run.err.assign(err.begin(), err.end());
    return run;
}

}  // namespace velmoran::test
