#pragma once
// Everything the program keeps for its whole run, in one plain object that the desktop
// window, the subcommands and the tests create the same way: the song, the busy state, the
// plug-in host, and the prompts through which the core talks to the user.

#include <string>

#include "common/BusyState.h"
#include "common/Prompts.h"
#include "engine/Engine.h"
#include "files/SongFile.h"
#include "host/PluginLoader.h"
#include "host/TVSTHost.h"
#include "song/Song.h"
#include "tools/PatchBreeder.h"
#include "tools/SegmentCommands.h"

namespace velmoran {

class Studio {
public:
    explicit Studio(Prompts& prompts);

    Song& song() { return song_; }
    Prompts& prompts() { return prompts_; }
    BusyState& busy() { return busy_; }
    TVSTHost& host() { return host_; }
    PluginLoader& plugins() { return plugins_; }
    Engine& engine() { return engine_; }
    PatchBreeder& breeder() { return breeder_; }
    SegmentCommands& segments() { return segments_; }

    // Open Track without dialogs: loads `path` (not silent); segment 0 becomes current
    // and the stored plug-in states are handed back. False when the song stayed as it was.
    bool OpenSong(const std::string& path);
    // Save Track to `path`: takes the plug-in states, then writes.
    bool SaveSongAs(const std::string& path);

    SongFileOptions FileOptions();

private:
    Prompts& prompts_;
    BusyState busy_;
    TVSTHost host_;
    PluginLoader plugins_;
    Song song_;
    Engine engine_;
    PatchBreeder breeder_;
    SegmentCommands segments_;
};

}  // namespace velmoran
