// A stereo pass-through effect with 1000 programs, "Program 0" to "Program 999", all
// readable through effGetProgramNameIndexed.

#include <cstdio>

#include "TestPluginKit.h"

namespace velmoran::plugin {
namespace {

class ManyPrograms final : public Plugin {
public:
    // Stereo in and out, no flags and 1000 programs; no parameter count is passed.
    explicit ManyPrograms(vst::HostCallback host)
        : Plugin(host, testplugin::TestIdentity("Test Many Programs", "TPrg", 2, 2, 0, 1000)) {}

protected:
    std::int32_t CurrentProgram() const override { return program_; }
    // Keeps whatever number the host passes, and CurrentProgram reports it back unchanged.
    void SelectProgram(std::int32_t program) override { program_ = program; }
    void ProgramName(std::int32_t program, char* text) const override {
        // The name comes from the requested number, not from program_, so program 999 reads
        // "Program 999" without being selected.
        std::snprintf(text, kTextSize, "Program %d", program);
    }
    void Process(float* const* inputs, float* const* outputs, std::int32_t frames) noexcept override {
        testplugin::PassThrough(inputs, outputs, 2, 2, frames);
    }

private:
    std::int32_t program_ = 0;
};

}  // namespace

vst::Effect* CreateEffect(vst::HostCallback host) { return (new ManyPrograms(host))->Record(); }

}  // namespace velmoran::plugin
