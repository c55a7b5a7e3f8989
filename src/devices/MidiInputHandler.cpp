#include "devices/MidiInputHandler.h"

namespace velmoran {

namespace {
constexpr unsigned char kSystemExclusive = 0xF0;
constexpr unsigned char kEndOfExclusive = 0xF7;
constexpr int kPitchBendController = 127;
constexpr int kFullVelocity = 127;

// Length of a complete message that starts with `status`; 0 for a system exclusive
// message (any length), -1 for a byte that cannot start a message.
int LengthOf(unsigned char status) {
    if (status < 0x80) return -1;
    switch (status & 0xF0) {
    case 0xC0:
    case 0xD0: return 2;
    case 0xF0: break;
    default: return 3;
    }
    switch (status) {
    case kSystemExclusive: return 0;
    case 0xF1:
    case 0xF3: return 2;
    case 0xF2: return 3;
    case kEndOfExclusive: return -1;  // an end without a start
    default: return 1;                // tune request and the real-time messages
    }
}
}  // namespace

const char* MidiInputHandler::LogLine(Fault fault) {
    switch (fault) {
    case Fault::Error: return "MidiIn event: MIM_ERROR";
    case Fault::LongError: return "MidiIn event: MIM_LONGERROR";
    case Fault::MoreData: return "MidiIn event: MIM_MOREDATA";
    }
    return "";
}

void MidiInputHandler::Message(const unsigned char* bytes, std::size_t size) {
    if (bytes == nullptr || size == 0) return Report(Fault::Error);
    const int length = LengthOf(bytes[0]);
    if (length == 0) {
        if (size < 2 || bytes[size - 1] != kEndOfExclusive) Report(Fault::LongError);
        return;  // a whole system exclusive message has nothing for the program
    }
    if (length < 0 || size != static_cast<std::size_t>(length)) return Report(Fault::Error);
    for (std::size_t i = 1; i < size; ++i)
        if (bytes[i] > 0x7F) return Report(Fault::Error);
    if (size < 3) return;  // program change, aftertouch, system messages: not used

    const int data1 = bytes[1];
    const int data2 = bytes[2];
    bool queued = true;
    switch (bytes[0] & 0xF0) {
    case 0x80: queued = queue_.NoteOff(data1); break;
    case 0x90:
        if (data2 == 0) queued = queue_.NoteOff(data1);
        else queued = queue_.NoteOn(data1, IgnoreVelocity.load(std::memory_order_relaxed) ? kFullVelocity : data2);
        break;
    case 0xB0: queued = queue_.Controller(data1, data2); break;
    case 0xE0: queued = queue_.Controller(kPitchBendController, data2); break;
    default: break;  // polyphonic aftertouch, song position
    }
    if (!queued) Report(Fault::MoreData);
}

void MidiInputHandler::FlushLog(Prompts& log) {
    for (int f = 0; f < kFaults; ++f) {
        const std::uint32_t count = faults_[static_cast<std::size_t>(f)].exchange(0, std::memory_order_relaxed);
        for (std::uint32_t i = 0; i < count; ++i) log.Log(LogLine(static_cast<Fault>(f)));
    }
}

}  // namespace velmoran
