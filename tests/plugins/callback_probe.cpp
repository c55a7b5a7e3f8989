// A stereo pass-through effect that asks the host everything: on effOpen, and again on
// effVendorSpecific with index FourCC("prob"), it calls every host-callback opcode from 0 to
// 49 (5 is unused) with sensible arguments and records the answers. Its entry point also
// asks for audioMasterVersion with a null effect pointer, as many plug-ins do.
//
// effGetChunk (either index) returns the record of the latest round as text, one
// "key=value" line per item; the extra lines of an opcode follow its own line:
//     rounds=N                 rounds so far (effOpen is the first)
//     entry:1=A                the audioMasterVersion answer inside the entry point
//     OP=A                     every opcode 0..49 except 5, the answer as a decimal
//                              intptr_t (pointers too); 37 is the "sendVstEvents" answer
//     7:time=1|0               whether the GetTime answer pointed to a time record;
//                              when it did, copied from it:
//     7:samplePos=  7:sampleRate=  7:tempo=  7:ppqPos=      (%.17g: "120", "44100")
//     7:timeSigNumerator=  7:timeSigDenominator=  7:flags=   (decimal)
//     32:vendor=TEXT  33:product=TEXT  48:chunkFile=TEXT    the buffers the host filled
//     37:sendVstEvents=A  37:offline=A  37:nonsense=A       the three canDo answers
//     41:directory=TEXT        the text the answer points at; empty for a null answer
// Texts end at 255 characters (the directory at 1023); line breaks in them become spaces.
// Example: "rounds=1\nentry:1=2400\n0=0\n1=2400\n...\n7:time=1\n...\n7:tempo=120\n..."

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "TestPluginKit.h"

namespace velmoran::plugin {
namespace {

constexpr std::size_t kBufferSize = 256;

class CallbackProbe final : public Plugin {
public:
    CallbackProbe(vst::HostCallback host, std::intptr_t entryVersion)
        : Plugin(host, testplugin::TestIdentity("Test Callback Probe", "TPrb", 2, 2, 0, 1, 1)),
          entryVersion_(entryVersion) {}

protected:
    void Open() override { Probe(); }

    std::intptr_t Dispatch(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr,
                           float opt) override {
        if (opcode == vst::effVendorSpecific && index == vst::FourCC("prob")) {
            Probe();
            return 1;
        }
        return Plugin::Dispatch(opcode, index, value, ptr, opt);
    }

    void ParameterName(std::int32_t, char* text) const override { WriteText(text, "Level"); }
    void SetParameter(std::int32_t, float value) override { level_ = value; }
    float GetParameter(std::int32_t) const override { return level_; }

    std::intptr_t GetChunk(bool, void** data) override {
        report_ = "rounds=" + std::to_string(rounds_) + "\nentry:1=" + std::to_string(entryVersion_) + "\n" + answers_;
        *data = report_.data();
        return static_cast<std::intptr_t>(report_.size());
    }

    void Process(float* const* inputs, float* const* outputs, std::int32_t frames) noexcept override {
        testplugin::PassThrough(inputs, outputs, 2, 2, frames);
    }

private:
    using Buffer = std::array<char, kBufferSize>;

    void Line(const std::string& key, const std::string& value) { answers_ += key + "=" + value + "\n"; }

    static std::string Clean(const char* text, std::size_t limit) {
        std::string clean;
        for (std::size_t i = 0; i < limit && text[i] != '\0'; ++i) {
            clean += text[i] == '\n' || text[i] == '\r' ? ' ' : text[i];
        }
        return clean;
    }

    static std::string Number(double value) {
        char text[64] = {};
        std::snprintf(text, sizeof text, "%.17g", value);
        return text;
    }

    std::intptr_t Ask(std::int32_t opcode, std::int32_t index = 0, std::intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f) {
        const std::intptr_t answer = CallHost(opcode, index, value, ptr, opt);
        Line(std::to_string(opcode), std::to_string(answer));
        return answer;
    }

    std::string AskText(std::int32_t opcode) {
        Buffer buffer{};
        Ask(opcode, 0, 0, buffer.data());
        return Clean(buffer.data(), buffer.size() - 1);
    }

