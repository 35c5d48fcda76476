#include "common/fp_trap_scope.h"

#include <cstdlib>
#include <cstring>

bool qx_running_on_valgrind() {
    const char* preload = std::getenv("LD_PRELOAD");
    if (preload && (std::strstr(preload, "vgpreload") || std::strstr(preload, "valgrind"))) return true;
    return std::getenv("QX_UNDER_VALGRIND") != nullptr;
}

const char* qx_hardware_traps_unavailable() {
    if (qx_running_on_valgrind()) return "Valgrind does not model unmasked FP exceptions";
#if defined(__SANITIZE_THREAD__)
    return "ThreadSanitizer defers signals; the trap path is tested in the other builds";
#else
    return nullptr;
#endif
}
