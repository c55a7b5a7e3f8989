// libFuzzer target: the wave reader and the importer's loop-point walk must reject or
// accept any input without a fault or an endless walk.
#include <cstdio>

#include "common/Prompts.h"
#include "files/SampleImport.h"
#include "files/WaveReader.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    std::FILE* file = ::fmemopen(const_cast<unsigned char*>(data), size == 0 ? 1 : size, "rb");
    if (!file) return 0;
    try {
        velmoran::ReadWaveFile(file, size);
    } catch (const velmoran::WaveFileError&) {
    }
    std::rewind(file);
    velmoran::ReadLoopPoints(file, size, "fuzz.wav", velmoran::SilentPrompts());
    std::fclose(file);
    return 0;
}
