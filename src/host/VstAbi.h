/*
 * Declares the records, function-pointer types, flag bits and opcode numbers that a host and a
 * plug-in must agree on byte for byte. A plug-in's EntryPoint takes a HostCallback and returns its
 * Effect. The host then calls the record's dispatcher with Opcode values, and the plug-in calls
 * back with HostOpcode values. MIDI travels in Events lists, and TimeInfo carries the transport.
 * The static_asserts pin sizes and offsets, so a layout change stops the build instead of making
 * the two sides read each other's fields wrongly.
 */
#pragma once
// The VST 2 binary interface as this program uses it, declared from the published record
// layouts and opcode numbers (x86-64 System V). Shared by the host and by the plug-ins the
// project builds itself.

#include <cstddef>
#include <cstdint>
#include <string>

namespace velmoran::vst {

// A four-character code: the first character in the most significant byte.
constexpr std::int32_t FourCC(const char (&code)[5]) {
    // Each character goes to unsigned char first, so a byte above 127 does not sign-extend into
    // the high bits. It then goes to uint32, so the shift by 24 cannot overflow a signed int. For
    // example, "ABCD" gives 0x41424344.
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
                                     (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
                                     (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
                                     static_cast<std::uint32_t>(static_cast<unsigned char>(code[3])));
}

// Computed at compile time, since FourCC is constexpr and takes only a four-character literal plus
// its terminator.
inline constexpr std::int32_t kEffectMagic = FourCC("VstP");

// Declared ahead because the callback types below take Effect* before the struct is complete.
struct Effect;
using HostCallback = std::intptr_t (*)(Effect* effect, std::int32_t opcode, std::int32_t index,
                                       std::intptr_t value, void* ptr, float opt);
using DispatcherProc = std::intptr_t (*)(Effect* effect, std::int32_t opcode, std::int32_t index,
                                         std::intptr_t value, void* ptr, float opt);
using ProcessProc = void (*)(Effect* effect, float** inputs, float** outputs, std::int32_t frames);
using ProcessDoubleProc = void (*)(Effect* effect, double** inputs, double** outputs, std::int32_t frames);
using SetParameterProc = void (*)(Effect* effect, std::int32_t index, float value);
using GetParameterProc = float (*)(Effect* effect, std::int32_t index);
using EntryPoint = Effect* (*)(HostCallback host);

// The effect record the plug-in's entry point returns; it belongs to the plug-in.
struct Effect {
    std::int32_t magic;
    // Offset 8, not 4: the pointer is aligned to 8, so four padding bytes follow magic.
    DispatcherProc dispatcher;
    ProcessProc process;  // deprecated accumulating form
    SetParameterProc setParameter;
    GetParameterProc getParameter;
    std::int32_t numPrograms;
    std::int32_t numParams;
    std::int32_t numInputs;
    std::int32_t numOutputs;
    std::int32_t flags;
    std::intptr_t reserved1;
    std::intptr_t reserved2;
    std::int32_t initialDelay;
    std::int32_t realQualities;
    std::int32_t offQualities;
    // The float at 92 fills the gap before object, so object lands on 96 with no padding.
    float ioRatio;
    void* object;
    void* user;
    std::int32_t uniqueID;
    std::int32_t version;
    ProcessProc processReplacing;
    ProcessDoubleProc processDoubleReplacing;
    // Pads the record from 136 to its full 192 bytes.
    char future[56];
};
// These hold only where pointers and intptr_t are 8 bytes; on a target with other sizes the build
// stops here.
static_assert(sizeof(Effect) == 192);
static_assert(offsetof(Effect, dispatcher) == 8);
static_assert(offsetof(Effect, numPrograms) == 40);
static_assert(offsetof(Effect, flags) == 56);
static_assert(offsetof(Effect, initialDelay) == 80);
static_assert(offsetof(Effect, object) == 96);
static_assert(offsetof(Effect, uniqueID) == 112);
static_assert(offsetof(Effect, processReplacing) == 120);

namespace flags {
// Bits 6 and 7 have no name here, and kCanDoubleReplacing is the highest bit at 12.
inline constexpr std::int32_t kHasEditor = 1 << 0;
inline constexpr std::int32_t kHasClip = 1 << 1;
inline constexpr std::int32_t kHasVu = 1 << 2;
inline constexpr std::int32_t kCanMono = 1 << 3;
inline constexpr std::int32_t kCanReplacing = 1 << 4;
inline constexpr std::int32_t kProgramChunks = 1 << 5;
inline constexpr std::int32_t kIsSynth = 1 << 8;
inline constexpr std::int32_t kNoSoundInStop = 1 << 9;
inline constexpr std::int32_t kExtIsAsync = 1 << 10;
inline constexpr std::int32_t kExtHasBuffer = 1 << 11;
inline constexpr std::int32_t kCanDoubleReplacing = 1 << 12;
}  // namespace flags

// Dispatcher opcodes (host to plug-in).
enum Opcode : std::int32_t {
    // The enum is unscoped, so these values convert to int32 when passed to a dispatcher. Numbers
    // missing from the gaps can still be sent as raw integers.
    effOpen = 0, effClose = 1, effSetProgram = 2, effGetProgram = 3, effSetProgramName = 4,
    effGetProgramName = 5, effGetParamLabel = 6, effGetParamDisplay = 7, effGetParamName = 8,
    effSetSampleRate = 10, effSetBlockSize = 11, effMainsChanged = 12, effEditGetRect = 13,
    effEditOpen = 14, effEditClose = 15, effEditIdle = 19, effEditTop = 20, effEditSleep = 21,
    effIdentify = 22, effGetChunk = 23, effSetChunk = 24, effProcessEvents = 25,
    effCanBeAutomated = 26, effGetProgramNameIndexed = 29, effConnectInput = 31,
    effConnectOutput = 32, effGetPlugCategory = 35, effSetBlockSizeAndSampleRate = 43,
    effSetBypass = 44, effGetEffectName = 45, effGetVendorString = 47, effGetProductString = 48,
    effGetVendorVersion = 49, effVendorSpecific = 50, effCanDo = 51, effGetTailSize = 52,
    effIdle = 53, effGetVstVersion = 58, effStartProcess = 71, effStopProcess = 72,
};

// The name of a dispatcher opcode as declared above, or "opcode N".
inline std::string OpcodeName(std::int32_t opcode) {
    struct Named {
        std::int32_t opcode;
        const char* name;
    };
    // Each opcode is listed once; a new enum value gets a name here only when added to this table
    // as well.
    static constexpr Named kNames[] = {
        {effOpen, "effOpen"}, {effClose, "effClose"}, {effSetProgram, "effSetProgram"},
        {effGetProgram, "effGetProgram"}, {effSetProgramName, "effSetProgramName"},
        {effGetProgramName, "effGetProgramName"}, {effGetParamLabel, "effGetParamLabel"},
        {effGetParamDisplay, "effGetParamDisplay"}, {effGetParamName, "effGetParamName"},
        {effSetSampleRate, "effSetSampleRate"}, {effSetBlockSize, "effSetBlockSize"},
        {effMainsChanged, "effMainsChanged"}, {effEditGetRect, "effEditGetRect"},
        {effEditOpen, "effEditOpen"}, {effEditClose, "effEditClose"}, {effEditIdle, "effEditIdle"},
        {effEditTop, "effEditTop"}, {effEditSleep, "effEditSleep"}, {effIdentify, "effIdentify"},
        {effGetChunk, "effGetChunk"}, {effSetChunk, "effSetChunk"}, {effProcessEvents, "effProcessEvents"},
        {effCanBeAutomated, "effCanBeAutomated"}, {effGetProgramNameIndexed, "effGetProgramNameIndexed"},
        {effConnectInput, "effConnectInput"}, {effConnectOutput, "effConnectOutput"},
        {effGetPlugCategory, "effGetPlugCategory"},
        {effSetBlockSizeAndSampleRate, "effSetBlockSizeAndSampleRate"}, {effSetBypass, "effSetBypass"},
        {effGetEffectName, "effGetEffectName"}, {effGetVendorString, "effGetVendorString"},
        {effGetProductString, "effGetProductString"}, {effGetVendorVersion, "effGetVendorVersion"},
        {effVendorSpecific, "effVendorSpecific"}, {effCanDo, "effCanDo"}, {effGetTailSize, "effGetTailSize"},
        {effIdle, "effIdle"}, {effGetVstVersion, "effGetVstVersion"}, {effStartProcess, "effStartProcess"},
        {effStopProcess, "effStopProcess"},
    };
    // A linear scan over the 40 entries that returns the first match.
    for (const Named& n : kNames)
        if (n.opcode == opcode) return n.name;
    // An undeclared number falls through to here; OpcodeName(9) gives "opcode 9".
    return "opcode " + std::to_string(opcode);
}

// Host callback opcodes (plug-in to host).
enum HostOpcode : std::int32_t {
    // There is no value 5, and the list stops at 49.
    audioMasterAutomate = 0, audioMasterVersion = 1, audioMasterCurrentId = 2, audioMasterIdle = 3,
    audioMasterPinConnected = 4, audioMasterWantMidi = 6, audioMasterGetTime = 7,
    audioMasterProcessEvents = 8, audioMasterSetTime = 9, audioMasterTempoAt = 10,
    audioMasterGetNumAutomatableParameters = 11, audioMasterGetParameterQuantization = 12,
    audioMasterIOChanged = 13, audioMasterNeedIdle = 14, audioMasterSizeWindow = 15,
    audioMasterGetSampleRate = 16, audioMasterGetBlockSize = 17, audioMasterGetInputLatency = 18,
    audioMasterGetOutputLatency = 19, audioMasterGetPreviousPlug = 20, audioMasterGetNextPlug = 21,
    audioMasterWillReplaceOrAccumulate = 22, audioMasterGetCurrentProcessLevel = 23,
    audioMasterGetAutomationState = 24, audioMasterOfflineStart = 25, audioMasterOfflineRead = 26,
    audioMasterOfflineWrite = 27, audioMasterOfflineGetCurrentPass = 28,
    audioMasterOfflineGetCurrentMetaPass = 29, audioMasterSetOutputSampleRate = 30,
    audioMasterGetOutputSpeakerArrangement = 31, audioMasterGetVendorString = 32,
    audioMasterGetProductString = 33, audioMasterGetVendorVersion = 34,
    audioMasterVendorSpecific = 35, audioMasterSetIcon = 36, audioMasterCanDo = 37,
    audioMasterGetLanguage = 38, audioMasterOpenWindow = 39, audioMasterCloseWindow = 40,
    audioMasterGetDirectory = 41, audioMasterUpdateDisplay = 42, audioMasterBeginEdit = 43,
    audioMasterEndEdit = 44, audioMasterOpenFileSelector = 45, audioMasterCloseFileSelector = 46,
    audioMasterEditFile = 47, audioMasterGetChunkFile = 48, audioMasterGetInputSpeakerArrangement = 49,
};

// Events: a list header with a variable number of pointers to 32-byte MIDI events.
inline constexpr std::int32_t kMidiEventType = 1;

struct MidiEvent {
    std::int32_t type;         // kMidiEventType
    std::int32_t byteSize;     // 32
    // Counts frames from the start of the block the event list is sent with.
    std::int32_t deltaFrames;  // frame offset in the coming block
    std::int32_t flags;        // bit 0: played live
    std::int32_t noteLength;
    std::int32_t noteOffset;
    // char may be signed, so a status byte of 0x80 or more reads as negative unless cast to
    // unsigned char.
    char midiData[4];          // status, data 1, data 2, 0
    char detune;
    char noteOffVelocity;
    char reserved1;
    char reserved2;
};
static_assert(sizeof(MidiEvent) == 32);

// The first four fields match MidiEvent's, so type and byteSize tell which form a 32-byte entry
// holds.
struct Event {
    std::int32_t type;
    std::int32_t byteSize;
    std::int32_t deltaFrames;
    std::int32_t flags;
    char data[16];
};
static_assert(sizeof(Event) == 32);

// An event list with room for N pointers (the declared header has two).
template <int N>
struct Events {
    // Four padding bytes follow numEvents so that reserved sits at 8 and the pointers at 16.
    // numEvents must not exceed N.
    std::int32_t numEvents;
    std::intptr_t reserved;
    Event* events[N];
};
static_assert(offsetof(Events<2>, events) == 16);

// Eight doubles fill 64 bytes, then six int32 fields fill 24 more, giving 88.
struct TimeInfo {
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    double ppqPos;
    double tempo;
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    std::int32_t timeSigNumerator;
    std::int32_t timeSigDenominator;
    std::int32_t smpteOffset;
    std::int32_t smpteFrameRate;
    std::int32_t samplesToNextClock;
    std::int32_t flags;
};
static_assert(sizeof(TimeInfo) == 88);
static_assert(offsetof(TimeInfo, timeSigNumerator) == 64);

namespace time_flags {
// The low bits describe transport state, and bits 16 and 32 have no name. From 256 up, each bit
// marks a field the reader may trust.
inline constexpr std::int32_t kTransportChanged = 1;
inline constexpr std::int32_t kTransportPlaying = 2;
inline constexpr std::int32_t kTransportCycleActive = 4;
inline constexpr std::int32_t kTransportRecording = 8;
inline constexpr std::int32_t kAutomationWriting = 64;
inline constexpr std::int32_t kAutomationReading = 128;
inline constexpr std::int32_t kNanosValid = 256;
inline constexpr std::int32_t kPpqPosValid = 512;
inline constexpr std::int32_t kTempoValid = 1024;
inline constexpr std::int32_t kBarsValid = 2048;
inline constexpr std::int32_t kCyclePosValid = 4096;
inline constexpr std::int32_t kTimeSigValid = 8192;
inline constexpr std::int32_t kSmpteValid = 16384;
inline constexpr std::int32_t kClockValid = 32768;
}  // namespace time_flags

// The order is top, left, bottom, right; width is right - left, so left 0 and right 400 give 400.
struct Rect {
    std::int16_t top;
    std::int16_t left;
    std::int16_t bottom;
    std::int16_t right;
};
static_assert(sizeof(Rect) == 8);

}  // namespace velmoran::vst
