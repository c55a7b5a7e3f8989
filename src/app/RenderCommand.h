#pragma once
// `velmoran render SONG OUT.wav|OUT.mp3 [--bitrate 320|224|192|96] [--rate 44100|48000]
// [--buffer FRAMES]`: the song rendered to a file without a window.

#include <string>
#include <vector>

namespace velmoran {

int RenderCommand(const std::vector<std::string>& args, const char* usage);

}  // namespace velmoran
