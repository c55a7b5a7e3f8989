/*
 * Checks how settings are stored in an INI-style file through a SettingsStore, in both the
 * per-user and the portable mode. Settings::Read fills each value from the file and falls back to
 * defaults, taking the folder defaults from its second argument. A first per-user read creates the
 * file with every default, while a portable read creates nothing. WriteAll adds the version key,
 * writes keys in a fixed order and keeps lines it does not own. CheckDevices then fits the loaded
 * values to a DeviceInventory and reports through the prompts.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "common/SafeFile.h"
#include "files/IniFile.h"
#include "files/Settings.h"
#include "support/ScriptedPrompts.h"
#include "support/TempDir.h"

namespace velmoran {
namespace {

// Whole file contents as a string, byte for byte.
std::string ReadText(const std::string& path) {
    const auto bytes = test::ReadBytes(path);
    return {bytes.begin(), bytes.end()};
}

void WriteText(const std::string& path, const std::string& text) {
    test::WriteBytes(path, {text.begin(), text.end()});
}

// The keys of the file's lines, in file order.
std::vector<std::string> KeysOf(const std::string& text) {
    std::vector<std::string> keys;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (const auto equals = line.find('='); equals != std::string::npos) keys.push_back(line.substr(0, equals));
    return keys;
}

// Fixed values used both as what is written and as what a read must give back.
Settings ChangedSettings() {
    Settings s;
    s.songPath = "/music/songs";
    s.renderPath = "/music/renders with blanks";
    s.samplePath = "/music/samples";
    s.vstPath = "/usr/lib/vst";
    s.vstiPath = "/usr/lib/vsti";
    s.mmeSoundCard = 2;
    s.asioSoundCard = 1;
    s.midiIn = 3;
    s.midiOut = 0;
    s.useAsio = 0;
    s.ignoreVelocity = kSwitchOn;
    s.asioBufferSize = 256;
    s.mmeBufferSize = 768;
    s.useSplash = kSwitchOff;
    s.resyncAsio = kSwitchOn;
    s.backToTop = kSwitchOff;
    s.sampleRate = 48000;
    s.autoBackup = kSwitchOff;
    s.redrawPiano = kSwitchOff;
    s.processMuted = kSwitchOff;
    return s;
}

// The integers are compared as one vector, so a mismatch prints all of them at once.
void ExpectSameSettings(const Settings& a, const Settings& b) {
    EXPECT_EQ(a.songPath, b.songPath);
    EXPECT_EQ(a.renderPath, b.renderPath);
    EXPECT_EQ(a.samplePath, b.samplePath);
    EXPECT_EQ(a.vstPath, b.vstPath);
    EXPECT_EQ(a.vstiPath, b.vstiPath);
    const std::vector<std::int32_t> left = {a.mmeSoundCard, a.asioSoundCard, a.midiIn, a.midiOut, a.useAsio,
                                            a.ignoreVelocity, a.asioBufferSize, a.mmeBufferSize, a.useSplash,
                                            a.resyncAsio, a.backToTop, a.sampleRate, a.autoBackup,
                                            a.redrawPiano, a.processMuted};
    const std::vector<std::int32_t> right = {b.mmeSoundCard, b.asioSoundCard, b.midiIn, b.midiOut, b.useAsio,
                                             b.ignoreVelocity, b.asioBufferSize, b.mmeBufferSize, b.useSplash,
                                             b.resyncAsio, b.backToTop, b.sampleRate, b.autoBackup,
                                             b.redrawPiano, b.processMuted};
    EXPECT_EQ(left, right);
}

TEST(SettingsTest, FirstPerUserReadCreatesEveryDefaultAndWriteAllAddsTheVersion) {
    test::TempDir dir;
    // The nested folders do not exist yet; the first read creates them along with the file.
    const std::string path = dir.File("config/Quillworks/Velmoran.conf");
    SettingsStore store(SettingsMode::PerUser, path);
    Settings settings;
    settings.Read(store, "/home/someone");

    const IniFile created = IniFile::Load(path);
    const std::vector<std::pair<const char*, const char*>> defaults = {
        {"songPath", "/home/someone"}, {"renderPath", "/home/someone"}, {"samplePath", "/home/someone"},
        {"vstPath", "/home/someone"}, {"vstiPath", "/home/someone"}, {"MMEsoundCard", "-1"},
        {"ASIOsoundCard", "0"}, {"midiIn", "-1"}, {"midiOut", "-1"}, {"useASIO", "-1"}, {"ignoreVel", "-1"},
        {"ASIObufferSize", "1024"}, {"MMEbufferSize", "2048"}, {"useSplash", "0"}, {"resyncASIO", "-1"},
        {"backToTop", "0"}, {"sampRate", "44100"}, {"autoBackup", "0"}, {"redrawPiano", "0"},
        {"processMuted", "0"}};
    // Folder defaults come from the folder passed to Read.
    for (const auto& [name, value] : defaults) EXPECT_EQ(created.Get("Velmoran", name), value) << name;
    EXPECT_FALSE(created.Get("Velmoran", "version"));

    ASSERT_TRUE(settings.WriteAll(store));
    EXPECT_EQ(IniFile::Load(path).Get("Velmoran", "version"), "Velmoran 1.8 - March 2007");
    // The twenty default keys plus the version key, each written once.
    EXPECT_EQ(KeysOf(ReadText(path)).size(), defaults.size() + 1);
}

TEST(SettingsTest, RoundTripInBothModes) {
    for (SettingsMode mode : {SettingsMode::PerUser, SettingsMode::Portable}) {
        SCOPED_TRACE(mode == SettingsMode::Portable ? "portable" : "per user");
        test::TempDir dir;
        const std::string path = dir.File("settings.ini");
        {
            // The writing store is destroyed before a second store reads the same path back from
            // disk.
            SettingsStore store(mode, path);
            ASSERT_TRUE(ChangedSettings().WriteAll(store));
        }
        SettingsStore store(mode, path);
        Settings read;
        read.Read(store, "/elsewhere");
        ExpectSameSettings(read, ChangedSettings());
    }
}

TEST(SettingsTest, PortableReadsOnlyAnswerDefaultsAndWritesGoInTheStoredOrder) {
    test::TempDir dir;
    const std::string path = dir.File("portable_settings.ini");
    SettingsStore store(SettingsMode::Portable, path);
    Settings settings;
    settings.Read(store, "/program");
    // A portable read only answers defaults and never creates the file.
    EXPECT_FALSE(FileExists(path));
    EXPECT_EQ(settings.vstiPath, "/program");
    EXPECT_EQ(settings.mmeBufferSize, 2048);

    ASSERT_TRUE(settings.WriteAll(store));
    const std::vector<std::string> order = {
        "version", "songPath", "renderPath", "samplePath", "vstPath", "vstiPath", "MMEsoundCard",
        "ASIOsoundCard", "midiIn", "midiOut", "ignoreVel", "useASIO", "ASIObufferSize", "MMEbufferSize",
        "useSplash", "resyncASIO", "backToTop", "sampRate", "autoBackup", "redrawPiano", "processMuted"};
    // This is the fixed write order, with the version key first.
    EXPECT_EQ(KeysOf(ReadText(path)), order);
    // The file starts with the section header and a bare "\n" line end.
    EXPECT_EQ(ReadText(path).rfind("[Velmoran]\n", 0), 0u);
}

TEST(SettingsTest, DamagedLinesAndValuesFallBackToDefaultsAndOtherContentSurvives) {
    test::TempDir dir;
    const std::string path = dir.File("portable_settings.ini");
    // Input with damage on purpose. The UTF-8 byte-order mark, the lower-case section name and the
    // CRLF ending are still accepted, and key names are matched regardless of case and surrounding
    // blanks.
    WriteText(path,
              "\xEF\xBB\xBF[velmoran]\r\n"
              "garbage line without equals\n"
              "=no key\n"
              "  MIDIIN = 2 \n"
              "midiOut=two\n"
              "MMEsoundCard=99999999999\n"
              "MMEbufferSize=100000\n"
              "sampRate=22050\n"
              "ASIObufferSize=512\n"
              "[Velmoran\n"
              "songPath=/kept/folder\n"
              "; written by hand\n"
              "[Other]\n"
              "midiIn=5\n");
    SettingsStore store(SettingsMode::Portable, path);
    Settings settings;
    settings.Read(store, "/program");
    // " MIDIIN = 2 " reads as midiIn 2.
    EXPECT_EQ(settings.midiIn, 2);
    // A value that is not a number, or that overflows 32 bits, falls back to the default.
    EXPECT_EQ(settings.midiOut, -1);
    EXPECT_EQ(settings.mmeSoundCard, -1);
    // 100000 and 22050 are not accepted values, so both defaults return, while 512 is kept.
    EXPECT_EQ(settings.mmeBufferSize, 2048);
    EXPECT_EQ(settings.sampleRate, 44100);
    EXPECT_EQ(settings.asioBufferSize, 512);
    // "[Velmoran" lacks its closing bracket, so it starts no section and songPath is still read.
    EXPECT_EQ(settings.songPath, "/kept/folder");

    // A folder name with a line break would smuggle keys into the file: it is not stored.
    settings.vstPath = "/evil\nmidiIn=7";
    // The line-break path is not written, while foreign lines, hand-written comments and the
    // [Other] section are kept as they were.
    ASSERT_TRUE(settings.WriteAll(store));
    const std::string text = ReadText(path);
    EXPECT_NE(text.find("; written by hand\n[Other]\nmidiIn=5\n"), std::string::npos);
    EXPECT_NE(text.find("garbage line without equals\n"), std::string::npos);
    EXPECT_EQ(text.find("evil"), std::string::npos);
    EXPECT_FALSE(IniFile::Load(path).Get("Velmoran", "vstPath"));
    // midiIn=5 in [Other] did not leak into the value read from [Velmoran].
    EXPECT_EQ(IniFile::Load(path).Get("Velmoran", "midiIn"), "2");
}

TEST(SettingsTest, UnwritableSettingsFileKeepsTheProgramRunning) {
    test::TempDir dir;
    WriteText(dir.File("not-a-folder"), "x");
    // A file sits where a folder is needed, so the settings file can be neither created nor
    // written.
    SettingsStore store(SettingsMode::PerUser, dir.File("not-a-folder/Velmoran.conf"));
    Settings settings;
    settings.Read(store, "/home");
    // Reading falls back to defaults and WriteAll reports failure instead of stopping the program.
    EXPECT_FALSE(settings.WriteAll(store));
    EXPECT_EQ(settings.sampleRate, 44100);
}

TEST(SettingsTest, DeviceChecksFitTheSettingsToTheMachine) {
    struct Case {
        const char* what;
        Settings in;
        DeviceInventory devices;
        Settings out;
        bool warned;
    };
    auto with = [](auto change) {
        Settings s;
        change(s);
        return s;
    };
    // The inventory passed to every case except the last; asioLibraryLoaded is true here.
    const DeviceInventory machine{3, 1, true, 2, 1};
    const std::vector<Case> cases = {
        {"known devices stay", with([](Settings& s) { s.mmeSoundCard = 2, s.midiIn = 1, s.midiOut = 0; }), machine,
         with([](Settings& s) { s.mmeSoundCard = 2, s.midiIn = 1, s.midiOut = 0; }), false},
        {"unknown wave device and ports become -1",
         with([](Settings& s) { s.mmeSoundCard = 3, s.midiIn = 2, s.midiOut = -5; }), machine, Settings{}, false},
        {"wave device is not checked while the low-latency output is chosen",
         with([](Settings& s) { s.useAsio = 0, s.mmeSoundCard = 7; }), machine,
         with([](Settings& s) { s.useAsio = 0, s.mmeSoundCard = 7; }), false},
        {"missing driver reverts to the wave output",
         with([](Settings& s) { s.useAsio = 0, s.asioSoundCard = 1, s.mmeSoundCard = 1, s.mmeBufferSize = 4096; }),
         machine, Settings{}, true},
        {"no driver at all", with([](Settings& s) { s.useAsio = 2; }), DeviceInventory{3, 0, false, 2, 1},
         Settings{}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::ScriptedPrompts prompts;
        Settings settings = c.in;
        CheckDevices(settings, c.devices, prompts);
        ExpectSameSettings(settings, c.out);
        EXPECT_EQ(prompts.messages,
                  c.warned ? std::vector<std::string>{"WARNING: ASIO driver has been removed or is currently not "
                                                      "available, reverting to MME. Please check your configuration!"}
                           : std::vector<std::string>{});
        // The missing-library line is logged only when the inventory reports the library as not
        // loaded.
        EXPECT_EQ(prompts.logLines, c.devices.asioLibraryLoaded
                                        ? std::vector<std::string>{}
                                        : std::vector<std::string>{"Warning: OpenAsio.dll is missing!"});
    }
}

}  // namespace
}  // namespace velmoran
