#pragma once
// The subcommands export-midi and import-midi. `args` are the arguments after the command
// name; each returns the process's exit status: 0 done, 1 failed (the reason is on
// stderr), 2 wrong arguments.

#include <string>
#include <vector>

namespace velmoran {

// export-midi SONG OUT.mid: writes the arranged song as a MIDI file.
int ExportMidiCommand(const std::vector<std::string>& args, const char* usage);
// import-midi IN.mid OUT.velm [--into SONG.velm]: reads the MIDI file into a new segment
// of SONG (or of a new song, where it replaces the empty first segment and is arranged)
// and saves the result as OUT.velm. OUT.velm is not written when the import fails.
int ImportMidiCommand(const std::vector<std::string>& args, const char* usage);

}  // namespace velmoran
