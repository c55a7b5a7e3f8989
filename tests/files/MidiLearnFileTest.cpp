/*
 * Tests a table that keeps a 256-byte map per four-character ID, and the file that stores it as
 * fixed-size records. Id builds a PluginId from a literal. Record builds one raw record: an ID
 * length byte, four ID bytes, and a map set to identity except for one controller. The tests cover
 * how FindOrCreate picks slots, what saving writes and loading reads back, load limits, and
 * damaged, missing, read-only and unwritable files.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "files/MidiLearnFile.h"
#include "support/TempDir.h"

namespace velmoran {
namespace {

// The array size 5 includes the terminating NUL, and only the four characters are used.
PluginId Id(const char (&text)[5]) { return {text[0], text[1], text[2], text[3]}; }

// Layout as the tests use it: byte 0 is the ID length and bytes 1 to 4 the ID. From byte 5 comes a
// 256-byte map where i maps to i, except `controller`, which maps to `target`; any later bytes
// stay 0.
std::vector<unsigned char> Record(unsigned char idLength, const char (&id)[5], int controller, int target) {
    std::vector<unsigned char> record(kMidiLearnRecordSize, 0);
    record[0] = idLength;
    for (int i = 0; i < 4; ++i) record[1 + i] = static_cast<unsigned char>(id[i]);
    for (int i = 0; i < 256; ++i) record[5 + i] = static_cast<unsigned char>(i);
    record[5 + controller] = static_cast<unsigned char>(target);
    return record;
}

TEST(MidiLearnTableTest, FindsTheEntryOfAnIdOrGivesItTheFirstFreeOne) {
    MidiLearnTable table;
    // A new ID takes the first free slot: 0, then 1.
    EXPECT_EQ(table.FindOrCreate(Id("VmPy")), 0);
    EXPECT_EQ(table.FindOrCreate(Id("Abcd")), 1);
    EXPECT_EQ(table.FindOrCreate(Id("VmPy")), 0);
    // Resetting entry 0 to a default entry frees it, so the next new ID fills slot 0 while Abcd
    // keeps slot 1.
    table.Entry(0) = MidiLearnEntry{};  // freed: the next new ID takes it
    EXPECT_EQ(table.FindOrCreate(Id("Wxyz")), 0);
    EXPECT_EQ(table.FindOrCreate(Id("Abcd")), 1);

    MidiLearnTable full;
    for (int i = 0; i < MidiLearnTable::kEntries; ++i) {
        full.Entry(i).idLength = 4;
        // The IDs are unique: two letters from i / 26 and i % 26 and a digit from i / 676, so i =
        // 2 gives x a c 0.
        full.Entry(i).id = {'x', static_cast<char>('a' + i / 26 % 26), static_cast<char>('a' + i % 26),
                            static_cast<char>('0' + i / 676)};
    }
    // With no free slot an unknown ID gets -1, while a known one is still found.
    EXPECT_EQ(full.FindOrCreate(Id("VmPy")), -1);
    EXPECT_EQ(full.FindOrCreate({'x', 'a', 'c', '0'}), 2);
}

TEST(MidiLearnFileTest, SavesOnlyLearnedEntriesInTheRecordLayoutAndReadsThemBack) {
    test::TempDir dir;
    MidiLearnTable table;
    table.Entry(table.FindOrCreate(Id("VmPy"))).map[74] = 44;
    table.FindOrCreate(Id("Idle"));  // an ID with nothing learned
    const int third = table.FindOrCreate(Id("Last"));
    table.Entry(third).map[1] = 200;
    table.Entry(third).map[255] = 0;
    const std::string path = dir.File("ccLookup.dat");
    ASSERT_TRUE(SaveMidiLearnTable(table, path));

    const auto bytes = test::ReadBytes(path);
    // Two records, not three: Idle keeps its untouched map and is not written.
    ASSERT_EQ(bytes.size(), 2u * kMidiLearnRecordSize);
    const std::vector<unsigned char> first(bytes.begin(), bytes.begin() + kMidiLearnRecordSize);
    EXPECT_EQ(first, Record(4, "VmPy", 74, 44));
    EXPECT_EQ(bytes[kMidiLearnRecordSize + 1], 'L');
    EXPECT_EQ(bytes[kMidiLearnRecordSize + 5 + 1], 200);
    EXPECT_EQ(bytes[kMidiLearnRecordSize + 5 + 255], 0);
    EXPECT_EQ(bytes.back(), 0);

    MidiLearnTable read;
    LoadMidiLearnTable(read, path);
    EXPECT_TRUE(read.Entry(0).Matches(Id("VmPy")));
    EXPECT_EQ(read.Entry(0).map[74], 44);
    EXPECT_TRUE(read.Entry(1).Matches(Id("Last")));  // records are loaded in file order
    EXPECT_EQ(read.Entry(1).map, table.Entry(third).map);
    EXPECT_FALSE(read.Entry(2).HasId());
    EXPECT_EQ(read.FindOrCreate(Id("Idle")), 2);  // after a restart it has no record
}

TEST(MidiLearnFileTest, LoadRules) {
    struct Case {
        const char* what;
        std::vector<std::vector<unsigned char>> records;
        std::size_t extraBytes;   // an incomplete record at the end
        int expectedLoaded;       // entries 0..n-1 hold file records
    };
    const auto learned = Record(4, "Abcd", 7, 9);
    const std::vector<Case> cases = {
        {"incomplete last record is ignored", {learned, learned}, 100, 2},
        {"at most 300 records", std::vector<std::vector<unsigned char>>(302, learned), 0, 300},
        {"empty file", {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        std::vector<unsigned char> bytes;
        for (const auto& record : c.records) bytes.insert(bytes.end(), record.begin(), record.end());
        // The 0x41 bytes form a partial record at the end; they are appended after any full
        // records.
        bytes.resize(bytes.size() + c.extraBytes, 0x41);
        test::WriteBytes(dir.File("ccLookup.dat"), bytes);
        MidiLearnTable table;
        LoadMidiLearnTable(table, dir.File("ccLookup.dat"));
        for (int i = 0; i < MidiLearnTable::kEntries; ++i) {
            // Loaded records fill entries 0 to n-1 in file order, and no entry beyond them may
            // hold the ID.
            EXPECT_EQ(table.Entry(i).Matches(Id("Abcd")), i < c.expectedLoaded) << i;
            if (i < c.expectedLoaded) {
                EXPECT_EQ(table.Entry(i).map[7], 9);
            }
        }
    }
}

TEST(MidiLearnFileTest, DamagedMissingReadOnlyAndUnwritableFiles) {
    test::TempDir dir;
    // A record claiming a 9-character ID is damaged: its entry stays free, the next loads.
    std::vector<unsigned char> bytes = Record(9, "Bad!", 3, 4);
    const auto good = Record(4, "Good", 3, 4);
    bytes.insert(bytes.end(), good.begin(), good.end());
    const std::string path = dir.File("ccLookup.dat");
    test::WriteBytes(path, bytes);
    ::chmod(path.c_str(), 0444);
    MidiLearnTable table;
    LoadMidiLearnTable(table, path);
    EXPECT_FALSE(table.Entry(0).HasId());
    // The damaged record's entry keeps the identity map, not the one stored in that record.
    EXPECT_EQ(table.Entry(0).map, MidiLearnEntry::Identity());
    EXPECT_TRUE(table.Entry(1).Matches(Id("Good")));
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_NE(status.st_mode & S_IWUSR, 0u);
    EXPECT_TRUE(SaveMidiLearnTable(table, path));
    // Saving writes only the Good record, byte for byte as Record built it.
    EXPECT_EQ(test::ReadBytes(path), good);

    // A missing file leaves the table as it was.
    LoadMidiLearnTable(table, dir.File("none.dat"));
    EXPECT_TRUE(table.Entry(1).Matches(Id("Good")));
    // Failing to write is silent and leaves nothing behind.
    EXPECT_FALSE(SaveMidiLearnTable(table, dir.File("no/such/folder/ccLookup.dat")));
}

}  // namespace
}  // namespace velmoran
