/*
 * Renders a song as a JSON text: its settings, the arrangement, master slots, every segment with
 * its channels, their notes, plug-in slots and controller events, then the used samples and the
 * song information. Plug-in state, frozen audio and sample audio appear only as byte or value
 * counts, never as contents. Everything is written in one pass of JsonWriter calls, each Key
 * followed by its value and each Begin paired with its End, and the text is returned with a final
 * newline.
 */
#include "files/SongJson.h"

#include "common/JsonWriter.h"

namespace velmoran {
namespace {

// The size, not a terminator, bounds the copy, so all four id bytes are copied as they are, zero
// bytes included.
std::string IdText(const PluginId& id) { return std::string(id.data(), id.size()); }

const char* KindName(ChannelKind kind) {
    switch (kind) {
        case ChannelKind::Drum: return "drum";
        case ChannelKind::Sampler: return "sampler";
        case ChannelKind::Vsti: return "vsti";
    }
    // Reached only when `kind` holds a value that no case names; such a channel is reported as
    // drum.
    return "drum";
}

void Slot(JsonWriter& j, const PluginSlot& s) {
    j.BeginObject();
    j.Key("path").Str(s.path);
    j.Key("id").Str(IdText(s.id));
    j.Key("program").Int(s.program);
    j.Key("play").Bool(s.enabledForPlayback);
    j.Key("export").Bool(s.enabledForRendering);
    // Plug-in state is reported only by the sizes of its two blocks.
    j.Key("paramBytes").Int(static_cast<long long>(s.state.programData.size()));
    j.Key("chunkBytes").Int(static_cast<long long>(s.state.chunk.size()));
    j.EndObject();
}

// Notes are passed apart from the channel because a segment keeps its note lists beside its
// channels, index for index.
void ChannelJson(JsonWriter& j, const Channel& c, const NoteList& notes) {
    j.BeginObject();
    j.Key("name").Str(c.name);
    j.Key("kind").Str(KindName(c.kind));
    j.Key("pluginPath").Str(c.pluginPath);
    j.Key("pluginId").Str(IdText(c.pluginId));
    j.Key("sampleOrProgram").Int(c.sampleOrProgram);
    j.Key("muted").Bool(c.muted);
    j.Key("volume").Num(c.volume);
    j.Key("pan").Num(c.pan);
    j.Key("reverb").Num(c.reverb);
    j.Key("delayAmount").Num(c.delayAmount);
    j.Key("delayMode").Int(c.delayMode);
    j.Key("delayFeedback").Num(c.delayFeedback);
    j.Key("flanger").Num(c.flanger);
    j.Key("flangerFrequency").Num(c.flangerFrequency);
    j.Key("gate").Int(c.gate);
    j.Key("frozen").Bool(c.frozen);
    j.Key("frozenValues").Int(static_cast<long long>(c.frozenAudio.size()));
    j.Key("arpeggiator").BeginObject();
    j.Key("enabled").Bool(c.arpeggiatorOn);
    j.Key("pattern").Int(c.arpeggiator.pattern);
    j.Key("division").Int(c.arpeggiator.division);
    j.Key("retrigger").Bool(c.arpeggiator.retrigger);
    j.Key("rhythm").Int(c.arpeggiator.rhythm);
    j.EndObject();
    j.Key("slots").BeginArray();
    for (const PluginSlot& s : c.slots) Slot(j, s);
    j.EndArray();
    j.Key("notes").BeginArray();
    // Items yields the entries within the list's count; after a load that count ends at the first
    // unused note.
    for (const NoteEvent& n : notes.Items()) {
        j.BeginObject();
        j.Key("measure").Int(n.measure);
        j.Key("step").Int(n.step);
        j.Key("pitch").Int(n.pitch);
        j.Key("velocity").Int(n.velocity);
        j.Key("length").Int(n.length);
        j.Key("sample").Int(n.sample);
        // `fit` is a byte: any nonzero value is reported as true.
        j.Key("fit").Bool(n.fit != 0);
        j.Key("variation").Int(n.variation);
        j.EndObject();
    }
    j.EndArray();
    j.EndObject();
}

}  // namespace

std::string SongToJson(const Song& song) {
    JsonWriter j;
    j.BeginObject();
    j.Key("tempo").Int(song.tempo);
    j.Key("shuffle").Int(song.shuffle);
    j.Key("stepsPerMeasure").Int(song.stepsPerMeasure);
    j.Key("masterVolume").BeginArray();
    j.Num(song.masterVolumeLeft);
    j.Num(song.masterVolumeRight);
    j.EndArray();
    j.Key("volumesLinked").Bool(song.masterVolumesLinked);
    j.Key("arrangement").BeginArray();
    for (const std::int32_t entry : song.arrangement) {
        // The listing stops at the first -1; entries after it are not shown, even if they are not
        // -1.
        if (entry == -1) break;
        j.Int(entry);
    }
    j.EndArray();
    j.Key("songLength").Int(song.songLength);
    j.Key("masterSlots").BeginArray();
    for (const PluginSlot& s : song.masterSlots) Slot(j, s);
    j.EndArray();

    j.Key("segments").BeginArray();
    for (int i = 0; i < song.SegmentCount(); ++i) {
        const Segment& s = song.At(i);
        j.BeginObject();
        j.Key("name").Str(s.name);
        j.Key("length").Int(s.length);
        j.Key("channels").BeginArray();
        for (int c = 0; c < limits::kChannels; ++c) ChannelJson(j, s.channels[c], s.notes[c]);
        j.EndArray();
        j.Key("events").BeginArray();
        for (const ControllerEvent& e : s.events.Items()) {
            j.BeginObject();
            j.Key("position").Int(e.position);
            j.Key("controller").Int(e.controller);
            j.Key("value").Num(e.value);
            j.Key("channel").Int(e.channel);
            j.EndObject();
        }
        j.EndArray();
        j.EndObject();
    }
    j.EndArray();

    j.Key("samples").BeginArray();
    // Unused slots are skipped, so an entry's place in the array need not equal its slot number.
    for (const SampleSlot& s : song.samples) {
        if (!s.used) continue;
        j.BeginObject();
        j.Key("name").Str(s.name);
        j.Key("rate").Int(s.sampleRate);
        j.Key("stereo").Bool(s.stereo);
        j.Key("values").Int(s.ValueCount());
        j.Key("loopStart").Int(s.loopStart);
        j.Key("loopEnd").Int(s.loopEnd);
        j.Key("loopType").Int(s.loopType);
        j.Key("loopCount").Int(s.loopCount);
        j.Key("drumList").Bool(s.inDrumList);
        j.Key("samplerList").Bool(s.inSamplerList);
        j.EndObject();
    }
    j.EndArray();

    j.Key("info").BeginObject();
    j.Key("artist").Str(song.info.artist);
    j.Key("title").Str(song.info.title);
    j.Key("website").Str(song.info.website);
    j.Key("description").Str(song.info.description);
    j.Key("showOnOpen").Bool(song.info.showOnOpen);
    j.EndObject();
    j.EndObject();
    // The newline ends the text as one line-terminated document.
    return j.text + "\n";
}

}  // namespace velmoran
