/*
 * Checks the sample converter used for driver output buffers. For each sample format, one float
 * must become exactly the listed bytes, written at the width BytesPerSample reports, and
 * out-of-range values and NaN must be held rather than wrapped. It also checks that a few format
 * numbers give the expected names. Numbers the converter has no format for must make
 * ConvertSamples return false, write nothing, report width 0 and name "unknown".
 */
#include "devices/SampleConversion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace velmoran {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The size of expected is also the width the format must report, so each case tests BytesPerSample
// too.
struct ConversionCase {
    AsioSampleType type;
    float sample;
    Bytes expected;
};

// The bytes one sample becomes, for every format; rounding and the byte order are the
// points that go wrong, so each format gets a value that shows them.
const ConversionCase kCases[] = {
    {AsioSampleType::Int16LSB, 1.0f, {0xFF, 0x7F}},
    {AsioSampleType::Int16LSB, -1.0f, {0x01, 0x80}},
    {AsioSampleType::Int16LSB, 0.25f, {0x00, 0x20}},  // 8191.75 rounds up, not truncated
    {AsioSampleType::Int16MSB, 0.5f, {0x40, 0x00}},   // 16383.5 to even: 16384
    {AsioSampleType::Int16MSB, -0.5f, {0xC0, 0x00}},
    {AsioSampleType::Int24LSB, 1.0f, {0xFF, 0xFF, 0x7F}},
    {AsioSampleType::Int24LSB, -1.0f, {0x01, 0x00, 0x80}},
    {AsioSampleType::Int24MSB, 1.0f, {0x7F, 0xFF, 0xFF}},
    {AsioSampleType::Int32LSB, 1.0f, {0xFF, 0xFF, 0xFF, 0x7F}},
    {AsioSampleType::Int32LSB, -1.0f, {0x01, 0x00, 0x00, 0x80}},
    {AsioSampleType::Int32LSB, 0.25f, {0x00, 0x00, 0x00, 0x20}},
    {AsioSampleType::Int32MSB, -1.0f, {0x80, 0x00, 0x00, 0x01}},
    {AsioSampleType::Float32LSB, 0.5f, {0x00, 0x00, 0x00, 0x3F}},
    {AsioSampleType::Float32LSB, -0.75f, {0x00, 0x00, 0x40, 0xBF}},
    {AsioSampleType::Float32MSB, 0.5f, {0x3F, 0x00, 0x00, 0x00}},
    {AsioSampleType::Float64LSB, 0.5f, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE0, 0x3F}},
    {AsioSampleType::Float64MSB, -1.0f, {0xBF, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {AsioSampleType::Int32LSB16, 0.5f, {0x00, 0x40, 0x00, 0x00}},
    {AsioSampleType::Int32LSB16, -1.0f, {0x01, 0x80, 0xFF, 0xFF}},
    {AsioSampleType::Int32MSB16, 1.0f, {0x00, 0x00, 0x7F, 0xFF}},
    {AsioSampleType::Int32LSB18, 1.0f, {0xFF, 0xFF, 0x01, 0x00}},
    {AsioSampleType::Int32LSB18, 0.5f, {0x00, 0x00, 0x01, 0x00}},  // 65535.5 to even
    {AsioSampleType::Int32MSB18, -1.0f, {0xFF, 0xFE, 0x00, 0x01}},
    {AsioSampleType::Int32LSB20, 1.0f, {0xFF, 0xFF, 0x07, 0x00}},
    {AsioSampleType::Int32MSB20, 1.0f, {0x00, 0x07, 0xFF, 0xFF}},
    {AsioSampleType::Int32LSB24, 1.0f, {0xFF, 0xFF, 0x7F, 0x00}},
    {AsioSampleType::Int32MSB24, -1.0f, {0xFF, 0x80, 0x00, 0x01}},
    // Out of range or not a number: held, never wrapped.
    {AsioSampleType::Int16LSB, 1.5f, {0xFF, 0x7F}},
    {AsioSampleType::Int32LSB, -3.0f, {0x01, 0x00, 0x00, 0x80}},
    {AsioSampleType::Int24LSB, std::numeric_limits<float>::quiet_NaN(), {0x00, 0x00, 0x00}},
};

// Every case is converted inside a three-frame buffer and compared byte for byte.
TEST(SampleConversion, EveryFormatGivesTheExactBytesOfEachSample) {
    for (const ConversionCase& c : kCases) {
        // The trace names the format and the sample, so a failure points at its row.
        SCOPED_TRACE(SampleTypeName(c.type) + " " + std::to_string(c.sample));
        // The width is checked first, because the slicing below uses the expected size as the
        // stride.
        ASSERT_EQ(BytesPerSample(c.type), static_cast<int>(c.expected.size()));
        // Three frames with the tested sample in the middle: a converter that writes the
        // wrong stride shows up in the neighbours.
        const float source[3] = {0.0f, c.sample, 0.0f};
        // The 0xAA fill marks bytes the converter never wrote. The zero neighbours must read 0x00,
        // and a write that is short or misplaced leaves 0xAA or the middle sample's bytes there.
        Bytes out(3 * c.expected.size(), 0xAA);
        // The count is in frames of one sample each: three floats in, three samples out.
        ASSERT_TRUE(ConvertSamples(source, out.data(), 3, c.type));
        // The offsets are cast to long because iterator arithmetic takes a signed difference.
        const Bytes middle(out.begin() + static_cast<long>(c.expected.size()),
                           out.begin() + static_cast<long>(2 * c.expected.size()));
        EXPECT_EQ(middle, c.expected);
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(out[i], 0x00);
            EXPECT_EQ(out[2 * c.expected.size() + i], 0x00);
        }
    }
}

// The enum values come from plain integers, the way a driver reports them, and each must give its
// name.
TEST(SampleConversion, TypeNamesAndNumbersMatchTheDriverInterface) {
    EXPECT_EQ(SampleTypeName(static_cast<AsioSampleType>(17)), "Int24LSB");
    EXPECT_EQ(SampleTypeName(static_cast<AsioSampleType>(3)), "Float32MSB");
    EXPECT_EQ(SampleTypeName(static_cast<AsioSampleType>(27)), "Int32LSB24");
    EXPECT_EQ(SampleTypeName(static_cast<AsioSampleType>(11)), "Int32MSB24");
}

// Every number listed has no format in the converter, including a negative one.
TEST(SampleConversion, AnUnknownTypeWritesNothing) {
    const float source[2] = {0.5f, -0.5f};
    for (int type : {5, 6, 7, 12, 21, 28, 32, -1}) {
        Bytes out(16, 0xAA);
        // A false return is paired with an untouched buffer: all 16 bytes must still be 0xAA.
        EXPECT_FALSE(ConvertSamples(source, out.data(), 2, static_cast<AsioSampleType>(type))) << type;
        EXPECT_EQ(out, Bytes(16, 0xAA)) << type;
        EXPECT_EQ(BytesPerSample(static_cast<AsioSampleType>(type)), 0) << type;
        EXPECT_EQ(SampleTypeName(static_cast<AsioSampleType>(type)), "unknown") << type;
    }
}

}  // namespace
}  // namespace velmoran
