/*
 * Converts float samples to the driver's sample formats, all described in one table. Each public
 * call finds the type's entry with a linear scan. Conversion clamps a sample, encodes it
 * little-endian using the entry's width and scale, then reverses those bytes in place for the
 * big-endian types.
 */
#include "devices/SampleConversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velmoran {
namespace {

struct Format {
    AsioSampleType type;
    const char* name;
    // Width in the buffer. For the Int32 types with a bit count in the name, it is 4 while the
    // scale covers fewer bits, so the value sits sign-extended in the low bits.
    int bytes;
    double scale;  // integer formats: full scale; 0 marks a float format
    bool bigEndian;
};

constexpr Format kFormats[] = {
    {AsioSampleType::Int16LSB, "Int16LSB", 2, 32767.0, false},
    {AsioSampleType::Int24LSB, "Int24LSB", 3, 8388607.0, false},
    {AsioSampleType::Int32LSB, "Int32LSB", 4, 2147483647.0, false},
    {AsioSampleType::Float32LSB, "Float32LSB", 4, 0.0, false},
    {AsioSampleType::Float64LSB, "Float64LSB", 8, 0.0, false},
    {AsioSampleType::Int32LSB16, "Int32LSB16", 4, 32767.0, false},
    {AsioSampleType::Int32LSB18, "Int32LSB18", 4, 131071.0, false},
    {AsioSampleType::Int32LSB20, "Int32LSB20", 4, 524287.0, false},
    {AsioSampleType::Int32LSB24, "Int32LSB24", 4, 8388607.0, false},
    {AsioSampleType::Int16MSB, "Int16MSB", 2, 32767.0, true},
    {AsioSampleType::Int24MSB, "Int24MSB", 3, 8388607.0, true},
    {AsioSampleType::Int32MSB, "Int32MSB", 4, 2147483647.0, true},
    {AsioSampleType::Float32MSB, "Float32MSB", 4, 0.0, true},
    {AsioSampleType::Float64MSB, "Float64MSB", 8, 0.0, true},
    {AsioSampleType::Int32MSB16, "Int32MSB16", 4, 32767.0, true},
    {AsioSampleType::Int32MSB18, "Int32MSB18", 4, 131071.0, true},
    {AsioSampleType::Int32MSB20, "Int32MSB20", 4, 524287.0, true},
    {AsioSampleType::Int32MSB24, "Int32MSB24", 4, 8388607.0, true},
};

const Format* FindFormat(AsioSampleType type) {
    for (const Format& format : kFormats)
        if (format.type == type) return &format;
    return nullptr;
}

// Held within -1..1 so that no scaled value leaves its integer range; NaN becomes silence.
double Held(float sample) {
    if (std::isnan(sample)) return 0.0;
    // Clamping is done in double, so ±1 times the largest scale stays within int32.
    return std::clamp(static_cast<double>(sample), -1.0, 1.0);
}

// Little-endian bytes of one sample, as the matching LSB type has them.
void EncodeLittleEndian(const Format& format, float sample, unsigned char* out) {
    // A scale of 0 marks a float format; the width alone picks Float32 or Float64.
    if (format.scale == 0.0) {
        if (format.bytes == 4) {
            const float value = static_cast<float>(Held(sample));
            std::uint32_t bits = 0;
            std::memcpy(&bits, &value, 4);
            for (int b = 0; b < 4; ++b) out[b] = static_cast<unsigned char>(bits >> (8 * b));
        } else {
            const double value = Held(sample);
            std::uint64_t bits = 0;
            std::memcpy(&bits, &value, 8);
            for (int b = 0; b < 8; ++b) out[b] = static_cast<unsigned char>(bits >> (8 * b));
        }
        return;
    }
    // nearbyint uses the current rounding mode, by default nearest with halves to even. Example
    // Int16: 0.5 × 32767 = 16383.5 becomes 16384. -1.0 becomes -32767, so the most negative code
    // never occurs.
    const auto value = static_cast<std::int32_t>(std::nearbyint(Held(sample) * format.scale));
    const auto bits = static_cast<std::uint32_t>(value);
    // Only the low `bytes` bytes of the two's complement value are written. Example Int24LSB at
    // -1.0: -8388607 = 0xFF800001 writes 01 00 80.
    for (int b = 0; b < format.bytes; ++b) out[b] = static_cast<unsigned char>(bits >> (8 * b));
}

}  // namespace

std::string SampleTypeName(AsioSampleType type) {
    const Format* format = FindFormat(type);
    return format ? format->name : "unknown";
}

int BytesPerSample(AsioSampleType type) {
    const Format* format = FindFormat(type);
    return format ? format->bytes : 0;
}

// When frames is 0 or less, nothing is written and the result is still true.
bool ConvertSamples(const float* source, void* destination, int frames, AsioSampleType type) {
    const Format* format = FindFormat(type);
    if (!format) return false;
    auto* out = static_cast<unsigned char*>(destination);
    for (int i = 0; i < frames; ++i, out += format->bytes) {
        EncodeLittleEndian(*format, source[i], out);
        // Example Int16MSB: 16384 = 0x4000 is encoded as 00 40, then reversed to 40 00.
        if (format->bigEndian) std::reverse(out, out + format->bytes);
    }
    return true;
}

}  // namespace velmoran
