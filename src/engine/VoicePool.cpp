/*
 * Each pool operation is a linear scan of the fixed voice array: finding the lowest inactive slot,
 * counting active voices, stepping release countdowns, or deactivating every voice at once.
 */
#include "engine/VoicePool.h"

namespace velmoran {

int VoicePool::LowestFree() const {
    for (int i = 0; i < kSize; ++i)
        if (!voices_[i].active) return i;
    return -1;
}

int VoicePool::ActiveCount() const {
    int count = 0;
    for (const Voice& v : voices_) count += v.active ? 1 : 0;
    return count;
}

void VoicePool::CountDown() {
    for (Voice& v : voices_)
        if (v.active && v.countdown > 0) --v.countdown;
}

void VoicePool::FreeAll() {
    for (Voice& v : voices_) v.active = false;
}

}  // namespace velmoran
