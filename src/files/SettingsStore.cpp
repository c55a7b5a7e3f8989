/*
 * Keeps the settings as one ini document in memory, all values in a single section, plus a flag
 * telling whether that document differs from the file it came from. A read that finds no value
 * returns the caller's default, and in per-user mode also adds that default to the document
 * through Create. Writes skip values that are already stored, so only real changes set the flag.
 * Flush saves only when the flag is set, and clears it only after a successful save.
 */
#include "files/SettingsStore.h"

#include <charconv>
#include <filesystem>
#include <system_error>

#include "common/SafeFile.h"

namespace velmoran {
namespace {
constexpr char kSection[] = "Velmoran";
}

SettingsStore::SettingsStore(SettingsMode mode, std::string path)
    : mode_(mode), path_(std::move(path)), document_(IniFile::Load(path_)) {}

// The portable store never adds a missing value, so reading leaves its file as it was. A Set that
// refuses the value (returns false) leaves changed_ as it was.
void SettingsStore::Create(const std::string& name, const std::string& value) {
    if (mode_ == SettingsMode::PerUser && document_.Set(kSection, name, value)) changed_ = true;
}

std::int32_t SettingsStore::ReadInteger(const std::string& name, std::int32_t fallback) {
    const auto text = document_.Get(kSection, name);
    if (!text) {
        Create(name, std::to_string(fallback));
        return fallback;
    }
    std::int32_t value = 0;
    const char* end = text->data() + text->size();
    // A text with anything after the number, such as "44100x", stops before `end` and yields the
    // fallback. So do an empty text and a number outside the int32 range. Unlike a missing value,
    // such a bad value is not replaced in the document.
    const auto [stop, error] = std::from_chars(text->data(), end, value);
    return error == std::errc() && stop == end && !text->empty() ? value : fallback;
}

std::string SettingsStore::ReadString(const std::string& name, const std::string& fallback) {
    const auto text = document_.Get(kSection, name);
    if (!text) {
        Create(name, fallback);
        return fallback;
    }
    return *text;
}

void SettingsStore::WriteInteger(const std::string& name, std::int32_t value) {
    WriteString(name, std::to_string(value));
}

void SettingsStore::WriteString(const std::string& name, const std::string& value) {
    // Comparing first keeps an unchanged value from marking the document dirty. A WriteAll that
    // rewrites every setting then reaches the disk only if one of them differs.
    if (document_.Get(kSection, name) == value) return;
    if (document_.Set(kSection, name, value)) changed_ = true;
}

bool SettingsStore::Flush() {
    if (!changed_) return true;
    // With no path there is nowhere to save. changed_ stays set, so the unsaved values are not
    // forgotten.
    if (path_.empty()) return false;
    std::error_code ignored;
    // An error in creating the folder is ignored here. If the folder is still missing, Save fails
    // and Flush returns false.
    std::filesystem::create_directories(FolderOf(path_), ignored);
    if (!document_.Save(path_)) return false;
    changed_ = false;
    return true;
}

}  // namespace velmoran
