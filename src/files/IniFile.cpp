/*
 * Holds a settings file as a list of sections, each with parsed key/value lines and lines kept
 * verbatim, so that Text() rebuilds the file with unrecognised lines intact. Load starts with one
 * unnamed section for the lines above the first header. Get and Set use the first section and the
 * first key whose names match without regard to ASCII case. Save writes Text() through a temporary
 * file that is committed.
 */
#include "files/IniFile.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "common/SafeFile.h"

namespace velmoran {
namespace {

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    // A line of nothing but blanks trims to empty, and Load keeps such a line verbatim.
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // Only A to Z are folded; bytes outside ASCII must match exactly.
               auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

}  // namespace

IniFile IniFile::Load(const std::string& path) {
    IniFile ini;
    // The unnamed first section receives any lines before the first header, so sections_ is never
    // empty and back() below always has a section.
    ini.sections_.push_back({});
    std::ifstream in(path, std::ios::binary);
    std::string raw;
    for (bool first = true; std::getline(in, raw); first = false) {
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        // Editors that save UTF-8 may put a byte-order mark before the first section.
        if (first && raw.rfind("\xEF\xBB\xBF", 0) == 0) raw.erase(0, 3);
        const std::string line = Trim(raw);
        // "[]" is too short to be a header and "[ ]" has an empty name; both fall through and,
        // having no '=', are kept verbatim.
        if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
            const std::string name = Trim(line.substr(1, line.size() - 2));
            if (!name.empty()) {
                ini.sections_.push_back({name, {}});
                continue;
            }
        }
        const auto equals = line.find('=');
        const bool comment = !line.empty() && (line.front() == ';' || line.front() == '#');
        // A line that starts with '=' has no key, so, like comments and lines without '=', it is
        // stored verbatim with an empty key.
        if (equals == std::string::npos || equals == 0 || comment) {
            ini.sections_.back().lines.push_back({{}, {}, raw});
            continue;
        }
        const std::string key = Trim(line.substr(0, equals));
        if (key.empty()) {
            ini.sections_.back().lines.push_back({{}, {}, raw});
            continue;
        }
        // Parsed lines keep only the trimmed key and value, so "  Size = 4 " is written back as
        // "Size=4".
        ini.sections_.back().lines.push_back({key, Trim(line.substr(equals + 1)), {}});
    }
    return ini;
}

const IniFile::Section* IniFile::FindSection(const std::string& name) const {
    for (const Section& section : sections_)
        if (!section.name.empty() && SameName(section.name, name)) return &section;
    return nullptr;
}

IniFile::Section* IniFile::FindSection(const std::string& name) {
    return const_cast<Section*>(static_cast<const IniFile*>(this)->FindSection(name));
}

std::optional<std::string> IniFile::Get(const std::string& section, const std::string& key) const {
    const Section* found = FindSection(section);
    if (!found) return std::nullopt;
    for (const Line& line : found->lines)
        if (!line.key.empty() && SameName(line.key, key)) return line.value;
    return std::nullopt;
}

bool IniFile::Set(const std::string& section, const std::string& key, const std::string& value) {
    if (value.find_first_of("\r\n") != std::string::npos || key.empty()) return false;
    Section* found = FindSection(section);
    if (!found) {
        sections_.push_back({section, {}});
        found = &sections_.back();
    }
    for (Line& line : found->lines) {
        if (!line.key.empty() && SameName(line.key, key)) {
            line.value = value;
            return true;
        }
    }
    // New keys go right after the section's last value: lines kept as they stand after it
    // (blank lines, a comment above the next section) stay where they are.
    auto at = found->lines.end();
    while (at != found->lines.begin() && std::prev(at)->key.empty()) --at;
    // Example: a section holding "a=1", a blank line and "; next" inserts b after "a=1", giving
    // "a=1", "b=2", the blank line, "; next".
    found->lines.insert(at, {key, value, {}});
    return true;
}

std::string IniFile::Text() const {
    std::ostringstream out;
    for (const Section& section : sections_) {
        if (!section.name.empty()) out << '[' << section.name << "]\n";
        for (const Line& line : section.lines) {
            // Verbatim lines are written as read, minus a trailing CR and, on the first line, the
            // byte-order mark.
            if (line.key.empty()) out << line.text << '\n';
            else out << line.key << '=' << line.value << '\n';
        }
    }
    return out.str();
}

bool IniFile::Save(const std::string& path) const {
    const std::string text = Text();
    MakeWritable(path);
    AtomicFile file(path);
    if (!file.Open()) return false;
    if (std::fwrite(text.data(), 1, text.size(), file.Stream()) != text.size()) return false;
    return file.Commit();
}

}  // namespace velmoran
