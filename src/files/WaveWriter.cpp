#include "files/WaveWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace velmoran {

namespace {

void PutU16(unsigned char* at, std::uint16_t v) {
    at[0] = static_cast<unsigned char>(v & 0xFF);
    at[1] = static_cast<unsigned char>(v >> 8);
}

void PutU32(unsigned char* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

WaveWriter::WaveWriter(const std::string& path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) Fail();
}

WaveWriter::WaveWriter(int descriptor, std::uint32_t maxDataBytes)
    : fd_(descriptor), owned_(false), maxDataBytes_(std::min(maxDataBytes, kMaxDataBytes)) {
    if (fd_ < 0) {
        errno = EBADF;
        Fail();
    }
}

WaveWriter::~WaveWriter() {
    if (fd_ >= 0 && owned_) ::close(fd_);
}

bool WaveWriter::Fail() {
    if (!failed_ && !full_) error_ = errno;
    failed_ = true;
    return false;
}

// Writes all of `bytes` at the file's position, retrying short writes. The header and the
// blocks go out in order, so a pipe takes them as well as a file does.
bool WaveWriter::Write(const void* bytes, std::size_t count) {
    if (fd_ < 0) return false;
    const auto* p = static_cast<const unsigned char*>(bytes);
    while (count > 0) {
        const ssize_t n = ::write(fd_, p, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        p += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

// Writes all of `bytes` at `offset`, retrying short writes; false on any failure.
bool WaveWriter::WriteAt(std::uint64_t offset, const void* bytes, std::size_t count) {
    if (fd_ < 0) return false;
    const auto* p = static_cast<const unsigned char*>(bytes);
    while (count > 0) {
        const ssize_t n = ::pwrite(fd_, p, count, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        p += n;
        offset += static_cast<std::uint64_t>(n);
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

void WaveWriter::WriteHeader(std::int32_t sampleRate) {
    unsigned char h[kHeaderBytes];
    std::memcpy(h, "RIFF", 4);
    PutU32(h + 4, 36);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    PutU32(h + 16, 16);
    PutU16(h + 20, 1);  // PCM
    PutU16(h + 22, 2);  // channels
    PutU32(h + 24, static_cast<std::uint32_t>(sampleRate));
    PutU32(h + 28, static_cast<std::uint32_t>(sampleRate) * 4u);
    PutU16(h + 32, 4);   // block align
    PutU16(h + 34, 16);  // bits per sample
    std::memcpy(h + 36, "data", 4);
    PutU32(h + 40, 0);
    if (!Write(h, sizeof h)) Fail();
}

void WaveWriter::AppendBlock(const std::int16_t* interleaved, std::int32_t frames) {
    if (failed_ || frames <= 0) return;
    const std::uint64_t bytes = static_cast<std::uint64_t>(frames) * 4u;
    if (bytes > maxDataBytes_ - dataBytes_) {
        full_ = true;  // the header could no longer state the size
        failed_ = true;
        return;
    }
    if (!Write(interleaved, static_cast<std::size_t>(bytes))) {
        Fail();
        // Cuts off a partly written block. Should even that fail, the header still states
        // the whole blocks only, and readers stop there.
        [[maybe_unused]] const int cut = ::ftruncate(fd_, static_cast<off_t>(kHeaderBytes + dataBytes_));
        return;
    }
    dataBytes_ += static_cast<std::uint32_t>(bytes);
}

void WaveWriter::PatchHeader() {
    unsigned char size[4];
    PutU32(size, dataBytes_ + 36u);
    if (!WriteAt(4, size, 4)) {
        if (errno != ESPIPE) Fail();
        return;
    }
    PutU32(size, dataBytes_);
    if (!WriteAt(40, size, 4)) Fail();
}

bool WaveWriter::Close() {
    if (fd_ >= 0 && owned_) {
        if (::close(fd_) != 0) Fail();
    }
    fd_ = -1;
    return !failed_;
}

}  // namespace velmoran
