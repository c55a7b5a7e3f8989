/*
 * Reads the program's binary files through one 256 KiB buffer: each public read first checks
 * Require against what is left of the size given at construction, then Fill copies the bytes,
 * refilling the buffer from the file and advancing the offset that failure messages report.
 */
#include "common/BinaryReader.h"

#include <cstring>

namespace velmoran {
namespace {
constexpr std::size_t kBufferSize = 1 << 18;
}

BinaryReader::BinaryReader(std::FILE* file, std::uint64_t size)
    : file_(file), size_(size), buffer_(kBufferSize) {}

// For example: "The file is damaged at byte 120 (segment 3): the file ends inside a field (4 bytes
// needed, 2 left)."
void BinaryReader::Fail(const std::string& what) const {
    std::string message = "The file is damaged at byte " + std::to_string(offset_);
    if (!section_.empty()) message += " (" + section_ + ")";
    message += ": " + what + ".";
    throw FileFormatError(message);
}

void BinaryReader::Require(std::uint64_t count, const char* what) {
    if (count > Remaining())
        Fail(std::string("the file ends inside ") + what + " (" + std::to_string(count) +
             " bytes needed, " + std::to_string(Remaining()) + " left)");
}

void BinaryReader::Fill(void* out, std::size_t count) {
    auto* dst = static_cast<unsigned char*>(out);
    while (count > 0) {
        if (bufferPos_ == bufferEnd_) {
            bufferPos_ = 0;
            bufferEnd_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
            // A file shorter than the size the reader was given runs dry here, after Require has
            // already passed.
            if (bufferEnd_ == 0) Fail("the file could not be read any further");
        }
        const std::size_t n = std::min(count, bufferEnd_ - bufferPos_);
        std::memcpy(dst, buffer_.data() + bufferPos_, n);
        bufferPos_ += n;
        dst += n;
        count -= n;
        offset_ += n;
    }
}

void BinaryReader::Bytes(void* out, std::size_t count) {
    Require(count, "a field");
    Fill(out, count);
}

std::string BinaryReader::Raw(std::size_t count) {
    Require(count, "a text field");
    // Allocated only after Require has passed, so a damaged count can ask for no more than the
    // bytes left.
    std::string text(count, '\0');
    Fill(text.data(), count);
    return text;
}

// Skips by reading through a small scratch array rather than seeking, so the buffer and the offset
// stay in step.
void BinaryReader::Skip(std::uint64_t count) {
    Require(count, "a skipped field");
    while (count > 0) {
        unsigned char scratch[256];
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, sizeof scratch));
        Fill(scratch, n);
        count -= n;
    }
}

std::uint8_t BinaryReader::U8() {
    std::uint8_t v;
    Bytes(&v, 1);
    return v;
}

// The files are little-endian, as is every machine this program runs on.
std::int32_t BinaryReader::I32() {
    std::int32_t v;
    Bytes(&v, 4);
    return v;
}

double BinaryReader::F64() {
    double v;
    Bytes(&v, 8);
    return v;
}

float BinaryReader::F32() {
    float v;
    Bytes(&v, 4);
    return v;
}

}  // namespace velmoran
