#pragma once
// The plug-in host: owns every loaded plug-in (the collection), the transport record they
// read, and answers their calls through one process-wide host callback.
//
// Only one host answers the callback at a time: the most recently constructed one that
// still exists. Plug-ins call it from inside their entry point too, before the host knows
// their record; such callers get the answers for an unknown caller.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/TVSTPlugIn.h"
#include "host/TVstTimeInfo.h"
#include "host/VstAbi.h"

namespace velmoran {

enum class THostCanDo {
    hcdSendVstEvents, hcdSendVstMidiEvent, hcdSendVstTimeInfo, hcdReceiveVstEvents,
    hcdReceiveVstMidiEvent, hcdReceiveVstTimeInfo, hcdReportConnectionChanges, hcdAcceptIOChanges,
    hcdSizeWindow, hcdAsyncProcessing, hcdOffline, hcdSupplyIdle, hcdSupportShell,
    hcdOpenFileSelector, hcdCloseFileSelector, hcdEditFile, hcdShellCategory, hcdStartStopProcess,
};

class TVSTHost {
public:
    TVSTHost();
    ~TVSTHost();
    TVSTHost(const TVSTHost&) = delete;
    TVSTHost& operator=(const TVSTHost&) = delete;

    // ---- the collection (TVSTPlugIns)
    TVSTPlugIn& Add();
    // Frees one plug-in (unloading it first); every pointer to it becomes invalid.
    void Remove(TVSTPlugIn* plugin);
    // Unloads and frees every plug-in.
    void Clear();
    const std::vector<std::unique_ptr<TVSTPlugIn>>& VSTPlugIns() const { return plugins_; }
    // The plug-in whose record is `effect` (the last match), or nullptr.
    TVSTPlugIn* Find(const vst::Effect* effect) const;

    // ---- properties
    int LatencyInput = 0;
    int LatencyOutput = 0;
    int ProcessLevel = 0;
    int VSTVersion = 2300;
    std::string VendorString = "Quillworks";
    std::string ProductString = "VelMoran";
    std::string PlugInDir;
    unsigned CanDos;  // bit mask over THostCanDo

    int BlockSize() const { return blockSize_; }
    // Sends effSetBlockSize with the new value to every plug-in.
    void SetBlockSize(int frames);
    float Tempo() const { return tempo_; }
    void SetTempo(float bpm);
    // The process-wide sample rate plug-ins are told and asked for.
    float SampleRate() const { return sampleRate_.load(std::memory_order_relaxed); }
    void SetSampleRate(float rate);
    TVstTimeInfo& VstTimeInfo() { return timeInfo_; }

    // Editor opcodes are sent only where a display exists; the desktop front end sets this.
    bool EditorsAvailable = false;

    // The function plug-ins receive as their host callback.
    static std::intptr_t Callback(vst::Effect* effect, std::int32_t opcode, std::int32_t index,
                                  std::intptr_t value, void* ptr, float opt);

    static bool CanDoBit(unsigned mask, THostCanDo what) { return (mask >> static_cast<int>(what)) & 1u; }

private:
    std::intptr_t Answer(vst::Effect* effect, std::int32_t opcode, std::int32_t index, std::intptr_t value,
                         void* ptr, float opt);

    std::vector<std::unique_ptr<TVSTPlugIn>> plugins_;
    TVstTimeInfo timeInfo_;
    int blockSize_ = 4096;
    float tempo_ = 120.0f;
    std::atomic<float> sampleRate_{44100.0f};
    TVSTHost* previous_ = nullptr;
};

// The host's default plug-in folder: the first folder of VST_PATH, else the program's own.
std::string DefaultPlugInDir();

}  // namespace velmoran
