// Builds a song and reports the process's peak resident memory, to be run under
// /usr/bin/time -v:
//
//   song_memory empty N   a new song grown to N segments, no notes or events
//   song_memory full N    N segments, every note list and the event list filled to capacity

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "song/Song.h"

namespace {

using namespace velmoran;

int Usage() {
    std::fprintf(stderr, "usage: song_memory empty|full SEGMENTS (1..%d)\n", limits::kSegments);
    return 2;
}

// Every note at its own (measure, step, pitch), so the lists hold what a user could enter.
bool FillNotes(NoteList& list, int channel) {
    for (int n = 0; n < limits::kMaxNotes; ++n)
        if (!notes::Add(list, n / 8, (n % 8) * 4, 1 + n % 4, n % 2 == 0, -1, channel % 3, 100, 36 + n % 60))
            return false;
    return list.Count() == limits::kMaxNotes;
}

// Appends directly: each event has a position of its own, so events::Set would append
// every one too, but with a linear search per call (about 10^8 comparisons a segment).
bool FillEvents(ControllerList& list) {
    constexpr int kTicksPerMeasure = limits::kStepsPerMeasure44 * limits::kTicksPerStep;
    for (int e = 0; e < limits::kMaxEvents; ++e) {
        const ControllerEvent event{EventPosition(e / kTicksPerMeasure, e % kTicksPerMeasure),
                                    e % 3 == 0 ? controller::kVolume : e % 50,
                                    static_cast<double>(e % 128) / 127.0,
                                    static_cast<std::uint8_t>(e % limits::kChannels)};
        if (!list.Append(event)) return false;
    }
    return list.Full();
}

// The kernel's own high-water mark, exact when read (getrusage's can lag a few pages).
long PeakFromProc() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return Usage();
    const std::string mode = argv[1];
    const long segments = std::strtol(argv[2], nullptr, 10);
    if ((mode != "empty" && mode != "full") || segments < 1 || segments > limits::kSegments) return Usage();

    auto song = std::make_unique<Song>();
    while (song->SegmentCount() < segments)
        if (song->CreateSegment() < 0) return 1;

    long noteCount = 0;
    long eventCount = 0;
    if (mode == "full") {
        for (int i = 0; i < song->SegmentCount(); ++i) {
            Segment& s = song->At(i);
            for (int c = 0; c < limits::kChannels; ++c) {
                if (!FillNotes(s.notes[c], c)) {
                    std::fprintf(stderr, "segment %d channel %d: note list did not fill\n", i + 1, c + 1);
                    return 1;
                }
                noteCount += s.notes[c].Count();
            }
            if (!FillEvents(s.events)) {
                std::fprintf(stderr, "segment %d: event list did not fill\n", i + 1);
                return 1;
            }
            eventCount += s.events.Count();
        }
    }

    std::printf("%s song: %d segments, %ld notes, %ld controller events; segment block %zu bytes\n",
                mode.c_str(), song->SegmentCount(), noteCount, eventCount, sizeof(Segment));
    std::printf("peak resident: %ld KiB (VmHWM)\n", PeakFromProc());
    return 0;
}
