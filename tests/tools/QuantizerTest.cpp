#include <gtest/gtest.h>

#include <memory>

#include "app/Studio.h"
#include "support/ScriptedPrompts.h"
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

TEST(Quantizer, DialogResultsFollowTheCheckBoxes) {
    QuantizerChoices choices;
    EXPECT_EQ(choices.Results().startValue, 16);
    EXPECT_EQ(choices.Results().durationValue, 16);
    choices.startValue = 4;
    choices.snapLengths = false;
    choices.durationValue = 8;
    EXPECT_EQ(choices.Results().startValue, 4);
    EXPECT_EQ(choices.Results().durationValue, 32);
}

// The command: a message without a range, nothing on Cancel, the current channel for a
// selection of one channel or none, the selection's channels otherwise, never a frozen one.
TEST(Quantizer, CommandPicksItsChannels) {
    test::ScriptedPrompts prompts;
    Studio studio(prompts);
    EditPath& edits = studio.edits();
    Song& song = studio.song();
    Segment& segment = song.Current();
    for (int c = 0; c < 4; ++c) notes::Add(segment.notes[c], 0, 3, 1, false, -1, -1, 100, 60);
    segment.channels[2].frozen = true;
    int asked = 0;
    const QuantizerDialog dialog = [&]() -> std::optional<QuantizeGrid> {
        ++asked;
        return QuantizeGrid{8, 16};
    };
    const auto steps = [&] {
        std::vector<int> out;
        for (int c = 0; c < 4; ++c) out.push_back(segment.notes[c][0].step);
        return out;
    };

    EditFocus focus;
    focus.channel = 3;
    EXPECT_FALSE(QuantizeSelection(edits, focus, prompts, dialog));
    EXPECT_EQ(prompts.messages, std::vector<std::string>{"No measures selected. First select a range to quantize."});
    EXPECT_EQ(asked, 0);

    focus.selection = {0, 32, 1, 1};
    EXPECT_FALSE(QuantizeSelection(edits, focus, prompts, [] { return std::nullopt; }));
    EXPECT_EQ(steps(), (std::vector<int>{3, 3, 3, 3}));

    ASSERT_TRUE(QuantizeSelection(edits, focus, prompts, dialog));
    EXPECT_EQ(steps(), (std::vector<int>{3, 3, 3, 4}));
    EXPECT_EQ(segment.notes[3][0].length, 2);

    focus.selection = {0, 32, 0, 3};
    ASSERT_TRUE(QuantizeSelection(edits, focus, prompts, dialog));
    EXPECT_EQ(steps(), (std::vector<int>{4, 4, 3, 4}));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(prompts.messages.size(), 1u);
}

}  // namespace
}  // namespace velmoran
