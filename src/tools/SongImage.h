#pragma once
// The parts of a song one edit touches, and a copy of them (an image) that an undo step
// keeps. Undo and redo swap an image with the song: the song's current parts become the
// image that brings them back. Only used list entries are copied, so a step holds what it
// changed, not the song.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "song/Song.h"

namespace velmoran {

// The parts of one segment an edit touches. Bit c of a mask stands for channel c.
struct SegmentParts {
    int segment = 0;
    std::uint16_t notes = 0;     // the channels' notes
    std::uint16_t settings = 0;  // the channels' settings, plug-ins and frozen audio
    bool events = false;         // the segment's controller events
    bool meta = false;           // name and length
};

inline constexpr std::uint16_t kAllChannels = (1u << limits::kChannels) - 1;

class EditScope {
public:
    bool header = false;       // tempo, shuffle, signature, song length, master volumes, information
    bool arrangement = false;
    bool samples = false;
    bool masterSlots = false;

    EditScope& Notes(int segment, int channel) { return Add({segment, Bit(channel), 0, false, false}); }
    EditScope& Settings(int segment, int channel) { return Add({segment, 0, Bit(channel), false, false}); }
    EditScope& Events(int segment) { return Add({segment, 0, 0, true, false}); }
    EditScope& Meta(int segment) { return Add({segment, 0, 0, false, true}); }
    EditScope& Whole(int segment) { return Add({segment, kAllChannels, kAllChannels, true, true}); }
    EditScope& AllSegments(const Song& song) {
        for (int s = 0; s < song.SegmentCount(); ++s) Whole(s);
        return *this;
    }
    EditScope& Header() { header = true; return *this; }
    EditScope& Arrangement() { arrangement = true; return *this; }
    EditScope& Samples() { samples = true; return *this; }
    EditScope& MasterSlots() { masterSlots = true; return *this; }

    // Adds `parts`, merging them with what the scope holds of the same segment.
    EditScope& Add(const SegmentParts& parts);
    // Everything of `other` that this scope lacks.
    void Merge(const EditScope& other);
    const std::vector<SegmentParts>& Segments() const { return segments_; }
    bool Empty() const { return !header && !arrangement && !samples && !masterSlots && segments_.empty(); }

private:
    static std::uint16_t Bit(int channel) { return static_cast<std::uint16_t>(1u << channel); }
    std::vector<SegmentParts> segments_;
};

struct SongHeader {
    std::int32_t tempo = 0;
    std::int32_t shuffle = 0;
    std::int32_t stepsPerMeasure = 0;
    std::int32_t songLength = 0;
    double masterVolumeLeft = 0.0;
    double masterVolumeRight = 0.0;
    bool masterVolumesLinked = true;
    SongInfo info;
};

struct SegmentImage {
    SegmentParts parts;
    std::string name;
    std::int32_t length = 0;
    std::array<std::vector<NoteEvent>, limits::kChannels> notes;
    std::array<Channel, limits::kChannels> channels;  // only those in parts.settings
    std::vector<ControllerEvent> events;
};

// A place a plug-in instance was taken from when it left the song (undo brings a new one):
// a channel's instrument (slot -1) or effect slot, or a master slot (channel -1).
struct PluginPlace {
    int segment = -1;
    int channel = -1;
    int slot = -1;
};

struct SongImage {
    std::optional<SongHeader> header;
    std::optional<std::array<std::int32_t, limits::kArrangementEntries>> arrangement;
    std::vector<SampleSlot> samples;  // all slots, or empty when not part of the image
    bool hasSamples = false;
    std::optional<std::array<PluginSlot, limits::kMasterSlots>> masterSlots;
    std::vector<SegmentImage> segments;
    // Places whose instance the edit path released; only these get a new one on undo.
    std::vector<PluginPlace> released;
    // Places whose instance the step left where it was: the image holds no pointer there,
    // and restoring keeps the instance the song has then (a later step may have replaced
    // the one that was there when the image was taken).
    std::vector<PluginPlace> kept;

    // Memory the image holds, for the history's bound.
    std::size_t Bytes() const;
};

// Copies the parts `scope` names. Segments outside the song are skipped.
SongImage Capture(const Song& song, const EditScope& scope);
// Writes the image's parts into the song (moving out of the image).
void Restore(Song& song, SongImage& image);
// After an edit: the places where the image and the song hold the same instance become
// "kept" places of the image, without a pointer of their own.
void MarkKeptPlugins(SongImage& image, const Song& song);
// The image `taken` was captured where `model`'s kept places are: they are kept there too.
void KeepPluginsAs(SongImage& taken, const SongImage& model);
// Plug-ins the song refers to at the places `scope` names.
std::vector<TVSTPlugIn*> PluginsAt(const Song& song, const EditScope& scope);
// Bytes the used lists of a whole segment hold (a segment taken out of the song).
std::size_t SegmentBytes(const Segment& segment);

}  // namespace velmoran
