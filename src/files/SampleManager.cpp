/*
 * Carries out the sample table's commands in two phases. First it reads files and asks for names
 * through song_, a read-only view. Then it hands one Change lambda to runEdit_, which applies it
 * to the song it passes in, so writes happen only inside those lambdas. Commands that drop or
 * renumber samples call stopVoices_ from inside the change and pass usesToo, so the edit also
 * reaches the segments. Changes that touch slots or flags end in RebuildSampleLists, and several
 * return false when they altered nothing.
 */
#include "files/SampleManager.h"

#include <algorithm>

#include "common/SafeFile.h"
#include "common/Text.h"
#include "files/SampleImport.h"

namespace velmoran {

SampleManager::SampleManager(const Song& song, Prompts& prompts, RunEdit runEdit, StopVoices stopVoices)
    : song_(song), prompts_(prompts), runEdit_(std::move(runEdit)), stopVoices_(std::move(stopVoices)) {}

// Returns -1 when every slot is used.
int SampleManager::FirstFreeSlot(const Song& song) {
    for (int i = 0; i < limits::kSamples; ++i)
        if (!song.samples[i].used) return i;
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

// For example, rows 5..2 become 2..5. A range wholly outside the table comes out with first >
// last, so the loops over it run zero times.
SampleSelection SampleManager::Clamp(SampleSelection s) const {
    if (s.first > s.last) std::swap(s.first, s.last);
    s.first = std::max(s.first, 0);
    s.last = std::min(s.last, limits::kSamples - 1);
    return s;
}

int SampleManager::Import() { return ImportFiles(prompts_.ChooseOpenFiles(FileRequest())); }

int SampleManager::ImportFiles(const std::vector<std::string>& paths) {
    // The files are read before the step; those that find no free slot are not even read.
    int free = 0;
    for (const SampleSlot& slot : song_.samples) free += slot.used ? 0 : 1;
    std::vector<SampleSlot> read;
    for (const std::string& path : paths) {
        if (static_cast<int>(read.size()) >= free) continue;
        if (std::optional<SampleSlot> sample = ReadSample(path, prompts_)) read.push_back(std::move(*sample));
        // The folder follows every path that was read, including rejected ones.
        sampleFolder = FolderOf(path);
    }
    if (read.empty()) return 0;
    // usesToo is false because new samples only fill free slots and renumber no existing use.
    // FirstFreeSlot is asked again for each sample, since the previous one has just filled its
    // slot.
    runEdit_("Import sample", false, [&](Song& song) {
        for (SampleSlot& sample : read) song.samples[FirstFreeSlot(song)] = std::move(sample);
        song.RebuildSampleLists();
        return true;
    });
    // Counts the samples read, whatever runEdit_ returned.
    return static_cast<int>(read.size());
}

void SampleManager::Compact(Song& song) {
    // Voices refer to samples by index: those of a sample that moves down would go on
    // playing whatever lands in its old slot.
    int next = 0;
    // For example, with used slots 0, 2 and 5, slot 2 moves to 1 and slot 5 to 2, so the voices of
    // 2 and 5 stop while those of 0 keep playing.
    for (int i = 0; i < limits::kSamples; ++i) {
        if (!song.samples[i].used) continue;
        if (i != next) stopVoices_(i);
        ++next;
    }
    song.CompactSamples();
}

void SampleManager::Delete(SampleSelection selection) {
    const SampleSelection s = Clamp(selection);
    // usesToo is true because RemoveSampleUses drops the deleted samples' notes and Compact
    // renumbers the later samples' uses.
    runEdit_("Delete sample", true, [&](Song& song) {
        bool deleted = false;
        for (int i = s.first; i <= s.last; ++i) {
            if (!song.samples[i].used) continue;
            stopVoices_(i);
            song.RemoveSampleUses(i);
            song.samples[i].Reset();
            deleted = true;
        }
        // A selection of only empty rows reports no change and compacts nothing.
        if (!deleted) return false;
        Compact(song);
        song.RebuildSampleLists();
        return true;
    });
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
    if (!song_.samples[slot].used) slot = FirstFreeSlot(song_);
    std::optional<SampleSlot> sample;
    // A read is tried only for a valid slot. The folder follows the chosen file even when the read
    // fails, and a failed read keeps the old sample.
    if (slot >= 0) sample = ReadSample(*path, prompts_);
    sampleFolder = FolderOf(*path);
    if (!sample) return false;
    // usesToo is false: notes keep pointing at the same slot index, which now holds the new audio.
    return runEdit_("Replace sample", false, [&](Song& song) {
        // No voice reads the slot in between: the change runs under the engine's lock.
        if (song.samples[slot].used) stopVoices_(slot);
        song.samples[slot] = std::move(*sample);
        song.RebuildSampleLists();
        return true;
    });
}

void SampleManager::Rename(SampleSelection selection, const AskName& askName) {
    if (!selection.Single()) {
        prompts_.ShowMessage(sample_manager::kSelectOne);
        return;
    }
    const int slot = Clamp(selection).first;
    // An empty slot is not renamed, and askName is not even called for it.
    if (!song_.samples[slot].used) return;
    const std::optional<std::string> answer = askName(song_.samples[slot].name);
    if (!answer) return;
    // The name is fitted before the step, so the comparison inside sees the stored form. An
    // unchanged name makes the change return false.
    const std::string name = FitToField(*answer, sample_import::kNameCharacters);
    runEdit_("Rename sample", false, [&](Song& song) {
        if (song.samples[slot].name == name) return false;
        song.samples[slot].name = name;
        return true;
    });
}

SampleSelection SampleManager::Move(SampleSelection selection, int by) {
    if (!selection.Single()) {
        prompts_.ShowMessage(sample_manager::kSelectOne);
        return selection;
    }
    const int slot = Clamp(selection).first;
    const int other = slot + by;
    // Both slots must be in range and used. MoveDown on the last used slot meets an unused
    // neighbour and returns the selection unchanged, so the table stays without gaps.
    if (other < 0 || other >= limits::kSamples || !song_.samples[slot].used || !song_.samples[other].used)
        return selection;
    runEdit_(by < 0 ? "Move sample up" : "Move sample down", true, [&](Song& song) {
        stopVoices_(slot);
        stopVoices_(other);
        // The voices of both samples stop first. Then the slots swap, and SwapSampleIndices
        // exchanges the two indices in the song's uses, which usesToo covers.
        std::swap(song.samples[slot], song.samples[other]);
        song.SwapSampleIndices(slot, other);
        song.RebuildSampleLists();
        return true;
    });
    // The selection follows the moved sample, so MoveUp on row 3 returns row 2.
    return SampleSelection::One(other);
}

SampleSelection SampleManager::MoveUp(SampleSelection selection) { return Move(selection, -1); }

SampleSelection SampleManager::MoveDown(SampleSelection selection) { return Move(selection, 1); }

bool SampleManager::DrumChannelsTicked(SampleSelection selection) const {
    const SampleSelection s = Clamp(selection);
    // Ticked as soon as one used slot in the range has the flag; empty slots never count.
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

// `flag` points at one of SampleSlot's bool members, so one body serves both check boxes. Only
// slots whose flag differs are written, and the lists are rebuilt and a change reported only when
// at least one was.
void SampleManager::SetFlag(SampleSelection selection, bool ticked, bool SampleSlot::*flag, std::string_view name) {
    const SampleSelection s = Clamp(selection);
    runEdit_(name, false, [&](Song& song) {
        bool changed = false;
        for (int i = s.first; i <= s.last; ++i) {
            SampleSlot& sample = song.samples[i];
            if (!sample.used || sample.*flag == ticked) continue;
            sample.*flag = ticked;
            changed = true;
        }
        if (changed) song.RebuildSampleLists();
        return changed;
    });
}

void SampleManager::SetDrumChannels(SampleSelection selection, bool ticked) {
    SetFlag(selection, ticked, &SampleSlot::inDrumList, "Drum channels");
}

void SampleManager::SetSamplerChannels(SampleSelection selection, bool ticked) {
    SetFlag(selection, ticked, &SampleSlot::inSamplerList, "Sampler channels");
}

namespace {
// The size column counts two bytes per value, as the samples take in a 16-bit file.
std::int64_t SizeKb(const SampleSlot& s) { return static_cast<std::int64_t>(s.ValueCount()) * 2 / 1024; }
}  // namespace

std::vector<SampleRow> SampleManager::Rows() const {
    std::vector<SampleRow> rows;
    for (const SampleSlot& s : song_.samples) {
        if (!s.used) continue;
        // Looped shows "Yes" from loopStart alone.
        rows.push_back({s.name, std::to_string(SizeKb(s)) + " Kb.", std::to_string(s.sampleRate) + " Hz.",
                        s.stereo ? "stereo" : "mono", s.loopStart >= 0 ? "Yes" : "No"});
    }
    return rows;
}

std::string SampleManager::StatusText() const {
    std::int64_t totalKb = 0;
    // Adds up the per-sample truncated Kb. The Mb figure then divides by 1000 with rounding, so
    // 1449 Kb gives 14 tenths and "1.4Mb".
    for (const SampleSlot& s : song_.samples)
        if (s.used) totalKb += SizeKb(s);
    // Rounded to tenths as a whole: 1960 Kb is "2.0Mb", not "1.10Mb".
    const std::int64_t tenths = (totalKb + 50) / 100;
    return "Total samples: " + std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + "Mb ";
}

}  // namespace velmoran
