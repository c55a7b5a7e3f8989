#pragma once
// Where the settings are kept: the per-user file, or "portable_settings.ini" beside the
// program. Both are files of section [Velmoran]. The two modes differ in reading: the
// per-user store creates a missing value with its default (so a first start fills the
// file), the portable store only answers with the default.
//
// Reads and writes work on the document in memory; Flush() puts it on disk.

#include <cstdint>
#include <string>

#include "files/IniFile.h"

namespace velmoran {

enum class SettingsMode { PerUser, Portable };

class SettingsStore {
public:
    // Reads the file of `path` (missing or unreadable: no values yet).
    SettingsStore(SettingsMode mode, std::string path);

    SettingsMode Mode() const { return mode_; }
    const std::string& Path() const { return path_; }

    // The stored value, or `fallback` when there is none or it is no 32-bit integer.
    std::int32_t ReadInteger(const std::string& name, std::int32_t fallback);
    std::string ReadString(const std::string& name, const std::string& fallback);
    void WriteInteger(const std::string& name, std::int32_t value);
    // A text with a line break cannot be kept; the old value then stays.
    void WriteString(const std::string& name, const std::string& value);

    // Writes the file when something changed since it was read or last written, creating
    // its folder. False when writing failed (the file on disk is then as it was).
    bool Flush();

private:
    void Create(const std::string& name, const std::string& value);

    SettingsMode mode_;
    std::string path_;
    IniFile document_;
    bool changed_ = false;
};

}  // namespace velmoran
