// An instrument with audio inputs (IsSynth, 2 in, 2 out): it passes its input through and
// adds a sine for each held note.

#include "TestPluginKit.h"

namespace velmoran::plugin {
namespace {

class SynthWithInputs final : public Plugin {
public:
    explicit SynthWithInputs(vst::HostCallback host)
        : Plugin(host, testplugin::TestIdentity("Test Synth With Inputs", "TSyI", 2, 2, vst::flags::kIsSynth)) {}

protected:
    void Suspend() override { notes_.Clear(); }
    void ReceiveMidi(const MidiMessage& message) override { notes_.Queue(message); }
    std::intptr_t CanDo(std::string_view capability) const override {
        return capability == "receiveVstEvents" || capability == "receiveVstMidiEvent" ? kCanDoYes : kCanDoUnknown;
    }

    void Process(float* const* inputs, float* const* outputs, std::int32_t frames) noexcept override {
        testplugin::PassThrough(inputs, outputs, 2, 2, frames);
        notes_.Add(outputs[0], outputs[1], frames, SampleRate(), 1.0, 0.25f);
    }

private:
    testplugin::HeldNotes notes_;
};

}  // namespace

vst::Effect* CreateEffect(vst::HostCallback host) { return (new SynthWithInputs(host))->Record(); }

}  // namespace velmoran::plugin
