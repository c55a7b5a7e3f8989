/*
 * Loads the JACK client library at run time and looks up, by name, every JACK function the program
 * calls, so nothing links against libjack. The constructor fills the public function pointers in
 * order and sets the loaded flag only when the library opened and every lookup succeeded. System
 * hands out one instance for the whole process, created on its first call and never destroyed.
 */
#include "devices/JackLibrary.h"

#include <dlfcn.h>

namespace velmoran {
namespace {
template <typename Function>
bool Find(void* handle, const char* name, Function& function) {
    // dlsym gives null for a missing symbol, and that null is what the caller's success test
    // checks.
    function = reinterpret_cast<Function>(dlsym(handle, name));
    return function != nullptr;
}
}  // namespace

JackLibrary::JackLibrary(const char* soname) {
    // RTLD_NOW resolves every symbol when the library opens, and RTLD_LOCAL keeps its symbols out
    // of the global namespace.
    handle_ = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) return;
    // The && chain stops at the first missing function, so every pointer after it stays null;
    // callers must check Loaded before calling any of them.
    loaded_ = Find(handle_, "jack_client_open", client_open) && Find(handle_, "jack_client_close", client_close) &&
              Find(handle_, "jack_get_buffer_size", get_buffer_size) &&
              Find(handle_, "jack_get_sample_rate", get_sample_rate) &&
              Find(handle_, "jack_port_register", port_register) &&
              Find(handle_, "jack_port_unregister", port_unregister) &&
              Find(handle_, "jack_port_get_buffer", port_get_buffer) && Find(handle_, "jack_port_name", port_name) &&
              Find(handle_, "jack_port_by_name", port_by_name) &&
              Find(handle_, "jack_port_get_latency_range", port_get_latency_range) &&
              Find(handle_, "jack_set_process_callback", set_process_callback) &&
              Find(handle_, "jack_set_buffer_size_callback", set_buffer_size_callback) &&
              Find(handle_, "jack_set_sample_rate_callback", set_sample_rate_callback) &&
              Find(handle_, "jack_set_xrun_callback", set_xrun_callback) &&
              Find(handle_, "jack_on_shutdown", on_shutdown) && Find(handle_, "jack_activate", activate) &&
              Find(handle_, "jack_deactivate", deactivate) && Find(handle_, "jack_get_ports", get_ports) &&
              Find(handle_, "jack_connect", connect) && Find(handle_, "jack_free", free) &&
              Find(handle_, "jack_set_error_function", set_error_function) &&
              Find(handle_, "jack_set_info_function", set_info_function);
    // The program reports a missing server itself; the library's own lines would repeat it.
    if (loaded_) {
        // Lambdas without captures convert to the plain function pointers these setters take.
        set_error_function([](const char*) {});
        set_info_function([](const char*) {});
    }
}

JackLibrary& JackLibrary::System() {
    // Never unloaded: JACK's own threads and exit handlers may outlive any owner.
    static JackLibrary* library = new JackLibrary();
    return *library;
}

}  // namespace velmoran
