/*
 * Converts between the song and Standard MIDI Files. Export builds a format-1 file in memory: a
 * conductor track with meter and tempo, then one track per song channel. Each channel track walks
 * the arranged segments step by step and turns each note into a note-on and a note-off. Import
 * reads the whole file into memory and parses it with a bounds-checked reader into a flat list of
 * note events, keeping what was read before any damage. It then builds a new segment from those
 * events and inserts it only when building succeeded.
 */
#include "files/MidiFile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include "common/BinaryReader.h"
#include "common/InputFile.h"
#include "common/SafeFile.h"

namespace velmoran {
namespace {

constexpr std::uint32_t kMaxVarLen = 0x0FFFFFFF;  // the largest value four bytes can carry

// a / b rounded to the nearest integer, ties to even.
std::uint64_t RoundedQuotient(std::uint64_t a, std::uint64_t b) {
    // Example: 60000000 / 7 leaves 4, and twice that (8) exceeds 7, so 8571428 becomes 8571429. 5
    // / 2 is a tie with the even quotient 2 and stays 2, while 7 / 2 rounds up to 4.
    const std::uint64_t q = a / b;
    const std::uint64_t twice = (a % b) * 2;
    if (twice > b || (twice == b && (q & 1) != 0)) return q + 1;
    return q;
}

// ---- Export -------------------------------------------------------------------------

class ByteWriter {
public:
    std::vector<std::uint8_t>& bytes() { return bytes_; }
    void U8(std::uint8_t v) { bytes_.push_back(v); }
    void Bytes(std::initializer_list<std::uint8_t> list) { bytes_.insert(bytes_.end(), list); }
    void Text(std::string_view text) { bytes_.insert(bytes_.end(), text.begin(), text.end()); }
    void U16(std::uint32_t v) { Bytes({std::uint8_t(v >> 8), std::uint8_t(v)}); }
    void U32(std::uint32_t v) { Bytes({std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)}); }
    // Seven-bit groups go out most significant first, with the top bit set on every group but the
    // last. For example, 200 becomes 0x81 0x48 and 0 becomes a single 0x00. Only four groups are
    // kept, so callers pass no more than kMaxVarLen.
    void VarLen(std::uint32_t v) {
        std::uint8_t groups[4];
        int n = 0;
        do {
            groups[n++] = static_cast<std::uint8_t>(v & 0x7F);
            v >>= 7;
        } while (v != 0 && n < 4);
        while (n > 1) U8(static_cast<std::uint8_t>(groups[--n] | 0x80));
        U8(groups[0]);
    }
    // A delta time longer than four bytes can carry is split by empty text events, so a
    // channel that stays silent for thousands of bars keeps its timing.
    void Delta(std::uint64_t ticks) {
        // Example: kMaxVarLen + 5 ticks are written as a full delta, an empty text event, then a
        // delta of 5.
        while (ticks > kMaxVarLen) {
            VarLen(kMaxVarLen);
            Bytes({0xFF, 0x01, 0x00});
            ticks -= kMaxVarLen;
        }
        VarLen(static_cast<std::uint32_t>(ticks));
    }
    void MetaText(std::uint8_t type, std::string_view text) {
        // The event's delta is 0, so it takes the time of the event before it. Both tracks write
        // it before any timed event, which places it at tick 0.
        Bytes({0x00, 0xFF, type});
        VarLen(static_cast<std::uint32_t>(text.size()));
        Text(text);
    }
    void Chunk(const char* tag, const std::vector<std::uint8_t>& data) {
        Text(tag);
        U32(static_cast<std::uint32_t>(data.size()));
        bytes_.insert(bytes_.end(), data.begin(), data.end());
    }

private:
    std::vector<std::uint8_t> bytes_;
};

// Out-of-range pitches and velocities are clamped, not masked, so 130 becomes 127 and -3 becomes
// 0.
std::uint8_t DataByte(int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 127)); }

