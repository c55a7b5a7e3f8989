/*
 * Reads and writes the program settings through a SettingsStore by walking two tables of member
 * pointers, one for folder strings and one for integers, so each key and field pair is listed once
 * for both directions. Read fills the folders from the given default folder and the integers from
 * a default-constructed Settings. It then pulls an out-of-range buffer size or sample rate back to
 * those defaults. CheckDevices compares the stored device indices with the device counts found and
 * resets those that no longer exist.
 */
#include "files/Settings.h"

#include <array>

namespace velmoran {
namespace {

struct FolderSetting {
    const char* name;
    std::string Settings::*field;
};

struct IntegerSetting {
    const char* name;
    std::int32_t Settings::*field;
};

// Both lists are in the order the settings are written.
constexpr std::array<FolderSetting, 5> kFolders = {{
    {"songPath", &Settings::songPath},
    {"renderPath", &Settings::renderPath},
    {"samplePath", &Settings::samplePath},
    {"vstPath", &Settings::vstPath},
    {"vstiPath", &Settings::vstiPath},
}};

constexpr std::array<IntegerSetting, 15> kIntegers = {{
    {"MMEsoundCard", &Settings::mmeSoundCard},
    {"ASIOsoundCard", &Settings::asioSoundCard},
    {"midiIn", &Settings::midiIn},
    {"midiOut", &Settings::midiOut},
    {"ignoreVel", &Settings::ignoreVelocity},
    {"useASIO", &Settings::useAsio},
    {"ASIObufferSize", &Settings::asioBufferSize},
    {"MMEbufferSize", &Settings::mmeBufferSize},
    {"useSplash", &Settings::useSplash},
    {"resyncASIO", &Settings::resyncAsio},
    {"backToTop", &Settings::backToTop},
    {"sampRate", &Settings::sampleRate},
    {"autoBackup", &Settings::autoBackup},
    {"redrawPiano", &Settings::redrawPiano},
    {"processMuted", &Settings::processMuted},
}};

// -1 is accepted alongside 0..count-1, so with 2 devices the values -1, 0 and 1 pass and 2 fails.
bool ValidDevice(std::int32_t index, int count) { return index >= -1 && index < count; }

}  // namespace

void Settings::Read(SettingsStore& store, const std::string& defaultFolder) {
    // Missing keys and rejected values both take these member initialisers.
    const Settings defaults;
    for (const FolderSetting& setting : kFolders) this->*setting.field = store.ReadString(setting.name, defaultFolder);
    for (const IntegerSetting& setting : kIntegers)
        this->*setting.field = store.ReadInteger(setting.name, defaults.*setting.field);
    // The engine renders at most 4096 frames per buffer and runs at one of two rates.
    if (mmeBufferSize < 768 || mmeBufferSize > 4096) mmeBufferSize = defaults.mmeBufferSize;
    if (sampleRate != 44100 && sampleRate != 48000) sampleRate = defaults.sampleRate;
    store.Flush();
}

bool Settings::WriteAll(SettingsStore& store) const {
    // The version string is written ahead of the listed settings.
    store.WriteString("version", settings_texts::kVersion);
    for (const FolderSetting& setting : kFolders) store.WriteString(setting.name, this->*setting.field);
    for (const IntegerSetting& setting : kIntegers) store.WriteInteger(setting.name, this->*setting.field);
    // The result of Flush is what the caller learns about the write.
    return store.Flush();
}

void CheckDevices(Settings& settings, const DeviceInventory& devices, Prompts& prompts) {
    // A negative useAsio means MME, and then only the wave output index is checked. Otherwise, a
    // missing ASIO driver tells the user and switches to MME with output -1, ASIO driver 0 and a
    // 2048 buffer.
    if (settings.useAsio < 0) {
        if (!ValidDevice(settings.mmeSoundCard, devices.waveOutputs)) settings.mmeSoundCard = -1;
    } else if (settings.asioSoundCard < 0 || settings.asioSoundCard >= devices.asioDrivers) {
        prompts.ShowMessage(settings_texts::kAsioDriverMissing);
        settings.mmeSoundCard = -1;
        settings.useAsio = -1;
        settings.asioSoundCard = 0;
        settings.mmeBufferSize = 2048;
    }
    // A missing ASIO library is only logged; the chosen mode stays as it is.
    if (!devices.asioLibraryLoaded) prompts.Log(settings_texts::kAsioLibraryMissing);
    // MIDI ports that no longer exist fall back to -1, each on its own.
    if (!ValidDevice(settings.midiIn, devices.midiInputs)) settings.midiIn = -1;
    if (!ValidDevice(settings.midiOut, devices.midiOutputs)) settings.midiOut = -1;
}

}  // namespace velmoran
