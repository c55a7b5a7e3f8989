/*
 * Builds the popup for a sampler channel's sample button from the song's sampler list, and applies
 * the chosen item back to one channel of a segment. Captions are cut by UTF-8 characters rather
 * than bytes. Long lists are split into columns by marking the items that start a new one.
 */
#include "files/SamplerMenu.h"

namespace velmoran {

namespace {

constexpr std::size_t kLongestCaption = 18;
constexpr std::size_t kShortenedCaption = 16;
constexpr std::size_t kColumn = 12;
constexpr std::size_t kLongListColumn = 18;
constexpr std::size_t kLongList = 90;

// Byte offset after `count` UTF-8 characters (the whole text when it has fewer).
std::size_t CharacterEnd(const std::string& text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t n = 0; at < text.size() && n < count; ++n) {
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    }
    return at;
}

}  // namespace

std::string SamplerMenuCaption(const std::string& name) {
    // Names of at most 18 characters stay whole. A 20-character name becomes its first 16
    // characters plus "...", 19 in all.
    if (CharacterEnd(name, kLongestCaption) == name.size()) return name;
    return name.substr(0, CharacterEnd(name, kShortenedCaption)) + "...";
}

SamplerMenu BuildSamplerMenu(const Song& song, Prompts& prompts) {
    SamplerMenu menu;
    // An empty table sends the user to the manager. A table whose samples are all off the sampler
    // list gives Nothing, with no items.
    if (song.SampleCount() == 0) {
        prompts.ShowMessage(sampler_menu::kImportFirst);
        menu.outcome = SamplerMenu::Outcome::OpenSampleManager;
        return menu;
    }
    const std::vector<int>& list = song.SamplerList();
    if (list.empty()) return menu;

    menu.outcome = SamplerMenu::Outcome::Show;
    using Kind = SamplerMenuItem::Kind;
    menu.items.push_back({Kind::SampleManager, sampler_menu::kSampleManager, -1, false});
    menu.items.push_back({Kind::Clear, sampler_menu::kClear, -1, false});
    menu.items.push_back({Kind::Separator, "", -1, false});
    // 12 items go in each column, or 18 once the list has 90 or more; 30 samples start new columns
    // at the 13th and 25th.
    const std::size_t column = list.size() >= kLongList ? kLongListColumn : kColumn;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const int sample = list[i];
        menu.items.push_back({Kind::Sample, SamplerMenuCaption(song.samples[static_cast<std::size_t>(sample)].name),
                              sample, i > 0 && i % column == 0});
    }
    return menu;
}

bool ApplySamplerMenuChoice(Song& song, int segment, int channel, const SamplerMenuItem& item) {
    // A missing segment or an out-of-range channel changes nothing.
    if (!song.HasSegment(segment) || channel < 0 || channel >= limits::kChannels) return false;
    std::int32_t& sample = song.At(segment).channels[static_cast<std::size_t>(channel)].sampleOrProgram;
    const std::int32_t before = sample;
    // Clear stores -1. SampleManager and Separator items leave the channel as it was, so the
    // function returns false for them.
    if (item.kind == SamplerMenuItem::Kind::Clear) sample = -1;
    else if (item.kind == SamplerMenuItem::Kind::Sample) sample = item.sample;
    return sample != before;
}

}  // namespace velmoran
