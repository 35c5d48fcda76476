/*
 * Turns byte counts into readable sizes and builds the out-of-memory messages that MemoryError
 * carries: one for a named allocation, and one for a record store that could not take a row.
 */
#include "tools/qxmed/memory_error.h"

#include <fmt/core.h>

std::string byte_text(uint64_t bytes) {
    // Binary units with one decimal: 9000000 bytes is 8.58 units of 2^20, printed as 8.6 MB. Below
    // 1024 the exact count is printed.
    if (bytes >= (uint64_t{1} << 30)) return fmt::format("{:.1f} GB", static_cast<double>(bytes) / (1 << 30));
    if (bytes >= (uint64_t{1} << 20)) return fmt::format("{:.1f} MB", static_cast<double>(bytes) / (1 << 20));
    if (bytes >= (uint64_t{1} << 10)) return fmt::format("{:.1f} KB", static_cast<double>(bytes) / (1 << 10));
    return fmt::format("{} bytes", bytes);
}

void throw_memory_error(const std::string& what, uint64_t bytes) {
    throw MemoryError(fmt::format("memory ran out: {} asked for {}", what, byte_text(bytes)));
}

std::string store_shortage_text(int64_t file_row, const std::string& file, int64_t stored, int64_t capacity,
                                int64_t values) {
    const uint64_t row_bytes = static_cast<uint64_t>(values) * sizeof(double);
    // The size already held is stored times row_bytes, so 3 rows of 4 values give 96 bytes.
    const std::string before =
        stored == 0 ? ", the first handed to it"
                    : fmt::format(" after {} row{} ({})", stored, stored == 1 ? "" : "s", byte_text(stored * row_bytes));
    return fmt::format("memory ran out: the library could not store row {} of {}{}; the store was asked for {} rows of "
                       "{} values, {}",
                       file_row, file, before, capacity, values, byte_text(capacity * row_bytes));
}
