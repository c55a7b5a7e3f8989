/*
 * Parses render options, picks WAV or MP3 from the output's extension, and refuses an output that
 * is the same file as the input. It then opens the song in a Studio and prepares the engine at the
 * chosen rate under the edit lock. Engine, song, plug-in host and request go to RenderSong, whose
 * result becomes exit status 0 or 1.
 */
#include "app/RenderCommand.h"

#include <cstdio>

#include "app/CommandLine.h"
#include "app/ConsolePrompts.h"
#include "app/Studio.h"
#include "common/SafeFile.h"
#include "files/SongRenderer.h"

namespace velmoran {
namespace {

// Case-sensitive suffix test; an end longer than the text never matches.
bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

int RenderCommand(const std::vector<std::string>& args, const char* usage) {
    std::vector<std::string> files;
    RenderRequest request;
    // Used when --rate is absent; the rate reaches the engine only through Prepare, not through
    // the request.
    int rate = 44100;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--bitrate") {
            // The range lets 96 to 320 through; the second test keeps only the four listed
            // bitrates, so 128 is refused.
            if (!NumberOption(args, i, 96, 320, request.kbps) ||
                (request.kbps != 320 && request.kbps != 224 && request.kbps != 192 && request.kbps != 96))
                return UsageError("render", "--bitrate takes 320, 224, 192 or 96", usage);
        } else if (arg == "--rate") {
            if (!NumberOption(args, i, 44100, 48000, rate) || (rate != 44100 && rate != 48000))
                return UsageError("render", "--rate takes 44100 or 48000", usage);
        } else if (arg == "--buffer") {
            if (!NumberOption(args, i, 64, 4096, request.framesPerBlock))
                return UsageError("render", "--buffer takes a number of frames from 64 to 4096", usage);
        } else if (arg.rfind("--", 0) == 0) {
            return UsageError("render", "unknown option \"" + arg + "\"", usage);
        } else {
            files.push_back(arg);
        }
    }
    if (files.size() != 2) return UsageError("render", "a song and an output file are needed", usage);
    const std::string& out = files[1];
    // Only all-lower or all-upper extensions count, so "x.Mp3" is refused; a .wav output keeps the
    // format the RenderRequest starts with.
    if (EndsWith(out, ".mp3") || EndsWith(out, ".MP3")) request.format = RenderFormat::Mp3;
    else if (!EndsWith(out, ".wav") && !EndsWith(out, ".WAV"))
        return UsageError("render", "the output file must end in .wav or .mp3", usage);

    if (SameFile(files[0], out))
        return UsageError("render", "the output \"" + out + "\" is the same file as the input \"" + files[0] +
                                     "\"; nothing was written",
                          usage);

    ConsolePrompts prompts;
    Studio studio(prompts);
    if (!studio.OpenSong(files[0])) return 1;
    // Prepare runs inside edits().Locked, as the other engine changes in these commands do.
    studio.edits().Locked([&] { studio.engine().Prepare(rate); });
    const RenderResult result = RenderSong(studio.engine(), studio.song(), studio.host(), out, request, prompts,
                                           &studio.busy());
    // An empty first entry gets its own message; any other failure returns 1 with nothing more
    // printed here.
    if (result == RenderResult::EmptyArrangement) {
        std::fprintf(stderr, "The song's first arrangement entry is empty: nothing was rendered.\n");
        return 1;
    }
    if (result != RenderResult::Rendered) return 1;
    std::fprintf(stderr, "Rendered %s\n", out.c_str());
    return 0;
}

}  // namespace velmoran