std::vector<std::uint8_t> ConductorTrack(const Song& song) {
    ByteWriter t;
    // Only the 3/4 step count gives three beats; every other measure length is written as four.
    const std::uint8_t beats = song.stepsPerMeasure == limits::kStepsPerMeasure34 ? 3 : 4;
    t.Bytes({0x00, 0xFF, 0x58, 0x04, beats, 0x02, 0x18, 0x08});
    t.Bytes({0x00, 0xFF, 0x59, 0x02, 0x00, 0x00});
    const int tempo = std::clamp(song.tempo, limits::kMinTempo, limits::kMaxTempo);
    // Microseconds per quarter note: 120 beats per minute gives 500000, written in three
    // big-endian bytes.
    const auto micros = static_cast<std::uint32_t>(RoundedQuotient(60000000, static_cast<std::uint64_t>(tempo)));
    t.Bytes({0x00, 0xFF, 0x51, 0x03, std::uint8_t(micros >> 16), std::uint8_t(micros >> 8), std::uint8_t(micros)});
    t.MetaText(0x02, midi_file::kCreditText);
    t.Bytes({0x00, 0xFF, 0x2F, 0x00});
    return std::move(t.bytes());
}

// Notes that sound, in the order they started; a freed slot is reused first, so note-offs
// that fall on the same step come out in slot order.
struct PendingNote {
    int remaining = -1;  // steps; -1 = free
    std::uint8_t pitch = 0;
};

std::vector<std::uint8_t> ChannelTrack(Song& song, int channel, int arranged) {
    ByteWriter t;
    const auto c = static_cast<std::uint8_t>(channel);
    // The track is named after this channel in the first arranged segment.
    t.MetaText(0x03, song.At(song.arrangement[0]).channels[channel].name);
    // delta counts the ticks since the last written event and carries across segment boundaries,
    // so silence that spans segments keeps its length.
    std::uint64_t delta = 0;
    std::vector<PendingNote> pending;
    std::vector<int> order;
    const int steps = song.stepsPerMeasure;
    auto noteOff = [&](PendingNote& slot) {
        t.Delta(delta);
        t.Bytes({static_cast<std::uint8_t>(0x80 | c), slot.pitch, 0x00});
        delta = 0;
        slot.remaining = -1;
    };

    for (int entry = 0; entry < arranged; ++entry) {
        const int index = song.arrangement[entry];
        const int bars = song.RecomputeSegmentLength(index);
        const NoteList& list = song.At(index).notes[channel];
        pending.clear();

        // The notes on the grid, by start step and then in list order.
        order.clear();
        // Notes off the grid are not exported: those whose step lies beyond the measure, or whose
        // measure lies beyond the segment's length.
        for (int i = 0; i < list.Count(); ++i)
            if (list[i].step < steps && list[i].measure < bars) order.push_back(i);
        auto start = [&](int i) { return AbsoluteStep(list[i].measure, list[i].step, steps); };
        // The stable sort keeps list order among notes that start on the same step, so their
        // note-ons come out in that order.
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return start(a) < start(b); });
        auto next = order.begin();

        for (int step = 0; step < bars * steps; ++step) {
            // A step's note-offs are written before its note-ons, so a note that ends where a
            // same-pitch note starts is released first. Example: a length-1 note at step 5 gets
            // remaining 1; at step 6 it reaches 0, and its note-off lands one step of ticks after
            // its note-on.
            for (PendingNote& slot : pending)
                if (slot.remaining > 0 && --slot.remaining == 0) noteOff(slot);
            for (; next != order.end() && start(*next) == step; ++next) {
                const NoteEvent& note = list[*next];
                auto slot = std::find_if(pending.begin(), pending.end(), [](const PendingNote& p) { return p.remaining < 0; });
                // A slot is added only when every slot is sounding, so the vector grows to the
                // largest number of overlapping notes.
                if (slot == pending.end()) slot = pending.insert(pending.end(), PendingNote{});
                // Notes with a length below 1 sound for 4 steps.
                t.Delta(delta);
                t.Bytes({static_cast<std::uint8_t>(0x90 | c), DataByte(note.pitch), DataByte(note.velocity)});
                delta = 0;
                *slot = {note.length < 1 ? 4 : note.length, DataByte(note.pitch)};
            }
            delta += midi_file::kTicksPerStep;
        }
        // Notes still sounding at the segment's end are cut there, all at the same tick, so no
        // note carries into the next segment.
        for (PendingNote& slot : pending)
            if (slot.remaining > 0) noteOff(slot);
    }
    t.Bytes({0x00, 0xFF, 0x2F, 0x00});
    return std::move(t.bytes());
}

