#include "files/SampleManager.h"

#include <algorithm>

#include "common/SafeFile.h"
#include "common/Text.h"
#include "files/SampleImport.h"

namespace velmoran {

SampleManager::SampleManager(Song& song, Prompts& prompts, StopVoices stopVoices)
    : song_(song), prompts_(prompts), stopVoices_(std::move(stopVoices)) {}

int SampleManager::FirstFreeSlot() const {
    for (int i = 0; i < limits::kSamples; ++i)
        if (!song_.samples[i].used) return i;
    return -1;
}

FileDialogRequest SampleManager::FileRequest() const {
    FileDialogRequest request;
    request.filter = sample_manager::kFileFilter;
    request.defaultExtension = sample_manager::kDefaultExtension;
    request.initialFolder = sampleFolder;
    return request;
}

std::optional<std::string> SampleManager::ChooseOneFile() {
    const std::vector<std::string> files = prompts_.ChooseOpenFiles(FileRequest());
    if (files.empty()) return std::nullopt;
    return files.front();
}

SampleSelection SampleManager::Clamp(SampleSelection s) const {
    if (s.first > s.last) std::swap(s.first, s.last);
    s.first = std::max(s.first, 0);
    s.last = std::min(s.last, limits::kSamples - 1);
    return s;
}

int SampleManager::Import() { return ImportFiles(prompts_.ChooseOpenFiles(FileRequest())); }

int SampleManager::ImportFiles(const std::vector<std::string>& paths) {
    int imported = 0;
    for (const std::string& path : paths) {
        const int slot = FirstFreeSlot();
        if (slot < 0) continue;
        if (ImportSample(song_, slot, path, prompts_)) ++imported;
        sampleFolder = FolderOf(path);
    }
    song_.RebuildSampleLists();
    return imported;
}

void SampleManager::Compact() {
    // Voices refer to samples by index: those of a sample that moves down would go on
    // playing whatever lands in its old slot.
    int next = 0;
    for (int i = 0; i < limits::kSamples; ++i) {
        if (!song_.samples[i].used) continue;
        if (i != next) stopVoices_(i);
        ++next;
    }
    song_.CompactSamples();
}

void SampleManager::Delete(SampleSelection selection) {
    const SampleSelection s = Clamp(selection);
    for (int i = s.first; i <= s.last; ++i) {
        if (!song_.samples[i].used) continue;
        stopVoices_(i);
        song_.RemoveSampleUses(i);
        song_.samples[i].Reset();
    }
    Compact();
    song_.RebuildSampleLists();
}

bool SampleManager::Replace(SampleSelection selection) {
    if (!selection.Single()) {
        prompts_.ShowMessage(sample_manager::kSelectOne);
        return false;
    }
    const std::optional<std::string> path = ChooseOneFile();
    if (!path) return false;
    int slot = Clamp(selection).first;
    // A row below the used ones takes the first free slot, so the table keeps no gap.
    if (!song_.samples[slot].used) slot = FirstFreeSlot();
    bool replaced = false;
    if (slot >= 0) {
        const bool occupied = song_.samples[slot].used;
        replaced = ImportSample(song_, slot, *path, prompts_);
        // The engine is locked around the command, so no voice reads the slot in between.
        if (replaced && occupied) stopVoices_(slot);
    }
    sampleFolder = FolderOf(*path);
    song_.RebuildSampleLists();
    return replaced;
}

void SampleManager::Rename(SampleSelection selection, const AskName& askName) {
    if (!selection.Single()) {
        prompts_.ShowMessage(sample_manager::kSelectOne);
        return;
    }
    SampleSlot& sample = song_.samples[Clamp(selection).first];
    if (sample.used) {
        if (const std::optional<std::string> name = askName(sample.name))
            sample.name = FitToField(*name, sample_import::kNameCharacters);
    }
    song_.RebuildSampleLists();
}

void SampleManager::Swap(int a, int b) {
    stopVoices_(a);
    stopVoices_(b);
    std::swap(song_.samples[a], song_.samples[b]);
    song_.SwapSampleIndices(a, b);
    song_.RebuildSampleLists();
}

SampleSelection SampleManager::MoveUp(SampleSelection selection) {
    if (!selection.Single()) {
        prompts_.ShowMessage(sample_manager::kSelectOne);
        return selection;
    }
    const int slot = Clamp(selection).first;
    if (slot < 1 || !song_.samples[slot].used) return selection;
    Swap(slot, slot - 1);
    return SampleSelection::One(slot - 1);
}

SampleSelection SampleManager::MoveDown(SampleSelection selection) {
    if (!selection.Single()) {
        prompts_.ShowMessage(sample_manager::kSelectOne);
        return selection;
    }
    const int slot = Clamp(selection).first;
    if (slot + 1 >= limits::kSamples || !song_.samples[slot].used || !song_.samples[slot + 1].used)
        return selection;
    Swap(slot, slot + 1);
    return SampleSelection::One(slot + 1);
}

bool SampleManager::DrumChannelsTicked(SampleSelection selection) const {
    const SampleSelection s = Clamp(selection);
    for (int i = s.first; i <= s.last; ++i)
        if (song_.samples[i].used && song_.samples[i].inDrumList) return true;
    return false;
}

bool SampleManager::SamplerChannelsTicked(SampleSelection selection) const {
    const SampleSelection s = Clamp(selection);
    for (int i = s.first; i <= s.last; ++i)
        if (song_.samples[i].used && song_.samples[i].inSamplerList) return true;
    return false;
}

void SampleManager::SetDrumChannels(SampleSelection selection, bool ticked) {
    const SampleSelection s = Clamp(selection);
    for (int i = s.first; i <= s.last; ++i)
        if (song_.samples[i].used) song_.samples[i].inDrumList = ticked;
    song_.RebuildSampleLists();
}

void SampleManager::SetSamplerChannels(SampleSelection selection, bool ticked) {
    const SampleSelection s = Clamp(selection);
    for (int i = s.first; i <= s.last; ++i)
        if (song_.samples[i].used) song_.samples[i].inSamplerList = ticked;
    song_.RebuildSampleLists();
}

namespace {
// The size column counts two bytes per value, as the samples take in a 16-bit file.
std::int64_t SizeKb(const SampleSlot& s) { return static_cast<std::int64_t>(s.ValueCount()) * 2 / 1024; }
}  // namespace

std::vector<SampleRow> SampleManager::Rows() const {
    std::vector<SampleRow> rows;
    for (const SampleSlot& s : song_.samples) {
        if (!s.used) continue;
        rows.push_back({s.name, std::to_string(SizeKb(s)) + " Kb.", std::to_string(s.sampleRate) + " Hz.",
                        s.stereo ? "stereo" : "mono", s.loopStart >= 0 ? "Yes" : "No"});
    }
    return rows;
}

std::string SampleManager::StatusText() const {
    std::int64_t totalKb = 0;
    for (const SampleSlot& s : song_.samples)
        if (s.used) totalKb += SizeKb(s);
    // Rounded to tenths as a whole: 1960 Kb is "2.0Mb", not "1.10Mb".
    const std::int64_t tenths = (totalKb + 50) / 100;
    return "Total samples: " + std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + "Mb ";
}

}  // namespace velmoran
