/*
 * Parses play options into a PlayRequest, opens the song in a Studio, sets up and opens the audio
 * output (wave by default, or ASIO for jack) and optionally a MIDI input. It then starts song mode
 * and polls the output until the asked length is reached, the arrangement ends, SIGINT arrives or
 * the device stops taking frames. The engine is prepared at the output's rate before the output
 * opens, and the transport is set up under the engine lock. The SIGINT handler is installed only
 * around the playback loop and restored before the stats and closing.
 */
#include "app/PlayCommand.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>

#include "app/CommandLine.h"
#include "app/ConsolePrompts.h"
#include "app/Studio.h"
#include "devices/JackAsioDriver.h"
#include "devices/SoundSettings.h"

namespace velmoran {
namespace {

// Written by the SIGINT handler and polled by the playback loop.
std::atomic<bool> interrupted{false};
void OnInterrupt(int) { interrupted = true; }

struct PlayRequest {
    std::string song;
    int seconds = 0;  // 0: until the arrangement ends
    bool jack = false;
    bool stats = false;
    int buffer = 0;   // 0: the output's usual size
    std::optional<int> midiIn;  // the MIDI input device to play along with
    bool listMidi = false;
    int channel = 1;  // the channel the MIDI input plays (1-based)
    AudioDeviceSettings settings;
};

// Song mode from the first arrangement entry, as "Start playback" in the song view.
void StartSong(Studio& studio) {
    // The lock is held across all three transport changes, so rendering cannot run between them.
    auto lock = studio.audio().LockEngine();
    Transport& transport = studio.engine().transport();
    transport.SetSongMode(true);
    transport.Rewind();
    transport.SelectSegment(studio.song().arrangement[0]);
}

void PrintStats(AudioOutput& audio) {
    // Stats exist only for the JACK-backed ASIO driver; any other driver, or none, prints nothing.
    auto* driver = dynamic_cast<JackAsioDriver*>(audio.asio().Driver());
    if (!driver) return;
    const JackAsioDriver::CycleStats stats = driver->Stats();
    // Period in seconds: 256 frames at 48000 Hz is 5.333 ms, so a longest callback of 2.666 ms
    // prints 0.500 of a period.
    const double period = audio.asio().BufferFrames() / static_cast<double>(audio.Settings().sampRate);
    std::printf("cycles %lld, late callbacks %lld, server xruns %lld, longest callback %.3f ms = %.3f of a period\n",
                stats.cycles, stats.overruns, stats.xruns, stats.longestSeconds * 1000.0,
                stats.longestSeconds / period);
}

}  // namespace

int PlayCommand(const std::vector<std::string>& args, const char* usage) {
    PlayRequest request;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--seconds") {
            // One second up to one day.
            if (!NumberOption(args, i, 1, 24 * 3600, request.seconds))
                return UsageError("play", "--seconds takes a whole number of seconds", usage);
        } else if (arg == "--output") {
            // The value is checked before i moves, so a missing or unknown output is refused
            // without being consumed.
            if (i + 1 >= args.size() || (args[i + 1] != "wave" && args[i + 1] != "jack"))
                return UsageError("play", "--output takes wave or jack", usage);
            request.jack = args[++i] == "jack";
        } else if (arg == "--device") {
            if (!NumberOption(args, i, -1, 9, request.settings.MMEsoundCard))
                return UsageError("play", "--device takes -1 (the system's default) or 0 to 9", usage);
        } else if (arg == "--buffer") {
            if (!NumberOption(args, i, 64, 4096, request.buffer))
                return UsageError("play", "--buffer takes a number of frames from 64 to 4096", usage);
        } else if (arg == "--rate") {
            // NumberOption only bounds the range; the second test keeps exactly the two rates, so
            // 46000 is refused.
            if (!NumberOption(args, i, 44100, 48000, request.settings.sampRate) ||
                (request.settings.sampRate != 44100 && request.settings.sampRate != 48000))
                return UsageError("play", "--rate takes 44100 or 48000", usage);
        } else if (arg == "--resync") {
            request.settings.resyncASIO = 0;
        } else if (arg == "--midi-in") {
            // The word list is tested first, so it never reaches NumberOption.
            if (i + 1 < args.size() && args[i + 1] == "list") {
                request.listMidi = true;
                ++i;
            } else {
                int device = 0;
                if (!NumberOption(args, i, -1, 9999, device))
                    return UsageError("play", "--midi-in takes list, -1 (the recommended device) or a device number", usage);
                request.midiIn = device;
            }
        } else if (arg == "--channel") {
            // Kept 1-based here; the engine gets it 0-based once a MIDI input is asked for.
            if (!NumberOption(args, i, 1, limits::kChannels, request.channel))
                return UsageError("play", "--channel takes a channel from 1 to 10", usage);
        } else if (arg == "--stats") {
            request.stats = true;
        } else if (arg.rfind("--", 0) == 0) {
            return UsageError("play", "unknown option \"" + arg + "\"", usage);
        } else if (request.song.empty()) {
            request.song = arg;
        } else {
            return UsageError("play", "only one song can be played", usage);
        }
    }
    ConsolePrompts prompts;
    Studio studio(prompts);
    // Listing needs no song and plays nothing; the other options given with it are parsed but not
    // used.
    if (request.listMidi) {
        const std::vector<std::string> inputs = studio.midi().InputList();
        for (std::size_t i = 0; i < inputs.size(); ++i)
            std::printf("%d\t%s\n", static_cast<int>(i) - 1, inputs[i].c_str());
        return 0;
    }
    if (request.song.empty()) return UsageError("play", "a song is needed", usage);
    if (!studio.OpenSong(request.song)) return 1;
    // -1 marks an empty entry; an index naming a segment the song lacks is treated the same way.
    if (studio.song().arrangement[0] == -1 || !studio.song().HasSegment(studio.song().arrangement[0])) {
        std::fprintf(stderr, "The song's first arrangement entry is empty: nothing was played.\n");
        return 1;
    }
    AudioOutput& audio = studio.audio();
    AudioDeviceSettings& settings = request.settings;
    // Only logged: the output is still opened with the settings as they are.
    if (!audio.Drivers().WrapperLoaded()) prompts.Log(settings_texts::kAsioLibraryMissing);
    if (request.jack) {
        AsioDriverTester tester(audio.Drivers(), prompts);
        // An explicit --buffer replaces the driver's size after UseAsioOutput has set it, so these
        // two steps must stay in this order.
        UseAsioOutput(settings, tester);  // the driver's own buffer size
        if (request.buffer > 0) settings.ASIObufferSize = request.buffer;
    } else if (request.buffer > 0) {
        settings.MMEbufferSize = request.buffer;
    }
    // The engine is prepared at the requested rate before the output opens.
    studio.engine().Prepare(settings.sampRate);
    if (!audio.Open(settings)) {
        std::fprintf(stderr, "No audio output could be opened: nothing was played.\n");
        return 1;
    }
    MidiDevices* midi = nullptr;
    if (request.midiIn) {
        // MIDI plays the chosen channel, and its controllers move that channel's instrument.
        studio.engine().ActiveChannel = request.channel - 1;
        studio.engine().controllers().EditorChannel = request.channel - 1;
        midi = &studio.midi();
        // A failed open is not fatal: midi stays set, so its log is still flushed while the song
        // plays alone.
        midi->OpenInput(*request.midiIn);
        if (midi->InputOpen())
            std::fprintf(stderr, "MIDI input %s plays channel %d\n", midi->InputName().c_str(), request.channel);
        else
            std::fprintf(stderr, "No MIDI input could be opened: the song plays without it.\n");
    }
    StartSong(studio);
    audio.Play();
    // Cleared before the handler is installed, so an interrupt from an earlier run cannot end this
    // one at once.
    interrupted = false;
    auto previous = std::signal(SIGINT, OnInterrupt);
    // Target in frames. 30 seconds at 44100 Hz is 1323000; no --seconds gives 0, which turns the
    // length check off.
    const long long wanted = static_cast<long long>(request.seconds) * settings.sampRate;
    bool ended = false, stalled = false;
    long long lastFrames = -1;
    auto lastProgress = std::chrono::steady_clock::now();
    while (!interrupted) {
        // Each pass gives the output's events a 50 ms slice, and the end checks below run once per
        // pass.
        audio.Dispatch(std::chrono::milliseconds(50));
        if (midi) midi->FlushLog();
        // The length asked for comes first: a device that takes audio faster than it plays
        // (ALSA's "null") may have reached both by the time this thread looks.
        const long long frames = audio.FramesPlayed();
        if (wanted > 0 && frames >= wanted) break;
        if (!audio.Playing()) {
            ended = true;  // the arrangement is over
            break;
        }
        // A device that stops asking for audio (a JACK server that went away) ends the run.
        const auto now = std::chrono::steady_clock::now();
        // Any change in the frame count restarts the stall clock; only five seconds without a new
        // frame counts as stalled.
        if (frames != lastFrames) {
            lastFrames = frames;
            lastProgress = now;
        } else if (now - lastProgress > std::chrono::seconds(5)) {
            stalled = true;
            break;
        }
    }
    // The previous handler comes back on every way out of the loop, before the stats and Close.
    std::signal(SIGINT, previous);
    // Stats are read before the output is closed.
    if (request.stats) PrintStats(audio);
    audio.Close();
    if (stalled) {
        std::fprintf(stderr, "The audio output stopped asking for audio: playing ended early.\n");
        return 1;
    }
    // A run ended by --seconds or Ctrl-C prints without "to its end"; both return 0.
    std::fprintf(stderr, ended ? "Played %s to its end\n" : "Played %s\n", request.song.c_str());
    return 0;
}

}  // namespace velmoran
