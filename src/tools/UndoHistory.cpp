#include "tools/UndoHistory.h"

namespace velmoran {

namespace {
// No step ever has this id, so a clean point that was dropped can't be reached again.
constexpr std::uint64_t kUnreachable = ~std::uint64_t{0};
}  // namespace

void UndoHistory::Push(UndoStep step) {
    while (steps_.size() > done_) {
        if (steps_.back().id == cleanId_) cleanId_ = kUnreachable;
        bytes_ -= steps_.back().bytes;
        steps_.pop_back();
    }
    step.id = nextId_++;
    step.Measure();
    bytes_ += step.bytes;
    steps_.push_back(std::move(step));
    done_ = steps_.size();
    Trim();
}

void UndoHistory::ForgetClean() { cleanId_ = kUnreachable; }

void UndoHistory::Undone() {
    if (done_ > 0) --done_;
}

void UndoHistory::Redone() {
    if (done_ < steps_.size()) ++done_;
}

void UndoHistory::Remeasure(UndoStep& step) {
    bytes_ -= step.bytes;
    step.Measure();
    bytes_ += step.bytes;
    Trim();
}

void UndoHistory::Clear() {
    steps_.clear();
    done_ = 0;
    bytes_ = 0;
    baseId_ = nextId_++;
    cleanId_ = baseId_;
}

// Oldest steps go first; the last step applied always stays, however large, so that the
// edit just made can be undone.
void UndoHistory::Trim() {
    while (bytes_ > limit_ && done_ > 1) {
        if (baseId_ == cleanId_) cleanId_ = kUnreachable;
        baseId_ = steps_.front().id;
        bytes_ -= steps_.front().bytes;
        steps_.pop_front();
        --done_;
    }
}

}  // namespace velmoran
