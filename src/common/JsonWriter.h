#pragma once
// A small streaming JSON writer for the subcommands' output: the caller names keys and
// values in order. Floats are printed in their shortest form that reads back exactly.

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

namespace velmoran {

class JsonWriter {
public:
    std::string text;

    void BeginObject() { Value(); text += '{'; first_ = true; }
    void EndObject() { text += '}'; first_ = false; }
    void BeginArray() { Value(); text += '['; first_ = true; }
    void EndArray() { text += ']'; first_ = false; }
    JsonWriter& Key(const char* key) {
        Separator();
        String(key);
        text += ':';
        afterKey_ = true;
        return *this;
    }
    void Str(std::string_view s) { Value(); String(s); }
    void Bool(bool b) { Value(); text += b ? "true" : "false"; }
    void Int(long long v) { Value(); text += std::to_string(v); }
    void Num(double v) {
        Value();
        if (!std::isfinite(v)) {
            text += "null";
            return;
        }
        char buffer[32];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
        text.append(buffer, result.ptr);
    }

private:
    void Separator() {
        if (!first_) text += ',';
        first_ = false;
    }
    void Value() {
        if (afterKey_) afterKey_ = false;
        else Separator();
    }
    // Text is UTF-8; bytes that are not valid UTF-8 (paths are file-system bytes) are
    // written as the code point of the byte.
    void String(std::string_view s) {
        text += '"';
        for (std::size_t i = 0; i < s.size();) {
            const auto c = static_cast<unsigned char>(s[i]);
            const std::size_t length = Utf8Length(s, i);
            if (length > 1) {
                text.append(s.substr(i, length));
                i += length;
                continue;
            }
            ++i;
            if (c == '"') text += "\\\"";
            else if (c == '\\') text += "\\\\";
            else if (c == '\n') text += "\\n";
            else if (c == '\r') text += "\\r";
            else if (c == '\t') text += "\\t";
            else if (c < 0x20 || c >= 0x7F) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                text += escaped;
            } else {
                text += static_cast<char>(c);
            }
        }
        text += '"';
    }
    // Length of a valid multi-byte UTF-8 sequence at `i`, else 1.
    static std::size_t Utf8Length(std::string_view s, std::size_t i) {
        const auto lead = static_cast<unsigned char>(s[i]);
        std::size_t n = lead >= 0xF0 && lead < 0xF5 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 1;
        if (lead < 0xC2 || i + n > s.size()) return 1;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
        return n;
    }

    bool first_ = true;
    bool afterKey_ = false;
};

}  // namespace velmoran
