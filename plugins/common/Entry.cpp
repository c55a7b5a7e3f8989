// The entry symbols hosts look up: "VSTPluginMain" and, for older hosts, "main". Both lead
// to the plug-in's CreateEffect.

#include "common/Plugin.h"

namespace {

velmoran::vst::Effect* Enter(velmoran::vst::HostCallback host) noexcept {
    if (host == nullptr) return nullptr;
    try {
        return velmoran::plugin::CreateEffect(host);
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) velmoran::vst::Effect* VSTPluginMain(
    velmoran::vst::HostCallback host) {
    return Enter(host);
}

// C++ does not allow a function called main with this signature, so the symbol name is
// given to the assembler instead.
extern "C" __attribute__((visibility("default"))) velmoran::vst::Effect* LegacyEntry(
    velmoran::vst::HostCallback host) __asm__("main");

velmoran::vst::Effect* LegacyEntry(velmoran::vst::HostCallback host) {
    return Enter(host);
}
