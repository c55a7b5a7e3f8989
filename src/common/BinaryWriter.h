#pragma once
// Buffered little-endian writer for the program's own binary files. Write errors are
// remembered rather than thrown, so a save runs to its end and then asks Ok() once.

#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

namespace velmoran {

class BinaryWriter {
public:
    explicit BinaryWriter(std::FILE* file);  // does not own `file`
    ~BinaryWriter();
    BinaryWriter(const BinaryWriter&) = delete;
    BinaryWriter& operator=(const BinaryWriter&) = delete;

    void U8(std::uint8_t v) { Bytes(&v, 1); }
    void I32(std::int32_t v) { Bytes(&v, 4); }
    void F64(double v) { Bytes(&v, 8); }
    void F32(float v) { Bytes(&v, 4); }
    void Bytes(const void* data, std::size_t count);
    // Writes `bytes` space-filled to exactly `width` bytes (cut when longer).
    void Field(std::string_view bytes, std::size_t width);

    // Writes out the buffer; returns false when any write so far failed.
    bool Flush();
    bool Ok() const { return ok_; }

private:
    std::FILE* file_;
    std::vector<unsigned char> buffer_;
    std::size_t used_ = 0;
    bool ok_ = true;
};

}  // namespace velmoran
