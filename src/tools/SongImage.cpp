/*
 * Copies the song parts an edit scope names into an image, writes an image back, and estimates the
 * memory an image holds. An `EditScope` gathers the parts, one merged entry per segment. `Capture`
 * copies them into a `SongImage`, and `MarkKeptPlugins` then drops from the image every plug-in
 * pointer the edit left in place, recording the place instead. `Restore` moves the image back,
 * putting the song's current instances at the kept places.
 */
#include "tools/SongImage.h"

#include <algorithm>

namespace velmoran {

// Declared here because `Restore` calls it above its definition.
void RestoreParts(Song& song, SongImage& image);

EditScope& EditScope::Add(const SegmentParts& parts) {
    // One entry per segment: `Notes(3,1)` then `Settings(3,2)` give segment 3 notes mask 0b10 and
    // settings mask 0b100, with flags combined by or.
    for (SegmentParts& have : segments_) {
        if (have.segment != parts.segment) continue;
        have.notes |= parts.notes;
        have.settings |= parts.settings;
        have.events = have.events || parts.events;
        have.meta = have.meta || parts.meta;
        return *this;
    }
    segments_.push_back(parts);
    return *this;
}

void EditScope::Merge(const EditScope& other) {
    header = header || other.header;
    arrangement = arrangement || other.arrangement;
    samples = samples || other.samples;
    masterSlots = masterSlots || other.masterSlots;
    for (const SegmentParts& parts : other.segments_) Add(parts);
}

namespace {

std::size_t StateBytes(const PluginState& state) { return state.chunk.size() + state.programData.size(); }

// The fixed channel record, its frozen audio samples, and the state bytes of the instrument and
// each effect slot.
std::size_t ChannelBytes(const Channel& channel) {
    std::size_t bytes = sizeof(Channel) + channel.frozenAudio.size() * sizeof(float) + StateBytes(channel.state);
    for (const PluginSlot& slot : channel.slots) bytes += StateBytes(slot.state);
    return bytes;
}

}  // namespace

std::size_t SegmentBytes(const Segment& segment) {
    // Counts used entries (`Count()`), not list capacity. The name is counted by its object size,
    // not its text.
    std::size_t bytes = sizeof(Segment::name) + static_cast<std::size_t>(segment.events.Count()) * sizeof(ControllerEvent);
    for (int c = 0; c < limits::kChannels; ++c)
        bytes += static_cast<std::size_t>(segment.notes[c].Count()) * sizeof(NoteEvent) + ChannelBytes(segment.channels[c]);
    return bytes;
}

std::size_t SongImage::Bytes() const {
    std::size_t bytes = sizeof(SongImage);
    // A header adds the description's text length plus a fixed 256.
    if (header) bytes += header->info.description.size() + 256;
    for (const SampleSlot& slot : samples) bytes += sizeof(SampleSlot) + slot.audio.size() * sizeof(float);
    if (masterSlots)
        for (const PluginSlot& slot : *masterSlots) bytes += StateBytes(slot.state);
    for (const SegmentImage& image : segments) {
        bytes += sizeof(SegmentImage) + image.events.size() * sizeof(ControllerEvent);
        for (int c = 0; c < limits::kChannels; ++c) {
            bytes += image.notes[c].size() * sizeof(NoteEvent);
            // Channel records are counted only for channels in the settings mask, since only those
            // were copied.
            if (image.parts.settings & (1u << c)) bytes += ChannelBytes(image.channels[c]);
        }
    }
    return bytes;
}

SongImage Capture(const Song& song, const EditScope& scope) {
    SongImage image;
    if (scope.header)
        image.header = SongHeader{song.tempo,           song.shuffle,           song.stepsPerMeasure,
                                  song.songLength,      song.masterVolumeLeft,  song.masterVolumeRight,
                                  song.masterVolumesLinked, song.info};
    if (scope.arrangement) image.arrangement = song.arrangement;
    if (scope.samples) {
        image.samples.assign(song.samples.begin(), song.samples.end());
        // `hasSamples` tells a captured set of slots from no capture, which an empty vector alone
        // could not.
        image.hasSamples = true;
    }
    if (scope.masterSlots) image.masterSlots = song.masterSlots;
    for (const SegmentParts& parts : scope.Segments()) {
        if (!song.HasSegment(parts.segment)) continue;
        const Segment& segment = song.At(parts.segment);
        SegmentImage& out = image.segments.emplace_back();
        out.parts = parts;
        if (parts.meta) {
            out.name = segment.name;
            out.length = segment.length;
        }
        for (int c = 0; c < limits::kChannels; ++c) {
            if (parts.notes & (1u << c)) {
                const auto items = segment.notes[c].Items();
                out.notes[c].assign(items.begin(), items.end());
            }
            if (parts.settings & (1u << c)) out.channels[c] = segment.channels[c];
        }
        if (parts.events) out.events.assign(segment.events.Items().begin(), segment.events.Items().end());
    }
    return image;
}

namespace {

// Where a place's instance pointer lives in the song (nullptr when there is no such place).
TVSTPlugIn** PointerIn(Song& song, const PluginPlace& place) {
    // A master place (channel -1) indexes `masterSlots`. A segment no longer in the song gives
    // nullptr, and slot -1 means the channel's instrument.
    if (place.channel < 0) return &song.masterSlots[place.slot].plugin;
    if (!song.HasSegment(place.segment)) return nullptr;
    Channel& channel = song.At(place.segment).channels[place.channel];
    return place.slot < 0 ? &channel.plugin : &channel.slots[place.slot].plugin;
}

TVSTPlugIn** PointerIn(SongImage& image, const PluginPlace& place) {
    // Found only when the image captured that channel's settings, or the master slots for a master
    // place.
    if (place.channel < 0) return image.masterSlots ? &(*image.masterSlots)[place.slot].plugin : nullptr;
    for (SegmentImage& segment : image.segments) {
        if (segment.parts.segment != place.segment || !(segment.parts.settings & (1u << place.channel))) continue;
        Channel& channel = segment.channels[place.channel];
        return place.slot < 0 ? &channel.plugin : &channel.slots[place.slot].plugin;
    }
    return nullptr;
}

template <typename Fn>
void ForEachImagePlace(SongImage& image, Fn&& fn) {
    // For each captured channel it visits the instrument, then every effect slot, and then the
    // master slots if captured.
    for (SegmentImage& segment : image.segments)
        for (int c = 0; c < limits::kChannels; ++c) {
            if (!(segment.parts.settings & (1u << c))) continue;
            fn(PluginPlace{segment.parts.segment, c, -1});
            for (int k = 0; k < limits::kEffectSlots; ++k) fn(PluginPlace{segment.parts.segment, c, k});
        }
    if (image.masterSlots)
        for (int k = 0; k < limits::kMasterSlots; ++k) fn(PluginPlace{-1, -1, k});
}

}  // namespace

void MarkKeptPlugins(SongImage& image, const Song& song) {
    ForEachImagePlace(image, [&](const PluginPlace& place) {
        TVSTPlugIn** inImage = PointerIn(image, place);
        TVSTPlugIn** inSong = PointerIn(const_cast<Song&>(song), place);
        // A null pointer or one that differs (the edit replaced the instance) stays owned by the
        // image. An identical one is cleared, so the image holds no second reference to the song's
        // instance.
        if (!inImage || !inSong || !*inImage || *inImage != *inSong) return;
        *inImage = nullptr;
        image.kept.push_back(place);
    });
}

void KeepPluginsAs(SongImage& taken, const SongImage& model) {
    // Every listed place is copied, including places `taken` has no pointer for.
    taken.kept = model.kept;
    for (const PluginPlace& place : taken.kept)
        if (TVSTPlugIn** pointer = PointerIn(taken, place)) *pointer = nullptr;
}

void Restore(Song& song, SongImage& image) {
    // The instances at kept places are the song's own, whatever the image was taken from.
    std::vector<TVSTPlugIn*> keptNow;
    // The song's instances at kept places are read before `RestoreParts` overwrites those channels
    // with the image's null pointers. Afterwards they are written back, or the kept places would
    // be left empty.
    for (const PluginPlace& place : image.kept) {
        TVSTPlugIn** pointer = PointerIn(song, place);
        keptNow.push_back(pointer ? *pointer : nullptr);
    }
    RestoreParts(song, image);
    for (std::size_t i = 0; i < image.kept.size(); ++i)
        if (TVSTPlugIn** pointer = PointerIn(song, image.kept[i])) *pointer = keptNow[i];
}

void RestoreParts(Song& song, SongImage& image) {
    if (image.header) {
        song.tempo = image.header->tempo;
        song.shuffle = image.header->shuffle;
        song.stepsPerMeasure = image.header->stepsPerMeasure;
        song.songLength = image.header->songLength;
        song.masterVolumeLeft = image.header->masterVolumeLeft;
        song.masterVolumeRight = image.header->masterVolumeRight;
        song.masterVolumesLinked = image.header->masterVolumesLinked;
        song.info = std::move(image.header->info);
    }
    if (image.arrangement) song.arrangement = *image.arrangement;
    if (image.hasSamples) {
        // Moved into the song's slots from the first one on, then the per-sample lists are rebuilt
        // from them.
        std::move(image.samples.begin(), image.samples.end(), song.samples.begin());
        song.RebuildSampleLists();
    }
    if (image.masterSlots) song.masterSlots = std::move(*image.masterSlots);
    for (SegmentImage& in : image.segments) {
        if (!song.HasSegment(in.parts.segment)) continue;
        Segment& segment = song.At(in.parts.segment);
        if (in.parts.meta) {
            segment.name = std::move(in.name);
            segment.length = in.length;
        }
        for (int c = 0; c < limits::kChannels; ++c) {
            if (in.parts.notes & (1u << c)) {
                // Items are copied into the list's storage and its count is set to their number,
                // as with events below.
                std::copy(in.notes[c].begin(), in.notes[c].end(), segment.notes[c].Storage());
                segment.notes[c].SetCount(static_cast<int>(in.notes[c].size()));
            }
            if (in.parts.settings & (1u << c)) segment.channels[c] = std::move(in.channels[c]);
        }
        if (in.parts.events) {
            std::copy(in.events.begin(), in.events.end(), segment.events.Storage());
            segment.events.SetCount(static_cast<int>(in.events.size()));
        }
    }
}

// Null pointers are skipped. Only channels in a segment's settings mask count, and master slots
// only when the scope names them.
std::vector<TVSTPlugIn*> PluginsAt(const Song& song, const EditScope& scope) {
    std::vector<TVSTPlugIn*> plugins;
    auto add = [&](TVSTPlugIn* plugin) {
        if (plugin) plugins.push_back(plugin);
    };
    for (const SegmentParts& parts : scope.Segments()) {
        if (!song.HasSegment(parts.segment)) continue;
        const Segment& segment = song.At(parts.segment);
        for (int c = 0; c < limits::kChannels; ++c) {
            if (!(parts.settings & (1u << c))) continue;
            add(segment.channels[c].plugin);
            for (const PluginSlot& slot : segment.channels[c].slots) add(slot.plugin);
        }
    }
    if (scope.masterSlots)
        for (const PluginSlot& slot : song.masterSlots) add(slot.plugin);
    return plugins;
}

}  // namespace velmoran
