#include "common/fp_trap_scope.h"

#include <cstdlib>
#include <cstring>

bool qx_running_on_valgrind() {
    const char* preload = std::getenv("LD_PRELOAD");
    if (preload && (std::strstr(preload, "vgpreload") || std::strstr(preload, "valgrind"))) return true;
    return std::getenv("QX_UNDER_VALGRIND") != nullptr;
}