// ---- Import -------------------------------------------------------------------------

// A bounds-checked big-endian cursor over bytes in memory: every read and every skip is
// checked against the end of the current chunk before anything is consumed.
class MidiReader {
public:
    // end_ starts as the whole buffer; Limit() narrows it to one chunk, and Remaining(), Require()
    // and every read measure against it.
    explicit MidiReader(std::span<const std::uint8_t> bytes) : bytes_(bytes), end_(bytes.size()) {}

    void SetSection(std::string section) { section_ = std::move(section); }
    std::size_t Offset() const { return offset_; }
    std::size_t Remaining() const { return end_ - offset_; }
    // Limits reading to `count` bytes from here (a chunk); Release() lifts the limit.
    void Limit(std::size_t count) { end_ = offset_ + count; }
    void Release() { end_ = bytes_.size(); }

    // The damage message for `what`, at the current offset.
    std::string Damage(const std::string& what) const {
        std::string message = "The MIDI file is damaged at byte " + std::to_string(offset_);
        if (!section_.empty()) message += " (" + section_ + ")";
        return message + ": " + what + ".";
    }
    [[noreturn]] void Fail(const std::string& what) const { throw FileFormatError(Damage(what)); }
    void Require(std::size_t count, const char* what) const {
        if (count > Remaining())
            Fail(std::string("it ends inside ") + what + " (" + std::to_string(count) + " bytes needed, " +
                 std::to_string(Remaining()) + " left)");
    }
    std::uint8_t U8(const char* what) {
        Require(1, what);
        return bytes_[offset_++];
    }
    std::uint32_t U16(const char* what) {
        Require(2, what);
        const std::uint32_t v = (std::uint32_t{bytes_[offset_]} << 8) | bytes_[offset_ + 1];
        offset_ += 2;
        return v;
    }
    std::uint32_t U32(const char* what) {
        Require(4, what);
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = (v << 8) | bytes_[offset_++];
        return v;
    }
    std::string Tag() {
        Require(4, "a chunk name");
        std::string tag(reinterpret_cast<const char*>(bytes_.data() + offset_), 4);
        offset_ += 4;
        return tag;
    }
    std::uint32_t VarLen(const char* what) {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const std::uint8_t b = U8(what);
            v = (v << 7) | (b & 0x7Fu);
            if ((b & 0x80) == 0) return v;
        }
        // A fifth byte would mean a value of more than 28 bits. Fail throws, so no value is
        // returned on this path.
        Fail(std::string(what) + " is longer than 4 bytes");
    }
    std::uint8_t Data(const char* what) {
        const std::uint8_t b = U8(what);
        if (b & 0x80) {
            // Stepping back makes the damage offset point at the byte that is not data.
            --offset_;
            Fail(std::string(what) + " is above 127 (a status byte where data was expected)");
        }
        return b;
    }
    void Skip(std::uint64_t count, const char* what) {
        // The count is clamped before the cast to size_t, so a length too large for size_t fails
        // Require instead of wrapping around.
        Require(static_cast<std::size_t>(std::min<std::uint64_t>(count, SIZE_MAX)), what);
        offset_ += static_cast<std::size_t>(count);
    }
    // Moves forward to `offset` within the current limit (the end of a damaged chunk).
    void SkipTo(std::size_t offset) {
        // Offsets behind the cursor or beyond the limit are ignored, so the cursor never moves
        // backwards.
        if (offset >= offset_ && offset <= end_) offset_ = offset;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t end_;
    std::size_t offset_ = 0;
    std::string section_;
};

