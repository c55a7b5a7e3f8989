#pragma once
// The processor-load indicator: sampled every 10th output buffer, shown every 30th as one
// of seven levels. The load comes from the first processor's line of /proc/stat.

#include <cstdint>
#include <functional>

namespace velmoran {

// The busy fraction (0..1) of the first processor since the previous call; the first call
// measures since boot.
class ProcessorLoad {
public:
    double Sample();

private:
    std::uint64_t lastBusy_ = 0;
    std::uint64_t lastTotal_ = 0;
};

class CpuMeter {
public:
    // `load` yields the first processor's load as a fraction 0..1.
    explicit CpuMeter(std::function<double()> load) : load_(std::move(load)) {}
    // Called on every completed live output buffer; returns the new level 0..6 when the
    // indicator is redrawn (every 30th buffer), else -1.
    int OnBuffer();
    int Level() const { return level_; }
    static int LevelFor(int averagePercent);

private:
    std::function<double()> load_;
    int counter_ = 0;
    int accumulator_ = 0;
    int level_ = 0;
};

}  // namespace velmoran
