#pragma once
// The undo history: named steps, each holding the image that undoes (or, once undone,
// redoes) it. Bounded in memory, oldest steps dropped first. It also knows the clean point,
// the place in the history where the song was last saved or opened: the song counts as
// modified exactly when the history stands anywhere else.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "tools/SongImage.h"

namespace velmoran {

struct UndoStep {
    std::string name;  // as the Edit menu shows it: "Undo <name>"
    EditScope scope;
    SongImage image;
    // A segment the step added (held empty while it is in the song) or removed (held here
    // while it is out of the song); index -1 when the step left the segment table alone.
    int tableIndex = -1;
    SegmentPtr heldSegment;
    std::vector<PluginPlace> heldReleased;  // places of the held segment (segment -1)
    std::uint64_t id = 0;
    std::size_t bytes = 0;

    void Measure() { bytes = image.Bytes() + (heldSegment ? SegmentBytes(*heldSegment) : 0) + name.size(); }
};

class UndoHistory {
public:
    static constexpr std::size_t kDefaultLimit = std::size_t{256} << 20;

    explicit UndoHistory(std::size_t limitBytes = kDefaultLimit) : limit_(limitBytes) {}

    // Adds a step after the current one; steps that could have been redone are dropped.
    void Push(UndoStep step);
    UndoStep* NextUndo() { return done_ > 0 ? &steps_[done_ - 1] : nullptr; }
    UndoStep* NextRedo() { return done_ < steps_.size() ? &steps_[done_] : nullptr; }
    // After applying NextUndo() / NextRedo().
    void Undone();
    void Redone();
    // The step applied last changed size (its image was swapped).
    void Remeasure(UndoStep& step);

    void MarkClean() { cleanId_ = CurrentId(); }
    // The song as it stands was never saved (a rescued song): no place in the history is clean.
    void ForgetClean();
    bool AtCleanPoint() const { return cleanId_ == CurrentId(); }
    // Empties the history; the song as it stands is the clean point.
    void Clear();

    std::size_t Bytes() const { return bytes_; }
    std::size_t Count() const { return steps_.size(); }
    std::size_t Limit() const { return limit_; }

private:
    // The id of the last applied step, 0 at the start of the history.
    std::uint64_t CurrentId() const { return done_ > 0 ? steps_[done_ - 1].id : baseId_; }
    void Trim();

    std::deque<UndoStep> steps_;
    std::size_t done_ = 0;
    std::size_t bytes_ = 0;
    std::size_t limit_;
    std::uint64_t nextId_ = 1;
    std::uint64_t baseId_ = 0;   // the state before the oldest step kept
    std::uint64_t cleanId_ = 0;
};

}  // namespace velmoran