// Appends every note-on and note-off of one track, with its absolute tick, up to the end-of-track
// meta event. Any other ending, a bad byte, or a read past the chunk limit throws, and the events
// appended before that stay in place.
void ReadTrackEvents(MidiReader& in, std::vector<MidiNoteEvent>& notes) {
    std::uint64_t tick = 0;
    std::uint8_t running = 0;  // 0: none
    for (;;) {
        if (in.Remaining() == 0) in.Fail("the track ends without an end-of-track event");
        tick += in.VarLen("a delta time");
        std::uint8_t status = in.U8("an event");
        std::uint8_t first = 0;
        bool haveFirst = false;
        // Running status: a data byte here reuses the last channel status, and the byte already
        // read becomes the first data byte. Example: 00 90 3C 64 followed by 00 3C 00 gives two
        // note-ons of pitch 0x3C, the second with velocity 0.
        if (status < 0x80) {
            if (running == 0) in.Fail("a data byte comes where a status byte was expected");
            first = status;
            haveFirst = true;
            status = running;
        }
        auto data = [&](const char* what) {
            if (haveFirst) {
                haveFirst = false;
                return first;
            }
            return in.Data(what);
        };
        const int kind = status >> 4;
        if (kind <= 0xE) {
            running = status;  // only channel messages run on
            const std::uint8_t a = data("a data byte");
            // Program change and channel pressure carry one data byte; the other channel messages
            // carry two.
            if (kind == 0xC || kind == 0xD) continue;
            const std::uint8_t b = data("a data byte");
            // A note-on with velocity 0 is kept here as a note-on; BuildMidiSegment treats it as a
            // note-off.
            if (kind == 0x8 || kind == 0x9)
                notes.push_back({tick, static_cast<std::uint8_t>(status & 0x0F), kind == 0x9, a, b});
            continue;
        }
        // System exclusive and meta events cancel running status.
        running = 0;
        if (status == 0xF0 || status == 0xF7) {
            in.Skip(in.VarLen("a system exclusive length"), "a system exclusive message");
        } else if (status == 0xFF) {
            const std::uint8_t type = in.U8("a meta event type");
            in.Skip(in.VarLen("a meta event length"), "a meta event");
            if (type == 0x2F) return;
        } else {
            in.Fail("unknown status byte " + std::to_string(status));
        }
    }
}

void MarkChannelKinds(Segment& segment) {
    for (Channel& channel : segment.channels) channel.kind = ChannelKind::Vsti;
}

}  // namespace

// Takes the file name up to its first dot, so "my.song.mid" gives "my".
std::string SegmentNameFor(const std::string& path) {
    std::string name = FileNameOf(path);
    name = name.substr(0, name.find('.'));
    if (name.size() > static_cast<std::size_t>(limits::kSegmentNameWidth)) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut backs up to that
        // character's first byte and drops it as well. A character that straddles the width is
        // left out whole.
        std::size_t cut = limits::kSegmentNameWidth;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;  // whole characters
        name.resize(cut);
    }
    return name;
}

