// libFuzzer target: the frozen-channel reader must reject or accept any input without a
// fault.
#include <cstdio>

#include "common/BinaryReader.h"
#include "files/FrozenFile.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    std::FILE* file = ::fmemopen(const_cast<unsigned char*>(data), size == 0 ? 1 : size, "rb");
    if (!file) return 0;
    velmoran::BinaryReader in(file, size);
    try {
        in.Skip(8);
        velmoran::ReadFrozenStream(in);
    } catch (const velmoran::FileFormatError&) {
    }
    std::fclose(file);
    return 0;
}
