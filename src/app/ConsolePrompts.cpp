#include "app/ConsolePrompts.h"

#include <string>

namespace velmoran {

void ConsolePrompts::Line(std::string_view prefix, std::string_view text) {
    // Messages keep their Windows line breaks in the files; on a terminal one break is enough.
    std::string clean(text);
    for (std::size_t pos; (pos = clean.find("\r\n")) != std::string::npos;) clean.erase(pos, 1);
    std::fprintf(stream_, "%.*s%s\n", static_cast<int>(prefix.size()), prefix.data(), clean.c_str());
}

void ConsolePrompts::ShowMessage(std::string_view text) { Line("", text); }

Answer ConsolePrompts::AskYesNo(std::string_view text) {
    Line("", text);
    Line("", "(answered Yes)");
    return Answer::Yes;
}

Answer ConsolePrompts::AskYesNoCancel(std::string_view text) {
    Line("", text);
    Line("", "(answered Cancel)");
    return Answer::Cancel;
}

void ConsolePrompts::Log(std::string_view line) { Line("", line); }

}  // namespace velmoran
