// Opening plug-in libraries: faults inside the opening calls, damaged files, and paths
// without a folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <elf.h>
#include <filesystem>

#include "host/DynamicLibrary.h"
#include "host/PluginLoader.h"
#include "support/PluginRunner.h"
#include "support/ScriptedPrompts.h"
#include "support/TempDir.h"
#include "support/TestPlugins.h"

namespace velmoran {
namespace {

using test::TestPlugin;

// Absolute path of the system's maths library, read whole and used as a large, well-formed ELF
// file; copies of it are damaged or cut. The tests that read it assume this file exists on the
// machine.
constexpr char kSystemLibm[] = "/usr/lib/x86_64-linux-gnu/libm.so.6";

// Each test gets its own fixture: scripted prompts that record messages and log lines, a host, and
// a loader that reports through those prompts. The loader is declared after `host` and `prompts`
// because it is constructed from both.
class PluginOpeningTest : public ::testing::Test {
protected:
    test::ScriptedPrompts prompts;
    TVSTHost host;
    PluginLoader loader{host, prompts};
};

// For each case, the "faulty" test plug-in is told through an environment variable to fault on one
// opcode while it is being opened. The load must still succeed, log one warning and keep that
// opcode in `OpeningFaults`. The plug-in must then play as usual.
TEST_F(PluginOpeningTest, AFaultInAnOpeningCallAnswersZeroAndOpeningGoesOn) {
    struct Case {
        std::int32_t opcode;
        const char* name;
    } cases[] = {
        {0, "effOpen"}, {10, "effSetSampleRate"}, {44, "effSetBypass"}, {12, "effMainsChanged"},
    };
    const std::string path = TestPlugin("faulty");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the log lines are cleared for each case. `messages` is never cleared, so the empty
        // check also covers every earlier case.
        prompts.logLines.clear();
        ::setenv("VELMORAN_TEST_FAULT_ON_OPCODE", std::to_string(c.opcode).c_str(), 1);
        TVSTPlugIn* plugin = loader.LoadEffect(path);
        ::unsetenv("VELMORAN_TEST_FAULT_ON_OPCODE");
        ASSERT_NE(plugin, nullptr);
        // The streamed `front()` is evaluated only when the expectation fails, which means
        // `messages` is not empty, so it never reads past an empty vector.
        EXPECT_TRUE(prompts.messages.empty()) << prompts.messages.front();
        EXPECT_TRUE(plugin->Active());
        // Exactly one opening fault is recorded: the opcode named in the variable, and no other.
        EXPECT_EQ(plugin->OpeningFaults(), std::vector<std::int32_t>{c.opcode});
        EXPECT_EQ(prompts.logLines, (std::vector<std::string>{
                                        "Warning: " + path + " crashed in " + c.name + " while opening; the call was ignored",
                                        "VST plugin loaded, ID = TFlt"}));
        test::PluginRunner run(*plugin);
        // Renders 1024 frames of a sine input and requires an RMS above 0.1 on output 0.
        EXPECT_GT(test::Rms(run.Render(1024, [](int f) { return test::Sine(f); })[0]), 0.1) << "and it plays";
        // `Faulted` stays false, so faults during opening are kept apart from faults in later
        // calls.
        EXPECT_FALSE(plugin->Faulted()) << "faults while opening are not those of later calls";
    }
    // The variable has been unset, so loading the same library again records no opening faults.
    // This shows the variable is read on each load.
    TVSTPlugIn* calm = loader.LoadEffect(path);
    ASSERT_NE(calm, nullptr);
    EXPECT_TRUE(calm->OpeningFaults().empty());
}

// ---- damaged libraries

std::vector<unsigned char> Bytes(const std::string& path) { return test::ReadBytes(path); }

// Writes `value` in host byte order at offset `at`. On x86-64 this matches the file's
// little-endian ELF fields. The caller must keep `at + sizeof value` within `bytes`.
template <typename T>
void Put(std::vector<unsigned char>& bytes, std::size_t at, T value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

// Each damaged copy must get the same reason from the standalone `LibraryLayoutProblem` check and
// from the `DynamicLibrary` constructor, which must also leave the library closed.
TEST(DamagedLibrary, IsRefusedBeforeItIsMappedWithTheReason) {
    test::TempDir dir;
    const std::vector<unsigned char> whole = Bytes(kSystemLibm);
    // The size guard keeps the 3000-byte cut and the "100 bytes before the end" offsets inside a
    // real file.
    ASSERT_GT(whole.size(), 100000u);
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
        const char* reason;
    } cases[] = {
        {"cut after 3000 bytes", {whole.begin(), whole.begin() + 3000},
         "the library is cut short or damaged: its segments do not fit in the file"},
        {"cut inside the ELF header", {whole.begin(), whole.begin() + 40},
         "the library is cut short or damaged: its ELF header does not fit in the file"},
        {"program headers moved past the end", whole,
         "the library is cut short or damaged: its program headers do not fit in the file"},
        {"section headers moved past the end", whole,
         "the library is cut short or damaged: its section headers do not fit in the file"},
        {"program headers of another size", whole, "the library is damaged: its program headers have the wrong size"},
        {"a segment of 2^64 - 1 bytes", whole,
         "the library is cut short or damaged: its segments do not fit in the file"},
    };
    // Moves the program header table to 100 bytes before the end of the file. Any table longer
    // than 100 bytes then runs past the end.
    Put(cases[2].bytes, offsetof(Elf64_Ehdr, e_phoff), Elf64_Off{whole.size() - 100});
    Put(cases[3].bytes, offsetof(Elf64_Ehdr, e_shoff), Elf64_Off{whole.size() - 100});
    // Gives a program header entry size of 40 instead of the 56 bytes of `Elf64_Phdr`.
    Put(cases[4].bytes, offsetof(Elf64_Ehdr, e_phentsize), Elf64_Half{40});
    // The header is copied out of the undamaged bytes to find where the first program header
    // starts.
    Elf64_Ehdr header;
    std::memcpy(&header, whole.data(), sizeof header);
    // Sets the first program header's file size to all ones. An offset-plus-size sum in 64 bits
    // would wrap here, yet the expected reason is the same as for a cut file.
    Put(cases[5].bytes, header.e_phoff + offsetof(Elf64_Phdr, p_filesz), ~Elf64_Xword{0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case writes over the same file name.
        const std::string path = dir.File("damaged.so");
        test::WriteBytes(path, c.bytes);
        EXPECT_EQ(LibraryLayoutProblem(path), c.reason);
        const DynamicLibrary library(path);
        EXPECT_FALSE(library.IsOpen());
        EXPECT_EQ(library.Error(), c.reason);
    }
    // The undamaged copy in the same temporary folder opens. This shows the refusals come from the
    // damage and not from the file's location.
    test::WriteBytes(dir.File("whole.so"), whole);
    EXPECT_TRUE(DynamicLibrary(dir.File("whole.so")).IsOpen()) << "the undamaged copy opens";
}

// Every regular, non-symlink file under three library folders whose path contains ".so" must pass
// the layout check. Versioned names such as libm.so.6 are included. A missing folder only sets
// `ignored` and yields no entries. Requiring more than 300 checked files stops the test from
// passing on an empty scan.
TEST(DamagedLibrary, NoRealLibraryIsRefused) {
    int checked = 0;
    for (const char* folder : {"/usr/lib/vst", "/usr/lib/lxvst", "/usr/lib/x86_64-linux-gnu"}) {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ignored)) {
            const std::string path = entry.path().string();
            if (!entry.is_regular_file() || entry.is_symlink() || path.find(".so") == std::string::npos) continue;
            EXPECT_EQ(LibraryLayoutProblem(path), "") << path;
            ++checked;
        }
    }
    EXPECT_GT(checked, 300);
}

