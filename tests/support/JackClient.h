#pragma once
// Opens a test's own JACK client on the test's server. While another test process starts
// or stops a server of its own, opening (and connecting) can fail for a moment; the test
// clients ask again for up to two seconds before they give up.

#include <jack/jack.h>

#include <chrono>
#include <functional>
#include <thread>

namespace velmoran::test {

inline bool RetryJack(const std::function<bool()>& attempt) {
    for (int i = 0; i < 20; ++i) {
        if (attempt()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

inline jack_client_t* OpenJackClient(const char* name) {
    jack_client_t* client = nullptr;
    RetryJack([&] { return (client = jack_client_open(name, JackNoStartServer, nullptr)) != nullptr; });
    return client;
}

}  // namespace velmoran::test
