/*
 * Builds the driver list from whether the JACK library loaded, and for any index inside that list
 * creates a JACK-backed driver.
 */
#include "devices/AsioDrivers.h"

#include "devices/JackAsioDriver.h"

namespace velmoran {

AsioDrivers::AsioDrivers(JackLibrary& jack) : jack_(jack) {
    if (jack_.Loaded()) names_.emplace_back("JACK");
}

std::unique_ptr<AsioDriver> AsioDrivers::Create(int index) const {
    if (index < 0 || index >= static_cast<int>(names_.size())) return nullptr;
    return std::make_unique<JackAsioDriver>(jack_);
}

}  // namespace velmoran
