// A mono effect (1 input, 1 output): a gain.

#include <cmath>
#include <cstdio>

#include "TestPluginKit.h"

namespace velmoran::plugin {
namespace {

class MonoEffect final : public Plugin {
public:
    explicit MonoEffect(vst::HostCallback host)
        : Plugin(host, testplugin::TestIdentity("Test Mono Effect", "TMon", 1, 1, 0, 1, 1)) {}

protected:
    void ParameterName(std::int32_t, char* text) const override { WriteText(text, "Gain"); }
    void ParameterLabel(std::int32_t, char* text) const override { WriteText(text, "dB"); }
    // The gain is 2 × value, shown as 20·log10(2·value) dB: 0.5 shows "0.0", 1.0 shows "6.0" and
    // 0.25 shows "-6.0"; zero or below shows "-inf" instead of taking the log of zero.
    void ParameterDisplay(std::int32_t, char* text) const override {
        if (value_ <= 0.0f) WriteText(text, "-inf");
        else std::snprintf(text, kTextSize, "%.1f", 20.0 * std::log10(2.0 * value_));
    }
    void SetParameter(std::int32_t, float value) override { value_ = value; }
    float GetParameter(std::int32_t) const override { return value_; }

    void Process(float* const* inputs, float* const* outputs, std::int32_t frames) noexcept override {
        // The last argument is the factor 2 × value_, so the parameter range 0..1 spans gain 0..2.
        testplugin::PassThrough(inputs, outputs, 1, 1, frames, 2.0f * value_);
    }

private:
    float value_ = 0.5f;  // unity gain
};

}  // namespace

vst::Effect* CreateEffect(vst::HostCallback host) { return (new MonoEffect(host))->Record(); }

}  // namespace velmoran::plugin
