// libFuzzer target: the song reader must reject or accept any input without a fault,
// and never allocate more than the input could hold. What it accepts must then give a
// timing table and segment lengths without overflow, as the first use of a song does.
#include <cstdio>
#include <cstring>

#include "common/BinaryReader.h"
#include "engine/Timing.h"
#include "files/SongFile.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    if (size < 6 || std::memcmp(data, "VELM10", 6) != 0) return 0;
    std::FILE* file = ::fmemopen(const_cast<unsigned char*>(data), size, "rb");
    if (!file) return 0;
    velmoran::BinaryReader in(file, size);
    in.Skip(6);
    velmoran::Song song;
    song.Clear();
    try {
        velmoran::ReadSongStream(in, song, nullptr);
        velmoran::ComputeTiming(44100.0, song.tempo, song.shuffle, song.stepsPerMeasure);
        song.RecomputeSongLength();
    } catch (const velmoran::FileFormatError&) {
    }
    std::fclose(file);
    return 0;
}
