/*
 * Turns a Song into the binary song stream and back, and runs whole-file saves and loads around
 * that stream. WriteSongStream and ReadSongStream walk the same field order: header, arrangement,
 * master slots, segments (notes, controller events, channels), the sample table, song information,
 * then the three tagged trailing sections. Each Read helper mirrors the Write helper of the same
 * name. Before allocating or filling anything, reading checks each count or size against its limit
 * and against the bytes left. A damaged field is reported through in.Fail, and LoadSong turns the
 * FileFormatError it gets into LoadResult::Damaged. LoadSong moves the fresh song into place only
 * after plug-ins and frozen audio are attached; SaveSong commits through AtomicFile.
 */
#include "files/SongFile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "common/BinaryReader.h"
#include "common/BinaryWriter.h"
#include "common/InputFile.h"
#include "common/SafeFile.h"
#include "common/Text.h"
#include "files/FrozenFile.h"
#include "files/SongPlugins.h"

namespace velmoran {
namespace {

// Audio is converted through a stack buffer of this many int16 values, so a long sample needs no
// second full-size copy.
constexpr std::size_t kSampleBlock = 1024;  // sample values converted per block
// The grid's whole length in steps: every bar a segment can reach, at the longest bar.
constexpr std::int32_t kMaxNoteLength = (limits::kMaxSegmentLength + 1) * limits::kStepsPerMeasure44;

// ---- writing -------------------------------------------------------------------------

void WriteTag(BinaryWriter& out, const char* tag) { out.Bytes(tag, std::strlen(tag)); }

// Names are converted from UTF-8 to code page 1252 before filling a fixed-width field; ReadText
// trims the field and converts back.
void WriteText(BinaryWriter& out, const std::string& utf8, int width) {
    out.Field(Utf8ToCp1252(utf8), static_cast<std::size_t>(width));
}

// A block is an int32 byte count followed by the bytes. ReadBlock refuses a negative count and
// checks that the bytes remain before allocating.
void WriteBlock(BinaryWriter& out, const std::vector<std::uint8_t>& block) {
    out.I32(static_cast<std::int32_t>(block.size()));
    out.Bytes(block.data(), block.size());
}

// The first byte records whether a plug-in was live at save time. On reading, a slot whose byte is
// 0 loses its path, so only plug-ins that were loaded are looked for again.
void WritePluginSlot(BinaryWriter& out, const PluginSlot& slot) {
    out.U8(slot.plugin ? 1 : 0);
    out.Field(slot.path, limits::kPathWidth);
    out.Bytes(slot.id.data(), 4);
    out.I32(slot.program);
    out.U8(slot.enabledForPlayback ? 1 : 0);
    out.U8(slot.enabledForRendering ? 1 : 0);
    WriteBlock(out, slot.state.programData);
    WriteBlock(out, slot.state.chunk);
}

// Each note takes 21 bytes: five single bytes and four int32 fields. ReadNotes multiplies its
// count by this figure to check the remaining size.
void WriteNote(BinaryWriter& out, const NoteEvent& n) {
    out.U8(n.used);
    out.I32(n.measure);
    out.U8(n.step);
    out.U8(n.pitch);
    out.U8(n.velocity);
    out.I32(n.length);
    out.I32(n.sample);
    out.U8(n.fit);
    out.I32(n.variation);
}

void WriteChannel(BinaryWriter& out, const Channel& c) {
    // The effects-idle byte is computed at write time. ReadChannel skips it and recomputes it, so
    // a wrong byte in a file has no effect.
    out.U8(c.ComputeEffectsIdle() ? 1 : 0);
    WriteText(out, c.name, limits::kChannelNameWidth);
    out.U8(static_cast<std::uint8_t>(c.kind));
    out.Field(c.pluginPath, limits::kPathWidth);
    out.Bytes(c.pluginId.data(), 4);
    out.U8(c.plugin ? 1 : 0);
    WriteBlock(out, c.state.programData);
    WriteBlock(out, c.state.chunk);
    out.I32(c.sampleOrProgram);
    out.U8(c.muted ? 1 : 0);
    out.F64(c.volume);
    out.F64(c.pan);
    out.F64(c.reverb);
    out.F64(c.delayAmount);
    out.I32(c.delayMode);
    out.F64(c.delayFeedback);
    out.F64(c.flanger);
    out.F64(c.flangerFrequency);
    out.I32(c.gate);
    for (const PluginSlot& slot : c.slots) WritePluginSlot(out, slot);
}

// The seven tag bytes are skipped, not compared, when reading.
void WriteSegment(BinaryWriter& out, const Segment& s) {
    WriteTag(out, song_file::kPatternTag);
    out.I32(s.length);
    WriteText(out, s.name, limits::kSegmentNameWidth);
    // The order is: each channel's note count and notes, then the controller events, then every
    // channel's settings. ReadSongStream reads in exactly this order.
    for (const NoteList& list : s.notes) {
        out.I32(list.Count());
        for (const NoteEvent& n : list.Items()) WriteNote(out, n);
    }
    out.I32(s.events.Count());
    // Each event takes 17 bytes (two int32 fields, a double and a byte), the figure ReadEvents
    // checks against.
    for (const ControllerEvent& e : s.events.Items()) {
        out.I32(e.position);
        out.I32(e.controller);
        out.F64(e.value);
        out.U8(e.channel);
    }
    for (const Channel& c : s.channels) WriteChannel(out, c);
}

// Under the default rounding, 0.5 becomes 16383.5 and then 16384. 1.5 becomes 49150.5 and is held
// at 32767.
std::int16_t ToInt16(float value) {
    // Values outside -1..1 cannot be stored; they are held at the int16 range.
    const double scaled = std::nearbyint(static_cast<double>(value) * 32767.0);
    // NaN is the only value unequal to itself; it is stored as silence.
    if (!(scaled == scaled)) return 0;
    return static_cast<std::int16_t>(std::clamp(scaled, -32768.0, 32767.0));
}

// `slot` is the entry's index, which WriteSongStream takes after compacting, so the entries name
// slots 0..S-1 in order.
void WriteSample(BinaryWriter& out, int slot, const SampleSlot& s) {
    out.I32(slot);
    out.U8(s.used ? 1 : 0);
    out.I32(s.ValueCount());
    out.I32(s.sampleRate);
    out.F64(static_cast<double>(s.rateRatio));
    WriteText(out, s.name, limits::kSampleNameWidth);
    out.I32(s.reserved);
    out.U8(s.stereo ? 1 : 0);
    std::int16_t block[kSampleBlock];
    // A sample of 2500 values goes out in blocks of 1024, 1024 and 452.
    for (std::size_t i = 0; i < s.audio.size(); i += kSampleBlock) {
        const std::size_t n = std::min(kSampleBlock, s.audio.size() - i);
        for (std::size_t k = 0; k < n; ++k) block[k] = ToInt16(s.audio[i + k]);
        out.Bytes(block, n * sizeof(std::int16_t));
    }
}

// ---- reading -------------------------------------------------------------------------

std::string ReadText(BinaryReader& in, int width) {
    return Cp1252ToUtf8(TrimFieldEnd(in.Raw(static_cast<std::size_t>(width))));
}

// Plug-in paths are kept as raw bytes, without the code-page conversion that names get.
std::string ReadPath(BinaryReader& in) {
    return std::string(TrimFieldEnd(in.Raw(limits::kPathWidth)));
}

PluginId ReadId(BinaryReader& in) {
    PluginId id;
    in.Bytes(id.data(), 4);
    return id;
}

// With `wholeValues`, a parameter block must hold whole 8-byte values: 24 bytes pass as three
// values, 20 bytes fail. Require runs before the vector is sized, so a huge size in a damaged file
// ends reading instead of allocating.
std::vector<std::uint8_t> ReadBlock(BinaryReader& in, const char* what, bool wholeValues) {
    const std::int32_t size = in.I32();
    if (size < 0) in.Fail(std::string("the ") + what + " size is negative (" + std::to_string(size) + ")");
    if (wholeValues && size % 8 != 0)
        in.Fail(std::string("the ") + what + " holds " + std::to_string(size) +
                " bytes, not a whole number of 8-byte values");
    in.Require(static_cast<std::uint64_t>(size), what);
    std::vector<std::uint8_t> block(static_cast<std::size_t>(size));
    in.Bytes(block.data(), block.size());
    return block;
}

void ReadPluginState(BinaryReader& in, PluginState& state) {
    state.programData = ReadBlock(in, "parameter block", true);
    state.chunk = ReadBlock(in, "chunk block", false);
}

// The loaded byte comes first but is applied after the whole slot is read, so every field is still
// consumed. `plugin` is always reset: nothing the file names is live yet.
void ReadPluginSlot(BinaryReader& in, PluginSlot& slot) {
    const bool loaded = in.U8() != 0;
    slot.path = ReadPath(in);
    slot.id = ReadId(in);
    slot.program = in.I32();
    slot.enabledForPlayback = in.U8() != 0;
    slot.enabledForRendering = in.U8() != 0;
    ReadPluginState(in, slot.state);
    if (!loaded) slot.path.clear();
    slot.plugin = nullptr;
}

// A count outside 0..limit ends reading through Fail, and the message names `what`.
std::int32_t ReadCount(BinaryReader& in, const char* what, int limit) {
    const std::int32_t count = in.I32();
    if (count < 0 || count > limit)
        in.Fail(std::string("the ") + what + " is " + std::to_string(count) + ", outside 0.." +
                std::to_string(limit));
    return count;
}

void ReadNotes(BinaryReader& in, NoteList& list, int channel) {
    const std::int32_t count = ReadCount(in, ("note count of channel " + std::to_string(channel + 1)).c_str(),
                                         limits::kMaxNotes);
    // Checked before any note is written into storage. kMaxNotes times 21 cannot overflow the
    // 64-bit product.
    in.Require(static_cast<std::uint64_t>(count) * 21, "the notes");
    NoteEvent* storage = list.Storage();
    // If a list of 5 notes has used bytes 1, 1, 0, 1, 1, then kept becomes 2 and the list count is
    // 2. All five entries are still read, so the stream stays in step.
    int kept = -1;  // the list ends at the first entry that is not a note
    for (int i = 0; i < count; ++i) {
        NoteEvent& n = storage[i];
        n.used = in.U8();
        const std::int32_t measure = in.I32();
        // The measure is stored in 16 bits, so a bar above 0xFFFF is refused rather than wrapped.
        if (measure < 0 || measure > 0xFFFF)
            in.Fail("a note of channel " + std::to_string(channel + 1) + " lies in bar " +
                    std::to_string(measure));
        n.measure = static_cast<std::uint16_t>(measure);
        n.step = in.U8();
        n.pitch = in.U8();
        n.velocity = in.U8();
        // A length beyond the grid means nothing more than one that fills it, and would
        // overflow the arithmetic on note ends.
        n.length = std::clamp(in.I32(), -kMaxNoteLength, kMaxNoteLength);
        n.sample = in.I32();
        n.fit = in.U8();
        n.variation = in.I32();
        if (n.used == 0 && kept < 0) kept = i;
    }
    list.SetCount(kept < 0 ? count : kept);
}

// A negative position marks an unused entry. The list ends at the first one, but every entry is
// read to stay in step.
void ReadEvents(BinaryReader& in, ControllerList& list) {
    const std::int32_t count = ReadCount(in, "controller event count", limits::kMaxEvents);
    in.Require(static_cast<std::uint64_t>(count) * 17, "the controller events");
    ControllerEvent* storage = list.Storage();
    int kept = -1;  // the list ends at the first unused position
    for (int i = 0; i < count; ++i) {
        ControllerEvent& e = storage[i];
        e.position = in.I32();
        e.controller = in.I32();
        e.value = in.F64();
        e.channel = in.U8();
        // Only events in use are checked for their channel; an unused entry's channel byte is not
        // checked.
        if (e.position >= 0 && e.channel >= limits::kChannels)
            in.Fail("a controller event addresses channel " + std::to_string(e.channel + 1));
        if (e.position < 0 && kept < 0) kept = i;
    }
    list.SetCount(kept < 0 ? count : kept);
}

void ReadChannel(BinaryReader& in, Channel& c, int index) {
    in.U8();  // effects-idle flag: recomputed from the fields below
    c.name = ReadText(in, limits::kChannelNameWidth);
    // Any kind byte other than 0, 1 or 3 is refused before it is cast to ChannelKind.
    const std::uint8_t kind = in.U8();
    if (kind != 0 && kind != 1 && kind != 3)
        in.Fail("channel " + std::to_string(index + 1) + " has the unknown kind " + std::to_string(kind));
    c.kind = static_cast<ChannelKind>(kind);
    c.pluginPath = ReadPath(in);
    c.pluginId = ReadId(in);
    const bool loaded = in.U8() != 0;
    ReadPluginState(in, c.state);
    c.sampleOrProgram = in.I32();
    c.muted = in.U8() != 0;
    c.volume = in.F64();
    c.pan = in.F64();
    c.reverb = in.F64();
    c.delayAmount = in.F64();
    c.delayMode = in.I32();
    c.delayFeedback = in.F64();
    c.flanger = in.F64();
    c.flangerFrequency = in.F64();
    c.gate = in.I32();
    for (PluginSlot& slot : c.slots) ReadPluginSlot(in, slot);
    // As with plug-in slots, the path of a plug-in that was not loaded is dropped after all fields
    // are read.
    if (!loaded) c.pluginPath.clear();
    c.plugin = nullptr;
    // Recomputed from the fields just read, so the flag matches the volume and effect settings
    // whatever the file held.
    c.effectsIdle = c.ComputeEffectsIdle();
}

// Reset clears the slot before the fields are filled, so nothing from an earlier sample in that
// slot remains.
void ReadSample(BinaryReader& in, Song& song) {
    const std::int32_t slot = in.I32();
    if (slot < 0 || slot >= limits::kSamples)
        in.Fail("a sample names slot " + std::to_string(slot) + ", outside 0.." +
                std::to_string(limits::kSamples - 1));
    // The slot comes from the file, not from the entry's position; a slot named twice keeps the
    // last entry.
    SampleSlot& s = song.samples[slot];
    s.Reset();
    s.used = in.U8() != 0;
    const std::int32_t values = in.I32();
    if (values < 0) in.Fail("sample " + std::to_string(slot) + " has a negative value count");
    s.sampleRate = in.I32();
    s.rateRatio = static_cast<float>(in.F64());
    s.name = ReadText(in, limits::kSampleNameWidth);
    s.reserved = in.I32();
    s.stereo = in.U8() != 0;
    // Two bytes per value are checked before the resize, so a damaged value count cannot allocate
    // more than the file can hold.
    in.Require(static_cast<std::uint64_t>(values) * 2, "the sample audio");
    s.audio.resize(static_cast<std::size_t>(values));
    std::int16_t block[kSampleBlock];
    for (std::size_t i = 0; i < s.audio.size(); i += kSampleBlock) {
        const std::size_t n = std::min(kSampleBlock, s.audio.size() - i);
        in.Bytes(block, n * sizeof(std::int16_t));
        for (std::size_t k = 0; k < n; ++k)
            s.audio[i + k] = static_cast<float>(static_cast<double>(block[k]) / 32767.0);
    }
}

// Reads the next six bytes as a section tag; false (consuming what is there) when they
// are another tag or the file ends before six bytes.
bool NextTagIs(BinaryReader& in, const char* tag) {
    if (in.AtEnd()) return false;
    if (in.Remaining() < 6) {
        in.Skip(in.Remaining());
        return false;
    }
    // Six bytes are compared with the tag and consumed either way, so the trailing sections are
    // recognised only in the order written.
    return in.Raw(6) == tag;
}

void ReadOptionalSections(BinaryReader& in, Song& song, int sampleCount) {
    // Set before the optional section, so a file without it is read as having 32 steps per bar.
    song.stepsPerMeasure = limits::kStepsPerMeasure44;
    in.SetSection("time signature");
    if (NextTagIs(in, song_file::kTimeSignatureTag)) {
        const std::int32_t steps = in.I32();
        if (steps != limits::kStepsPerMeasure44 && steps != limits::kStepsPerMeasure34)
            in.Fail("the steps per bar are " + std::to_string(steps) + ", neither 32 nor 24");
        song.stepsPerMeasure = steps;
    }
    in.SetSection("sample extras");
    if (NextTagIs(in, song_file::kSampleExtrasTag)) {
        // Each of the sampleCount samples has 18 bytes of extras: two flags and four int32 loop
        // fields.
        in.Require(static_cast<std::uint64_t>(sampleCount) * 18, "the sample extras");
        for (int i = 0; i < sampleCount; ++i) {
            SampleSlot& s = song.samples[i];
            s.inDrumList = in.U8() != 0;
            s.inSamplerList = in.U8() != 0;
            s.loopStart = in.I32();
            s.loopEnd = in.I32();
            s.loopType = in.I32();
            s.loopCount = in.I32();
        }
    }
    in.SetSection("arpeggiator settings");
    if (NextTagIs(in, song_file::kArpeggiatorTag)) {
        // Each channel of each segment has 14 bytes: two flags and three int32 fields.
        in.Require(static_cast<std::uint64_t>(song.SegmentCount()) * limits::kChannels * 14,
                   "the arpeggiator settings");
        for (int i = 0; i < song.SegmentCount(); ++i)
            for (Channel& c : song.At(i).channels) {
                // The state is reset before its fields are read, so any member the section does
                // not carry takes its default.
                c.arpeggiator = ArpeggiatorState{};
                c.arpeggiatorOn = in.U8() != 0;
                c.arpeggiator.pattern = in.I32();
                c.arpeggiator.division = in.I32();
                c.arpeggiator.retrigger = in.U8() != 0;
                c.arpeggiator.rhythm = in.I32();
            }
    }
}

}  // namespace

// The song is not const: the samples are compacted and segment lengths recomputed before writing.
void WriteSongStream(Song& song, BinaryWriter& out) {
    // The file holds the first S slots; a gap among the used ones would drop a sample.
    song.CompactSamples();
    const int segmentCount = song.SegmentCount();
    WriteTag(out, song_file::kMagic);
    out.I32(song.tempo);
    out.I32(song.shuffle);
    out.I32(segmentCount);
    out.I32(song.songLength);
    out.F64(song.masterVolumeLeft);
    out.F64(song.masterVolumeRight);
    out.U8(song.masterVolumesLinked ? 1 : 0);
    for (const std::int32_t entry : song.arrangement) out.I32(entry);
    for (const PluginSlot& slot : song.masterSlots) WritePluginSlot(out, slot);
    for (int i = 0; i < segmentCount; ++i) {
        // Recomputed just before writing, so the stored length matches the segment's notes.
        song.RecomputeSegmentLength(i);
        WriteSegment(out, song.At(i));
    }

    // After compaction the used samples fill slots 0..S-1, so writing the first S slots writes
    // them all.
    const int sampleCount = song.SampleCount();
    WriteTag(out, song_file::kSamplesTag);
    out.I32(sampleCount);
    for (int i = 0; i < sampleCount; ++i) WriteSample(out, i, song.samples[i]);

    WriteText(out, song.info.artist, limits::kInfoFieldWidth);
    WriteText(out, song.info.title, limits::kInfoFieldWidth);
    WriteText(out, song.info.website, limits::kInfoFieldWidth);
    WriteText(out, song.info.description, limits::kDescriptionWidth);
    out.U8(song.info.showOnOpen ? 1 : 0);

    // The trailing sections are always written. ReadOptionalSections reads each one only if its
    // tag comes next.
    WriteTag(out, song_file::kTimeSignatureTag);
    out.I32(song.stepsPerMeasure);
    WriteTag(out, song_file::kSampleExtrasTag);
    for (int i = 0; i < sampleCount; ++i) {
        const SampleSlot& s = song.samples[i];
        out.U8(s.inDrumList ? 1 : 0);
        out.U8(s.inSamplerList ? 1 : 0);
        out.I32(s.loopStart);
        out.I32(s.loopEnd);
        out.I32(s.loopType);
        out.I32(s.loopCount);
    }
    WriteTag(out, song_file::kArpeggiatorTag);
    for (int i = 0; i < segmentCount; ++i)
        for (const Channel& c : song.At(i).channels) {
            out.U8(c.arpeggiatorOn ? 1 : 0);
            out.I32(c.arpeggiator.pattern);
            out.I32(c.arpeggiator.division);
            out.U8(c.arpeggiator.retrigger ? 1 : 0);
            out.I32(c.arpeggiator.rhythm);
        }
}

// Checks each header field as it is read, and sets the section name before each part so a Fail
// message can say where the damage lies.
bool ReadSongStream(BinaryReader& in, Song& song, Prompts* progress) {
    in.SetSection("song settings");
    song.tempo = in.I32();
    // A tempo outside 1..1000 is refused.
    if (song.tempo <= 0 || song.tempo > 1000) in.Fail("the tempo is " + std::to_string(song.tempo));
    song.shuffle = in.I32();
    // The timing table lengthens every other sixteenth by this percentage.
    if (song.shuffle < 0 || song.shuffle > limits::kMaxShuffle)
        in.Fail("the shuffle is " + std::to_string(song.shuffle) + ", outside 0.." +
                std::to_string(limits::kMaxShuffle));
    const std::int32_t segmentCount = in.I32();
    // At least one segment is required, at most kSegments.
    if (segmentCount < 1 || segmentCount > limits::kSegments)
        in.Fail("the segment count is " + std::to_string(segmentCount) + ", outside 1.." +
                std::to_string(limits::kSegments));
    song.songLength = in.I32();
    song.masterVolumeLeft = in.F64();
    song.masterVolumeRight = in.F64();
    song.masterVolumesLinked = in.U8() != 0;
    in.SetSection("arrangement");
    for (std::int32_t& entry : song.arrangement) entry = in.I32();
    for (int i = 0; i < limits::kMasterSlots; ++i) {
        in.SetSection("master effect slot " + std::to_string(i + 1));
        ReadPluginSlot(in, song.masterSlots[i]);
    }

    for (int i = 0; i < segmentCount; ++i) {
        in.SetSection("segment " + std::to_string(i + 1));
        // Segments are appended to the song that Clear emptied, so the first one read is index 0.
        const int index = song.CreateSegment();
        Segment& s = song.At(index);
        in.Skip(7);  // "PATTERN"; not compared
        // As last computed; held to the grid so that sums of segment lengths cannot overflow.
        s.length = std::clamp(in.I32(), 0, limits::kMaxSegmentLength);
        s.name = ReadText(in, limits::kSegmentNameWidth);
        for (int c = 0; c < limits::kChannels; ++c) ReadNotes(in, s.notes[c], c);
        ReadEvents(in, s.events);
        for (int c = 0; c < limits::kChannels; ++c) {
            in.SetSection("segment " + std::to_string(i + 1) + ", channel " + std::to_string(c + 1));
            ReadChannel(in, s.channels[c], c);
        }
    }

    if (progress) progress->ProgressMessage("Reading samples");
    in.SetSection("sample table");
    in.Skip(7);  // "SAMPLES"; not compared
    // At most kSamples entries. ReadSample then checks each entry's own slot number.
    const std::int32_t sampleCount = ReadCount(in, "sample count", limits::kSamples);
    for (int i = 0; i < sampleCount; ++i) {
        in.SetSection("sample entry " + std::to_string(i + 1));
        ReadSample(in, song);
    }
    // Rebuilt from the used flags and names just read, before the extras section can set list
    // membership.
    song.RebuildSampleLists();

    in.SetSection("song information");
    song.info.artist = ReadText(in, limits::kInfoFieldWidth);
    song.info.title = ReadText(in, limits::kInfoFieldWidth);
    song.info.website = ReadText(in, limits::kInfoFieldWidth);
    song.info.description = ReadText(in, limits::kDescriptionWidth);
    song.info.showOnOpen = in.U8() != 0;

    // Needs sampleCount, so the extras cover only the entries the table held.
    ReadOptionalSections(in, song, sampleCount);
    // A file whose used sample slots leave gaps is compacted, so the next save writes
    // every sample.
    song.CompactSamples();
    // The loaded song always opens at its first segment.
    song.currentSegment = 0;
    // True only when bytes remain after the last known section. LoadSong then warns but keeps the
    // song.
    return !in.AtEnd();
}

bool SaveSong(Song& song, const std::string& path, const SongFileOptions& options) {
    Prompts& prompts = *options.prompts;
    BusyScope saving(options.busy, Busy::Saving);
    // Each failure shows the same message and logs which file failed, with its error number. The
    // lambda returns false so every failure path is a single return.
    auto fail = [&](const std::string& failedPath, int error) {
        prompts.ShowMessage(song_file::kCannotCreate);
        prompts.Log(FileFailure("Could not write", failedPath, error));
        return false;
    };
    AtomicFile file(path);
    // Nothing is written until the new file is open. Until Commit, the old file on disk is
    // untouched.
    if (!file.Open()) return fail(path, file.Error());
    {
        BinaryWriter out(file.Stream());
        WriteSongStream(song, out);
        // A failed flush is reported with errno, the error the stream left behind.
        if (!out.Flush()) return fail(path, errno);
    }
    // A song written into a device or a pipe has no folder to keep a companion in.
    if (path == options.rescuePath || !file.Replaces()) return file.Commit() || fail(path, file.Error());

    // The companion replaces the old one together with the song, or neither is replaced:
    // a song must never meet the frozen audio of another.
    const std::string companionPath = FrozenFilePath(path);
    AtomicFile companion(companionPath);
    if (!companion.Open()) return fail(companionPath, companion.Error());
    if (!WriteFrozenStream(song, companion.Stream(), prompts)) return fail(companionPath, errno);
    // The error is put on the companion if it recorded one; otherwise it is put on the song file.
    if (!AtomicFile::CommitBoth(companion, file))
        return companion.Error() != 0 ? fail(companionPath, companion.Error()) : fail(path, file.Error());
    return true;
}

LoadResult LoadSong(Song& song, const std::string& path, bool silent, const SongFileOptions& options) {
    // A silent load sends message boxes and the progress window to SilentPrompts, while the log,
    // the file chooser and the messages of `tell` still use options.prompts.
    Prompts& prompts = silent ? SilentPrompts() : *options.prompts;
    auto tell = [&](const std::string& text) {
        if (silent) options.prompts->Log(text);
        else prompts.ShowMessage(text);
    };
    BusyScope loading(options.busy, Busy::Loading);

    // Reading leaves the file's permissions alone: a save clears write protection itself.
    InputFile file(path);
    if (!file.Stream()) {
        tell(song_file::kCannotOpen);
        options.prompts->Log("\"" + path + "\" could not be opened: " + file.Problem() + ".");
        return LoadResult::CannotOpen;
    }
    BinaryReader in(file.Stream(), file.Size());
    // Fewer than six bytes, or a wrong start, mean NotATrack, and `song` is untouched.
    if (in.Remaining() < 6 || in.Raw(6) != song_file::kMagic) {
        tell(song_file::kNotATrack);
        return LoadResult::NotATrack;
    }

    prompts.ProgressMessage("Reading Velmoran file");
    prompts.ProgressShow();
    Song fresh;
    // ReadSongStream requires a song that Clear emptied.
    fresh.Clear();
    bool newerVersion = false;
    try {
        newerVersion = ReadSongStream(in, fresh, &prompts);
    } catch (const FileFormatError& error) {
        prompts.ProgressHide();
        tell(error.what());
        return LoadResult::Damaged;
    }
    // Shown through `prompts`, so a silent load skips this warning.
    if (newerVersion) prompts.ShowMessage(song_file::kNewerVersion);

    prompts.ProgressMessage("Initialising VST plugins");
    // The file chooser and the log are no message boxes: silent loads use them too.
    LocateMissingPlugins(fresh, *options.prompts);
    // With no loader in the options, no plug-in named by the file is loaded.
    if (options.plugins) LoadSongPlugins(fresh, *options.plugins);
    ReadFrozenFile(fresh, path, *options.prompts, silent);
    prompts.ProgressHide();
    fresh.RebuildSampleLists();

    // The plug-ins of the song replaced are the caller's: the studio reads into a song of
    // its own and frees them after putting the new one in place.
    song = std::move(fresh);
    return LoadResult::Loaded;
}

}  // namespace velmoran
