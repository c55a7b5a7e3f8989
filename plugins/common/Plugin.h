#pragma once
// Scaffolding shared by the plug-ins this project builds: it owns the effect record, routes
// the host's calls to virtual members and keeps C++ exceptions on this side of the C
// interface. Each plug-in defines CreateEffect; common/Entry.cpp exports it to hosts.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "host/VstAbi.h"

namespace velmoran::plugin {

// Hosts hand over zeroed buffers of at least 256 bytes for texts. We write at most 63
// characters and the terminator, which also fits the few hosts that give 64.
inline constexpr std::size_t kTextSize = 64;

inline constexpr std::intptr_t kInterfaceVersion = 2400;

// Answers to effGetPlugCategory.
enum class Category : std::int32_t { Unknown = 0, Effect = 1, Synth = 2 };

// Answers to effCanDo.
inline constexpr std::intptr_t kCanDoYes = 1;
inline constexpr std::intptr_t kCanDoNo = -1;
inline constexpr std::intptr_t kCanDoUnknown = 0;

// Copies `text` into a buffer of kTextSize bytes or more, cut and always terminated.
inline void WriteText(char* buffer, std::string_view text) noexcept {
    if (buffer == nullptr) return;
    const std::size_t length = text.size() < kTextSize - 1 ? text.size() : kTextSize - 1;
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

// A text the host passed in; a missing terminator ends it after `limit` characters.
inline std::string_view ReadText(const void* ptr, std::size_t limit = kTextSize - 1) noexcept {
    if (ptr == nullptr) return {};
    const char* text = static_cast<const char*>(ptr);
    std::size_t length = 0;
    while (length < limit && text[length] != '\0') ++length;
    return {text, length};
}

struct MidiMessage {
    std::int32_t frame = 0;  // offset in the coming block
    std::uint8_t status = 0;
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
};

// Calls `handle` with each MIDI event of a host's event list. The list is variable-length,
// so its pointer array is read from its offset rather than through the declared two slots.
template <typename Handler>
void ForEachMidiMessage(const void* list, Handler&& handle) {
    if (list == nullptr) return;
    const auto* header = static_cast<const vst::Events<1>*>(list);
    const auto* slots = static_cast<const unsigned char*>(list) + offsetof(vst::Events<1>, events);
    for (std::int32_t i = 0; i < header->numEvents; ++i) {
        const vst::Event* event = nullptr;
        std::memcpy(&event, slots + static_cast<std::size_t>(i) * sizeof event, sizeof event);
        if (event == nullptr || event->type != vst::kMidiEventType) continue;
        const auto* midi = reinterpret_cast<const vst::MidiEvent*>(event);
        handle(MidiMessage{midi->deltaFrames, static_cast<std::uint8_t>(midi->midiData[0]),
                           static_cast<std::uint8_t>(midi->midiData[1] & 0x7F),
                           static_cast<std::uint8_t>(midi->midiData[2] & 0x7F)});
    }
}

// What the effect record and the identity opcodes say about a plug-in.
struct Identity {
    const char* effectName;
    const char* vendor;
    const char* product;
    std::int32_t uniqueId;
    std::int32_t version;
    Category category;
    std::int32_t inputs;
    std::int32_t outputs;
    std::int32_t flags;  // CanReplacing is always added
    std::int32_t programs;
    std::int32_t parameters;
};

class Plugin {
public:
    Plugin(vst::HostCallback host, const Identity& identity) noexcept;
    virtual ~Plugin() = default;
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    vst::Effect* Record() noexcept { return &effect_; }

protected:
    std::intptr_t CallHost(std::int32_t opcode, std::int32_t index = 0, std::intptr_t value = 0,
                           void* ptr = nullptr, float opt = 0.0f) noexcept {
        return host_ != nullptr ? host_(&effect_, opcode, index, value, ptr, opt) : 0;
    }
    double SampleRate() const noexcept { return sampleRate_; }
    std::int32_t MaxBlockSize() const noexcept { return blockSize_; }
    const Identity& Id() const noexcept { return identity_; }

    // Every opcode comes through here; a plug-in overrides it to answer extra opcodes and
    // calls this version for the rest. effClose deletes the plug-in, so nothing may touch
    // members after this version returned for it.
    virtual std::intptr_t Dispatch(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr,
                                   float opt);

    virtual void Open() {}
    virtual void SampleRateChanged() {}
    virtual void BlockSizeChanged() {}
    virtual void Resume() {}
    virtual void Suspend() {}
    virtual std::int32_t CurrentProgram() const { return 0; }
    virtual void SelectProgram(std::int32_t /*program*/) {}
    // Text hooks write into a zeroed buffer of kTextSize bytes.
    virtual void ProgramName(std::int32_t /*program*/, char* text) const { WriteText(text, "Default"); }
    virtual void RenameProgram(std::string_view /*name*/) {}
    virtual void ParameterName(std::int32_t /*index*/, char* /*text*/) const {}
    virtual void ParameterLabel(std::int32_t /*index*/, char* /*text*/) const {}
    virtual void ParameterDisplay(std::int32_t /*index*/, char* /*text*/) const {}
    // Only called with an index below the declared count and a value in 0..1.
    virtual void SetParameter(std::int32_t /*index*/, float /*value*/) {}
    virtual float GetParameter(std::int32_t /*index*/) const { return 0.0f; }
    virtual void ReceiveMidi(const MidiMessage& /*message*/) {}
    // Points `data` at plug-in-owned bytes that stay valid until the next call; returns the size.
    virtual std::intptr_t GetChunk(bool /*programOnly*/, void** /*data*/) { return 0; }
    virtual bool SetChunk(bool /*programOnly*/, const void* /*data*/, std::size_t /*size*/) { return false; }
    virtual std::intptr_t CanDo(std::string_view /*capability*/) const { return kCanDoUnknown; }
    virtual std::intptr_t TailSize() const { return 0; }
    // Writes every output channel for `frames` frames; outputs are never added to.
    virtual void Process(float* const* inputs, float* const* outputs, std::int32_t frames) noexcept = 0;

private:
    static Plugin* Self(vst::Effect* effect) noexcept {
        return effect != nullptr ? static_cast<Plugin*>(effect->object) : nullptr;
    }
    static std::intptr_t DispatchEntry(vst::Effect* effect, std::int32_t opcode, std::int32_t index,
                                       std::intptr_t value, void* ptr, float opt) noexcept;
    static void ProcessEntry(vst::Effect* effect, float** inputs, float** outputs, std::int32_t frames) noexcept;
    static void SetParameterEntry(vst::Effect* effect, std::int32_t index, float value) noexcept;
    static float GetParameterEntry(vst::Effect* effect, std::int32_t index) noexcept;
    bool IsParameter(std::int32_t index) const noexcept { return index >= 0 && index < identity_.parameters; }
    std::intptr_t AnswerText(void* ptr, std::string_view text) noexcept;

    vst::Effect effect_{};
    vst::HostCallback host_;
    Identity identity_;
    double sampleRate_ = 44100.0;
    std::int32_t blockSize_ = 512;
};

// Defined by each plug-in: builds its instance and returns the instance's record.
vst::Effect* CreateEffect(vst::HostCallback host);

inline Plugin::Plugin(vst::HostCallback host, const Identity& identity) noexcept
    : host_(host), identity_(identity) {
    effect_.magic = vst::kEffectMagic;
    effect_.dispatcher = &DispatchEntry;
    // The deprecated accumulating slot gets the replacing call too: hosts zero the outputs
    // before using it, and overwriting is what they observe from real plug-ins.
    effect_.process = &ProcessEntry;
    effect_.processReplacing = &ProcessEntry;
    effect_.setParameter = &SetParameterEntry;
    effect_.getParameter = &GetParameterEntry;
    effect_.numPrograms = identity.programs;
    effect_.numParams = identity.parameters;
    effect_.numInputs = identity.inputs;
    effect_.numOutputs = identity.outputs;
    effect_.flags = identity.flags | vst::flags::kCanReplacing;
    effect_.object = this;
    effect_.uniqueID = identity.uniqueId;
    effect_.version = identity.version;
}

inline std::intptr_t Plugin::AnswerText(void* ptr, std::string_view text) noexcept {
    if (ptr == nullptr) return 0;
    WriteText(static_cast<char*>(ptr), text);
    return 1;
}

inline std::intptr_t Plugin::Dispatch(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr,
                                      float opt) {
    char text[kTextSize] = {};
    switch (opcode) {
    case vst::effOpen:
        Open();
        return 0;
    case vst::effClose:
        delete this;
        return 1;
    case vst::effSetProgram:
        if (value >= 0 && value < identity_.programs) SelectProgram(static_cast<std::int32_t>(value));
        return 0;
    case vst::effGetProgram:
        return CurrentProgram();
    case vst::effSetProgramName:
        if (ptr != nullptr) RenameProgram(ReadText(ptr));
        return 0;
    case vst::effGetProgramName:
        if (ptr == nullptr || identity_.programs <= 0) return 0;
        ProgramName(CurrentProgram(), text);
        return AnswerText(ptr, text);
    case vst::effGetProgramNameIndexed:
        if (ptr == nullptr || index < 0 || index >= identity_.programs) return 0;
        ProgramName(index, text);
        return AnswerText(ptr, text);
    case vst::effGetParamLabel:
    case vst::effGetParamDisplay:
    case vst::effGetParamName:
        if (ptr == nullptr || !IsParameter(index)) return 0;
        if (opcode == vst::effGetParamLabel) ParameterLabel(index, text);
        else if (opcode == vst::effGetParamDisplay) ParameterDisplay(index, text);
        else ParameterName(index, text);
        return AnswerText(ptr, text);
    case vst::effCanBeAutomated:
        return IsParameter(index) ? 1 : 0;
    case vst::effSetSampleRate:
        if (opt > 0.0f) {
            sampleRate_ = opt;
            SampleRateChanged();
        }
        return 0;
    case vst::effSetBlockSize:
        if (value > 0) {
            blockSize_ = static_cast<std::int32_t>(value);
            BlockSizeChanged();
        }
        return 0;
    case vst::effSetBlockSizeAndSampleRate:
        if (value > 0) {
            blockSize_ = static_cast<std::int32_t>(value);
            BlockSizeChanged();
        }
        if (opt > 0.0f) {
            sampleRate_ = opt;
            SampleRateChanged();
        }
        return 0;
    case vst::effMainsChanged:
        if (value != 0) Resume();
        else Suspend();
        return 0;
    case vst::effGetChunk:
        if (ptr == nullptr) return 0;
        return GetChunk(index == 1, static_cast<void**>(ptr));
    case vst::effSetChunk:
        if (ptr == nullptr || value <= 0) return 0;
        return SetChunk(index == 1, ptr, static_cast<std::size_t>(value)) ? 1 : 0;
    case vst::effProcessEvents:
        ForEachMidiMessage(ptr, [this](const MidiMessage& message) { ReceiveMidi(message); });
        return 1;
    case vst::effGetPlugCategory:
        return static_cast<std::intptr_t>(identity_.category);
    case vst::effGetEffectName:
        return AnswerText(ptr, identity_.effectName);
    case vst::effGetVendorString:
        return AnswerText(ptr, identity_.vendor);
    case vst::effGetProductString:
        return AnswerText(ptr, identity_.product);
    case vst::effGetVendorVersion:
        return identity_.version;
    case vst::effCanDo:
        return ptr != nullptr ? CanDo(ReadText(ptr, 255)) : kCanDoUnknown;
    case vst::effGetTailSize:
        return TailSize();
    case vst::effGetVstVersion:
        return kInterfaceVersion;
    default:
        return 0;
    }
}

inline std::intptr_t Plugin::DispatchEntry(vst::Effect* effect, std::int32_t opcode, std::int32_t index,
                                           std::intptr_t value, void* ptr, float opt) noexcept {
    Plugin* self = Self(effect);
    if (self == nullptr) return 0;
    try {
        return self->Dispatch(opcode, index, value, ptr, opt);
    } catch (...) {
        return 0;
    }
}

inline void Plugin::ProcessEntry(vst::Effect* effect, float** inputs, float** outputs, std::int32_t frames) noexcept {
    Plugin* self = Self(effect);
    if (self == nullptr || outputs == nullptr || frames <= 0) return;
    self->Process(inputs, outputs, frames);
}

inline void Plugin::SetParameterEntry(vst::Effect* effect, std::int32_t index, float value) noexcept {
    Plugin* self = Self(effect);
    if (self == nullptr || !self->IsParameter(index) || std::isnan(value)) return;
    try {
        self->SetParameter(index, std::clamp(value, 0.0f, 1.0f));
    } catch (...) {
    }
}

inline float Plugin::GetParameterEntry(vst::Effect* effect, std::int32_t index) noexcept {
    Plugin* self = Self(effect);
    if (self == nullptr || !self->IsParameter(index)) return 0.0f;
    try {
        return self->GetParameter(index);
    } catch (...) {
        return 0.0f;
    }
}

}  // namespace velmoran::plugin
