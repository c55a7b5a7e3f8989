#include "host/TVSTHost.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "common/SafeFile.h"
#include "host/PluginCallGuard.h"

namespace velmoran {
namespace {

std::atomic<TVSTHost*> currentHost{nullptr};

constexpr const char* kCanDoTexts[] = {
    "sendVstEvents", "sendVstMidiEvent", "sendVstTimeInfo", "receiveVstEvents", "receiveVstMidiEvent",
    "receiveVstTimeInfo", "reportConnectionChanges", "acceptIOChanges", "sizeWindow", "asyncProcessing",
    "offline", "supplyIdle", "supportShell", "openFileSelector", "closeFileSelector", "editFile",
    "shellCategory", "startStopProcess"};

unsigned DefaultCanDos() {
    unsigned mask = 0;
    for (THostCanDo c : {THostCanDo::hcdSendVstEvents, THostCanDo::hcdSendVstMidiEvent, THostCanDo::hcdSendVstTimeInfo,
                         THostCanDo::hcdReceiveVstEvents, THostCanDo::hcdReceiveVstMidiEvent,
                         THostCanDo::hcdReceiveVstTimeInfo, THostCanDo::hcdSizeWindow, THostCanDo::hcdSupplyIdle})
        mask |= 1u << static_cast<int>(c);
    return mask;
}

void CopyText(void* ptr, const std::string& text) {
    if (!ptr) return;
    // The interface's vendor and product buffers hold 64 bytes.
    const std::size_t n = std::min<std::size_t>(text.size(), 63);
    std::memcpy(ptr, text.data(), n);
    static_cast<char*>(ptr)[n] = '\0';
}

// Raises one of the caller's events: only when the caller is known and a handler is set.
template <typename Member, typename... Args>
void Raise(TVSTPlugIn* caller, Member member, Args... args) {
    if (caller && caller->*member) (caller->*member)(*caller, args...);
}

}  // namespace

std::string DefaultPlugInDir() {
    if (const char* path = std::getenv("VST_PATH"); path && *path) {
        const std::string all(path);
        return all.substr(0, all.find(':'));
    }
    const std::string self = ProgramPath();
    return self.empty() ? "." : FolderOf(self);
}

TVSTHost::TVSTHost() : PlugInDir(DefaultPlugInDir()), CanDos(DefaultCanDos()) {
    previous_ = currentHost.exchange(this);
}

TVSTHost::~TVSTHost() {
    Clear();
    TVSTHost* expected = this;
    currentHost.compare_exchange_strong(expected, previous_);
}

TVSTPlugIn& TVSTHost::Add() {
    plugins_.push_back(std::make_unique<TVSTPlugIn>(*this));
    return *plugins_.back();
}

void TVSTHost::Remove(TVSTPlugIn* plugin) {
    const auto it = std::find_if(plugins_.begin(), plugins_.end(), [&](const auto& p) { return p.get() == plugin; });
    if (it == plugins_.end()) return;
    (*it)->Unload();
    plugins_.erase(it);
}

void TVSTHost::Clear() {
    for (auto& p : plugins_) p->Unload();
    plugins_.clear();
}

TVSTPlugIn* TVSTHost::Find(const vst::Effect* effect) const {
    if (!effect) return nullptr;
    for (auto it = plugins_.rbegin(); it != plugins_.rend(); ++it)
        if ((*it)->EffectRecord() == effect) return it->get();
    return nullptr;
}

void TVSTHost::SetBlockSize(int frames) {
    blockSize_ = frames;
    for (auto& p : plugins_) p->SetBlockSize(frames);
}

void TVSTHost::SetTempo(float bpm) {
    tempo_ = bpm;
    timeInfo_.SetTempo(bpm);
}

void TVSTHost::SetSampleRate(float rate) {
    sampleRate_.store(rate, std::memory_order_relaxed);
    timeInfo_.SetSampleRate(rate);
}

std::intptr_t TVSTHost::Callback(vst::Effect* effect, std::int32_t opcode, std::int32_t index, std::intptr_t value,
                                 void* ptr, float opt) {
    FloatingPointGuard::MaskAll();
    TVSTHost* host = currentHost.load(std::memory_order_acquire);
    if (!host) return opcode == vst::audioMasterVersion ? 2300 : 0;
    return host->Answer(effect, opcode, index, value, ptr, opt);
}

std::intptr_t TVSTHost::Answer(vst::Effect* effect, std::int32_t opcode, std::int32_t index, std::intptr_t value,
                               void* ptr, float opt) {
    TVSTPlugIn* caller = Find(effect);
    switch (opcode) {
        case vst::audioMasterAutomate:
            Raise(caller, &TVSTPlugIn::OnAudioMasterAutomate, static_cast<int>(index), opt);
            return 0;
        case vst::audioMasterVersion:
            return VSTVersion;
        case vst::audioMasterCurrentId:
            if (!caller) return 0;
            caller->Identify();
            return 1;
        case vst::audioMasterIdle:
            Raise(caller, &TVSTPlugIn::OnAudioMasterIdle);
            return 1;
        case vst::audioMasterPinConnected:
            return 0;  // every pin is connected
        case vst::audioMasterWantMidi:
            Raise(caller, &TVSTPlugIn::OnAudioMasterWantMidi);
            return 1;
        case vst::audioMasterGetTime:
            return reinterpret_cast<std::intptr_t>(&timeInfo_.Record());
        case vst::audioMasterProcessEvents:
            Raise(caller, &TVSTPlugIn::OnAudioMasterProcessMidi, ptr);
            return 1;
        case vst::audioMasterTempoAt:
            return static_cast<std::intptr_t>(std::nearbyint(tempo_)) * 10000;  // halves to even
        case vst::audioMasterIOChanged:
            Raise(caller, &TVSTPlugIn::OnAudioMasterIOChanged);
            return 1;
        case vst::audioMasterNeedIdle:
            if (caller) caller->SetNeedsIdle(true);
            Raise(caller, &TVSTPlugIn::OnAudioMasterNeedIdle);
            return 1;
        case vst::audioMasterUpdateDisplay:
            Raise(caller, &TVSTPlugIn::OnAudioMasterUpdateDisplay);
            return 1;
        case vst::audioMasterSizeWindow:
            if (caller && caller->HasEditorWindow) Raise(caller, &TVSTPlugIn::OnSizeWindow);
            return 1;
        case vst::audioMasterGetSampleRate:
            return std::lround(SampleRate());
        case vst::audioMasterGetBlockSize:
            return blockSize_;
        case vst::audioMasterGetInputLatency:
            return LatencyInput;
        case vst::audioMasterGetOutputLatency:
            return LatencyOutput;
        case vst::audioMasterWillReplaceOrAccumulate:
            return caller ? static_cast<std::intptr_t>(caller->ReplaceOrAccumulate) : 0;
        case vst::audioMasterGetCurrentProcessLevel:
            return ProcessLevel;
        case vst::audioMasterGetAutomationState:
            return caller ? static_cast<std::intptr_t>(caller->AutomationState) : 0;
        case vst::audioMasterSetOutputSampleRate:
            Raise(caller, &TVSTPlugIn::OnAudioMasterSetOutputSampleRate, opt);
            SetSampleRate(opt);
            return 1;
        case vst::audioMasterGetVendorString:
            CopyText(ptr, VendorString);
            return 1;
        case vst::audioMasterGetProductString:
            CopyText(ptr, ProductString);
            return 1;
        case vst::audioMasterGetVendorVersion:
            return 0;
        case vst::audioMasterCanDo: {
            if (!ptr) return 0;
            const char* text = static_cast<const char*>(ptr);
            for (std::size_t i = 0; i < std::size(kCanDoTexts); ++i)
                if (std::strcmp(text, kCanDoTexts[i]) == 0)
                    return CanDoBit(CanDos, static_cast<THostCanDo>(i)) ? 1 : 0;
            return 0;
        }
        case vst::audioMasterGetLanguage:
            return 1;
        case vst::audioMasterGetDirectory:
            return reinterpret_cast<std::intptr_t>(PlugInDir.c_str());
        case vst::audioMasterBeginEdit:
            Raise(caller, &TVSTPlugIn::OnAudioMasterBeginEdit, static_cast<int>(index));
            return 1;
        case vst::audioMasterEndEdit:
            Raise(caller, &TVSTPlugIn::OnAudioMasterEndEdit, static_cast<int>(index));
            return 1;
        default:
            (void)value;
            return 1;
    }
}

}  // namespace velmoran
