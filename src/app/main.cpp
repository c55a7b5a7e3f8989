// velmoran: the desktop sequencer and its subcommands, which run the same core without a
// window.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/ConsolePrompts.h"
#include "app/MidiCommands.h"
#include "app/PlayCommand.h"
#include "app/RenderCommand.h"
#include "app/PluginInfo.h"
#include "app/Studio.h"
#include "files/SongJson.h"

namespace {

// The same text serves --help, where it goes to stdout, and every argument error, where it follows
// the message on stderr; each subcommand handler receives it for its own errors.
constexpr char kUsage[] = R"(Usage: velmoran [SONG]
       velmoran COMMAND [ARGUMENTS]

Commands:
  info [SONG] [--json]   Print a song (a new song when SONG is left out). With --json the
                         whole song is printed as JSON on stdout and nothing else.
  plugin-info PLUGIN.so [--json]
                         Load a VST 2 plug-in as the program does and describe it: names,
                         counts, programs, parameters, flags, and whether it would be
                         accepted as an instrument and as an effect.
  render SONG OUT.wav|OUT.mp3 [--bitrate 320|224|192|96] [--rate 44100|48000] [--buffer FRAMES]
                         Render the arranged song, with three bars of tail, to a 16-bit
                         stereo WAV file or an MP3 file (default 320 kbit/s, 44100 Hz,
                         2048-frame blocks).
  play SONG [--seconds N] [--output wave|jack] [--device N] [--buffer FRAMES] [--rate 44100|48000]
       [--resync] [--stats] [--midi-in N [--channel C]]
                         Play the arranged song from its first entry until it ends (or for N
                         seconds) through the wave output (ALSA; --device -1 is "default",
                         0 to 9 the listed devices; 2048-frame buffers) or through a running
                         JACK server (its period is the buffer). --resync restarts JACK when
                         playback starts; --stats prints the JACK cycle timings at the end.
                         --midi-in plays along from MIDI input device N (-1: the recommended
                         one; "--midi-in list" lists them) on channel C (1 to 10, default 1).
  export-midi SONG OUT.mid
                         Write the arranged song as a Standard MIDI file (notes only).
  import-midi IN.mid OUT.velm [--into SONG.velm]
                         Read the notes of a MIDI file into a new segment of SONG (or of a
                         new song) and save the result as OUT.velm.
  --help                 Show this text.
  --version              Show the program's version.

Commands run without a window. Messages and log lines go to stderr, and the questions
the program would ask in its window get fixed answers:
  Yes/No questions         Yes (for example "Do you want to save frozen channel(s)?")
  Yes/No/Cancel questions  Cancel (nothing is changed)
  file choosers            cancelled (for example "Please locate ..." for a missing
                           plug-in: the stored path is kept)
A command that fails prints the reason on stderr and exits with status 1; wrong
arguments exit with status 2.
)";

