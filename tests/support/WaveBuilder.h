#pragma once
// Builds RIFF/WAVE bytes chunk by chunk, for files a tool would not write: damaged sizes,
// odd chunk orders, "smpl" loops.

#include <cstdint>
#include <vector>

namespace velmoran::test {

using Bytes = std::vector<unsigned char>;

inline void Put16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<unsigned char>(v & 0xFF));
    b.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
}
inline void Put32(Bytes& b, std::uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
inline void PutId(Bytes& b, const char* id) { b.insert(b.end(), id, id + 4); }

// A chunk whose size field says `declared`, padded to an even length.
inline Bytes Chunk(const char* id, const Bytes& body, std::uint32_t declared) {
    Bytes b;
    PutId(b, id);
    Put32(b, declared);
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() % 2) b.push_back(0);
    return b;
}
inline Bytes Chunk(const char* id, const Bytes& body) { return Chunk(id, body, static_cast<std::uint32_t>(body.size())); }

// The 16 bytes of a format chunk.
inline Bytes Fmt(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t blockAlign,
                 std::uint16_t bits) {
    Bytes b;
    Put16(b, tag);
    Put16(b, channels);
    Put32(b, rate);
    Put32(b, rate * blockAlign);
    Put16(b, blockAlign);
    Put16(b, bits);
    return b;
}

inline Bytes Riff(const std::vector<Bytes>& chunks, const char* form = "WAVE", const char* riff = "RIFF") {
    Bytes body;
    PutId(body, form);
    for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
    Bytes b;
    PutId(b, riff);
    Put32(b, static_cast<std::uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// `frames` mono 16-bit values 0, 100, 200, ...
inline Bytes Pcm16(int frames) {
    Bytes b;
    for (int i = 0; i < frames; ++i) Put16(b, static_cast<std::uint32_t>(i * 100));
    return b;
}

struct SmplLoop {
    std::int32_t type, start, end, playCount;
};
// A "smpl" chunk body declaring `declaredLoops` and holding `loops`.
inline Bytes Smpl(const std::vector<SmplLoop>& loops, std::uint32_t declaredLoops) {
    Bytes b(28, 0);
    Put32(b, declaredLoops);
    Put32(b, 0);  // sampler data
    for (std::size_t i = 0; i < loops.size(); ++i) {
        Put32(b, static_cast<std::uint32_t>(i));
        Put32(b, static_cast<std::uint32_t>(loops[i].type));
        Put32(b, static_cast<std::uint32_t>(loops[i].start));
        Put32(b, static_cast<std::uint32_t>(loops[i].end));
        Put32(b, 0);  // fraction
        Put32(b, static_cast<std::uint32_t>(loops[i].playCount));
    }
    return b;
}

}  // namespace velmoran::test
