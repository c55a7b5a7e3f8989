/*
 * Derives the settings, data and template-song paths from an environment snapshot that
 * FolderEnvironment::FromProcess takes once. ProgramFolders itself reads no environment variables,
 * so it can be given any environment. Each path has a portable form beside the program and an XDG
 * form under the config or data home, chosen per call by the `portable` flag. Join returns an
 * empty path for an empty folder, so an unknown home gives empty paths rather than relative ones.
 */
#include "files/ProgramFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "common/SafeFile.h"

namespace velmoran {
namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable and an empty one both come back as an empty string.
    return value ? value : "";
}

// A file of an unknown folder is no file at all, rather than one in the working folder.
std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return {};
    // Example: "/home/a/" and "/home/a" joined with "x" both give "/home/a/x".
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace

FolderEnvironment FolderEnvironment::FromProcess() {
    FolderEnvironment environment;
    environment.home = Environment("HOME");
    if (environment.home.empty()) {
        // Without HOME, the password database entry for the real user ID supplies the home folder.
        if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir) environment.home = user->pw_dir;
    }
    // XDG says relative values are to be ignored.
    environment.configHome = Environment("XDG_CONFIG_HOME");
    if (!environment.configHome.empty() && environment.configHome.front() != '/') environment.configHome.clear();
    environment.dataHome = Environment("XDG_DATA_HOME");
    if (!environment.dataHome.empty() && environment.dataHome.front() != '/') environment.dataHome.clear();
    environment.programPath = ProgramPath();
    return environment;
}

ProgramFolders::ProgramFolders(FolderEnvironment environment) : environment_(std::move(environment)) {}

std::string ProgramFolders::ProgramFolder() const { return FolderOf(environment_.programPath); }

std::string ProgramFolders::PortableSettingsFile() const {
    return Join(ProgramFolder(), program_files::kPortableSettings);
}

bool ProgramFolders::PortableFilePresent() const { return FileExists(PortableSettingsFile()); }

std::string ProgramFolders::ConfigHome() const {
    // An absolute XDG_CONFIG_HOME is used as given; otherwise home plus "/.config", or empty when
    // home is unknown.
    return environment_.configHome.empty() ? Join(environment_.home, ".config") : environment_.configHome;
}

std::string ProgramFolders::ShareFolder() const {
    return environment_.dataHome.empty() ? Join(environment_.home, ".local/share") : environment_.dataHome;
}

std::string ProgramFolders::SettingsFile(bool portable) const {
    return portable ? PortableSettingsFile() : Join(ConfigHome(), "Quillworks/Velmoran.conf");
}

std::string ProgramFolders::DataFolder(bool portable) const {
    return portable ? ProgramFolder() : Join(ShareFolder(), "Quillworks/Velmoran");
}

std::string ProgramFolders::DataFile(bool portable, const std::string& name) const {
    return Join(DataFolder(portable), name);
}

std::string ProgramFolders::DefaultFolder(bool portable) const {
    return portable ? ProgramFolder() : environment_.home;
}

// The data folder's copy is preferred, then the one in the program folder; with neither present
// the result is empty. In portable mode both candidates are the same path.
std::string ProgramFolders::TemplateSong(bool portable) const {
    const std::string own = Join(DataFolder(portable), program_files::kTemplateSong);
    if (FileExists(own)) return own;
    const std::string beside = Join(ProgramFolder(), program_files::kTemplateSong);
    return FileExists(beside) ? beside : std::string();
}

}  // namespace velmoran
