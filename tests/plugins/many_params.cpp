// A stereo pass-through effect with 12000 parameters, "P0" to "P11999", that stores and
// returns every value (initially 0.5).

#include <cstdio>
#include <vector>

#include "TestPluginKit.h"

namespace velmoran::plugin {
namespace {

// The same constant sets the parameter count given to TestIdentity and the size of values_, so
// every index the identity declares has a slot.
constexpr std::int32_t kParamCount = 12000;

class ManyParams final : public Plugin {
public:
    explicit ManyParams(vst::HostCallback host)
        : Plugin(host, testplugin::TestIdentity("Test Many Params", "TPar", 2, 2, 0, 1, kParamCount)),
          values_(kParamCount, 0.5f) {}

protected:
    // Names are "P" followed by the decimal index, e.g. index 42 gives "P42"; snprintf never
    // writes more than kTextSize bytes, terminator included.
    void ParameterName(std::int32_t index, char* text) const override { std::snprintf(text, kTextSize, "P%d", index); }
    void ParameterDisplay(std::int32_t index, char* text) const override {
        // Three decimals, so the starting value 0.5 reads "0.500".
        std::snprintf(text, kTextSize, "%.3f", static_cast<double>(values_[Slot(index)]));
    }
    void SetParameter(std::int32_t index, float value) override { values_[Slot(index)] = value; }
    float GetParameter(std::int32_t index) const override { return values_[Slot(index)]; }
    void Process(float* const* inputs, float* const* outputs, std::int32_t frames) noexcept override {
        testplugin::PassThrough(inputs, outputs, 2, 2, frames);
    }

private:
    // Index i maps straight to values_[i] by a plain cast.
    static std::size_t Slot(std::int32_t index) { return static_cast<std::size_t>(index); }
    std::vector<float> values_;
};

}  // namespace

vst::Effect* CreateEffect(vst::HostCallback host) { return (new ManyParams(host))->Record(); }

}  // namespace velmoran::plugin
