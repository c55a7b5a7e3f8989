/*
 * Keeps a list of programs plus one atomic live value per parameter. Select copies a program's
 * values into the live array, and Set writes a value to both the live array and the current
 * program. Get and Snapshot read only the live array, so readers see the last selected or set
 * value. The constructor selects program 0; with an empty list that does nothing, and every live
 * value stays 0.
 */
#pragma once
// Programs that each hold every parameter value, and the live values the audio thread
// reads. Editing a parameter edits the current program, as hosts expect from plug-ins
// that keep their state as parameters.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "common/Plugin.h"

namespace velmoran::plugin {

template <std::size_t N>
class ParameterBank {
public:
    struct Program {
        std::array<char, kTextSize> name{};
        std::array<float, N> values{};
    };

    static Program MakeProgram(std::string_view name, const std::array<float, N>& values) {
        Program program;
        WriteText(program.name.data(), name);
        program.values = values;
        return program;
    }

    explicit ParameterBank(std::vector<Program> programs) : programs_(std::move(programs)) { Select(0); }

    std::int32_t Count() const { return static_cast<std::int32_t>(programs_.size()); }
    std::int32_t Current() const { return current_; }

    // Out-of-range indexes are ignored, leaving the current program and the live values as they
    // were.
    void Select(std::int32_t index) {
        if (index < 0 || index >= Count()) return;
        current_ = index;
        const auto& values = programs_[static_cast<std::size_t>(index)].values;
        for (std::size_t i = 0; i < N; ++i) live_[i].store(values[i], std::memory_order_relaxed);
    }
    // The view points into the program's name array, so its text changes when that program is
    // renamed.
    std::string_view Name(std::int32_t index) const {
        if (index < 0 || index >= Count()) return {};
        return programs_[static_cast<std::size_t>(index)].name.data();
    }
    void Rename(std::string_view name) { WriteText(programs_[static_cast<std::size_t>(current_)].name.data(), name); }

    // The index is not checked here; Plugin forwards only indexes below its declared parameter
    // count.
    void Set(std::int32_t index, float value) {
        const auto i = static_cast<std::size_t>(index);
        live_[i].store(value, std::memory_order_relaxed);
        programs_[static_cast<std::size_t>(current_)].values[i] = value;
    }
    float Get(std::int32_t index) const { return live_[static_cast<std::size_t>(index)].load(std::memory_order_relaxed); }

    // One consistent read per processing block.
    std::array<float, N> Snapshot() const {
        std::array<float, N> values{};
        for (std::size_t i = 0; i < N; ++i) values[i] = live_[i].load(std::memory_order_relaxed);
        return values;
    }

private:
    std::vector<Program> programs_;
    std::int32_t current_ = 0;
    std::array<std::atomic<float>, N> live_{};
};

}  // namespace velmoran::plugin
