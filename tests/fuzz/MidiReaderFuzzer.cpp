// libFuzzer target: the MIDI file reader must accept or reject any input without a fault.
#include <span>

#include "common/BinaryReader.h"
#include "files/MidiFile.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    try {
        velmoran::ReadMidiContents(std::span<const std::uint8_t>(data, size));
    } catch (const velmoran::FileFormatError&) {
    }
    return 0;
}
