#include <gtest/gtest.h>

#include <memory>

#include "tools/Quantizer.h"

namespace velmoran {
namespace {

struct QuantizeCase {
    int step, length;      // before
    QuantizeGrid grid;
    int wantStep, wantLength;
};

TEST(Quantizer, SnapsStartsAndLengthsToTheGrid) {
    const QuantizeCase cases[] = {
        {3, 4, {16, 32}, 4, 4},    // ties round up
        {2, 4, {16, 32}, 2, 4},
        {29, 4, {4, 32}, 32, 4},   // lands on the first step of the next measure
        {0, 1, {32, 16}, 0, 2},    // never shorter than one grid unit
        {0, 5, {32, 16}, 0, 6},
        {0, 4, {32, 16}, 0, 4},
        {5, 3, {32, 32}, 5, 3},    // both boxes unchecked: nothing changes
        {7, 9, {8, 4}, 8, 8},
        {6, -1, {16, 16}, 6, -1},  // a drum hit keeps playing to the sample's end
    };
    for (const QuantizeCase& c : cases) {
        auto list = std::make_unique<NoteList>();
        notes::Add(*list, 1, c.step, c.length, false, -1, -1, 100, 60);
        QuantizeNotes(*list, 32, 64, 32, c.grid);
        EXPECT_EQ((*list)[0].step, c.wantStep) << "step " << c.step << " grid " << c.grid.startValue;
        EXPECT_EQ((*list)[0].length, c.wantLength) << "length " << c.length << " grid " << c.grid.durationValue;
        EXPECT_EQ((*list)[0].measure, 1);
    }
}

TEST(Quantizer, LeavesNotesThatStartOutsideTheRange) {
    auto list = std::make_unique<NoteList>();
    notes::Add(*list, 0, 31, 8, false, -1, -1, 100, 60);  // starts before, reaches in
    notes::Add(*list, 2, 1, 3, false, -1, -1, 100, 60);   // starts at the range end
    notes::Add(*list, 1, 1, 3, false, -1, -1, 100, 60);
    QuantizeNotes(*list, 32, 64, 32, {16, 16});
    EXPECT_EQ((*list)[0].step, 31);
    EXPECT_EQ((*list)[0].length, 8);
    EXPECT_EQ((*list)[1].step, 1);
    EXPECT_EQ((*list)[2].step, 2);
    EXPECT_EQ((*list)[2].length, 4);
}

}  // namespace
}  // namespace velmoran