std::vector<std::uint8_t> BuildMidiFile(Song& song) {
    // An empty result means the first arrangement entry names no segment; ExportMidi reports this
    // to the user.
    if (!song.HasSegment(song.arrangement[0])) return {};
    // The arrangement is exported up to its first entry that names no segment; any entries after
    // that are ignored.
    int arranged = 0;
    while (arranged < limits::kArrangementEntries && song.HasSegment(song.arrangement[arranged])) ++arranged;

    ByteWriter file;
    file.Text("MThd");
    // The header holds 6 bytes of data: format 1, the conductor track plus one track per channel,
    // and the division. Every channel gets a track, even an empty one.
    file.U32(6);
    file.U16(1);
    file.U16(1 + limits::kChannels);
    file.U16(midi_file::kDivision);
    file.Chunk("MTrk", ConductorTrack(song));
    for (int c = 0; c < limits::kChannels; ++c) file.Chunk("MTrk", ChannelTrack(song, c, arranged));
    return std::move(file.bytes());
}

bool ExportMidi(Song& song, const std::string& path, Prompts& prompts) {
    const std::vector<std::uint8_t> bytes = BuildMidiFile(song);
    if (bytes.empty()) {
        prompts.ShowMessage(midi_file::kEmptyArrangement);
        return false;
    }
    // errno is cleared so that a stale value is not reported, and it is saved before building the
    // message can change it.
    errno = 0;
    AtomicFile out(path);
    bool written = out.Open();
    if (written) written = std::fwrite(bytes.data(), 1, bytes.size(), out.Stream()) == bytes.size();
    if (written) written = out.Commit();
    if (!written) {
        const int error = errno;
        std::string message = "The MIDI file \"" + path + "\" could not be written";
        if (error != 0) message += std::string(": ") + std::strerror(error);
        prompts.ShowMessage(message + ".");
    }
    return written;
}

MidiContents ReadMidiContents(std::span<const std::uint8_t> bytes) {
    // The magic is checked before the reader exists, so a file of another kind gets the
    // kNotAMidiFile message. ReadMidiFile compares against that message to tell NotAMidiFile from
    // Damaged.
    if (bytes.size() < 4 || std::memcmp(bytes.data(), "MThd", 4) != 0) throw FileFormatError(midi_file::kNotAMidiFile);
    MidiReader in(bytes);
    MidiContents contents;
    in.SetSection("header");
    in.Tag();
    const std::uint32_t headerLength = in.U32("the header length");
    if (headerLength < 6) in.Fail("the header is " + std::to_string(headerLength) + " bytes long, 6 are needed");
    in.Require(headerLength, "the header");
    contents.format = static_cast<int>(in.U16("the format"));
    contents.trackCount = static_cast<int>(in.U16("the track count"));
    contents.division = static_cast<int>(in.U16("the division"));
    if (contents.format > 2) in.Fail("unknown format " + std::to_string(contents.format));
    // A set top bit means time-code timing, which has no quarter note to divide into steps.
    if (contents.division & 0x8000) in.Fail("the division is in time code, which gives no step length");
    // A step is an eighth of the division. A division of 96 gives 12 ticks per step; 5 gives 1; 4
    // is a tie that rounds to even 0 and is refused.
    if (RoundedQuotient(static_cast<std::uint64_t>(contents.division), 8) == 0)
        in.Fail("the division of " + std::to_string(contents.division) + " ticks per quarter note is too small");
    in.Skip(headerLength - 6, "the header");

    // A damaged track keeps the events read before the damage, and reading goes on with the
    // next chunk, where the damaged chunk's length says it starts. A file cut short ends the
    // reading inside its last chunk.
    auto damaged = [&](const std::string& message) {
        if (contents.damagedTracks++ == 0) contents.damage = message;
    };
    // track counts only MTrk chunks; chunks of other kinds are skipped without advancing it.
    for (int track = 1; track <= contents.trackCount;) {
        in.SetSection("track " + std::to_string(track) + " of " + std::to_string(contents.trackCount));
        if (in.Remaining() == 0) {
            damaged(in.Damage("the file ends before this track"));
            break;
        }
        if (in.Remaining() < 8) {
            damaged(in.Damage("the file ends inside a chunk header"));
            break;
        }
        const std::string tag = in.Tag();
        const std::uint32_t length = in.U32("a chunk length");
        // A chunk whose length runs past the file is still read as far as the file goes, and
        // reading then stops.
        const bool whole = length <= in.Remaining();
        if (tag != "MTrk") {  // chunks of other kinds are skipped, as the standard asks
            if (!whole) {
                damaged(in.Damage("the file ends inside a chunk of another kind"));
                break;
            }
            in.Skip(length, "a chunk");
            continue;
        }
        // end is where the next chunk starts, or the end of the file for a chunk cut short.
        const std::size_t end = in.Offset() + std::min<std::size_t>(length, in.Remaining());
        in.Limit(end - in.Offset());
        bool trackDamaged = false;
        try {
            ReadTrackEvents(in, contents.notes);
        } catch (const FileFormatError& error) {
            damaged(error.what());
            trackDamaged = true;
        }
        // Jumping to end skips whatever the track holds after its end-of-track event or after the
        // damage.
        in.SkipTo(end);
        in.Release();
        if (!whole) {
            if (!trackDamaged) damaged(in.Damage("the file ends inside this track"));
            break;
        }
        ++track;
    }
    return contents;
}

