#pragma once
// VST preset files: one program (.fxp) or a whole bank (.fxb) of a plug-in, in the format
// every VST 2 host shares: big-endian fields, four-character codes, a 28-byte program name.
// A plug-in that keeps its state in chunks is saved as its chunk, any other as its
// parameter values.
//
// Loading reads and checks the whole file before anything reaches the plug-in, so a short
// or damaged file changes nothing. Saving writes a new file beside the old one and replaces
// it only once complete.

#include <string>
#include <string_view>
#include <vector>

#include "common/Prompts.h"
#include "host/TVSTPlugIn.h"

namespace velmoran {

namespace preset_files {
inline constexpr char kProgramCannotCreate[] = "Error: FXP program could not be created!";
inline constexpr char kProgramPluginFailed[] =
    "Error: FXP program could not be created: the plugin failed while its state was read.";
inline constexpr char kProgramCannotOpen[] = "Error: FXP program could not be opened!";
inline constexpr char kProgramCannotRead[] = "Error: FXP program could not be read: ";  // + the reason
inline constexpr char kBankCannotCreate[] = "Error: FXB bank could not be created!";
inline constexpr char kBankPluginFailed[] =
    "Error: FXB bank could not be created: the plugin failed while its state was read.";
inline constexpr char kBankCannotOpen[] = "Error: FXB bank could not be opened!";
inline constexpr char kBankCannotRead[] = "Error: FXB bank could not be read: ";  // + the reason
inline constexpr char kProgramOfOtherPlugin[] =
    "This Preset was created with another plugin (or another version of the plugin).\r\n\r\n"
    "Opening it could cause problems!\r\n\r\nAre you sure you wish to open it?";
inline constexpr char kBankOfOtherPlugin[] =
    "This Bank was created with another plugin (or another version of the plugin).\r\n\r\n"
    "Opening it could cause problems!\r\n\r\nAre you sure you wish to open it?";
inline constexpr char kOtherPluginLogLine[] = "Created with another plugin/version.. exiting";

// The window's file choosers.
inline constexpr char kLoadProgramTitle[] = "Load a VST preset (FXP)";
inline constexpr char kProgramFilter[] = "Presets (*.fxp)|*.fxp";
inline constexpr char kSaveProgramTitle[] = "Save a VST preset (FXP)";
inline constexpr char kSaveAllProgramsTitle[] = "Save all presets (FXP)";
inline constexpr char kLoadBankTitle[] = "Load a VST presetbank (FXB)";
inline constexpr char kLoadBankFilter[] = "Presetbanks (*.fxb)|*.fxb";
inline constexpr char kSaveBankTitle[] = "Save a plugin preset bank (FXB)";
inline constexpr char kSaveBankFilter[] = "Preset banks (*.fxb)|*.fxb";
inline constexpr char kProgramExtension[] = "FXP";
inline constexpr char kBankExtension[] = "FXB";
}  // namespace preset_files

enum class PresetLoad {
    Loaded,    // the file reached the plug-in: program names and contents may have changed
    Declined,  // the file belongs to another plug-in and the user (or batch mode) said no
    Failed,    // the file could not be opened or read; the user was told, nothing changed
};

// True when the editor's preset menu has to be rebuilt after a load.
constexpr bool ProgramListChanged(PresetLoad result) { return result == PresetLoad::Loaded; }

// Writes the current program to `file`. False after telling the user when it could not be
// written or the plug-in faulted while it was asked for its state (an existing file is then
// untouched).
bool SaveProgram(TVSTPlugIn& plugin, const std::string& file, Prompts& prompts);

// Loads `file` into the current program. A file of another plug-in or version asks first;
// in `batch` mode it is refused with a line in the log instead.
PresetLoad LoadProgram(TVSTPlugIn& plugin, const std::string& file, bool batch, Prompts& prompts);

// Writes every program (or the plug-in's bank chunk) to `file`; the selected program stays
// selected. False after telling the user when it could not be written or the plug-in
// faulted while it was asked for its state.
bool SaveBank(TVSTPlugIn& plugin, const std::string& file, Prompts& prompts);

// Loads a bank into the plug-in; a bank of another plug-in or version asks first. Programs
// beyond the plug-in's own count are not loaded.
PresetLoad LoadBank(TVSTPlugIn& plugin, const std::string& file, Prompts& prompts);

// Saves every program to its own file named after `chosenFile` (see ExtractedProgramFile),
// then selects the program that was selected before. Stops at the first file that cannot
// be written; false then.
bool ExtractPrograms(TVSTPlugIn& plugin, const std::string& chosenFile, Prompts& prompts);

// One file loads into the current program. Several, once the user agrees, load in batch
// mode into programs 0, 1, 2 ... (as many as the plug-in has); the selected program stays
// selected. Loaded when at least one file reached the plug-in.
PresetLoad LoadPresets(TVSTPlugIn& plugin, const std::vector<std::string>& files, Prompts& prompts);

// "<chosen file without .fxp> - 007 - <name>.fxp": the file ExtractPrograms writes for
// `program`, with every character of `programName` that does not belong in a file name
// replaced by "_".
std::string ExtractedProgramFile(const std::string& chosenFile, int program, const std::string& programName);

// `name` with "." + `extension` appended unless it already contains it (any case);
// `extension` is upper case ("FXP", "FXB").
std::string WithPresetExtension(const std::string& name, std::string_view extension);

// The name the program save dialog proposes: the current program's name + ".fxp".
std::string ProposedProgramFile(TVSTPlugIn& plugin);

}  // namespace velmoran
