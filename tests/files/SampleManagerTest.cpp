// Sample import and the sample manager's commands: the WAV check's warnings, names, loop
// points and log lines, and every command on a song whose notes refer to its samples.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/Studio.h"
#include "common/BinaryWriter.h"
#include "files/SampleImport.h"
#include "files/SampleManager.h"
#include "files/SamplerMenu.h"
#include "files/WaveReader.h"
#include "support/ScriptedPrompts.h"
#include "support/SongBytes.h"
#include "support/TempDir.h"
#include "support/WaveBuilder.h"

namespace velmoran {
namespace {

using test::Bytes;
using test::Chunk;
using test::Fmt;
using test::Pcm16;
using test::Riff;
using test::TempDir;

// Scripted prompts that also answer the several-files chooser.
class Prompter : public test::ScriptedPrompts {
public:
    // Queue of answers for the file chooser: each call takes the front list, and an empty queue
    // answers with an empty list.
    std::vector<std::vector<std::string>> chosenFileLists;
    std::vector<std::string> ChooseOpenFiles(const FileDialogRequest& request) override {
        // The request is recorded before answering, so tests can check the filter and start folder
        // even when no answer is queued.
        fileDialogs.push_back(request);
        if (chosenFileLists.empty()) return {};
        auto files = chosenFileLists.front();
        chosenFileLists.erase(chosenFileLists.begin());
        return files;
    }
};

// Writes a 16-bit, one-channel file at 22050 Hz holding `frames` frames of Pcm16 data, and returns
// its path.
std::string WriteWav(const TempDir& dir, const std::string& name, int frames = 10) {
    const std::string path = dir.File(name);
    test::WriteBytes(path, Riff({Chunk("fmt ", Fmt(1, 1, 22050, 2, 16)), Chunk("data", Pcm16(frames))}));
    return path;
}

// ---- the check

struct CheckCase {
    // Also becomes the suffix of the generated test's name.
    const char* name;
    std::function<Bytes()> make;  // nullptr: no file at all
    const char* warning;          // after the quoted path; "" when accepted
};

class WaveCheckTest : public testing::TestWithParam<CheckCase> {};

// Writes the case's bytes, or nothing for a missing file, runs the check and expects either no
// message at all or exactly one warning.
TEST_P(WaveCheckTest, WarnsOrAccepts) {
    const CheckCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.File("in.wav");
    if (c.make) test::WriteBytes(path, c.make());
    Prompter prompts;
    const bool accepted = CheckWaveFile(path, prompts);
    if (std::string(c.warning).empty()) {
        EXPECT_TRUE(accepted);
        EXPECT_TRUE(prompts.messages.empty());
        return;
    }
    EXPECT_FALSE(accepted);
    // "open" marks the opening error, whose quoted path comes last; every other warning follows
    // the quoted path, e.g. "\"<dir>/in.wav\" is not a valid WAV-file.".
    const std::string expected = std::string(c.warning) == "open"
                                     ? "An error occurred while opening \"" + path + "\""
                                     : "\"" + path + "\"" + c.warning;
    EXPECT_EQ(prompts.messages, std::vector<std::string>{expected});
}

constexpr char kNotValid[] = " is not a valid WAV-file.";
constexpr char kCompressed[] = " appears to be a compressed WAV-file (ADPCM, MP3, Ogg, etc.)";

// The form and chunk identifiers match regardless of case. A LIST chunk ahead of "fmt " is
// rejected, as is a six-byte file. Format tags 3 and 2 both get the compressed-file warning.
INSTANTIATE_TEST_SUITE_P(
    Files, WaveCheckTest,
    testing::Values(
        CheckCase{"Missing", nullptr, "open"},
        CheckCase{"Pcm", [] { return Riff({Chunk("fmt ", Fmt(1, 1, 44100, 2, 16)), Chunk("data", Pcm16(2))}); }, ""},
        CheckCase{"MixedCaseIdentifiers",
                  [] { return Riff({Chunk("FmT ", Fmt(1, 1, 44100, 2, 16)), Chunk("data", Pcm16(2))}, "wAvE", "riff"); },
                  ""},
        CheckCase{"NotWave", [] { return Riff({Chunk("fmt ", Fmt(1, 1, 44100, 2, 16))}, "AVI "); }, kNotValid},
        CheckCase{"ListBeforeFmt",
                  [] { return Riff({Chunk("LIST", Bytes(4)), Chunk("fmt ", Fmt(1, 1, 44100, 2, 16))}); }, kNotValid},
        CheckCase{"TooShort", [] { return Bytes{'R', 'I', 'F', 'F', 0, 0}; }, kNotValid},
        CheckCase{"Float", [] { return Riff({Chunk("fmt ", Fmt(3, 1, 44100, 4, 32)), Chunk("data", Bytes(8))}); },
                  kCompressed},
        CheckCase{"Adpcm", [] { return Riff({Chunk("fmt ", Fmt(2, 1, 44100, 2, 4))}); }, kCompressed}),
    [](const testing::TestParamInfo<CheckCase>& p) { return std::string(p.param.name); });

// ---- import

TEST(SampleImportTest, NamesFromTheFileName) {
    // The name is the file name's text before its first ".", cut to 64 bytes. A path with no such
    // text comes back whole, for a name without a dot and for one that starts with a dot alike.
    const std::string longName(70, 'n');
    EXPECT_EQ(SampleNameOf("/s/Snare.Hit.wav"), "Snare");
    EXPECT_EQ(SampleNameOf("/s/kick"), "/s/kick");  // no "." leaves nothing before it
    EXPECT_EQ(SampleNameOf("/s/.wav"), "/s/.wav");
    // 70 'n's plus ".wav" gives the first 64 'n's.
    EXPECT_EQ(SampleNameOf("/s/" + longName + ".wav"), std::string(64, 'n'));
    // UTF-8 bytes pass through unchanged.
    EXPECT_EQ(SampleNameOf("/s/\xC3\xA9t\xC3\xA9.wav"), "\xC3\xA9t\xC3\xA9");
}

// One log line for each chunk in file order, with the chunk id upper-cased in the "skipped" lines.
// The data chunk is logged as unused even though the audio comes from it.
TEST(SampleImportTest, ImportsAudioLoopsAndLogsEveryChunk) {
    TempDir dir;
    const std::string path = dir.File("Pad.Long.wav");
    // Four channels of two bytes per frame give block align 4. Pcm16(8) yields 8 values, so 4
    // stereo frames.
    test::WriteBytes(path, Riff({Chunk("fmt ", Fmt(1, 2, 48000, 4, 16)), Chunk("LIST", Bytes(5, 'x')),
                                 Chunk("smpl", test::Smpl({{0, 10, 20, 0}, {1, 30, 40, 3}}, 2)),
                                 Chunk("cue ", Bytes(4)), Chunk("data", Pcm16(8))}));
    Song song;
    Prompter prompts;
    ASSERT_TRUE(ImportSample(song, 0, path, prompts));
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_EQ(prompts.logLines,
              (std::vector<std::string>{"Importing sample " + path, "FMT chunk read", "Unused chunk (LIST) skipped",
                                        "SamplerChunk processed", "Reading 2 loops", "Loop 0: 10 - 20",
                                        "Loop 1: 30 - 40", "CUeS!", "Unused chunk (DATA) skipped"}));
    const SampleSlot& s = song.samples[0];
    EXPECT_TRUE(s.used);
    EXPECT_EQ(s.name, "Pad");
    EXPECT_EQ(s.ValueCount(), 8);
    EXPECT_TRUE(s.stereo);
    EXPECT_EQ(s.sampleRate, 48000);
    // The ratio is taken against 44100: 48000 / 44100 ≈ 1.088.
    EXPECT_FLOAT_EQ(s.rateRatio, 48000.0f / 44100.0f);
    // Pcm16 writes 100 times the value's index, so value 3 is 300, scaled by 1/32767.
    EXPECT_EQ(s.audio[3], static_cast<float>(300 / 32767.0));
    // Each Smpl loop reads as {type, start, end, play count}. The last loop read wins, so loop 1
    // (30..40, type 1, 3 plays) replaces loop 0.
    EXPECT_EQ((std::vector<int>{s.loopStart, s.loopEnd, s.loopType, s.loopCount}), (std::vector<int>{30, 40, 1, 3}));
    // A fresh import is offered in both the drum and the sampler list.
    EXPECT_TRUE(s.inDrumList && s.inSamplerList);
}

// The smpl chunk claims a million loops but holds one, so reading stops at the chunk's end with
// 5..9. The junk chunk then claims more bytes than the file has, so the walk ends there and the
// second smpl (1..2) is never read.
TEST(SampleImportTest, LyingSizesEndTheLoopWalk) {
    TempDir dir;
    const std::string path = dir.File("x.wav");
    // A loop count far beyond the chunk, then a chunk that claims most of 4 GiB.
    Bytes file = Riff({Chunk("fmt ", Fmt(1, 1, 44100, 2, 16)), Chunk("data", Pcm16(4)),
                       Chunk("smpl", test::Smpl({{0, 5, 9, 0}}, 1000000)), Chunk("junk", Bytes(4), 0xFFFFFFFEu),
                       Chunk("smpl", test::Smpl({{0, 1, 2, 0}}, 1))});
    test::WriteBytes(path, file);
    Prompter prompts;
    const LoopPoints loop = ReadLoopPoints(path, prompts);
    EXPECT_EQ(loop.start, 5);
    EXPECT_EQ(loop.end, 9);
    EXPECT_EQ(prompts.logLines.back(), "Unused chunk (JUNK) skipped");
    // The logged count is the one claimed by the chunk, not the number actually read.
    EXPECT_EQ(prompts.logLines[4], "Reading 1000000 loops");
}

TEST(SampleImportTest, ASmplChunkWithoutLoopsLeavesNoLoop) {
    TempDir dir;
    const std::string path = dir.File("x.wav");
    test::WriteBytes(path, Riff({Chunk("fmt ", Fmt(1, 1, 44100, 2, 16)), Chunk("smpl", test::Smpl({}, 0)),
                                 Chunk("data", Pcm16(4))}));
    Prompter prompts;
    const LoopPoints loop = ReadLoopPoints(path, prompts);
    // An empty loop list leaves every field at -1, the "no loop" value.
    EXPECT_EQ((std::vector<int>{loop.start, loop.end, loop.type, loop.playCount}), (std::vector<int>{-1, -1, -1, -1}));
}

TEST(SampleImportTest, AnUnreadableFileLeavesTheSlotAsItWas) {
    TempDir dir;
    const std::string path = dir.File("nodata.wav");
    test::WriteBytes(path, Riff({Chunk("fmt ", Fmt(1, 1, 44100, 2, 16))}));
    Song song;
    Prompter prompts;
    EXPECT_FALSE(ImportSample(song, 0, path, prompts));
    // A file without a data chunk fails with this one message, and the slot keeps its unused
    // state.
    EXPECT_EQ(prompts.messages, std::vector<std::string>{"Error 23: Cannot find 'data' chunk!"});
    EXPECT_FALSE(song.samples[0].used);
}

// Pcm16(8) with four channels is two frames: 0,100,200,300 and 400,500,600,700. The first two
// channels of each frame give 0,100,400,500, stored as stereo.
TEST(SampleImportTest, KeepsTheFirstTwoOfMoreChannels) {
    TempDir dir;
    const std::string path = dir.File("quad.wav");
    test::WriteBytes(path, Riff({Chunk("fmt ", Fmt(1, 4, 44100, 8, 16)), Chunk("data", Pcm16(8))}));
    Song song;
    Prompter prompts;
    ASSERT_TRUE(ImportSample(song, 0, path, prompts));
    const auto v = [](int s) { return static_cast<float>(s / 32767.0); };
    EXPECT_EQ(song.samples[0].audio, (std::vector<float>{0.0f, v(100), v(400), v(500)}));
    EXPECT_TRUE(song.samples[0].stereo);
}

// ---- the manager

// A sample in `slot` with `values` values, named after its slot.
void PutSample(Song& song, int slot, int values = 4, bool stereo = false) {
    // Fills every value with 0.5 and leaves the drum and sampler lists alone, so callers must call
    // RebuildSampleLists when those lists matter.
    SampleSlot& s = song.samples[slot];
    s.used = true;
    s.name = "S" + std::to_string(slot);
    s.audio.assign(static_cast<std::size_t>(values), 0.5f);
    s.stereo = stereo;
}

// Samples 0..3; drum channel 0 plays each of them once; sampler channel 4 defaults to 1,
// sampler channel 5 to 3.
struct ManagerFixture : testing::Test {
    Prompter prompts;
    Studio studio{prompts};
    Song& song = studio.song();
    // Sample numbers passed to the stop callback, in call order.
    std::vector<int> stopped;
    // As the studio wires it, but with the stopped voices recorded.
    SampleManager manager{song, prompts,
                          [this](std::string_view name, bool usesToo, const SampleManager::Change& change) {
                              EditScope scope = EditScope{}.Samples();
                              if (usesToo) scope.AllSegments(song);
                              return studio.edits().Run(name, scope, change);
                          },
                          [this](int sample) { stopped.push_back(sample); }};

