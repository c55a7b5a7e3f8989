#pragma once
// The user's settings: the last folders, the devices, buffer sizes and options. Switch
// settings hold 0 for on and -1 for off, as they are stored.

#include <cstdint>
#include <string>

#include "common/Prompts.h"
#include "files/SettingsStore.h"

namespace velmoran {

namespace settings_texts {
inline constexpr char kVersion[] = "Velmoran 1.8 - March 2007";
inline constexpr char kAsioDriverMissing[] =
    "WARNING: ASIO driver has been removed or is currently not available, reverting to MME. "
    "Please check your configuration!";
inline constexpr char kAsioLibraryMissing[] = "Warning: OpenAsio.dll is missing!";
}  // namespace settings_texts

inline constexpr std::int32_t kSwitchOn = 0;
inline constexpr std::int32_t kSwitchOff = -1;
inline bool SwitchIsOn(std::int32_t value) { return value == kSwitchOn; }

struct Settings {
    // Last folders; they start at the program's folder (portable) or the home folder.
    std::string songPath;    // song open/save, MIDI import/export
    std::string renderPath;  // WAV/MP3 export
    std::string samplePath;  // sample import
    std::string vstPath;     // effect plug-ins
    std::string vstiPath;    // instrument plug-ins

    std::int32_t mmeSoundCard = -1;    // wave-output device, -1 = the system default
    std::int32_t asioSoundCard = 0;    // low-latency driver in the driver list
    std::int32_t midiIn = -1;          // -1 = none
    std::int32_t midiOut = -1;         // -1 = none
    std::int32_t useAsio = -1;         // 0 or more: the low-latency output; -1: wave output
    std::int32_t ignoreVelocity = kSwitchOff;
    std::int32_t asioBufferSize = 1024;  // frames
    std::int32_t mmeBufferSize = 2048;   // frames, 768..4096
    std::int32_t useSplash = kSwitchOn;
    std::int32_t resyncAsio = kSwitchOff;
    std::int32_t backToTop = kSwitchOn;
    std::int32_t sampleRate = 44100;   // 44100 or 48000
    std::int32_t autoBackup = kSwitchOn;
    std::int32_t redrawPiano = kSwitchOn;
    std::int32_t processMuted = kSwitchOn;

    // Reads every setting; the folders default to `defaultFolder`. A buffer size or rate
    // the settings dialog cannot produce (a hand-edited file) is read as its default.
    void Read(SettingsStore& store, const std::string& defaultFolder);
    // Writes "version", the folders, then the integers, in the stored order, and flushes.
    bool WriteAll(SettingsStore& store) const;
};

// What the machine offers, as the device layer found it.
struct DeviceInventory {
    int waveOutputs = 0;        // wave-output devices besides the system default
    int asioDrivers = 0;        // entries of the low-latency driver list
    bool asioLibraryLoaded = false;
    int midiInputs = 0;
    int midiOutputs = 0;
};

// Makes the device settings fit the machine: an unknown wave-output device or MIDI port
// becomes -1; a missing low-latency driver is reported and the wave output with
// 2048-frame buffers takes over; a missing driver library is logged.
void CheckDevices(Settings& settings, const DeviceInventory& devices, Prompts& prompts);

}  // namespace velmoran
