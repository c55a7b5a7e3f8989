/*
 * Turns the window's song-wide and channel-strip controls into named undo steps of the edit path.
 * Each setter runs its change inside `edits_.Run` with a scope naming the parts it touches, and
 * the step's function reports whether anything really changed. Tempo and shuffle first ask through
 * `prompts_` to unfreeze frozen channels, outside any step. Strip setters share `OnStrip`, which
 * targets the current segment and starts again if it moves. As a change listener, the class caches
 * the signature and empties the clipboard when a notice shows it changed.
 */
#include "tools/SongCommands.h"

#include <algorithm>
#include <string>
#include <tuple>

#include "engine/ChannelStrip.h"

namespace velmoran {

// `stepsPerMeasure_` holds the signature the clipboard was filled under, so `Changed` can tell a
// signature change from any other song change.
SongCommands::SongCommands(EditPath& edits, Engine& engine, Clipboard& clipboard, Prompts& prompts)
    : edits_(edits),
      engine_(engine),
      clipboard_(clipboard),
      prompts_(prompts),
      stepsPerMeasure_(edits.song().stepsPerMeasure) {
    edits_.AddListener(this);
}

SongCommands::~SongCommands() { edits_.RemoveListener(this); }

// Only song and song-replaced notices can carry a new signature. A tempo change keeps 32 == 32 and
// leaves the clipboard alone, while 32 becoming 24 (the command, its undo, or a loaded song)
// clears it.
void SongCommands::Changed(const ChangeNotice& notice) {
    if (notice.what != Change::Song && notice.what != Change::SongReplaced) return;
    const int steps = edits_.song().stepsPerMeasure;
    if (steps == stepsPerMeasure_) return;
    stepsPerMeasure_ = steps;
    clipboard_.Clear();
}

// ---- tempo, shuffle, signature

// Frozen audio was rendered at the old timing: it goes, after the user agreed, in the same
// step as the change. Asked before the lock is taken, so the output keeps playing meanwhile.
bool SongCommands::UnfreezeAsked(EditScope& scope) {
    // Adds each frozen channel's settings to the scope, so the step's image holds the frozen audio
    // and undo brings it back. With no frozen channel it returns true without asking, and any
    // answer but Yes declines.
    const Song& song = edits_.song();
    const int frozen = song.CountFrozenChannels();
    if (frozen == 0) return true;
    const std::string question = std::to_string(frozen) +
                                 " channel(s) are frozen to save CPU power.\r\n\r\n"
                                 "Are you sure you wish to \"unfreeze\" these channel(s)?";
    if (prompts_.AskYesNo(question) != Answer::Yes) return false;
    for (int s = 0; s < song.SegmentCount(); ++s)
        for (int c = 0; c < limits::kChannels; ++c)
            if (song.At(s).channels[c].frozen) scope.Settings(s, c);
    return true;
}

namespace {
// Runs inside the step, after the scope has captured every channel it clears.
void UnfreezeAll(Song& song) {
    for (int s = 0; s < song.SegmentCount(); ++s)
        for (Channel& channel : song.At(s).channels)
            if (channel.frozen) channel.Unfreeze();
}
}  // namespace

bool SongCommands::SetTempo(int bpm) {
    // Out-of-range and unchanged tempos return false before the unfreeze question, so a no-op
    // never prompts.
    if (bpm < limits::kMinTempo || bpm > limits::kMaxTempo || bpm == edits_.song().tempo) return false;
    EditScope scope = EditScope{}.Header();
    if (!UnfreezeAsked(scope)) return false;
    return edits_.Run("Tempo", scope, [&](Song& song) {
        UnfreezeAll(song);
        return engine_.SetTempo(bpm);
    });
}

bool SongCommands::TempoDown() {
    // With tempo 65, 55 is below 60 and gives kMinTempo; with tempo 70 the result is exactly 60
    // and is kept.
    const int tempo = edits_.song().tempo - 10;
    return SetTempo(tempo < 60 ? limits::kMinTempo : tempo);
}

// At the maximum this asks for the current tempo, which `SetTempo` refuses as unchanged.
bool SongCommands::TempoUp() { return SetTempo(std::min(edits_.song().tempo + 10, limits::kMaxTempo)); }

bool SongCommands::SetShuffle(double position) {
    // The slider position 0..1 is scaled to the stored integer and clamped, only to detect a
    // no-op. The engine still receives the raw position.
    const int shuffle = std::clamp(static_cast<int>(std::lround(position * limits::kMaxShuffle)), 0, limits::kMaxShuffle);
    if (shuffle == edits_.song().shuffle) return false;
    EditScope scope = EditScope{}.Header();
    if (!UnfreezeAsked(scope)) return false;
    return edits_.Run("Shuffle", scope, [&](Song& song) {
        UnfreezeAll(song);
        return engine_.SetShuffle(position);
    });
}

bool SongCommands::SetTimeSignature(int stepsPerMeasure) {
    if (stepsPerMeasure != limits::kStepsPerMeasure44 && stepsPerMeasure != limits::kStepsPerMeasure34) return false;
    Song& current = edits_.song();
    if (stepsPerMeasure == current.stepsPerMeasure) return false;
    // Notes and events of every segment move, so every whole segment and the header are captured.
    return edits_.Run("Time signature", EditScope{}.Header().AllSegments(current), [&](Song& song) {
        Transport& transport = engine_.transport();
        const int old = song.stepsPerMeasure;
        // The transport is read in the old measure length. For example, measure 2 step 8 at 32
        // steps is absolute step 72, which becomes measure 3 step 0 at 24 steps.
        const int position = AbsoluteStep(transport.Measure(), transport.Step(), old);
        song.ChangeTimeSignature(old, stepsPerMeasure);
        for (int s = 0; s < song.SegmentCount(); ++s) song.RecomputeSegmentLength(s);
        song.RecomputeSongLength();
        engine_.SongHeaderChanged();
        // The play position keeps its place in time, as the notes do.
        transport.Locate(position / stepsPerMeasure, position % stepsPerMeasure);
    });
}

// ---- master volumes

double SongCommands::SetMasterVolume(int side, double grip) {
    // Side 0 is left and 1 is right, and while linked both take the volume. The volume is returned
    // even when the step changed nothing.
    const double volume = channel_strip::MasterVolumeFromGrip(grip);
    edits_.Run("Master volume", EditScope{}.Header(), [&](Song& song) {
        const bool linked = song.masterVolumesLinked;
        const double left = side == 0 || linked ? volume : song.masterVolumeLeft;
        const double right = side == 1 || linked ? volume : song.masterVolumeRight;
        if (left == song.masterVolumeLeft && right == song.masterVolumeRight) return false;
        engine_.SetMasterVolumes(left, right);
        return true;
    });
    return volume;
}

void SongCommands::SetMasterVolumesLinked(bool linked) {
    edits_.Run(linked ? "Link volumes" : "Unlink volumes", EditScope{}.Header(), [&](Song& song) {
        // Returning false when the flag already matches reports no change.
        if (song.masterVolumesLinked == linked) return false;
        song.masterVolumesLinked = linked;
        return true;
    });
}

// ---- channel strips

namespace {
// The strip's stored fields are compared before and after the engine's setter. A record-mode pan
// or volume move that becomes controller events leaves them equal, so no change is reported.
auto StripValues(const Channel& c) {
    return std::make_tuple(c.muted, c.volume, c.pan, c.reverb, c.delayAmount, c.delayMode, c.delayFeedback,
                           c.flanger, c.flangerFrequency, c.gate);
}
}  // namespace

template <typename Set>
int SongCommands::OnStrip(const char* name, int c, Set&& set) {
    // An invalid channel returns 0 without any step.
    if (c < 0 || c >= limits::kChannels) return 0;
    int shown = 0;
    // The render may take over a queued segment between reading the current segment and
    // taking the lock; then the step is made again on the new one.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int segment = edits_.Locked([&] { return edits_.song().currentSegment; });
        bool moved = false;
        // The scope covers only channel `c` of the segment read a moment earlier. If the step
        // finds another current segment, it changes nothing and the loop tries again, at most 3
        // times. After 3 moves, `shown` stays 0.
        edits_.Run(name, EditScope{}.Settings(segment, c), [&](Song& song) {
            if (song.currentSegment != segment) {
                moved = true;
                return false;
            }
            const auto before = StripValues(song.At(segment).channels[c]);
            shown = set();
            return StripValues(song.At(segment).channels[c]) != before;
        });
        if (!moved) break;
    }
    return shown;
}