// Builds the segment into `built` without touching the song; the caller inserts it. Warnings go to
// prompts, and only Damaged or SongFull stops the build.
MidiImportResult BuildMidiSegment(const Song& song, const MidiContents& contents, const std::string& name,
                                  Prompts& prompts, SegmentPtr& built) {
    // A note-on with velocity 0 does not count here, since it ends a note.
    const bool anyNote = std::any_of(contents.notes.begin(), contents.notes.end(),
                                     [](const MidiNoteEvent& e) { return e.on && e.velocity > 0; });
    if (!contents.damage.empty() && !anyNote) {  // nothing was read that could be kept
        prompts.ShowMessage(contents.damage);
        return MidiImportResult::Damaged;
    }
    if (song.SegmentCount() >= limits::kSegments) {
        prompts.ShowMessage(midi_file::kSongFull);
        return MidiImportResult::SongFull;
    }
    // MIDI channels with a note-on, numbered in channel order; the rest map to 255.
    std::array<bool, 16> marked{};
    // Any note-on marks its channel, even one with velocity 0. Example: notes on MIDI channels 2
    // and 9 map them to song channels 0 and 1, and the rest to 255.
    for (const MidiNoteEvent& e : contents.notes)
        if (e.on) marked[e.channel & 0x0F] = true;
    std::array<std::uint8_t, 16> map{};
    int count = 0;
    for (int ch = 0; ch < 16; ++ch) map[ch] = marked[ch] ? static_cast<std::uint8_t>(count++) : 255;
    // Channels numbered beyond the song's channel count are only reported here. Their events are
    // skipped below and not counted as left out.
    if (count > limits::kChannels)
        prompts.ShowMessage(midi_file::kTooManyChannelsStart + std::to_string(count) + midi_file::kTooManyChannelsEnd);

    built = Song::NewSegmentBlock(song.SegmentCount());
    Segment& s = *built;
    s.name = name;
    MarkChannelKinds(s);
    // The reader refuses divisions that round to 0; contents built otherwise still get a step.
    const std::uint64_t ticksPerStep =
        std::max<std::uint64_t>(1, RoundedQuotient(static_cast<std::uint64_t>(std::max(contents.division, 0)), 8));
    const int steps = song.stepsPerMeasure;
    // lastStep is the last step of measure kMaxSegmentLength. A note that starts later, or one the
    // list refuses, is counted in leftOut.
    const std::uint64_t lastStep = static_cast<std::uint64_t>(limits::kMaxSegmentLength + 1) * steps - 1;
    int leftOut = 0;
    for (const MidiNoteEvent& e : contents.notes) {
        const int target = map[e.channel & 0x0F];
        if (target >= limits::kChannels) continue;
        NoteList& list = s.notes[target];
        // Ticks round to the nearest step. With 12 ticks per step, tick 17 gives step 1, and tick
        // 18 is a tie that rounds to the even step 2.
        const std::uint64_t position = RoundedQuotient(e.tick, ticksPerStep);
        if (e.on && e.velocity > 0) {
            // Each note starts with length 1, which marks it as open until its note-off sets the
            // real length.
            if (position > lastStep || !notes::Add(list, static_cast<int>(position / steps),
                                                   static_cast<int>(position % steps), 1, false, -1, -1,
                                                   e.velocity, e.pitch))
                ++leftOut;
            continue;
        }
        // A note-off searches the channel's list from its end for the first note of the same pitch
        // and stops there. It closes that note only while the note's length is still 1. A note-off
        // on the note's own step leaves the length at 1.
        for (int i = list.Count() - 1; i >= 0; --i) {
            NoteEvent& note = list[i];
            if (note.pitch != e.pitch) continue;
            if (note.length == 1) {
                // A note-off past the limit ends the note at lastStep + 1, the first step outside
                // the allowed range.
                const std::uint64_t end = std::min(position, lastStep + 1);
                const auto length = static_cast<std::int64_t>(end) - AbsoluteStep(note.measure, note.step, steps);
                if (length > 0) note.length = static_cast<std::int32_t>(length);
            }
            break;
        }
    }
    int length = 0;
    // The segment's length is the furthest measure that any channel reaches.
    for (const NoteList& list : s.notes) length = std::max(length, MeasuresReached(list, steps));
    s.length = length;
    if (!contents.damage.empty()) {
        std::string warning = contents.damage;
        if (contents.damagedTracks > 1) warning += " " + std::to_string(contents.damagedTracks) + " tracks are damaged.";
        prompts.ShowMessage(warning + " The notes read before the damage were imported.");
    }
    if (leftOut > 0)
        prompts.ShowMessage("Warning: " + std::to_string(leftOut) +
                            " note(s) were left out: they start after bar 512 or their channel is full.");
    return MidiImportResult::Imported;
}

