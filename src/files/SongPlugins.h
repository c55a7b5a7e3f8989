#pragma once
// The plug-in passes around the song file: find libraries that moved, give every segment
// its own instances after a load, hand the stored state back to them, and take it from
// them before a save.

#include "common/Prompts.h"
#include "host/PluginLoader.h"
#include "song/Song.h"

namespace velmoran {

// Asks for every stored plug-in library that does not exist ("Please locate ..."); a
// chosen file replaces every equal path in the song. Cancelling keeps the path.
void LocateMissingPlugins(Song& song, Prompts& prompts);
// Asks for one missing library and rewrites matching paths; false when cancelled.
bool LocateMissingPlugin(Song& song, const std::string& missingPath, Prompts& prompts);

// Loads a fresh instance for every instrument and effect whose library exists. A plug-in
// whose id differs from the stored one loses the stored state (and, for an instrument, the
// channel's controller events). A library that fails to load keeps its stored id and
// state, so saving again loses nothing of it; the reason goes to the log.
void LoadSongPlugins(Song& song, PluginLoader& loader);

// Hands the stored state to every loaded plug-in (master slots, then every segment).
void RestorePluginStates(Song& song);

// Stores the state of the master plug-ins and of every channel whose plug-ins are not
// driven by controller events, before a save.
void CaptureChannelStates(Song& song, PluginLoader& loader);

}  // namespace velmoran
