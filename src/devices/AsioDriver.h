#pragma once
// The low-latency driver interface the program plays through, and the four callbacks it
// gives the driver. Method results: 0 (kAsioOk) is success. The one driver on this system
// is JACK (JackAsioDriver); the interface keeps the program independent of it.

#include <cstdint>
#include <string>

#include "devices/SampleConversion.h"

namespace velmoran {

using AsioError = long;
inline constexpr AsioError kAsioOk = 0;
inline constexpr AsioError kAsioNotPresent = -1000;
inline constexpr AsioError kAsioHardwareMalfunction = -999;
inline constexpr AsioError kAsioInvalidParameter = -998;
inline constexpr AsioError kAsioInvalidMode = -997;
inline constexpr AsioError kAsioNoClock = -995;
inline constexpr AsioError kAsioNoMemory = -994;

// asioMessage selectors.
enum AsioSelector : long {
    kAsioSelectorSupported = 1,
    kAsioEngineVersion = 2,
    kAsioResetRequest = 3,
    kAsioBufferSizeChange = 4,
    kAsioResyncRequest = 5,
    kAsioLatenciesChanged = 6,
    kAsioSupportsTimeInfo = 7,
    kAsioSupportsTimeCode = 8,
};

struct AsioChannelInfo {
    long channel = 0;
    bool isInput = false;
    bool isActive = false;
    long channelGroup = 0;
    AsioSampleType type = AsioSampleType::Float32LSB;
    std::string name;
};

// One channel's double buffer; the driver fills in `buffers` in createBuffers.
struct AsioBufferInfo {
    bool isInput = false;
    long channelNum = 0;
    void* buffers[2] = {nullptr, nullptr};
};

struct AsioTime {
    double speed = 1.0;
    std::int64_t systemTimeNanoseconds = 0;
    std::int64_t samplePosition = 0;
    double sampleRate = 0.0;
    std::uint32_t flags = 0;  // kSystemTimeValid | kSamplePositionValid | kSampleRateValid
    static constexpr std::uint32_t kSystemTimeValid = 1, kSamplePositionValid = 2, kSampleRateValid = 4;
};

// The program's side; the driver calls these from its own threads.
class AsioCallbacks {
public:
    virtual ~AsioCallbacks() = default;
    virtual void bufferSwitch(long doubleBufferIndex, bool directProcess) = 0;
    virtual void sampleRateDidChange(double sampleRate) = 0;
    virtual long asioMessage(long selector, long value) = 0;
    // Returns no time record (nullptr), as the program keeps none for the driver.
    virtual AsioTime* bufferSwitchTimeInfo(const AsioTime& time, long doubleBufferIndex, bool directProcess) = 0;
};

class AsioDriver {
public:
    virtual ~AsioDriver() = default;
    // `sysHandle`: the application's window, unused on this system. True on success.
    virtual bool init(void* sysHandle) = 0;
    virtual std::string getDriverName() = 0;
    virtual AsioError getChannels(long& inputs, long& outputs) = 0;
    virtual AsioError getLatencies(long& input, long& output) = 0;
    virtual AsioError getBufferSize(long& minimum, long& maximum, long& preferred, long& granularity) = 0;
    virtual AsioError canSampleRate(double rate) = 0;
    virtual AsioError setSampleRate(double rate) = 0;
    virtual AsioError getChannelInfo(AsioChannelInfo& info) = 0;
    virtual AsioError createBuffers(AsioBufferInfo* infos, long channels, long bufferSize, AsioCallbacks& callbacks) = 0;
    virtual AsioError disposeBuffers() = 0;
    virtual AsioError start() = 0;
    virtual AsioError stop() = 0;
    virtual AsioError outputReady() = 0;
    virtual AsioError controlPanel() = 0;
};

}  // namespace velmoran
