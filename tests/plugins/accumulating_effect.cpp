// Two inputs, two outputs, and only the old accumulating process call: no replacing call
// and no replacing flag. It adds half of each input to the output of the same side and
// leaves what the host put there, as the accumulating call is defined to.

#include "TestPluginKit.h"

namespace velmoran::plugin {
namespace {

class AccumulatingEffect final : public Plugin {
public:
    explicit AccumulatingEffect(vst::HostCallback host)
        : Plugin(host, testplugin::TestIdentity("Test Accumulating", "TAcc", 2, 2)) {
        vst::Effect* record = Record();
        record->flags &= ~vst::flags::kCanReplacing;
        record->processReplacing = nullptr;
    }

protected:
    void Process(float* const* inputs, float* const* outputs, std::int32_t frames) noexcept override {
        // Each sample is read before it is added to, in case a host processes in place.
        for (int c = 0; c < 2; ++c)
            for (std::int32_t n = 0; n < frames; ++n) {
                const float half = 0.5f * inputs[c][n];
                outputs[c][n] += half;
            }
    }
};

}  // namespace

vst::Effect* CreateEffect(vst::HostCallback host) { return (new AccumulatingEffect(host))->Record(); }

}  // namespace velmoran::plugin
