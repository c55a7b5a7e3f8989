#pragma once
// The WAV file of a song render: a 44-byte header for 16-bit stereo PCM, the rendered
// blocks appended as they come, and the two size fields patched at the end.
//
// I/O failures never throw and never stop the render: they set Failed(), after which no
// further block is written, and the render warns once at the end. Failed() is read and
// the calls are made on the render's thread.

#include <cstdint>
#include <string>

namespace velmoran {

class WaveWriter {
public:
    // Creates (or truncates) `path`; Failed() is set when that is impossible.
    explicit WaveWriter(const std::string& path);
    // Writes to the start of `descriptor`, which stays open and stays the caller's. Blocks
    // that would take the data past `maxDataBytes` are refused (see Full()).
    explicit WaveWriter(int descriptor, std::uint32_t maxDataBytes = kMaxDataBytes);
    ~WaveWriter();  // closes a file it opened when Close() was not called
    WaveWriter(const WaveWriter&) = delete;
    WaveWriter& operator=(const WaveWriter&) = delete;

    // The 44 header bytes with RIFF size 36 and data size 0; `sampleRate` in Hz.
    void WriteHeader(std::int32_t sampleRate);
    // Appends `frames` interleaved left/right frames with one write. Skipped once Failed();
    // a block that fails or would push the sizes beyond 32 bits sets Failed() and leaves
    // the file ending after the last whole block.
    void AppendBlock(const std::int16_t* interleaved, std::int32_t frames);
    // Writes the RIFF and data sizes for the blocks written so far; runs even after a
    // failure so the header matches what the file holds. A pipe cannot be patched: its
    // header keeps the sizes of a render in progress, which is no failure.
    void PatchHeader();
    // Closes the file; returns false when anything failed.
    bool Close();

    bool Failed() const { return failed_; }
    // Failed because the next block would have passed the largest size a WAV can state.
    bool Full() const { return full_; }
    // The errno value of the failed write; 0 when none failed or the file was full.
    int Error() const { return error_; }
    std::uint32_t DataBytes() const { return dataBytes_; }

    static constexpr std::uint32_t kHeaderBytes = 44;
    // Largest data size the RIFF size field (data + 36) can state, in whole frames.
    static constexpr std::uint32_t kMaxDataBytes = (0xFFFFFFFFu - 36u) / 4u * 4u;

private:
    bool Write(const void* bytes, std::size_t count);
    bool WriteAt(std::uint64_t offset, const void* bytes, std::size_t count);
    bool Fail();

    int fd_ = -1;
    bool owned_ = true;
    std::uint32_t maxDataBytes_ = kMaxDataBytes;
    std::uint32_t dataBytes_ = 0;
    bool failed_ = false;
    bool full_ = false;
    int error_ = 0;
};

}  // namespace velmoran
