#pragma once
// The one in-memory document: song settings, up to 1024 segments with ten channels each,
// the arrangement that strings segments into a song, and the pool of 300 samples.
//
// Capacities are fixed (see Limits.h). A segment is one large block, allocated when the
// segment is created; its list storage is never written beyond the used entries, so an
// empty segment costs about 50 KB of resident memory although it reserves about 1.2 MB.
// Plug-in instances belong to the host; the song only points at them.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "song/Events.h"
#include "song/Limits.h"

namespace velmoran {

class TVSTPlugIn;  // the hosting layer's loaded plug-in

enum class ChannelKind : std::uint8_t { Drum = 0, Sampler = 1, Vsti = 3 };

using PluginId = std::array<char, 4>;  // a plug-in's unique id as four characters
inline constexpr PluginId kNoPluginId = {' ', ' ', ' ', ' '};

// Stored state of one plug-in: a parameter snapshot (one 64-bit float per parameter, as
// bytes) or the plug-in's own chunk; at most one of them is non-empty.
struct PluginState {
    std::vector<std::uint8_t> programData;
    std::vector<std::uint8_t> chunk;
    void Clear() {
        programData.clear();
        programData.shrink_to_fit();
        chunk.clear();
        chunk.shrink_to_fit();
    }
};

struct PluginSlot {
    std::string path;            // the effect's library; empty = slot unused
    PluginId id = kNoPluginId;
    TVSTPlugIn* plugin = nullptr;
    std::int32_t program = 0;
    bool enabledForPlayback = false;
    bool enabledForRendering = false;
    bool canReplace = false;
    PluginState state;
};

struct ArpeggiatorState {
    std::int32_t lastNote = limits::defaults::kArpeggioLastNoteNone;
    std::int32_t pattern = 0;  // 0 Up, 1 Down, 2 Random, 3 Up-Down
    std::int32_t division = limits::defaults::kArpeggioDivision;  // steps between notes
    bool retrigger = true;
    std::int8_t direction = 1;
    std::int32_t rhythm = 0;   // 0..7
    std::int32_t counter = 0;
};

struct Channel {
    bool effectsIdle = true;
    std::string name;            // "1".."10"
    ChannelKind kind = ChannelKind::Drum;
    std::string pluginPath;      // the instrument's library (Vsti channels)
    PluginId pluginId = kNoPluginId;
    TVSTPlugIn* plugin = nullptr;
    PluginState state;
    bool canReplace = false;
    std::int32_t sampleOrProgram = -1;  // default sample, or the instrument's program
    bool muted = false;
    double volume = limits::defaults::kChannelVolume;
    double pan = limits::defaults::kPan;
    double reverb = 0.0;
    double delayAmount = 0.0;
    std::int32_t delayMode = limits::defaults::kDelayMode;
    double delayFeedback = limits::defaults::kDelayFeedback;
    double flanger = 0.0;
    double flangerFrequency = limits::defaults::kFlangerFrequency;
    std::int32_t gate = limits::defaults::kGateNone;
    std::array<PluginSlot, limits::kEffectSlots> slots;
    bool frozen = false;
    std::vector<float> frozenAudio;  // interleaved left/right
    bool arpeggiatorOn = false;
    ArpeggiatorState arpeggiator;

    // True when gate, reverb, delay and flanger are off and pan is exactly centred.
    bool ComputeEffectsIdle() const;
    // Throws the frozen recording away; the channel plays its notes again.
    void Unfreeze() {
        frozen = false;
        frozenAudio = {};
    }
};

struct Segment {
    explicit Segment(int index);  // length 1, named "Segment <index + 1>", default channels

    std::int32_t length = 1;  // measures, recomputed from the notes
    std::string name;
    std::array<Channel, limits::kChannels> channels;
    std::array<NoteList, limits::kChannels> notes;
    ControllerList events;
};

struct SampleSlot {
    bool used = false;
    std::int32_t sampleRate = limits::defaults::kSampleRate;
    float rateRatio = 1.0f;  // sample rate / 44100
    std::string name = " ";
    std::int32_t reserved = 0;
    std::vector<float> audio;  // -1..1, interleaved left/right when stereo
    bool stereo = false;
    std::int32_t loopStart = -1;  // frames; negative = no loop
    std::int32_t loopEnd = -1;
    std::int32_t loopType = -1;
    std::int32_t loopCount = -1;
    bool inDrumList = true;
    bool inSamplerList = true;

    std::int32_t ValueCount() const { return static_cast<std::int32_t>(audio.size()); }
    // Back to a free slot; the rate ratio is kept, as the song reader expects.
    void Reset();
};

struct SongInfo {
    std::string artist;       // at most 64 bytes in the file
    std::string title;        // 64
    std::string website;      // 64
    std::string description;  // 255
    bool showOnOpen = false;
};

// Deletes segment blocks allocated by Song (they are zero-filled pages, see Song.cpp).
struct SegmentDeleter {
    void operator()(Segment* segment) const;
};
using SegmentPtr = std::unique_ptr<Segment, SegmentDeleter>;

class Song {
public:
    Song();  // a new song, as Create new song makes it

