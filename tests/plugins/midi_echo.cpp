// An instrument with MIDI output (IsSynth, 0 in, 2 silent outs): every note it receives it
// sends back to the host during its next process call, on the MIDI channel that its one
// parameter "Channel" selects (value × 15, rounded: 0..15), as instruments with an
// arpeggiator or a sequencer do.

#include <algorithm>
#include <array>
#include <cmath>

#include "TestPluginKit.h"

namespace velmoran::plugin {
namespace {

class MidiEcho final : public Plugin {
public:
    explicit MidiEcho(vst::HostCallback host)
        : Plugin(host, testplugin::TestIdentity("Test Midi Echo", "TEco", 0, 2, vst::flags::kIsSynth, 1, 1)) {}

protected:
    void ParameterName(std::int32_t, char* text) const override { WriteText(text, "Channel"); }
    void SetParameter(std::int32_t, float value) override { channel_ = value; }
    float GetParameter(std::int32_t) const override { return channel_; }
    std::intptr_t CanDo(std::string_view capability) const override {
        return capability == "receiveVstEvents" || capability == "receiveVstMidiEvent" ||
                       capability == "sendVstEvents" || capability == "sendVstMidiEvent"
                   ? kCanDoYes
                   : kCanDoUnknown;
    }
    void ReceiveMidi(const MidiMessage& message) override {
        const int kind = message.status & 0xF0;
        if ((kind != 0x80 && kind != 0x90) || pending_ == events_.size()) return;
        vst::MidiEvent& event = events_[pending_++];
        event = {};
        event.type = vst::kMidiEventType;
        event.byteSize = sizeof(vst::MidiEvent);
        event.midiData[0] = static_cast<char>(kind | static_cast<int>(std::lround(channel_ * 15.0f)));
        event.midiData[1] = static_cast<char>(message.data1);
        event.midiData[2] = static_cast<char>(message.data2);
    }

    void Process(float* const*, float* const* outputs, std::int32_t frames) noexcept override {
        for (int c = 0; c < 2; ++c) std::fill(outputs[c], outputs[c] + frames, 0.0f);
        if (pending_ == 0) return;
        list_.numEvents = static_cast<std::int32_t>(pending_);
        for (std::size_t i = 0; i < pending_; ++i) list_.events[i] = reinterpret_cast<vst::Event*>(&events_[i]);
        CallHost(vst::audioMasterProcessEvents, 0, 0, &list_);
        pending_ = 0;
    }

private:
    static constexpr std::size_t kCapacity = 64;
    float channel_ = 0.0f;
    std::array<vst::MidiEvent, kCapacity> events_{};
    std::size_t pending_ = 0;
    vst::Events<kCapacity> list_{};
};

}  // namespace

vst::Effect* CreateEffect(vst::HostCallback host) { return (new MidiEcho(host))->Record(); }

}  // namespace velmoran::plugin