    // Slots 0..3 hold S0..S3. Channel 0 gets four drum notes naming samples 0..3, and sampler
    // channels 4 and 5 default to samples 1 and 3.
    void SetUp() override {
        for (int i = 0; i < 4; ++i) PutSample(song, i);
        Segment& s = song.At(0);
        s.channels[4].kind = ChannelKind::Sampler;
        s.channels[5].kind = ChannelKind::Sampler;
        s.channels[0].sampleOrProgram = 0;
        s.channels[4].sampleOrProgram = 1;
        s.channels[5].sampleOrProgram = 3;
        for (int i = 0; i < 4; ++i) notes::Add(s.notes[0], 0, i, -1, false, 0, i, 100, 60);
        notes::Add(s.notes[4], 1, 0, 4, false, -1, -1, 100, 60);  // plays the channel's default
        // Without this rebuild, DrumList and SamplerList would not yet list the four samples.
        song.RebuildSampleLists();
    }
    // Sample numbers of channel 0's notes, in list order.
    std::vector<int> DrumNoteSamples() const {
        std::vector<int> samples;
        for (const NoteEvent& n : song.At(0).notes[0].Items()) samples.push_back(n.sample);
        return samples;
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const SampleSlot& s : song.samples)
            if (s.used) names.push_back(s.name);
        return names;
    }
    // Used slots must be exactly 0..SampleCount-1. Delete and Replace keep this invariant.
    void ExpectNoGap() const {
        const int count = song.SampleCount();
        for (int i = 0; i < limits::kSamples; ++i) EXPECT_EQ(song.samples[i].used, i < count) << i;
    }
};

// Deleting 1 drops its drum note and shifts S2 and S3 down, so notes 0,2,3 become 0,1,2. Channel
// 4's default of 1 becomes -1 and channel 5's 3 becomes 2. Every slot whose contents changed is
// stopped.
TEST_F(ManagerFixture, DeleteRemovesTheNotesAndRenumbersTheLaterSamples) {
    manager.Delete(SampleSelection::One(1));
    EXPECT_EQ(Names(), (std::vector<std::string>{"S0", "S2", "S3"}));
    ExpectNoGap();
    EXPECT_EQ(DrumNoteSamples(), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(song.At(0).channels[4].sampleOrProgram, -1);
    EXPECT_EQ(song.At(0).channels[5].sampleOrProgram, 2);
    EXPECT_EQ(song.At(0).notes[4].Items().size(), 1u);  // it names no sample of its own
    EXPECT_EQ(stopped, (std::vector<int>{1, 2, 3}));   // the deleted one, and the two that moved
    EXPECT_EQ(song.DrumList(), (std::vector<int>{0, 1, 2}));
}

TEST_F(ManagerFixture, DeleteOfSeveralRowsIncludingFreeOnes) {
    // The selection is the row range 2..10: used slots 2 and 3 go, and the free rows 4..10 are
    // ignored.
    manager.Delete({2, 10});
    EXPECT_EQ(Names(), (std::vector<std::string>{"S0", "S1"}));
    EXPECT_EQ(DrumNoteSamples(), (std::vector<int>{0, 1}));
    // Channel 5 defaulted to 3, a deleted sample, so it is cleared.
    EXPECT_EQ(song.At(0).channels[5].sampleOrProgram, -1);
    EXPECT_EQ(song.SamplerList(), (std::vector<int>{0, 1}));
}

// .first is the row that now holds the moved sample. At an edge it is the same row and nothing is
// stopped.
TEST_F(ManagerFixture, MoveSwapsContentsAndEveryReference) {
    EXPECT_EQ(manager.MoveUp(SampleSelection::One(0)).first, 0);  // the first cannot go up
    EXPECT_EQ(manager.MoveDown(SampleSelection::One(3)).first, 3);  // nor the last used one down
    EXPECT_TRUE(stopped.empty());

    // Swapping 1 and 2 swaps their contents and every reference: the notes become 0,2,1,3, channel
    // 4's default goes from 1 to 2, and both slots are stopped.
    EXPECT_EQ(manager.MoveDown(SampleSelection::One(1)).first, 2);
    EXPECT_EQ(Names(), (std::vector<std::string>{"S0", "S2", "S1", "S3"}));
    EXPECT_EQ(DrumNoteSamples(), (std::vector<int>{0, 2, 1, 3}));
    EXPECT_EQ(song.At(0).channels[4].sampleOrProgram, 2);
    EXPECT_EQ(stopped, (std::vector<int>{1, 2}));

    EXPECT_EQ(manager.MoveUp(SampleSelection::One(2)).first, 1);
    EXPECT_EQ(Names(), (std::vector<std::string>{"S0", "S1", "S2", "S3"}));
    EXPECT_EQ(DrumNoteSamples(), (std::vector<int>{0, 1, 2, 3}));
}

// Each of the four commands shows the warning once and changes nothing. Replace opens no file
// chooser. The moves return the first selected row.
TEST_F(ManagerFixture, SeveralRowsAreRefusedWhereOneIsNeeded) {
    const SampleSelection two{1, 2};
    EXPECT_EQ(manager.MoveUp(two).first, 1);
    EXPECT_EQ(manager.MoveDown(two).first, 1);
    EXPECT_FALSE(manager.Replace(two));
    manager.Rename(two, [](const std::string&) { return std::optional<std::string>("X"); });
    EXPECT_EQ(prompts.messages, std::vector<std::string>(4, "Please select only one sample!"));
    EXPECT_EQ(Names(), (std::vector<std::string>{"S0", "S1", "S2", "S3"}));
    EXPECT_TRUE(prompts.fileDialogs.empty());
}

TEST_F(ManagerFixture, ImportFillsTheFreeSlotsAndSkipsTheRestSilently) {
    // Leaves just the last two slots free.
    for (int i = 4; i < limits::kSamples - 2; ++i) PutSample(song, i);
    TempDir dir;
    std::vector<std::string> files;
    for (int i = 0; i < 5; ++i) files.push_back(WriteWav(dir, "f" + std::to_string(i) + ".wav"));
    prompts.chosenFileLists.push_back(files);
    manager.sampleFolder = "/start";
    // Five files are chosen but only two fit. They fill the free slots in file order, and the
    // other three are dropped without a message.
    EXPECT_EQ(manager.Import(), 2);
    ASSERT_EQ(prompts.fileDialogs.size(), 1u);
    EXPECT_EQ(prompts.fileDialogs[0].filter, "Wave files (*.wav)|*.wav|All files (*.*)|*.*");
    EXPECT_EQ(prompts.fileDialogs[0].initialFolder, "/start");
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_EQ(song.samples[limits::kSamples - 2].name, "f0");
    EXPECT_EQ(song.samples[limits::kSamples - 1].name, "f1");
    // The dialog opens in the remembered folder, and afterwards the folder of the chosen files is
    // remembered.
    EXPECT_EQ(manager.sampleFolder, dir.Path().string());
    // The lists are rebuilt after the import, so every one of the kSamples slots, the PutSample
    // ones included, is in the drum list.
    EXPECT_EQ(static_cast<int>(song.DrumList().size()), limits::kSamples);
}

TEST_F(ManagerFixture, ReplaceKeepsTheUsesAndKeepsTheOldSampleWhenTheFileIsRejected) {
    TempDir dir;
    const std::string bad = dir.File("bad.wav");
    test::WriteBytes(bad, Bytes{'n', 'o', 'p', 'e'});
    prompts.chosenFileLists.push_back({bad});
    // A rejected file shows the check's warning and leaves slot 1 as it was.
    EXPECT_FALSE(manager.Replace(SampleSelection::One(1)));
    EXPECT_EQ(prompts.messages, std::vector<std::string>{"\"" + bad + "\" is not a valid WAV-file."});
    EXPECT_EQ(Names(), (std::vector<std::string>{"S0", "S1", "S2", "S3"}));

    prompts.chosenFileLists.push_back({WriteWav(dir, "New.wav", 6)});
    // Replacing keeps the slot number, so notes and channel defaults still point at 1; only slot 1
    // is stopped.
    EXPECT_TRUE(manager.Replace(SampleSelection::One(1)));
    EXPECT_EQ(Names(), (std::vector<std::string>{"S0", "New", "S2", "S3"}));
    EXPECT_EQ(song.samples[1].ValueCount(), 6);
    EXPECT_EQ(DrumNoteSamples(), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(song.At(0).channels[4].sampleOrProgram, 1);
    EXPECT_EQ(stopped, std::vector<int>{1});
}

TEST_F(ManagerFixture, ReplaceOnARowBelowTheSamplesTakesTheFirstFreeSlot) {
    TempDir dir;
    prompts.chosenFileLists.push_back({WriteWav(dir, "Far.wav")});
    // Row 40 lies past the last used sample, so the file goes into the first free slot, 4, keeping
    // the slots gapless.
    EXPECT_TRUE(manager.Replace(SampleSelection::One(40)));
    EXPECT_EQ(Names(), (std::vector<std::string>{"S0", "S1", "S2", "S3", "Far"}));
    ExpectNoGap();
}

TEST_F(ManagerFixture, RenameCutsTo64CharactersAndCancelKeepsTheName) {
    // The callback gets the current name and returns the new one, or nullopt to cancel.
    manager.Rename(SampleSelection::One(2), [](const std::string& old) {
        EXPECT_EQ(old, "S2");
        return std::optional<std::string>(std::string(80, 'r'));
    });
    // 80 'r's are cut to 64.
    EXPECT_EQ(song.samples[2].name, std::string(64, 'r'));
    manager.Rename(SampleSelection::One(2), [](const std::string&) { return std::optional<std::string>(); });
    EXPECT_EQ(song.samples[2].name, std::string(64, 'r'));
    bool asked = false;
    // A free row has nothing to rename, so the callback is never asked.
    manager.Rename(SampleSelection::One(9), [&](const std::string&) {
        asked = true;
        return std::optional<std::string>("free");
    });
    EXPECT_FALSE(asked);
}

TEST_F(ManagerFixture, ListCheckBoxesMirrorOneRowAndAnyOfSeveral) {
    song.samples[1].inDrumList = false;
    song.samples[2].inSamplerList = false;
    // For one row each box shows that sample's own flag.
    EXPECT_FALSE(manager.DrumChannelsTicked(SampleSelection::One(1)));
    EXPECT_TRUE(manager.SamplerChannelsTicked(SampleSelection::One(1)));
    // For several rows a box is ticked when any sample in the range has the flag: 1 is off but 2
    // is on.
    EXPECT_TRUE(manager.DrumChannelsTicked({1, 2}));
    EXPECT_FALSE(manager.SamplerChannelsTicked(SampleSelection::One(2)));

    // Setting applies to the whole range 1..3 and rebuilds the list, leaving only sample 0.
    manager.SetDrumChannels({1, 3}, false);
    EXPECT_EQ(song.DrumList(), std::vector<int>{0});
    manager.SetSamplerChannels({0, 2}, true);
    EXPECT_EQ(song.SamplerList(), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_FALSE(manager.DrumChannelsTicked({1, 3}));
}

// The song file's bytes, plug-in states aside (the fixture has no plug-ins).
std::vector<unsigned char> SongBytes(Song& song) { return test::SongFileBytes(song); }

// The rows run in order on the evolving song, each starting from the previous row's redone state.
// For example, the import puts Kick into free slot 4, and the later drum row clears flags that the
// final no-change check relies on.
TEST_F(ManagerFixture, EveryCommandIsOneStepThatUndoesToTheBytesBeforeAndRedoesToTheBytesAfter) {
    TempDir dir;
    const std::string wav = WriteWav(dir, "Kick.wav", 8);
    struct Row {
        const char* step;
        std::function<void()> run;
    };
    const std::vector<Row> rows = {
        {"Import sample", [&] { EXPECT_EQ(manager.ImportFiles({wav}), 1); }},
        {"Delete sample", [&] { manager.Delete(SampleSelection::One(1)); }},
        {"Replace sample", [&] {
             prompts.chosenFileLists.push_back({wav});
             EXPECT_TRUE(manager.Replace(SampleSelection::One(0)));
         }},
        {"Rename sample", [&] { manager.Rename(SampleSelection::One(2), [](const std::string&) { return std::optional<std::string>("Snare"); }); }},
        {"Move sample down", [&] { EXPECT_EQ(manager.MoveDown(SampleSelection::One(0)).first, 1); }},
        {"Move sample up", [&] { EXPECT_EQ(manager.MoveUp(SampleSelection::One(2)).first, 1); }},
        {"Drum channels", [&] { manager.SetDrumChannels({0, 1}, false); }},
        {"Sampler channels", [&] { manager.SetSamplerChannels(SampleSelection::One(2), false); }},
    };
    EditPath& edits = studio.edits();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.step);
        const auto before = SongBytes(song);
        const std::size_t steps = edits.History().Count();
        row.run();
        const auto after = SongBytes(song);
        // A command that leaves the bytes unchanged would make the undo and redo checks prove
        // nothing.
        ASSERT_NE(before, after) << "the command changed nothing";
        EXPECT_EQ(edits.History().Count(), steps + 1);
        EXPECT_EQ(edits.UndoName(), row.step);
        ASSERT_TRUE(edits.Undo());
        EXPECT_TRUE(SongBytes(song) == before);
        ASSERT_TRUE(edits.Redo());
        EXPECT_TRUE(SongBytes(song) == after);
    }
    // Commands that change nothing keep no step.
    const std::size_t steps = edits.History().Count();
    // Rows 100..120 are free; drums 0..1 are already off from the row above; and the rename gives
    // back the old name.
    manager.Delete({100, 120});
    manager.SetDrumChannels({0, 1}, false);
    manager.Rename(SampleSelection::One(0), [&](const std::string& old) { return std::optional<std::string>(old); });
    EXPECT_EQ(edits.History().Count(), steps);
}

TEST(SampleManagerTest, GridTextsAndTotal) {
    Song song;
    Prompter prompts;
    // Rows and StatusText need no edit callback, so an empty one is passed.
    SampleManager manager(song, prompts, {}, [](int) {});
    PutSample(song, 0, 2 * 44100, true);
    song.samples[0].loopStart = 0;
    PutSample(song, 1, 1000);
    song.samples[1].sampleRate = 22050;
    const std::vector<SampleRow> rows = manager.Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, "S0");
    // Size is values × 2 bytes in whole Kb, truncated: 88200 × 2 / 1024 = 172.3, giving 172, and
    // 1000 values give 1.
    EXPECT_EQ(rows[0].size, "172 Kb.");
    EXPECT_EQ(rows[0].rate, "44100 Hz.");
    EXPECT_EQ(rows[0].channels, "stereo");
    // A loopStart of 0 counts as looped; slot 1 keeps the default and shows "No".
    EXPECT_EQ(rows[0].looped, "Yes");
    EXPECT_EQ(rows[1].size, "1 Kb.");
    EXPECT_EQ(rows[1].rate, "22050 Hz.");
    EXPECT_EQ(rows[1].channels, "mono");
    EXPECT_EQ(rows[1].looped, "No");
    // Total in Mb to one decimal: 173 Kb / 1024 ≈ 0.17, giving 0.2.
    EXPECT_EQ(manager.StatusText(), "Total samples: 0.2Mb ");
    PutSample(song, 2, 1787 * 512);  // 1960 Kb in all
    // 172 + 1 + 1787 = 1960 Kb; 1960 / 1024 ≈ 1.91, giving 2.0.
    EXPECT_EQ(manager.StatusText(), "Total samples: 2.0Mb ");
}

// ---- the sampler pop-up

TEST(SamplerMenuTest, AnEmptyTableSendsTheUserToTheManager) {
    Song song;
    Prompter prompts;
    // With no samples at all the menu sends the user to the manager and says why.
    EXPECT_EQ(BuildSamplerMenu(song, prompts).outcome, SamplerMenu::Outcome::OpenSampleManager);
    EXPECT_EQ(prompts.messages, std::vector<std::string>{"Please import a patch/sample first..."});

    PutSample(song, 0);
    song.samples[0].inSamplerList = false;
    song.RebuildSampleLists();
    const SamplerMenu menu = BuildSamplerMenu(song, prompts);
    // A sample that exists but is kept out of the sampler list gives an empty menu and no outcome.
    EXPECT_EQ(menu.outcome, SamplerMenu::Outcome::Nothing);
    EXPECT_TRUE(menu.items.empty());
}

TEST(SamplerMenuTest, ItemsCaptionsAndColumns) {
    struct Case {
        int entries;
        std::vector<std::size_t> breaks;  // list positions that start a column
    };
    // Each case lists the offset of every sample entry that starts a new column. Up to 89 entries
    // the columns hold 12; at 90 they hold 18.
    for (const Case& c : {Case{13, {12}}, Case{89, {12, 24, 36, 48, 60, 72, 84}}, Case{90, {18, 36, 54, 72}}}) {
        Song song;
        Prompter prompts;
        // entries + 1 samples, because slot 2 is left out of the list below.
        for (int i = 0; i <= c.entries; ++i) PutSample(song, i);
        song.samples[0].name = "A very long sample name";
        song.samples[1].name = std::string(18, 'e');
        song.samples[2].inSamplerList = false;
        song.RebuildSampleLists();
        const SamplerMenu menu = BuildSamplerMenu(song, prompts);
        ASSERT_EQ(menu.outcome, SamplerMenu::Outcome::Show);
        // Three fixed items come first: Sample Manager, Clear and a separator. Then comes one item
        // per offered sample.
        ASSERT_EQ(static_cast<int>(menu.items.size()), 3 + c.entries);
        EXPECT_EQ(menu.items[0].caption, "Sample Manager");
        EXPECT_EQ(menu.items[1].caption, "Clear");
        EXPECT_EQ(menu.items[2].kind, SamplerMenuItem::Kind::Separator);
        // Captions over 18 characters become their first 16 plus "..."; exactly 18 is kept.
        EXPECT_EQ(menu.items[3].caption, "A very long samp...");
        EXPECT_EQ(menu.items[4].caption, std::string(18, 'e'));
        EXPECT_EQ(menu.items[5].sample, 3);  // slot 2 is not offered
        std::vector<std::size_t> breaks;
        for (std::size_t i = 3; i < menu.items.size(); ++i)
            if (menu.items[i].newColumn) breaks.push_back(i - 3);
        EXPECT_EQ(breaks, c.breaks) << c.entries;
    }
}

TEST(SamplerMenuTest, ChoosingSetsOrClearsTheChannelsSample) {
    Song song;
    PutSample(song, 0);
    PutSample(song, 1);
    song.RebuildSampleLists();
    song.At(0).channels[4].kind = ChannelKind::Sampler;
    Prompter prompts;
    const SamplerMenu menu = BuildSamplerMenu(song, prompts);
    // Item 4 is the second sample, slot 1, which becomes channel 4's default.
    EXPECT_TRUE(ApplySamplerMenuChoice(song, 0, 4, menu.items[4]));
    EXPECT_EQ(song.At(0).channels[4].sampleOrProgram, 1);
    // Clear sets the default to -1. The Sample Manager item changes nothing and returns false.
    EXPECT_TRUE(ApplySamplerMenuChoice(song, 0, 4, menu.items[1]));
    EXPECT_EQ(song.At(0).channels[4].sampleOrProgram, -1);
    EXPECT_FALSE(ApplySamplerMenuChoice(song, 0, 4, menu.items[0]));
}

}  // namespace
}  // namespace velmoran
