#include "host/PluginCallGuard.h"

#include <mutex>
#include <signal.h>
#include <xmmintrin.h>

namespace velmoran {

void FloatingPointGuard::MaskAll() {
    // Bits 7..12 mask the six exceptions; keep rounding, FTZ and DAZ as they are.
    _mm_setcsr(_mm_getcsr() | 0x1F80u);
}

namespace detail {
namespace {

struct sigaction previousSegv;
struct sigaction previousBus;

void OnFault(int signal, siginfo_t* info, void* context) {
    sigjmp_buf* target = CurrentFaultTarget();
    if (target) siglongjmp(*target, 1);
    // Not inside a plug-in call: let the fault take its usual course. Restoring the
    // previous action and returning re-runs the faulting instruction under it.
    const struct sigaction& previous = signal == SIGBUS ? previousBus : previousSegv;
    if (previous.sa_flags & SA_SIGINFO) {
        if (previous.sa_sigaction) {
            previous.sa_sigaction(signal, info, context);
            return;
        }
    }
    ::sigaction(signal, &previous, nullptr);
}

}  // namespace

sigjmp_buf*& CurrentFaultTarget() {
    static thread_local sigjmp_buf* target = nullptr;
    return target;
}

void InstallFaultHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = OnFault;
        action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGSEGV, &action, &previousSegv);
        ::sigaction(SIGBUS, &action, &previousBus);
    });
}

}  // namespace detail
}  // namespace velmoran