// Takes at most one argument not starting with "--" as the song and any number of "--json";
// anything else, including a second song as in "info a.velm b.velm" (b.velm is rejected), prints
// the usage and returns 2.
int Info(const std::vector<std::string>& args) {
    bool json = false;
    std::string path;
    for (const std::string& arg : args) {
        if (arg == "--json") json = true;
        else if (path.empty() && arg.rfind("--", 0) != 0) path = arg;
        else {
            std::fprintf(stderr, "info: unexpected argument \"%s\"\n%s", arg.c_str(), kUsage);
            return 2;
        }
    }
    velmoran::ConsolePrompts prompts;
    velmoran::Studio studio(prompts);
    // Without a path the song printed is the one the freshly constructed studio holds; a song that
    // cannot be opened ends the command with status 1.
    if (!path.empty() && !studio.OpenSong(path)) return 1;
    velmoran::Song& song = studio.song();
    // The JSON branch writes the text with fwrite, byte for byte and without a trailing newline,
    // and returns before the song length is recomputed.
    if (json) {
        const std::string text = velmoran::SongToJson(song);
        std::fwrite(text.data(), 1, text.size(), stdout);
        return 0;
    }
    song.RecomputeSongLength();
    std::printf("Title:       %s\nArtist:      %s\n", song.info.title.c_str(), song.info.artist.c_str());
    // A measure of 24 steps is shown as 3/4; every other step count is shown as 4/4.
    std::printf("Tempo:       %d BPM, shuffle %d, %s\n", song.tempo, song.shuffle,
                song.stepsPerMeasure == 24 ? "3/4" : "4/4");
    // Counts arrangement entries up to the first -1 or the end: for the arrangement 0, 2, 1, -1, 3
    // the count is 3.
    int arranged = 0;
    while (arranged < static_cast<int>(song.arrangement.size()) && song.arrangement[arranged] != -1) ++arranged;
    std::printf("Segments:    %d, %d arranged, song length %d bars\n", song.SegmentCount(), arranged,
                song.songLength);
    std::printf("Samples:     %d\n", song.SampleCount());
    // Segments are listed numbered from 1; a segment's notes are the sum of the counts of each of
    // its note lists.
    for (int i = 0; i < song.SegmentCount(); ++i) {
        const velmoran::Segment& s = song.At(i);
        int notes = 0;
        for (const auto& list : s.notes) notes += list.Count();
        std::printf("  %4d  %-32s %3d bars, %5d notes, %5d controller events\n", i + 1, s.name.c_str(),
                    s.length, notes, s.events.Count());
    }
    return 0;
}

// Exactly one plug-in path is required; "--json" is accepted and skipped, since the description is
// always printed as JSON, while any other option or a second path returns 2.
int PluginInfo(const std::vector<std::string>& args) {
    std::string path;
    for (const std::string& arg : args) {
        if (arg == "--json") continue;
        if (!path.empty() || arg.rfind("--", 0) == 0) {
            std::fprintf(stderr, "plugin-info: unexpected argument \"%s\"\n%s", arg.c_str(), kUsage);
            return 2;
        }
        path = arg;
    }
    if (path.empty()) {
        std::fprintf(stderr, "plugin-info: no plug-in named\n%s", kUsage);
        return 2;
    }
    velmoran::ConsolePrompts prompts;
    velmoran::Studio studio(prompts);
    // A plug-in slot is taken from the studio's host and given its file before Load is called.
    velmoran::TVSTPlugIn& plugin = studio.host().Add();
    plugin.VSTFile = path;
    // Loading can fail two ways: by throwing, or by returning with the plug-in inactive and the
    // reason in LoadError; both end with status 1.
    try {
        plugin.Load();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    if (!plugin.Active()) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), plugin.LoadError().c_str());
        return 1;
    }
    const std::string text = velmoran::PluginInfoToJson(plugin);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // No arguments at all is a usage error (usage on stderr, status 2); an explicit --help or -h
    // prints it on stdout and succeeds.
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        std::fputs(kUsage, args.empty() ? stderr : stdout);
        return args.empty() ? 2 : 0;
    }
    if (args[0] == "--version") {
        std::printf("velmoran %s\n", VELMORAN_VERSION);
        return 0;
    }
    // The command is copied out before the erase, which destroys the element it was read from;
    // each handler then gets only the arguments after it.
    const std::string command = args[0];
    args.erase(args.begin());
    if (command == "info") return Info(args);
    if (command == "plugin-info") return PluginInfo(args);
    if (command == "render") return velmoran::RenderCommand(args, kUsage);
    if (command == "play") return velmoran::PlayCommand(args, kUsage);
    if (command == "export-midi") return velmoran::ExportMidiCommand(args, kUsage);
    if (command == "import-midi") return velmoran::ImportMidiCommand(args, kUsage);
    // Any other first argument, including an option other than those handled above, is an unknown
    // command with status 2.
    std::fprintf(stderr, "Unknown command \"%s\".\n%s", command.c_str(), kUsage);
    return 2;
}
