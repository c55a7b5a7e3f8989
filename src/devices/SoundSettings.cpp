/*
 * Helpers for the sound settings: the buffer label, the wave device choices, a driver test, and
 * the rules that fill AudioDeviceSettings. AsioDriverTester keeps the driver it created last, so
 * ControlPanel opens the panel of the driver tested most recently. DriverProblem turns a test
 * result into a message for the chosen rate.
 */
#include "devices/SoundSettings.h"

#include <cmath>

namespace velmoran {
namespace {
constexpr int kFallbackBuffer = 2048;
}  // namespace

std::string BufferLabel(int frames, int rate) {
    // Example: 2048 frames at 44100 is 2048 / 44.1 = 46.44, which gives "Buffer: 2048 (46ms.)".
    const long long ms = std::llround(std::nearbyint(frames / (rate / 1000.0)));
    return "Buffer: " + std::to_string(frames) + " (" + std::to_string(ms) + "ms.)";
}

std::vector<std::string> WaveDeviceChoices(const WaveDevices& devices) {
    std::vector<std::string> choices{sound_messages::kRecommendedDevice};
    choices.insert(choices.end(), devices.names.begin(), devices.names.end());
    return choices;
}

AsioDriverTest AsioDriverTester::Test(int index) {
    log_.Log("Testing ASIO device#: " + std::to_string(index));
    AsioDriverTest result;
    // Assigning driver_ lets go of the driver from the previous test.
    driver_ = drivers_.Create(index);
    if (!driver_) return result;
    // A failed init leaves no driver, so ControlPanel returns false until a later test succeeds.
    if (!driver_->init(nullptr)) {
        driver_.reset();
        return result;
    }
    long inputs = 0, outputs = 0, inputLatency = 0, outputLatency = 0;
    driver_->getChannels(inputs, outputs);
    driver_->getLatencies(inputLatency, outputLatency);
    driver_->getBufferSize(result.minimum, result.maximum, result.preferred, result.granularity);
    result.supports44k = driver_->canSampleRate(44100.0) == kAsioOk;
    result.supports48k = driver_->canSampleRate(48000.0) == kAsioOk;
    // The channel and latency results are not checked; only a nonzero output count marks the
    // driver usable.
    result.ok = outputs > 0;
    return result;
}

bool AsioDriverTester::ControlPanel() { return driver_ && driver_->controlPanel() == kAsioOk; }

std::optional<std::string> DriverProblem(const AsioDriverTest& test, int rate) {
    if (!test.ok) return sound_messages::kDriverFailed;
    if (rate == 44100 && !test.supports44k) return sound_messages::kNo44k;
    if (rate == 48000 && !test.supports48k) return sound_messages::kNo48k;
    return std::nullopt;
}

void UseWaveOutput(AudioDeviceSettings& settings) {
    settings.useASIO = -1;
    settings.MMEsoundCard = -1;
    // The fixed 2048 frames is the fallback whenever no driver's size can be used.
    settings.MMEbufferSize = kFallbackBuffer;
}

void UseAsioOutput(AudioDeviceSettings& settings, AsioDriverTester& tester) {
    settings.useASIO = 0;
    settings.ASIOsoundCard = 0;
    const AsioDriverTest test = tester.Test(0);
    // Driver 0's preferred size is used only when its test succeeds.
    settings.ASIObufferSize = test.ok ? static_cast<int>(test.preferred) : kFallbackBuffer;
}

void ChooseAsioDriver(AudioDeviceSettings& settings, int index, AsioDriverTester& tester, Prompts& prompts) {
    settings.ASIOsoundCard = index;
    // The card is stored even when a problem is found; the user is only told.
    if (const auto problem = DriverProblem(tester.Test(index), settings.sampRate)) prompts.ShowMessage(*problem);
}

void ConfigureAsio(AudioDeviceSettings& settings, AsioDriverTester& tester, Prompts& prompts) {
    // The panel belongs to the driver from the previous Test and opens before the new test; when
    // no driver is held, nothing opens.
    tester.ControlPanel();
    const AsioDriverTest test = tester.Test(settings.ASIOsoundCard);
    if (!test.ok) {
        prompts.ShowMessage(sound_messages::kDriverFailed);
        settings.ASIObufferSize = kFallbackBuffer;
        return;
    }
    // A driver with equal minimum and maximum has a fixed size; otherwise the preferred size is
    // used, for example 256 for a range of 64 to 2048.
    settings.ASIObufferSize = static_cast<int>(test.minimum == test.maximum ? test.minimum : test.preferred);
}

void ChooseSampleRate(AudioDeviceSettings& settings, int rate, Prompts& prompts) {
    // Picking the current rate again shows no message.
    if (rate == settings.sampRate) return;
    settings.sampRate = rate;
    prompts.ShowMessage(sound_messages::kRateNote);
}

}  // namespace velmoran
