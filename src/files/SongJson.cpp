#include "files/SongJson.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace velmoran {
namespace {

// A minimal streaming JSON writer: the caller names keys and values in order.
class Json {
public:
    std::string text;

    void BeginObject() { Value(); text += '{'; first_ = true; }
    void EndObject() { text += '}'; first_ = false; }
    void BeginArray() { Value(); text += '['; first_ = true; }
    void EndArray() { text += ']'; first_ = false; }
    Json& Key(const char* key) {
        Separator();
        String(key);
        text += ':';
        afterKey_ = true;
        return *this;
    }
    void Str(std::string_view s) { Value(); String(s); }
    void Bool(bool b) { Value(); text += b ? "true" : "false"; }
    void Int(long long v) { Value(); text += std::to_string(v); }
    void Num(double v) {
        Value();
        if (!std::isfinite(v)) {
            text += "null";
            return;
        }
        char buffer[32];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
        text.append(buffer, result.ptr);
    }

private:
    void Separator() {
        if (!first_) text += ',';
        first_ = false;
    }
    void Value() {
        if (afterKey_) afterKey_ = false;
        else Separator();
    }
    // Text is UTF-8; bytes that are not valid UTF-8 (paths are file-system bytes) are
    // written as the code point of the byte.
    void String(std::string_view s) {
        text += '"';
        for (std::size_t i = 0; i < s.size();) {
            const auto c = static_cast<unsigned char>(s[i]);
            const std::size_t length = Utf8Length(s, i);
            if (length > 1) {
                text.append(s.substr(i, length));
                i += length;
                continue;
            }
            ++i;
            if (c == '"') text += "\\\"";
            else if (c == '\\') text += "\\\\";
            else if (c == '\n') text += "\\n";
            else if (c == '\r') text += "\\r";
            else if (c == '\t') text += "\\t";
            else if (c < 0x20 || c >= 0x7F) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                text += escaped;
            } else {
                text += static_cast<char>(c);
            }
        }
        text += '"';
    }
    // Length of a valid multi-byte UTF-8 sequence at `i`, else 1.
    static std::size_t Utf8Length(std::string_view s, std::size_t i) {
        const auto lead = static_cast<unsigned char>(s[i]);
        std::size_t n = lead >= 0xF0 && lead < 0xF5 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 1;
        if (lead < 0xC2 || i + n > s.size()) return 1;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
        return n;
    }

    bool first_ = true;
    bool afterKey_ = false;
};

std::string IdText(const PluginId& id) { return std::string(id.data(), id.size()); }

const char* KindName(ChannelKind kind) {
    switch (kind) {
        case ChannelKind::Drum: return "drum";
        case ChannelKind::Sampler: return "sampler";
        case ChannelKind::Vsti: return "vsti";
    }
    return "drum";
}

void Slot(Json& j, const PluginSlot& s) {
    j.BeginObject();
    j.Key("path").Str(s.path);
    j.Key("id").Str(IdText(s.id));
    j.Key("program").Int(s.program);
    j.Key("play").Bool(s.enabledForPlayback);
    j.Key("export").Bool(s.enabledForRendering);
    j.Key("paramBytes").Int(static_cast<long long>(s.state.programData.size()));
    j.Key("chunkBytes").Int(static_cast<long long>(s.state.chunk.size()));
    j.EndObject();
}

void ChannelJson(Json& j, const Channel& c, const NoteList& notes) {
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
    for (const NoteEvent& n : notes.Items()) {
        j.BeginObject();
        j.Key("measure").Int(n.measure);
        j.Key("step").Int(n.step);
        j.Key("pitch").Int(n.pitch);
        j.Key("velocity").Int(n.velocity);
        j.Key("length").Int(n.length);
        j.Key("sample").Int(n.sample);
        j.Key("fit").Bool(n.fit != 0);
        j.Key("variation").Int(n.variation);
        j.EndObject();
    }
    j.EndArray();
    j.EndObject();
}

}  // namespace

std::string SongToJson(const Song& song) {
    Json j;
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
    return j.text + "\n";
}

}  // namespace velmoran
