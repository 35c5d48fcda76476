#include "tools/qxmed/memory_error.h"

#include <fmt/core.h>

std::string byte_text(uint64_t bytes) {
    if (bytes >= (uint64_t{1} << 30)) return fmt::format("{:.1f} GB", static_cast<double>(bytes) / (1 << 30));
    if (bytes >= (uint64_t{1} << 20)) return fmt::format("{:.1f} MB", static_cast<double>(bytes) / (1 << 20));
    if (bytes >= (uint64_t{1} << 10)) return fmt::format("{:.1f} KB", static_cast<double>(bytes) / (1 << 10));
    return fmt::format("{} bytes", bytes);
}

void throw_memory_error(const std::string& what, uint64_t bytes) {
    throw MemoryError(fmt::format("memory ran out: {} asked for {}", what, byte_text(bytes)));
}
