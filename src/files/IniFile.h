#pragma once
// A settings file of "[section]" lines and "key=value" lines. Section and key names
// match without regard to ASCII case; values are taken without the blanks around them.
// Lines that are neither (comments, damaged lines) are kept as they stand when the
// file is written back, and never yield a value.

#include <optional>
#include <string>
#include <vector>

namespace velmoran {

class IniFile {
public:
    // Reads `path`; a missing or unreadable file gives an empty document.
    static IniFile Load(const std::string& path);

    std::optional<std::string> Get(const std::string& section, const std::string& key) const;
    // Adds or replaces a value. A value with a line break cannot be one line of the file,
    // so it is refused (false) and the old value stays.
    bool Set(const std::string& section, const std::string& key, const std::string& value);

    // Writes the document to `path` through a temporary file; false when that failed.
    bool Save(const std::string& path) const;
    std::string Text() const;

private:
    struct Line {
        std::string key;    // empty: `text` is kept as it stands
        std::string value;
        std::string text;
    };
    struct Section {
        std::string name;   // empty for the lines before the first section
        std::vector<Line> lines;
    };

    Section* FindSection(const std::string& name);
    const Section* FindSection(const std::string& name) const;

    std::vector<Section> sections_;
};

}  // namespace velmoran
