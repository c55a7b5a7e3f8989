/*
 * Derives samples per tick from the output rate, tempo and shuffle, and formats the song duration.
 * A sixteenth is rounded to whole samples, shuffle lengthens it and the next sixteenth gets the
 * rest of the two, and each sixteenth is split into eight equal ticks, four per step.
 */
#include "engine/Timing.h"

#include <cmath>

namespace velmoran {

// std::nearbyint follows the floating-point rounding mode, which by default is nearest with ties
// to even.
std::int64_t RoundHalfEven(double value) { return static_cast<std::int64_t>(std::nearbyint(value)); }

TimingTable ComputeTiming(double sampleRate, int tempo, int shuffle, int stepsPerMeasure) {
    TimingTable t;
    const double sixteenth = static_cast<double>(RoundHalfEven(sampleRate * 60.0 / (tempo * 4.0)));
    const double lengthened = static_cast<double>(RoundHalfEven(sixteenth + sixteenth / 100.0 * shuffle));
    const auto longTick = static_cast<std::int32_t>(RoundHalfEven(lengthened / 8.0));
    // At 44100 Hz, 120 BPM and shuffle 20: sixteenth 5512 (5512.5 rounds to even), lengthened
    // 6614, long tick 827, short tick 551.
    const auto shortTick = static_cast<std::int32_t>(RoundHalfEven((2.0 * sixteenth - lengthened) / 8.0));
    for (int i = 0; i < 16; ++i) {
        const std::int32_t tick = i % 2 == 0 ? longTick : shortTick;
        for (int k = 0; k < 8; ++k) t.tickLength[static_cast<std::size_t>(8 * i + k)] = tick;
        t.stepLength[static_cast<std::size_t>(2 * i)] = 4 * tick;
        t.stepLength[static_cast<std::size_t>(2 * i + 1)] = 4 * tick;
    }
    for (int i = 0; i < TimingTable::kTicks; ++i) {
        t.total += t.tickLength[static_cast<std::size_t>(i)];
        if (i < stepsPerMeasure * 4) t.samplesPerMeasure += t.tickLength[static_cast<std::size_t>(i)];
    }
    const double secondsPer44Measure = 240.0 / tempo;
    t.secondsPerStep = secondsPer44Measure / 32.0;
    t.secondsPerMeasure = stepsPerMeasure * t.secondsPerStep;
    return t;
}

std::string SongDurationText(int tempo, int songLengthMeasures) {
    const auto seconds = RoundHalfEven(240.0 / tempo * songLengthMeasures);
    const auto rest = seconds % 60;
    return "Song duration " + std::to_string(seconds / 60) + ":" + (rest < 10 ? "0" : "") + std::to_string(rest);
}

}  // namespace velmoran
