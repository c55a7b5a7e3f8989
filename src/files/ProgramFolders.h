#pragma once
// Where the program keeps its files. The settings live in the per-user file
// $XDG_CONFIG_HOME/Quillworks/Velmoran.conf, and the MIDI-learn table, the rescue copy
// and the template in $XDG_DATA_HOME/Quillworks/Velmoran/ — unless
// "portable_settings.ini" lies beside the program: then every one of them lies there too.

#include <string>

namespace velmoran {

// The inputs the folders are derived from; tests give their own temporary ones.
struct FolderEnvironment {
    std::string home;            // $HOME
    std::string configHome;      // $XDG_CONFIG_HOME, empty = home/.config
    std::string dataHome;        // $XDG_DATA_HOME, empty = home/.local/share
    std::string programPath;     // the running program's full path

    // From the environment and /proc/self/exe.
    static FolderEnvironment FromProcess();
};

namespace program_files {
inline constexpr char kPortableSettings[] = "portable_settings.ini";
inline constexpr char kMidiLearnTable[] = "ccLookup.dat";
inline constexpr char kRescueSong[] = "rescued.velm";
inline constexpr char kTemplateSong[] = "template.new";
}  // namespace program_files

class ProgramFolders {
public:
    explicit ProgramFolders(FolderEnvironment environment);

    const FolderEnvironment& Environment() const { return environment_; }
    std::string ProgramFolder() const;
    std::string PortableSettingsFile() const;
    // True when "portable_settings.ini" exists beside the program (looked at each call).
    bool PortableFilePresent() const;

    // In the given mode: the settings file, and the folder of the table, rescue copy and
    // template (beside the program when portable).
    std::string SettingsFile(bool portable) const;
    std::string DataFolder(bool portable) const;
    std::string DataFile(bool portable, const std::string& name) const;
    // The folder the folder settings start from: the program's in portable mode, else home.
    std::string DefaultFolder(bool portable) const;
    // The template to start new songs from: the data folder's, else the one beside the
    // program; empty when neither exists.
    std::string TemplateSong(bool portable) const;
    // The user's share folder (desktop entries, MIME packages, icons).
    std::string ShareFolder() const;

private:
    std::string ConfigHome() const;

    FolderEnvironment environment_;
};

}  // namespace velmoran
