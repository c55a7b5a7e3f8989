#pragma once
// One loaded VST 2 plug-in: the library, its effect record and thin wrappers over the
// dispatcher opcodes. Every call into the plug-in runs with floating-point exceptions
// masked and under the fault guard: a crash inside the plug-in makes the call return its
// neutral value (0, empty, false) and the program goes on.
//
// Threads: processing runs on the engine's thread, everything else on the user-interface
// thread; the plug-in's callbacks into the host may come from any thread. The events below
// are raised on the user-interface thread: the host queues the calls that ask for them,
// except OnAudioMasterProcessMidi (raised on the calling thread, the render's), the MIDI,
// I/O and sample-rate requests, which come while the plug-in is called.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/DynamicLibrary.h"
#include "host/VstAbi.h"
#include "song/Song.h"

namespace velmoran {

class TVSTHost;

enum class TEffOption {
    eoHasEditor, eoHasClip, eoHasVu, eoCanMono, eoCanReplacing, eoProgramChunks,
    eoIsSynth, eoNoSoundInStop, eoExtIsAsync, eoExtHasBuffer,
};

enum class TReplaceOrAccumulate { roa0NotSupported, roa1Replace, roa2Accumulate };
enum class TCurrentProcessLevel {
    cpl0NotSupported, cpl1UserThread, cpl2AudioThread, cpl3Sequencer, cpl4OfflineProcessing,
};
enum class TAutomationState { as0NotSupported, as1Off, as2Read, as3Write, as4ReadWrite };

class TVSTPlugIn {
public:
    explicit TVSTPlugIn(TVSTHost& host);
    virtual ~TVSTPlugIn();
    TVSTPlugIn(const TVSTPlugIn&) = delete;
    TVSTPlugIn& operator=(const TVSTPlugIn&) = delete;

    // ---- lifecycle
    // Loads VSTFile. Throws std::runtime_error("File <path> does not exist") when there is
    // no such file; a library that cannot be opened, has no entry point or yields no valid
    // record leaves the plug-in inactive (LoadError() says why).
    void Load();
    void Unload();
    bool Active() const { return active_; }
    const std::string& LoadError() const { return loadError_; }
    // True when a call into the plug-in faulted since it was opened (faults while it was
    // opened are in OpeningFaults()).
    bool Faulted() const { return faulted_; }
    // The dispatcher calls (opcodes) that faulted while the plug-in was opened; each
    // answered 0 and opening went on.
    const std::vector<std::int32_t>& OpeningFaults() const { return openingFaults_; }

    std::string DisplayName;
    std::string VSTFile;

    // Counts copied from the record at load; -1 when unloaded.
    int numInputs() const { return numInputs_; }
    int numOutputs() const { return numOutputs_; }
    int numPrograms() const { return numPrograms_; }
    int numParams() const { return numParams_; }
    int Version() const { return version_; }
    int InitialDelay() const { return initialDelay_; }
    const std::string& uID() const { return uID_; }
    PluginId UniqueId() const;
    int PluginVSTVersion() const { return pluginVstVersion_; }
    bool Has(TEffOption option) const { return (options_ >> static_cast<int>(option)) & 1u; }
    unsigned EffectOptions() const { return options_; }
    bool EditVisible() const { return editVisible_; }

    TReplaceOrAccumulate ReplaceOrAccumulate = TReplaceOrAccumulate::roa0NotSupported;
    TCurrentProcessLevel CurrentProcessLevel = TCurrentProcessLevel::cpl0NotSupported;
    TAutomationState AutomationState = TAutomationState::as0NotSupported;

    // ---- the dispatcher and its wrappers
    // Every opcode goes through here; returns 0 when the plug-in is not loaded or faulted.
    virtual std::intptr_t Dispatcher(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr,
                                     float opt);

    void SetParameter(int index, float value);
    float GetParameter(int index);
    // Return false when the plug-in faulted during the call (outputs are then silent).
    bool Process(float** inputs, float** outputs, int frames);
    bool ProcessReplacing(float** inputs, float** outputs, int frames);