int SongCommands::SetReverb(int c, double position) {
    return OnStrip("Reverb", c, [&] { return engine_.SetReverb(c, position); });
}

int SongCommands::SetDelayAmount(int c, double position) {
    return OnStrip("Delay", c, [&] { return engine_.SetDelayAmount(c, position); });
}

int SongCommands::SetDelayFeedback(int c, double position) {
    return OnStrip("Delay feedback", c, [&] { return engine_.SetDelayFeedback(c, position); });
}

int SongCommands::SetDelayMode(int c, double position) {
    return OnStrip("Delay mode", c, [&] { return engine_.SetDelayMode(c, position); });
}

int SongCommands::SetFlanger(int c, double position) {
    return OnStrip("Flanger", c, [&] { return engine_.SetFlanger(c, position); });
}

int SongCommands::SetFlangerFrequency(int c, double position) {
    return OnStrip("Flanger frequency", c, [&] { return engine_.SetFlangerFrequency(c, position); });
}

int SongCommands::SetPan(int c, double position) {
    return OnStrip("Pan", c, [&] { return engine_.SetPan(c, position); });
}

int SongCommands::SetVolume(int c, double position) {
    return OnStrip("Volume", c, [&] { return engine_.SetVolume(c, position); });
}

void SongCommands::SetMuted(int c, bool muted) {
    OnStrip(muted ? "Mute" : "Unmute", c, [&] {
        // Mute and gate have no value display, so the setter gives 0.
        engine_.SetMuted(c, muted);
        return 0;
    });
}

void SongCommands::SetGate(int c, int mask) {
    OnStrip("Gate", c, [&] {
        engine_.SetGate(c, mask);
        return 0;
    });
}

void SongCommands::EffectControlReleased(int c) {
    // Not an undo step: it only tells the engine under the edit path's lock.
    if (c < 0 || c >= limits::kChannels) return;
    edits_.Locked([&] { engine_.EffectControlReleased(c); });
}

}  // namespace velmoran
