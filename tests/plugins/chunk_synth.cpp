// An instrument that keeps its whole state in chunks (ProgramChunks): three parameters and
// a name, in its own byte format. It plays sines for held notes, so a restored state can be
// heard as well as read back.
//
// Chunk bytes: "TChk", one byte 'P' (asked for with index 1, the program) or 'B' (index 0,
// the bank), the three parameter values as little-endian 32-bit floats (gain, tune, pan),
// one byte with the name's length, then the name. Both kinds are accepted when set; a
// malformed chunk is refused and changes nothing.

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "TestPluginKit.h"

namespace velmoran::plugin {
namespace {

using testplugin::HeldNotes;

enum Param : std::int32_t { kGain, kTune, kPan, kParamCount };
constexpr std::array<const char*, kParamCount> kNames{"Gain", "Tune", "Pan"};
constexpr char kMagic[4] = {'T', 'C', 'h', 'k'};
constexpr std::size_t kHeaderSize = sizeof kMagic + 1 + 4 * kParamCount + 1;

class ChunkSynth final : public Plugin {
public:
    explicit ChunkSynth(vst::HostCallback host)
        : Plugin(host, testplugin::TestIdentity("Test Chunk Synth", "TChk", 0, 2,
                                                vst::flags::kIsSynth | vst::flags::kProgramChunks, 1, kParamCount)) {}

protected:
    void ProgramName(std::int32_t, char* text) const override { WriteText(text, name_); }
    void RenameProgram(std::string_view name) override { name_.assign(name.substr(0, 255)); }
    void ParameterName(std::int32_t index, char* text) const override { WriteText(text, kNames[Slot(index)]); }
    void ParameterDisplay(std::int32_t index, char* text) const override {
        std::snprintf(text, kTextSize, "%.3f", static_cast<double>(values_[Slot(index)]));
    }
    void SetParameter(std::int32_t index, float value) override { values_[Slot(index)] = value; }
    float GetParameter(std::int32_t index) const override { return values_[Slot(index)]; }
    std::intptr_t CanDo(std::string_view capability) const override {
        return capability == "receiveVstEvents" || capability == "receiveVstMidiEvent" ? kCanDoYes : kCanDoUnknown;
    }

    std::intptr_t GetChunk(bool programOnly, void** data) override {
        chunk_.assign(kMagic, kMagic + sizeof kMagic);
        chunk_.push_back(programOnly ? 'P' : 'B');
        for (float value : values_) {
            std::uint32_t bits = 0;
            std::memcpy(&bits, &value, sizeof bits);
            for (int shift = 0; shift < 32; shift += 8) chunk_.push_back(static_cast<std::uint8_t>(bits >> shift));
        }
        chunk_.push_back(static_cast<std::uint8_t>(name_.size()));
        chunk_.insert(chunk_.end(), name_.begin(), name_.end());
        *data = chunk_.data();
        return static_cast<std::intptr_t>(chunk_.size());
    }

    bool SetChunk(bool, const void* data, std::size_t size) override {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        if (size < kHeaderSize || std::memcmp(bytes, kMagic, sizeof kMagic) != 0) return false;
        if (bytes[4] != 'P' && bytes[4] != 'B') return false;
        std::array<float, kParamCount> values{};
        for (std::size_t i = 0; i < values.size(); ++i) {
            std::uint32_t bits = 0;
            for (std::size_t b = 0; b < 4; ++b) bits |= static_cast<std::uint32_t>(bytes[5 + 4 * i + b]) << (8 * b);
            std::memcpy(&values[i], &bits, sizeof bits);
            if (!(values[i] >= 0.0f && values[i] <= 1.0f)) return false;
        }
        const std::size_t nameLength = bytes[kHeaderSize - 1];
        if (size != kHeaderSize + nameLength) return false;
        values_ = values;
        name_.assign(reinterpret_cast<const char*>(bytes + kHeaderSize), nameLength);
        return true;
    }

    void Suspend() override { notes_.Clear(); }
    void ReceiveMidi(const MidiMessage& message) override { notes_.Queue(message); }

    void Process(float* const*, float* const* outputs, std::int32_t frames) noexcept override {
        std::fill(outputs[0], outputs[0] + frames, 0.0f);
        std::fill(outputs[1], outputs[1] + frames, 0.0f);
        const double semitones = std::round(values_[kTune] * 24.0f) - 12.0;  // 0.5 plays in tune
        notes_.Add(outputs[0], outputs[1], frames, SampleRate(), std::exp2(semitones / 12.0), values_[kGain] * 0.5f);
        // Constant-gain pan: 0.5 leaves both sides as they are.
        const float leftGain = std::min(1.0f, 2.0f * (1.0f - values_[kPan]));
        const float rightGain = std::min(1.0f, 2.0f * values_[kPan]);
        for (std::int32_t n = 0; n < frames; ++n) {
            outputs[0][n] *= leftGain;
            outputs[1][n] *= rightGain;
        }
    }

private:
    static std::size_t Slot(std::int32_t index) { return static_cast<std::size_t>(index); }

    std::array<float, kParamCount> values_{0.5f, 0.5f, 0.5f};
    std::string name_ = "Chunk State";
    std::vector<std::uint8_t> chunk_;
    HeldNotes notes_;
};

}  // namespace

vst::Effect* CreateEffect(vst::HostCallback host) { return (new ChunkSynth(host))->Record(); }

}  // namespace velmoran::plugin
