// Save and load of one sample-heavy song (about 210 MB on disk), next to /bin/cp of the
// same file in the same folder, so the song file's own cost can be told from the disk's.
//
// The song is built and saved once, on first use, into a fresh temporary folder that is
// removed when the program ends.

#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "files/SongFile.h"
#include "support/SongFixtures.h"

extern char** environ;

namespace velmoran {
namespace {

// 100 slots of 2^20 values: 2^20 * 100 * 2 bytes of int16 audio in the file.
constexpr int kSampleSlots = 100;
constexpr int kValuesPerSlot = 1 << 20;
constexpr int kSegments = 64;

// Fills every slot with a different triangle wave: cheap to make, and no two slots alike.
void FillSamples(Song& song) {
    for (int k = 0; k < kSampleSlots; ++k) {
        SampleSlot& s = song.samples[k];
        s.used = true;
        s.name = "Sample " + std::to_string(k + 1);
        s.stereo = k % 2 == 1;
        s.audio.resize(kValuesPerSlot);
        const int period = 64 + 2 * k;
        for (int v = 0; v < kValuesPerSlot; ++v) {
            const int phase = v % period;
            const int up = phase < period / 2 ? phase : period - phase;
            s.audio[v] = static_cast<float>(up) * 4.0f / static_cast<float>(period) - 1.0f;
        }
    }
    song.RebuildSampleLists();
}

std::uint64_t FileSize(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<std::uint64_t>(size);
}

// Runs a program to its end; true when it exited with status 0.
bool Run(const char* program, std::initializer_list<std::string> arguments) {
    std::vector<std::string> owned(arguments);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program));
    for (std::string& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, program, nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool SyncFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// The temporary folder, the song and its saved file, shared by every benchmark.
class Workspace {
public:
    Workspace() {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmoran-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        folder_ = pattern;
        test::FillRichSong(song, kSegments);
        FillSamples(song);
        source = File("source.velm");
        if (!SaveSong(song, source, SongFileOptions{})) {
            std::fprintf(stderr, "could not save %s\n", source.c_str());
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
            std::exit(1);
        }
        sourceBytes = static_cast<std::int64_t>(FileSize(source));
    }
    ~Workspace() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    std::string File(const std::string& name) const { return (folder_ / name).string(); }

    Song song;
    std::string source;
    std::int64_t sourceBytes = 0;

private:
    std::filesystem::path folder_;
};

std::unique_ptr<Workspace> workspace;

Workspace& Shared() {
    if (!workspace) workspace = std::make_unique<Workspace>();
    return *workspace;
}

// User and system CPU time of this process and of the children it waited for (cp), in ms.
struct CpuTimes {
    double user = 0;
    double system = 0;
};

CpuTimes CpuNow() {
    auto ms = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
    };
    rusage self{};
    rusage children{};
    ::getrusage(RUSAGE_SELF, &self);
    ::getrusage(RUSAGE_CHILDREN, &children);
    return {ms(self.ru_utime) + ms(children.ru_utime), ms(self.ru_stime) + ms(children.ru_stime)};
}

// Throughput, file size, and where the time went: user code or the kernel (page faults,
// copies into the page cache, writing back to the disk).
void Report(benchmark::State& state, std::int64_t fileBytes, const CpuTimes& start) {
    const CpuTimes end = CpuNow();
    const double iterations = static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * fileBytes);
    state.counters["file_MB"] = static_cast<double>(fileBytes) / 1e6;
    state.counters["user_ms"] = (end.user - start.user) / iterations;
    state.counters["sys_ms"] = (end.system - start.system) / iterations;
}

void SaveSongBench(benchmark::State& state) {
    Workspace& w = Shared();
    const std::string target = w.File("saved.velm");
    const CpuTimes start = CpuNow();
    for (auto _ : state)
        if (!SaveSong(w.song, target, SongFileOptions{})) state.SkipWithError("SaveSong failed");
    Report(state, static_cast<std::int64_t>(FileSize(target)), start);
}

void LoadSongBench(benchmark::State& state) {
    Workspace& w = Shared();
    Song loaded;
    const CpuTimes start = CpuNow();
    for (auto _ : state)
        if (LoadSong(loaded, w.source, true, SongFileOptions{}) != LoadResult::Loaded)
            state.SkipWithError("LoadSong failed");
    if (loaded.SampleCount() != kSampleSlots) state.SkipWithError("the loaded song lacks samples");
    Report(state, w.sourceBytes, start);
}

void CopyWithCpBench(benchmark::State& state) {
    Workspace& w = Shared();
    const std::string target = w.File("copied.velm");
    const CpuTimes start = CpuNow();
    for (auto _ : state)
        if (!Run("/bin/cp", {w.source, target})) state.SkipWithError("/bin/cp failed");
    Report(state, w.sourceBytes, start);
}

// SaveSong ends with fsync and cp does not; this shows what the disk alone costs.
void CopyWithCpAndFsyncBench(benchmark::State& state) {
    Workspace& w = Shared();
    const std::string target = w.File("synced.velm");
    const CpuTimes start = CpuNow();
    for (auto _ : state)
        if (!Run("/bin/cp", {w.source, target}) || !SyncFile(target))
            state.SkipWithError("/bin/cp or fsync failed");
    Report(state, w.sourceBytes, start);
}

// Real time: cp's work happens in a child, which the CPU clock of this process misses.
BENCHMARK(SaveSongBench)->Name("SaveSong")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(LoadSongBench)->Name("LoadSong")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(CopyWithCpBench)->Name("CopyWithCp")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(CopyWithCpAndFsyncBench)
    ->Name("CopyWithCpAndFsync")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

}  // namespace
}  // namespace velmoran

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    velmoran::workspace.reset();  // removes the temporary folder
    return 0;
}
