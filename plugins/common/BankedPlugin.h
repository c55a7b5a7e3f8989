#pragma once
// A plug-in whose state is a bank of programs of parameter values: the program and
// parameter calls all go to the bank, and parameter names and units come from one table.
// The plug-in itself writes only the display texts, which need its own units.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "common/ParameterBank.h"
#include "common/Plugin.h"

namespace velmoran::plugin {

struct ParamText {
    const char* name;
    const char* label;
};

template <std::size_t N>
class BankedPlugin : public Plugin {
public:
    using Bank = ParameterBank<N>;

protected:
    BankedPlugin(vst::HostCallback host, const Identity& identity, std::vector<typename Bank::Program> programs,
                 const std::array<ParamText, N>& texts)
        : Plugin(host, identity), bank_(std::move(programs)), texts_(texts) {}

    std::int32_t CurrentProgram() const override { return bank_.Current(); }
    void SelectProgram(std::int32_t program) override { bank_.Select(program); }
    void ProgramName(std::int32_t program, char* text) const override { WriteText(text, bank_.Name(program)); }
    void RenameProgram(std::string_view name) override { bank_.Rename(name); }
    void ParameterName(std::int32_t index, char* text) const override {
        WriteText(text, texts_[static_cast<std::size_t>(index)].name);
    }
    void ParameterLabel(std::int32_t index, char* text) const override {
        WriteText(text, texts_[static_cast<std::size_t>(index)].label);
    }
    void SetParameter(std::int32_t index, float value) override { bank_.Set(index, value); }
    float GetParameter(std::int32_t index) const override { return bank_.Get(index); }

    Bank bank_;

private:
    const std::array<ParamText, N>& texts_;
};

}  // namespace velmoran::plugin
