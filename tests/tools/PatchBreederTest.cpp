// Breeding instrument programs, through the host, on the example synth and the test
// plug-ins.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/Studio.h"
#include "common/Text.h"
#include "host/PluginLoader.h"
#include "host/SegmentPluginStates.h"
#include "host/TVSTPlugIn.h"
#include "host/VstAbi.h"
#include "support/ScriptedPrompts.h"
#include "support/TestPlugins.h"
#include "tools/PatchBreeder.h"

namespace velmoran {
namespace {

using test::ExamplePlugin;
using test::TestPlugin;

// A fixed seed, so every draw made by the breeder and by the crossing test repeats from run to
// run.
constexpr std::uint32_t kSeed = 20261212;

// Every program's parameter values, read through the host; the plug-in is left on `keep`.
std::vector<std::vector<float>> AllPrograms(TVSTPlugIn& plugin, int parameters, int keep) {
    std::vector<std::vector<float>> programs;
    for (int p = 0; p < plugin.numPrograms(); ++p) {
        plugin.SetProgramNr(p);
        std::vector<float>& values = programs.emplace_back();
        for (int i = 0; i < parameters; ++i) values.push_back(plugin.GetParameter(i));
    }
    // Reading selects each program in turn, so the caller's program is selected again at the end.
    plugin.SetProgramNr(keep);
    return programs;
}

// Every name the word lists can make, with the prefix word it starts with.
const std::map<std::string, std::string>& AllNames() {
    // Built once. For each prefix index, the prefix is what is left of its name after cutting off
    // the length of the name for prefix 39, which is taken as bare. For a name made more than
    // once, the map keeps the first prefix found.
    static const std::map<std::string, std::string> names = [] {
        std::map<std::string, std::string> all;
        const std::string bare = PatchBreeder::NameFromDraws(39, 0, 0);
        for (int p = 0; p < 40; ++p) {
            const std::string withPrefix = PatchBreeder::NameFromDraws(p, 0, 0);
            const std::string prefix = withPrefix.substr(0, withPrefix.size() - bare.size());
            // Every combination of the 45 middle and 46 suffix words is entered.
            for (int m = 0; m < 45; ++m)
                for (int s = 0; s < 46; ++s) all.emplace(PatchBreeder::NameFromDraws(p, m, s), prefix);
        }
        return all;
    }();
    return names;
}

// Breeds on channel 0 of segment 0; the helper throws, so a failed load stops the test.
class PatchBreederTest : public ::testing::Test {
protected:
    test::ScriptedPrompts prompts;
    Studio studio{prompts};
    PatchBreeder breeder{prompts, kSeed};
    Channel& channel = studio.song().At(0).channels[0];

