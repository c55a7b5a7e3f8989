#pragma once
// Field-by-field comparison of two songs: the JSON view covers the documented fields;
// the rest (audio, state blocks, rate ratio, frozen audio) is compared here directly.

#include <gtest/gtest.h>

#include "files/SongJson.h"
#include "song/Song.h"

namespace velmoran::test {

// Shows where two long texts first differ instead of printing them whole.
inline ::testing::AssertionResult SameText(const std::string& a, const std::string& b) {
    if (a == b) return ::testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    const std::size_t from = at < 60 ? 0 : at - 60;
    return ::testing::AssertionFailure() << "first difference at " << at << ":\n  " << a.substr(from, 120)
                                         << "\n  " << b.substr(from, 120);
}

inline void ExpectSameSong(const Song& a, const Song& b) {
    EXPECT_TRUE(SameText(SongToJson(a), SongToJson(b)));
    for (int k = 0; k < limits::kSamples; ++k) {
        EXPECT_EQ(a.samples[k].audio, b.samples[k].audio) << "sample " << k;
        EXPECT_EQ(a.samples[k].rateRatio, b.samples[k].rateRatio) << "sample " << k;
        EXPECT_EQ(a.samples[k].reserved, b.samples[k].reserved) << "sample " << k;
    }
    for (int m = 0; m < limits::kMasterSlots; ++m) {
        EXPECT_EQ(a.masterSlots[m].state.programData, b.masterSlots[m].state.programData);
        EXPECT_EQ(a.masterSlots[m].state.chunk, b.masterSlots[m].state.chunk);
    }
    ASSERT_EQ(a.SegmentCount(), b.SegmentCount());
    for (int i = 0; i < a.SegmentCount(); ++i)
        for (int c = 0; c < limits::kChannels; ++c) {
            const Channel& x = a.At(i).channels[c];
            const Channel& y = b.At(i).channels[c];
            EXPECT_EQ(x.state.programData, y.state.programData);
            EXPECT_EQ(x.state.chunk, y.state.chunk);
            EXPECT_EQ(x.frozenAudio, y.frozenAudio);
            for (int k = 0; k < limits::kEffectSlots; ++k) {
                EXPECT_EQ(x.slots[k].state.programData, y.slots[k].state.programData);
                EXPECT_EQ(x.slots[k].state.chunk, y.slots[k].state.chunk);
            }
        }
}

}  // namespace velmoran::test
