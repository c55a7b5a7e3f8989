#pragma once
// The MP3 encoder behind four calls: init, encode one chunk, flush, close. The encoder
// library (LAME, libmp3lame.so.0) is loaded at run time, so the program runs without it;
// then the first call fails with a non-zero result.

#include <cstdint>
#include <string>
#include <vector>

namespace velmoran {

class Mp3Encoder {
public:
    // Results of the calls: 0 is success.
    static constexpr int kLibraryMissing = 1;
    static constexpr int kSetupRefused = 2;
    static constexpr int kEncodeFailed = 3;

    // `library` is the encoder library to open (the system's LAME by default).
    explicit Mp3Encoder(std::string library = "libmp3lame.so.0") : libraryName_(std::move(library)) {}
    ~Mp3Encoder();
    Mp3Encoder(const Mp3Encoder&) = delete;
    Mp3Encoder& operator=(const Mp3Encoder&) = delete;

    // Stereo at `sampleRate` Hz and `kbps`. Out: the 16-bit values one chunk takes and the
    // size of an output buffer that always suffices.
    int InitStream(int sampleRate, int kbps, int& valuesPerChunk, int& outputBytes);
    // Encodes exactly valuesPerChunk interleaved values; `produced` bytes land in `out`.
    int EncodeChunk(const std::int16_t* values, std::uint8_t* out, int outSize, int& produced);
    // Flushes what the encoder still holds.
    int DeinitStream(std::uint8_t* out, int outSize, int& produced);
    void CloseStream();

private:
    std::string libraryName_;
    void* library_ = nullptr;
    void* stream_ = nullptr;
    int valuesPerChunk_ = 0;
};

}  // namespace velmoran
