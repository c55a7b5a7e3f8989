#pragma once
// A JACK client of the test's own that records what arrives at its two input ports, to
// check what another client plays. Links libjack directly.

#include <jack/jack.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/JackClient.h"

namespace velmoran::test {

class JackCapture {
public:
    explicit JackCapture(std::size_t capacityFrames) {
        for (auto& side : recorded_) side.assign(capacityFrames, 0.0f);
        client_ = OpenJackClient("velmoran-capture");
        if (!client_) return;
        ports_[0] = jack_port_register(client_, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        ports_[1] = jack_port_register(client_, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client_, &JackCapture::Process, this);
        ready_ = ports_[0] && ports_[1] && jack_activate(client_) == 0;
    }
    ~JackCapture() {
        if (client_) {
            jack_deactivate(client_);
            jack_client_close(client_);
        }
    }
    JackCapture(const JackCapture&) = delete;
    JackCapture& operator=(const JackCapture&) = delete;

    bool Ready() const { return ready_; }
    // Connects `left` and `right` (full port names) to the inputs.
    bool Connect(const std::string& left, const std::string& right) {
        const auto connect = [&](const std::string& from, jack_port_t* to) {
            return RetryJack([&] {
                const int result = jack_connect(client_, from.c_str(), jack_port_name(to));
                return result == 0 || result == EEXIST;
            });
        };
        return connect(left, ports_[0]) && connect(right, ports_[1]);
    }
    // Starts recording from the next cycle on, from the start of the buffers.
    void Record() { frames_ = 0, recording_ = true; }
    void Stop() { recording_ = false; }
    std::size_t Frames() const { return frames_; }
    // Waits (at most `timeout`) until the buffers are full or `frames` have arrived.
    bool WaitFor(std::size_t frames, std::chrono::seconds timeout = std::chrono::seconds(30)) const {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (frames_ < std::min(frames, recorded_[0].size())) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    const std::vector<float>& Side(int side) const { return recorded_[side]; }

private:
    static int Process(jack_nframes_t frames, void* self) {
        auto* capture = static_cast<JackCapture*>(self);
        if (!capture->recording_) return 0;
        const std::size_t at = capture->frames_;
        const std::size_t n = std::min<std::size_t>(frames, capture->recorded_[0].size() - at);
        for (int side = 0; side < 2; ++side) {
            const auto* in = static_cast<const float*>(jack_port_get_buffer(capture->ports_[side], frames));
            std::copy(in, in + n, capture->recorded_[side].begin() + static_cast<long>(at));
        }
        capture->frames_ = at + n;
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* ports_[2] = {nullptr, nullptr};
    bool ready_ = false;
    std::vector<float> recorded_[2];
    std::atomic<std::size_t> frames_{0};
    std::atomic<bool> recording_{false};
};

}  // namespace velmoran::test
