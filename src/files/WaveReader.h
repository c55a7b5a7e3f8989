#pragma once
// The program's own RIFF/WAVE reader: brings a WAV file's audio into memory as 32-bit
// floats in -1..1, interleaved. Integer PCM of 8, 16, 20, 24 and 32 bits (format tag 1,
// also for 32 bits) and 32-bit floats (tag 3) are read, also when the header is the
// extensible form with one of these two sub-formats. Compressed formats are not converted.
//
// Chunk identifiers are compared without regard to case. Every advance through the file
// goes through the bounds-checked cursor: a chunk size that lies can end the chunk walk or
// shorten the data, never loop or read past the end. Only whole frames are read. Failures
// throw WaveFileError with a numbered message.

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmoran {

class WaveFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace wave_errors {
inline constexpr char kRead[] = "Error 09: Cannot read from file.";
inline constexpr char kInvalidFile[] = "Error 12: Invalid multimedia file!";
inline constexpr char kNotWave[] = "Error 13: Not a wave file!";
inline constexpr char kNoFmt[] = "Error 14: Cannot find 'fmt' chunk!";
inline constexpr char kFmtSize[] = "Error 15: Abnormal 'fmt' size!";
inline constexpr char kFmtRead[] = "Error 16: Cannot read 'fmt' chunk!";
inline constexpr char kExtraLength[] = "Error 17: Cannot read 'waveformatex' length!";
inline constexpr char kExtra[] = "Error 18: Cannot read 'waveformatex'!";
inline constexpr char kMpeg[] = "Error 19: MPEG Layer-3 compression is not supported.";
inline constexpr char kNoData[] = "Error 23: Cannot find 'data' chunk!";
inline constexpr char kOpen[] = "Error 24: Cannot open file.";
inline constexpr char kUnsupported[] = "Error 26: Cannot suggest pcm format.";
}  // namespace wave_errors

struct WaveFormat {
    std::uint16_t tag = 0;       // 1 integer PCM, 3 float; the sub-format for extensible files
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint16_t blockAlign = 0;  // bytes per frame
    std::uint16_t bitsPerSample = 0;
};

struct WaveAudio {
    WaveFormat format;
    std::vector<float> values;  // channels × frames, interleaved, each in -1..1

    std::int32_t SampleRate() const { return static_cast<std::int32_t>(format.sampleRate); }
    std::int32_t Channels() const { return format.channels; }
    std::int32_t ValueCount() const { return static_cast<std::int32_t>(values.size()); }
};

// The RIFF size field has 32 bits and counts from byte 8: no WAV file is larger.
inline constexpr std::uint64_t kMaxWaveFileBytes = 0xFFFFFFFFull + 8;

// Reads the whole file; throws WaveFileError (kOpen for anything but a regular file of at
// most kMaxWaveFileBytes).
WaveAudio ReadWaveFile(const std::string& path);
// The same for an open file of `size` bytes, read from its start; does not close it.
WaveAudio ReadWaveFile(std::FILE* file, std::uint64_t size);

}  // namespace velmoran
