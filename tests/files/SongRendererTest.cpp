/*
 * Tests rendering a song to WAV and MP3 with `RenderSong` and `ChooseAndRenderSong`, and checks
 * the output with the external `sox` and `mpg123` tools. The fixture builds a `Studio` whose song
 * has one 20000-frame sample and one note in one measure, so every render has a known length
 * (`kRenderedFrames`). Its prompts record messages, log lines, file dialogs and cancel answers,
 * and count progress steps. Most tests also check that a render restores the studio's busy flag
 * and engine slot mode. The first test also checks the host's process level.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <sys/resource.h>
#include <filesystem>
#include <fstream>

#include "app/Studio.h"
#include "files/SongRenderer.h"
#include "support/RunCommand.h"
#include "support/ScriptedPrompts.h"
#include "support/TempDir.h"

namespace velmoran {
namespace {

// Counts the steps of the progress animation: one for every 26 rendered blocks.
struct StepCountingPrompts : test::ScriptedPrompts {
    // Incremented once per call to `ProgressStep`; a render cut short before 26 blocks leaves it
    // at 0.
    int steps = 0;
    void ProgressStep() override { ++steps; }
};

class SongRendererTest : public ::testing::Test {
protected:
    // Slot 0 holds 20000 frames of constant 0.5, and the sample lists are rebuilt once the slot is
    // filled.
    void SetUp() override {
        SampleSlot& s = studio.song().samples[0];
        s.used = true;
        s.audio.assign(20000, 0.5f);
        studio.song().RebuildSampleLists();
        // One measure: a hit at step 0 that plays its sample to the end.
        notes::Add(studio.song().At(0).notes[0], 0, 0, -1, false, -1, 0, 100, 60);
    }
    // One field of `sox --i` (-c channels, -r rate, -b bits, -s samples per channel).
    std::string SoxInfo(const char* flag, const std::string& path) {
        // The path is wrapped in single quotes for the shell. The trailing newlines of `sox --i`
        // are removed so results compare as bare values.
        std::string out = test::RunCommand(std::string("sox --i ") + flag + " '" + path + "'", dir).out;
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
    RenderResult Render(const std::string& path, RenderRequest request = {}) {
        // Passing `studio.busy()` lets the render set and clear its Rendering flag, which the
        // tests check afterwards.
        return RenderSong(studio.engine(), studio.song(), studio.host(), path, request, prompts, &studio.busy());
    }

    test::TempDir dir;
    StepCountingPrompts prompts;
    // `studio` is declared after `prompts` because members are built in declaration order, and the
    // studio's constructor takes the prompts.
    Studio studio{prompts};
};

// One 4/4 measure at 140 BPM is 75648 frames: 37 blocks of 2048 until the song ends, then
// a tail of round(3 × 75648 / 2048) = 111 blocks, counted from the block in which it ended.
constexpr long kRenderedFrames = (37 + 110) * 2048L;

// Worked length: 37 blocks plus 110 tail blocks of 2048 frames give 301056 frames, which is what
// `sox --i -s` must report.
TEST_F(SongRendererTest, AWavRenderHoldsTheSongAndThreeBarsOfTail) {
    const std::string path = dir.File("song.wav");
    ASSERT_EQ(Render(path), RenderResult::Rendered);
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_EQ(SoxInfo("-c", path), "2");
    EXPECT_EQ(SoxInfo("-r", path), "44100");
    EXPECT_EQ(SoxInfo("-b", path), "16");
    EXPECT_EQ(SoxInfo("-s", path), std::to_string(kRenderedFrames));
    const auto stat = test::RunCommand("sox '" + path + "' -n stat", dir);
    EXPECT_NE(stat.err.find("Maximum amplitude:     0.213623"), std::string::npos) << stat.err;  // 7000 / 32768
    // These three checks show that the render puts back the host level, busy flag and engine slot
    // mode it changed.
    EXPECT_EQ(studio.host().ProcessLevel, 0) << "restored";
    EXPECT_FALSE(studio.busy().Is(Busy::Rendering));
    EXPECT_EQ(studio.engine().Slots, SlotMode::Playback);
}

TEST_F(SongRendererTest, AnMp3RenderDecodesToTheSameLength) {
    const std::string path = dir.File("song.mp3");
    RenderRequest request;
    request.format = RenderFormat::Mp3;
    request.kbps = 96;
    ASSERT_EQ(Render(path, request), RenderResult::Rendered);
    ASSERT_EQ(test::RunCommand("mpg123 -q -w '" + dir.File("decoded.wav") + "' '" + path + "'", dir).status, 0);
    ASSERT_EQ(SoxInfo("-c", dir.File("decoded.wav")), "2") << "stereo";
    const long frames = std::stol(SoxInfo("-s", dir.File("decoded.wav")));
    // MP3 encoding and decoding can add or drop a little padding, so the decoded length may differ
    // from the WAV length by up to three 1152-sample MPEG frames.
    EXPECT_LE(std::labs(frames - kRenderedFrames), 3 * 1152) << frames;
    const auto stat = test::RunCommand("sox '" + dir.File("decoded.wav") + "' -n stat", dir);
    // Passes only if `sox stat` does not report a maximum amplitude of zero, so the decoded audio
    // must not be silent.
    EXPECT_EQ(stat.err.find("Maximum amplitude:     0.000000"), std::string::npos) << "not silent";
}

// Each failure leaves its text as the newest message: an MP3 encoder library that cannot be
// loaded, and a target folder that does not exist.
TEST_F(SongRendererTest, FailuresAreReportedWithTheirTexts) {
    RenderRequest mp3;
    mp3.format = RenderFormat::Mp3;
    mp3.encoderLibrary = "libno-such-encoder.so";
    EXPECT_EQ(Render(dir.File("x.mp3"), mp3), RenderResult::Failed);
    EXPECT_EQ(prompts.messages.back(), "Error opening MP3 encoding stream 1");

    EXPECT_EQ(Render(dir.File("no/such/folder/x.wav")), RenderResult::Failed);
    EXPECT_EQ(prompts.messages.back(), "Error: the file couldn't be created!");

    std::string folder = dir.Path().string();
    // The scripted file dialog returns no file here, so the render is cancelled after one dialog
    // with the default title and file name.
    EXPECT_EQ(ChooseAndRenderSong(studio.engine(), studio.song(), studio.host(), {}, folder, prompts),
              RenderResult::Cancelled);
    ASSERT_EQ(prompts.fileDialogs.size(), 1u);
    EXPECT_EQ(prompts.fileDialogs[0].title, "Export song as WAV");
    EXPECT_EQ(prompts.fileDialogs[0].fileName, "velmtrack.wav");

    // With the first arrangement entry set to -1, the arrangement counts as empty. The render then
    // stops before any dialog, leaving the dialog count at 1.
    studio.song().arrangement[0] = -1;
    EXPECT_EQ(ChooseAndRenderSong(studio.engine(), studio.song(), studio.host(), {}, folder, prompts),
              RenderResult::EmptyArrangement);
    EXPECT_EQ(prompts.fileDialogs.size(), 1u) << "an empty arrangement asks for no file";
}

TEST_F(SongRendererTest, ACancelledRenderLeavesNoFileAndKeepsThePreviousOne) {
    const std::vector<unsigned char> previous = {'o', 'l', 'd'};
    struct Case {
        const char* file;
        bool existed;
        RenderFormat format;
        // The expected folder contents build up because the cases share one folder and run in
        // order: the new file is never created, and the existing files remain.
        std::vector<std::string> folder;  // the folder's files afterwards (the cases run in order)
    };
    const std::vector<Case> cases = {
        {"new.wav", false, RenderFormat::Wav, {}},
        {"kept.wav", true, RenderFormat::Wav, {"kept.wav"}},
        {"kept.mp3", true, RenderFormat::Mp3, {"kept.mp3", "kept.wav"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir.File(c.file);
        if (c.existed) test::WriteBytes(path, previous);
        prompts.cancelQueries = 0;
        // The scripted prompts answer yes at the tenth cancel query. Because the render asks after
        // every block, exactly ten queries are made.
        prompts.cancelAtQuery = 10;
        RenderRequest request;
        request.format = c.format;
        request.kbps = 96;
        EXPECT_EQ(Render(path, request), RenderResult::Cancelled);
        EXPECT_EQ(prompts.cancelQueries, 10) << "asked after every block, stopped at the first yes";
        // The log line names the target path and says the unfinished file was removed, whether or
        // not a previous file existed.
        EXPECT_EQ(prompts.logLines.back(), "Rendering cancelled: the unfinished file was removed; \"" + path +
                                               "\" was left as it was.");
        if (c.existed) EXPECT_EQ(test::ReadBytes(path), previous);
        else EXPECT_FALSE(std::filesystem::exists(path));
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
            left.push_back(entry.path().filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, c.folder) << "no unfinished file is left beside the target";
        EXPECT_FALSE(studio.busy().Is(Busy::Rendering));
        EXPECT_EQ(studio.engine().Slots, SlotMode::Playback);
    }
    prompts.cancelAtQuery = 0;
}

TEST_F(SongRendererTest, AFullDiskMidRenderWarnsAndKeepsThePreviousFile) {
    const std::vector<unsigned char> previous = {'o', 'l', 'd'};
    test::WriteBytes(dir.File("full.wav"), previous);
    test::WriteBytes(dir.File("full.mp3"), previous);
    // A file-size limit makes the disk "full" part-way through the render.
    std::signal(SIGXFSZ, SIG_IGN);
    // `SIGXFSZ` is ignored so writes past the limit return errors instead of ending the process.
    // The old limit is kept to be restored afterwards.
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit tight = old;
    tight.rlim_cur = 200000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    const RenderResult wav = Render(dir.File("full.wav"));
    RenderRequest mp3;
    mp3.format = RenderFormat::Mp3;
    // The MP3 render gets a much lower limit (20000 bytes) than the WAV render (200000), so both
    // stop part-way through.
    tight.rlim_cur = 20000;
    ::setrlimit(RLIMIT_FSIZE, &tight);
    const RenderResult mp3Result = Render(dir.File("full.mp3"), mp3);
    ::setrlimit(RLIMIT_FSIZE, &old);

    EXPECT_EQ(wav, RenderResult::Failed);
    EXPECT_EQ(mp3Result, RenderResult::Failed);
    EXPECT_EQ(prompts.messages,
              (std::vector<std::string>{
                  "Warning: there was a problem creating the WAV-file\r\nZaz file may possibly be corrupted.",
                  "Warning: there was a problem creating the MP3-file\r\nZaz file may possibly be corrupted."}));
    // Each failure also logs the system's error text for writing past the file-size limit,
    // alongside the path.
    EXPECT_EQ(prompts.logLines, (std::vector<std::string>{"Could not write \"" + dir.File("full.wav") + "\": File too large.",
                                                          "Could not write \"" + dir.File("full.mp3") + "\": File too large."}));
    EXPECT_EQ(test::ReadBytes(dir.File("full.wav")), previous);
    EXPECT_EQ(test::ReadBytes(dir.File("full.mp3")), previous);
    // Only the two original files remain, each still holding its three previous bytes.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 2) << "no partial file is left";
}

TEST_F(SongRendererTest, ARenderStopsWhenTheWavFileWouldPassItsSizeLimit) {
    const std::string path = dir.File("limited.wav");
    const std::vector<unsigned char> previous = {'o', 'l', 'd'};
    test::WriteBytes(path, previous);
    RenderRequest request;
    // Each block is 2048 frames × 4 bytes = 8192 bytes, so ten blocks are 81920 bytes and fit in
    // 82020, while an eleventh (90112) would not.
    request.wavDataLimit = 10 * 2048 * 4 + 100;  // ten blocks fit, the eleventh does not
    EXPECT_EQ(Render(path, request), RenderResult::Failed);
    EXPECT_EQ(prompts.messages, std::vector<std::string>{
                                    "Warning: there was a problem creating the WAV-file\r\nZaz file may possibly be corrupted."});
    EXPECT_EQ(prompts.logLines, std::vector<std::string>{"Rendering stopped: \"" + path +
                                                         "\" would pass the largest size a WAV file can state "
                                                         "(82020 bytes of audio); the previous file was kept."});
    // Progress steps come every 26 blocks, and the render stops at the eleventh, so no step is
    // ever counted.
    EXPECT_EQ(prompts.steps, 0) << "the render went on after the limit";
    EXPECT_EQ(test::ReadBytes(path), previous);
    EXPECT_FALSE(studio.busy().Is(Busy::Rendering));
}

// The command-line `render` writes the file at the requested rate and exits 0. An empty
// arrangement exits 1 with "nothing was rendered" on stderr. An `.ogg` output name exits 2.
TEST_F(SongRendererTest, TheRenderCommandWritesTheFile) {
    SongFileOptions options;
    ASSERT_TRUE(SaveSong(studio.song(), dir.File("s.velm"), options));
    const auto run = test::RunCommand(std::string(VELMORAN_BINARY) + " render '" + dir.File("s.velm") + "' '" +
                                          dir.File("out.wav") + "' --rate 48000 --buffer 1024",
                                      dir);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(SoxInfo("-r", dir.File("out.wav")), "48000");

    studio.song().arrangement[0] = -1;
    ASSERT_TRUE(SaveSong(studio.song(), dir.File("empty.velm"), options));
    const auto empty =
        test::RunCommand(std::string(VELMORAN_BINARY) + " render '" + dir.File("empty.velm") + "' '" + dir.File("e.wav") + "'", dir);
    EXPECT_EQ(empty.status, 1);
    EXPECT_NE(empty.err.find("nothing was rendered"), std::string::npos);
    EXPECT_EQ(test::RunCommand(std::string(VELMORAN_BINARY) + " render a.velm b.ogg", dir).status, 2);
}

}  // namespace
}  // namespace velmoran
