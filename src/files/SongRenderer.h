#pragma once
// Rendering the arranged song to a WAV or MP3 file through the same engine and render
// loop the sound card is fed by: the whole arrangement from its first entry, then three
// 4/4 bars of tail so reverb and delay die away. Effect slots count by their rendering
// switch, not their playback switch.

#include <cstdint>
#include <string>

#include "common/BusyState.h"
#include "common/Prompts.h"
#include "engine/Engine.h"
#include "files/WaveWriter.h"
#include "host/TVSTHost.h"
#include "song/Song.h"

namespace velmoran {

namespace render_messages {
inline constexpr char kCannotCreate[] = "Error: the file couldn't be created!";
inline constexpr char kOpenEncoder[] = "Error opening MP3 encoding stream ";  // + code
inline constexpr char kEncodeChunk[] = "beEncodeChunk failed ";                // + code
inline constexpr char kFlush[] = "beExitStream failed ";                       // + code
inline constexpr char kWavWriteProblem[] =
    "Warning: there was a problem creating the WAV-file\r\nZaz file may possibly be corrupted.";
inline constexpr char kMp3WriteProblem[] =
    "Warning: there was a problem creating the MP3-file\r\nZaz file may possibly be corrupted.";
}  // namespace render_messages

enum class RenderFormat { Wav, Mp3 };

struct RenderRequest {
    RenderFormat format = RenderFormat::Wav;
    int kbps = 320;                // MP3: 320, 224, 192 or 96
    int framesPerBlock = 2048;     // the output's buffer size
    std::string encoderLibrary = "libmp3lame.so.0";
    // WAV: the most data bytes the file may hold; the render stops when the next block
    // would pass it. The format's own limit unless a test needs a smaller one.
    std::uint32_t wavDataLimit = WaveWriter::kMaxDataBytes;
};

enum class RenderResult { Rendered, EmptyArrangement, Cancelled, Failed };

// Renders to `path` through a temporary file beside it, which replaces the file only when
// the render is complete: a failed or cancelled render leaves the previous file as it was
// and no unfinished file behind. A target that is not a regular file (a pipe, a device) is
// written in place. Messages go through `prompts`, with a log line naming the file and the
// system's reason; the user cancels through `prompts` (Cancelled, with a log line saying
// so). `busy` gets the rendering flag, set under the engine's lock so that the live output
// has left the engine before the render takes it over.
RenderResult RenderSong(Engine& engine, Song& song, TVSTHost& host, const std::string& path,
                        const RenderRequest& request, Prompts& prompts, BusyState* busy = nullptr);

// The "Export song" entries: asks for the file (in `folder`, which follows the choice)
// and renders. Nothing is asked when the arrangement's first entry is empty.
RenderResult ChooseAndRenderSong(Engine& engine, Song& song, TVSTHost& host, const RenderRequest& request,
                                 std::string& folder, Prompts& prompts, BusyState* busy = nullptr);

}  // namespace velmoran
