// Two inputs, six outputs: input L goes to outputs 0, 2 and 4, input R to 1, 3 and 5, each
// at half level.
//
// It remembers what effConnectInput and effConnectOutput told it about each pin and reports
// that through effGetChunk (either index) as text, one line per pin:
//     "in0=1\nin1=-\nout0=1\nout1=0\n..." for in0..in1 and out0..out5
// where 1 means connected, 0 disconnected and - never told. Calls for pins it does not
// have are ignored.

#include <array>
#include <string>

#include "TestPluginKit.h"

namespace velmoran::plugin {
namespace {

constexpr int kInputs = 2;
constexpr int kOutputs = 6;

class Effect2In6Out final : public Plugin {
public:
    explicit Effect2In6Out(vst::HostCallback host)
        : Plugin(host, testplugin::TestIdentity("Test 2in 6out", "T2i6", kInputs, kOutputs)) {
        inputs_.fill('-');
        outputs_.fill('-');
    }

protected:
    std::intptr_t Dispatch(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr,
                           float opt) override {
        if (opcode == vst::effConnectInput && index >= 0 && index < kInputs) {
            inputs_[static_cast<std::size_t>(index)] = value != 0 ? '1' : '0';
            return 1;
        }
        if (opcode == vst::effConnectOutput && index >= 0 && index < kOutputs) {
            outputs_[static_cast<std::size_t>(index)] = value != 0 ? '1' : '0';
            return 1;
        }
        return Plugin::Dispatch(opcode, index, value, ptr, opt);
    }

    std::intptr_t GetChunk(bool, void** data) override {
        report_.clear();
        for (int i = 0; i < kInputs; ++i) {
            report_ += "in" + std::to_string(i) + "=" + inputs_[static_cast<std::size_t>(i)] + "\n";
        }
        for (int i = 0; i < kOutputs; ++i) {
            report_ += "out" + std::to_string(i) + "=" + outputs_[static_cast<std::size_t>(i)] + "\n";
        }
        *data = report_.data();
        return static_cast<std::intptr_t>(report_.size());
    }

    void Process(float* const* inputs, float* const* outputs, std::int32_t frames) noexcept override {
        // Both inputs are read before any output is written, in case a host processes in place.
        for (std::int32_t n = 0; n < frames; ++n) {
            const float left = 0.5f * inputs[0][n];
            const float right = 0.5f * inputs[1][n];
            for (int c = 0; c < kOutputs; c += 2) {
                outputs[c][n] = left;
                outputs[c + 1][n] = right;
            }
        }
    }

private:
    std::array<char, kInputs> inputs_{};
    std::array<char, kOutputs> outputs_{};
    std::string report_;
};

}  // namespace

vst::Effect* CreateEffect(vst::HostCallback host) { return (new Effect2In6Out(host))->Record(); }

}  // namespace velmoran::plugin
