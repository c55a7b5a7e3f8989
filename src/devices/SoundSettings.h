#pragma once
// What the settings dialog's sound page does, without the dialog: the device list, the
// buffer label, testing a low-latency driver and the choices that change the settings.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/Prompts.h"
#include "devices/AsioDrivers.h"
#include "devices/AudioDeviceSettings.h"
#include "devices/TEnhWaveOut.h"

namespace velmoran {

namespace sound_messages {
inline constexpr char kRecommendedDevice[] = "Recommended sound device";
inline constexpr char kDriverFailed[] = "Error: initializing this ASIO driver failed! Please choose another driver.";
inline constexpr char kNo44k[] =
    "Error: this driver does not support 44.1KHz sample rate. Please select another ASIO driver or switch to MME.";
inline constexpr char kNo48k[] =
    "Error: this driver does not support 48KHz sample rate. Please select another ASIO driver or switch to MME.";
inline constexpr char kRateNote[] =
    "Note: If you change samplerates, it is recommended to close and reopen the song you're currently working on. "
    "This ensures all open plugins will adjust to the new sample rate properly.";
}  // namespace sound_messages

// "Buffer: 2048 (46ms.)": frames and their length in milliseconds at `rate`, rounded.
std::string BufferLabel(int frames, int rate);
// The device list: "Recommended sound device", then every device; entry i stores i - 1.
std::vector<std::string> WaveDeviceChoices(const WaveDevices& devices);

struct AsioDriverTest {
    bool ok = false;
    long minimum = 0, maximum = 0, preferred = 0, granularity = 0;
    bool supports44k = false, supports48k = false;
};

// Tests drivers and keeps the last one tested open for its control panel.
class AsioDriverTester {
public:
    AsioDriverTester(const AsioDrivers& drivers, Prompts& log) : drivers_(drivers), log_(log) {}
    // Logs "Testing ASIO device#: " + index; ok when the driver initialises and has an output.
    AsioDriverTest Test(int index);
    // The driver's control panel ("Configure ASIO"); false when no driver is open.
    bool ControlPanel();
    // Lets the driver go, before the output opens it again.
    void Release() { driver_.reset(); }

private:
    const AsioDrivers& drivers_;
    Prompts& log_;
    std::unique_ptr<AsioDriver> driver_;
};

// The message for a driver the user chose, or none when it will do at `rate`.
std::optional<std::string> DriverProblem(const AsioDriverTest& test, int rate);

// "Use MME (default)": wave output on the default device with 2048-frame buffers.
void UseWaveOutput(AudioDeviceSettings& settings);
// "Use ASIO": the first driver, its preferred buffer size (2048 when its test fails).
void UseAsioOutput(AudioDeviceSettings& settings, AsioDriverTester& tester);
// A driver chosen in the list: tested, and a problem shown as a message.
void ChooseAsioDriver(AudioDeviceSettings& settings, int index, AsioDriverTester& tester, Prompts& prompts);
// "Configure ASIO": the control panel, a new test, and the buffer size it yields.
void ConfigureAsio(AudioDeviceSettings& settings, AsioDriverTester& tester, Prompts& prompts);
// "44.1KHz" / "48KHz": a change of rate shows the note about reopening the song.
void ChooseSampleRate(AudioDeviceSettings& settings, int rate, Prompts& prompts);

}  // namespace velmoran
