// A silent instrument with four programs, "Bank 0" to "Bank 3", of 1100 parameters each.
// Parameter i of program p starts at 0.2 × p + 0.001 × (i mod 100), so every value tells
// which program it came from. Editing a parameter edits the current program, and selecting
// a program loads its values, as with plug-ins that keep their state as parameters.

#include <array>
#include <cstdio>
#include <vector>

#include "TestPluginKit.h"
#include "common/ParameterBank.h"

namespace velmoran::plugin {
namespace {

constexpr std::size_t kParamCount = 1100;
constexpr int kPrograms = 4;
using Bank = ParameterBank<kParamCount>;

std::vector<Bank::Program> Programs() {
    std::vector<Bank::Program> programs;
    for (int p = 0; p < kPrograms; ++p) {
        std::array<float, kParamCount> values{};
        for (std::size_t i = 0; i < kParamCount; ++i)
            values[i] = 0.2f * static_cast<float>(p) + 0.001f * static_cast<float>(i % 100);
        char name[kTextSize] = {};
        std::snprintf(name, sizeof name, "Bank %d", p);
        programs.push_back(Bank::MakeProgram(name, values));
    }
    return programs;
}

class ProgramBank final : public Plugin {
public:
    explicit ProgramBank(vst::HostCallback host)
        : Plugin(host, testplugin::TestIdentity("Test Program Bank", "TBnk", 0, 2, vst::flags::kIsSynth, kPrograms,
                                                static_cast<std::int32_t>(kParamCount))),
          bank_(Programs()) {}

protected:
    std::int32_t CurrentProgram() const override { return bank_.Current(); }
    void SelectProgram(std::int32_t program) override { bank_.Select(program); }
    void ProgramName(std::int32_t program, char* text) const override { WriteText(text, bank_.Name(program)); }
    void RenameProgram(std::string_view name) override { bank_.Rename(name); }
    void SetParameter(std::int32_t index, float value) override { bank_.Set(index, value); }
    float GetParameter(std::int32_t index) const override { return bank_.Get(index); }
    void Process(float* const*, float* const* outputs, std::int32_t frames) noexcept override {
        testplugin::PassThrough(nullptr, outputs, 0, 2, frames);
    }

private:
    Bank bank_;
};

}  // namespace

vst::Effect* CreateEffect(vst::HostCallback host) { return (new ProgramBank(host))->Record(); }

}  // namespace velmoran::plugin
