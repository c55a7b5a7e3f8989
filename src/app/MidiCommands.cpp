/*
 * Runs the MIDI subcommands on a Studio that uses ConsolePrompts. Export opens the song and writes
 * it as MIDI. Import can open a base song, adds the MIDI file as a segment and saves under the
 * output name. Both refuse an output that names the same file as their input before anything is
 * loaded, and return 1 when opening, converting or saving fails.
 */
#include "app/MidiCommands.h"

#include <cstdio>

#include "app/CommandLine.h"
#include "app/ConsolePrompts.h"
#include "app/Studio.h"
#include "common/SafeFile.h"
#include "files/MidiFile.h"

namespace velmoran {

int ExportMidiCommand(const std::vector<std::string>& args, const char* usage) {
    if (args.size() != 2) return UsageError("export-midi", "needs SONG and OUT.mid", usage);
    // Checked before anything is opened, so a clash loads nothing and writes nothing.
    if (SameFile(args[0], args[1]))
        return UsageError("export-midi", "the output \"" + args[1] + "\" is the same file as the input \"" + args[0] +
                                     "\"; nothing was written",
                          usage);
    ConsolePrompts prompts;
    Studio studio(prompts);
    if (!studio.OpenSong(args[0])) return 1;
    return ExportMidi(studio.song(), args[1], prompts) ? 0 : 1;
}

int ImportMidiCommand(const std::vector<std::string>& args, const char* usage) {
    std::vector<std::string> paths;
    std::string into;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // A trailing --into with no value falls through to the "--" test and is reported as
        // unexpected.
        if (args[i] == "--into" && i + 1 < args.size()) into = args[++i];
        else if (args[i].rfind("--", 0) == 0) return UsageError("import-midi", "unexpected argument \"" + args[i] + "\"", usage);
        else paths.push_back(args[i]);
    }
    if (paths.size() != 2) return UsageError("import-midi", "needs IN.mid and OUT.velm", usage);
    // Saving back into the song given with --into is how a song is updated; the MIDI file
    // must not be overwritten.
    if (SameFile(paths[0], paths[1]))
        return UsageError("import-midi", "the output \"" + paths[1] + "\" is the same file as the input \"" + paths[0] +
                                     "\"; nothing was written",
                          usage);
    ConsolePrompts prompts;
    Studio studio(prompts);
    // Without --into the import goes into the song the Studio was built with.
    if (!into.empty() && !studio.OpenSong(into)) return 1;
    EditPath& edits = studio.edits();
    if (studio.ImportMidi(paths[0]) != MidiImportResult::Imported) return 1;
    if (into.empty()) {
        // A new song: the import takes the place of the empty first segment and is played.
        edits.DeleteSegment(0);
        edits.Run("Arrange", EditScope{}.Arrangement(), [](Song& song) { song.arrangement[0] = 0; });
        edits.Locked([&] { studio.engine().transport().SelectSegment(0); });
    }
    // Reached only after a successful import, so OUT is never written when the import fails.
    return studio.SaveSongAs(paths[1]) ? 0 : 1;
}

}  // namespace velmoran
