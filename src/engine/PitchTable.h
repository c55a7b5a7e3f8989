#pragma once
// Pitch ratios of the 96 notes between octave index 1 and 8: note 60 plays a sample at its
// own pitch (ratio 1.0), each octave doubles, and notes below 24 or above 107 share the
// ratios of the lowest or highest octave.

#include <array>

namespace velmoran {

class PitchTable {
public:
    // The table, built once on first use.
    static const PitchTable& Get();

    // note div 12 - 1, held within 1..8.
    static int OctaveIndex(int note);
    // Frames of the sample per output frame for `note`, before the rate conversion.
    double Ratio(int note) const;
    double Entry(int octaveIndex, int semitone) const { return ratios_[(octaveIndex - 1) * 12 + semitone]; }

private:
    PitchTable();
    std::array<double, 96> ratios_{};
};

// Frames advanced per output sample when a sample recorded at `sampleRate` plays `note` at
// `outputRate`.
float SampleIncrement(int sampleRate, double outputRate, int note);

}  // namespace velmoran
