#pragma once
// A JACK client of the test's own, standing in for a MIDI keyboard and a MIDI sound module:
// its port "out" sends the messages the test queues at the start of the next process cycle,
// its port "in" only listens. Talks to the server JACK_DEFAULT_SERVER names (JackServer).

#include <array>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <string>

#include <jack/jack.h>
#include <jack/midiport.h>

#include "support/JackClient.h"

namespace velmoran::test {

class JackMidiPeer {
public:
    explicit JackMidiPeer(const char* name) {
        client_ = OpenJackClient(name);
        if (client_ == nullptr) return;
        out_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        in_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client_, &Process, this);
        ready_ = out_ != nullptr && in_ != nullptr && jack_activate(client_) == 0;
    }
    ~JackMidiPeer() {
        if (client_ != nullptr) jack_client_close(client_);
    }
    JackMidiPeer(const JackMidiPeer&) = delete;
    JackMidiPeer& operator=(const JackMidiPeer&) = delete;

    bool Ready() const { return ready_; }
    std::string OutName() const { return jack_port_name(out_); }
    std::string InName() const { return jack_port_name(in_); }
    bool OutConnected() const { return jack_port_connected(out_) > 0; }
    bool InConnected() const { return jack_port_connected(in_) > 0; }

    // Queues one message (up to 8 bytes) for the next cycle; false when the queue is full.
    bool Send(std::initializer_list<unsigned char> bytes) {
        const std::uint32_t head = head_.load(std::memory_order_relaxed);
        if (head - tail_.load(std::memory_order_acquire) >= queue_.size() || bytes.size() > 8) return false;
        Message& m = queue_[head % queue_.size()];
        m.size = bytes.size();
        std::copy(bytes.begin(), bytes.end(), m.bytes.begin());
        head_.store(head + 1, std::memory_order_release);
        return true;
    }
    // Messages that went out so far.
    std::uint32_t Sent() const { return tail_.load(std::memory_order_acquire); }

private:
    struct Message {
        std::array<unsigned char, 8> bytes{};
        std::size_t size = 0;
    };

    static int Process(jack_nframes_t frames, void* self) {
        auto& peer = *static_cast<JackMidiPeer*>(self);
        void* buffer = jack_port_get_buffer(peer.out_, frames);
        jack_midi_clear_buffer(buffer);
        const std::uint32_t head = peer.head_.load(std::memory_order_acquire);
        std::uint32_t tail = peer.tail_.load(std::memory_order_relaxed);
        for (; tail != head; ++tail) {
            const Message& m = peer.queue_[tail % peer.queue_.size()];
            jack_midi_event_write(buffer, 0, m.bytes.data(), m.size);
        }
        peer.tail_.store(tail, std::memory_order_release);
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* out_ = nullptr;
    jack_port_t* in_ = nullptr;
    bool ready_ = false;
    std::array<Message, 64> queue_{};
    std::atomic<std::uint32_t> head_{0};
    std::atomic<std::uint32_t> tail_{0};
};

}  // namespace velmoran::test
