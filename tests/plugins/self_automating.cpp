// An instrument that moves its own parameter from a thread of its own, as an editor does
// while the user turns a knob: from effMainsChanged on until off (or effClose) its thread
// calls audioMasterBeginEdit once, then every 2 ms sets the parameter to the next value of a
// ramp (0.00, 0.01, ... 0.99, 0.00, ...) and reports it with audioMasterAutomate; on stopping
// it calls audioMasterEndEdit. It plays nothing.

#include <atomic>
#include <chrono>
#include <thread>

#include "TestPluginKit.h"

namespace velmoran::plugin {
namespace {

class SelfAutomating final : public Plugin {
public:
    explicit SelfAutomating(vst::HostCallback host)
        : Plugin(host, testplugin::TestIdentity("Test Self Automating", "TSAu", 0, 2, vst::flags::kIsSynth, 1, 1)) {}
    ~SelfAutomating() override { Suspend(); }

protected:
    void Resume() override {
        if (mover_.joinable()) return;
        running_ = true;
        mover_ = std::thread([this] { Move(); });
    }
    void Suspend() override {
        running_ = false;
        if (mover_.joinable()) mover_.join();
    }

    void ParameterName(std::int32_t, char* text) const override { WriteText(text, "Knob"); }
    void SetParameter(std::int32_t, float value) override { value_ = value; }
    float GetParameter(std::int32_t) const override { return value_; }

    void Process(float* const*, float* const* outputs, std::int32_t frames) noexcept override {
        testplugin::PassThrough(nullptr, outputs, 0, 2, frames);
    }

private:
    void Move() {
        CallHost(vst::audioMasterBeginEdit, 0);
        for (int step = 0; running_; step = (step + 1) % 100) {
            const float value = static_cast<float>(step) / 100.0f;
            value_ = value;
            CallHost(vst::audioMasterAutomate, 0, 0, nullptr, value);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        CallHost(vst::audioMasterEndEdit, 0);
    }

    std::atomic<float> value_{0.0f};
    std::atomic<bool> running_{false};
    std::thread mover_;
};

}  // namespace

vst::Effect* CreateEffect(vst::HostCallback host) { return (new SelfAutomating(host))->Record(); }

}  // namespace velmoran::plugin
