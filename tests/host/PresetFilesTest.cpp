/*
 * Tests how presets are saved to and loaded from fxp program files and fxb bank files. The files'
 * big-endian byte layout is checked field by field with small helpers. Round trips must restore
 * names and parameter values, or chunk state for plug-ins that use chunks. Further tests cover
 * oversized, foreign and damaged files, a plug-in that faults while it is saved, several files
 * loaded at once, and the names of extracted files. `Mark` writes values and names into every
 * program and `Programs` takes a snapshot of them, and both put back the selected program. A test
 * can therefore compare whole snapshots to show what a load changed. `ScriptedPrompts` records
 * messages, questions and log lines and hands out queued answers in order. Tests reset it with
 * `prompts = {}` between phases.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "host/PresetFiles.h"
#include "host/TVSTHost.h"
#include "support/ScriptedPrompts.h"
#include "support/TempDir.h"

namespace velmoran {
namespace {

using Bytes = std::vector<unsigned char>;

// Libraries under test: the poly synth from the plug-in folder, and the chunk and faulty plug-ins
// from the test plug-in folder. The folder paths come from build-defined macros.
const std::string kPolySynth = VELMORAN_PLUGIN_DIR "/velmoran_poly.so";
const std::string kChunkSynth = VELMORAN_TEST_PLUGIN_DIR "/chunk_synth.so";
const std::string kFaulty = VELMORAN_TEST_PLUGIN_DIR "/faulty.so";

// Reads four bytes as a big-endian signed 32-bit value, most significant byte first. For example,
// bytes 00 00 00 30 give 48 and FF FF FF FF give -1. `at` throws `std::out_of_range` rather than
// reading past the end.
std::int32_t BigEndianAt(const Bytes& b, std::size_t offset) {
    return static_cast<std::int32_t>((std::uint32_t{b.at(offset)} << 24) | (std::uint32_t{b.at(offset + 1)} << 16) |
                                     (std::uint32_t{b.at(offset + 2)} << 8) | std::uint32_t{b.at(offset + 3)});
}

// The reverse of `BigEndianAt`: -1 writes FF FF FF FF. `at` throws instead of growing the vector,
// so it only overwrites bytes that already exist.
void PutBigEndian(Bytes& b, std::size_t offset, std::int32_t value) {
    const auto u = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        b.at(offset + static_cast<std::size_t>(i)) = static_cast<unsigned char>(u >> (24 - 8 * i));
}

// Keeps embedded NULs, so comparisons also cover a name field's padding. The caller must keep
// `offset + count` within `b`.
std::string TextAt(const Bytes& b, std::size_t offset, std::size_t count) {
    return {reinterpret_cast<const char*>(b.data()) + offset, count};
}

// A distinct value for every program and parameter, inside the 0..1 range.
float Marker(int program, int param, float shift = 0.0f) {
    // For example, program 2 and parameter 3 give (74 + 33) % 97 = 10, which is 0.10. The tests
    // pass a shift of 0.001 to write a second set of values that differ from the first.
    return static_cast<float>((program * 37 + param * 11) % 97) / 100.0f + shift;
}

class PresetFilesTest : public ::testing::Test {
protected:
    // The plug-in stays owned by the fixture's host. `EXPECT` rather than `ASSERT` lets the test
    // go on, and the log shows the load error.
    TVSTPlugIn& Load(const std::string& library) {
        TVSTPlugIn& plugin = host.Add();
        plugin.VSTFile = library;
        plugin.Load();
        EXPECT_TRUE(plugin.Active()) << library << ": " << plugin.LoadError();
        return plugin;
    }

    // Gives every program of `plugin` its own parameter values and name.
    static void Mark(TVSTPlugIn& plugin, float shift, const std::string& namePrefix) {
        // Selecting each program changes the plug-in's current program. It is put back at the end
        // because tests check `ProgramNr` and load into the current program.
        const int current = plugin.ProgramNr();
        for (int p = 0; p < plugin.numPrograms(); ++p) {
            plugin.SetProgramNr(p);
            for (int i = 0; i < plugin.numParams(); ++i) plugin.SetParameter(i, Marker(p, i, shift));
            plugin.SetProgramName(namePrefix + std::to_string(p));
        }
        plugin.SetProgramNr(current);
    }

    // Snapshot of one program. The defaulted `==` compares the name and every float exactly.
    // `PrintTo` lets gtest show both when an expectation fails.
    struct Program {
        std::string name;
        std::vector<float> values;
        bool operator==(const Program&) const = default;
        friend void PrintTo(const Program& p, std::ostream* os) {
            *os << '"' << p.name << '"';
            for (float v : p.values) *os << ' ' << v;
        }
    };
    // Takes the same round of program selections as `Mark` and puts back the current program in
    // the same way.
    static std::vector<Program> Programs(TVSTPlugIn& plugin) {
        std::vector<Program> programs;
        const int current = plugin.ProgramNr();
        for (int p = 0; p < plugin.numPrograms(); ++p) {
            plugin.SetProgramNr(p);
            Program program{plugin.ProgramName(), {}};
            for (int i = 0; i < plugin.numParams(); ++i) program.values.push_back(plugin.GetParameter(i));
            programs.push_back(program);
        }
        plugin.SetProgramNr(current);
        return programs;
    }

    TVSTHost host;
    test::TempDir dir;
    test::ScriptedPrompts prompts;
};

// A parameter program file is a 56-byte header followed by four bytes per parameter. With 10
// parameters that makes 96 bytes.
TEST_F(PresetFilesTest, ParameterProgramFileHasTheSharedLayoutAndLoadsBack) {
    TVSTPlugIn& plugin = Load(kPolySynth);
    ASSERT_FALSE(plugin.Has(TEffOption::eoProgramChunks));
    const int params = plugin.numParams();
    ASSERT_GT(params, 0);
    // Program 2 is selected first. `Mark` returns to it, `SetProgramName` renames it "Lead", and
    // snapshot index 2 is the program that will be saved.
    plugin.SetProgramNr(2);
    Mark(plugin, 0.0f, "P");
    plugin.SetProgramName("Lead");
    const Program saved = Programs(plugin)[2];

    const std::string file = dir.File("lead.fxp");
    ASSERT_TRUE(SaveProgram(plugin, file, prompts));
    const Bytes b = test::ReadBytes(file);
    ASSERT_EQ(b.size(), 56u + 4u * static_cast<unsigned>(params));
    EXPECT_EQ(TextAt(b, 0, 4), "CcnK");
    // The size field holds 48 here, whatever the parameter count; the file's length is checked
    // separately.
    EXPECT_EQ(BigEndianAt(b, 4), 48);
    EXPECT_EQ(TextAt(b, 8, 4), "FxCk");
    EXPECT_EQ(BigEndianAt(b, 12), 1);
    EXPECT_EQ(TextAt(b, 16, 4), plugin.uID());
    EXPECT_EQ(BigEndianAt(b, 20), plugin.Version());
    EXPECT_EQ(BigEndianAt(b, 24), params);
    // The 28-byte name field holds the name, one NUL, then spaces for the rest: 4 + 1 + 23 bytes.
    EXPECT_EQ(TextAt(b, 28, 28), std::string("Lead") + '\0' + std::string(23, ' '));
    for (int i = 0; i < params; ++i)
        EXPECT_EQ(std::bit_cast<float>(BigEndianAt(b, 56 + 4 * static_cast<std::size_t>(i))), saved.values[i]) << i;

    // The shifted `Mark` changes every program. The load goes into the current program, 2, and
    // must bring back exactly the saved snapshot and name.
    Mark(plugin, 0.001f, "Other");
    ASSERT_NE(Programs(plugin)[2], saved);
    EXPECT_EQ(LoadProgram(plugin, file, false, prompts), PresetLoad::Loaded);
    EXPECT_EQ(Programs(plugin)[2], saved);
    EXPECT_EQ(plugin.ProgramName(), "Lead");
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_TRUE(prompts.questions.empty());
}

// A parameter bank is a 156-byte header followed by one program record per program. Each record
// has the same layout as a program file.
TEST_F(PresetFilesTest, ParameterBankHoldsEveryProgramAndLoadsBack) {
    TVSTPlugIn& plugin = Load(kPolySynth);
    const int programs = plugin.numPrograms();
    const int params = plugin.numParams();
    ASSERT_GE(programs, 8);
    Mark(plugin, 0.0f, "Bank ");
    plugin.SetProgramNr(5);
    const std::vector<Program> saved = Programs(plugin);

    const std::string file = dir.File("all.fxb");
    ASSERT_TRUE(SaveBank(plugin, file, prompts));
    // Saving a bank reads every program but leaves the selection at 5.
    EXPECT_EQ(plugin.ProgramNr(), 5);
    const Bytes b = test::ReadBytes(file);
    const std::size_t record = 56u + 4u * static_cast<std::size_t>(params);
    // For example, with 8 programs of 10 parameters, each record is 96 bytes and the file is 156 +
    // 768 = 924 bytes.
    ASSERT_EQ(b.size(), 156u + static_cast<std::size_t>(programs) * record);
    EXPECT_EQ(TextAt(b, 0, 4), "CcnK");
    EXPECT_EQ(BigEndianAt(b, 4), 148);
    EXPECT_EQ(TextAt(b, 8, 4), "FxBk");
    EXPECT_EQ(BigEndianAt(b, 12), 2);
    EXPECT_EQ(TextAt(b, 16, 4), plugin.uID());
    EXPECT_EQ(BigEndianAt(b, 20), plugin.Version());
    EXPECT_EQ(BigEndianAt(b, 24), programs);
    // The bank stores the program that was current at save time, then 124 zero bytes.
    EXPECT_EQ(BigEndianAt(b, 28), 5);
    EXPECT_EQ(TextAt(b, 32, 124), std::string(124, '\0'));
    for (int p = 0; p < programs; ++p) {
        const std::size_t at = 156 + static_cast<std::size_t>(p) * record;
        EXPECT_EQ(TextAt(b, at + 8, 4), "FxCk");
        EXPECT_EQ(BigEndianAt(b, at + 12), 1);
        // Only the name and its NUL are compared. The padding inside the bank's records is not
        // checked.
        EXPECT_EQ(TextAt(b, at + 28, 28).substr(0, saved[p].name.size() + 1), saved[p].name + '\0') << p;
        // A record's last parameter value sits in its last four bytes.
        EXPECT_EQ(std::bit_cast<float>(BigEndianAt(b, at + record - 4)), saved[p].values.back()) << p;
    }

    Mark(plugin, 0.001f, "Changed ");
    // Program 1 is selected before the load. The load keeps that selection rather than choosing
    // the stored program 5, and it restores every program.
    plugin.SetProgramNr(1);
    EXPECT_EQ(LoadBank(plugin, file, prompts), PresetLoad::Loaded);
    EXPECT_EQ(plugin.ProgramNr(), 1);
    EXPECT_EQ(Programs(plugin), saved);
    EXPECT_TRUE(prompts.messages.empty());
}

// A plug-in that keeps its state in chunks is saved and restored through them.
TEST_F(PresetFilesTest, ChunkProgramAndBankRestoreTheChunkState) {
    // A chunk plug-in's program file is the 56-byte header, a four-byte chunk size at offset 56,
    // then the chunk. A bank file is the 156-byte header, the size at 156, then the chunk.
    TVSTPlugIn& plugin = Load(kChunkSynth);
    ASSERT_TRUE(plugin.Has(TEffOption::eoProgramChunks));
    ASSERT_EQ(plugin.uID(), "TChk");
    const float saved[] = {0.125f, 0.75f, 0.25f};
    for (int i = 0; i < 3; ++i) plugin.SetParameter(i, saved[i]);
    plugin.SetProgramName("Lead");
    // Both chunks are taken before saving so their bytes can be compared with the files.
    const std::vector<std::uint8_t> programChunk = plugin.GetChunk(true), bankChunk = plugin.GetChunk(false);
    ASSERT_FALSE(programChunk.empty());

    const std::string program = dir.File("c.fxp"), bank = dir.File("c.fxb");
    ASSERT_TRUE(SaveProgram(plugin, program, prompts));
    ASSERT_TRUE(SaveBank(plugin, bank, prompts));

    const Bytes p = test::ReadBytes(program);
    ASSERT_EQ(p.size(), 60 + programChunk.size());
    EXPECT_EQ(BigEndianAt(p, 4), 48);
    EXPECT_EQ(TextAt(p, 8, 4), "FPCh");
    EXPECT_EQ(TextAt(p, 16, 4), "TChk");
    EXPECT_EQ(TextAt(p, 28, 28), std::string("Lead") + '\0' + std::string(23, ' '));
    EXPECT_EQ(BigEndianAt(p, 56), static_cast<std::int32_t>(programChunk.size()));
    EXPECT_TRUE(std::equal(programChunk.begin(), programChunk.end(), p.begin() + 60));

    const Bytes b = test::ReadBytes(bank);
    ASSERT_EQ(b.size(), 160 + bankChunk.size());
    EXPECT_EQ(BigEndianAt(b, 4), 148);
    EXPECT_EQ(TextAt(b, 8, 4), "FBCh");
    EXPECT_EQ(BigEndianAt(b, 24), plugin.numPrograms());
    EXPECT_EQ(BigEndianAt(b, 156), static_cast<std::int32_t>(bankChunk.size()));
    EXPECT_TRUE(std::equal(bankChunk.begin(), bankChunk.end(), b.begin() + 160));

    // An `ASSERT` that fails inside this lambda only leaves the lambda; the test goes on.
    const auto scramble = [&] {
        for (int i = 0; i < 3; ++i) plugin.SetParameter(i, 0.5f);
        plugin.SetProgramName("Other");
        ASSERT_NE(plugin.GetChunk(true), programChunk);
    };
    scramble();
    EXPECT_EQ(LoadProgram(plugin, program, false, prompts), PresetLoad::Loaded);
    EXPECT_EQ(plugin.GetChunk(true), programChunk);
    scramble();
    EXPECT_EQ(LoadBank(plugin, bank, prompts), PresetLoad::Loaded);
    EXPECT_EQ(plugin.GetChunk(false), bankChunk);
    // The bank chunk also carries the parameters, so they come back exactly.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(plugin.GetParameter(i), saved[i]);
    EXPECT_TRUE(prompts.messages.empty());
}

// A bank of programs that hold chunks (as other hosts write them) reaches each program as
// a program chunk.
TEST_F(PresetFilesTest, ParameterBankRecordsMayHoldChunks) {
    TVSTPlugIn& plugin = Load(kChunkSynth);
    plugin.SetParameter(1, 0.875f);
    plugin.SetProgramName("Record");
    const std::string program = dir.File("c.fxp");
    ASSERT_TRUE(SaveProgram(plugin, program, prompts));
    const std::vector<std::uint8_t> chunk = plugin.GetChunk(true);

    // Builds a parameter-type bank by hand: one program, current program 0, reserved bytes zero.
    // Its only record is a whole chunk program file, header included.
    Bytes bank(156, 0);
    std::memcpy(bank.data(), "CcnK", 4);
    PutBigEndian(bank, 4, 148);
    std::memcpy(&bank[8], "FxBk", 4);
    PutBigEndian(bank, 12, 2);
    std::memcpy(&bank[16], "TChk", 4);
    PutBigEndian(bank, 20, plugin.Version());
    PutBigEndian(bank, 24, 1);
    const Bytes record = test::ReadBytes(program);
    bank.insert(bank.end(), record.begin(), record.end());
    test::WriteBytes(dir.File("records.fxb"), bank);

    plugin.SetParameter(1, 0.5f);
    plugin.SetProgramName("Other");
    EXPECT_EQ(LoadBank(plugin, dir.File("records.fxb"), prompts), PresetLoad::Loaded);
    EXPECT_EQ(plugin.GetChunk(true), chunk);
    EXPECT_TRUE(prompts.messages.empty());
}

// A plug-in that faults while it is read would leave blanks in the file: the old file stays.
TEST_F(PresetFilesTest, APluginFaultDuringSaveKeepsTheOldFile) {
    // Runs once for a program save and once for a bank save. Each pass uses a fresh plug-in
    // because the previous one is left faulted. The vendor call must return 1; it makes the faulty
    // plug-in fault when its program name is asked for.
    for (const bool bank : {false, true}) {
        SCOPED_TRACE(bank);
        TVSTPlugIn& plugin = Load(kFaulty);
        const std::string file = dir.File(bank ? "old.fxb" : "old.fxp");
        const Bytes old = {'o', 'l', 'd'};
        test::WriteBytes(file, old);
        ASSERT_EQ(plugin.VendorSpecific(vst::FourCC("falt"), vst::effGetProgramName, 0.0f), 1);
        // Cleared so that only the save's own message is counted.
        prompts = {};
        EXPECT_FALSE(bank ? SaveBank(plugin, file, prompts) : SaveProgram(plugin, file, prompts));
        EXPECT_TRUE(plugin.Faulted());
        EXPECT_EQ(test::ReadBytes(file), old);
        EXPECT_EQ(prompts.messages,
                  std::vector<std::string>{
                      bank ? "Error: FXB bank could not be created: the plugin failed while its state was read."
                           : "Error: FXP program could not be created: the plugin failed while its state was read."});
        // Counting the folder's entries shows that no extra file is left behind: one after the
        // program pass, and two after the bank pass adds old.fxb.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), std::filesystem::directory_iterator()),
                  bank ? 2 : 1);
    }
}

// Programs and values past the plug-in's own counts are left out: selecting a program it
// does not have would leave the current one selected and overwrite it.
TEST_F(PresetFilesTest, ProgramsAndValuesBeyondThePluginsCountsAreLeftOut) {
    // Appends one extra value to the program file and one extra program, a copy of record 0, to
    // the bank. Both loads must ignore the surplus.
    TVSTPlugIn& plugin = Load(kPolySynth);
    const int programs = plugin.numPrograms();
    const int params = plugin.numParams();
    Mark(plugin, 0.0f, "Saved ");
    const std::vector<Program> saved = Programs(plugin);
    const std::string program = dir.File("p.fxp"), bank = dir.File("b.fxb");
    plugin.SetProgramNr(0);
    ASSERT_TRUE(SaveProgram(plugin, program, prompts));
    ASSERT_TRUE(SaveBank(plugin, bank, prompts));

    // One more value in the program, one more program (a copy of program 0) in the bank.
    Bytes p = test::ReadBytes(program);
    PutBigEndian(p, 24, params + 1);
    p.insert(p.end(), {0x3F, 0, 0, 0});
    test::WriteBytes(program, p);
    Bytes b = test::ReadBytes(bank);
    PutBigEndian(b, 24, programs + 1);
    // A record's length is 56 + 4 × params. The copy is taken after the count is raised, but that
    // change only touches the header.
    const Bytes firstRecord(b.begin() + 156, b.begin() + 156 + 56 + 4 * params);
    b.insert(b.end(), firstRecord.begin(), firstRecord.end());
    test::WriteBytes(bank, b);

    Mark(plugin, 0.001f, "Kept ");
    // The bank load restores every program and drops the extra one, and it keeps program 4
    // selected. The program load then writes saved[0]'s values into program 4 and drops the extra
    // value.
    plugin.SetProgramNr(4);
    EXPECT_EQ(LoadBank(plugin, bank, prompts), PresetLoad::Loaded);
    EXPECT_EQ(Programs(plugin), saved);
    EXPECT_EQ(LoadProgram(plugin, program, false, prompts), PresetLoad::Loaded);
    EXPECT_EQ(Programs(plugin)[4].values, saved[0].values);
    EXPECT_TRUE(prompts.messages.empty());
}

// A file of another plug-in, or of another version of it, asks before it is applied.
TEST_F(PresetFilesTest, FilesOfAnotherPluginOrVersionAskFirst) {
    TVSTPlugIn& plugin = Load(kPolySynth);
    Mark(plugin, 0.0f, "Saved ");
    const std::string program = dir.File("p.fxp"), bank = dir.File("b.fxb");
    ASSERT_TRUE(SaveProgram(plugin, program, prompts));
    ASSERT_TRUE(SaveBank(plugin, bank, prompts));
    const Bytes programBytes = test::ReadBytes(program), bankBytes = test::ReadBytes(bank);
    Mark(plugin, 0.001f, "Kept ");
    const std::vector<Program> kept = Programs(plugin);

    // Field 16 is the plug-in ID and field 20 its version. `auto [file, bytes]` copies each pair,
    // so every pass starts from the undamaged bytes and flips the lowest bit of the field's last
    // byte only.
    for (const std::size_t field : {std::size_t{16}, std::size_t{20}}) {  // plug-in ID, plug-in version
        SCOPED_TRACE(field);
        for (auto [file, bytes] : {std::pair{program, programBytes}, std::pair{bank, bankBytes}}) {
            bytes.at(field + 3) ^= 1;
            test::WriteBytes(file, bytes);
        }

        prompts = {};
        // Two "No" answers are used in order, one by the program load and one by the bank load.
        // Both decline, and no program changes.
        prompts.answers = {Answer::No, Answer::No};
        EXPECT_EQ(LoadProgram(plugin, program, false, prompts), PresetLoad::Declined);
        EXPECT_EQ(LoadBank(plugin, bank, prompts), PresetLoad::Declined);
        EXPECT_EQ(Programs(plugin), kept);
        ASSERT_EQ(prompts.questions.size(), 2u);
        EXPECT_EQ(prompts.questions[0],
                  "This Preset was created with another plugin (or another version of the plugin).\r\n\r\n"
                  "Opening it could cause problems!\r\n\r\nAre you sure you wish to open it?");
        EXPECT_EQ(prompts.questions[1],
                  "This Bank was created with another plugin (or another version of the plugin).\r\n\r\n"
                  "Opening it could cause problems!\r\n\r\nAre you sure you wish to open it?");

        prompts = {};
        // With the third argument set to true, no question is asked. The load declines at once and
        // writes one log line.
        EXPECT_EQ(LoadProgram(plugin, program, true, prompts), PresetLoad::Declined);
        EXPECT_TRUE(prompts.questions.empty());
        EXPECT_EQ(prompts.logLines, std::vector<std::string>{"Created with another plugin/version.. exiting"});
        EXPECT_EQ(Programs(plugin), kept);

        prompts = {};
        prompts.answers = {Answer::Yes};
        // With "Yes", the foreign file is applied to the current program. Its name becomes "Saved
        // N", where N is the program that was current at save time. The second `Mark` puts the
        // state back to `kept` for the next pass.
        EXPECT_EQ(LoadProgram(plugin, program, false, prompts), PresetLoad::Loaded);
        EXPECT_EQ(plugin.ProgramName(), "Saved " + std::to_string(plugin.ProgramNr()));
        Mark(plugin, 0.001f, "Kept ");
    }
}

// Extraction writes one file per program, named after the chosen file without its extension, a
// three-digit number and the program name, with '/' replaced by '_'. The folder afterwards holds
// exactly one file per program, and the selection is unchanged.
TEST_F(PresetFilesTest, ExtractionWritesOneFilePerProgramNamedAfterIt) {
    TVSTPlugIn& plugin = Load(kPolySynth);
    ASSERT_GE(plugin.numPrograms(), 8);
    Mark(plugin, 0.0f, "Prog ");
    plugin.SetProgramNr(7);
    plugin.SetProgramName("Pad/Soft");
    plugin.SetProgramNr(3);
    const std::vector<Program> saved = Programs(plugin);

    ASSERT_TRUE(ExtractPrograms(plugin, dir.File("bank.FXP"), prompts));
    EXPECT_EQ(plugin.ProgramNr(), 3);
    const std::string seventh = dir.File("bank - 007 - Pad_Soft.fxp");
    ASSERT_TRUE(std::filesystem::exists(seventh));
    EXPECT_TRUE(std::filesystem::exists(dir.File("bank - 000 - Prog 0.fxp")));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), std::filesystem::directory_iterator()),
              plugin.numPrograms());

    Mark(plugin, 0.001f, "Other ");
    EXPECT_EQ(LoadProgram(plugin, seventh, false, prompts), PresetLoad::Loaded);
    EXPECT_EQ(Programs(plugin)[3].values, saved[7].values);
    EXPECT_EQ(plugin.ProgramName(), "Pad/Soft");
}

// The extension is removed whatever its case, and ".Fxp.old" is removed as well. Numbers are
// padded to three digits, but 1000 keeps four. ':', '\', '?' and '#' become '_', and so does each
// of the two bytes of the escaped character. Space and the punctuation of the fourth case are
// kept.
TEST(PresetFileNames, ExtractedProgramFiles) {
    struct Case {
        const char* chosen;
        int program;
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"/tmp/x/bank", 7, "Pad/Soft", "/tmp/x/bank - 007 - Pad_Soft.fxp"},
        {"/tmp/x/bank.fxp", 42, "Lead", "/tmp/x/bank - 042 - Lead.fxp"},
        {"/tmp/x/set.Fxp.old", 127, "a:b\\c?", "/tmp/x/set - 127 - a_b_c_.fxp"},
        {"bank", 1000, "-_=+.!@*()[]{} ok", "bank - 1000 - -_=+.!@*()[]{} ok.fxp"},
        {"bank", 0, "Caf\xC3\xA9#1", "bank - 000 - Caf___1.fxp"},
    };
    for (const Case& c : cases) EXPECT_EQ(ExtractedProgramFile(c.chosen, c.program, c.name), c.expected) << c.chosen;
}

TEST(PresetFileNames, SaveDialogNamesGetTheirExtension) {
    // An extension is added unless the name already ends with it in any case. Another preset
    // extension does not count, so ".fxp" gets ".FXB" appended after it.
    EXPECT_EQ(WithPresetExtension("/tmp/lead", "FXP"), "/tmp/lead.FXP");
    EXPECT_EQ(WithPresetExtension("/tmp/lead.fxp", "FXP"), "/tmp/lead.fxp");
    EXPECT_EQ(WithPresetExtension("/tmp/lead.FxB", "FXB"), "/tmp/lead.FxB");
    EXPECT_EQ(WithPresetExtension("/tmp/lead.fxp", "FXB"), "/tmp/lead.fxp.FXB");
}

// Several files go into programs 0, 1, 2 and 3 in order, whatever program is current, and the
// selection stays at 6. The foreign file is refused with a log line and no question, but it still
// uses its program's slot.
TEST_F(PresetFilesTest, SeveralPresetsGoIntoConsecutivePrograms) {
    TVSTPlugIn& plugin = Load(kPolySynth);
    const int programs = plugin.numPrograms();
    ASSERT_GE(programs, 8);
    Mark(plugin, 0.0f, "Saved ");
    const std::vector<Program> saved = Programs(plugin);
    std::vector<std::string> files;
    for (int p = 0; p < 3; ++p) {
        plugin.SetProgramNr(p);
        files.push_back(dir.File("p" + std::to_string(p) + ".fxp"));
        ASSERT_TRUE(SaveProgram(plugin, files.back(), prompts));
    }
    const std::string other = dir.File("other.fxp");
    Bytes b = test::ReadBytes(files[0]);
    // A version one higher makes this copy of the first file foreign.
    PutBigEndian(b, 20, plugin.Version() + 1);
    test::WriteBytes(other, b);

    Mark(plugin, 0.001f, "Kept ");
    const std::vector<Program> kept = Programs(plugin);
    plugin.SetProgramNr(6);
    prompts.answers = {Answer::No};
    // A single confirmation for all four files is answered "No", so nothing is applied.
    EXPECT_EQ(LoadPresets(plugin, {files[0], files[1], other, files[2]}, prompts), PresetLoad::Declined);
    EXPECT_EQ(Programs(plugin), kept);
    EXPECT_EQ(prompts.questions,
              std::vector<std::string>{"You have selected 4 presets.\r\n\r\nAre you sure you wish to open them?"});

    prompts = {};
    prompts.answers = {Answer::Yes};
    EXPECT_EQ(LoadPresets(plugin, {files[0], files[1], other, files[2]}, prompts), PresetLoad::Loaded);
    EXPECT_EQ(plugin.ProgramNr(), 6);
    const std::vector<Program> loaded = Programs(plugin);
    EXPECT_EQ(loaded[0], saved[0]);
    EXPECT_EQ(loaded[1], saved[1]);
    EXPECT_EQ(loaded[2], kept[2]);  // the other version's file is refused, with a log line
    EXPECT_EQ(loaded[3], saved[2]);
    EXPECT_EQ(loaded[4], kept[4]);
    EXPECT_EQ(prompts.logLines, std::vector<std::string>{"Created with another plugin/version.. exiting"});

    // One file: the current program, no question.
    prompts = {};
    // A single file goes into the current program, 6, without a question.
    EXPECT_EQ(LoadPresets(plugin, {files[1]}, prompts), PresetLoad::Loaded);
    EXPECT_EQ(Programs(plugin)[6], saved[1]);
    EXPECT_TRUE(prompts.questions.empty());
}

// Files past the plug-in's last program must not pile into the last one.
TEST_F(PresetFilesTest, SeveralPresetsStopAtThePluginsLastProgram) {
    TVSTPlugIn& plugin = Load(kPolySynth);
    const int programs = plugin.numPrograms();
    Mark(plugin, 0.0f, "Saved ");
    const std::vector<Program> saved = Programs(plugin);
    const std::string first = dir.File("first.fxp"), second = dir.File("second.fxp");
    plugin.SetProgramNr(0);
    ASSERT_TRUE(SaveProgram(plugin, first, prompts));
    plugin.SetProgramNr(1);
    ASSERT_TRUE(SaveProgram(plugin, second, prompts));

    // There is one file more than the plug-in has programs. The last program must end up holding
    // the first file, and exactly one log line is written.
    std::vector<std::string> files(static_cast<std::size_t>(programs), first);
    files.push_back(second);
    prompts.answers = {Answer::Yes};
    EXPECT_EQ(LoadPresets(plugin, files, prompts), PresetLoad::Loaded);
    EXPECT_EQ(Programs(plugin).back(), saved[0]);
    EXPECT_EQ(prompts.logLines.size(), 1u);
}

// One way to damage a file: whether it is a bank, the change to make, and text that the failure
// message must contain.
struct Damage {
    const char* what;
    bool bank;
    void (*damage)(Bytes& file);
    const char* reason;  // part of the message that says what is wrong
};

// Offset 24 holds the parameter count of a program file or the program count of a bank. Changing
// the tag at offset 8 to a chunk kind makes offset 56 (program) or 156 (bank) read as a chunk
// size. Changing byte 0 breaks the file's magic.
const Damage kDamages[] = {
    {"program cut inside its header", false, [](Bytes& b) { b.resize(40); }, "program header"},
    {"program cut inside its values", false, [](Bytes& b) { b.erase(b.end() - 2, b.end()); }, "parameter values"},
    {"program with a huge parameter count", false, [](Bytes& b) { PutBigEndian(b, 24, 0x7FFFFFFF); },
     "parameter values"},
    {"program with a negative parameter count", false, [](Bytes& b) { PutBigEndian(b, 24, -1); }, "negative"},
    {"program with a negative chunk size", false,
     [](Bytes& b) { std::memcpy(&b.at(8), "FPCh", 4), PutBigEndian(b, 56, -4); }, "negative"},
    {"program with a chunk larger than the file", false,
     [](Bytes& b) { std::memcpy(&b.at(8), "FPCh", 4), PutBigEndian(b, 56, 1 << 30); }, "chunk"},
    {"program of an unknown format", false, [](Bytes& b) { std::memcpy(&b.at(8), "FxZz", 4); }, "\"FxZz\""},
    {"bank that is no bank", true, [](Bytes& b) { b.at(0) = 'X'; }, "not a preset bank"},
    {"bank cut inside its header", true, [](Bytes& b) { b.resize(100); }, "bank header"},
    {"bank cut inside its last program", true, [](Bytes& b) { b.pop_back(); }, "parameter values"},
    {"bank with a huge program count", true, [](Bytes& b) { PutBigEndian(b, 24, 0x7FFFFFFF); }, "programs"},
    {"bank with a negative program count", true, [](Bytes& b) { PutBigEndian(b, 24, -2); }, "negative"},
    {"bank whose fourth program has a huge count", true,
     [](Bytes& b) {
         // Offset 180 (156 + 24) is the first record's parameter count, which gives the record
         // length. The fourth record's count is then set to 2^28. With 10 parameters that count
         // lies at 156 + 3 × 96 + 24 = 468. The message names the record zero-based as "program
         // 3".
         PutBigEndian(b, 156 + 3 * (56 + 4 * static_cast<std::size_t>(BigEndianAt(b, 180))) + 24, 1 << 28);
     },
     "program 3"},
    {"bank with a chunk larger than the file", true,
     [](Bytes& b) { std::memcpy(&b.at(8), "FBCh", 4), PutBigEndian(b, 156, 0x7FFFFFF0); }, "chunk"},
    {"bank of an unknown format", true, [](Bytes& b) { std::memcpy(&b.at(8), "FxZz", 4); }, "\"FxZz\""},
};

// A damaged file changes nothing at all, and the message says what is wrong.
TEST_F(PresetFilesTest, DamagedFilesApplyNothingAndSaySo) {
    // Each damage is applied to a fresh copy of the saved file and written to the same path. The
    // load must fail, leave every program as `kept`, ask nothing, and show one message that starts
    // with the read-error prefix and contains the reason.
    TVSTPlugIn& plugin = Load(kPolySynth);
    Mark(plugin, 0.0f, "Saved ");
    const std::string program = dir.File("p.fxp"), bank = dir.File("b.fxb");
    ASSERT_TRUE(SaveProgram(plugin, program, prompts));
    ASSERT_TRUE(SaveBank(plugin, bank, prompts));
    Mark(plugin, 0.001f, "Kept ");
    const std::vector<Program> kept = Programs(plugin);

    for (const Damage& d : kDamages) {
        SCOPED_TRACE(d.what);
        Bytes b = test::ReadBytes(d.bank ? bank : program);
        d.damage(b);
        const std::string file = dir.File("damaged");
        test::WriteBytes(file, b);
        prompts = {};
        const PresetLoad result = d.bank ? LoadBank(plugin, file, prompts) : LoadProgram(plugin, file, false, prompts);
        EXPECT_EQ(result, PresetLoad::Failed);
        EXPECT_EQ(Programs(plugin), kept);
        EXPECT_TRUE(prompts.questions.empty());
        ASSERT_EQ(prompts.messages.size(), 1u);
        const std::string& message = prompts.messages[0];
        // `rfind` with a start of 0 only matches the prefix at the very beginning of the message.
        EXPECT_EQ(
            message.rfind(d.bank ? "Error: FXB bank could not be read: " : "Error: FXP program could not be read: ", 0),
            0u)
            << message;
        EXPECT_NE(message.find(d.reason), std::string::npos) << message;
    }
}

TEST_F(PresetFilesTest, FilesThatCannotBeOpenedOrCreatedAreReported) {
    TVSTPlugIn& plugin = Load(kPolySynth);
    Mark(plugin, 0.0f, "Kept ");
    const std::vector<Program> kept = Programs(plugin);
    const std::string missingFolder = dir.File("missing");

    EXPECT_EQ(LoadProgram(plugin, missingFolder + "/p.fxp", false, prompts), PresetLoad::Failed);
    // Passing a folder as a preset file gets the same "could not be opened" message as a missing
    // file.
    EXPECT_EQ(LoadProgram(plugin, dir.Path().string(), false, prompts), PresetLoad::Failed);  // a folder
    EXPECT_EQ(LoadBank(plugin, missingFolder + "/b.fxb", prompts), PresetLoad::Failed);
    EXPECT_FALSE(SaveProgram(plugin, missingFolder + "/p.fxp", prompts));
    EXPECT_FALSE(SaveBank(plugin, missingFolder + "/b.fxb", prompts));
    EXPECT_EQ(
        prompts.messages,
        (std::vector<std::string>{"Error: FXP program could not be opened!", "Error: FXP program could not be opened!",
                                  "Error: FXB bank could not be opened!", "Error: FXP program could not be created!",
                                  "Error: FXB bank could not be created!"}));

    // Extraction stops at the first file it cannot write, with the program selection kept.
    prompts = {};
    plugin.SetProgramNr(4);
    // Extraction into a folder that does not exist fails at its first file with one message. The
    // selection stays at 4, every program is unchanged, and the temporary folder is still empty.
    EXPECT_FALSE(ExtractPrograms(plugin, missingFolder + "/bank.fxp", prompts));
    EXPECT_EQ(prompts.messages, std::vector<std::string>{"Error: FXP program could not be created!"});
    EXPECT_EQ(plugin.ProgramNr(), 4);
    EXPECT_EQ(Programs(plugin), kept);
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

}  // namespace
}  // namespace velmoran
