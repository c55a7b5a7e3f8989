#pragma once
// `velmoran play SONG [--seconds N] [--output wave|jack] [--device N] [--buffer FRAMES]
// [--rate 44100|48000] [--resync] [--stats] [--midi-in N [--channel C]]`: the arranged song
// played through the live output without a window, from its first arrangement entry until
// it ends (or N seconds), with a MIDI keyboard playing along on channel C. JACK plays at
// its server's period, whatever --buffer asks for.
// `velmoran play --midi-in list` lists the MIDI input devices.

#include <string>
#include <vector>

namespace velmoran {

int PlayCommand(const std::vector<std::string>& args, const char* usage);

}  // namespace velmoran
