/*
 * Turns a WAV file into a sample slot in three passes over the file. CheckWaveFile inspects the
 * RIFF header, ReadWaveFile decodes the audio, and ReadLoopPoints walks the chunks again for the
 * loop. Each pass opens the file itself, capped at kMaxWaveFileBytes, and reads through a
 * BinaryReader whose reads past the end throw FileFormatError. ReadSample joins the three into a
 * SampleSlot that belongs to no song, and ImportSample only stores that slot, so a rejected file
 * never touches the song. Warnings for the user go through ShowMessage, and the chunk trace goes
 * through Log.
 */
#include "files/SampleImport.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "common/BinaryReader.h"
#include "common/InputFile.h"
#include "common/SafeFile.h"
#include "common/Text.h"
#include "files/WaveReader.h"

namespace velmoran {

namespace {

// Chunk ids are compared after this, so "fmt " and "FMT " match alike.
std::string Upper(std::string bytes) {
    for (char& c : bytes) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return bytes;
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

std::int32_t I32At(const unsigned char* p) {
    std::int32_t v;
    std::memcpy(&v, p, 4);  // little-endian, as every machine this runs on
    return v;
}

// Reads the sampler chunk that starts at the cursor, of which `size` bytes are in the file.
void ReadSamplerChunk(BinaryReader& in, std::uint64_t size, LoopPoints& loop, Prompts& log) {
    // The smpl header is 36 bytes with the loop count at offset 28. Each loop record is 24 bytes,
    // with type at 4, start at 8, end at 12 and play count at 20, as the RIFF sampler chunk lays
    // them out.
    constexpr std::uint64_t kHeader = 36;
    constexpr std::uint64_t kRecord = 24;
    // A chunk too short for its header leaves the loop untouched, so the caller keeps its -1
    // values.
    if (size < kHeader) return;
    unsigned char header[kHeader];
    in.Bytes(header, kHeader);
    const auto declared = static_cast<std::uint32_t>(I32At(header + 28));
    log.Log("Reading " + std::to_string(declared) + " loops");
    // A count beyond the chunk reads only the records the chunk holds.
    const std::uint64_t count = std::min<std::uint64_t>(declared, (size - kHeader) / kRecord);
    // Each record overwrites `loop`, so only the last one read survives. For example, 3 declared
    // loops in a 36 + 48 byte chunk read (84 - 36) / 24 = 2 records and keep the second.
    for (std::uint64_t i = 0; i < count; ++i) {
        unsigned char r[kRecord];
        in.Bytes(r, kRecord);
        loop.type = I32At(r + 4);
        loop.start = I32At(r + 8);
        loop.end = I32At(r + 12);
        loop.playCount = I32At(r + 20);
        log.Log("Loop " + std::to_string(i) + ": " + std::to_string(loop.start) + " - " + std::to_string(loop.end));
    }
}

}  // namespace

// Reads only the first 32 bytes. It expects "fmt " directly after "WAVE" at offset 12 and the
// format tag 1 (PCM) at offset 20, and treats any other tag as compressed.
bool CheckWaveFile(const std::string& path, Prompts& prompts) {
    MakeWritable(path);
    InputFile file(path, kMaxWaveFileBytes);
    if (!file.Stream()) {
        prompts.ShowMessage("An error occurred while opening " + Quoted(path));
        prompts.Log(Quoted(path) + " could not be opened: " + file.Problem() + ".");
        return false;
    }
    const std::string notValid = Quoted(path) + " is not a valid WAV-file.";
    try {
        BinaryReader in(file.Stream(), file.Size());
        in.Skip(8);  // "RIFF" and the size, not compared
        // Both must hold, so a file whose first chunk is not "fmt " (a LIST chunk first, say) is
        // rejected here, even though ReadLoopPoints would walk past such a chunk.
        if (Upper(in.Raw(4)) != "WAVE" || Upper(in.Raw(4)) != "FMT ") {
            prompts.ShowMessage(notValid);
            return false;
        }
        in.Skip(4);  // chunk size
        unsigned char tag[2];
        in.Bytes(tag, 2);
        // The bytes 1, 0 are the little-endian 16-bit value 1.
        if (tag[0] != 1 || tag[1] != 0) {
            prompts.ShowMessage(Quoted(path) + " appears to be a compressed WAV-file (ADPCM, MP3, Ogg, etc.)");
            return false;
        }
        in.Skip(10);  // channels, rate and byte rate
    } catch (const FileFormatError&) {
        prompts.ShowMessage(notValid);  // too short to be a WAV file
        return false;
    }
    return true;
}

// For example, "drums/kick.01.wav" gives "kick". ".wav" and a name without any dot both leave an
// empty name and fall back to the whole path, which FitToField then limits to kNameCharacters.
std::string SampleNameOf(const std::string& path) {
    const std::string file = FileNameOf(path);
    const auto dot = file.find('.');
    const std::string name = dot == std::string::npos ? std::string() : file.substr(0, dot);
    return FitToField(name.empty() ? path : name, sample_import::kNameCharacters);
}

// Opens the file once more. When it cannot be opened, the result is all -1, the same as a file
// without a loop.
LoopPoints ReadLoopPoints(const std::string& path, Prompts& log) {
    InputFile file(path, kMaxWaveFileBytes);
    if (!file.Stream()) return LoopPoints{};
    return ReadLoopPoints(file.Stream(), file.Size(), path, log);
}

LoopPoints ReadLoopPoints(std::FILE* file, std::uint64_t fileSize, const std::string& path, Prompts& log) {
    LoopPoints loop;
    try {
        BinaryReader in(file, fileSize);
        // Skips "RIFF" and its size. A form other than WAVE returns the default loop before
        // anything is logged.
        in.Skip(8);
        if (Upper(in.Raw(4)) != "WAVE") return loop;
        log.Log("Importing sample " + path);
        // Each chunk is a 4-byte id and a 32-bit size, followed by its body padded to an even
        // length.
        while (in.Remaining() >= 8) {
            const std::string id = Upper(in.Raw(4));
            unsigned char sizeBytes[4];
            in.Bytes(sizeBytes, 4);
            const auto size = static_cast<std::uint32_t>(I32At(sizeBytes));
            const std::uint64_t start = in.Offset();
            // The sampler chunk is given only the bytes actually present, so its reads stay inside
            // the file.
            const std::uint64_t inFile = std::min<std::uint64_t>(size, in.Remaining());
            if (id == "FMT ") {
                log.Log("FMT chunk read");
            } else if (id == "SMPL") {
                log.Log("SamplerChunk processed");
                ReadSamplerChunk(in, inFile, loop, log);
            } else if (id == "CUE ") {
                log.Log("CUeS!");
            } else {
                log.Log("Unused chunk (" + Cp1252ToUtf8(id) + ") skipped");
            }
            // Sizes are unsigned, so the walk only moves forward; one past the end stops it.
            const std::uint64_t advance = static_cast<std::uint64_t>(size) + (size & 1u);
            const std::uint64_t consumed = in.Offset() - start;
            // A size that claims more than remains stops the walk instead of seeking past the end;
            // the loop found so far is still returned.
            if (advance - consumed > in.Remaining()) break;
            in.Skip(advance - consumed);
        }
    } catch (const FileFormatError&) {
        // A file cut inside its first twelve bytes has no chunks to walk.
    }
    return loop;
}

// The header check runs before decoding. ReadWaveFile's errors become a message and nullopt.
std::optional<SampleSlot> ReadSample(const std::string& path, Prompts& prompts) {
    if (!CheckWaveFile(path, prompts)) return std::nullopt;
    WaveAudio audio;
    try {
        audio = ReadWaveFile(path);
    } catch (const WaveFileError& error) {
        prompts.ShowMessage(error.what());
        return std::nullopt;
    }
    // Voices read one or two values per frame; further channels are dropped.
    if (audio.Channels() > 2) {
        const std::size_t channels = static_cast<std::size_t>(audio.Channels());
        std::vector<float> pairs;
        pairs.reserve(audio.values.size() / channels * 2);
        // Keeps the first two values of each frame. For example, 4 channels holding a b c d e f g
        // h become a b e f. A trailing partial frame is dropped.
        for (std::size_t at = 0; at + channels <= audio.values.size(); at += channels) {
            pairs.push_back(audio.values[at]);
            pairs.push_back(audio.values[at + 1]);
        }
        audio.values = std::move(pairs);
    }

    // The slot is built in place and reset before filling, so any field not set below keeps
    // Reset's value.
    std::optional<SampleSlot> sample(std::in_place);
    SampleSlot& s = *sample;
    s.Reset();
    s.used = true;
    s.audio = std::move(audio.values);
    s.stereo = audio.Channels() > 1;
    s.sampleRate = audio.SampleRate();
    // Playback ratio against 44100 Hz: 48000 gives about 1.088, and 22050 gives 0.5.
    s.rateRatio = static_cast<float>(s.sampleRate / 44100.0);
    s.reserved = 0;
    s.name = SampleNameOf(path);
    s.inDrumList = true;
    s.inSamplerList = true;
    // The loop points come from a separate pass over the file, which logs its chunk walk through
    // the same prompts.
    const LoopPoints loop = ReadLoopPoints(path, prompts);
    s.loopStart = loop.start;
    s.loopEnd = loop.end;
    s.loopType = loop.type;
    s.loopCount = loop.playCount;
    return sample;
}

bool ImportSample(Song& song, int slot, const std::string& path, Prompts& prompts) {
    // The slot index is checked before anything is read, so an out-of-range slot shows no message.
    if (slot < 0 || slot >= limits::kSamples) return false;
    std::optional<SampleSlot> sample = ReadSample(path, prompts);
    if (!sample) return false;
    song.samples[static_cast<std::size_t>(slot)] = std::move(*sample);
    return true;
}

}  // namespace velmoran
