/*
 * Converts a channel's controller events into fixed-size working entries and back, and runs the
 * controller-list window's editing. The constructor copies the channel's events to the front of
 * entries_, and SortUsed orders them by position. Modify, Insert and Delete change only that
 * vector; the song stays untouched until Ok builds the event list outside the engine lock and
 * writes it through EditPath::Run as one undo step. Ok and Cancel both empty entries_, which is
 * what Open() tests, so every editing call after them is refused. EventEntryEdit keeps the entry
 * dialog's time fields in range and rebuilds the position from them.
 */
#include "tools/EventListEditor.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

#include "host/TVSTPlugIn.h"
#include "tools/PluginLists.h"

namespace velmoran {

namespace {

// A position's tick part splits into beats of 32 ticks: tick 70 is beat 3 (70 / 32 + 1) and
// sub-tick 6 (70 % 32).
constexpr int kTicksPerBeat = 32;
// The segment's last measure: the list makes no event that could never play.
constexpr int kMaxMeasureField = limits::kMaxSegmentLength + 1;

// std::lround rounds halves away from zero, so a value of 0.5 scaled by 127 (63.5) shows as 64.
int Rounded(double v) { return static_cast<int>(std::lround(v)); }

// Characters, not bytes, of a UTF-8 text.
std::size_t CharacterCount(const std::string& text) {
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so a two-byte character
    // counts once.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Text of the Type column; None and any value outside the listed enumerators fall through to "<
// empty >".
const char* TypeText(EventEntryType type) {
    switch (type) {
    case EventEntryType::Controller: return "Controller";
    case EventEntryType::Preset: return "Preset";
    case EventEntryType::Volume: return "Volume";
    case EventEntryType::Pan: return "Pan";
    case EventEntryType::None: break;
    }
    return "< empty >";
}

}  // namespace

EventListEntry EntryFromEvent(const ControllerEvent& event) {
    EventListEntry entry;
    entry.position = event.position;
    entry.value = event.value;
    switch (event.controller) {
    case controller::kPan:
        entry.type = EventEntryType::Pan;
        entry.shownValue = Rounded(event.value * 127.0);
        break;
    case controller::kVolume:
        entry.type = EventEntryType::Volume;
        entry.shownValue = Rounded(event.value * 127.0);
        break;
    case controller::kProgramChange:
        entry.type = EventEntryType::Preset;
        entry.shownValue = Rounded(event.value);
        break;
    default:
        if (event.controller >= 0) {
            entry.type = EventEntryType::Controller;
            entry.parameter = event.controller;
            entry.shownValue = Rounded(event.value * 127.0);
        }
        break;
    }
    return entry;
}

// The event starts as kSkip, which an entry of type None keeps. Preset takes the program from
// shownValue; the other types carry value unchanged, so a level the dialog never touched keeps its
// full precision rather than shownValue / 127.
ControllerEvent EventFromEntry(const EventListEntry& entry, int channel) {
    ControllerEvent event{entry.position, controller::kSkip, 0.0, static_cast<std::uint8_t>(channel)};
    switch (entry.type) {
    case EventEntryType::Controller:
        event.controller = entry.parameter;
        event.value = entry.value;
        break;
    case EventEntryType::Preset:
        event.controller = controller::kProgramChange;
        event.value = entry.shownValue;
        break;
    case EventEntryType::Volume:
        event.controller = controller::kVolume;
        event.value = entry.value;
        break;
    case EventEntryType::Pan:
        event.controller = controller::kPan;
        event.value = entry.value;
        break;
    case EventEntryType::None:
        break;
    }
    return event;
}

// entries_ starts as kEntries empty entries; the channel's events fill the front in the order the
// segment's list holds them.
EventListEditor::EventListEditor(EditPath& edits, int segment, int channel)
    : edits_(edits), song_(edits.song()), segment_(segment), channel_(channel), entries_(kEntries) {
    int loaded = 0;
    for (const ControllerEvent& e : song_.At(segment_).events.Items())
        if (e.channel == channel_) entries_[loaded++] = EntryFromEvent(e);
    SortUsed();
}

// stable_partition gathers the used entries at the front in their current order, with the empty
// ones after them.
void EventListEditor::SortUsed() {
    const auto firstEmpty =
        std::stable_partition(entries_.begin(), entries_.end(), [](const EventListEntry& e) { return e.Used(); });
    const int n = static_cast<int>(firstEmpty - entries_.begin());
    // Each place in turn takes the first of the smallest later entries when that is smaller:
    // the order the list has always shown entries of equal time in. A tree of minima finds
    // that entry in log n steps, so long recordings sort without a wait.
    int size = 1;
    while (size < n) size *= 2;
    std::vector<int> tree(2 * static_cast<std::size_t>(size), -1);
    // Returns the entry with the smaller position; on equal positions the lower index wins, and -1
    // loses to any index.
    const auto better = [&](int a, int b) {
        if (a < 0 || b < 0) return a < 0 ? b : a;
        const std::int32_t pa = entries_[a].position;
        const std::int32_t pb = entries_[b].position;
        return pb < pa || (pb == pa && b < a) ? b : a;
    };
    // Recomputes the minima from the leaf's parent up to the root after the entry at that leaf
    // changed.
    const auto refresh = [&](int leaf) {
        for (int k = (size + leaf) / 2; k >= 1; k /= 2) tree[k] = better(tree[2 * k], tree[2 * k + 1]);
    };
    // Bottom-up range query: both ends climb toward the root, folding in every node that lies
    // wholly inside [from, to).
    const auto smallestIn = [&](int from, int to) {  // [from, to)
        int best = -1;
        for (int l = from + size, r = to + size; l < r; l /= 2, r /= 2) {
            if (l & 1) best = better(best, tree[l++]);
            if (r & 1) best = better(best, tree[--r]);
        }
        return best;
    };
    for (int i = 0; i < n; ++i) tree[size + i] = i;
    for (int k = size - 1; k >= 1; --k) tree[k] = better(tree[2 * k], tree[2 * k + 1]);
    // Traced for positions [5, 3, 3]: at i = 0 the smallest later entry is index 1 (the lower
    // index wins the tie), so the list becomes [3, 5, 3]; at i = 1 index 2 holds 3 < 5, giving [3,
    // 3, 5].
    for (int i = 0; i + 1 < n; ++i) {
        const int smallest = smallestIn(i + 1, n);
        // Only a strictly smaller position swaps, so an entry is never exchanged with an equal
        // one.
        if (entries_[smallest].position < entries_[i].position) {
            std::swap(entries_[i], entries_[smallest]);
            refresh(i);
            refresh(smallest);
        }
    }
}

std::string EventListEditor::Caption() const {
    const std::string& name = song_.At(segment_).channels[channel_].name;
    // A name of two characters or fewer, including an empty one, is replaced by the one-based
    // channel number: channel index 4 shows "5".
    const std::string shown = CharacterCount(name) <= 2 ? std::to_string(channel_ + 1) : name;
    return "Controller list for channel \"" + shown + "\"";
}

int EventListEditor::UsedCount() const {
    return static_cast<int>(
        std::count_if(entries_.begin(), entries_.end(), [](const EventListEntry& e) { return e.Used(); }));
}

// The used entries plus kSpareRows blank rows, never more than kEntries.
int EventListEditor::RowCount() const { return std::min(UsedCount() + kSpareRows, kEntries); }

TVSTPlugIn* EventListEditor::Instrument() const {
    return LoadedInstrument(song_.At(segment_).channels[channel_]);
}

const EventListEntry& EventListEditor::Entry(int index) const {
    static const EventListEntry empty;
    // The function-local static empty entry lets callers read a closed list or an out-of-range
    // index the same way as a real entry.
    return Open() && index >= 0 && index < kEntries ? entries_[index] : empty;
}

std::array<std::string, 4> EventListEditor::Cells(int index) const {
    const EventListEntry& e = Entry(index);
    if (!e.Used()) return {};
    const int tick = e.position % 1000;
    std::array<std::string, 4> cells;
    // Position 2070 shows as "3:3:6": measure 2070 / 1000 + 1, and tick 70 gives beat 3 and
    // sub-tick 6.
    cells[0] = std::to_string(e.position / 1000 + 1) + ":" + std::to_string(tick / kTicksPerBeat + 1) + ":" +
               std::to_string(tick % kTicksPerBeat);
    cells[1] = TypeText(e.type);
    TVSTPlugIn* instrument = Instrument();
    switch (e.type) {
    case EventEntryType::Controller:
        // The parameter's name is shown only when an instrument is loaded and has that parameter;
        // otherwise its number is shown.
        cells[2] = instrument && e.parameter < instrument->numParams() ? ParameterText(*instrument, e.parameter)
                                                                       : std::to_string(e.parameter);
        break;
    case EventEntryType::Preset:
    case EventEntryType::Volume:
    case EventEntryType::Pan:
        break;
    case EventEntryType::None:
        cells[2] = std::to_string(e.parameter);
        break;
    }
    // A preset shows the program's name when its number lies within the loaded instrument's
    // programs; every other case shows the number, such as a volume of 100.
    const bool namedProgram = e.type == EventEntryType::Preset && instrument && e.shownValue >= 0 &&
                              e.shownValue < instrument->numPrograms();
    cells[3] = namedProgram ? ProgramText(*instrument, e.shownValue) : std::to_string(e.shownValue);
    return cells;
}

bool EventListEditor::Modify(int index, const EntryDialog& dialog) {
    if (!Open() || index < 0 || index >= kEntries || !entries_[index].Used()) return false;
    const std::optional<EventListEntry> edited = dialog(entries_[index]);
    if (!edited) return false;
    entries_[index] = *edited;
    // Sorting again moves the edited entry to its new time, so the row that was edited may now
    // show a different entry.
    SortUsed();
    return true;
}

bool EventListEditor::Insert(int index, int playMeasure, int playStep) {
    // The last entry must be empty, because the shift drops it.
    if (!Open() || index < 0 || index >= kEntries || entries_.back().Used()) return false;
    // After the shift, entries_[index] still holds its old entry, which now also stands at index +
    // 1.
    std::move_backward(entries_.begin() + index, entries_.end() - 1, entries_.end());
    // No sort follows, so a new entry can stand after empty ones until the next Modify; Ok writes
    // it regardless.
    if (!entries_[index].Used()) {
        EventListEntry fresh;
        fresh.position = EventPosition(playMeasure, playStep * limits::kTicksPerStep);
        entries_[index] = fresh;
    }
    return true;
}

void EventListEditor::Delete(int index) {
    if (!Open() || index < 0 || index >= kEntries) return;
    // Deleting an empty entry only shifts the later ones up; a fresh empty entry fills the last
    // place.
    std::move(entries_.begin() + index + 1, entries_.end(), entries_.begin() + index);
    entries_.back() = EventListEntry{};
}

void EventListEditor::Ok() {
    if (!Open()) return;
    // As events::Set per entry, built before the lock: an entry at the place of an earlier
    // one sets that event's value.
    std::vector<ControllerEvent> written;
    // The key holds the position in the high 32 bits and the controller in the low 32 bits. Two
    // Volume entries at position 1000 therefore share one key: the first keeps its place in
    // `written`, and the second's value replaces its value.
    std::unordered_map<std::uint64_t, std::size_t> at;
    for (const EventListEntry& entry : entries_) {
        if (!entry.Used()) continue;
        const ControllerEvent e = EventFromEntry(entry, channel_);
        const std::uint64_t key = (std::uint64_t{static_cast<std::uint32_t>(e.position)} << 32) |
                                  static_cast<std::uint32_t>(e.controller);
        if (const auto found = at.find(key); found != at.end()) {
            written[found->second].value = e.value;
        } else {
            at.emplace(key, written.size());
            written.push_back(e);
        }
    }
    // ClearChannel removes the channel's old events, then Append stops at the first event the list
    // refuses, so the entries after it are left out.
    edits_.Run("Edit controller list", EditScope{}.Events(segment_), [&](Song& song) {
        ControllerList& list = song.At(segment_).events;
        events::ClearChannel(list, channel_);
        for (const ControllerEvent& e : written)
            if (!list.Append(e)) break;
    });
    // The list closes whether or not Run kept a step.
    Cancel();
}

void EventListEditor::Cancel() {
    entries_.clear();
    entries_.shrink_to_fit();
}

// beats_ is steps per measure divided by 8, at least 1: 16 steps give 2 beats and 4 steps give 1.
// An empty position (-1) starts the fields at 1:1:0.
EventEntryEdit::EventEntryEdit(const EventListEntry& entry, int stepsPerMeasure)
    : entry_(entry), beats_(std::max(1, stepsPerMeasure / 8)) {
    const int position = std::max(entry.position, 0);
    const int tick = position % 1000;
    SetTime(position / 1000 + 1, tick / kTicksPerBeat + 1, tick % kTicksPerBeat);
}

// Each field is clamped before the position is built: SetTime(0, 0, 40) gives 1:1:31, which is
// position 31.
void EventEntryEdit::SetTime(int measure, int beat, int sub) {
    measure_ = std::clamp(measure, 1, kMaxMeasureField);
    beat_ = std::clamp(beat, 1, beats_);
    sub_ = std::clamp(sub, 0, kTicksPerBeat - 1);
    entry_.position = (measure_ - 1) * 1000 + (beat_ - 1) * kTicksPerBeat + sub_;
}

// SetLevel(200) stores 127 and a value of 1.0; SetLevel(64) gives 64 / 127.0, about 0.504.
void EventEntryEdit::SetLevel(int number) {
    entry_.shownValue = std::clamp(number, 0, 127);
    entry_.value = entry_.shownValue / 127.0;
}

// A program is stored as its number in both fields; EventFromEntry reads it back from shownValue.
void EventEntryEdit::SetProgram(int index) {
    entry_.shownValue = std::max(index, 0);
    entry_.value = entry_.shownValue;
}

}  // namespace velmoran
