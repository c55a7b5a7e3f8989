/*
 * Renders the arrangement offline to a WAV or MP3 file. RenderSong checks the arrangement and
 * shows progress. A RenderSession then takes the engine over, switching it to 16-bit output and
 * rendering slot mode, while PrepareTransport rewinds to the first arrangement entry. RenderBlocks
 * drives the engine one block at a time into a format-specific sink and counts tail blocks once
 * the transport stops playing. Output goes through an AtomicFile that is committed only on
 * success. The session's destructor restores the engine and host settings on every return path.
 */
#include "files/SongRenderer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "common/SafeFile.h"
#include "engine/Timing.h"
#include "files/Mp3Encoder.h"
#include "files/WaveWriter.h"
#include "host/PluginLoader.h"
#include "host/SegmentPluginStates.h"

namespace velmoran {
namespace {

// The host's ProcessLevel for the length of the render; the constructor saves the previous level
// and the destructor puts it back.
constexpr int kOfflineProcessLevel = 4;
constexpr int kProgressEvery = 26;  // blocks per step of the progress animation

// What every render restores on its way out, however it ends.
class RenderSession {
public:
    RenderSession(Engine& engine, TVSTHost& host, Prompts& prompts, BusyState* busy)
        : engine_(engine), host_(host), prompts_(prompts), busy_(busy), level_(host.ProcessLevel) {
        // Set in the constructor, so even an EmptyArrangement return restores the level.
        host_.ProcessLevel = kOfflineProcessLevel;
    }
    ~RenderSession() {
        // Engine state is undone only if Start ran. The saved form is restored before the job is
        // released, so the live output never sees rendering settings.
        if (rendering_) {
            engine_.transport().StopOffline();
            engine_.Slots = SlotMode::Playback;
            engine_.Form = form_;
            job_.reset();  // the live output may render again
            prompts_.ProgressHide();
        }
        host_.ProcessLevel = level_;
    }
    // Takes the engine from the live output first: what follows changes its state.
    void Start() {
        // The job is built from the engine's lock and the busy flag. It lives until the destructor
        // resets it, so the live output stays out for the whole render.
        job_.emplace(engine_.Lock(), busy_, Busy::Rendering);
        rendering_ = true;
        // The form is saved before it is forced to Int16, because the sinks read Int16Output.
        form_ = engine_.Form;
        engine_.Form = OutputForm::Int16;
        engine_.Slots = SlotMode::Rendering;
    }

private:
    Engine& engine_;
    TVSTHost& host_;
    Prompts& prompts_;
    BusyState* busy_;
    int level_;
    std::optional<BusyJob> job_;
    bool rendering_ = false;
    OutputForm form_ = OutputForm::Int16;
};

// Stops playback, restarts the segment's plug-ins, rewinds, and starts from the first
// arrangement entry in song mode.
void PrepareTransport(Engine& engine, Song& song) {
    Transport& transport = engine.transport();
    if (transport.Playing()) transport.Pause();
    transport.SetSongMode(true);
    segment_plugins::Resume(song.Current());
    transport.Rewind();
    transport.SelectSegment(song.arrangement[0]);
}

int TailBlocks(Engine& engine, int frames) {
    // The tail is three times the transport timing's total, in blocks of `frames`, rounded half to
    // even. A total of 20000 with 2048 frames gives 29.3, so 29 blocks.
    return static_cast<int>(RoundHalfEven(3.0 * engine.transport().Timing().total / frames));
}

enum class BlocksEnd { Done, Stopped, Cancelled };

// Renders blocks until the song has ended and the tail is done; `sink` takes each block
// and returns false to stop the render at once. The user may cancel between blocks.
template <typename Sink>
BlocksEnd RenderBlocks(Engine& engine, int frames, Prompts& prompts, Sink&& sink) {
    // The tail is computed once. It shrinks only for blocks rendered after the transport has
    // stopped playing, so the render runs the song plus that many blocks.
    int tail = TailBlocks(engine, frames);
    int count = 0;
    while (tail > 0) {
        engine.RenderBuffer(frames);
        if (!sink(engine.Int16Output())) return BlocksEnd::Stopped;
        // With kProgressEvery at 26, the progress steps once every 26 blocks.
        if (++count > kProgressEvery - 1) {
            count = 0;
            prompts.ProgressStep();
        }
        // Cancel is checked after the sink has taken the block.
        if (prompts.ProgressCancelled()) return BlocksEnd::Cancelled;
        if (!engine.transport().Playing()) --tail;
    }
    return BlocksEnd::Done;
}

// A cancelled render: the unfinished temporary file goes with `file` (its owner discards
// it); a target written in place keeps what reached it.
RenderResult Cancelled(const AtomicFile& file, const std::string& path, Prompts& prompts) {
    // Replaces() tells a temporary file beside the target apart from a target written in place.
    if (file.Replaces())
        prompts.Log("Rendering cancelled: the unfinished file was removed; \"" + path + "\" was left as it was.");
    else
        prompts.Log("Rendering cancelled: \"" + path + "\" is not a regular file and keeps what was written to it.");
    return RenderResult::Cancelled;
}

// Opens the render's file; false after telling the user why it could not be created.
bool OpenTarget(AtomicFile& file, const std::string& path, Prompts& prompts) {
    if (file.Open()) return true;
    prompts.ShowMessage(render_messages::kCannotCreate);
    prompts.Log(FileFailure("Could not create", path, file.Error()));
    return false;
}

RenderResult RenderWav(Engine& engine, const std::string& path, int frames, std::uint32_t limit, Prompts& prompts) {
    AtomicFile file(path);
    if (!OpenTarget(file, path, prompts)) return RenderResult::Failed;
    // The writer is bounded by `limit`. The header is written with the sample rate before any
    // block, and PatchHeader runs once the blocks end, even after a failed write.
    WaveWriter writer(file.Descriptor(), limit);
    engine.transport().StartOffline();
    writer.WriteHeader(static_cast<std::int32_t>(engine.transport().SampleRate()));
    // Nothing more reaches the file once a write failed, so the render stops there; a song
    // that never ends thus stops at the size limit.
    const BlocksEnd end = RenderBlocks(engine, frames, prompts, [&](const std::int16_t* block) {
        writer.AppendBlock(block, frames);
        return !writer.Failed();
    });
    if (end == BlocksEnd::Cancelled) return Cancelled(file, path, prompts);
    writer.PatchHeader();
    // Commit is attempted only when no write failed, so a failed render leaves the previous file.
    if (!writer.Failed() && file.Commit()) return RenderResult::Rendered;
    prompts.ShowMessage(render_messages::kWavWriteProblem);
    if (writer.Full())
        prompts.Log("Rendering stopped: \"" + path + "\" would pass the largest size a WAV file can state (" +
                    std::to_string(limit) + " bytes of audio); the previous file was kept.");
    else
        prompts.Log(FileFailure("Could not write", path, writer.Error() != 0 ? writer.Error() : file.Error()));
    return RenderResult::Failed;
}

RenderResult RenderMp3(Engine& engine, const std::string& path, int frames, int kbps, const std::string& library,
                       Prompts& prompts) {
    AtomicFile target(path);
    if (!OpenTarget(target, path, prompts)) return RenderResult::Failed;
    std::FILE* file = target.Stream();
    bool writeFailed = false;
    int writeError = 0;
    // The first failing write records errno, and every later write is ignored.
    auto write = [&](const std::uint8_t* bytes, int count) {
        if (!writeFailed && count > 0 && std::fwrite(bytes, 1, static_cast<std::size_t>(count), file) != static_cast<std::size_t>(count)) {
            writeFailed = true;
            writeError = errno;
        }
    };
    // The file replaces the previous one only when the whole render succeeded.
    auto finish = [&](RenderResult result) {
        // An encoder failure passes Failed and so never commits, which leaves the previous file.
        if (result == RenderResult::Rendered && !writeFailed && !target.Commit()) {
            writeFailed = true;
            writeError = target.Error();
        }
        if (writeFailed) {
            prompts.ShowMessage(render_messages::kMp3WriteProblem);
            prompts.Log(FileFailure("Could not write", path, writeError));
            result = RenderResult::Failed;
        }
        return result;
    };

    Mp3Encoder encoder(library);
    int values = 0, outputBytes = 0;
    if (const int code = encoder.InitStream(static_cast<int>(engine.transport().SampleRate()), kbps, values, outputBytes);
        code != 0) {
        prompts.ShowMessage(render_messages::kOpenEncoder + std::to_string(code));
        return finish(RenderResult::Failed);
    }
    // The output buffer is four times the size InitStream reports. Each EncodeChunk takes `values`
    // 16-bit values, which is chunkBytes bytes.
    std::vector<std::uint8_t> output(static_cast<std::size_t>(4 * outputBytes));
    const std::size_t chunkBytes = 2 * static_cast<std::size_t>(values);
    // Staging holds one block (frames × 4 bytes, as the memcpy copies) plus the leftover, which is
    // always under chunkBytes. With frames 2048 and values 2304, the first block fills 8192 bytes
    // and encodes one chunk of 4608, leaving 3584. The next fill is 11776, which encodes two
    // chunks and leaves 2560.
    std::vector<std::uint8_t> staging(static_cast<std::size_t>(frames) * 4 + static_cast<std::size_t>(values) * 4);
    std::size_t fill = 0;
    int failure = 0;

    engine.transport().StartOffline();
    const BlocksEnd end = RenderBlocks(engine, frames, prompts, [&](const std::int16_t* block) {
        std::memcpy(staging.data() + fill, block, static_cast<std::size_t>(frames) * 4);
        fill += static_cast<std::size_t>(frames) * 4;
        std::size_t at = 0;
        while (fill - at >= chunkBytes) {
            int produced = 0;
            failure = encoder.EncodeChunk(reinterpret_cast<const std::int16_t*>(staging.data() + at), output.data(),
                                          static_cast<int>(output.size()), produced);
            // The code is kept, so the render reports it after RenderBlocks returns Stopped.
            if (failure != 0) return false;
            write(output.data(), produced);
            at += chunkBytes;
        }
        // The unencoded remainder moves to the front for the next block.
        std::memmove(staging.data(), staging.data() + at, fill - at);
        fill -= at;
        return !writeFailed;  // nothing more would reach the file
    });
    if (end == BlocksEnd::Cancelled) {
        // A cancel closes the encoder without flushing it.
        encoder.CloseStream();
        return Cancelled(target, path, prompts);
    }
    if (failure != 0) {
        prompts.ShowMessage(render_messages::kEncodeChunk + std::to_string(failure));
        encoder.CloseStream();
        return finish(RenderResult::Failed);
    }
    int produced = 0;
    // DeinitStream flushes the encoder's remaining output into the output buffer, and that output
    // is written like the rest.
    if (const int code = encoder.DeinitStream(output.data(), static_cast<int>(output.size()), produced); code != 0) {
        prompts.ShowMessage(render_messages::kFlush + std::to_string(code));
        encoder.CloseStream();
        return finish(RenderResult::Failed);
    }
    write(output.data(), produced);
    encoder.CloseStream();
    return finish(RenderResult::Rendered);
}

}  // namespace

RenderResult RenderSong(Engine& engine, Song& song, TVSTHost& host, const std::string& path,
                        const RenderRequest& request, Prompts& prompts, BusyState* busy) {
    // The session is created first, so its destructor restores the host's level on every return
    // below.
    RenderSession session(engine, host, prompts, busy);
    // The arrangement is empty when its first entry is -1 or names no existing segment.
    if (song.arrangement[0] == -1 || !song.HasSegment(song.arrangement[0])) return RenderResult::EmptyArrangement;
    // The block size is clamped to 1..Engine::kMaxFrames; a request of 0 becomes 1.
    const int frames = std::clamp(request.framesPerBlock, 1, Engine::kMaxFrames);
    prompts.ProgressMessage("Rendering track...");
    prompts.ProgressShow();
    session.Start();
    PrepareTransport(engine, song);
    return request.format == RenderFormat::Wav ? RenderWav(engine, path, frames, request.wavDataLimit, prompts)
                                               : RenderMp3(engine, path, frames, request.kbps, request.encoderLibrary, prompts);
}

RenderResult ChooseAndRenderSong(Engine& engine, Song& song, TVSTHost& host, const RenderRequest& request,
                                 std::string& folder, Prompts& prompts, BusyState* busy) {
    // The same check runs before the dialog, so nothing is asked for an empty arrangement.
    if (song.arrangement[0] == -1 || !song.HasSegment(song.arrangement[0])) return RenderResult::EmptyArrangement;
    FileDialogRequest dialog;
    const bool wav = request.format == RenderFormat::Wav;
    dialog.title = wav ? "Export song as WAV" : "Export song as MP3";
    dialog.filter = wav ? "Wave files (*.wav)|*.wav|All files (*.*)|*.*" : "MP3 files (*.mp3)|*.mp3|All files (*.*)|*.*";
    dialog.defaultExtension = wav ? "wav" : "mp3";
    dialog.fileName = wav ? "velmtrack.wav" : "velmtrack.mp3";
    dialog.initialFolder = folder;
    const auto chosen = prompts.ChooseSaveFile(dialog);
    if (!chosen) return RenderResult::Cancelled;
    // The folder follows the choice even if the render later fails.
    folder = FolderOf(*chosen);
    return RenderSong(engine, song, host, *chosen, request, prompts, busy);
}

}  // namespace velmoran
