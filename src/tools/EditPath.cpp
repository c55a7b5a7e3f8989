/*
 * Runs every edit of the song as an undoable step and keeps plug-in instances in line with the
 * song. RunStep and the segment-table commands take a SongImage of the parts in scope under the
 * engine lock, change the song, and pass the image to Record. Record pushes the image on the
 * history, or merges it into the open step of a gesture. Undo and Redo call Apply, which swaps the
 * stored image with the song's current parts, so one step serves both ways. Plug-ins that leave
 * the song are stored and unloaded outside the lock, and are loaded again from that state before
 * they come back; AfterChange then tells listeners which parts changed.
 */
#include "tools/EditPath.h"

#include <algorithm>
#include <memory>
#include <span>

#include "common/SafeFile.h"
#include "host/SegmentPluginStates.h"
#include "common/Text.h"

namespace velmoran {

namespace {

// The part masks hold one bit per channel, so channel 3 gives 8.
constexpr std::uint16_t Bit(int channel) { return static_cast<std::uint16_t>(1u << channel); }

// Linear search over a list of instances.
bool Contains(const std::vector<TVSTPlugIn*>& plugins, const TVSTPlugIn* plugin) {
    return std::find(plugins.begin(), plugins.end(), plugin) != plugins.end();
}

}  // namespace

EditPath::EditPath(Song& song, Engine& engine, PluginLoader& loader, std::mutex& engineLock, Prompts& prompts)
    : song_(song), engine_(engine), loader_(loader), engineLock_(engineLock), prompts_(prompts) {}

// ---- running a step

bool EditPath::RunStep(std::string_view name, const EditScope& scope, const std::function<bool(Song&)>& body) {
    // Capture and change happen under the engine lock, so the engine never sees the song between
    // the two.
    std::unique_lock lock(engineLock_);
    const auto locked = std::chrono::steady_clock::now();
    SongImage image = Capture(song_, scope);
    // A body that returns false changed nothing: the image is dropped and no step is recorded.
    if (!body(song_)) {
        lock.unlock();
        return false;
    }
    // Plug-ins still in the scope's parts after the change; any instance in the image that is not
    // among them has left the song.
    const std::vector<TVSTPlugIn*> live = PluginsAt(song_, scope);
    MarkKeptPlugins(image, song_);
    // Storing states and unloading plug-ins come after the unlock, so only capture and change
    // count toward the measured hold time.
    lock.unlock();
    lastLockHold_ = std::chrono::steady_clock::now() - locked;
    ReleaseDropped(image, live);
    Record(name, scope, std::move(image));
    AfterChange(scope, false);
    return true;
}

namespace {

// Moves what `extra` holds and `into` lacks into `into`: a gesture keeps, for every part,
// the image taken before its first move.
void MergeImages(UndoStep& into, SongImage& extra, const EditScope& extraScope) {
    SongImage& image = into.image;
    // Each part is taken from `extra` only when the open step lacks it, so the state from before
    // the gesture's first move survives. A drag of three moves therefore undoes to where the first
    // move began.
    if (extra.header && !image.header) image.header = std::move(extra.header);
    if (extra.arrangement && !image.arrangement) image.arrangement = extra.arrangement;
    if (extra.hasSamples && !image.hasSamples) {
        image.samples = std::move(extra.samples);
        image.hasSamples = true;
    }
    if (extra.masterSlots && !image.masterSlots) image.masterSlots = std::move(extra.masterSlots);
    // Segments are matched by table index; a segment new to the step is moved over whole.
    for (SegmentImage& add : extra.segments) {
        auto have = std::find_if(image.segments.begin(), image.segments.end(),
                                 [&](const SegmentImage& s) { return s.parts.segment == add.parts.segment; });
        if (have == image.segments.end()) {
            image.segments.push_back(std::move(add));
            continue;
        }
        SegmentParts& parts = have->parts;
        // Notes and settings are merged channel by channel through the part masks.
        for (int c = 0; c < limits::kChannels; ++c) {
            if ((add.parts.notes & Bit(c)) && !(parts.notes & Bit(c))) {
                have->notes[c] = std::move(add.notes[c]);
                parts.notes |= Bit(c);
            }
            if ((add.parts.settings & Bit(c)) && !(parts.settings & Bit(c))) {
                have->channels[c] = std::move(add.channels[c]);
                parts.settings |= Bit(c);
            }
        }
        if (add.parts.events && !parts.events) {
            have->events = std::move(add.events);
            parts.events = true;
        }
        if (add.parts.meta && !parts.meta) {
            have->name = std::move(add.name);
            have->length = add.length;
            parts.meta = true;
        }
    }
    // Released and kept places are appended, not matched, since each list only records what one
    // move did.
    image.released.insert(image.released.end(), extra.released.begin(), extra.released.end());
    image.kept.insert(image.kept.end(), extra.kept.begin(), extra.kept.end());
    into.scope.Merge(extraScope);
}

}  // namespace

void EditPath::Record(std::string_view name, const EditScope& scope, SongImage image, int tableIndex, SegmentPtr held) {
    // Within a gesture, moves after the first merge into the step on top of the history. A table
    // step, either incoming or on top, always gets a step of its own.
    if (gestureDepth_ > 0 && gestureHasStep_ && tableIndex < 0) {
        UndoStep* open = history_.NextUndo();
        if (open && open->tableIndex < 0) {
            MergeImages(*open, image, scope);
            history_.Remeasure(*open);
            return;
        }
    }
    UndoStep step;
    // Every step of a gesture takes the name given to the outermost BeginGesture.
    step.name = gestureDepth_ > 0 ? gestureName_ : std::string(name);
    step.scope = scope;
    step.image = std::move(image);
    step.tableIndex = tableIndex;
    step.heldSegment = std::move(held);
    history_.Push(std::move(step));
    // Later moves of this gesture merge into the step just pushed.
    if (gestureDepth_ > 0) gestureHasStep_ = true;
}

void EditPath::BeginGesture(std::string_view name) {
    // Gestures nest by depth; only the outermost one sets the name and restarts merging.
    if (gestureDepth_++ == 0) {
        gestureName_ = std::string(name);
        gestureHasStep_ = false;
    }
}

void EditPath::EndGesture() {
    // An EndGesture at depth zero is ignored.
    if (gestureDepth_ > 0 && --gestureDepth_ == 0) gestureHasStep_ = false;
}

// ---- undo and redo

bool EditPath::Undo() {
    // What was recorded so far is a step of its own, and recording goes on after the undo.
    if (recording_) {
        // EndRecording clears recording_, so the inner call takes the normal path: when the take
        // changed notes or events, it is the step undone.
        const EditScope scope = recordScope_;
        EndRecording();
        const bool undone = Undo();
        BeginRecording(scope);
        return undone;
    }
    UndoStep* step = history_.NextUndo();
    // Nothing is undone while a gesture is open, since its step may still grow.
    if (!step || InGesture()) return false;
    // Apply leaves the song's former parts in the step, so the same step is what Redo applies
    // afterwards.
    Apply(*step);
    history_.Undone();
    // A table step also reports the segment table as changed.
    AfterChange(step->scope, step->tableIndex >= 0);
    return true;
}

bool EditPath::Redo() {
    if (recording_) {
        const EditScope scope = recordScope_;
        EndRecording();
        const bool redone = Redo();
        BeginRecording(scope);
        return redone;
    }
    UndoStep* step = history_.NextRedo();
    if (!step || InGesture()) return false;
    Apply(*step);
    history_.Redone();
    AfterChange(step->scope, step->tableIndex >= 0);
    return true;
}

// Empty when there is nothing to undo.
std::string EditPath::UndoName() {
    const UndoStep* step = history_.NextUndo();
    return step ? step->name : std::string();
}

std::string EditPath::RedoName() {
    const UndoStep* step = history_.NextRedo();
    return step ? step->name : std::string();
}

void EditPath::Apply(UndoStep& step) {
    if (step.tableIndex >= 0) {
        // A held segment means the table lacks it: this is the undo of a delete or the redo of a
        // create.
        if (step.heldSegment) {
            // The segment comes back, with instances of its plug-ins made from their state.
            LoadMissing(*step.heldSegment, step.heldReleased);
            std::unique_lock lock(engineLock_);
            SongImage other = Capture(song_, step.scope);
            // Playback pauses before the table changes beneath it.
            if (engine_.transport().Playing()) engine_.transport().Pause();
            song_.InsertSegment(step.tableIndex, std::move(step.heldSegment));
            Restore(song_, step.image);
            KeepCurrentSegment();
            lock.unlock();
            // The step now holds the parts as they were just before, for the way back.
            step.image = std::move(other);
        } else {
            std::unique_lock lock(engineLock_);
            SongImage other = Capture(song_, step.scope);
            if (engine_.transport().Playing()) engine_.transport().Pause();
            // No held segment: the segment at the step's index is taken out and kept in the step.
            // This undoes a create or duplicate, or redoes a delete.
            step.heldSegment = song_.TakeSegment(step.tableIndex);
            Restore(song_, step.image);
            KeepCurrentSegment();
            lock.unlock();
            step.image = std::move(other);
            // Its plug-ins are stored and unloaded after the lock; their places go to heldReleased
            // for the next Apply.
            if (step.heldSegment) ReleaseAll(*step.heldSegment, step.heldReleased);
        }
    } else {
        // Instances the image released are made again from stored state before locking, so Restore
        // puts live plug-ins back.
        LoadMissing(step.image);
        std::unique_lock lock(engineLock_);
        const auto locked = std::chrono::steady_clock::now();
        SongImage other = Capture(song_, step.scope);
        KeepPluginsAs(other, step.image);
        Restore(song_, step.image);
        // Instances that stay in the song get the restored program and state handed back when
        // these differ from before.
        HandBackStates(other);
        if (step.scope.header) engine_.SongHeaderChanged();
        // The engine's own copies of the current segment's strip settings follow the song.
        for (const SegmentParts& parts : step.scope.Segments()) {
            if (parts.segment != song_.currentSegment) continue;
            for (int c = 0; c < limits::kChannels; ++c)
                if (parts.settings & Bit(c)) engine_.StripChanged(c);
        }
        // Taken under the lock, so ReleaseDropped can tell which of the replaced instances are
        // gone.
        const std::vector<TVSTPlugIn*> live = PluginsAt(song_, step.scope);
        lock.unlock();
        lastLockHold_ = std::chrono::steady_clock::now() - locked;
        step.image = std::move(other);
        // Plug-ins of the replaced parts that the restore dropped are stored in the step's new
        // image and unloaded.
        ReleaseDropped(step.image, live);
    }
    // The step's image was swapped, so it is measured again.
    history_.Remeasure(step);
}

// ---- plug-ins of images

namespace {

// What the song file does when it hands a stored state back to a fresh instance.
void StartInstrument(Channel& channel) {
    // A negative stored program is set as program 0.
    channel.plugin->SetProgramNr(std::max(channel.sampleOrProgram, 0));
    PluginLoader::RestoreInstrumentState(channel);
}

void StartEffect(PluginSlot& slot) {
    slot.plugin->SetProgramNr(slot.program);
    PluginLoader::RestoreEffectState(slot);
}

}  // namespace

namespace {

// A slot index below zero stands for the channel's instrument, which has no slot.
PluginSlot* SlotAt(Channel& channel, int slot) { return slot >= 0 ? &channel.slots[slot] : nullptr; }

}  // namespace

// Only an empty place that has a path is loaded; a filled place or one with no path is left alone.
// A failed load leaves the pointer null and keeps the path.
void EditPath::LoadPlace(Channel* channel, PluginSlot* slot) {
    if (slot) {
        if (slot->plugin || slot->path.empty()) return;
        slot->plugin = loader_.LoadEffect(slot->path);
        if (slot->plugin) StartEffect(*slot);
    } else if (channel && !channel->plugin && !channel->pluginPath.empty()) {
        channel->plugin = loader_.LoadInstrument(channel->pluginPath);
        if (channel->plugin) StartInstrument(*channel);
    }
}

// Master slot places have a channel below zero; they are reloaded only if the image holds the
// master slots.
void EditPath::LoadMissing(SongImage& image) {
    for (const PluginPlace& place : image.released) {
        if (place.channel < 0) {
            if (image.masterSlots) LoadPlace(nullptr, &(*image.masterSlots)[place.slot]);
            continue;
        }
        // A segment place is loaded into the image's copy of that channel, and Restore then puts
        // it into the song.
        for (SegmentImage& segment : image.segments) {
            if (segment.parts.segment != place.segment) continue;
            Channel& channel = segment.channels[place.channel];
            LoadPlace(&channel, SlotAt(channel, place.slot));
        }
    }
    // Cleared so that a later release lists its places afresh.
    image.released.clear();
}

// Places from ReleaseAll carry no segment index; the channel and slot are looked up in the held
// segment itself.
void EditPath::LoadMissing(Segment& segment, std::vector<PluginPlace>& released) {
    for (const PluginPlace& place : released) {
        Channel& channel = segment.channels[place.channel];
        LoadPlace(&channel, SlotAt(channel, place.slot));
    }
    released.clear();
}

// A plug-in that leaves the song keeps the state a save would have stored for it: channels
// driven by controller events keep the stored state they have, the others and the master
// slots take the instance's own. Undo brings it back from there, as opening the song would.
void EditPath::ReleaseDropped(SongImage& image, const std::vector<TVSTPlugIn*>& live) {
    // Each instance is unloaded once, even when it appears in more than one place.
    std::vector<TVSTPlugIn*> dropped;
    auto release = [&](TVSTPlugIn*& plugin, PluginState& state, std::int32_t& program, bool keepStored,
                       PluginPlace place) {
        // An instance still live in the song stays; only instances gone from it are released.
        if (!plugin || Contains(live, plugin)) return;
        if (!keepStored) PluginLoader::StoreState(*plugin, state, program);
        if (!Contains(dropped, plugin)) dropped.push_back(plugin);
        plugin = nullptr;
        image.released.push_back(place);
    };
    for (SegmentImage& segment : image.segments) {
        // The events the channel had when the image was taken, or the song's own.
        std::span<const ControllerEvent> events;
        if (segment.parts.events) events = segment.events;
        else if (song_.HasSegment(segment.parts.segment)) events = song_.At(segment.parts.segment).events.Items();
        const int s = segment.parts.segment;
        for (int c = 0; c < limits::kChannels; ++c) {
            // Only channels whose settings are part of the image are looked at.
            if (!(segment.parts.settings & Bit(c))) continue;
            Channel& channel = segment.channels[c];
            // SavesOwnState decides, from the channel and those events, whether the instance's own
            // state is what a save would store.
            const bool keepStored = !segment_plugins::SavesOwnState(channel, c, events);
            // Slot -1 marks the instrument's place.
            release(channel.plugin, channel.state, channel.sampleOrProgram, keepStored, {s, c, -1});
            for (int k = 0; k < limits::kEffectSlots; ++k) {
                PluginSlot& slot = channel.slots[k];
                release(slot.plugin, slot.state, slot.program, keepStored, {s, c, k});
            }
        }
    }
    if (image.masterSlots)
        for (int k = 0; k < limits::kMasterSlots; ++k) {
            PluginSlot& slot = (*image.masterSlots)[k];
            // Master slots always store the instance's own state; their place has no segment or
            // channel.
            release(slot.plugin, slot.state, slot.program, false, {-1, -1, k});
        }
    Unload(std::move(dropped));
}

void EditPath::ReleaseAll(Segment& segment, std::vector<PluginPlace>& released) {
    // Snapshot runs first, while the instances still exist.
    segment_plugins::Snapshot(segment);
    std::vector<TVSTPlugIn*> dropped;
    for (int c = 0; c < limits::kChannels; ++c) {
        Channel& channel = segment.channels[c];
        if (channel.plugin) {
            dropped.push_back(channel.plugin);
            // Places carry segment -1; LoadMissing for a held segment uses only the channel and
            // slot.
            released.push_back({-1, c, -1});
        }
        channel.plugin = nullptr;
        for (int k = 0; k < limits::kEffectSlots; ++k) {
            PluginSlot& slot = channel.slots[k];
            if (slot.plugin) {
                dropped.push_back(slot.plugin);
                released.push_back({-1, c, k});
            }
            slot.plugin = nullptr;
        }
    }
    Unload(std::move(dropped));
}

void EditPath::Unload(std::vector<TVSTPlugIn*> plugins) {
    for (TVSTPlugIn* plugin : plugins) loader_.RemovePlugin(plugin);
}

namespace {

// Two states match when both program data and chunk are equal.
bool SameState(const PluginState& a, const PluginState& b) {
    return a.programData == b.programData && a.chunk == b.chunk;
}

// True when the step recorded that it left the instance at this place.
bool IsKept(const SongImage& image, int segment, int channel, int slot) {
    return std::any_of(image.kept.begin(), image.kept.end(), [&](const PluginPlace& p) {
        return p.segment == segment && p.channel == channel && p.slot == slot;
    });
}

// `kept`: the step left the instance in its place (the image holds no pointer for it).
void HandBackSlot(const PluginSlot& before, PluginSlot& now, bool kept) {
    // An instance different from the earlier one is left alone, unless the step kept it in place.
    if (!now.plugin || (now.plugin != before.plugin && !kept)) return;
    // Nothing to hand back when program and state match.
    if (now.program == before.program && SameState(now.state, before.state)) return;
    StartEffect(now);
}

}  // namespace

// `replaced` is the image of the parts before the restore; segments no longer in the song are
// skipped.
void EditPath::HandBackStates(const SongImage& replaced) {
    for (const SegmentImage& image : replaced.segments) {
        if (!song_.HasSegment(image.parts.segment)) continue;
        Segment& segment = song_.At(image.parts.segment);
        for (int c = 0; c < limits::kChannels; ++c) {
            if (!(image.parts.settings & Bit(c))) continue;
            const Channel& before = image.channels[c];
            Channel& now = segment.channels[c];
            // Same rule as HandBackSlot, applied to the instrument with its program in
            // sampleOrProgram.
            if (now.plugin && (now.plugin == before.plugin || IsKept(replaced, image.parts.segment, c, -1)) &&
                (now.sampleOrProgram != before.sampleOrProgram || !SameState(now.state, before.state)))
                StartInstrument(now);
            for (int k = 0; k < limits::kEffectSlots; ++k)
                HandBackSlot(before.slots[k], now.slots[k], IsKept(replaced, image.parts.segment, c, k));
        }
    }
    if (replaced.masterSlots)
        for (int k = 0; k < limits::kMasterSlots; ++k)
            HandBackSlot((*replaced.masterSlots)[k], song_.masterSlots[k], IsKept(replaced, -1, -1, k));
}

// ---- the segment table

int EditPath::NewSegment() {
    // A negative index means no segment was created, and nothing is recorded.
    std::unique_lock lock(engineLock_);
    const int index = song_.CreateSegment();
    lock.unlock();
    if (index < 0) return -1;
    // A table step with no image; undoing it takes the new segment out and holds it.
    Record("New segment", EditScope{}, SongImage{}, index);
    AfterChange(EditScope{}, true);
    return index;
}

int EditPath::AddSegment(std::string_view name, SegmentPtr built) {
    // Checked before locking; InsertSegment may still refuse, and the unique_lock is released on
    // that return.
    if (!built || song_.SegmentCount() >= limits::kSegments) return -1;
    std::unique_lock lock(engineLock_);
    const int index = song_.SegmentCount();
    if (!song_.InsertSegment(index, std::move(built))) return -1;
    lock.unlock();
    Record(name, EditScope{}, SongImage{}, index);
    AfterChange(EditScope{}, true);
    return index;
}

int EditPath::DuplicateSegment(int source) {
    EndRecording();  // it stops playback
    if (!song_.HasSegment(source) || song_.SegmentCount() >= limits::kSegments) return -1;
    // The block is made for the index the copy will get, at the end of the table.
    SegmentPtr copy = Song::NewSegmentBlock(song_.SegmentCount());
    {
        std::lock_guard lock(engineLock_);
        prompts_.Log("Duping segment " + song_.At(source).name + "...");
        if (engine_.transport().Playing()) engine_.transport().Pause();
        // Snapshot takes the source's current plug-in states, which CopySegmentInto then gives to
        // the copy.
        segment_plugins::Snapshot(song_.At(source));
        Song::CopySegmentInto(song_.At(source), *copy);
    }
    prompts_.Log("VST Program settings saved");
    // For example, "Intro" becomes "Intro copy", cut to the name field's width.
    copy->name = FitToField(copy->name + " copy", limits::kSegmentNameWidth);
    // Every plug-in of the copy is a fresh instance of the source's library that gets the
    // source's stored state; the libraries were accepted once, so no loading messages.
    for (Channel& channel : copy->channels) {
        if (channel.plugin) {
            // When no instance can be made, the channel is left without a plug-in.
            channel.plugin = loader_.FreshInstance(channel.plugin->VSTFile, true);
            if (channel.plugin) StartInstrument(channel);
        }
        for (PluginSlot& slot : channel.slots) {
            if (!slot.plugin) continue;
            slot.plugin = loader_.FreshInstance(slot.plugin->VSTFile, false);
            if (slot.plugin) StartEffect(slot);
        }
    }
    prompts_.Log("VST plugins and settings duped and initialized");
    std::unique_lock lock(engineLock_);
    const int index = song_.SegmentCount();
    song_.InsertSegment(index, std::move(copy));
    lock.unlock();
    Record("Duplicate segment", EditScope{}, SongImage{}, index);
    AfterChange(EditScope{}, true);
    return index;
}

bool EditPath::DeleteSegment(int index) {
    EndRecording();  // it stops playback
    // A song always keeps at least one segment.
    if (song_.SegmentCount() <= 1 || !song_.HasSegment(index)) return false;
    // Arrangement and header are captured so Apply restores them along with the table.
    EditScope scope = EditScope{}.Arrangement().Header();
    std::unique_lock lock(engineLock_);
    if (engine_.transport().Playing()) engine_.transport().Pause();
    SongImage image = Capture(song_, scope);
    SegmentPtr removed = song_.RemoveSegment(index);
    // For example, deleting from five segments with segment 4 current makes segment 3 current.
    KeepCurrentSegment();
    lock.unlock();
    std::vector<PluginPlace> released;
    ReleaseAll(*removed, released);
    Record("Delete segment", scope, std::move(image), index, std::move(removed));
    // Record has just pushed this table step, so it is the next to undo; the released places
    // travel with it.
    history_.NextUndo()->heldReleased = std::move(released);
    AfterChange(scope, true);
    return true;
}

void EditPath::KeepCurrentSegment() {
    // Clamps to the table; with no segments the current index becomes 0.
    if (song_.currentSegment >= song_.SegmentCount()) song_.currentSegment = song_.SegmentCount() - 1;
    if (song_.currentSegment < 0) song_.currentSegment = 0;
}

// ---- plug-ins

TVSTPlugIn* EditPath::LoadInstrument(int segment, int channelIndex, const std::string& path) {
    // The library is loaded before the step, outside the engine lock; a missing file or a failed
    // load changes nothing.
    if (!song_.HasSegment(segment) || !FileExists(path)) return nullptr;
    TVSTPlugIn* plugin = loader_.LoadInstrument(path);
    if (!plugin) return nullptr;
    const std::string name = FitToField(Cp1252ToUtf8(plugin->GetEffectName()), limits::kChannelNameWidth);
    Run("Load instrument", EditScope{}.Settings(segment, channelIndex).Events(segment), [&](Song& song) {
        Segment& s = song.At(segment);
        Channel& channel = s.channels[channelIndex];
        // The scope includes the segment's events because the channel's controller events are
        // cleared here.
        events::ClearChannel(s.events, channelIndex);
        const std::string oldName = channel.plugin ? channel.plugin->GetEffectName() : "";
        channel.state.Clear();
        channel.kind = ChannelKind::Vsti;
        channel.pluginPath = path;
        channel.pluginId = plugin->UniqueId();
        channel.plugin = plugin;
        // A program of -1 becomes 0 before it is set on the instance.
        if (channel.sampleOrProgram == -1) channel.sampleOrProgram = 0;
        plugin->SetProgramNr(channel.sampleOrProgram);
        channel.canReplace = plugin->Has(TEffOption::eoCanReplacing);
        // The name changes only when it is still the default, such as "3" for channel index 2, or
        // the former instrument's name as cut to the field or in full.
        if (channel.name == std::to_string(channelIndex + 1) ||
            (!oldName.empty() && channel.name == FitToField(Cp1252ToUtf8(oldName), limits::kChannelNameWidth)) ||
            (!oldName.empty() && channel.name == oldName))
            channel.name = name;
    });
    return plugin;
}

TVSTPlugIn* EditPath::LoadEffect(int segment, int channel, int slotIndex, const std::string& path) {
    if (segment >= 0 && !song_.HasSegment(segment)) return nullptr;
    TVSTPlugIn* plugin = loader_.LoadEffect(path);
    if (!plugin) return nullptr;
    // A segment below zero addresses the master slots.
    EditScope scope = segment < 0 ? EditScope{}.MasterSlots() : EditScope{}.Settings(segment, channel);
    Run("Load effect", scope, [&](Song& song) {
        PluginSlot& slot = segment < 0 ? song.masterSlots[slotIndex] : song.At(segment).channels[channel].slots[slotIndex];
        // The slot is reset before placing, so no field of the former effect remains.
        slot = PluginSlot{};
        PluginLoader::PlaceEffect(slot, *plugin, path);
    });
    return plugin;
}

void EditPath::RemoveInstrument(int segment, int channelIndex) {
    if (!song_.HasSegment(segment)) return;
    Run("Unload instrument", EditScope{}.Settings(segment, channelIndex).Events(segment), [&](Song& song) {
        Segment& s = song.At(segment);
        Channel& channel = s.channels[channelIndex];
        // With no instrument loaded the body reports no change.
        if (!channel.plugin) return false;
        events::ClearChannel(s.events, channelIndex);
        channel.state.Clear();
        channel.plugin = nullptr;
        return true;
    });
}

void EditPath::RemoveEffect(int segment, int channel, int slotIndex) {
    if (segment >= 0 && !song_.HasSegment(segment)) return;
    EditScope scope = segment < 0 ? EditScope{}.MasterSlots() : EditScope{}.Settings(segment, channel);
    Run("Remove effect", scope, [&](Song& song) {
        PluginSlot& slot = segment < 0 ? song.masterSlots[slotIndex] : song.At(segment).channels[channel].slots[slotIndex];
        // A slot with neither instance nor path is already empty.
        if (!slot.plugin && slot.path.empty()) return false;
        slot = PluginSlot{};
        return true;
    });
}

void EditPath::ChooseProgram(int segment, int channelIndex, int program) {
    if (!song_.HasSegment(segment) || !song_.At(segment).channels[channelIndex].plugin) return;
    const bool playing = engine_.transport().Playing();
    EditScope scope = EditScope{}.Settings(segment, channelIndex);
    // When stopped, Snapshot below covers all channels of the segment, so the scope adds every
    // channel's settings.
    if (!playing) scope.Add({segment, 0, kAllChannels, false, false});
    Run("Choose program", scope, [&](Song& song) {
        Segment& s = song.At(segment);
        Channel& channel = s.channels[channelIndex];
        channel.plugin->SetProgramNr(program);
        channel.sampleOrProgram = program;
        // The channel's stored state follows the new program, so undo and save both see it.
        segment_plugins::StoreChannelState(channel);
        if (!playing) segment_plugins::Snapshot(s);
    });
}

// ---- the whole song

void EditPath::ReplaceSong(Song& built) {
    EndRecording();
    std::unique_lock lock(engineLock_);
    if (engine_.transport().Playing()) engine_.transport().Pause();
    // After the swap `built` holds the old song; the caller receives it back.
    std::swap(song_, built);
    KeepCurrentSegment();
    // Timing is recomputed for the new song at the current sample rate.
    engine_.transport().RecomputeTiming(engine_.transport().SampleRate());
    lock.unlock();
    // `built` holds the old song now: its plug-ins go, unless the new song took them over.
    std::vector<TVSTPlugIn*> keep;
    // Every instance the new song uses, in its segments and its master slots.
    for (int s = 0; s < song_.SegmentCount(); ++s) song_.ForEachPlugin(s, [&](TVSTPlugIn* p) { keep.push_back(p); });
    for (const PluginSlot& slot : song_.masterSlots)
        if (slot.plugin) keep.push_back(slot.plugin);
    std::vector<TVSTPlugIn*> dropped;
    auto drop = [&](TVSTPlugIn* p) {
        // Each old instance is unloaded once, and only if the new song does not use it.
        if (p && !Contains(keep, p) && !Contains(dropped, p)) dropped.push_back(p);
    };
    for (int s = 0; s < built.SegmentCount(); ++s) built.ForEachPlugin(s, drop);
    for (const PluginSlot& slot : built.masterSlots) drop(slot.plugin);
    Unload(std::move(dropped));
    // History steps describe the old song, so they are cleared.
    history_.Clear();
    reportedModified_ = false;
    Notify({Change::SongReplaced});
    Notify({Change::Modified});
}

void EditPath::MarkUnsaved() {
    // Listeners are told only when the reported state flips.
    history_.ForgetClean();
    if (!reportedModified_) {
        reportedModified_ = true;
        Notify({Change::Modified});
    }
}

void EditPath::MarkSaved() {
    // As in MarkUnsaved, the notice goes out only on a flip.
    history_.MarkClean();
    if (reportedModified_) {
        reportedModified_ = false;
        Notify({Change::Modified});
    }
}

// ---- notices

void EditPath::AddListener(ChangeListener* listener) {
    // Null and duplicate listeners are ignored.
    if (listener && std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
        listeners_.push_back(listener);
}

void EditPath::RemoveListener(ChangeListener* listener) {
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

void EditPath::Notify(const ChangeNotice& notice) {
    // A listener may remove itself while being told.
    const std::vector<ChangeListener*> listeners = listeners_;
    for (ChangeListener* listener : listeners) listener->Changed(notice);
}

void EditPath::DrainNotices() {
    bool transportChanged = false;
    engine_.notices().Drain([&](const ChangeNotice& notice) {
        // Records whether any engine notice concerned the transport, for the check below.
        transportChanged = transportChanged || notice.what == Change::Transport;
        Notify(notice);
    });
    // While draining, InstrumentAutomated only queues knob moves; RecordKnobMoves then takes them
    // all under one lock.
    draining_ = true;
    loader_.Host().Notices().Drain([&](const PluginNotice& notice) { DeliverPluginCall(notice); });
    draining_ = false;
    RecordKnobMoves();
    // The song-end pause stops recording as a pause from the window does.
    if (recording_ && transportChanged && !Locked([&] { return engine_.transport().Playing(); })) EndRecording();
}

// ---- plug-in calls

void EditPath::AddPluginListener(PluginCallListener* listener) {
    if (listener && std::find(pluginListeners_.begin(), pluginListeners_.end(), listener) == pluginListeners_.end())
        pluginListeners_.push_back(listener);
}

void EditPath::RemovePluginListener(PluginCallListener* listener) {
    pluginListeners_.erase(std::remove(pluginListeners_.begin(), pluginListeners_.end(), listener),
                           pluginListeners_.end());
}

void EditPath::DeliverPluginCall(const PluginNotice& notice) {
    // Log notices go to the prompts without looking up the plug-in.
    if (notice.what == PluginCall::Log) {
        prompts_.Log(notice.text);
        return;
    }
    // A plug-in freed since it called is no one's business any more.
    TVSTPlugIn* plugin = loader_.Host().BySerial(notice.plugin);
    if (!plugin) return;
    // Copied so a listener may remove itself during delivery.
    const std::vector<PluginCallListener*> listeners = pluginListeners_;
    switch (notice.what) {
        case PluginCall::Automate:
            if (plugin->OnAudioMasterAutomate) plugin->OnAudioMasterAutomate(*plugin, notice.index, notice.value);
            break;
        case PluginCall::BeginEdit:
            if (plugin->OnAudioMasterBeginEdit) plugin->OnAudioMasterBeginEdit(*plugin, notice.index);
            break;
        case PluginCall::EndEdit:
            if (plugin->OnAudioMasterEndEdit) plugin->OnAudioMasterEndEdit(*plugin, notice.index);
            break;
        case PluginCall::Idle:
            if (plugin->OnAudioMasterIdle) plugin->OnAudioMasterIdle(*plugin);
            break;
        case PluginCall::NeedIdle:
            if (plugin->OnAudioMasterNeedIdle) plugin->OnAudioMasterNeedIdle(*plugin);
            break;
        case PluginCall::UpdateDisplay:
            if (plugin->OnAudioMasterUpdateDisplay) plugin->OnAudioMasterUpdateDisplay(*plugin);
            for (PluginCallListener* listener : listeners) listener->DisplayChanged(*plugin);
            break;
        case PluginCall::SizeWindow:
            // Size requests count only for plug-ins with an editor window.
            if (!plugin->HasEditorWindow) break;
            if (plugin->OnSizeWindow) plugin->OnSizeWindow(*plugin);
            for (PluginCallListener* listener : listeners) listener->SizeRequested(*plugin);
            break;
        // Handled above.
        case PluginCall::Log:
            break;
    }
}

void EditPath::InstrumentAutomated(TVSTPlugIn& plugin, int index, float value) {
    // This instrument reports two parameters it moves itself all the time.
    if (plugin.uID() == "VGRD" && (index == 88 || index == 89)) return;
    // Copied so a listener may remove itself during the call.
    const std::vector<PluginCallListener*> listeners = pluginListeners_;
    bool taken = false;
    // Every listener is asked, even after one has taken the move; if any takes it, the move is not
    // queued.
    for (PluginCallListener* listener : listeners) taken = listener->ParameterAutomated(plugin, index, value) || taken;
    if (taken) return;
    knobMoves_.emplace_back(&plugin, index);
    // Outside DrainNotices the move is recorded at once; during draining it waits for the batch.
    if (!draining_) RecordKnobMoves();
}

void EditPath::InstrumentEdit(TVSTPlugIn& plugin, int index, bool begin) {
    const std::vector<PluginCallListener*> listeners = pluginListeners_;
    for (PluginCallListener* listener : listeners) listener->EditGesture(plugin, index, begin);
}

void EditPath::RecordKnobMoves() {
    if (knobMoves_.empty()) return;
    Locked([&] {
        // The channel whose instrument moved, in the segment playing now.
        const Segment& current = song_.Current();
        // Only the first channel of the current segment using that instance counts; moves of
        // plug-ins found there in no channel are dropped.
        for (const auto& [plugin, index] : knobMoves_)
            for (int c = 0; c < limits::kChannels; ++c)
                if (current.channels[c].plugin == plugin) {
                    engine_.transport().KnobMoved(c, index);
                    break;
                }
    });
    // Cleared, recorded or not, so no move is reported twice.
    knobMoves_.clear();
}

// ---- recording

EditScope EditPath::RecordingScope(const Song& song) {
    EditScope scope;
    // Every segment's notes of all channels and its events, with no settings or meta; EndRecording
    // compares only these.
    for (int s = 0; s < song.SegmentCount(); ++s) scope.Add({s, kAllChannels, 0, true, false});
    return scope;
}

void EditPath::BeginRecording(const EditScope& scope) {
    // A take already running is ended first and becomes its own step.
    if (recording_) EndRecording();
    std::lock_guard lock(engineLock_);
    recordScope_ = scope;
    // The image from before the take, later recorded as its undo state.
    recordImage_ = Capture(song_, scope);
    recording_ = true;
}

namespace {

bool SameNote(const NoteEvent& a, const NoteEvent& b) {
    // Notes match field by field.
    return a.used == b.used && a.measure == b.measure && a.step == b.step && a.pitch == b.pitch &&
           a.velocity == b.velocity && a.length == b.length && a.sample == b.sample && a.fit == b.fit &&
           a.variation == b.variation;
}

bool SameEvent(const ControllerEvent& a, const ControllerEvent& b) {
    return a.position == b.position && a.controller == b.controller && a.value == b.value && a.channel == b.channel;
}

bool SameRecordedParts(const SongImage& a, const SongImage& b) {
    // Images of one scope list segments in the same order, so they are compared pairwise, on
    // events and on each channel's notes only.
    if (a.segments.size() != b.segments.size()) return false;
    for (std::size_t i = 0; i < a.segments.size(); ++i) {
        const SegmentImage& x = a.segments[i];
        const SegmentImage& y = b.segments[i];
        if (!std::equal(x.events.begin(), x.events.end(), y.events.begin(), y.events.end(), SameEvent)) return false;
        for (int c = 0; c < limits::kChannels; ++c)
            if (!std::equal(x.notes[c].begin(), x.notes[c].end(), y.notes[c].begin(), y.notes[c].end(), SameNote))
                return false;
    }
    return true;
}

}  // namespace

void EditPath::EndRecording() {
    if (!recording_) return;
    // Cleared first, so a second call returns at once.
    recording_ = false;
    std::unique_lock lock(engineLock_);
    SongImage now = Capture(song_, recordScope_);
    lock.unlock();
    // A take that changed no note or event leaves no step.
    if (SameRecordedParts(now, recordImage_)) {
        recordImage_ = SongImage{};
        return;
    }
    Record("Record", recordScope_, std::move(recordImage_));
    recordImage_ = SongImage{};
    // Listeners hear about the recorded parts only when a step was recorded.
    AfterChange(recordScope_, false);
}

void EditPath::AfterChange(const EditScope& scope, bool tableChanged) {
    NotifyScope(scope, tableChanged);
    // Modified is compared with what listeners were last told, so they hear only flips.
    if (Modified() != reportedModified_) {
        reportedModified_ = Modified();
        Notify({Change::Modified});
    }
}

void EditPath::NotifyScope(const EditScope& scope, bool tableChanged) {
    // The notice fields are narrow: segment as 16-bit, channel as 8-bit.
    auto s16 = [](int v) { return static_cast<std::int16_t>(v); };
    auto c8 = [](int v) { return static_cast<std::int8_t>(v); };
    // A table change or an arrangement change both show as a change of segments.
    if (tableChanged || scope.arrangement) Notify({Change::Segments});
    if (scope.header) Notify({Change::Song});
    if (scope.samples) Notify({Change::Samples});
    if (scope.masterSlots) Notify({Change::Plugins, -1, -1});
    for (const SegmentParts& parts : scope.Segments()) {
        // Meta covers a segment's name and length.
        if (parts.meta) Notify({Change::Segments, s16(parts.segment)});
        if (parts.events) Notify({Change::Events, s16(parts.segment), -1});
        for (int c = 0; c < limits::kChannels; ++c) {
            if (parts.notes & Bit(c)) Notify({Change::Notes, s16(parts.segment), c8(c)});
            if (parts.settings & Bit(c)) Notify({Change::Channel, s16(parts.segment), c8(c)});
        }
    }
}

}  // namespace velmoran
