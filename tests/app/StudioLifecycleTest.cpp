#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "app/Studio.h"
#include "common/SafeFile.h"
#include "files/DesktopIntegration.h"
#include "files/IniFile.h"
#include "files/MidiLearnFile.h"
#include "support/JackServer.h"
#include "support/ScriptedPrompts.h"
#include "support/TempDir.h"
#include "support/TestPlugins.h"

namespace velmoran {
namespace {

using std::chrono::milliseconds;
using Request = Studio::StartUpRequest;

// Exact texts; the tests compare them with the recorded questions, so an extra or reworded
// question fails.
constexpr char kRescueQuestion[] = "A rescued track was found on your computer, would you like to open it now?";
constexpr char kSaveQuestion[] = "Would you like to save your changes first?";

std::string Text(const std::string& path) {
    const auto bytes = test::ReadBytes(path);
    return {bytes.begin(), bytes.end()};
}

// A program installed in a temporary folder, run by a user whose home is temporary too.
class StudioLifecycleTest : public ::testing::Test {
protected:
    // Only these two folders are made; the settings and data folders under home are left for the
    // program, so tests can see what it created.
    StudioLifecycleTest() {
        std::filesystem::create_directories(root.Path() / "bin");
        std::filesystem::create_directories(root.Path() / "home");
        request.environment.home = root.File("home");
        request.environment.programPath = root.File("bin/velmoran");
    }
    std::string Home(const std::string& relative) const { return root.File("home/" + relative); }
    std::string Beside(const std::string& name) const { return root.File("bin/" + name); }
    // The per-user data folder, where the rescue file and the user's own template live.
    std::string DataFile(const std::string& name) const { return Home(".local/share/Quillworks/Velmoran/" + name); }
    void WriteConfig(const std::string& text) const {
        test::WriteBytes(Home(".config/Quillworks/Velmoran.conf"), {text.begin(), text.end()});
    }
    // The tempo is the marker the tests use to tell which file a Studio loaded.
    void SaveSongWithTempo(const std::string& path, int tempo) {
        Song song;
        song.tempo = tempo;
        ASSERT_TRUE(SaveSong(song, path, {}));
    }

