// The program's commands given outputs that are not plain new files: links, pipes, device
// nodes, their own inputs, write-protected files, and a render killed half-way.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "files/MidiFile.h"
#include "files/SongFile.h"
#include "support/RunCommand.h"

// posix_spawn takes the environment as an argument. Passing the process's own environ lets the
// spawned render inherit the test's environment.
extern char** environ;

namespace velmoran {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

// One 4/4 measure with a sample hit, rendered in 2048-frame blocks: 37 blocks of song and
// 110 of tail, 16-bit stereo.
constexpr std::size_t kRenderBytes = 44 + (37 + 110) * 2048 * 4;

Bytes TextBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

bool StartsWith(const Bytes& bytes, const std::string& start) {
    // A prefix test; a buffer shorter than the prefix never matches.
    return bytes.size() >= start.size() && std::equal(start.begin(), start.end(), bytes.begin());
}

// Reads a named pipe while a command writes to it, so that the writer never waits.
class PipeReader {
public:
    // Opening for reading with O_NONBLOCK returns at once, even before any writer exists. A
    // writer's open on a FIFO blocks until a reader holds it, so this reader must exist before the
    // command runs.
    explicit PipeReader(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK)) {
        // Each pass waits up to 20 ms for data, then reads. read returns 0 while no writer holds
        // the pipe, both before the command opens it and after it closes it, so only done_ ends
        // the loop.
        thread_ = std::thread([this] {
            char buffer[65536];
            while (fd_ >= 0) {
                pollfd p{fd_, POLLIN, 0};
                ::poll(&p, 1, 20);
                const ssize_t n = ::read(fd_, buffer, sizeof buffer);
                // Data is taken before done_ is looked at. The thread therefore stops only on a
                // read that finds nothing, after the pipe has been drained.
                if (n > 0) bytes_.insert(bytes_.end(), buffer, buffer + n);
                else if (done_) break;
                else if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    // Joining here keeps a test that fails before calling Finish from leaving a thread that still
    // writes into a destroyed reader.
    ~PipeReader() { Finish(); }
    // Everything read once the writer has finished.
    const Bytes& Finish() {
        // After the first call the thread is no longer joinable, so later calls, including the one
        // from the destructor, only return the bytes already read.
        if (thread_.joinable()) {
            // The thread keeps reading until the pipe is empty after done_ is set. Callers call
            // this after Run has returned, when the writer has exited.
            done_ = true;
            thread_.join();
            ::close(fd_);
        }
        return bytes_;
    }

private:
    int fd_;
    std::atomic<bool> done_{false};
    // The reading thread alone appends here until the join; Finish reads it only after the join.
    Bytes bytes_;
    std::thread thread_;
};

bool IsCharDevice(const std::string& path, unsigned major, unsigned minor) {
    // lstat does not follow a link, so the path itself must be a character device with these
    // numbers. This shows the command did not replace the node with a regular file.
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && ::major(st.st_rdev) == major &&
           ::minor(st.st_rdev) == minor;
}

// The permission bits as a number, for example 0444, to compare with the modes set by chmod.
unsigned Mode(const std::string& path) { return static_cast<unsigned>(fs::status(path).permissions()); }

// Leftovers of saves: names with ".saving-" in the folder.
std::vector<std::string> Temporaries(const fs::path& folder) {
    // An empty result means no interrupted or failed save left a temporary file in the folder.
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().find(".saving-") != std::string::npos)
            found.push_back(entry.path().filename().string());
    return found;
}

class BadPathsTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::permissions(dir.Path(), fs::perms::all);  // another user writes here too
        // The song has sample slot 0 filled with 20000 values of 0.5 and one note. It is the fixed
        // input whose render size kRenderBytes gives.
        SampleSlot& s = song.samples[0];
        s.used = true;
        s.audio.assign(20000, 0.5f);
        song.RebuildSampleLists();
        notes::Add(song.At(0).notes[0], 0, 0, -1, false, -1, 0, 100, 60);
        // The save writes s.velm and its companion s.frozen; later tests change the mode of the
        // companion or replace it with a folder.
        ASSERT_TRUE(SaveSong(song, File("s.velm"), SongFileOptions{}));
        // export-midi results are compared byte for byte with this file built in the test's own
        // process.
        midi = BuildMidiFile(song);
        test::WriteBytes(File("a.mid"), midi);
    }
    std::string File(const std::string& name) const { return dir.File(name); }
    test::CommandResult Run(const std::string& args) {
        return test::RunCommand(std::string(VELMORAN_BINARY) + " " + args, dir);
    }
    // A device node of our own with the numbers of a system device, where one can be made;
    // else the system's node, which only a program that writes in place leaves alone.
    std::string DeviceLike(const std::string& name, unsigned major, unsigned minor, const std::string& system) {
        const std::string path = File(name);
        // Making a device node usually needs privilege. A node inside the temporary directory
        // shows whether the command replaced it, without touching /dev.
        return ::mknod(path.c_str(), S_IFCHR | 0666, ::makedev(major, minor)) == 0 ? path : system;
    }

    test::TempDir dir;
    Song song;
    std::vector<std::uint8_t> midi;
};

TEST_F(BadPathsTest, OutputsThatAreNotPlainFiles) {
    struct Case {
        std::string name;
        std::function<std::string()> prepare;  // returns the command's arguments
        int status;
        std::string errorPart;                 // part of stderr; "" when it must be empty
        std::function<void()> check;
        // Defaulted, so a case that reads no pipe need not set it.
        std::function<void()> reader = {};     // set up by prepare when a pipe is read
    };
    // Reset before each case, so a pipe case gets its own reader and the previous reader is joined
    // first.
    std::unique_ptr<PipeReader> pipe;
    std::string device;
    const Bytes songBytes = test::ReadBytes(File("s.velm"));

    std::vector<Case> cases = {
        {"a link to a MIDI file stays a link; the file it names gets the export",
         [&] {
             // The link's target is relative, so it resolves from the link's own folder, and the
             // export must write through it rather than replace the link.
             test::WriteBytes(File("real.mid"), TextBytes("old"));
             fs::create_symlink("real.mid", File("link.mid"));
             return "export-midi '" + File("s.velm") + "' '" + File("link.mid") + "'";
         },
         0, "",
         [&] {
             EXPECT_TRUE(fs::is_symlink(File("link.mid")));
             EXPECT_EQ(test::ReadBytes(File("real.mid")), Bytes(midi.begin(), midi.end()));
         }},
        {"a render through a link into another folder replaces the file there",
         [&] {
             fs::create_directory(File("renders"));
             test::WriteBytes(File("renders/real.wav"), TextBytes("old"));
             // The link points into a subfolder. This check covers leftovers in the target's
             // folder; the loop's own check covers the link's folder.
             fs::create_symlink("renders/real.wav", File("link.wav"));
             return "render '" + File("s.velm") + "' '" + File("link.wav") + "'";
         },
         0, "",
         [&] {
             EXPECT_TRUE(fs::is_symlink(File("link.wav")));
             const Bytes wav = test::ReadBytes(File("renders/real.wav"));
             EXPECT_TRUE(StartsWith(wav, "RIFF"));
             // 37 + 110 blocks is 147; 147 × 2048 frames × 4 bytes (16-bit stereo) is 1204224,
             // plus the 44-byte header gives 1204268.
             EXPECT_EQ(wav.size(), kRenderBytes);
             EXPECT_TRUE(Temporaries(File("renders")).empty());
         }},
        {"a link to a song stays a link; the song it names is saved",
         [&] {
             test::WriteBytes(File("real.velm"), TextBytes("old"));
             // This target is absolute, where the MIDI case used a relative one.
             fs::create_symlink(File("real.velm"), File("link.velm"));
             return "import-midi '" + File("a.mid") + "' '" + File("link.velm") + "'";
         },
         0, "",
         [&] {
             EXPECT_TRUE(fs::is_symlink(File("link.velm")));
             Song loaded;
             // Loading it back shows that the link's target now holds a whole song, not a partial
             // write.
             EXPECT_EQ(LoadSong(loaded, File("real.velm"), true, SongFileOptions{}), LoadResult::Loaded);
         }},
        {"a render into a link to a named pipe streams the file into the pipe",
         [&] {
             ::mkfifo(File("render.pipe").c_str(), 0666);
             fs::create_symlink("render.pipe", File("piped.wav"));
             // The reader is started before the command, so the command's open for writing does
             // not block.
             pipe = std::make_unique<PipeReader>(File("render.pipe"));
             return "render '" + File("s.velm") + "' '" + File("piped.wav") + "'";
         },
         0, "",
         [&] {
             EXPECT_TRUE(fs::is_fifo(File("render.pipe")));
             const Bytes got = pipe->Finish();
             EXPECT_TRUE(StartsWith(got, "RIFF"));
             // The pipe receives exactly as many bytes as the file rendered to disk, header
             // included.
             EXPECT_EQ(got.size(), kRenderBytes);
         }},
        {"an export into a named pipe",
         [&] {
             ::mkfifo(File("export.mid").c_str(), 0666);
             pipe = std::make_unique<PipeReader>(File("export.mid"));
             return "export-midi '" + File("s.velm") + "' '" + File("export.mid") + "'";
         },
         0, "",
         [&] {
             EXPECT_TRUE(fs::is_fifo(File("export.mid")));
             EXPECT_EQ(pipe->Finish(), Bytes(midi.begin(), midi.end()));
         }},
        {"an export into a null device leaves the device",
         [&] {
             // 1,3 are the Linux device numbers of the null device, and 1,7 below those of the
             // full device.
             device = DeviceLike("null.mid", 1, 3, "/dev/null");
             return "export-midi '" + File("s.velm") + "' '" + device + "'";
         },
         0, "", [&] { EXPECT_TRUE(IsCharDevice(device, 1, 3)); }},
        {"an export into a full device fails with the reason and leaves the device",
         [&] {
             // Every write to the full device fails with ENOSPC. Its text must appear on stderr
             // with status 1, and the node must stay in place.
             device = DeviceLike("full.mid", 1, 7, "/dev/full");
             return "export-midi '" + File("s.velm") + "' '" + device + "'";
         },
         1, "No space left on device", [&] { EXPECT_TRUE(IsCharDevice(device, 1, 7)); }},
        {"a song saved into a null device leaves the device and writes no companion",
         [&] {
             device = DeviceLike("null.velm", 1, 3, "/dev/null");
             return "import-midi '" + File("a.mid") + "' '" + device + "'";
         },
         0, "",
         [&] {
             EXPECT_TRUE(IsCharDevice(device, 1, 3));
             // The companion's name is the song path up to its last dot plus ".frozen"; none may
             // appear beside a device.
             EXPECT_FALSE(fs::exists(device.substr(0, device.rfind('.')) + ".frozen"));
         }},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        pipe.reset();
        const test::CommandResult run = Run(c.prepare());
        EXPECT_EQ(run.status, c.status) << run.err;
        // "could" appears in each failure text ("could not", "couldn't"), so its absence shows
        // that a successful case printed no failure message.
        if (c.errorPart.empty()) EXPECT_EQ(run.err.find("could"), std::string::npos) << run.err;
        else EXPECT_NE(run.err.find(c.errorPart), std::string::npos) << run.err;
        c.check();
        // Every case also ends with no save leftovers in the main folder.
        EXPECT_TRUE(Temporaries(dir.Path()).empty());
    }
}

TEST_F(BadPathsTest, AnOutputThatIsItsOwnInputIsRefused) {
    // A song copied under a .wav name, so the same-file check must rely on identity, not on
    // extensions.
    fs::copy_file(File("s.velm"), File("x.wav"));
    // A hard link is the same file under a second name. Comparing paths alone would not catch it.
    fs::create_hard_link(File("s.velm"), File("hard.wav"));
    // A link named like a song that points at the MIDI input.
    fs::create_symlink(File("a.mid"), File("a-link.velm"));
    const struct {
        const char* name;
        std::string args;
        std::string input;
    } cases[] = {
        {"export-midi over its song", "export-midi '" + File("s.velm") + "' '" + File("s.velm") + "'", "s.velm"},
        {"import-midi over its MIDI file", "import-midi '" + File("a.mid") + "' '" + File("a.mid") + "'", "a.mid"},
        {"import-midi over its MIDI file through a link",
         "import-midi '" + File("a.mid") + "' '" + File("a-link.velm") + "'", "a.mid"},
        {"render over its song", "render '" + File("x.wav") + "' '" + File("x.wav") + "'", "x.wav"},
        {"render over its song's other name", "render '" + File("s.velm") + "' '" + File("hard.wav") + "'", "s.velm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes before = test::ReadBytes(File(c.input));
        const test::CommandResult run = Run(c.args);
        // Status 2, unlike the 1 that a failed read or write gives in the other tests.
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("is the same file as the input \"" + File(c.input)), std::string::npos) << run.err;
        // The refused command must leave its input unchanged byte for byte.
        EXPECT_EQ(test::ReadBytes(File(c.input)), before);
    }
    // Saving back into the song that was read is how a song is updated.
    fs::copy_file(File("s.velm"), File("grown.velm"));
    const test::CommandResult update =
        Run("import-midi '" + File("a.mid") + "' '" + File("grown.velm") + "' --into '" + File("grown.velm") + "'");
    EXPECT_EQ(update.status, 0) << update.err;
    Song grown;
    ASSERT_EQ(LoadSong(grown, File("grown.velm"), true, SongFileOptions{}), LoadResult::Loaded);
    // The saved song loads whole and holds 2 segments.
    EXPECT_EQ(grown.SegmentCount(), 2);
}

TEST_F(BadPathsTest, WriteProtectionIsClearedByWritingOnly) {
    // A write-protected render target is replaced, as a song is. Root writes whatever the
    // permissions say, so the render runs as another user when the test runs as root.
    test::WriteBytes(File("ro.wav"), TextBytes("old"));
    // The song is left readable by everyone, so the render can read it even as the other user.
    fs::permissions(File("s.velm"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    std::string asUser;
    // Under root the output goes to uid 65534 and the render runs as that user through setpriv.
    // The 0444 mode then really forbids writing, and the render must replace the file through the
    // directory, which SetUp made writable by all.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(File("ro.wav").c_str(), 65534, 65534), 0);
        asUser = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    }
    ::chmod(File("ro.wav").c_str(), 0444);
    const test::CommandResult run =
        test::RunCommand(asUser + VELMORAN_BINARY + " render '" + File("s.velm") + "' '" + File("ro.wav") + "'", dir);
    EXPECT_EQ(run.status, 0) << run.err;
    // The full render size shows the protected file was replaced, not left as "old".
    EXPECT_EQ(test::ReadBytes(File("ro.wav")).size(), kRenderBytes);

    // Reading a song and its companion leaves their permissions as they were.
    ::chmod(File("s.velm").c_str(), 0444);
    ::chmod(File("s.frozen").c_str(), 0444);
    // info only reads the song and its companion, and the modes checked after it must stay 0444.
    EXPECT_EQ(Run("info '" + File("s.velm") + "'").status, 0);
    EXPECT_EQ(Mode(File("s.velm")), 0444u);
    EXPECT_EQ(Mode(File("s.frozen")), 0444u);
}

TEST_F(BadPathsTest, AFailedCompanionFailsTheSaveAndKeepsBothFiles) {
    fs::create_directory(File("s.frozen.new"));
    fs::remove(File("s.frozen"));
    // The companion path is now an empty folder, so writing the companion fails while the song
    // itself could still be written.
    fs::rename(File("s.frozen.new"), File("s.frozen"));  // a folder where the companion goes
    const Bytes before = test::ReadBytes(File("s.velm"));
    const test::CommandResult run =
        Run("import-midi '" + File("a.mid") + "' '" + File("s.velm") + "' --into '" + File("s.velm") + "'");
    EXPECT_EQ(run.status, 1);
    // The fixed first line is followed by the companion's path and strerror's text for EISDIR.
    EXPECT_EQ(run.err, "Zaz file could not be created.\nCould not write \"" + File("s.frozen") + "\": Is a directory.\n");
    // The song file keeps its earlier bytes even though its own write could have succeeded; a
    // failed companion fails the whole save.
    EXPECT_EQ(test::ReadBytes(File("s.velm")), before);
    EXPECT_TRUE(Temporaries(dir.Path()).empty());
}

TEST_F(BadPathsTest, FixedFailureTextsAreFollowedByThePathAndTheReason) {
    // A folder that does not exist, with spaces in its name, which the single quotes around each
    // argument keep as one argument.
    const std::string nowhere = File("no such folder");
    const struct {
        const char* name;
        std::string args;
        std::string err;
    } cases[] = {
        {"render", "render '" + File("s.velm") + "' '" + nowhere + "/x.wav'",
         "Error: the file couldn't be created!\nCould not create \"" + nowhere + "/x.wav\": No such file or directory.\n"},
        {"an MP3 render", "render '" + File("s.velm") + "' '" + nowhere + "/x.mp3'",
         "Error: the file couldn't be created!\nCould not create \"" + nowhere + "/x.mp3\": No such file or directory.\n"},
        {"a song", "import-midi '" + File("a.mid") + "' '" + nowhere + "/x.velm'",
         "Zaz file could not be created.\nCould not write \"" + nowhere + "/x.velm\": No such file or directory.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test::CommandResult run = Run(c.args);
        EXPECT_EQ(run.status, 1);
        // Each failure prints the command's fixed text, then the path and strerror's text for
        // ENOENT.
        EXPECT_EQ(run.err, c.err);
    }
}

// Kills a real render part-way: the previous file stays whole, and the temporary file the
// killed render left is gone after the next render to the same file.
TEST_F(BadPathsTest, AKilledRenderLeavesThePreviousFile) {
    Song longSong;
    // Per its comment, the note makes the segment 501 measures long.
    notes::Add(longSong.At(0).notes[0], 500, 0, -1, false, -1, -1, 100, 60);  // 501 measures
    // Filling the first 100 arrangement places with segment 0 makes the render long enough to be
    // killed part-way.
    for (int i = 0; i < 100; ++i) longSong.arrangement[i] = 0;
    ASSERT_TRUE(SaveSong(longSong, File("long.velm"), SongFileOptions{}));
    const std::string out = File("out.wav");
    test::WriteBytes(out, TextBytes("the previous render"));

    const std::string binary = VELMORAN_BINARY;
    const std::string songPath = File("long.velm");
    // posix_spawn takes non-const pointers and a null-terminated list, so each string is cast and
    // nullptr closes the array.
    std::vector<char*> argv = {const_cast<char*>(binary.c_str()), const_cast<char*>("render"),
                               const_cast<char*>(songPath.c_str()), const_cast<char*>(out.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stderr goes to /dev/null. It is spawned directly instead of through RunCommand
    // so that the test holds its pid while it runs.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    // Wait until a few megabytes have been rendered, wherever they go.
    auto written = [&] {
        std::uintmax_t bytes = 0;
        for (const auto& entry : fs::directory_iterator(dir.Path()))
            if (entry.path().filename().string().rfind("out.wav", 0) == 0) bytes = std::max(bytes, entry.file_size());
        return bytes;
    };
    // The wait is capped at 60 seconds. A render that ends sooner is caught by the assert after
    // waitpid.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (written() < 4'000'000 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the render ended before it was killed";

    // The old contents survive because the render had not yet put its file in place of the output.
    EXPECT_EQ(test::ReadBytes(out), TextBytes("the previous render"));
    EXPECT_EQ(Temporaries(dir.Path()).size(), 1u) << "the killed render's own file";

    // A second render to the same output must succeed and remove the file the killed render left.
    const test::CommandResult next = Run("render '" + File("s.velm") + "' '" + out + "'");
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(test::ReadBytes(out).size(), kRenderBytes);
    EXPECT_TRUE(Temporaries(dir.Path()).empty());
}

}  // namespace
}  // namespace velmoran
