#pragma once
// The one way the song, the transport and the plug-in collection change while the program
// runs. An edit builds what it needs before taking the engine lock, writes the song under
// it (so no render is inside the song meanwhile), and frees what it replaced after it;
// then it records an undo step, updates the modified state and tells the listeners.
//
//   edits.Run("Paste", EditScope{}.Notes(segment, channel), [&](Song& song) { ... });
//
// A gesture (a note drag, a slider move) is one undo step: BeginGesture before the first
// move, EndGesture after the last. Everything runs on the user-interface thread; the
// render posts its own changes into Queue(), which DrainNotices hands to the listeners.

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/Prompts.h"
#include "engine/ChangeNotices.h"
#include "engine/Engine.h"
#include "host/PluginLoader.h"
#include "host/PluginNotices.h"
#include "song/Song.h"
#include "tools/UndoHistory.h"

namespace velmoran {

class EditPath {
public:
    EditPath(Song& song, Engine& engine, PluginLoader& loader, std::mutex& engineLock, Prompts& prompts);

    // Runs `body(Song&)` under the engine lock as the undo step `name` touching `scope`.
    // A body returning false changed nothing: no step is kept. Returns what the body did.
    template <typename Body>
    bool Run(std::string_view name, const EditScope& scope, Body&& body) {
        return RunStep(name, scope, std::function<bool(Song&)>([&](Song& song) {
                           if constexpr (std::is_void_v<std::invoke_result_t<Body&, Song&>>) {
                               body(song);
                               return true;
                           } else {
                               return static_cast<bool>(body(song));
                           }
                       }));
    }
    // Changes that are not undone (the transport, view state) but must not meet a render.
    template <typename Body>
    auto Locked(Body&& body) {
        std::lock_guard lock(engineLock_);
        return body();
    }

    // ---- gestures
    void BeginGesture(std::string_view name);
    void EndGesture();
    bool InGesture() const { return gestureDepth_ > 0; }

    // ---- undo and redo
    bool Undo();
    bool Redo();
    bool CanUndo() { return history_.NextUndo() != nullptr; }
    bool CanRedo() { return history_.NextRedo() != nullptr; }
    // The names for the Edit menu's "Undo …" and "Redo …"; empty when there is none.
    std::string UndoName();
    std::string RedoName();
    UndoHistory& History() { return history_; }

    // ---- recording: the render writes notes and events while playing in record mode. The
    // parts it may write are taken when playback starts; when it stops, whatever it wrote
    // is one step "Record" (nothing recorded, no step).
    void BeginRecording(const EditScope& scope);
    void EndRecording();
    bool Recording() const { return recording_; }
    // Every segment's notes and events: what song-mode recording may reach.
    static EditScope RecordingScope(const Song& song);

    // ---- the clean point
    bool Modified() const { return !history_.AtCleanPoint(); }
    // The song was written to its file: this is the clean point now.
    void MarkSaved();
    // The song in memory has no file that holds it (a song rescued after a crash): it counts
    // as modified until it is saved.
    void MarkUnsaved();

    // ---- the segment table
    // A copy of `source` named "<source> copy" with fresh plug-in instances carrying its
    // state; returns the copy's index, -1 when the song holds 1024 segments.
    int DuplicateSegment(int source);
    // Removes a segment from the table and the arrangement (not the only one).
    bool DeleteSegment(int index);
    // Appends a new empty segment; returns its index or -1.
    int NewSegment();
    // Appends `built`, a segment filled outside the song (an imported file), as the undo
    // step `name`; returns its index, -1 when the song holds 1024 segments.
    int AddSegment(std::string_view name, SegmentPtr built);

    // ---- plug-ins: loaded before the lock, placed under it, unloaded after it
    TVSTPlugIn* LoadInstrument(int segment, int channel, const std::string& path);
    TVSTPlugIn* LoadEffect(int segment, int channel, int slot, const std::string& path);  // segment -1: master
    void RemoveInstrument(int segment, int channel);
    void RemoveEffect(int segment, int channel, int slot);
    // Picks a program for a channel's instrument and stores the channel's state; while
    // playback is stopped, the whole segment's stored state is refreshed.
    void ChooseProgram(int segment, int channel, int program);