    std::int32_t tempo = limits::defaults::kTempo;
    std::int32_t shuffle = limits::defaults::kShuffle;
    std::int32_t stepsPerMeasure = limits::defaults::kStepsPerMeasure;
    std::array<std::int32_t, limits::kArrangementEntries> arrangement{};
    std::int32_t songLength = 0;
    double masterVolumeLeft = limits::defaults::kMasterVolume;
    double masterVolumeRight = limits::defaults::kMasterVolume;
    bool masterVolumesLinked = true;
    std::array<PluginSlot, limits::kMasterSlots> masterSlots;
    SongInfo info;
    std::array<SampleSlot, limits::kSamples> samples;
    std::int32_t currentSegment = 0;

    // Segments occupy indices 0..SegmentCount()-1 without holes.
    int SegmentCount() const { return segmentCount_; }
    bool HasSegment(int index) const { return index >= 0 && index < segmentCount_; }
    Segment& At(int index) { return *segments_[index]; }
    const Segment& At(int index) const { return *segments_[index]; }
    Segment& Current() { return *segments_[currentSegment]; }

    // Frees every segment and sample and makes the default song with one segment.
    void CreateNew();
    // Frees every segment and sample and empties the arrangement; no segment is left.
    // Only for readers that refill the song right after.
    void Clear();
    // Adds a segment at the lowest unused index; returns it, or -1 when all are used.
    int CreateSegment();
    // Removes a segment, closing the gap in the arrangement and in the segment table.
    // Returns false (and changes nothing) when it is the only segment. The caller closes
    // the segment's plug-ins first (ForEachPlugin).
    bool DeleteSegment(int index);
    // Copies settings, notes and events of segment `from` into `to`; the copy's plug-in
    // references are the source's until the caller gives it instances of its own.
    void CopySegment(int from, int to);
    static void CopySegmentInto(const Segment& from, Segment& to);

    // The segment table itself, for edits that take a segment out and put it back (undo):
    // a block outside any song, named after `index`.
    static SegmentPtr NewSegmentBlock(int index);
    // DeleteSegment that hands the segment over instead of freeing it.
    SegmentPtr RemoveSegment(int index);
    // Takes segment `index` out of the table, closing the gap; the arrangement stays as it is.
    SegmentPtr TakeSegment(int index);
    // Puts a segment at `index` (0..count), moving later ones up; the arrangement stays.
    bool InsertSegment(int index, SegmentPtr segment);
    // Empties the channel's notes and events and sets all its fields to their defaults.
    void ResetChannel(int segment, int channel);

    // Largest measure reached by any note, 0 without notes, at most 511; stores it.
    int RecomputeSegmentLength(int index);
    // Sum of the lengths of the arranged segments (recomputing them); stores it.
    int RecomputeSongLength();
    // Converts notes and controller positions between 4/4 (32) and 3/4 (24) and stores
    // `newSteps`. Scroll positions and the engine's tables are the callers' business.
    void ChangeTimeSignature(int oldSteps, int newSteps);
    int CountFrozenChannels() const;

    // Sample-pool renumbering, on notes of drum and sampler channels and on their default
    // sample. RemoveSample deletes the notes of the sample; voices are the engine's business.
    void ReplaceSampleIndex(int oldIndex, int newIndex);
    void SwapSampleIndices(int a, int b);
    void RemoveSampleUses(int index);
    // Number of used sample slots (they occupy 0..count-1).
    int SampleCount() const;
    // Moves used sample slots down over free ones, renumbering every use, so that they
    // occupy 0..count-1 again.
    void CompactSamples();
    // The derived lists of samples offered to drum and to sampler channels, in slot order.
    void RebuildSampleLists();
    const std::vector<int>& DrumList() const { return drumList_; }
    const std::vector<int>& SamplerList() const { return samplerList_; }

    // Calls fn(TVSTPlugIn*) for every loaded instrument and effect of a segment.
    template <typename Fn>
    void ForEachPlugin(int segment, Fn&& fn) const {
        const Segment& s = At(segment);
        for (const Channel& c : s.channels) {
            if (c.plugin) fn(c.plugin);
            for (const PluginSlot& slot : c.slots)
                if (slot.plugin) fn(slot.plugin);
        }
    }

private:
    static SegmentPtr AllocateSegment(int index);

    std::array<SegmentPtr, limits::kSegments> segments_;
    int segmentCount_ = 0;
    std::vector<int> drumList_;
    std::vector<int> samplerList_;
};

// Converts a step position between time signatures (absolute steps are kept).
struct StepPosition {
    int measure;
    int step;
};
StepPosition ConvertStepPosition(StepPosition position, int oldSteps, int newSteps);
std::int32_t ConvertEventPosition(std::int32_t position, int oldSteps, int newSteps);

// A channel with its defaults, named after its number.
Channel DefaultChannel(int channel);
// Length in measures reached by the notes of one list (0 without notes).
int MeasuresReached(const NoteList& list, int stepsPerMeasure);

}  // namespace velmoran
