#pragma once
// The master bus to the output forms: interleaved 16-bit for wave output, file rendering
// and freezing; single-precision floats for the low-latency output. Also the clip
// indicator, set when an output value had to be held in range and counted down per buffer.

#include <cstdint>

namespace velmoran {

enum class OutputForm { Int16, Float, Freeze };

class ClipIndicator {
public:
    void Light() { countdown_ = kBuffers; }
    // Called at the end of every render call.
    void Decay() {
        if (countdown_ > 0) --countdown_;
    }
    bool Lit() const { return countdown_ > 0; }
    int Countdown() const { return countdown_; }

private:
    static constexpr int kBuffers = 8;
    int countdown_ = 0;
};

// 16-bit output: each side × master gain × 28000, rounded, held within the 16-bit range;
// a held left value lights the indicator. Writes frames interleaved at `out`.
void ConvertToInt16(const float* left, const float* right, int frames, double masterLeft, double masterRight,
                    std::int16_t* out, ClipIndicator& clip);
// Freezing: each side × 32760, rounded and held; no master gain, no indicator.
void ConvertForFreeze(const float* left, const float* right, int frames, std::int16_t* out);
// Float output: each side × master gain ÷ 1.17, held within -1..1; a left value above 1.0
// lights the indicator.
void ConvertToFloat(const float* left, const float* right, int frames, double masterLeft, double masterRight,
                    float* outLeft, float* outRight, ClipIndicator& clip);

}  // namespace velmoran
