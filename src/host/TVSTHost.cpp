/*
 * Implements the host side of the VST interface. One static callback finds the newest live host
 * through an atomic pointer. It maps the calling effect record to its TVSTPlugIn through a lookup
 * table of fixed blocks, then answers each opcode from host properties, the transport record or
 * the caller's own fields. Add, Remove and Clear hold the engine lock only while they publish or
 * withdraw entries, and they unload plug-ins after releasing it. Calls the window must see become
 * notices keyed by the plug-in's serial.
 */
#include "host/TVSTHost.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <unistd.h>

#include "common/SafeFile.h"
#include "host/PluginCallGuard.h"

namespace velmoran {
namespace {

// The host that Callback answers for. Each constructor installs itself here and remembers the one
// it replaced in previous_, so hosts stack.
std::atomic<TVSTHost*> currentHost{nullptr};

// Position i holds the text for THostCanDo enumerator i, so this order must match the enum
// exactly; audioMasterCanDo casts the found index to the enum.
constexpr const char* kCanDoTexts[] = {
    "sendVstEvents", "sendVstMidiEvent", "sendVstTimeInfo", "receiveVstEvents", "receiveVstMidiEvent",
    "receiveVstTimeInfo", "reportConnectionChanges", "acceptIOChanges", "sizeWindow", "asyncProcessing",
    "offline", "supplyIdle", "supportShell", "openFileSelector", "closeFileSelector", "editFile",
    "shellCategory", "startStopProcess"};

// Sets bits 0–5, 8 and 11 (hcdSizeWindow is enumerator 8, hcdSupplyIdle is 11), so the mask is 63
// + 256 + 2048 = 2367.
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
    // Only the part before the first colon counts: "a:b" gives "a", and a value with no colon
    // comes back whole because find returns npos. An unset or empty variable falls back to the
    // program's folder, or to "." when ProgramPath is empty.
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
    // Nothing else may use the host while it goes; the studio's lock may be gone already.
    ClearUnlocked();
    TVSTHost* expected = this;
    // Restores the previous host only if this one is still current; if a newer host has taken
    // over, the pointer stays with that host.
    currentHost.compare_exchange_strong(expected, previous_);
    // Blocks are freed only here. While the host lives, entries never move and are never freed,
    // which is what lets Find read them without the lock.
    for (auto& block : lookup_) delete[] block.load(std::memory_order_relaxed);
}

std::unique_lock<std::mutex> TVSTHost::LockCollection() {
    // With no lock set through UseLock, the empty unique_lock owns nothing and changes go
    // unguarded.
    return lock_ ? std::unique_lock<std::mutex>(*lock_) : std::unique_lock<std::mutex>();
}

TVSTHost::LookupEntry& TVSTHost::Entry(int index) const {
    // The index splits into block and offset: 1500 gives block 1, entry 476. The acquire load
    // pairs with the release store in Add, so a reader sees the block's constructed entries.
    LookupEntry* block = lookup_[static_cast<std::size_t>(index / kLookupBlock)].load(std::memory_order_acquire);
    return block[index % kLookupBlock];
}

TVSTPlugIn& TVSTHost::Add() {
    // Everything that allocates happens before the lock.
    auto made = std::make_unique<TVSTPlugIn>(*this);
    made->serial_ = ++nextSerial_;
    // Reserving here lets push_back under the lock add without reallocating.
    plugins_.reserve(plugins_.size() + 1);
    const int used = lookupUsed_.load(std::memory_order_relaxed);
    int slot = 0;
    while (slot < used && Entry(slot).plugin.load(std::memory_order_relaxed)) ++slot;
    // The table holds 128 × 1024 = 131072 entries. This throws before anything is published, and
    // made frees the new plug-in.
    if (slot / kLookupBlock >= kLookupBlocks) throw std::length_error("too many plug-ins");
    auto& block = lookup_[static_cast<std::size_t>(slot / kLookupBlock)];
    if (!block.load(std::memory_order_relaxed)) block.store(new LookupEntry[kLookupBlock], std::memory_order_release);
    made->lookupSlot_ = slot;
    TVSTPlugIn& plugin = *made;
    auto lock = LockCollection();
    // The entry is published with its effect still null, and Find matches on the effect, so
    // callbacks do not see it until Load calls PublishRecord.
    Entry(slot).plugin.store(&plugin, std::memory_order_release);
    // The count grows after the entry is stored, so a reader that sees the new count also sees the
    // entry.
    if (slot == used) lookupUsed_.store(used + 1, std::memory_order_release);
    plugins_.push_back(std::move(made));
    return plugin;
}

void TVSTHost::PublishRecord(const TVSTPlugIn& plugin, const vst::Effect* effect) {
    // A plug-in already taken out has slot -1, so its Unload after Remove or Clear leaves the
    // table alone.
    if (plugin.lookupSlot_ < 0) return;
    Entry(plugin.lookupSlot_).effect.store(effect, std::memory_order_release);
}

void TVSTHost::Remove(TVSTPlugIn* plugin) {
    std::unique_ptr<TVSTPlugIn> gone;
    {
        auto lock = LockCollection();
        const auto it =
            std::find_if(plugins_.begin(), plugins_.end(), [&](const auto& p) { return p.get() == plugin; });
        // A pointer not in the collection returns here and is neither unloaded nor freed.
        if (it == plugins_.end()) return;
        gone = std::move(*it);
        plugins_.erase(it);
        LookupEntry& entry = Entry(gone->lookupSlot_);
        // The effect is cleared before the plug-in, so a Find that matched this record fails its
        // recheck instead of returning a vanishing plug-in.
        entry.effect.store(nullptr, std::memory_order_release);
        entry.plugin.store(nullptr, std::memory_order_release);
        gone->lookupSlot_ = -1;
    }
    // The plug-in is unloaded outside the lock, and gone frees it when the function returns.
    gone->Unload();
}

void TVSTHost::Clear() {
    std::vector<std::unique_ptr<TVSTPlugIn>> gone;
    {
        auto lock = LockCollection();
        gone.swap(plugins_);
        const int used = lookupUsed_.load(std::memory_order_relaxed);
        for (int i = 0; i < used; ++i) {
            // Every entry below lookupUsed_ is cleared, free ones included.
            Entry(i).effect.store(nullptr, std::memory_order_release);
            Entry(i).plugin.store(nullptr, std::memory_order_release);
        }
        for (auto& p : gone) p->lookupSlot_ = -1;
    }
    for (auto& p : gone) p->Unload();
}

// Takes no lock and unloads each plug-in while it is still in the collection; only the destructor
// uses it.
void TVSTHost::ClearUnlocked() {
    for (auto& p : plugins_) {
        Entry(p->lookupSlot_).effect.store(nullptr, std::memory_order_release);
        Entry(p->lookupSlot_).plugin.store(nullptr, std::memory_order_release);
        p->lookupSlot_ = -1;
        p->Unload();
    }
    plugins_.clear();
}

TVSTPlugIn* TVSTHost::Find(const vst::Effect* effect) const {
    if (!effect) return nullptr;
    const int used = lookupUsed_.load(std::memory_order_acquire);
    // Searches from the highest entry down. Records not yet published, such as calls made inside
    // the entry point, give nullptr.
    for (int i = used - 1; i >= 0; --i) {
        const LookupEntry& entry = Entry(i);
        if (entry.effect.load(std::memory_order_acquire) != effect) continue;
        TVSTPlugIn* plugin = entry.plugin.load(std::memory_order_acquire);
        // The entry may have been freed and taken again in between: the record must still match.
        if (entry.effect.load(std::memory_order_acquire) == effect) return plugin;
    }
    return nullptr;
}

TVSTPlugIn* TVSTHost::BySerial(std::uint64_t serial) const {
    // A linear walk with no lock. nextSerial_ only grows, so this host never reuses a serial and a
    // stale one gives nullptr once its plug-in is gone.
    for (const auto& p : plugins_)
        if (p->Serial() == serial) return p.get();
    return nullptr;
}

void TVSTHost::Post(TVSTPlugIn* caller, PluginCall what, std::int32_t index, float value) {
    // Calls from unknown callers are dropped; the notice carries the serial, not the pointer.
    if (!caller) return;
    PluginNotice notice;
    notice.what = what;
    notice.plugin = caller->Serial();
    notice.index = index;
    notice.value = value;
    notices_.Post(notice);
}

void TVSTHost::SetBlockSize(int frames) {
    // Stored first so plug-ins loaded later receive it in Load.
    blockSize_ = frames;
    for (auto& p : plugins_) p->SetBlockSize(frames);
}

void TVSTHost::SetTempo(float bpm) {
    // tempo_ also answers audioMasterTempoAt.
    tempo_ = bpm;
    timeInfo_.SetTempo(bpm);
}

void TVSTHost::SetSampleRate(float rate) {
    sampleRate_.store(rate, std::memory_order_relaxed);
    timeInfo_.SetSampleRate(rate);
}

std::intptr_t TVSTHost::Callback(vst::Effect* effect, std::int32_t opcode, std::int32_t index, std::intptr_t value,
                                 void* ptr, float opt) {
    // Floating-point exceptions are masked on every callback before anything else runs.
    FloatingPointGuard::MaskAll();
    TVSTHost* host = currentHost.load(std::memory_order_acquire);
    // Without a host, only the version query gets a nonzero answer.
    if (!host) return opcode == vst::audioMasterVersion ? 2300 : 0;
    return host->Answer(effect, opcode, index, value, ptr, opt);
}

std::intptr_t TVSTHost::Answer(vst::Effect* effect, std::int32_t opcode, std::int32_t index, std::intptr_t value,
                               void* ptr, float opt) {
    // caller may be null. Post and Raise ignore a null caller, and cases that read its fields
    // check it first.
    TVSTPlugIn* caller = Find(effect);
    switch (opcode) {
        case vst::audioMasterAutomate:
            Post(caller, PluginCall::Automate, index, opt);
            return 0;
        case vst::audioMasterVersion:
            return VSTVersion;
        case vst::audioMasterCurrentId:
            if (!caller) return 0;
            caller->Identify();
            return 1;
        case vst::audioMasterIdle:
            Post(caller, PluginCall::Idle);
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
            // The tempo is rounded to a whole number and scaled by 10000: 120.0 gives 1200000.
            return static_cast<std::intptr_t>(std::nearbyint(tempo_)) * 10000;  // halves to even
        case vst::audioMasterIOChanged:
            Raise(caller, &TVSTPlugIn::OnAudioMasterIOChanged);
            return 1;
        case vst::audioMasterNeedIdle:
            if (caller) caller->SetNeedsIdle(true);
            Post(caller, PluginCall::NeedIdle);
            return 1;
        case vst::audioMasterUpdateDisplay:
            Post(caller, PluginCall::UpdateDisplay);
            return 1;
        case vst::audioMasterSizeWindow:
            Post(caller, PluginCall::SizeWindow);  // whether an editor window is held is asked there
            return 1;
        case vst::audioMasterGetSampleRate:
            // Rounded to the nearest integer, so 44100.0 answers 44100.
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
            // The caller's handler runs first, then the new rate becomes the host's rate for later
            // queries and loads.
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
            // The text is looked up in the table and its index used as a bit: "sizeWindow" is
            // index 8, which the default mask sets, so it answers 1. "offline" is index 10 and
            // answers 0, as does any unknown text.
            for (std::size_t i = 0; i < std::size(kCanDoTexts); ++i)
                if (std::strcmp(text, kCanDoTexts[i]) == 0)
                    return CanDoBit(CanDos, static_cast<THostCanDo>(i)) ? 1 : 0;
            return 0;
        }
        case vst::audioMasterGetLanguage:
            return 1;
        case vst::audioMasterGetDirectory:
            // A pointer into PlugInDir's own buffer, valid until PlugInDir is changed.
            return reinterpret_cast<std::intptr_t>(PlugInDir.c_str());
        case vst::audioMasterBeginEdit:
            Post(caller, PluginCall::BeginEdit, index);
            return 1;
        case vst::audioMasterEndEdit:
            Post(caller, PluginCall::EndEdit, index);
            return 1;
        // Opcodes not handled above answer 1.
        default:
            (void)value;
            return 1;
    }
}

}  // namespace velmoran
