/*
 * Reads the first processor's counters from /proc/stat and turns the busy share since the last
 * read into a percentage. CpuMeter adds one reading every 10 buffers and, every 30th buffer, maps
 * their average to a level.
 */
#include "engine/CpuMeter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace velmoran {

double ProcessorLoad::Sample() {
    std::FILE* stat = std::fopen("/proc/stat", "r");
    if (!stat) return 0.0;
    char line[512];
    std::uint64_t v[8] = {};
    bool found = false;
    while (std::fgets(line, sizeof line, stat)) {
        // Only the "cpu0" line matches; at least four numbers are needed, and fields it lacks stay
        // 0.
        if (std::sscanf(line, "cpu0 %lu %lu %lu %lu %lu %lu %lu %lu", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6],
                        &v[7]) >= 4) {
            found = true;
            break;
        }
    }
    std::fclose(stat);
    if (!found) return 0.0;
    std::uint64_t total = 0;
    for (const auto x : v) total += x;
    const std::uint64_t idle = v[3] + v[4];  // idle and waiting for input/output
    const std::uint64_t busy = total - idle;
    // Both are differences from the previous call; the first call's totals start from 0.
    const std::uint64_t dTotal = total - lastTotal_;
    const std::uint64_t dBusy = busy - lastBusy_;
    lastTotal_ = total;
    lastBusy_ = busy;
    return dTotal == 0 ? 0.0 : static_cast<double>(dBusy) / static_cast<double>(dTotal);
}

int CpuMeter::LevelFor(int average) {
    // Below 17 percent shows level 0; each band above it spans 15 points.
    if (average < 17) return 0;
    if (average <= 30) return 1;
    if (average <= 45) return 2;
    if (average <= 60) return 3;
    if (average <= 75) return 4;
    if (average <= 90) return 5;
    return 6;
}

int CpuMeter::OnBuffer() {
    counter_ += 1;
    if (counter_ % 10 == 0)
        accumulator_ += std::clamp(static_cast<int>(std::lround(load_() * 100.0)), 0, 100);
    if (counter_ < 30) return -1;
    level_ = LevelFor(accumulator_ / 3);
    accumulator_ = 0;
    counter_ = 0;
    return level_;
}

}  // namespace velmoran
