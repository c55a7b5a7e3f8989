#pragma once
// The low-latency drivers of this machine. The JACK library plays the part of the driver
// wrapper: when it loads, the list holds the one driver "JACK".

#include <memory>
#include <string>
#include <vector>

#include "devices/AsioDriver.h"
#include "devices/JackLibrary.h"

namespace velmoran {

class AsioDrivers {
public:
    explicit AsioDrivers(JackLibrary& jack = JackLibrary::System());

    bool WrapperLoaded() const { return jack_.Loaded(); }
    // The driver names in list order.
    const std::vector<std::string>& List() const { return names_; }
    // A new, not yet initialised driver; none when `index` is not in the list.
    std::unique_ptr<AsioDriver> Create(int index) const;

private:
    JackLibrary& jack_;
    std::vector<std::string> names_;
};

}  // namespace velmoran
