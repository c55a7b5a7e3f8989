#pragma once
// The sample manager's commands on the song's sample table, without the dialog: import,
// delete, replace, rename, move, the two list check boxes, and the grid's texts.
//
// The table never has a gap: used slots are 0..count-1 after every command (the song file
// relies on it). Each command is one undo step: files are read and names asked before it,
// and the song changes only inside the step's change, which the studio runs through its
// edit path (under the engine's lock). Every command that removes, replaces or renumbers
// a sample first stops the voices playing it through the callback (from inside the
// change), and every command rebuilds the song's drum and sampler lists.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Prompts.h"
#include "song/Song.h"

namespace velmoran {

namespace sample_manager {
inline constexpr char kSelectOne[] = "Please select only one sample!";
inline constexpr char kFileFilter[] = "Wave files (*.wav)|*.wav|All files (*.*)|*.*";
inline constexpr char kDefaultExtension[] = "wav";
}  // namespace sample_manager

// The grid's selected rows as slot indices, first..last inclusive.
struct SampleSelection {
    int first = 0;
    int last = 0;
    static SampleSelection One(int slot) { return {slot, slot}; }
    bool Single() const { return first == last; }
};

// One row of the grid: "Name", "Size", "Rate", "Channels", "Looped".
struct SampleRow {
    std::string name;
    std::string size;      // "172 Kb."
    std::string rate;      // "44100 Hz."
    std::string channels;  // "stereo" / "mono"
    std::string looped;    // "Yes" / "No"
};

class SampleManager {
public:
    using StopVoices = std::function<void(int sample)>;
    // Asks for a sample's new name, preset with the old one; nullopt = cancelled.
    using AskName = std::function<std::optional<std::string>(const std::string& oldName)>;
    // Runs `change` as the undo step `name` over the sample table, and over every segment
    // when `usesToo` (the change removes or renumbers notes and channels' samples). A change
    // returning false changed nothing. Returns what the change returned.
    using Change = std::function<bool(Song&)>;
    using RunEdit = std::function<bool(std::string_view name, bool usesToo, const Change& change)>;

    SampleManager(const Song& song, Prompts& prompts, RunEdit runEdit, StopVoices stopVoices);

    // The last sample folder: where the file chooser opens; follows each imported file.
    std::string sampleFolder;

    // "Import": the files chosen, each into the first free slot; files that find none are
    // skipped silently. Returns the number imported.
    int Import();
    int ImportFiles(const std::vector<std::string>& paths);
    // "Delete": removes the selected samples and their notes, then closes the gaps,
    // renumbering every later sample's uses.
    void Delete(SampleSelection selection);
    // "Replace": one used row; its sample takes the chosen file's audio, its uses stay.
    // A rejected file keeps the old sample. Returns true when replaced.
    bool Replace(SampleSelection selection);
    // "Rename": one row; a used slot takes the first 64 characters of the answer.
    void Rename(SampleSelection selection, const AskName& askName);
    // "Move selected sample up/down": exchanges the sample with its neighbour and every
    // use of the two; returns the selection after the move (unchanged when it cannot move).
    SampleSelection MoveUp(SampleSelection selection);
    SampleSelection MoveDown(SampleSelection selection);

    // "Drum channels" / "Sampler channels": ticked when any selected used slot has the flag.
    bool DrumChannelsTicked(SampleSelection selection) const;
    bool SamplerChannelsTicked(SampleSelection selection) const;
    // A click writes the box's state into every selected used slot.
    void SetDrumChannels(SampleSelection selection, bool ticked);
    void SetSamplerChannels(SampleSelection selection, bool ticked);

    // The grid's rows for the used slots, and the status bar ("Total samples: 1.4Mb ").
    std::vector<SampleRow> Rows() const;
    std::string StatusText() const;

private:
    static int FirstFreeSlot(const Song& song);
    std::optional<std::string> ChooseOneFile();
    FileDialogRequest FileRequest() const;
    // Slot range of the selection within the table; empty when it holds no slot.
    SampleSelection Clamp(SampleSelection selection) const;
    // Closes the gaps, stopping the voices of every sample that gets a new index.
    void Compact(Song& song);
    SampleSelection Move(SampleSelection selection, int by);
    void SetFlag(SampleSelection selection, bool ticked, bool SampleSlot::*flag, std::string_view name);

    const Song& song_;
    Prompts& prompts_;
    RunEdit runEdit_;
    StopVoices stopVoices_;
};

}  // namespace velmoran
