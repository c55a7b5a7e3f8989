#pragma once
// The controller list of one channel of a segment: a working copy of the channel's
// controller events that the user edits row by row (modify, insert, delete) and that "Ok"
// writes back into the segment as one undo step, "Edit controller list"; "Cancel" drops it. The window shows RowCount() rows of
// four cells; row r shows working entry r - 1.
//
// Entries keep the full parameter index and shown value, so instrument parameters and
// programs above 255 come back unchanged.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "song/Song.h"
#include "tools/EditPath.h"

namespace velmoran {

enum class EventEntryType : std::uint8_t { Controller = 1, Preset = 2, Volume = 3, Pan = 4, None = 255 };

struct EventListEntry {
    std::int32_t position = -1;  // measure * 1000 + tick; -1 = empty
    EventEntryType type = EventEntryType::None;
    std::int32_t parameter = 0;   // the instrument parameter for Controller, else 0
    std::int32_t shownValue = 0;  // 0..127, or the program number for Preset
    double value = 0.0;           // the event's value

    bool Used() const { return position >= 0; }
};

// A segment event as a working entry, and back (the program number of a preset comes from
// the shown value; an entry of no type becomes an event the engine skips).
EventListEntry EntryFromEvent(const ControllerEvent& event);
ControllerEvent EventFromEntry(const EventListEntry& entry, int channel);

class EventListEditor {
public:
    static constexpr int kEntries = limits::kEventEntries;
    static constexpr int kSpareRows = 63;  // empty rows shown after the used ones
    static constexpr std::array<const char*, 4> kColumnTitles = {"Time", "Type", "Value 1", "Value 2"};

    // Loads the channel's events of the segment, sorted by position.
    EventListEditor(EditPath& edits, int segment, int channel);

    // "Controller list for channel "<name>"", the channel number for a name of two
    // characters or less.
    std::string Caption() const;
    int RowCount() const;
    int UsedCount() const;
    // An empty entry for an index outside the list, or once the list is closed.
    const EventListEntry& Entry(int index) const;
    // The four cells of working entry `index`; all blank for an empty entry.
    std::array<std::string, 4> Cells(int index) const;
    // The channel's instrument when it is loaded; the entry dialog lists its parameters and
    // programs.
    TVSTPlugIn* Instrument() const;

    // Shows the entry dialog for a used entry; the edited entry replaces it and the used
    // entries are sorted again. False (and no dialog) for an empty entry or on Cancel.
    using EntryDialog = std::function<std::optional<EventListEntry>(const EventListEntry&)>;
    bool Modify(int index, const EntryDialog& dialog);
    // Moves the entries from `index` on down one place. A used entry is thus duplicated; an
    // empty one becomes a new entry of no type at the play position. Refused (false) when
    // the last entry is used, as it would be lost.
    bool Insert(int index, int playMeasure, int playStep);
    // Removes the entry, moving the later ones up.
    void Delete(int index);

    // Replaces the channel's events in the segment with every used entry, wherever it
    // stands; what does not fit in the segment's list is left out. Closes the list.
    void Ok();
    // Closes the list; the segment stays as it was.
    void Cancel();
    bool Open() const { return !entries_.empty(); }

private:
    // The used entries, gathered at the front in their order, then sorted by position.
    void SortUsed();

    EditPath& edits_;
    Song& song_;
    int segment_;
    int channel_;
    std::vector<EventListEntry> entries_;
};

// The entry dialog's fields: time as measure (1..512), beat (1..steps per measure / 8) and
// sub-tick (0..31), the type, and the value fields of each type. Every setter holds its
// number within the field's range, so a field left blank (0) never makes a negative time.
class EventEntryEdit {
public:
    EventEntryEdit(const EventListEntry& entry, int stepsPerMeasure);

    const EventListEntry& Entry() const { return entry_; }
    int Measure() const { return measure_; }
    int Beat() const { return beat_; }
    int Sub() const { return sub_; }
    int Beats() const { return beats_; }

    void SetTime(int measure, int beat, int sub);
    void SetType(EventEntryType type) { entry_.type = type; }
    // A parameter chosen in the parameter list.
    void SetParameter(int index) { entry_.parameter = index < 0 ? 0 : index; }
    // The controller, volume or pan value field, 0..127.
    void SetLevel(int number);
    // A program chosen in the preset list.
    void SetProgram(int index);

private:
    EventListEntry entry_;
    int beats_;
    int measure_ = 1;
    int beat_ = 1;
    int sub_ = 0;
};

}  // namespace velmoran
