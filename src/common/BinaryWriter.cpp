/*
 * Collects writes in a 256 KiB buffer and hands it to fwrite only when it is full or on Flush().
 * After the first failed fwrite, later buffers are dropped and Ok() stays false.
 */
#include "common/BinaryWriter.h"

#include <cstring>

namespace velmoran {
namespace {
constexpr std::size_t kBufferSize = 1 << 18;
}

BinaryWriter::BinaryWriter(std::FILE* file) : file_(file), buffer_(kBufferSize) {}

BinaryWriter::~BinaryWriter() { Flush(); }

void BinaryWriter::Bytes(const void* data, std::size_t count) {
    const auto* src = static_cast<const unsigned char*>(data);
    while (count > 0) {
        // A count larger than the free space is copied in pieces, flushing each time the buffer
        // fills.
        if (used_ == buffer_.size()) Flush();
        const std::size_t n = std::min(count, buffer_.size() - used_);
        std::memcpy(buffer_.data() + used_, src, n);
        used_ += n;
        src += n;
        count -= n;
    }
}

void BinaryWriter::Field(std::string_view bytes, std::size_t width) {
    const std::size_t n = std::min(bytes.size(), width);
    Bytes(bytes.data(), n);
    for (std::size_t i = n; i < width; ++i) U8(' ');
}

bool BinaryWriter::Flush() {
    if (used_ > 0 && ok_ && std::fwrite(buffer_.data(), 1, used_, file_) != used_) ok_ = false;
    used_ = 0;
    return ok_;
}

}  // namespace velmoran