    std::string GetParamName(int index);
    std::string GetParamLabel(int index);
    std::string GetParamDisplay(int index);
    std::string GetProgramNameIndexed(int index);
    std::string GetEffectName();
    // Copies the plug-in's chunk; isPreset true = the current program, false = the bank.
    std::vector<std::uint8_t> GetChunk(bool isPreset);
    void SetChunk(const std::vector<std::uint8_t>& data, bool isPreset);
    std::intptr_t ProcessEvents(void* events);
    int ConnectInput(int pin, bool on);
    int ConnectOutput(int pin, bool on);
    void MainsChanged(bool on);
    void SetSampleRate(float rate);
    void SetBlockSize(int frames);
    void SetBlockSizeAndSampleRate(int frames, float rate);
    void SetBypass(bool on);
    std::intptr_t CanDo(const std::string& text);
    void Idle();
    std::intptr_t Identify();
    int GetVstVersion();
    std::intptr_t VendorSpecific(std::int32_t index, std::intptr_t value, float opt);

    int ProgramNr();
    void SetProgramNr(int program);
    std::string ProgramName();
    void SetProgramName(const std::string& name);
    std::string VendorString();
    std::string ProductString();
    int VendorVersion();

    // ---- editor (only where the host reports a display)
    bool EditOpen(void* parentWindow);
    void EditClose();
    void EditIdle();
    void EditTop();
    void EditSleep();
    // Width and height of the editor; false when the plug-in gives none.
    bool EditGetRect(int& width, int& height);

    // ---- events raised from the host callback (only when set and the caller is known)
    std::function<void(TVSTPlugIn&, int index, float value)> OnAudioMasterAutomate;
    std::function<void(TVSTPlugIn&, int index)> OnAudioMasterBeginEdit;
    std::function<void(TVSTPlugIn&, int index)> OnAudioMasterEndEdit;
    std::function<void(TVSTPlugIn&, void* events)> OnAudioMasterProcessMidi;
    std::function<void(TVSTPlugIn&)> OnAudioMasterIdle;
    std::function<void(TVSTPlugIn&)> OnAudioMasterWantMidi;
    std::function<void(TVSTPlugIn&)> OnAudioMasterIOChanged;
    std::function<void(TVSTPlugIn&)> OnAudioMasterNeedIdle;
    std::function<void(TVSTPlugIn&)> OnAudioMasterUpdateDisplay;
    std::function<void(TVSTPlugIn&, float rate)> OnAudioMasterSetOutputSampleRate;
    std::function<void(TVSTPlugIn&)> OnAfterLoad;
    // Editor window hooks for the front end (open/resize the window that holds the editor).
    std::function<void(TVSTPlugIn&)> OnSizeWindow;
    bool HasEditorWindow = false;  // set by the front end while it holds an editor window

    vst::Effect* EffectRecord() const { return effect_; }
    TVSTHost& Host() { return host_; }
    void SetNeedsIdle(bool on) { needsIdle_.store(on, std::memory_order_relaxed); }
    // Tells this plug-in from those loaded before or after it, also at a reused address.
    std::uint64_t Serial() const { return serial_; }

private:
    friend class TVSTHost;
    std::string StringCall(std::int32_t opcode, std::int32_t index);
    void ClearCounts();

    TVSTHost& host_;
    DynamicLibrary library_;
    vst::Effect* effect_ = nullptr;
    bool active_ = false;
    bool faulted_ = false;
    bool editVisible_ = false;
    std::atomic<bool> needsIdle_{false};
    std::uint64_t serial_ = 0;
    int lookupSlot_ = -1;  // the host's lookup entry while in the collection
    int numInputs_ = -1, numOutputs_ = -1, numPrograms_ = -1, numParams_ = -1, version_ = -1,
        initialDelay_ = -1, pluginVstVersion_ = -1;
    int programCache_ = -1;
    unsigned options_ = 0;
    std::string uID_;
    std::string loadError_;
    std::vector<std::int32_t> openingFaults_;
};

// The four characters of a unique id, most significant byte first.
std::string FourCharText(std::int32_t id);

}  // namespace velmoran
