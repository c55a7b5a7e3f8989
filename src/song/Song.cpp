/*
 * Implements the song model. Segment blocks live in their own anonymous memory mappings, owned
 * through SegmentPtr and kept packed at indices 0..count-1 in segments_, while the arrangement
 * holds segment indices or -1. Removing or inserting shifts the table. RemoveSegment also rewrites
 * the arrangement and currentSegment, whereas TakeSegment and InsertSegment leave the arrangement
 * alone. Segment and song lengths are derived from note positions, and the drum and sampler lists
 * are derived copies of the sample pool that only RebuildSampleLists refreshes.
 */
#include "song/Song.h"

#include <algorithm>
#include <new>
#include <sys/mman.h>
#include <utility>

namespace velmoran {

bool Channel::ComputeEffectsIdle() const {
    // Exact comparisons, so a pan of 0.5000001 already counts as an active effect.
    return gate == limits::defaults::kGateNone && reverb == 0.0 && delayAmount == 0.0 &&
           flanger == 0.0 && pan == 0.5;
}

Channel DefaultChannel(int channel) {
    Channel c;
    // Names are one-based: channel 0 is named "1".
    c.name = std::to_string(channel + 1);
    return c;
}

Segment::Segment(int index) : name("Segment " + std::to_string(index + 1)) {
    for (int c = 0; c < limits::kChannels; ++c) channels[c] = DefaultChannel(c);
}

void SampleSlot::Reset() {
    // Assigning a default SampleSlot would set the ratio back to 1.0f, so it is saved and put
    // back.
    const float keptRatio = rateRatio;
    *this = SampleSlot{};
    rateRatio = keptRatio;
}

// Segment blocks come straight from anonymous mappings: the kernel hands out zero pages
// that stay uncommitted until written, and the note and event storage is only written as
// far as it is used.
SegmentPtr Song::AllocateSegment(int index) {
    void* memory = ::mmap(nullptr, sizeof(Segment), PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // A failed mapping surfaces as the same exception a failed operator new would throw.
    if (memory == MAP_FAILED) throw std::bad_alloc();
    // The block holds a placement-constructed Segment, so only SegmentDeleter may free it, never
    // plain delete.
    return SegmentPtr(new (memory) Segment(index));
}

void SegmentDeleter::operator()(Segment* segment) const {
    // The destructor must run before the pages go, because placement new never pairs with delete;
    // the unmap length matches the mapping size.
    segment->~Segment();
    ::munmap(segment, sizeof(Segment));
}

Song::Song() { CreateNew(); }

void Song::Clear() {
    // Each reset runs SegmentDeleter. After Clear no segment exists, so Current() must not be
    // called until one is added.
    for (auto& s : segments_) s.reset();
    segmentCount_ = 0;
    for (auto& sample : samples) sample = SampleSlot{};
    arrangement.fill(-1);
    currentSegment = 0;
    RebuildSampleLists();
}

void Song::CreateNew() {
    Clear();
    tempo = limits::defaults::kTempo;
    shuffle = limits::defaults::kShuffle;
    stepsPerMeasure = limits::defaults::kStepsPerMeasure;
    songLength = 0;
    masterVolumeLeft = masterVolumeRight = limits::defaults::kMasterVolume;
    masterVolumesLinked = true;
    for (auto& slot : masterSlots) slot = PluginSlot{};
    info = SongInfo{};
    info.website = limits::defaults::kWebsite;
    info.description = limits::defaults::kDescription;
    // After Clear the new segment always gets index 0, which the arrangement's first entry then
    // names.
    CreateSegment();
    arrangement[0] = 0;
    currentSegment = 0;
}

int Song::CreateSegment() {
    // At capacity nothing is allocated.
    if (segmentCount_ >= limits::kSegments) return -1;
    const int index = segmentCount_;
    segments_[index] = AllocateSegment(index);
    ++segmentCount_;
    return index;
}

bool Song::DeleteSegment(int index) { return RemoveSegment(index) != nullptr; }

SegmentPtr Song::RemoveSegment(int index) {
    // The last remaining segment is never removed; nothing changes and null is returned.
    if (segmentCount_ <= 1 || !HasSegment(index)) return nullptr;

    // Remove the entries naming the segment, closing the gaps, and renumber later ones.
    int out = 0;
    // Example: removing segment 1 from [0,2,1,2,-1,…] skips the 1, lowers each 2 to 1 and keeps -1
    // (not above the index), giving [0,1,1,-1,…].
    for (int i = 0; i < limits::kArrangementEntries; ++i) {
        const std::int32_t entry = arrangement[i];
        if (entry == index) continue;
        arrangement[out++] = entry > index ? entry - 1 : entry;
    }
    while (out < limits::kArrangementEntries) arrangement[out++] = -1;

    // Taken before TakeSegment lowers the count. Example: with three segments, removing current
    // segment 2 makes segment 1 current.
    const bool wasLastAndCurrent = index == segmentCount_ - 1 && currentSegment == index;
    SegmentPtr removed = TakeSegment(index);

    // When the current segment is the removed one but not the last, it stays at its index, now
    // naming the segment that slid into place.
    if (currentSegment > index) --currentSegment;
    if (wasLastAndCurrent) currentSegment = segmentCount_ - 1;
    RecomputeSongLength();
    return removed;
}

SegmentPtr Song::TakeSegment(int index) {
    if (!HasSegment(index)) return nullptr;
    SegmentPtr taken = std::move(segments_[index]);
    // Moving shifts later blocks down by one; the last slot is left holding a moved-from, empty
    // pointer.
    for (int i = index; i + 1 < segmentCount_; ++i) segments_[i] = std::move(segments_[i + 1]);
    --segmentCount_;
    return taken;
}

bool Song::InsertSegment(int index, SegmentPtr segment) {
    // Index may equal the count, which appends.
    if (!segment || index < 0 || index > segmentCount_ || segmentCount_ >= limits::kSegments) return false;
    // Walks downward so no block is overwritten before it has moved.
    for (int i = segmentCount_; i > index; --i) segments_[i] = std::move(segments_[i - 1]);
    segments_[index] = std::move(segment);
    ++segmentCount_;
    return true;
}

SegmentPtr Song::NewSegmentBlock(int index) { return AllocateSegment(index); }

void Song::CopySegment(int from, int to) { CopySegmentInto(At(from), At(to)); }

void Song::CopySegmentInto(const Segment& source, Segment& target) {
    target.length = source.length;
    target.name = source.name;
    target.channels = source.channels;
    // Only the used entries are copied, so the copy's unused storage stays untouched.
    for (int c = 0; c < limits::kChannels; ++c) {
        std::copy(source.notes[c].Items().begin(), source.notes[c].Items().end(), target.notes[c].Storage());
        target.notes[c].SetCount(source.notes[c].Count());
    }
    std::copy(source.events.Items().begin(), source.events.Items().end(), target.events.Storage());
    target.events.SetCount(source.events.Count());
}

void Song::ResetChannel(int segment, int channel) {
    Segment& s = At(segment);
    s.notes[channel].Clear();
    events::ClearChannel(s.events, channel);
    s.channels[channel] = DefaultChannel(channel);
}

int MeasuresReached(const NoteList& list, int stepsPerMeasure) {
    int reached = 0;
    for (const NoteEvent& n : list.Items()) {
        // Stops at the first entry not marked used, so the used notes must come first. Example at
        // 32 steps: measure 2, step 30, length 4 gives (33)/32 + 3 = 4 measures.
        if (n.used != 1) break;
        // Truncating division, so a drum hit of length -1 on step 0 stays in its measure.
        // In 64 bits: a length near the int limits must not wrap around. A note reaches at
        // least its own measure, however negative a damaged length is.
        const std::int64_t end = (std::int64_t{n.step} + n.length - 1) / stepsPerMeasure + n.measure + 1;
        // Clamping from below by `reached` keeps the running maximum over the list.
        reached = static_cast<int>(std::clamp<std::int64_t>(std::max<std::int64_t>(end, n.measure + 1), reached,
                                                            limits::kMaxSegmentLength));
    }
    return std::min(reached, limits::kMaxSegmentLength);
}

int Song::RecomputeSegmentLength(int index) {
    Segment& s = At(index);
    // A segment without notes gets length 0, not the constructor's 1.
    int length = 0;
    for (const NoteList& list : s.notes) length = std::max(length, MeasuresReached(list, stepsPerMeasure));
    s.length = length;
    return length;
}

int Song::RecomputeSongLength() {
    // Each segment is measured once even when the arrangement repeats it. Example: [0,0,1,-1,…]
    // with lengths 2 and 3 totals 7; -1 entries fail HasSegment.
    std::array<int, limits::kSegments> lengths{};
    for (int i = 0; i < segmentCount_; ++i) lengths[i] = RecomputeSegmentLength(i);
    int total = 0;
    for (const std::int32_t entry : arrangement)
        if (HasSegment(entry)) total += lengths[entry];
    songLength = total;
    return total;
}

StepPosition ConvertStepPosition(StepPosition position, int oldSteps, int newSteps) {
    const int absolute = AbsoluteStep(position.measure, position.step, oldSteps);
    // Example: absolute step 40 with newSteps 24 gives measure 1, step 16.
    return {absolute / newSteps, absolute % newSteps};
}

std::int32_t ConvertEventPosition(std::int32_t position, int oldSteps, int newSteps) {
    const int ticks = AbsoluteTick(position, oldSteps);
    // A 3/4 measure of 24 steps is 96 ticks.
    const int ticksPerMeasure = newSteps * limits::kTicksPerStep;
    return EventPosition(ticks / ticksPerMeasure, ticks % ticksPerMeasure);
}

void Song::ChangeTimeSignature(int oldSteps, int newSteps) {
    // The conversions below use the parameters, not this field, so storing it first does not
    // affect them.
    stepsPerMeasure = newSteps;
    for (int i = 0; i < segmentCount_; ++i) {
        Segment& s = At(i);
        for (NoteList& list : s.notes)
            for (NoteEvent& n : list.Items()) {
                const StepPosition p = ConvertStepPosition({n.measure, n.step}, oldSteps, newSteps);
                n.measure = static_cast<std::uint16_t>(p.measure);
                n.step = static_cast<std::uint8_t>(p.step);
            }
        for (ControllerEvent& e : s.events.Items())
            e.position = ConvertEventPosition(e.position, oldSteps, newSteps);
    }
}

int Song::CountFrozenChannels() const {
    int count = 0;
    for (int i = 0; i < segmentCount_; ++i)
        for (const Channel& c : At(i).channels) count += c.frozen ? 1 : 0;
    return count;
}

namespace {
// Instrument channels are left out because their sampleOrProgram holds a program, not a sample
// index.
bool PlaysSamples(const Channel& c) {
    return c.kind == ChannelKind::Drum || c.kind == ChannelKind::Sampler;
}

// Applies `map` to every sample reference of drum and sampler channels.
template <typename Map>
void RemapSamples(Song& song, Map map) {
    for (int i = 0; i < song.SegmentCount(); ++i) {
        Segment& s = song.At(i);
        for (int c = 0; c < limits::kChannels; ++c) {
            if (!PlaysSamples(s.channels[c])) continue;
            for (NoteEvent& n : s.notes[c].Items()) n.sample = map(n.sample);
            s.channels[c].sampleOrProgram = map(s.channels[c].sampleOrProgram);
        }
    }
}
}  // namespace

void Song::ReplaceSampleIndex(int oldIndex, int newIndex) {
    RemapSamples(*this, [&](std::int32_t v) { return v == oldIndex ? newIndex : v; });
}

void Song::SwapSampleIndices(int a, int b) {
    // One pass swaps both ways. Example: with a=3 and b=5, 3 becomes 5 and 5 becomes 3, and no
    // value is changed twice.
    RemapSamples(*this, [&](std::int32_t v) { return v == a ? b : v == b ? a : v; });
}

void Song::RemoveSampleUses(int index) {
    for (int i = 0; i < segmentCount_; ++i) {
        Segment& s = At(i);
        for (int c = 0; c < limits::kChannels; ++c) {
            if (!PlaysSamples(s.channels[c])) continue;
            // Later sample indices are not renumbered here.
            s.notes[c].RemoveIf([&](const NoteEvent& n) { return n.sample == index; });
            if (s.channels[c].sampleOrProgram == index) s.channels[c].sampleOrProgram = -1;
        }
    }
}

int Song::SampleCount() const {
    return static_cast<int>(std::count_if(samples.begin(), samples.end(),
                                          [](const SampleSlot& s) { return s.used; }));
}

void Song::CompactSamples() {
    // Example: used slots 0, 2 and 5 move to 0, 1 and 2, and each use of 2 becomes 1 and each use
    // of 5 becomes 2. The drum and sampler lists are not refreshed here.
    int next = 0;
    for (int i = 0; i < limits::kSamples; ++i) {
        if (!samples[i].used) continue;
        if (i != next) {
            std::swap(samples[next], samples[i]);
            ReplaceSampleIndex(i, next);
        }
        ++next;
    }
}

void Song::RebuildSampleLists() {
    drumList_.clear();
    samplerList_.clear();
    // The lists hold slot indices in ascending order, and a slot may appear in both.
    for (int i = 0; i < limits::kSamples; ++i) {
        if (!samples[i].used) continue;
        if (samples[i].inDrumList) drumList_.push_back(i);
        if (samples[i].inSamplerList) samplerList_.push_back(i);
    }
}

}  // namespace velmoran
