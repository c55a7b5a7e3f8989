// A stereo effect that passes audio through until it is told to crash, for testing a
// host's fault guard. The crash is a write through a null pointer (SIGSEGV).
//
// Arming, through effVendorSpecific (arming itself never crashes; it returns 1):
//   index FourCC("falt"), value = an opcode: the next dispatcher call with that opcode
//       crashes (value < 0 disarms);
//   index FourCC("falp"), value 1: the next process or processReplacing call crashes
//       (value 0 disarms).
// Each armed fault is disarmed as it fires, so a host that survives it can still close the
// plug-in. With VELMORAN_TEST_FAULT_ON_LOAD=1 in the environment the entry point crashes;
// with VELMORAN_TEST_FAULT_ON_OPCODE=<opcode> the first dispatcher call with that opcode
// crashes, so a host meets the fault while it opens the plug-in.

#include <cstdlib>
#include <cstring>

#include "TestPluginKit.h"

namespace velmoran::plugin {
namespace {

constexpr std::int32_t kNotArmed = -1;

// The sanitizers would report the write themselves and end the process; the point is the
// plain signal a host sees from a faulting plug-in.
__attribute__((noinline, no_sanitize("address", "undefined"))) void Crash() {
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}

class Faulty final : public Plugin {
public:
    explicit Faulty(vst::HostCallback host)
        : Plugin(host, testplugin::TestIdentity("Test Faulty", "TFlt", 2, 2)) {
        if (const char* opcode = std::getenv("VELMORAN_TEST_FAULT_ON_OPCODE")) crashOpcode_ = std::atoi(opcode);
    }

protected:
    std::intptr_t Dispatch(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr,
                           float opt) override {
        if (opcode == vst::effVendorSpecific && index == vst::FourCC("falt")) {
            crashOpcode_ = value >= 0 ? static_cast<std::int32_t>(value) : kNotArmed;
            return 1;
        }
        if (opcode == vst::effVendorSpecific && index == vst::FourCC("falp")) {
            crashInProcess_ = value == 1;
            return 1;
        }
        if (opcode == crashOpcode_) {
            crashOpcode_ = kNotArmed;
            Crash();
        }
        return Plugin::Dispatch(opcode, index, value, ptr, opt);
    }

    void Process(float* const* inputs, float* const* outputs, std::int32_t frames) noexcept override {
        if (crashInProcess_) {
            crashInProcess_ = false;
            Crash();
        }
        testplugin::PassThrough(inputs, outputs, 2, 2, frames);
    }

private:
    std::int32_t crashOpcode_ = kNotArmed;
    bool crashInProcess_ = false;
};

}  // namespace

vst::Effect* CreateEffect(vst::HostCallback host) {
    const char* onLoad = std::getenv("VELMORAN_TEST_FAULT_ON_LOAD");
    if (onLoad != nullptr && std::strcmp(onLoad, "1") == 0) Crash();
    return (new Faulty(host))->Record();
}

}  // namespace velmoran::plugin
