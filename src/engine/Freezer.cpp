/*
 * Sizes and records a channel freeze by driving the engine offline. It pauses and rewinds the
 * transport and silences the voices, then switches the engine to its freeze output form and the
 * transport to the frozen channel. It then renders buffer by buffer, turning the 16-bit output
 * into floats. Afterwards it restores the form, silences the voices again, resumes the segment's
 * plug-ins and rewinds. UnfreezeChannel asks the user before it clears a frozen channel.
 */
#include "engine/Freezer.h"

#include <algorithm>
#include <chrono>

#include "host/PluginLoader.h"
#include "host/SegmentPluginStates.h"

namespace velmoran {
namespace {
constexpr std::int64_t kMaxFrozenValues = 199'999'999;
constexpr int kProgressEvery = 21;  // buffers
}  // namespace

std::int64_t FreezeLength(const Song& song, int segment, int channel, const TimingTable& timing) {
    // For example, 4 measures reached gives 7 measures; at a timing total of 88,200 this is 7 ×
    // 88,200 × 2 = 1,234,800 floats, two per stereo frame, capped at the maximum.
    const int measures = MeasuresReached(song.At(segment).notes[channel], song.stepsPerMeasure) + 3;
    return std::min<std::int64_t>(static_cast<std::int64_t>(measures) * timing.total * 2, kMaxFrozenValues);
}

bool UnfreezeChannel(Channel& channel, Prompts& prompts) {
    if (!channel.frozen) return false;
    if (prompts.AskYesNo(plugin_messages::kUnfreezeChannel) != Answer::Yes) return false;
    channel.Unfreeze();
    return true;
}

std::optional<std::vector<float>> RecordFreeze(Engine& engine, Song& song, int channel, int framesPerBuffer,
                                               Prompts& prompts, BusyState* busy) {
    Transport& transport = engine.transport();
    // Keeps each buffer within the engine's render limit and above zero, so the loop always makes
    // progress.
    const int frames = std::clamp(framesPerBuffer, 1, Engine::kMaxFrames);
    BusyJob freezing(engine.Lock(), busy, Busy::Freezing);
    if (transport.Playing()) transport.Pause();
    transport.ResetPosition(true, true);
    engine.SilenceAllVoices();
    segment_plugins::Resume(song.Current());

    prompts.ProgressMessage("Freezing channel " + std::to_string(channel + 1) + "...");
    prompts.ProgressShow();
    // The live output form is saved here and put back once rendering ends.
    const OutputForm form = engine.Form;
    engine.Form = OutputForm::Freeze;
    transport.SetFreezingChannel(channel);
    transport.StartOffline();

    const auto count = static_cast<std::size_t>(FreezeLength(song, song.currentSegment, channel, transport.Timing()));
    std::vector<float> recording(count);
    const auto started = std::chrono::steady_clock::now();
    std::size_t produced = 0;
    bool cancelled = false;
    for (int buffer = 1; produced < count; ++buffer) {
        engine.RenderBuffer(frames);
        const std::int16_t* out = engine.Int16Output();
        // Each buffer yields 2 × frames interleaved values; the last one is cut to what is still
        // missing.
        const std::size_t n = std::min(count - produced, static_cast<std::size_t>(2 * frames));
        // Dividing by 32768 maps −32768..32767 onto −1..just under 1.
        for (std::size_t i = 0; i < n; ++i) recording[produced + i] = static_cast<float>(out[i]) / 32768.0f;
        produced += n;
        if (buffer % kProgressEvery == 0) prompts.ProgressStep();
        // Cancellation is only checked while values are still missing, so a cancel after the last
        // buffer still returns the recording.
        if (produced < count && prompts.ProgressCancelled()) {
            cancelled = true;
            break;
        }
    }
    const long elapsed = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
    if (cancelled)
        prompts.Log("Freezing cancelled: channel " + std::to_string(channel + 1) + " was left as it was.");
    else
        prompts.Log("Finished freezing ( " + std::to_string(elapsed) + " ticks )");

    // The restore steps run whether or not the user cancelled.
    transport.StopOffline();
    transport.SetFreezingChannel(-1);
    engine.Form = form;
    engine.SilenceAllVoices();
    segment_plugins::Resume(song.Current());
    transport.Rewind();
    prompts.ProgressHide();
    if (cancelled) return std::nullopt;
    return recording;
}

}  // namespace velmoran
