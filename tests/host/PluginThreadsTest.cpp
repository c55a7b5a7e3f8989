// Plug-ins calling the host from threads of their own: the callback finds its caller while
// other plug-ins come and go, and an instrument's own knob moves reach the user-interface
// thread through the host's queue and are recorded as controller events while the song
// plays in record mode. The render runs on a thread of the test behind the engine try-lock,
// as the live outputs do; the test's thread is the user-interface thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "app/Studio.h"
#include "support/ScriptedPrompts.h"
#include "support/TestPlugins.h"

namespace velmoran {
namespace {

using namespace std::chrono_literals;
using test::TestPlugin;

// Renders 256-frame buffers on its own thread while it can take the engine lock.
class RenderThread {
public:
    explicit RenderThread(Engine& engine)
        : thread_([this, &engine] {
              while (!stop_) {
                  {
                      std::unique_lock lock(engine.Lock(), std::try_to_lock);
                      if (lock.owns_lock()) engine.RenderBuffer(256);
                  }
                  std::this_thread::sleep_for(2ms);
              }
          }) {}
    ~RenderThread() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct EventsHeard final : ChangeListener {
    int events = 0;
    void Changed(const ChangeNotice& notice) override {
        if (notice.what == Change::Events && notice.segment == 0) ++events;
    }
};

struct Gestures final : PluginCallListener {
    int begun = 0, ended = 0, automated = 0;
    bool ParameterAutomated(TVSTPlugIn&, int, float) override {
        ++automated;
        return false;
    }
    void EditGesture(TVSTPlugIn&, int, bool begin) override { ++(begin ? begun : ended); }
};

// The channel's recorded events of parameter 0.
std::vector<double> Recorded(const Song& song, int channel) {
    std::vector<double> values;
    for (const ControllerEvent& event : song.At(0).events.Items())
        if (event.channel == channel && event.controller == 0) values.push_back(event.value);
    return values;
}

TEST(PluginThreads, AnInstrumentsOwnKnobMovesAreRecordedWhilePlayingInRecordMode) {
    test::ScriptedPrompts prompts;
    Studio studio(prompts);
    Engine& engine = studio.engine();
    EditPath& edits = studio.edits();
    engine.Prepare(44100);
    EventsHeard heard;
    Gestures gestures;
    edits.AddListener(&heard);
    edits.AddPluginListener(&gestures);
    constexpr int kChannel = 2;
    // Loaded from the button; the plug-in starts moving its knob while it is being opened.
    ASSERT_NE(edits.LoadInstrument(0, kChannel, TestPlugin("self_automating")), nullptr);

    // Stopped: its moves are heard but nothing is recorded.
    std::this_thread::sleep_for(50ms);
    edits.DrainNotices();
    EXPECT_GT(gestures.automated, 5);
    EXPECT_EQ(gestures.begun, 1);
    EXPECT_TRUE(Recorded(studio.song(), kChannel).empty());

    edits.Locked([&] {
        engine.transport().SetRecordMode(true);
        engine.transport().Play();
    });
    std::vector<double> recorded;
    {
        RenderThread render(engine);
        const auto give_up = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(15ms);
            edits.DrainNotices();
            recorded = edits.Locked([&] { return Recorded(studio.song(), kChannel); });
            if (recorded.size() >= 40 && heard.events > 0) break;
        }
    }
    ASSERT_GE(recorded.size(), 40u) << "knob moves recorded as events";
    EXPECT_GT(heard.events, 0) << "the window learns of the recorded events";
    // The parameter's present value at each tick: the ramp, so several different values.
    EXPECT_GT(std::set<double>(recorded.begin(), recorded.end()).size(), 3u);
    for (double value : recorded) EXPECT_TRUE(value >= 0.0 && value < 1.0) << value;
    // Nothing on other channels or for other controllers.
    for (const ControllerEvent& event : studio.song().At(0).events.Items()) {
        EXPECT_EQ(event.channel, kChannel);
        EXPECT_EQ(event.controller, 0);
    }
    edits.RemoveInstrument(0, kChannel);
}

TEST(PluginThreads, ADuplicatedSegmentsFreshInstrumentIsWiredAsOneLoadedFromTheButton) {
    test::ScriptedPrompts prompts;
    Studio studio(prompts);
    Engine& engine = studio.engine();
    EditPath& edits = studio.edits();
    engine.Prepare(44100);
    ASSERT_NE(edits.LoadInstrument(0, 1, TestPlugin("self_automating")), nullptr);
    const int copy = edits.DuplicateSegment(0);
    ASSERT_GT(copy, 0);
    TVSTPlugIn* fresh = studio.song().At(copy).channels[1].plugin;
    ASSERT_NE(fresh, nullptr);
    ASSERT_NE(fresh, studio.song().At(0).channels[1].plugin);
    // The fresh instance's moves go to the same handling as one loaded from the button.
    Gestures gestures;
    edits.AddPluginListener(&gestures);
    std::this_thread::sleep_for(50ms);
    edits.DrainNotices();
    EXPECT_GT(gestures.automated, 10) << "both instances report";
    EXPECT_TRUE(fresh->OnAudioMasterAutomate != nullptr);
    EXPECT_TRUE(fresh->OnAudioMasterBeginEdit != nullptr);
    EXPECT_TRUE(fresh->OnAudioMasterIdle != nullptr);
}

// The render's log lines reach the prompts only when the user-interface thread drains.
TEST(PluginThreads, RenderLogLinesWaitForTheUserInterfaceThread) {
    test::ScriptedPrompts prompts;
    Studio studio(prompts);
    const std::size_t before = prompts.logLines.size();
    studio.host().Notices().Post(PluginNotice::LogLine("Warning: VSTi in ", "Bass", " misbehaved!"));
    EXPECT_EQ(prompts.logLines.size(), before);
    studio.edits().DrainNotices();
    ASSERT_EQ(prompts.logLines.size(), before + 1);
    EXPECT_EQ(prompts.logLines.back(), "Warning: VSTi in Bass misbehaved!");
}

// One plug-in calls the host from its own thread all the time while another thread loads
// and frees plug-ins, under the lock the studio would hand the host.
TEST(PluginThreads, TheCallbackFindsItsCallerWhilePluginsComeAndGo) {
    std::mutex engineLock;
    TVSTHost host;
    host.UseLock(&engineLock);
    test::ScriptedPrompts prompts;
    PluginLoader loader(host, prompts);
    TVSTPlugIn* mover = loader.LoadInstrument(TestPlugin("self_automating"));
    ASSERT_NE(mover, nullptr);
    const std::uint64_t moverSerial = mover->Serial();

    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::thread churn([&] {
        test::ScriptedPrompts churnPrompts;
        PluginLoader churnLoader(host, churnPrompts);
        while (!stop) {
            TVSTPlugIn* a = churnLoader.LoadEffect(TestPlugin("callback_probe"));
            TVSTPlugIn* b = churnLoader.LoadEffect(TestPlugin("effect_2in_6out"));
            churnLoader.RemovePlugin(a);
            churnLoader.RemovePlugin(b);
            ++rounds;
        }
    });
    // Automation notices per caller: the probe reports one automation while it opens.
    std::map<std::uint64_t, int> automations;
    const auto until = std::chrono::steady_clock::now() + 1s;
    while (std::chrono::steady_clock::now() < until || rounds < 20) {
        host.Notices().Drain([&](const PluginNotice& notice) {
            if (notice.what == PluginCall::Automate) ++automations[notice.plugin];
        });
        std::this_thread::yield();
    }
    stop = true;
    churn.join();
    EXPECT_GT(automations[moverSerial], 50);
    for (const auto& [serial, count] : automations)
        if (serial != moverSerial) EXPECT_LE(count, 1) << "the mover's calls were put down to plug-in " << serial;
    // (A loaded machine may starve this thread long enough for the queue to fill; what
    // was dropped then is counted, not misattributed, which the checks above cover.)
    // Every plug-in the churn removed left the collection: only the mover is in it.
    ASSERT_EQ(host.VSTPlugIns().size(), 1u);
    EXPECT_EQ(host.Find(mover->EffectRecord()), mover);
}

}  // namespace
}  // namespace velmoran