    TVSTPlugIn& LoadInstrument(const std::string& path) {
        TVSTPlugIn* plugin = studio.edits().LoadInstrument(0, 0, path);
        if (!plugin) throw std::runtime_error("could not load " + path);
        return *plugin;
    }
};

// The child is parent program 2 with some parameters replaced by the same parameter of another
// program. The bred values must then survive Done and a restore for play.
TEST_F(PatchBreederTest, ChildTakesEachValueFromTheParentOrAnotherProgramAndKeepsItThroughPlay) {
    TVSTPlugIn& synth = LoadInstrument(ExamplePlugin("velmoran_poly"));
    ASSERT_EQ(synth.numPrograms(), 10);
    ASSERT_EQ(synth.numParams(), 17);
    const auto programs = AllPrograms(synth, 17, 2);
    const std::string parentName = synth.GetProgramNameIndexed(2);
    // An older snapshot, as a loaded song has it, must not come back on play.
    segment_plugins::StoreChannelState(channel);

    // Bind ties the breeder to segment 0 channel 0, and Fill takes the current program as the
    // parent.
    ASSERT_TRUE(breeder.Bind(studio.edits(), 0, 0));
    ASSERT_TRUE(breeder.Fill());
    EXPECT_EQ(breeder.CurrentLabel(), "Current patch #2");
    EXPECT_EQ(breeder.NameLabel(), parentName);
    EXPECT_EQ(breeder.ParameterCount(), 17);
    EXPECT_EQ(std::vector<double>(breeder.ParentValues().begin(), breeder.ParentValues().end()),
              std::vector<double>(programs[2].begin(), programs[2].end()));

    // Generate returns the child's name, drawn from the word lists, and writes the child into the
    // current program.
    const std::string name = breeder.Generate();
    EXPECT_TRUE(AllNames().contains(name)) << name;
    EXPECT_EQ(breeder.NameLabel(), name);
    EXPECT_EQ(Cp1252ToUtf8(synth.ProgramName()), name) << "the current program takes the name";
    EXPECT_EQ(synth.ProgramNr(), 2) << "the instrument is back on the bred program";
    int changed = 0;
    for (int i = 0; i < 17; ++i) {
        const float value = synth.GetParameter(i);
        EXPECT_FLOAT_EQ(value, static_cast<float>(breeder.ChildValues()[static_cast<std::size_t>(i)]));
        // Crossing only copies values, so each value must equal that parameter in some program.
        const bool fromAProgram = std::any_of(programs.begin(), programs.end(),
                                              [&](const std::vector<float>& p) { return p[static_cast<std::size_t>(i)] == value; });
        EXPECT_TRUE(fromAProgram) << "parameter " << i;
        if (value != programs[2][static_cast<std::size_t>(i)]) ++changed;
    }
    EXPECT_GT(changed, 0);
    // Reading all programs again shows that only program 2 changed.
    const auto after = AllPrograms(synth, 17, 2);
    for (std::size_t p = 0; p < 10; ++p) {
        if (p == 2) continue;
        EXPECT_EQ(after[p], programs[p]) << "program " << p << " is left as it was";
    }

    const std::vector<float> bred = after[2];
    // Done stores the program shown into the channel and unbinds. The restore that follows must
    // give the bred values, not the snapshot stored before breeding.
    breeder.Done();
    EXPECT_FALSE(breeder.Bound());
    EXPECT_EQ(channel.sampleOrProgram, 2);
    segment_plugins::RestoreForPlay(studio.song().At(0));
    for (int i = 0; i < 17; ++i) EXPECT_EQ(synth.GetParameter(i), bred[static_cast<std::size_t>(i)]) << "parameter " << i;
    EXPECT_TRUE(prompts.messages.empty());
}

// The program_bank test plug-in has 1100 parameters, but the breeder takes only the first 1024.
// The rest keep the parent's values.
TEST_F(PatchBreederTest, OnlyTheFirst1024ParametersAreBred) {
    TVSTPlugIn& bank = LoadInstrument(TestPlugin("program_bank"));
    ASSERT_EQ(bank.numParams(), 1100);
    const auto programs = AllPrograms(bank, 1100, 1);
    ASSERT_TRUE(breeder.Bind(studio.edits(), 0, 0));
    ASSERT_TRUE(breeder.Fill());
    EXPECT_EQ(breeder.ParameterCount(), 1024);
    breeder.Generate();

    int changed = 0;
    for (int i = 0; i < 1100; ++i) {
        const float value = bank.GetParameter(i);
        const auto at = static_cast<std::size_t>(i);
        if (i >= 1024) {
            EXPECT_EQ(value, programs[1][at]) << "parameter " << i << " is not bred";
            continue;
        }
        const bool fromAProgram = std::any_of(programs.begin(), programs.end(),
                                              [&](const std::vector<float>& p) { return p[at] == value; });
        EXPECT_TRUE(fromAProgram) << "parameter " << i;
        if (value != programs[1][at]) ++changed;
    }
    // 21 crossings leave a parameter untouched only with a tiny chance.
    EXPECT_GT(changed, 900);
}

// Generate repeats until a name has the prefix whose first character takes two bytes in UTF-8. The
// plug-in receives that character as one byte in its code page, with the rest of the name
// unchanged.
TEST_F(PatchBreederTest, NamesReachThePlugInInItsCodePage) {
    TVSTPlugIn& synth = LoadInstrument(ExamplePlugin("velmoran_poly"));
    ASSERT_TRUE(breeder.Bind(studio.edits(), 0, 0));
    ASSERT_TRUE(breeder.Fill());
    std::string name;
    for (int tries = 0; tries < 400 && !name.starts_with("\xC3\x9C" "ber-"); ++tries) name = breeder.Generate();
    ASSERT_TRUE(name.starts_with("\xC3\x9C" "ber-")) << "one name in 40 starts so";
    EXPECT_EQ(synth.ProgramName(), "\xDC" + name.substr(2));
}

// The program bank, with the programs the host selects written down on the way.
class SelectionRecorder final : public TVSTPlugIn {
public:
    using TVSTPlugIn::TVSTPlugIn;
    // Records each program number passed with effSetProgram, in order, then hands the call on to
    // the base dispatcher.
    std::vector<std::intptr_t> selected;
    std::intptr_t Dispatcher(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr,
                             float opt) override {
        if (opcode == vst::effSetProgram) selected.push_back(value);
        return TVSTPlugIn::Dispatcher(opcode, index, value, ptr, opt);
    }
};

// Generate makes 21 crossings, and each one selects another program and then the parent again: 42
// selections in all.
TEST_F(PatchBreederTest, GenerateVisits21OtherProgramsReturningToTheParentAfterEach) {
    // A local plug-in is set directly on the channel so its dispatcher can be watched. The pointer
    // is cleared at the end because the plug-in goes out of scope with the test.
    SelectionRecorder bank(studio.host());
    bank.VSTFile = TestPlugin("program_bank");
    bank.Load();
    ASSERT_TRUE(bank.Active());
    bank.SetProgramNr(3);
    channel.plugin = &bank;
    ASSERT_TRUE(breeder.Bind(studio.edits(), 0, 0));
    ASSERT_TRUE(breeder.Fill());
    // Selections made while loading and filling are dropped, so only Generate's are counted.
    bank.selected.clear();
    breeder.Generate();

    ASSERT_EQ(bank.selected.size(), 42u);
    std::set<std::intptr_t> visited;
    for (std::size_t i = 0; i < 42; i += 2) {
        EXPECT_NE(bank.selected[i], 3) << "crossing " << i / 2 << " is with another program";
        EXPECT_GE(bank.selected[i], 0);
        EXPECT_EQ(bank.selected[i + 1], 3);
        visited.insert(bank.selected[i]);
    }
    // With program 3 as the parent, the other programs drawn are 0, 1 and 2.
    EXPECT_EQ(visited, (std::set<std::intptr_t>{0, 1, 2})) << "every other program can be drawn";
    channel.plugin = nullptr;
}

TEST_F(PatchBreederTest, InstrumentsWithTooFewProgramsOrNoParametersAreLeftAlone) {
    // Channel 0 starts with no instrument, so Bind fails with a log line and no message.
    ASSERT_FALSE(breeder.Bind(studio.edits(), 0, 0)) << "a drum channel has no instrument";
    EXPECT_EQ(prompts.logLines.back(), "No VSTi loaded!");
    EXPECT_TRUE(prompts.messages.empty());

    struct Case {
        const char* plugin;
        int programs, parameters;
    } cases[] = {
        {"chunk_synth", 1, 3},       // a single program
        {"many_params", 1, 12000},
        {"many_programs", 256, 0},   // no parameters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plugin);
        prompts.messages.clear();
        // Each plug-in is added to the host and set on the channel by hand, with the channel's
        // program reset to -1.
        TVSTPlugIn* plugin = &studio.host().Add();
        plugin->VSTFile = TestPlugin(c.plugin);
        plugin->Load();
        ASSERT_TRUE(plugin->Active());
        ASSERT_EQ(plugin->numPrograms(), c.programs);
        ASSERT_EQ(plugin->numParams(), c.parameters);
        const float before = plugin->GetParameter(0);
        channel.plugin = plugin;
        channel.sampleOrProgram = -1;
        // Bind accepts any instrument. Fill is where too few programs or no parameters are
        // refused, with the message.
        ASSERT_TRUE(breeder.Bind(studio.edits(), 0, 0));
        EXPECT_FALSE(breeder.Fill());
        EXPECT_EQ(prompts.messages, std::vector<std::string>{"This plugin doesn't have enough presets and/or parameters."});
        EXPECT_EQ(breeder.Generate(), "") << "nothing is bred from a refused instrument";
        EXPECT_FALSE(breeder.Next());
        breeder.Done();
        EXPECT_EQ(channel.sampleOrProgram, 0) << "the closed dialog still stores the program";
        EXPECT_EQ(plugin->GetParameter(0), before);
        // Nothing of the plug-in's state is stored into the channel.
        EXPECT_TRUE(channel.state.programData.empty() && channel.state.chunk.empty());
    }
}

// At program 0, Previous still returns true but only refills the same program; Next does the same
// at program 9.
TEST_F(PatchBreederTest, NextAndPreviousStopAtTheEndsAndDoneStoresTheProgramShown) {
    TVSTPlugIn& synth = LoadInstrument(ExamplePlugin("velmoran_poly"));
    ASSERT_TRUE(breeder.Bind(studio.edits(), 0, 0));
    ASSERT_TRUE(breeder.Fill());
    EXPECT_EQ(breeder.CurrentProgram(), 0);
    EXPECT_TRUE(breeder.Previous());
    EXPECT_EQ(breeder.CurrentLabel(), "Current patch #0") << "program 0 only refills";
    for (int i = 0; i < 12; ++i) EXPECT_TRUE(breeder.Next());
    EXPECT_EQ(breeder.CurrentLabel(), "Current patch #9") << "the last program only refills";
    EXPECT_EQ(breeder.NameLabel(), synth.GetProgramNameIndexed(9));
    EXPECT_TRUE(breeder.Previous());
    EXPECT_EQ(breeder.CurrentProgram(), 8);
    EXPECT_EQ(breeder.NameLabel(), synth.GetProgramNameIndexed(8));
    // After moving to program 8, the parent values are that program's, as read from the synth.
    EXPECT_EQ(breeder.ParentValues()[0], synth.GetParameter(0)) << "the parent follows the program shown";
    breeder.Done();
    EXPECT_EQ(channel.sampleOrProgram, 8);
    EXPECT_EQ(synth.ProgramNr(), 8);
}

TEST(PatchBreederCross, KeepsCloseValuesTwiceAsOftenAsDistantOnes) {
    constexpr std::size_t kEach = 30000;
    // The first half is 0.375 away from the other program (close), the second half 0.5.
    std::vector<double> child(2 * kEach, 0.5);
    std::vector<double> other(2 * kEach);
    std::fill(other.begin(), other.begin() + kEach, 0.875);
    std::fill(other.begin() + kEach, other.end(), 0.0);
    std::mt19937 random(kSeed);
    PatchBreeder::Cross(child, other, random);

    std::size_t keptClose = 0, keptDistant = 0;
    for (std::size_t i = 0; i < child.size(); ++i) {
        // No value other than these two ever appears.
        ASSERT_TRUE(child[i] == 0.5 || child[i] == other[i]);
        if (child[i] == 0.5) ++(i < kEach ? keptClose : keptDistant);
    }
    EXPECT_NEAR(static_cast<double>(keptClose) / kEach, 2.0 / 3.0, 0.02);
    EXPECT_NEAR(static_cast<double>(keptDistant) / kEach, 1.0 / 3.0, 0.02);
}

// Each draw is an index into its word list. Different draws can give the same name (4, 13, 6 and
// 13, 13, 13), so words repeat in the lists, and some prefix draws (23, 39) add nothing.
TEST(PatchBreederNames, DrawsPickTheWordsInListOrder) {
    struct Case {
        int prefix, middle, suffix;
        const char* name;
    } cases[] = {
        {0, 0, 0, "Zaz Protodroid"},
        {4, 13, 6, "Hyper Zozozozap"},
        {13, 13, 13, "Hyper Zozozozap"},
        {7, 18, 9, "Über-Zoo--pwnage"},
        {15, 6, 4, "Velm's Polysynth"},
        {22, 44, 45, "Leet-Digileetness"},
        {23, 1, 2, "Coolblip"},
        {39, 38, 38, "Disaster-o-matic"},
    };
    for (const Case& c : cases) EXPECT_EQ(PatchBreeder::NameFromDraws(c.prefix, c.middle, c.suffix), c.name);
    // The prefix from draw 7 becomes a single leading byte in the plug-in's code page.
    EXPECT_EQ(Utf8ToCp1252(PatchBreeder::NameFromDraws(7, 0, 0)).substr(0, 5), "\xDC" "ber-");
}

// The expected shares follow from equal draws over each list: 17 of the 40 prefix entries are
// empty and "Hyper " fills two. Endings follow the 46 suffix entries the same way.
TEST(PatchBreederNames, RandomNamesOftenLackAPrefixAndFavourTheRepeatedWords) {
    test::ScriptedPrompts prompts;
    PatchBreeder breeder(prompts, kSeed);
    constexpr int kNames = 40000;
    std::map<std::string, int> prefixes;
    int endingInZap = 0, endingInOMatic = 0;
    for (int n = 0; n < kNames; ++n) {
        const std::string name = breeder.RandomName();
        // Every random name must be one the word lists can make; the map gives its prefix.
        const auto found = AllNames().find(name);
        ASSERT_NE(found, AllNames().end()) << name;
        ++prefixes[found->second];
        if (name.ends_with("zap")) ++endingInZap;
        if (name.ends_with("-o-matic")) ++endingInOMatic;
    }
    const auto share = [&](int count) { return static_cast<double>(count) / kNames; };
    EXPECT_NEAR(share(prefixes[""]), 17.0 / 40, 0.01);
    EXPECT_NEAR(share(prefixes["Hyper "]), 2.0 / 40, 0.006);
    EXPECT_NEAR(share(prefixes["Zaz "]), 1.0 / 40, 0.005);
    EXPECT_NEAR(share(endingInZap), 2.0 / 46, 0.006);
    EXPECT_NEAR(share(endingInOMatic), 1.0 / 46, 0.005);
}

}  // namespace
}  // namespace velmoran
