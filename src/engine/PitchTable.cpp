/*
 * Builds the pitch ratio table once and looks notes up in it, clamping the octave so every note
 * maps to one of its 96 entries.
 */
#include "engine/PitchTable.h"

#include <algorithm>

namespace velmoran {

namespace {
// C to B of the lowest octave, in hertz.
constexpr std::array<double, 12> kLowestOctave = {16.3516, 17.3239, 18.354,  19.4454, 20.6017, 21.8268,
                                                  23.1247, 24.4997, 25.9565, 27.5,    29.1352, 30.8677};
}  // namespace

PitchTable::PitchTable() {
    // The lowest octave is scaled so its C is 1/8; note 60 then reads index (4 - 1) * 12 = 36,
    // three doublings up, which gives 1.0.
    for (int n = 0; n < 12; ++n) ratios_[n] = kLowestOctave[n] / kLowestOctave[0] / 8.0;
    for (int i = 12; i < 96; ++i) ratios_[i] = ratios_[i - 12] * 2.0;
}

const PitchTable& PitchTable::Get() {
    static const PitchTable table;
    return table;
}

int PitchTable::OctaveIndex(int note) { return std::clamp(note / 12 - 1, 1, 8); }

double PitchTable::Ratio(int note) const {
    const int semitone = ((note % 12) + 12) % 12;
    return Entry(OctaveIndex(note), semitone);
}

float SampleIncrement(int sampleRate, double outputRate, int note) {
    return static_cast<float>(sampleRate / outputRate * PitchTable::Get().Ratio(note));
}

}  // namespace velmoran
