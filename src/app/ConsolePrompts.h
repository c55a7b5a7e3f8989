#pragma once
// Prompts for the subcommands: messages and log lines go to stderr, questions get fixed
// answers (listed by `velmoran --help`), file choosers are cancelled.

#include <cstdio>

#include "common/Prompts.h"

namespace velmoran {

class ConsolePrompts final : public Prompts {
public:
    explicit ConsolePrompts(std::FILE* stream = stderr) : stream_(stream) {}

    void ShowMessage(std::string_view text) override;
    Answer AskYesNo(std::string_view text) override;         // always Yes: keep the user's data
    Answer AskYesNoCancel(std::string_view text) override;   // always Cancel: change nothing
    void Log(std::string_view line) override;

private:
    void Line(std::string_view prefix, std::string_view text);
    std::FILE* stream_;
};

}  // namespace velmoran
