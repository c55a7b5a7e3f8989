/*
 * Converts between in-memory UTF-8 and the one-byte Windows-1252 text of the program's files.
 * Bytes 0x80..0x9F go through a 32-entry table in both directions, and every other byte is its own
 * code point. The table's C1 entries let those five bytes come back unchanged, and malformed UTF-8
 * becomes '?'.
 */
#include "common/Text.h"

#include <array>
#include <cstdint>

namespace velmoran {
namespace {

// Code points of bytes 0x80..0x9F in Windows-1252; the undefined ones keep their C1 value.
constexpr std::array<char32_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char32_t ByteToCodePoint(unsigned char byte) {
    if (byte >= 0x80 && byte <= 0x9F) return kHighControls[byte - 0x80];
    return byte;
}

// Code points 0x80..0x9F and above 0xFF are found only by searching the table; -1 tells
// Utf8ToCp1252 to write '?'.
int CodePointToByte(char32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
    for (std::size_t i = 0; i < kHighControls.size(); ++i)
        if (kHighControls[i] == cp) return static_cast<int>(0x80 + i);
    return -1;
}

// Three bytes at most suffice, as every code point ByteToCodePoint yields is below 0x10000.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes one UTF-8 character at `pos`; advances `pos`; returns -1 for malformed input.
std::int64_t DecodeUtf8(std::string_view s, std::size_t& pos) {
    // Requires pos inside s. On a missing or bad continuation byte, pos stops on that byte, so the
    // next call decodes it afresh.
    const auto lead = static_cast<unsigned char>(s[pos]);
    int extra = 0;
    char32_t cp = 0;
    if (lead < 0x80) { ++pos; return lead; }
    if ((lead & 0xE0) == 0xC0) { extra = 1; cp = lead & 0x1F; }
    else if ((lead & 0xF0) == 0xE0) { extra = 2; cp = lead & 0x0F; }
    else if ((lead & 0xF8) == 0xF0) { extra = 3; cp = lead & 0x07; }
    else { ++pos; return -1; }
    std::size_t p = pos + 1;
    for (int i = 0; i < extra; ++i, ++p) {
        if (p >= s.size()) { pos = p; return -1; }
        const auto c = static_cast<unsigned char>(s[p]);
        if ((c & 0xC0) != 0x80) { pos = p; return -1; }
        cp = (cp << 6) | (c & 0x3F);
    }
    pos = p;
    return cp;
}

}  // namespace

std::string Cp1252ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) AppendUtf8(out, ByteToCodePoint(static_cast<unsigned char>(c)));
    return out;
}

std::string Utf8ToCp1252(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const std::int64_t cp = DecodeUtf8(utf8, pos);
        const int byte = cp < 0 ? -1 : CodePointToByte(static_cast<char32_t>(cp));
        out += byte < 0 ? '?' : static_cast<char>(byte);
    }
    return out;
}

// Every byte up to 0x20, NUL included, counts as padding.
std::string_view TrimFieldEnd(std::string_view bytes) {
    std::size_t end = bytes.size();
    while (end > 0 && static_cast<unsigned char>(bytes[end - 1]) <= 0x20) --end;
    return bytes.substr(0, end);
}

std::string FitToField(std::string_view utf8, std::size_t width) {
    std::size_t pos = 0;
    std::size_t bytes = 0;
    // Each decoded character or malformed step becomes one byte in Utf8ToCp1252, so "héllo" with
    // width 3 stops after "hél", which is four UTF-8 bytes.
    while (pos < utf8.size() && bytes < width) {
        DecodeUtf8(utf8, pos);
        ++bytes;
    }
    return std::string(utf8.substr(0, pos));
}

}  // namespace velmoran
