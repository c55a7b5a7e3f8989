#pragma once
// What the MIDI input does with each incoming message. It runs on the MIDI system's
// thread, so it only pushes into the engine's lock-free live-input queue and counts its
// faults; the log lines for those are written later on the thread that owns the log.
//
//   note off (0x8n)              note off for the key on the active channel
//   note on (0x9n)               velocity > 0: note on (at 127 when velocity is ignored);
//                                velocity 0: note off
//   controller (0xBn)            controller data1, value data2 / 127, to the MIDI learn
//   pitch bend (0xEn)            controller 127, value MSB / 127
//   anything else complete       ignored
//   damaged short message        "MidiIn event: MIM_ERROR"
//   unfinished system exclusive  "MidiIn event: MIM_LONGERROR"
//   the engine's queue is full   "MidiIn event: MIM_MOREDATA" (the message is lost)
//
// The MIDI channel of a message does not matter: everything plays the active channel.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "common/Prompts.h"
#include "engine/LiveInput.h"

namespace velmoran {

class MidiInputHandler {
public:
    enum class Fault { Error, LongError, MoreData };
    static constexpr int kFaults = 3;

    explicit MidiInputHandler(LiveInput& queue) : queue_(queue) {}

    // The setting "ignoreVel": every note on plays at velocity 127.
    std::atomic<bool> IgnoreVelocity{false};

    // One message as the system delivered it (any thread; no lock, no allocation).
    void Message(const unsigned char* bytes, std::size_t size);
    // A fault the system reported on its own thread.
    void Report(Fault fault) { faults_[static_cast<std::size_t>(fault)].fetch_add(1, std::memory_order_relaxed); }

    // Writes one log line per fault counted since the previous call.
    void FlushLog(Prompts& log);

    static const char* LogLine(Fault fault);

private:
    LiveInput& queue_;
    std::array<std::atomic<std::uint32_t>, kFaults> faults_{};
};

}  // namespace velmoran
