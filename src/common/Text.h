#pragma once
// Texts inside the program's own files are Windows-1252 bytes in fixed-width fields,
// space-filled, without length byte. In memory texts are UTF-8; they are converted here,
// at the edge.

#include <cstddef>
#include <string>
#include <string_view>

namespace velmoran {

// Windows-1252 bytes to UTF-8. The five bytes without a Windows-1252 character map to the
// C1 control of the same number, so every byte string survives a round trip.
std::string Cp1252ToUtf8(std::string_view bytes);

// UTF-8 to Windows-1252 bytes; a character without a Windows-1252 form becomes '?', and
// so does a malformed UTF-8 byte.
std::string Utf8ToCp1252(std::string_view utf8);

// Removes trailing spaces and control characters (every byte up to 0x20).
std::string_view TrimFieldEnd(std::string_view bytes);

// Cuts a UTF-8 text so that its Windows-1252 form fits in `width` bytes, never in the
// middle of a character.
std::string FitToField(std::string_view utf8, std::size_t width);

}  // namespace velmoran