// A library cut to 3000 bytes is refused both as an effect and as an instrument. Each refusal
// shows its own user message, and both log the same line: "Could not load", the path, then the
// layout reason.
TEST_F(PluginOpeningTest, ASongNamingADamagedLibraryOpensWithoutIt) {
    test::TempDir dir;
    const std::vector<unsigned char> whole = Bytes(kSystemLibm);
    const std::string path = dir.File("cut.so");
    test::WriteBytes(path, {whole.begin(), whole.begin() + 3000});
    EXPECT_EQ(loader.LoadEffect(path), nullptr);
    EXPECT_EQ(loader.LoadInstrument(path), nullptr);
    EXPECT_EQ(prompts.messages, (std::vector<std::string>{"Opening failed: this is not a valid VST plugin!",
                                                          "Opening failed: this is not a valid VSTi instrument!"}));
    const std::string reason =
        "Could not load " + path + ": the library is cut short or damaged: its segments do not fit in the file";
    EXPECT_EQ(prompts.logLines, (std::vector<std::string>{reason, reason}));
}

// ---- paths without a folder

TEST(PluginPath, ANameWithoutAFolderIsTheFileInTheCurrentFolder) {
    test::TempDir dir;
    // The test plug-in is copied under the name libm.so.6 into a temporary folder, and that folder
    // becomes the process's current folder.
    std::filesystem::copy_file(TestPlugin("effect_2in_6out"), dir.File("libm.so.6"));
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    TVSTHost host;
    TVSTPlugIn& plugin = host.Add();
    plugin.VSTFile = "libm.so.6";  // also the name of a system library
    plugin.Load();
    const DynamicLibrary library("libm.so.6");
    // The process-wide current folder is restored before any check runs, so a failing expectation
    // cannot leave it changed.
    std::filesystem::current_path(previous);
    EXPECT_EQ(plugin.LoadError(), "");
    EXPECT_EQ(plugin.uID(), "T2i6");
    // Looking up `VSTPluginMain` tells the copied plug-in apart from the system library that has
    // the same bare name.
    EXPECT_NE(library.Symbol("VSTPluginMain"), nullptr) << "the plug-in, not the system's libm";
}

}  // namespace
}  // namespace velmoran
