#pragma once
// Plug-ins from other projects may leak memory of their own; the leak checker of the
// sanitizer build is told to ignore what is allocated inside this scope, on this thread.

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace velmoran::test {

class ForeignLeaks {
public:
#if defined(__SANITIZE_ADDRESS__)
    ForeignLeaks() { __lsan_disable(); }
    ~ForeignLeaks() { __lsan_enable(); }
#else
    ForeignLeaks() {}
    ~ForeignLeaks() {}  // user-provided, so the scope object counts as used
#endif
    ForeignLeaks(const ForeignLeaks&) = delete;
    ForeignLeaks& operator=(const ForeignLeaks&) = delete;
};

// For subcommands run by tests: the same, for the whole child process.
inline constexpr char kIgnoreForeignLeaks[] = "ASAN_OPTIONS=detect_leaks=0 ";

}  // namespace velmoran::test
