/*
 * Wraps one vst::TimeInfo record so the engine sets fields by name instead of through the raw
 * layout, while Record() hands out the record itself for plug-ins to read. The constructor starts
 * from a zeroed record and sets a rate, a 4/4 signature and a group of validity bits. Flags change
 * only through AddFlags and RemoveFlags, so the transport group in kPlaybackFlags can be switched
 * without touching the validity bits.
 */
#pragma once
// The transport record plug-ins read through audioMasterGetTime, in the interface's own
// 88-byte layout. The engine writes it between process calls; plug-ins read it during them.

#include <cstdint>

#include "host/VstAbi.h"

namespace velmoran {

class TVstTimeInfo {
public:
    TVstTimeInfo();

    // Returns a reference into this object, so a pointer handed out stays valid only while this
    // TVstTimeInfo lives, and later setter calls show through it.
    vst::TimeInfo& Record() { return record_; }
    const vst::TimeInfo& Record() const { return record_; }

    double SamplePos() const { return record_.samplePos; }
    void SetSamplePos(double v) { record_.samplePos = v; }
    double SampleRate() const { return record_.sampleRate; }
    void SetSampleRate(double v) { record_.sampleRate = v; }
    double PpqPos() const { return record_.ppqPos; }
    void SetPpqPos(double v) { record_.ppqPos = v; }
    double Tempo() const { return record_.tempo; }
    void SetTempo(double v) { record_.tempo = v; }
    void SetBarStartPos(double v) { record_.barStartPos = v; }
    void SetCycleStartPos(double v) { record_.cycleStartPos = v; }
    void SetCycleEndPos(double v) { record_.cycleEndPos = v; }
    std::int32_t TimeSigNumerator() const { return record_.timeSigNumerator; }
    std::int32_t TimeSigDenominator() const { return record_.timeSigDenominator; }
    void SetTimeSignature(std::int32_t numerator, std::int32_t denominator) {
        record_.timeSigNumerator = numerator;
        record_.timeSigDenominator = denominator;
    }
    void SetSmpteOffset(std::int32_t v) { record_.smpteOffset = v; }
    void SetSmpteFrameRate(std::int32_t v) { record_.smpteFrameRate = v; }
    void SetSamplesToNextClock(std::int32_t v) { record_.samplesToNextClock = v; }
    std::int32_t Flags() const { return record_.flags; }
    // Bitwise OR and AND-NOT leave the other bits alone: adding kTransportPlaying keeps every
    // Valid bit set, and RemoveFlags(kPlaybackFlags) clears only those four bits.
    void AddFlags(std::int32_t f) { record_.flags |= f; }
    void RemoveFlags(std::int32_t f) { record_.flags &= ~f; }

    // Playback start and stop switch the transport-playing group of flags.
    static constexpr std::int32_t kPlaybackFlags =
        vst::time_flags::kTransportChanged | vst::time_flags::kTransportPlaying |
        vst::time_flags::kAutomationWriting | vst::time_flags::kAutomationReading;

private:
    // The empty braces zero every field, so nanoSeconds, positions, tempo, cycle bounds and
    // offsets start at 0 unless a setter runs.
    vst::TimeInfo record_{};
};

inline TVstTimeInfo::TVstTimeInfo() {
    using namespace vst::time_flags;
    record_.sampleRate = 44100.0;
    record_.timeSigNumerator = 4;
    record_.timeSigDenominator = 4;
    record_.smpteFrameRate = 1;
    record_.flags = kNanosValid | kPpqPosValid | kTempoValid | kBarsValid | kCyclePosValid | kTimeSigValid |
                    kSmpteValid | kClockValid;
}

}  // namespace velmoran
