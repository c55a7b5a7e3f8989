#pragma once
// The song-wide settings and the channel strips as the window and the subcommands change
// them: each change is an undo step of the edit path named for its control ("Tempo",
// "Volume", …). A slider drag is one step when the caller wraps it in the edit path's
// BeginGesture / EndGesture.
//
// The strip setters act on the current segment's channel `c` and return what the window's
// value display shows, as the engine's setters do.

#include "common/Prompts.h"
#include "engine/ChangeNotices.h"
#include "engine/Engine.h"
#include "tools/Clipboard.h"
#include "tools/EditPath.h"

namespace velmoran {

class SongCommands final : public ChangeListener {
public:
    SongCommands(EditPath& edits, Engine& engine, Clipboard& clipboard, Prompts& prompts);
    ~SongCommands() override;
    SongCommands(const SongCommands&) = delete;
    SongCommands& operator=(const SongCommands&) = delete;

    // ---- tempo, shuffle, signature. Tempo and shuffle first ask to unfreeze frozen
    // channels; on No nothing changes. False when nothing changed.
    bool SetTempo(int bpm);  // 50..200, anything else is ignored
    bool TempoDown();        // - 10; below 60 gives 50
    bool TempoUp();          // + 10, at most 200
    bool SetShuffle(double position);
    // 32 (4/4) or 24 (3/4) steps per measure: notes and events keep their place in time,
    // lengths and timing follow, and the clipboard is emptied.
    bool SetTimeSignature(int stepsPerMeasure);

    // ---- the master volumes: a grip position 0..1 (top = 1.5); while linked the other side
    // takes the same volume. Returns the volume set.
    double SetMasterVolume(int side, double grip);
    void SetMasterVolumesLinked(bool linked);

    // ---- channel strips
    int SetReverb(int c, double position);
    int SetDelayAmount(int c, double position);
    int SetDelayFeedback(int c, double position);
    int SetDelayMode(int c, double position);
    int SetFlanger(int c, double position);
    int SetFlangerFrequency(int c, double position);
    // Pan and volume are heard at once; while playing in record mode the move is recorded
    // as controller events instead of being stored (no undo step of its own).
    int SetPan(int c, double position);
    int SetVolume(int c, double position);
    void SetMuted(int c, bool muted);
    void SetGate(int c, int mask);
    // An effect control was let go: the channel's effects may idle again.
    void EffectControlReleased(int c);

    // The clipboard's offsets assume the signature they were copied in: whenever the song's
    // signature changes (the command, its undo and redo, another song) it is emptied.
    void Changed(const ChangeNotice& notice) override;

private:
    bool UnfreezeAsked(EditScope& scope);
    // Runs `set` on the current segment's channel `c` as the step `name`.
    template <typename Set>
    int OnStrip(const char* name, int c, Set&& set);

    EditPath& edits_;
    Engine& engine_;
    Clipboard& clipboard_;
    Prompts& prompts_;
    int stepsPerMeasure_;
};

}  // namespace velmoran
