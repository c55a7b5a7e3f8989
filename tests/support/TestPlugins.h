#pragma once
// Paths of the plug-ins the build makes: the test plug-ins (tests/plugins) and the
// example plug-ins that ship with the program (plugins/).

#include <string>

namespace velmoran::test {

inline std::string TestPlugin(const char* name) { return std::string(VELMORAN_TEST_PLUGIN_DIR) + "/" + name + ".so"; }
#ifdef VELMORAN_PLUGIN_DIR
inline std::string ExamplePlugin(const char* name) { return std::string(VELMORAN_PLUGIN_DIR) + "/" + name + ".so"; }
#endif

}  // namespace velmoran::test
