#pragma once
// The engine's float output to the sample formats a low-latency driver may ask for. Each
// side is converted on its own (the driver's buffers are one per channel). Integer formats
// are rounded to nearest, halves to even; big-endian ("MSB") formats are the matching
// little-endian result with every sample's bytes reversed.

#include <cstdint>
#include <string>

namespace velmoran {

// Numbers as the driver interface reports them.
enum class AsioSampleType : std::int32_t {
    Int16MSB = 0,
    Int24MSB = 1,
    Int32MSB = 2,
    Float32MSB = 3,
    Float64MSB = 4,
    Int32MSB16 = 8,
    Int32MSB18 = 9,
    Int32MSB20 = 10,
    Int32MSB24 = 11,
    Int16LSB = 16,
    Int24LSB = 17,
    Int32LSB = 18,
    Float32LSB = 19,
    Float64LSB = 20,
    Int32LSB16 = 24,
    Int32LSB18 = 25,
    Int32LSB20 = 26,
    Int32LSB24 = 27,
};

// "Int16LSB", "Float32MSB", …; "unknown" for a type no converter handles.
std::string SampleTypeName(AsioSampleType type);
// Bytes one sample takes in the driver's buffer; 0 for a type no converter handles.
int BytesPerSample(AsioSampleType type);
// Writes `frames` samples of `source` (nominally -1..1; held there) into `destination` in
// the given format. Returns false, writing nothing, for a type no converter handles.
bool ConvertSamples(const float* source, void* destination, int frames, AsioSampleType type);

}  // namespace velmoran
