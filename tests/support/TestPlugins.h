#pragma once
// Paths of the plug-ins the build makes: the test plug-ins (tests/plugins) and the
// example plug-ins that ship with the program (plugins/).

#include <algorithm>
#include <memory>
#include <string>

#include "host/TVSTHost.h"

namespace velmoran::test {

inline std::string TestPlugin(const char* name) { return std::string(VELMORAN_TEST_PLUGIN_DIR) + "/" + name + ".so"; }
// Whether `plugin` is still in the host's collection (a removed plug-in is freed).
inline bool Hosted(const TVSTHost& host, const TVSTPlugIn* plugin) {
    const auto& all = host.VSTPlugIns();
    return std::any_of(all.begin(), all.end(), [&](const auto& p) { return p.get() == plugin; });
}

#ifdef VELMORAN_PLUGIN_DIR
inline std::string ExamplePlugin(const char* name) { return std::string(VELMORAN_PLUGIN_DIR) + "/" + name + ".so"; }
#endif

}  // namespace velmoran::test
