/*
 * Parses a RIFF/WAVE file into interleaved float values in -1..1, together with its format. A
 * first pass walks the chunks up to the RIFF size, clipped to the file, takes the first "fmt " and
 * the first "data" chunk, and checks that the format is convertible. A second pass seeks to the
 * data and converts whole frames in reads of about kWorkBytes. Read errors caught as
 * FileFormatError become the kRead message; the other problems raise their own WaveFileError.
 */
#include "files/WaveReader.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "common/BinaryReader.h"
#include "common/InputFile.h"

namespace velmoran {

namespace {

// Format tags as stored in the "fmt " chunk.
constexpr std::uint16_t kTagPcm = 1;
constexpr std::uint16_t kTagFloat = 3;
constexpr std::uint16_t kTagMpegLayer3 = 85;
constexpr std::uint16_t kTagExtensible = 0xFFFE;
// Each read takes kWorkBytes / blockAlign frames, at least one; 4-byte frames give 24000 frames
// per read.
constexpr std::uint64_t kWorkBytes = 96000;  // one read of the data at a time

[[noreturn]] void Raise(const char* text) { throw WaveFileError(text); }

// Little-endian, as RIFF stores its numbers.
std::uint16_t U16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t U32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint32_t ReadU32(BinaryReader& in) {
    unsigned char b[4];
    in.Bytes(b, 4);
    return U32(b);
}

// Identifiers compare without regard to case, as the importer's check accepts them.
bool Is(const char (&id)[4], const char* name) {
    // Only the first four characters are compared, so `name` must hold at least four.
    for (int i = 0; i < 4; ++i)
        if (std::toupper(static_cast<unsigned char>(id[i])) != std::toupper(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

// Reads the "fmt " chunk whose `size` bytes start at the cursor; `available` bytes of it
// are inside the file.
WaveFormat ReadFormat(BinaryReader& in, std::uint32_t size, std::uint64_t available) {
    if (size < 16) Raise(wave_errors::kFmtSize);
    if (available < 16) Raise(wave_errors::kFmtRead);
    unsigned char b[16];
    in.Bytes(b, 16);
    // Bytes 8..11 of the chunk are skipped and not kept.
    WaveFormat f;
    f.tag = U16(b);
    f.channels = U16(b + 2);
    f.sampleRate = U32(b + 4);
    f.blockAlign = U16(b + 12);
    f.bitsPerSample = U16(b + 14);
    // PCM and float return without reading an extension; any remaining chunk bytes are skipped by
    // the caller.
    if (f.tag == kTagPcm || f.tag == kTagFloat) return f;

    // Other tags need the 2-byte extension length inside the chunk, then that many bytes. An
    // extensible header with 22 extra bytes needs at least 40 bytes in the chunk.
    const std::uint64_t inChunk = std::min<std::uint64_t>(size, available);
    if (inChunk < 18) Raise(wave_errors::kExtraLength);
    unsigned char c[2];
    in.Bytes(c, 2);
    const std::uint16_t extraBytes = U16(c);
    if (inChunk < 18u + extraBytes) Raise(wave_errors::kExtra);
    std::vector<unsigned char> extra(extraBytes);
    in.Bytes(extra.data(), extra.size());
    if (f.tag == kTagMpegLayer3) Raise(wave_errors::kMpeg);
    // The extensible form names the real format in the first two bytes of its sub-format.
    if (f.tag == kTagExtensible && extraBytes >= 22) f.tag = U16(extra.data() + 6);
    return f;
}

// Bytes per value when this reader can convert the format, else 0.
unsigned ContainerBytes(const WaveFormat& f) {
    // The container is the block size per channel: stereo 24-bit in 6-byte blocks gives 3, and in
    // 8-byte blocks gives 4.
    if (f.channels == 0 || f.blockAlign == 0 || f.blockAlign % f.channels != 0) return 0;
    const unsigned container = f.blockAlign / f.channels;
    if (f.tag == kTagFloat) return f.bitsPerSample == 32 && container == 4 ? 4 : 0;
    if (f.tag != kTagPcm) return 0;
    switch (f.bitsPerSample) {
        case 8: return container == 1 ? 1 : 0;
        case 16: return container == 2 ? 2 : 0;
        case 20:
        case 24: return container == 3 || container == 4 ? container : 0;  // a fourth byte is padding
        case 32: return container == 4 ? 4 : 0;
        default: return 0;
    }
}

float Signed24(const unsigned char* p) {
    // The 3 bytes are sign-extended by subtracting 2^24. Positives are divided by 8388607 and
    // negatives by 8388608, so both extremes reach ±1: FF FF 7F gives 1.0 and 00 00 80 gives -1.0.
    std::int32_t s = p[0] | (p[1] << 8) | (p[2] << 16);
    if (p[2] & 0x80) s -= 16777216;
    return static_cast<float>(s > 0 ? s / 8388607.0 : s / 8388608.0);
}

float Signed20(const unsigned char* p) {
    // The 20 bits sit at the top of the 3 bytes, so the low 4 bits are shifted out before the sign
    // is extended.
    std::int32_t s = (p[0] | (p[1] << 8) | (p[2] << 16)) >> 4;
    if (p[2] & 0x80) s -= 1048576;
    return static_cast<float>(s > 0 ? s / 524287.0 : s / 524288.0);
}

float ToFloat(const WaveFormat& f, const unsigned char* p) {
    switch (f.bitsPerSample) {
        // 8-bit values are unsigned: 0 gives -1, 255 gives 1, and 128 gives about 0.0039.
        case 8: return static_cast<float>(p[0] * 2.0 / 255.0 - 1.0);
        case 16: {
            const auto s = static_cast<std::int16_t>(U16(p));
            return static_cast<float>(s > 0 ? s / 32767.0 : s / 32768.0);
        }
        case 20: return Signed20(p);
        case 24: return Signed24(p);
        default: break;
    }
    // 32-bit PCM is divided by 2^31, so the top value reaches just under 1.
    if (f.tag == kTagPcm) return static_cast<float>(static_cast<std::int32_t>(U32(p)) / 2147483648.0);
    float v;
    std::memcpy(&v, p, 4);
    // A float file may hold values beyond full scale or not numbers at all; the voices
    // expect -1..1.
    if (!(v == v)) return 0.0f;
    return std::clamp(v, -1.0f, 1.0f);
}

}  // namespace

WaveAudio ReadWaveFile(const std::string& path) {
    // InputFile is given kMaxWaveFileBytes; a missing stream raises kOpen.
    InputFile file(path, kMaxWaveFileBytes);
    if (!file.Stream()) Raise(wave_errors::kOpen);
    return ReadWaveFile(file.Stream(), file.Size());
}

WaveAudio ReadWaveFile(std::FILE* stream, std::uint64_t fileSize) {
    // Seeking to the start lets a caller pass a stream at any position.
    if (std::fseek(stream, 0, SEEK_SET) != 0) Raise(wave_errors::kRead);
    WaveAudio audio;
    std::uint64_t dataOffset = 0;
    std::uint64_t dataBytes = 0;
    try {
        BinaryReader in(stream, fileSize);
        if (in.Remaining() < 12) Raise(wave_errors::kInvalidFile);
        char id[4];
        char form[4];
        in.Bytes(id, 4);
        const std::uint32_t riffSize = ReadU32(in);
        in.Bytes(form, 4);
        if (!Is(id, "RIFF") || !Is(form, "WAVE")) Raise(wave_errors::kNotWave);
        // A RIFF size beyond the file (an unfinished recording) ends at the file's end.
        const std::uint64_t riffEnd = std::min<std::uint64_t>(8u + static_cast<std::uint64_t>(riffSize), fileSize);

        bool haveFormat = false;
        bool haveData = false;
        // The loop runs while a full 8-byte chunk header fits before riffEnd.
        while (in.Offset() + 8 <= riffEnd) {
            in.Bytes(id, 4);
            const std::uint32_t size = ReadU32(in);
            const std::uint64_t start = in.Offset();
            const std::uint64_t available = riffEnd - std::min(start, riffEnd);
            if (!haveFormat && Is(id, "fmt ")) {
                audio.format = ReadFormat(in, size, available);
                haveFormat = true;
            } else if (!haveData && Is(id, "data")) {
                dataOffset = start;
                dataBytes = std::min<std::uint64_t>(size, available);  // a cut file keeps what it holds
                haveData = true;
            }
            // Odd sizes carry a pad byte. Only what the chunk reader did not consume is skipped,
            // and the data is already recorded before a chunk that overruns ends the walk.
            const std::uint64_t advance = static_cast<std::uint64_t>(size) + (size & 1u);  // pad byte
            if (advance > available) break;  // the chunk claims more than the file holds
            in.Skip(advance - (in.Offset() - start));
        }
        if (!haveFormat) Raise(wave_errors::kNoFmt);
        if (!haveData) Raise(wave_errors::kNoData);
        if (ContainerBytes(audio.format) == 0) Raise(wave_errors::kUnsupported);
    } catch (const FileFormatError&) {
        Raise(wave_errors::kRead);
    }

    const WaveFormat& f = audio.format;
    const unsigned container = ContainerBytes(f);
    // A trailing partial frame is dropped. The total value count must fit in int32, or the file is
    // unsupported.
    const std::uint64_t frames = dataBytes / f.blockAlign;  // whole frames only
    if (frames * f.channels > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        Raise(wave_errors::kUnsupported);
    if (std::fseek(stream, static_cast<long>(dataOffset), SEEK_SET) != 0) Raise(wave_errors::kRead);

    audio.values.reserve(static_cast<std::size_t>(frames * f.channels));
    const std::uint64_t framesPerRead = std::max<std::uint64_t>(1, kWorkBytes / f.blockAlign);
    std::vector<unsigned char> work(static_cast<std::size_t>(framesPerRead * f.blockAlign));
    try {
        // This reader is bounded to the whole frames. ContainerBytes guarantees blockAlign equals
        // container × channels, so stepping by container yields every value of each frame.
        BinaryReader data(stream, frames * f.blockAlign);
        while (!data.AtEnd()) {
            const std::uint64_t n = std::min(framesPerRead, data.Remaining() / f.blockAlign);
            const std::size_t bytes = static_cast<std::size_t>(n * f.blockAlign);
            data.Bytes(work.data(), bytes);
            for (std::size_t at = 0; at < bytes; at += container) audio.values.push_back(ToFloat(f, work.data() + at));
        }
    } catch (const FileFormatError&) {
        Raise(wave_errors::kRead);
    }
    return audio;
}

}  // namespace velmoran
