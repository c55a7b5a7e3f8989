// Returns an effect record that looks plausible (stereo effect, working functions) except for
// its magic, which holds the right four characters in the wrong byte order: the mistake of
// writing the code's bytes in memory order. A host must refuse it without calling into it;
// the record is static, so nothing leaks when it does.

#include "TestPluginKit.h"

namespace velmoran::plugin {
namespace {

std::intptr_t Dispatch(vst::Effect*, std::int32_t opcode, std::int32_t, std::intptr_t, void* ptr, float) {
    if (opcode == vst::effGetEffectName || opcode == vst::effGetVendorString) {
        WriteText(static_cast<char*>(ptr), opcode == vst::effGetEffectName ? "Test Bad Magic" : "Velmoran Tests");
        return 1;
    }
    return opcode == vst::effGetVstVersion ? kInterfaceVersion : 0;
}

void Process(vst::Effect*, float** inputs, float** outputs, std::int32_t frames) {
    testplugin::PassThrough(inputs, outputs, 2, 2, frames);
}

void SetParameter(vst::Effect*, std::int32_t, float) {}
float GetParameter(vst::Effect*, std::int32_t) { return 0.0f; }

vst::Effect MakeRecord() {
    vst::Effect record{};
    record.magic = vst::FourCC("PtsV");
    record.dispatcher = &Dispatch;
    record.process = &Process;
    record.processReplacing = &Process;
    record.setParameter = &SetParameter;
    record.getParameter = &GetParameter;
    record.numPrograms = 1;
    record.numInputs = 2;
    record.numOutputs = 2;
    record.flags = vst::flags::kCanReplacing;
    record.uniqueID = vst::FourCC("TBad");
    record.version = 1;
    return record;
}

}  // namespace

vst::Effect* CreateEffect(vst::HostCallback) {
    static vst::Effect record = MakeRecord();
    return &record;
}

}  // namespace velmoran::plugin