// Appends the built segment after the last existing one and reports its index through `segment`
// when that pointer is not null. On any other result the song is unchanged.
MidiImportResult ApplyMidiContents(Song& song, const MidiContents& contents, const std::string& name,
                                   Prompts& prompts, int* segment) {
    SegmentPtr built;
    const MidiImportResult result = BuildMidiSegment(song, contents, name, prompts, built);
    if (result != MidiImportResult::Imported) return result;
    const int index = song.SegmentCount();
    song.InsertSegment(index, std::move(built));
    if (segment) *segment = index;
    return result;
}

// Reads the whole file into memory, up to kMaxFileBytes, and parses it into `contents`. Imported
// here means parsed: any damage stays in contents for BuildMidiSegment to report.
MidiImportResult ReadMidiFile(const std::string& path, Prompts& prompts, MidiContents& contents) {
    InputFile file(path, midi_file::kMaxFileBytes);
    if (!file.Stream()) {
        prompts.ShowMessage("The MIDI file \"" + path + "\" could not be opened: " + file.Problem() + ".");
        return MidiImportResult::CannotOpen;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.Size()));
    if (std::fread(bytes.data(), 1, bytes.size(), file.Stream()) != bytes.size()) {
        prompts.ShowMessage("The MIDI file \"" + path + "\" could not be read.");
        return MidiImportResult::CannotOpen;
    }
    try {
        contents = ReadMidiContents(bytes);
    } catch (const FileFormatError& error) {
        prompts.ShowMessage(error.what());
        // Only the thrown message tells a file of another kind from a damaged MIDI file.
        return error.what() == std::string(midi_file::kNotAMidiFile) ? MidiImportResult::NotAMidiFile
                                                                     : MidiImportResult::Damaged;
    }
    return MidiImportResult::Imported;
}

}  // namespace velmoran
