#pragma once
// The menu of a sampler channel's sample button: "Sample Manager", "Clear", a separator,
// then the sampler list by name, laid out in columns.

#include <string>
#include <vector>

#include "common/Prompts.h"
#include "song/Song.h"

namespace velmoran {

namespace sampler_menu {
inline constexpr char kImportFirst[] = "Please import a patch/sample first...";
inline constexpr char kSampleManager[] = "Sample Manager";
inline constexpr char kClear[] = "Clear";
}  // namespace sampler_menu

struct SamplerMenuItem {
    enum class Kind { SampleManager, Clear, Separator, Sample };
    Kind kind = Kind::Sample;
    std::string caption;
    int sample = -1;           // slot index of a Sample item
    bool newColumn = false;    // the item starts a new menu column
};

struct SamplerMenu {
    enum class Outcome {
        OpenSampleManager,  // the table holds no sample: the user was told, the manager opens
        Nothing,            // no sample is offered to sampler channels
        Show,               // show `items` at the mouse position
    };
    Outcome outcome = Outcome::Nothing;
    std::vector<SamplerMenuItem> items;
};

// Builds the menu from the song's sampler list (rebuilt by the caller).
SamplerMenu BuildSamplerMenu(const Song& song, Prompts& prompts);

// Applies a chosen Sample or Clear item to a sampler channel; returns true when the
// channel's sample changed. "Sample Manager" is the caller's to open.
bool ApplySamplerMenuChoice(Song& song, int segment, int channel, const SamplerMenuItem& item);

// A sample's caption: names longer than 18 characters become their first 16 and "...".
std::string SamplerMenuCaption(const std::string& name);

}  // namespace velmoran
