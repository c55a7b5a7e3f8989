#pragma once
// The JACK client library, loaded at run time so that the program starts (with wave
// output) on a machine without it. Loaded once per process and kept until it ends.

#include <jack/jack.h>  // types and declarations only; nothing links libjack

namespace velmoran {

class JackLibrary {
public:
    explicit JackLibrary(const char* soname = "libjack.so.0");
    JackLibrary(const JackLibrary&) = delete;
    JackLibrary& operator=(const JackLibrary&) = delete;

    // False when the library or one of its functions could not be found.
    bool Loaded() const { return loaded_; }
    // The system's library, loaded on first use.
    static JackLibrary& System();

    decltype(&jack_client_open) client_open = nullptr;
    decltype(&jack_client_close) client_close = nullptr;
    decltype(&jack_get_buffer_size) get_buffer_size = nullptr;
    decltype(&jack_get_sample_rate) get_sample_rate = nullptr;
    decltype(&jack_port_register) port_register = nullptr;
    decltype(&jack_port_unregister) port_unregister = nullptr;
    decltype(&jack_port_get_buffer) port_get_buffer = nullptr;
    decltype(&jack_port_name) port_name = nullptr;
    decltype(&jack_port_by_name) port_by_name = nullptr;
    decltype(&jack_port_get_latency_range) port_get_latency_range = nullptr;
    decltype(&jack_set_process_callback) set_process_callback = nullptr;
    decltype(&jack_set_buffer_size_callback) set_buffer_size_callback = nullptr;
    decltype(&jack_set_sample_rate_callback) set_sample_rate_callback = nullptr;
    decltype(&jack_set_xrun_callback) set_xrun_callback = nullptr;
    decltype(&jack_on_shutdown) on_shutdown = nullptr;
    decltype(&jack_activate) activate = nullptr;
    decltype(&jack_deactivate) deactivate = nullptr;
    decltype(&jack_get_ports) get_ports = nullptr;
    decltype(&jack_connect) connect = nullptr;
    decltype(&jack_free) free = nullptr;
    decltype(&jack_set_error_function) set_error_function = nullptr;
    decltype(&jack_set_info_function) set_info_function = nullptr;

private:
    void* handle_ = nullptr;
    bool loaded_ = false;
};

}  // namespace velmoran