    test::TempDir root;
    Request request;
    test::ScriptedPrompts prompts;
};

TEST_F(StudioLifecycleTest, FirstStartCreatesDefaultsRegistersTheSongTypeAndExitsInOrder) {
    Studio studio(prompts);
    studio.StartUp(request);
    EXPECT_FALSE(studio.Portable());

    const IniFile settings = IniFile::Load(Home(".config/Quillworks/Velmoran.conf"));
    EXPECT_EQ(settings.Get("Velmoran", "version"), "Velmoran 1.8 - March 2007");
    EXPECT_EQ(settings.Get("Velmoran", "songPath"), root.File("home"));
    // A first start writes 0; the test with autoBackup set to -1 shows backups off, while this
    // default leaves them on, as the backup timer test relies on.
    EXPECT_EQ(settings.Get("Velmoran", "autoBackup"), "0");
    EXPECT_FALSE(FileExists(Beside("portable_settings.ini")));

    const std::string mime = Text(Home(".local/share/mime/packages/velmoran.xml"));
    EXPECT_NE(mime.find("type=\"application/x-velmoran-track\""), std::string::npos);
    EXPECT_NE(mime.find("<glob pattern=\"*.velm\"/>"), std::string::npos);
    const std::string entry = Text(Home(".local/share/applications/velmoran.desktop"));
    EXPECT_NE(entry.find("\nExec=" + Beside("velmoran") + " %f\n"), std::string::npos);
    EXPECT_NE(entry.find("\nMimeType=application/x-velmoran-track;\n"), std::string::npos);
    EXPECT_NE(entry.find("\nIcon=velmoran\n"), std::string::npos);
    EXPECT_EQ(Text(Home(".local/share/icons/hicolor/scalable/apps/velmoran.svg")), kProgramIconSvg);
    EXPECT_NE(std::string(kProgramIconSvg).find("<svg"), std::string::npos);
    // The shared mime entry exists only once the system's update tool has processed the package
    // file, so the check is skipped where the tool is not installed.
    if (std::system("command -v update-mime-database >/dev/null") == 0) {  // the desktop's tool took it
        EXPECT_TRUE(FileExists(Home(".local/share/mime/application/x-velmoran-track.xml")));
    }

    // Cleared so that only shut-down's log lines are compared, in their order.
    prompts.logLines.clear();
    studio.ShutDown();
    EXPECT_EQ(prompts.logLines, (std::vector<std::string>{"Autobackup terminated", "Registry and CClookup flushed",
                                                         "Audio and midi devices closed", "Host reset and freed",
                                                         "Track reset and freed"}));
    // A normal shut-down leaves no rescue file.
    EXPECT_FALSE(FileExists(DataFile("rescued.velm")));
    EXPECT_TRUE(prompts.questions.empty());
}

// The configured low-latency output opens at start-up from the machine's own device list,
// and shut-down closes it; a driver that went away falls back to the wave output.
TEST_F(StudioLifecycleTest, StartUpOpensTheConfiguredOutputAndShutDownClosesIt) {
    test::JackServer server;
    ASSERT_TRUE(server.Running());
    std::filesystem::create_directories(Home(".config/Quillworks"));
    WriteConfig("[Velmoran]\nuseASIO=0\nASIOsoundCard=0\nASIObufferSize=256\n");
    {
        Studio studio(prompts);
        // The device list comes from the running machine, on which the JACK server just started
        // counts as the single low-latency driver.
        request.devices = studio.SystemDevices();
        EXPECT_EQ(request.devices->asioDrivers, 1);
        studio.StartUp(request);
        EXPECT_TRUE(studio.audio().IsOpen());
        EXPECT_TRUE(studio.audio().UsingAsio());
        EXPECT_NE(std::find(prompts.logLines.begin(), prompts.logLines.end(), "ASIO is running"), prompts.logLines.end());
        studio.ShutDown();
        EXPECT_FALSE(studio.audio().IsOpen());
    }
    // A driver number the list lacks: the warning, and the settings now name the wave output.
    WriteConfig("[Velmoran]\nuseASIO=0\nASIOsoundCard=3\n");
    Studio studio(prompts);
    request.devices = studio.SystemDevices();
    studio.StartUp(request);
    // -1 is the value the settings then hold for the wave output.
    EXPECT_EQ(studio.settings().useAsio, -1);
    EXPECT_FALSE(studio.audio().UsingAsio());
    EXPECT_FALSE(prompts.messages.empty());
    studio.ShutDown();
}

TEST_F(StudioLifecycleTest, PortableModeKeepsSettingsAndTableBesideTheProgram) {
    // An empty file beside the program is enough to turn portable mode on.
    test::WriteBytes(Beside("portable_settings.ini"), {});
    {
        Studio studio(prompts);
        studio.StartUp(request);
        EXPECT_TRUE(studio.Portable());
        // In portable mode the sample path defaults to the program's own folder.
        EXPECT_EQ(studio.settings().samplePath, root.File("bin"));
        studio.settings().sampleRate = 48000;
        // ShutDown writes this learned mapping into the table file beside the program, which the
        // second Studio reads back.
        studio.midiLearn().Entry(studio.midiLearn().FindOrCreate({'V', 'm', 'P', 'y'})).map[74] = 44;
        studio.ShutDown();
    }
    EXPECT_EQ(IniFile::Load(Beside("portable_settings.ini")).Get("Velmoran", "sampRate"), "48000");
    EXPECT_EQ(test::ReadBytes(Beside("ccLookup.dat")).size(), 262u);
    // Not even the folders under home were created in portable mode.
    EXPECT_FALSE(std::filesystem::exists(Home(".config")));
    EXPECT_FALSE(std::filesystem::exists(Home(".local")));

    Studio again(prompts);
    again.StartUp(request);
    EXPECT_EQ(again.settings().sampleRate, 48000);
    // The saved rate reaches the transport at start-up, not just the settings.
    EXPECT_EQ(again.engine().transport().SampleRate(), 48000.0);
    EXPECT_TRUE(again.midiLearn().Entry(0).Matches({'V', 'm', 'P', 'y'}));
    EXPECT_EQ(again.midiLearn().Entry(0).map[74], 44);
}

TEST_F(StudioLifecycleTest, SwitchingPortableModeMovesTheSettings) {
    Studio studio(prompts);
    studio.StartUp(request);
    const std::string perUser = Home(".config/Quillworks/Velmoran.conf");
    const std::string portable = Beside("portable_settings.ini");

    // Switching on shows one message and leaves the file to be created by the next write.
    studio.SetPortable(true);
    EXPECT_EQ(prompts.messages.size(), 1u);
    EXPECT_FALSE(FileExists(portable));  // it comes into being with the next write
    studio.settings().midiIn = 0;
    // ApplySettings writes the settings file; the new value lands only in the portable file, and
    // the per-user file keeps -1.
    studio.ApplySettings(milliseconds(0));
    EXPECT_EQ(IniFile::Load(portable).Get("Velmoran", "midiIn"), "0");
    EXPECT_EQ(IniFile::Load(perUser).Get("Velmoran", "midiIn"), "-1");

    // Clearing asks first; No keeps the portable file and mode.
    const std::string question = "Are you sure you wish to remove the portable application settings?\r\n\r\n\"" +
                                 portable + "\" will be removed...";
    // No is queued, so the removal is refused.
    prompts.answers = {Answer::No};
    studio.SetPortable(false);
    EXPECT_EQ(prompts.questions, std::vector<std::string>{question});
    EXPECT_TRUE(studio.Portable());
    EXPECT_TRUE(FileExists(portable));

    prompts.answers = {Answer::Yes};
    prompts.logLines.clear();
    // Yes removes the file and logs one line, and later writes go to the per-user file.
    studio.SetPortable(false);
    EXPECT_FALSE(studio.Portable());
    EXPECT_FALSE(FileExists(portable));
    EXPECT_EQ(prompts.logLines, std::vector<std::string>{"Portable settings file deleted, using the registry."});
    studio.settings().midiOut = 0;
    studio.ApplySettings(milliseconds(0));
    EXPECT_EQ(IniFile::Load(perUser).Get("Velmoran", "midiOut"), "0");
    EXPECT_FALSE(FileExists(portable));

    // Ticked and cleared again before anything was written: back to the per-user file at once.
    studio.SetPortable(true);
    studio.SetPortable(false);
    EXPECT_FALSE(studio.Portable());
}

TEST_F(StudioLifecycleTest, BackupTimerWritesTheRescueFileAndTheNextStartOffersIt) {
    {
        Studio studio(prompts);
        // The clock starts at 1000 ms and the backup falls due at 201000, one interval of 200000
        // on, so the tick at 200999 is one short.
        request.now = milliseconds(1000);
        studio.StartUp(request);
        studio.song().tempo = 97;
        studio.song().At(0).channels[2].frozen = true;
        studio.song().At(0).channels[2].frozenAudio.assign(16, 0.25f);
        const std::string rescue = DataFile("rescued.velm");

        studio.TickTimers(milliseconds(200999));
        EXPECT_FALSE(FileExists(rescue));
        {   // due, but a save is in progress: the timer waits a whole interval
            BusyScope saving(&studio.busy(), Busy::Saving);
            // Due, but busy saving: the next due time moves a whole interval on, to 401000.
            studio.TickTimers(milliseconds(201000));
        }
        // Still before 401000, so nothing is written yet.
        studio.TickTimers(milliseconds(300000));
        EXPECT_FALSE(FileExists(rescue));

        // A plug-in with its editor window open, set as the editor plug-in, makes the due backup
        // wait 50 seconds, to 451000.
        TVSTPlugIn& editor = studio.host().Add();
        editor.HasEditorWindow = true;
        studio.EditorPlugin = &editor;
        studio.TickTimers(milliseconds(401000));  // put off by 50 seconds
        EXPECT_EQ(studio.backup().Due(), milliseconds(451000));
        EXPECT_FALSE(FileExists(rescue));
        editor.HasEditorWindow = false;
        prompts.logLines.clear();
        // With the window closed the backup runs at 451000, and the next falls due one interval
        // later, at 651000.
        studio.TickTimers(milliseconds(451000));
        ASSERT_TRUE(FileExists(rescue));
        EXPECT_EQ(studio.backup().Due(), milliseconds(651000));
        // Frozen channel audio gets no file of its own beside the rescue file.
        EXPECT_FALSE(FileExists(DataFile("rescued.frozen")));
        EXPECT_TRUE(prompts.questions.empty());  // no question about frozen channels either
        ASSERT_EQ(prompts.logLines.size(), 1u);
        EXPECT_TRUE(std::regex_match(prompts.logLines[0], std::regex(R"(\d\d:\d\d:\d\d : Backed up your work\.\.\.)")))
            << prompts.logLines[0];
        // The program crashes here: no shut-down.
    }
    prompts.answers = {Answer::Yes};
    // No shut-down ran, so the rescue file is still there and is offered; the queued Yes loads it.
    Studio next(prompts);
    next.StartUp(request);
    EXPECT_EQ(prompts.questions, std::vector<std::string>{kRescueQuestion});
    EXPECT_EQ(next.song().tempo, 97);
    EXPECT_TRUE(next.SongPath().empty());  // a later Save Track asks for a name
    EXPECT_TRUE(next.edits().Modified()) << "only the rescue file holds it: closing must ask to save it";
    EXPECT_TRUE(next.backup().Enabled());
    next.ShutDown();
    // Shut-down removes the rescue file once it has been opened.
    EXPECT_FALSE(FileExists(DataFile("rescued.velm")));
}

TEST_F(StudioLifecycleTest, BackupWritesTheSongWithoutTakingThePluginsStates) {
    Studio studio(prompts);
    studio.StartUp(request);
    // Loading stores the plug-in's state in the channel; a parameter change afterwards changes
    // only the live plug-in.
    TVSTPlugIn* synth = studio.edits().LoadInstrument(0, 0, test::ExamplePlugin("velmoran_poly"));
    ASSERT_NE(synth, nullptr);
    const PluginState stored = studio.song().At(0).channels[0].state;
    // Moves the parameter to the side it is not on, so the live state is certain to differ from
    // the stored one.
    synth->SetParameter(0, synth->GetParameter(0) > 0.5f ? 0.1f : 0.9f);
    studio.TickTimers(AutoBackup::kInterval);

    Song rescued;
    ASSERT_EQ(LoadSong(rescued, DataFile("rescued.velm"), true, {}), LoadResult::Loaded);
    EXPECT_EQ(rescued.At(0).channels[0].pluginPath, test::ExamplePlugin("velmoran_poly"));
    // The rescue holds the stored state, not the changed live one.
    EXPECT_EQ(rescued.At(0).channels[0].state.chunk, stored.chunk);
    EXPECT_EQ(rescued.At(0).channels[0].state.programData, stored.programData);
    studio.ShutDown();
}

TEST_F(StudioLifecycleTest, WithAutoBackupOffTheRescueIsStillOfferedButNothingIsBackedUp) {
    std::filesystem::create_directories(Home(".config/Quillworks"));
    // -1 turns automatic backup off.
    const std::string conf = "[Velmoran]\nautoBackup=-1\n";
    test::WriteBytes(Home(".config/Quillworks/Velmoran.conf"), {conf.begin(), conf.end()});
    std::filesystem::create_directories(DataFile(""));
    SaveSongWithTempo(DataFile("rescued.velm"), 61);
    Studio studio(prompts);
    studio.StartUp(request);  // the scripted answer is No
    EXPECT_EQ(prompts.questions, std::vector<std::string>{kRescueQuestion});
    // Declining leaves the template-free new song, not the rescued tempo.
    EXPECT_NE(studio.song().tempo, 61);
    EXPECT_FALSE(studio.backup().Enabled());
    // Removed by hand, so the following ticks show whether anything writes it again.
    std::filesystem::remove(DataFile("rescued.velm"));
    studio.TickTimers(milliseconds(10'000'000));
    EXPECT_FALSE(FileExists(DataFile("rescued.velm")));
}

TEST_F(StudioLifecycleTest, TemplateAndCommandLineSongs) {
    // template.new beside the program becomes the song at start-up, with no file name.
    SaveSongWithTempo(Beside("template.new"), 123);
    SaveSongWithTempo(root.File("home/tune.velm"), 77);
    {
        Studio studio(prompts);
        studio.StartUp(request);
        EXPECT_EQ(studio.song().tempo, 123);
        EXPECT_TRUE(studio.SongPath().empty());
        studio.edits().Run("Tempo", EditScope{}.Header(), [](Song& song) { song.tempo = 180; });
        prompts.answers = {Answer::No};
        // No to the save question drops the tempo change, and the template is loaded again.
        ASSERT_TRUE(studio.NewTrack());
        EXPECT_FALSE(studio.edits().Modified());
        EXPECT_FALSE(studio.edits().CanUndo()) << "a new song starts a new history";
        EXPECT_EQ(studio.song().tempo, 123);
    }
    // The user's own template in the data folder comes before the one beside the program.
    std::filesystem::create_directories(DataFile(""));
    SaveSongWithTempo(DataFile("template.new"), 133);
    {
        Studio studio(prompts);
        studio.StartUp(request);
        EXPECT_EQ(studio.song().tempo, 133);
    }
    // The command line's song is taken relative to the working folder.
    const auto workingFolder = std::filesystem::current_path();
    // StartUp resolves the song argument against the current folder, so the test changes it and
    // puts it back right after.
    std::filesystem::current_path(root.Path() / "home");
    request.songArgument = "tune.velm";
    Studio studio(prompts);
    studio.StartUp(request);
    std::filesystem::current_path(workingFolder);
    EXPECT_EQ(studio.song().tempo, 77);
    EXPECT_EQ(studio.SongPath(), Home("tune.velm"));
    // Opening a song also makes its folder the remembered song folder.
    EXPECT_EQ(studio.settings().songPath, root.File("home"));
}

TEST_F(StudioLifecycleTest, ClosingAsksToSaveFirst) {
    struct Case {
        const char* what;
        bool hasPath;
        Answer answer;
        std::optional<std::string> chosen;
        bool closes;
        const char* savedAs;  // file expected afterwards, relative to home; "" none
    };
    const std::vector<Case> cases = {
        {"Cancel keeps the program running", true, Answer::Cancel, {}, false, ""},
        {"No closes without saving", true, Answer::No, {}, true, ""},
        {"Yes saves to the current path", true, Answer::Yes, {}, true, "song.velm"},
        {"Yes without a path asks for a name and adds the extension", false, Answer::Yes, "named", true,
         "named.velm"},
        {"Yes with the file chooser cancelled keeps the song open", false, Answer::Yes, std::nullopt, false, ""},
    };
    // Each case gets its own home and prompts, so no file or queued answer carries over.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir home;
        request.environment.home = home.Path().string();
        SaveSongWithTempo(home.File("song.velm"), 100);
        test::ScriptedPrompts scripted;
        Studio studio(scripted);
        studio.StartUp(request);
        if (c.hasPath) {
            ASSERT_TRUE(studio.OpenTrack(home.File("song.velm")));
        }
        // One edit after start-up or opening makes the song modified, so every case is asked.
        studio.edits().Run("Tempo", EditScope{}.Header(), [](Song& song) { song.tempo = 150; });
        scripted.answers = {c.answer};
        // A nullopt chosen file stands for the file chooser being cancelled.
        if (c.chosen) scripted.chosenFiles = {home.File(*c.chosen)};
        else scripted.chosenFiles = {std::nullopt};

        EXPECT_EQ(studio.ConfirmClose(), c.closes);
        EXPECT_EQ(scripted.questions, std::vector<std::string>{kSaveQuestion});
        // An empty savedAs marks cases that must not save; then the original file, where there is
        // one, still holds tempo 100.
        if (*c.savedAs) {
            Song saved;
            ASSERT_EQ(LoadSong(saved, home.File(c.savedAs), true, {}), LoadResult::Loaded);
            EXPECT_EQ(saved.tempo, 150);
        } else if (c.hasPath) {
            Song kept;
            ASSERT_EQ(LoadSong(kept, home.File("song.velm"), true, {}), LoadResult::Loaded);
            EXPECT_EQ(kept.tempo, 100);
        }
    }
}

TEST_F(StudioLifecycleTest, TheQuestionComesOnlyWhenTheSongChangedSinceItWasOpenedOrSaved) {
    test::TempDir home;
    request.environment.home = home.Path().string();
    SaveSongWithTempo(home.File("song.velm"), 100);
    test::ScriptedPrompts scripted;
    Studio studio(scripted);
    studio.StartUp(request);
    EditPath& edits = studio.edits();
    auto setTempo = [&](int bpm) { edits.Run("Tempo", EditScope{}.Header(), [&](Song& song) { song.tempo = bpm; }); };
    // Cancel is queued: if a question came, Cancel keeps the program open; if none came, closing
    // goes on, and the two must agree.
    auto asked = [&] {
        const std::size_t before = scripted.questions.size();
        scripted.answers = {Answer::Cancel};
        const bool closes = studio.ConfirmClose();
        EXPECT_EQ(closes, scripted.questions.size() == before) << "closing goes on exactly when nothing is asked";
        return scripted.questions.size() > before;
    };
    // No song argument and no template: the new song starts unmodified.
    EXPECT_FALSE(asked()) << "the new song";
    setTempo(120);
    EXPECT_TRUE(asked());
    EXPECT_EQ(scripted.questions.back(), kSaveQuestion);

    ASSERT_TRUE(studio.OpenTrack(home.File("song.velm")));
    EXPECT_FALSE(edits.Modified()) << "opened";
    EXPECT_FALSE(edits.CanUndo());
    EXPECT_EQ(studio.song().tempo, 100);
    EXPECT_FALSE(asked());

    setTempo(130);
    EXPECT_TRUE(edits.Modified());
    ASSERT_TRUE(studio.SaveTrack());
    EXPECT_FALSE(edits.Modified()) << "saved";
    EXPECT_FALSE(asked());
    // Undo moves away from the saved point and marks the song modified; Redo returns to it.
    edits.Undo();
    EXPECT_TRUE(asked()) << "the song differs from the file again";
    edits.Redo();
    EXPECT_FALSE(asked());

    // A save that failed leaves the song modified.
    setTempo(140);
    // A folder where the file was makes the save fail.
    std::filesystem::remove(home.File("song.velm"));
    std::filesystem::create_directory(home.File("song.velm"));
    EXPECT_FALSE(studio.SaveTrack());
    EXPECT_TRUE(edits.Modified());
}

TEST(StudioWithoutFoldersTest, UnknownHomeAndProgramFolderWriteNothingIntoTheWorkingFolder) {
    test::TempDir working;
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(working.Path());
    {
        test::ScriptedPrompts prompts;
        Studio studio(prompts);
        // An empty request knows no home and no program folder.
        studio.StartUp({});
        // A learned entry, three backup intervals and a shut-down give the Studio things to write,
        // none of which may land in the working folder.
        studio.midiLearn().Entry(0).idLength = 4;
        studio.midiLearn().Entry(0).map[1] = 9;
        studio.TickTimers(AutoBackup::kInterval * 3);
        studio.ShutDown();
        EXPECT_TRUE(prompts.messages.empty());
    }
    std::filesystem::current_path(previous);
    EXPECT_TRUE(std::filesystem::is_empty(working.Path()));
}

TEST(DesktopIntegrationTest, ExecLineQuotesPathsThatNeedIt) {
    // Each pair is a program path and the expected Exec line: paths needing quotes are wrapped,
    // percent signs doubled, and a dollar or backslash gets an escaping backslash that is itself
    // escaped again, as desktop entries require.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/usr/bin/velmoran", "/usr/bin/velmoran %f"},
        {"/opt/my apps/velmoran", "\"/opt/my apps/velmoran\" %f"},
        {"/opt/a$b/velmoran", "\"/opt/a\\\\$b/velmoran\" %f"},
        {"/opt/50%/velmoran", "\"/opt/50%%/velmoran\" %f"},
        {"/opt/back\\slash/velmoran", "\"/opt/back\\\\\\\\slash/velmoran\" %f"},
    };
    for (const auto& [path, line] : cases) EXPECT_EQ(DesktopExecLine(path), line) << path;
}

TEST(DesktopIntegrationTest, WritesOnlyWhatChangedAndSkipsWhatItCannotWrite) {
    test::TempDir share;
    // The result counts the files written: three at first, none when nothing changed, one when
    // only the program path differs.
    EXPECT_EQ(RegisterSongType(share.Path().string(), "/usr/bin/velmoran"), 3);
    EXPECT_EQ(RegisterSongType(share.Path().string(), "/usr/bin/velmoran"), 0);
    EXPECT_EQ(RegisterSongType(share.Path().string(), "/opt/velmoran/velmoran"), 1);
    test::WriteBytes(share.File("blocked"), {'x'});
    // A plain file stands where the share folder should be, so every write fails, and that counts
    // as none written rather than an error.
    EXPECT_EQ(RegisterSongType(share.File("blocked"), "/usr/bin/velmoran"), 0);
}

}  // namespace
}  // namespace velmoran
