#pragma once
// One bounds-checked cursor for the program's own binary files. Every read and every skip
// is checked against the file's size before anything is consumed or allocated, so a count
// in a damaged file can never make the reader run past the end or allocate more than the
// file could hold. A failure says where: byte offset and the section being read.

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmoran {

class FileFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class BinaryReader {
public:
    // Reads `size` bytes from `file`, starting at its current position. Does not own `file`.
    BinaryReader(std::FILE* file, std::uint64_t size);

    // Names the part of the file being read, for failure messages ("segment 3", ...).
    void SetSection(std::string section) { section_ = std::move(section); }

    std::uint8_t U8();
    std::int32_t I32();
    double F64();
    float F32();
    void Bytes(void* out, std::size_t count);
    std::string Raw(std::size_t count);
    void Skip(std::uint64_t count);

    std::uint64_t Offset() const { return offset_; }
    std::uint64_t Remaining() const { return size_ - offset_; }
    bool AtEnd() const { return offset_ >= size_; }

    // Throws FileFormatError naming the offset and section; `what` says what is wrong.
    [[noreturn]] void Fail(const std::string& what) const;
    // Fails unless `count` more bytes are there; `what` names the field.
    void Require(std::uint64_t count, const char* what);

private:
    void Fill(void* out, std::size_t count);

    std::FILE* file_;
    std::uint64_t size_;
    std::uint64_t offset_ = 0;
    std::string section_;
    std::vector<unsigned char> buffer_;
    std::size_t bufferPos_ = 0;
    std::size_t bufferEnd_ = 0;
};

}  // namespace velmoran
