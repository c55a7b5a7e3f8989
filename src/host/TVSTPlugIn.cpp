/*
 * Wraps one loaded VST plug-in. Load opens the library, calls its entry point with the host
 * callback and checks the returned record. It publishes the record to the host's lookup so
 * callbacks know their caller, then runs the opening sequence and activates the plug-in; Unload
 * undoes all of this. Every call into the plug-in goes through GuardedCall, and a fault sets
 * faulted_ and yields 0, an empty text or silence. Many queries answer only while active_, which
 * is true from the end of a successful Load until Unload.
 */
#include "host/TVSTPlugIn.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "common/SafeFile.h"
#include "host/PluginCallGuard.h"
#include "host/TVSTHost.h"

namespace velmoran {
namespace {
// String answers: a cleared buffer well above the interface's nominal sizes, since real
// plug-ins write longer texts than those.
constexpr std::size_t kTextBuffer = 512;
}  // namespace

// Highest byte first: 0x61626364 gives "abcd". Every byte, zero included, becomes a character, so
// the text always has four characters.
std::string FourCharText(std::int32_t id) {
    const auto u = static_cast<std::uint32_t>(id);
    return {static_cast<char>(u >> 24), static_cast<char>((u >> 16) & 0xFF), static_cast<char>((u >> 8) & 0xFF),
            static_cast<char>(u & 0xFF)};
}

TVSTPlugIn::TVSTPlugIn(TVSTHost& host) : host_(host) {}

// Freeing a plug-in closes it and its library.
TVSTPlugIn::~TVSTPlugIn() { Unload(); }

PluginId TVSTPlugIn::UniqueId() const {
    // Anything but exactly four characters, such as the cleared text of an unloaded plug-in, gives
    // kNoPluginId.
    if (uID_.size() != 4) return kNoPluginId;
    return {uID_[0], uID_[1], uID_[2], uID_[3]};
}

void TVSTPlugIn::ClearCounts() {
    // -1 marks a count as unknown until Load reads the record.
    numInputs_ = numOutputs_ = numPrograms_ = numParams_ = version_ = initialDelay_ = -1;
    pluginVstVersion_ = -1;
    uID_.clear();
    options_ = 0;
    programCache_ = -1;
}

void TVSTPlugIn::Load() {
    FloatingPointGuard::MaskAll();
    editVisible_ = false;
    needsIdle_ = false;
    // Unload comes first, so a reload closes the previous instance; the error fields are reset
    // after it.
    Unload();
    loadError_.clear();
    openingFaults_.clear();
    faulted_ = false;
    // Only a missing file throws. Every later failure sets loadError_ and returns.
    if (!FileExists(VSTFile)) throw std::runtime_error("File " + VSTFile + " does not exist");

    library_ = DynamicLibrary(VSTFile);
    if (!library_.IsOpen()) {
        loadError_ = library_.Error();
        return;
    }
    // Newer plug-ins export VSTPluginMain, older ones only main; some export both.
    auto entry = reinterpret_cast<vst::EntryPoint>(library_.Symbol("VSTPluginMain"));
    // Falls back to the older entry name when VSTPluginMain is absent.
    if (!entry) entry = reinterpret_cast<vst::EntryPoint>(library_.Symbol("main"));
    if (!entry) {
        loadError_ = "the library has no VST entry point";
        library_.Close();
        return;
    }
    vst::Effect* record = nullptr;
    // A fault inside the entry point closes the library before any record is published.
    if (!GuardedCall([&] { record = entry(&TVSTHost::Callback); })) {
        loadError_ = "the plug-in crashed while loading";
        faulted_ = true;
        library_.Close();
        return;
    }
    effect_ = record;
    // From now on the callback knows its caller (effOpen and the rest of opening included).
    if (record && record->magic == vst::kEffectMagic) host_.PublishRecord(*this, record);
    if (OnAfterLoad) OnAfterLoad(*this);

    active_ = false;
    if (!effect_) {
        loadError_ = "the plug-in returned no effect";
        return;
    }
    if (effect_->magic != vst::kEffectMagic) {
        loadError_ = "the plug-in's effect record is not valid";
        effect_ = nullptr;
        return;
    }
    numInputs_ = effect_->numInputs;
    numOutputs_ = effect_->numOutputs;
    numPrograms_ = effect_->numPrograms;
    numParams_ = effect_->numParams;
    version_ = effect_->version;
    initialDelay_ = effect_->initialDelay;
    // A call that faults while opening has answered 0; opening goes on without it, and the
    // call is noted for the log and the plug-in report.
    const auto noteFault = [this](std::int32_t opcode) {
        // Each opening call is followed by noteFault, so a fault is charged to the right opcode
        // and faulted_ starts clear for the next one. A fault in effOpen alone adds only effOpen
        // to openingFaults_.
        if (faulted_) openingFaults_.push_back(opcode);
        faulted_ = false;
    };
    CanDo("bypass");
    noteFault(vst::effCanDo);
    uID_ = FourCharText(effect_->uniqueID);
    // This one uID gets 128 programs whatever it reports. Every other is capped at 256, so 1000
    // becomes 256.
    if (uID_ == "S1Vs") numPrograms_ = 128;
    else numPrograms_ = std::min(numPrograms_, 256);
    const auto flags = static_cast<unsigned>(effect_->flags);
    // Keeps bits 0–5 of the flags in place and moves bits 8–11 to 6–9: flags 0x301 give 0x01 | (3
    // << 6) = 0xC1.
    options_ = (flags & 0x3Fu) | (((flags >> 8) & 0x0Fu) << 6);
    Dispatcher(vst::effOpen, 0, 0, nullptr, 0.0f);
    noteFault(vst::effOpen);
    pluginVstVersion_ = static_cast<int>(Dispatcher(vst::effGetVstVersion, 0, 0, nullptr, 0.0f));
    noteFault(vst::effGetVstVersion);
    // The plug-in is given the host's sample rate and block size before it is switched on.
    SetSampleRate(host_.SampleRate());
    noteFault(vst::effSetSampleRate);
    SetBlockSize(host_.BlockSize());
    noteFault(vst::effSetBlockSize);
    SetBypass(false);
    noteFault(vst::effSetBypass);
    // Set before the switch-on, so Unload will later send MainsChanged(false).
    active_ = true;
    MainsChanged(true);
    noteFault(vst::effMainsChanged);
}

void TVSTPlugIn::Unload() {
    if (effect_) {
        // The editor is closed before the plug-in is switched off and closed.
        if (editVisible_) EditClose();
        // Always closed, so the plug-in frees itself and stops its threads before its
        // library goes away.
        if (active_) MainsChanged(false);
        Dispatcher(vst::effClose, 0, 0, nullptr, 0.0f);
        // Withdrawn after effClose, so callbacks during the close still find their caller.
        host_.PublishRecord(*this, nullptr);
    }
    // The reset runs even with no record, so calling Unload again is harmless.
    effect_ = nullptr;
    library_.Close();
    ClearCounts();
    editVisible_ = false;
    active_ = false;
}

std::intptr_t TVSTPlugIn::Dispatcher(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr,
                                     float opt) {
    // Read once, so the whole call uses one record.
    vst::Effect* const effect = effect_;
    if (!effect || !effect->dispatcher) return 0;
    std::intptr_t result = 0;
    // A fault answers 0, the same as a real 0; only faulted_ tells them apart.
    if (!GuardedCall([&] { result = effect->dispatcher(effect, opcode, index, value, ptr, opt); })) {
        faulted_ = true;
        return 0;
    }
    return result;
}

void TVSTPlugIn::SetParameter(int index, float value) {
    vst::Effect* const effect = effect_;
    if (!effect || !effect->setParameter) return;
    if (!GuardedCall([&] { effect->setParameter(effect, index, value); })) faulted_ = true;
}

float TVSTPlugIn::GetParameter(int index) {
    vst::Effect* const effect = effect_;
    if (!effect || !effect->getParameter) return 0.0f;
    float value = 0.0f;
    if (!GuardedCall([&] { value = effect->getParameter(effect, index); })) {
        faulted_ = true;
        return 0.0f;
    }
    return value;
}

namespace {
void Silence(float** outputs, int channels, int frames) {
    for (int c = 0; c < channels; ++c)
        if (outputs[c]) std::memset(outputs[c], 0, sizeof(float) * static_cast<std::size_t>(frames));
}
}  // namespace

bool TVSTPlugIn::Process(float** inputs, float** outputs, int frames) {
    vst::Effect* const effect = effect_;
    if (!effect || !effect->process) return false;
    // The accumulating call adds to its outputs, so they start from silence; an output that
    // is also an input keeps its signal, or the plug-in would read silence.
    const int ins = std::max(numInputs_, 0);
    // Unknown counts of -1 become 0, so no channel is touched.
    const int outs = std::max(numOutputs_, 0);
    for (int c = 0; c < outs; ++c) {
        float* out = outputs[c];
        if (!out || (inputs && std::find(inputs, inputs + ins, out) != inputs + ins)) continue;
        std::memset(out, 0, sizeof(float) * static_cast<std::size_t>(frames));
    }
    if (GuardedCall([&] { effect->process(effect, inputs, outputs, frames); })) return true;
    faulted_ = true;
    // After a fault the outputs are silenced, so nothing the plug-in half-wrote is heard.
    Silence(outputs, std::max(numOutputs_, 0), frames);
    return false;
}

bool TVSTPlugIn::ProcessReplacing(float** inputs, float** outputs, int frames) {
    vst::Effect* const effect = effect_;
    if (!effect || !effect->processReplacing) return false;
    if (GuardedCall([&] { effect->processReplacing(effect, inputs, outputs, frames); })) return true;
    faulted_ = true;
    Silence(outputs, std::max(numOutputs_, 0), frames);
    return false;
}

std::string TVSTPlugIn::StringCall(std::int32_t opcode, std::int32_t index) {
    // Whatever the plug-in wrote into the cleared buffer counts, whatever the call returns:
    // many plug-ins fill it and return 0.
    char buffer[kTextBuffer] = {};
    Dispatcher(opcode, index, 0, buffer, 0.0f);
    // Guarantees a terminator even if the plug-in filled all 512 bytes.
    buffer[kTextBuffer - 1] = '\0';
    return buffer;
}

// All three return empty text while inactive.
std::string TVSTPlugIn::GetParamName(int index) { return active_ ? StringCall(vst::effGetParamName, index) : ""; }
std::string TVSTPlugIn::GetParamLabel(int index) { return active_ ? StringCall(vst::effGetParamLabel, index) : ""; }
std::string TVSTPlugIn::GetParamDisplay(int index) {
    return active_ ? StringCall(vst::effGetParamDisplay, index) : "";
}

std::string TVSTPlugIn::GetProgramNameIndexed(int index) {
    // Inactive, or an index above the program count, gives empty text.
    if (!active_ || index > numPrograms_) return "";
    // A name written into the buffer counts whatever the call returns; only a plug-in that
    // wrote nothing is asked the slow way, by selecting the program.
    char buffer[kTextBuffer] = {};
    const std::intptr_t supported = Dispatcher(vst::effGetProgramNameIndexed, index, -1, buffer, 0.0f);
    buffer[kTextBuffer - 1] = '\0';
    if (supported != 0 || buffer[0] != '\0') return buffer;
    // The slow path switches the plug-in to the program, reads its name and switches back, so the
    // plug-in briefly changes program.
    const int remembered = ProgramNr();
    SetProgramNr(index);
    std::string name = ProgramName();
    SetProgramNr(remembered);
    return name;
}

std::string TVSTPlugIn::GetEffectName() {
    std::string name = effect_ ? StringCall(vst::effGetEffectName, 0) : "";
    // With no record or an empty answer, the file name stands in.
    if (name.empty()) name = FileNameOf(VSTFile);
    return name;
}

std::vector<std::uint8_t> TVSTPlugIn::GetChunk(bool isPreset) {
    void* data = nullptr;
    // isPreset is passed as index 1, otherwise 0; the plug-in writes a pointer to its bytes into
    // data.
    const std::intptr_t size = Dispatcher(vst::effGetChunk, isPreset ? 1 : 0, 0, &data, 0.0f);
    // A zero or negative size, or no pointer, gives an empty vector.
    if (size <= 0 || !data) return {};
    // The bytes belong to the plug-in and live only until its next call: copy at once.
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    return {bytes, bytes + size};
}

void TVSTPlugIn::SetChunk(const std::vector<std::uint8_t>& data, bool isPreset) {
    // The vector's own bytes are passed, with no copy, for the length of the call; an empty vector
    // passes size 0.
    Dispatcher(vst::effSetChunk, isPreset ? 1 : 0, static_cast<std::intptr_t>(data.size()),
               const_cast<std::uint8_t*>(data.data()), 0.0f);
}

std::intptr_t TVSTPlugIn::ProcessEvents(void* events) { return Dispatcher(vst::effProcessEvents, 0, 0, events, 0.0f); }

int TVSTPlugIn::ConnectInput(int pin, bool on) {
    // -1 while inactive, so it differs from the plug-in's own answer of 0.
    if (!active_) return -1;
    return static_cast<int>(Dispatcher(vst::effConnectInput, pin, on ? 1 : 0, nullptr, 0.0f));
}

int TVSTPlugIn::ConnectOutput(int pin, bool on) {
    if (!active_) return -1;
    return static_cast<int>(Dispatcher(vst::effConnectOutput, pin, on ? 1 : 0, nullptr, 0.0f));
}

void TVSTPlugIn::MainsChanged(bool on) { Dispatcher(vst::effMainsChanged, 0, on ? 1 : 0, nullptr, 0.0f); }
void TVSTPlugIn::SetSampleRate(float rate) { Dispatcher(vst::effSetSampleRate, 0, 0, nullptr, rate); }
void TVSTPlugIn::SetBlockSize(int frames) { Dispatcher(vst::effSetBlockSize, 0, frames, nullptr, 0.0f); }
void TVSTPlugIn::SetBlockSizeAndSampleRate(int frames, float rate) {
    Dispatcher(vst::effSetBlockSizeAndSampleRate, 0, frames, nullptr, rate);
}
void TVSTPlugIn::SetBypass(bool on) { Dispatcher(vst::effSetBypass, 0, on ? 1 : 0, nullptr, 0.0f); }

std::intptr_t TVSTPlugIn::CanDo(const std::string& text) {
    return Dispatcher(vst::effCanDo, 0, 0, const_cast<char*>(text.c_str()), 0.0f);
}

void TVSTPlugIn::Idle() {
    // Sent only after the plug-in asked through audioMasterNeedIdle; Load clears the request.
    if (needsIdle_) Dispatcher(vst::effIdle, 0, 0, nullptr, 0.0f);
}

std::intptr_t TVSTPlugIn::Identify() { return Dispatcher(vst::effIdentify, 0, 0, nullptr, 0.0f); }

int TVSTPlugIn::GetVstVersion() {
    return active_ ? static_cast<int>(Dispatcher(vst::effGetVstVersion, 0, 0, nullptr, 0.0f)) : -1;
}

std::intptr_t TVSTPlugIn::VendorSpecific(std::int32_t index, std::intptr_t value, float opt) {
    return Dispatcher(vst::effVendorSpecific, index, value, nullptr, opt);
}

int TVSTPlugIn::ProgramNr() {
    if (!active_) return -1;
    // Asks the plug-in each time and caches the answer; gives -1 while inactive.
    programCache_ = static_cast<int>(Dispatcher(vst::effGetProgram, 0, 0, nullptr, 0.0f));
    return programCache_;
}

void TVSTPlugIn::SetProgramNr(int program) {
    // The cache is updated even while inactive, when nothing is sent.
    programCache_ = program;
    if (active_) Dispatcher(vst::effSetProgram, 0, program, nullptr, 0.0f);
}

std::string TVSTPlugIn::ProgramName() {
    // Empty text for a plug-in without programs.
    if (!active_ || numPrograms_ == 0) return "";
    return StringCall(vst::effGetProgramName, 0);
}

void TVSTPlugIn::SetProgramName(const std::string& name) {
    Dispatcher(vst::effSetProgramName, 0, 0, const_cast<char*>(name.c_str()), 0.0f);
}

std::string TVSTPlugIn::VendorString() { return StringCall(vst::effGetVendorString, 0); }
std::string TVSTPlugIn::ProductString() { return StringCall(vst::effGetProductString, 0); }
int TVSTPlugIn::VendorVersion() {
    return active_ ? static_cast<int>(Dispatcher(vst::effGetVendorVersion, 0, 0, nullptr, 0.0f)) : -1;
}

// Editor opcodes crash or end some plug-ins where no display exists, so they are only
// sent when the host has one.
bool TVSTPlugIn::EditOpen(void* parentWindow) {
    // False when the editor is already open. editVisible_ becomes true only when the plug-in
    // answers above 0, and the editor then gets a first idle at once.
    if (!host_.EditorsAvailable || !Has(TEffOption::eoHasEditor) || editVisible_) return false;
    editVisible_ = Dispatcher(vst::effEditOpen, 0, 0, parentWindow, 0.0f) > 0;
    if (editVisible_) EditIdle();
    return editVisible_;
}

void TVSTPlugIn::EditClose() {
    // Does nothing when no editor is showing.
    if (!host_.EditorsAvailable || !editVisible_) return;
    Dispatcher(vst::effEditClose, 0, 0, nullptr, 0.0f);
    editVisible_ = false;
}

void TVSTPlugIn::EditIdle() {
    if (host_.EditorsAvailable && editVisible_) Dispatcher(vst::effEditIdle, 0, 0, nullptr, 0.0f);
}
void TVSTPlugIn::EditTop() {
    if (host_.EditorsAvailable) Dispatcher(vst::effEditTop, 0, 0, nullptr, 0.0f);
}
void TVSTPlugIn::EditSleep() {
    if (host_.EditorsAvailable) Dispatcher(vst::effEditSleep, 0, 0, nullptr, 0.0f);
}

bool TVSTPlugIn::EditGetRect(int& width, int& height) {
    if (!host_.EditorsAvailable || !Has(TEffOption::eoHasEditor)) return false;
    vst::Rect* rect = nullptr;
    // The rectangle belongs to the plug-in: left 0 and right 640 give width 640. A zero or
    // negative size returns false, though width and height are still written.
    if (Dispatcher(vst::effEditGetRect, 0, 0, &rect, 0.0f) == 0 || !rect) return false;
    width = rect->right - rect->left;
    height = rect->bottom - rect->top;
    return width > 0 && height > 0;
}

}  // namespace velmoran
