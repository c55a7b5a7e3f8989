// The heaviest song through the JACK output for a while, then the process cycles' timing:
// how many callbacks took longer than a period (cycles we missed), the server's xrun
// reports, and the longest callback as a fraction of the period. Plays to the JACK server
// that JACK_DEFAULT_SERVER names.
//   jack_figures SECONDS [empty]     (empty: a new, silent song, for the machine's own jitter)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "devices/AudioOutput.h"
#include "devices/JackAsioDriver.h"
#include "devices/SoundSettings.h"
#include "support/WorstCaseSong.h"

int main(int argc, char** argv) {
    using namespace velmoran;
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const bool empty = argc > 2 && std::strcmp(argv[2], "empty") == 0;
    Song song;
    if (!empty) test::FillWorstCaseSong(song);
    TVSTHost host;
    Engine engine(song, host, SilentPrompts());
    BusyState busy;
    AsioDrivers drivers;
    AudioOutput audio(engine, busy, SilentPrompts(), drivers);
    AudioDeviceSettings settings;
    AsioDriverTester tester(drivers, SilentPrompts());
    UseAsioOutput(settings, tester);
    tester.Release();
    engine.Prepare(settings.sampRate);
    if (!audio.Open(settings)) {
        std::fprintf(stderr, "jack_figures: the JACK output could not be opened\n");
        return 1;
    }
    audio.Play();  // segment mode: the four measures repeat
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) audio.Dispatch(std::chrono::milliseconds(100));
    const auto stats = dynamic_cast<JackAsioDriver&>(*audio.asio().Driver()).Stats();
    const double period = settings.ASIObufferSize / static_cast<double>(settings.sampRate);
    std::printf("%s, period %4d frames: %lld cycles, %lld callbacks longer than a period, %lld server xruns, "
                "longest callback %.3f ms = %.3f of the period\n",
                empty ? "empty song" : "heaviest song", settings.ASIObufferSize, stats.cycles, stats.overruns, stats.xruns, stats.longestSeconds * 1000.0,
                stats.longestSeconds / period);
    audio.Close();
    return 0;
}
