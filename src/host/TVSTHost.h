#pragma once
// The plug-in host: owns every loaded plug-in (the collection), the transport record they
// read, and answers their calls through one process-wide host callback.
//
// Only one host answers the callback at a time: the most recently constructed one that
// still exists. Plug-ins call it from inside their entry point too, before the host knows
// their record; such callers get the answers for an unknown caller.
//
// Threads: the callback comes on any thread. It finds its caller in a table of atomics that
// never moves, so it never walks the collection while the user-interface thread changes it;
// plug-ins enter and leave the collection under the engine lock the studio hands the host,
// and are unloaded and freed after it. What the window must hear of a call (automation,
// begin and end edit, idle, display and size requests) is queued in Notices() and raised on
// the user-interface thread by whoever drains it.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/PluginNotices.h"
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

    // ---- the collection (TVSTPlugIns). Changed on one thread at a time (the user-interface
    // thread); the changes take the lock set by UseLock.
    // The lock whose holder may change what the render reads (the engine lock); nullptr: none
    // (no render runs beside the collection's owner). Not taken by the destructor.
    void UseLock(std::mutex* lock) { lock_ = lock; }
    TVSTPlugIn& Add();
    // Takes one plug-in out of the collection, then unloads and frees it after the lock;
    // every pointer to it becomes invalid.
    void Remove(TVSTPlugIn* plugin);
    // Takes every plug-in out, then unloads and frees them after the lock.
    void Clear();
    const std::vector<std::unique_ptr<TVSTPlugIn>>& VSTPlugIns() const { return plugins_; }
    // The plug-in whose record is `effect`, or nullptr. Any thread, lock-free.
    TVSTPlugIn* Find(const vst::Effect* effect) const;
    // The plug-in of the collection with `serial` (TVSTPlugIn::Serial), or nullptr. The
    // collection's thread only.
    TVSTPlugIn* BySerial(std::uint64_t serial) const;

    // Plug-in calls and render log lines for the user-interface thread.
    PluginNoticeQueue& Notices() { return notices_; }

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
    void Post(TVSTPlugIn* caller, PluginCall what, std::int32_t index = 0, float value = 0.0f);

    // The lookup table: entries never move, so the callback reads them while the collection
    // changes. An entry is free while its plug-in is null; its record is set by the plug-in
    // once its entry point returned (TVSTPlugIn::Load) and cleared when it is closed.
    friend class TVSTPlugIn;
    struct LookupEntry {
        std::atomic<const vst::Effect*> effect{nullptr};
        std::atomic<TVSTPlugIn*> plugin{nullptr};
    };
    static constexpr int kLookupBlock = 1024;
    static constexpr int kLookupBlocks = 128;
    void PublishRecord(const TVSTPlugIn& plugin, const vst::Effect* effect);
    LookupEntry& Entry(int index) const;
    std::unique_lock<std::mutex> LockCollection();
    void ClearUnlocked();

    std::vector<std::unique_ptr<TVSTPlugIn>> plugins_;
    std::array<std::atomic<LookupEntry*>, kLookupBlocks> lookup_{};
    std::atomic<int> lookupUsed_{0};  // entries in use or used before: the ones Find reads
    std::uint64_t nextSerial_ = 0;
    std::mutex* lock_ = nullptr;
    PluginNoticeQueue notices_;
    TVstTimeInfo timeInfo_;
    int blockSize_ = 4096;
    float tempo_ = 120.0f;
    std::atomic<float> sampleRate_{44100.0f};
    TVSTHost* previous_ = nullptr;
};

// The host's default plug-in folder: the first folder of VST_PATH, else the program's own.
std::string DefaultPlugInDir();

}  // namespace velmoran