    // ---- the whole song
    // Puts `built` (a new or opened song whose plug-ins are loaded) in place of the song;
    // the old song's plug-ins are unloaded after the lock. The history is emptied.
    void ReplaceSong(Song& built);

    // ---- change notices
    void AddListener(ChangeListener* listener);
    void RemoveListener(ChangeListener* listener);
    // Tells every listener (user-interface thread).
    void Notify(const ChangeNotice& notice);
    // What the render posted since the last call, to the listeners.
    void DrainNotices();
    // Where the render posts its changes: the engine's queue.
    ChangeQueue& Queue() { return engine_.notices(); }

    // ---- plug-in calls. DrainNotices also delivers what plug-ins asked from any thread and
    // the render's log lines (queued in the host): log lines go to the prompts' log, the
    // calls raise the plug-ins' events here, on the user-interface thread.
    void AddPluginListener(PluginCallListener* listener);
    void RemovePluginListener(PluginCallListener* listener);
    // An instrument's editor moved parameter `index` (the loader wires this at load): unless
    // a listener takes it, the transport records it as a knob move of the instrument's
    // channel while playing in record mode.
    void InstrumentAutomated(TVSTPlugIn& plugin, int index, float value);
    // An instrument's editor began or ended an edit (the loader wires this at load).
    void InstrumentEdit(TVSTPlugIn& plugin, int index, bool begin);

    Song& song() { return song_; }
    std::mutex& EngineLock() { return engineLock_; }
    // How long the last edit, undo or redo held the engine lock (what the render waited).
    std::chrono::nanoseconds LastLockHold() const { return lastLockHold_; }

private:
    bool RunStep(std::string_view name, const EditScope& scope, const std::function<bool(Song&)>& body);
    void Record(std::string_view name, const EditScope& scope, SongImage image, int tableIndex = -1,
                SegmentPtr held = nullptr);
    // Undo and redo are the same swap.
    void Apply(UndoStep& step);
    // Loads instances for the places of `image` that name a library but hold none.
    void LoadMissing(SongImage& image);
    void LoadMissing(Segment& segment, std::vector<PluginPlace>& released);
    void LoadPlace(Channel* channel, PluginSlot* slot);
    // Plug-ins of `before` that the song no longer refers to at the scope's places keep
    // their state in the image and are unloaded.
    void ReleaseDropped(SongImage& image, const std::vector<TVSTPlugIn*>& live);
    void ReleaseAll(Segment& segment, std::vector<PluginPlace>& released);
    void Unload(std::vector<TVSTPlugIn*> plugins);
    // After an undo or redo put stored states back: an instance that stayed in its place but
    // whose stored program or state changed gets them, so it sounds as the song now says.
    void HandBackStates(const SongImage& replaced);
    void AfterChange(const EditScope& scope, bool tableChanged);
    void NotifyScope(const EditScope& scope, bool tableChanged);
    void KeepCurrentSegment();
    void DeliverPluginCall(const PluginNotice& notice);
    // Knob moves of instruments, handed to the transport under one lock.
    void RecordKnobMoves();

    Song& song_;
    Engine& engine_;
    PluginLoader& loader_;
    std::mutex& engineLock_;
    Prompts& prompts_;
    UndoHistory history_;
    std::vector<ChangeListener*> listeners_;
    std::vector<PluginCallListener*> pluginListeners_;
    // While the queue is drained, knob moves wait here for one lock at the end.
    bool draining_ = false;
    std::vector<std::pair<TVSTPlugIn*, int>> knobMoves_;
    bool reportedModified_ = false;
    bool recording_ = false;
    EditScope recordScope_;
    SongImage recordImage_;
    std::chrono::nanoseconds lastLockHold_{0};

    int gestureDepth_ = 0;
    bool gestureHasStep_ = false;
    std::string gestureName_;
};

}  // namespace velmoran