    void Probe() {
        ++rounds_;
        answers_.clear();

        Ask(vst::audioMasterAutomate, 0, 0, nullptr, level_);
        Ask(vst::audioMasterVersion);
        Ask(vst::audioMasterCurrentId);
        Ask(vst::audioMasterIdle);
        Ask(vst::audioMasterPinConnected, 0, 0);  // input 0
        Ask(vst::audioMasterWantMidi, 0, 1);
        RecordTime(Ask(vst::audioMasterGetTime, 0, 0xFFFF));

        // A note on and its note off, as a plug-in with MIDI output would send them.
        std::array<vst::MidiEvent, 2> notes{};
        for (std::size_t i = 0; i < notes.size(); ++i) {
            notes[i].type = vst::kMidiEventType;
            notes[i].byteSize = sizeof(vst::MidiEvent);
            notes[i].deltaFrames = static_cast<std::int32_t>(i);
            notes[i].midiData[0] = static_cast<char>(i == 0 ? 0x90 : 0x80);
            notes[i].midiData[1] = 60;
            notes[i].midiData[2] = static_cast<char>(i == 0 ? 100 : 0);
        }
        vst::Events<2> list{};
        list.numEvents = 2;
        list.events[0] = reinterpret_cast<vst::Event*>(&notes[0]);
        list.events[1] = reinterpret_cast<vst::Event*>(&notes[1]);
        Ask(vst::audioMasterProcessEvents, 0, 0, &list);

        vst::TimeInfo time{};
        time.sampleRate = SampleRate();
        time.tempo = 120.0;
        time.timeSigNumerator = 4;
        time.timeSigDenominator = 4;
        time.flags = vst::time_flags::kTempoValid | vst::time_flags::kTimeSigValid;
        Ask(vst::audioMasterSetTime, 0, time.flags, &time);
        Ask(vst::audioMasterTempoAt, 0, 0);
        Ask(vst::audioMasterGetNumAutomatableParameters);
        Ask(vst::audioMasterGetParameterQuantization, -1);
        Ask(vst::audioMasterIOChanged);
        Ask(vst::audioMasterNeedIdle);
        Ask(vst::audioMasterSizeWindow, 640, 480);
        Ask(vst::audioMasterGetSampleRate);
        Ask(vst::audioMasterGetBlockSize);
        Ask(vst::audioMasterGetInputLatency);
        Ask(vst::audioMasterGetOutputLatency);
        Ask(vst::audioMasterGetPreviousPlug, -1);
        Ask(vst::audioMasterGetNextPlug, -1);
        Ask(vst::audioMasterWillReplaceOrAccumulate);
        Ask(vst::audioMasterGetCurrentProcessLevel);
        Ask(vst::audioMasterGetAutomationState);
        // The offline calls with no files and no task: nothing for the host to work on.
        Ask(vst::audioMasterOfflineStart, 0, 0, nullptr);
        Ask(vst::audioMasterOfflineRead, 0, 0, nullptr);
        Ask(vst::audioMasterOfflineWrite, 0, 0, nullptr);
        Ask(vst::audioMasterOfflineGetCurrentPass);
        Ask(vst::audioMasterOfflineGetCurrentMetaPass);
        Ask(vst::audioMasterSetOutputSampleRate, 0, 0, nullptr, static_cast<float>(SampleRate()));
        Ask(vst::audioMasterGetOutputSpeakerArrangement);
        Line("32:vendor", AskText(vst::audioMasterGetVendorString));
        Line("33:product", AskText(vst::audioMasterGetProductString));
        Ask(vst::audioMasterGetVendorVersion);
        Ask(vst::audioMasterVendorSpecific);
        Ask(vst::audioMasterSetIcon, 0, 0, nullptr);

        const char* capabilities[] = {"sendVstEvents", "offline", "nonsense"};
        std::string canDo;
        for (const char* capability : capabilities) {
            Buffer text{};
            std::strncpy(text.data(), capability, text.size() - 1);
            const std::intptr_t answer = CallHost(vst::audioMasterCanDo, 0, 0, text.data());
            if (canDo.empty()) Line(std::to_string(vst::audioMasterCanDo), std::to_string(answer));
            canDo += "37:" + std::string(capability) + "=" + std::to_string(answer) + "\n";
        }
        answers_ += canDo;

        Ask(vst::audioMasterGetLanguage);
        Ask(vst::audioMasterOpenWindow, 0, 0, nullptr);
        Ask(vst::audioMasterCloseWindow, 0, 0, nullptr);
        const std::intptr_t directory = Ask(vst::audioMasterGetDirectory);
        Line("41:directory", directory != 0 ? Clean(reinterpret_cast<const char*>(directory), 1023) : "");
        Ask(vst::audioMasterUpdateDisplay);
        Ask(vst::audioMasterBeginEdit, 0);
        Ask(vst::audioMasterEndEdit, 0);
        Ask(vst::audioMasterOpenFileSelector, 0, 0, nullptr);
        Ask(vst::audioMasterCloseFileSelector, 0, 0, nullptr);
        Buffer file{};
        std::strncpy(file.data(), "probe.fxp", file.size() - 1);
        Ask(vst::audioMasterEditFile, 0, 0, file.data());
        Line("48:chunkFile", AskText(vst::audioMasterGetChunkFile));
        Ask(vst::audioMasterGetInputSpeakerArrangement);
    }

    void RecordTime(std::intptr_t answer) {
        Line("7:time", answer != 0 ? "1" : "0");
        if (answer == 0) return;
        vst::TimeInfo time{};
        std::memcpy(&time, reinterpret_cast<const void*>(answer), sizeof time);
        Line("7:samplePos", Number(time.samplePos));
        Line("7:sampleRate", Number(time.sampleRate));
        Line("7:tempo", Number(time.tempo));
        Line("7:ppqPos", Number(time.ppqPos));
        Line("7:timeSigNumerator", std::to_string(time.timeSigNumerator));
        Line("7:timeSigDenominator", std::to_string(time.timeSigDenominator));
        Line("7:flags", std::to_string(time.flags));
    }

    std::intptr_t entryVersion_;
    int rounds_ = 0;
    float level_ = 0.5f;
    std::string answers_;
    std::string report_;
};

}  // namespace

vst::Effect* CreateEffect(vst::HostCallback host) {
    const std::intptr_t version = host(nullptr, vst::audioMasterVersion, 0, 0, nullptr, 0.0f);
    return (new CallbackProbe(host, version))->Record();
}

}  // namespace velmoran::plugin
