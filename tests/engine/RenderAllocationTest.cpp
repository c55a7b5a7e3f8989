// The render path allocates nothing: a whole song with sample voices, an instrument, effect
// plug-ins and every built-in effect is rendered while the global allocator counts.
// A separate test program, because it replaces operator new for the whole process.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "engine/Engine.h"
#include "host/PluginLoader.h"
#include "support/TestPlugins.h"
#include "support/ScriptedPrompts.h"
#include "support/WorstCaseSong.h"

namespace {
std::atomic<bool> counting{false};
std::atomic<int> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// The replacement allocator is malloc underneath, so free is its matching release.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace velmoran {
namespace {

using test::TestPlugin;

TEST(RenderPath, AllocatesNothing) {
    Song song;
    test::FillWorstCaseSong(song);
    TVSTHost host;
    test::ScriptedPrompts prompts;
    PluginLoader loader(host, prompts);
    // The song is built before any engine plays it, as a song file is read.
    Channel& synthChannel = song.At(0).channels[8];
    synthChannel.kind = ChannelKind::Vsti;
    synthChannel.pluginPath = TestPlugin("chunk_synth");
    synthChannel.plugin = loader.LoadInstrument(synthChannel.pluginPath);
    ASSERT_NE(synthChannel.plugin, nullptr);
    synthChannel.canReplace = synthChannel.plugin->Has(TEffOption::eoCanReplacing);
    synthChannel.sampleOrProgram = 0;
    notes::Add(song.At(0).notes[8], 0, 4, 8, false, -1, -1, 100, 64);
    ASSERT_NE(loader.LoadEffectIntoSlot(song.At(0).channels[3].slots[0], TestPlugin("effect_2in_6out")), nullptr);
    ASSERT_NE(loader.LoadEffectIntoSlot(song.masterSlots[1], TestPlugin("effect_2in_6out")), nullptr);
    events::Set(song.At(0).events, 0, 40, 2, controller::kVolume, 0.7);
    Engine engine(song, host, prompts);
    engine.transport().Play();
    engine.RenderBuffer(1024);  // the first buffer may settle lazily made state

    counting = true;
    for (int b = 0; b < 400; ++b) engine.RenderBuffer(1024);
    counting = false;
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_TRUE(engine.transport().Playing());
}

}  // namespace
}  // namespace velmoran
