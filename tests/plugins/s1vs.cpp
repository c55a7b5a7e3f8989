// A stereo pass-through effect with the unique ID "S1Vs" and 40 programs, "S1Vs 1" to
// "S1Vs 40".

#include <cstdio>

#include "TestPluginKit.h"

namespace velmoran::plugin {
namespace {

class S1Vs final : public Plugin {
public:
    // Stereo in and out, no flags and 40 programs; "S1Vs" is passed where the other test plug-ins
    // pass their four-character ID.
    explicit S1Vs(vst::HostCallback host) : Plugin(host, testplugin::TestIdentity("Test S1Vs", "S1Vs", 2, 2, 0, 40)) {}

protected:
    std::int32_t CurrentProgram() const override { return program_; }
    // Stores the host's number as given; CurrentProgram returns it.
    void SelectProgram(std::int32_t program) override { program_ = program; }
    void ProgramName(std::int32_t program, char* text) const override {
        // Names count from 1 while program numbers count from 0: program 0 is "S1Vs 1", program 39
        // is "S1Vs 40".
        std::snprintf(text, kTextSize, "S1Vs %d", program + 1);
    }
    void Process(float* const* inputs, float* const* outputs, std::int32_t frames) noexcept override {
        testplugin::PassThrough(inputs, outputs, 2, 2, frames);
    }

private:
    std::int32_t program_ = 0;
};

}  // namespace

vst::Effect* CreateEffect(vst::HostCallback host) { return (new S1Vs(host))->Record(); }

}  // namespace velmoran::plugin
