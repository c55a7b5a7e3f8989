#pragma once
// The transport's timing tables: samples per tick for a full 4/4 measure, from tempo,
// shuffle and the output rate. Shuffle lengthens every even sixteenth and shortens every
// odd one by the same amount. All rounding is to the nearest integer, halves to even.

#include <array>
#include <cstdint>
#include <string>

namespace velmoran {

struct TimingTable {
    static constexpr int kTicks = 128;  // one 4/4 measure
    static constexpr int kSteps = 32;

    std::array<std::int32_t, kTicks> tickLength{};
    std::array<std::int32_t, kSteps> stepLength{};
    std::int32_t total = 0;              // sum of all 128 tick lengths
    std::int32_t samplesPerMeasure = 0;  // sum of the ticks of one measure of the song's signature
    double secondsPerStep = 0;
    double secondsPerMeasure = 0;
};

// Tables for `sampleRate` Hz, `tempo` BPM, `shuffle` percent (0..45) and 32 or 24 steps
// per measure.
TimingTable ComputeTiming(double sampleRate, int tempo, int shuffle, int stepsPerMeasure);

// Nearest integer, halves to even (the rounding the tables are defined with).
std::int64_t RoundHalfEven(double value);

// The song-duration text of the song view: "Song duration m:ss", from the song length in
// measures (a 4/4 measure is assumed whatever the signature).
std::string SongDurationText(int tempo, int songLengthMeasures);

}  // namespace velmoran
