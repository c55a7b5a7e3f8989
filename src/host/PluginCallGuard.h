#pragma once
// Guards around every call into a plug-in.
//
// FloatingPointGuard resets the SSE control register to all exceptions masked before the
// call and again after it, because plug-ins may change it; flush-to-zero and
// denormals-are-zero are left as they are.
//
// GuardedCall runs a call into a plug-in so that a SIGSEGV or SIGBUS raised on this thread
// while it is inside the call comes back as `false` instead of ending the program. A fault
// anywhere else keeps its usual behaviour (the previous handler, or the default action).

#include <csetjmp>
#include <utility>

namespace velmoran {

class FloatingPointGuard {
public:
    FloatingPointGuard() { MaskAll(); }
    ~FloatingPointGuard() { MaskAll(); }
    FloatingPointGuard(const FloatingPointGuard&) = delete;
    FloatingPointGuard& operator=(const FloatingPointGuard&) = delete;
    static void MaskAll();
};

namespace detail {
struct FaultScope {
    sigjmp_buf* previous;
};
sigjmp_buf*& CurrentFaultTarget();
void InstallFaultHandlers();
}  // namespace detail

// Runs fn(); returns false when a fault inside it was caught. fn must not own objects with
// destructors across the call into the plug-in (the fault unwinds by a jump).
template <typename Fn>
bool GuardedCall(Fn&& fn) {
    detail::InstallFaultHandlers();
    FloatingPointGuard fp;
    sigjmp_buf target;
    sigjmp_buf* const previous = detail::CurrentFaultTarget();
    // The handler runs with SA_NODEFER and an empty mask, so the signal mask needs no saving
    // (which would cost a system call per plug-in call).
    if (sigsetjmp(target, 0) != 0) {
        detail::CurrentFaultTarget() = previous;
        FloatingPointGuard::MaskAll();
        return false;
    }
    detail::CurrentFaultTarget() = &target;
    std::forward<Fn>(fn)();
    detail::CurrentFaultTarget() = previous;
    return true;
}

}  // namespace velmoran
