/*
 * Byte text routines over a caller-given count. Copying goes through the shared terminated-text
 * template, and every other routine loops over indices 0 to n-1, so a count of zero or below
 * touches nothing.
 */
#include "platform/narrow_text.h"

#include "platform/terminated_text.h"

void eng_copy_narrow(const char* source, char* destination) { eng_copy_terminated(source, destination); }

void eng_narrow_to_upper(char* bytes, int64_t n) {
    for (int64_t i = 0; i < n; ++i) {
        // Only ASCII letters move. Bytes above 127 fall outside both ranges whether char is signed
        // or not.
        if (bytes[i] >= 'a' && bytes[i] <= 'z') bytes[i] = static_cast<char>(bytes[i] - 'a' + 'A');
    }
}

void eng_narrow_to_lower(char* bytes, int64_t n) {
    for (int64_t i = 0; i < n; ++i) {
        if (bytes[i] >= 'A' && bytes[i] <= 'Z') bytes[i] = static_cast<char>(bytes[i] - 'A' + 'a');
    }
}

int32_t eng_narrow_all_equal(uint8_t value, const char* bytes, int64_t n) {
    for (int64_t i = 0; i < n; ++i) {
        if (static_cast<uint8_t>(bytes[i]) != value) return 0;
    }
    return 1;
}

void eng_fill_narrow(char* bytes, uint8_t value, int64_t n) {
    for (int64_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(value);
}

int32_t eng_compare_narrow(const char* a, const char* b, int64_t n) {
    for (int64_t i = 0; i < n; ++i) {
        // The unsigned casts make bytes above 127 sort after ASCII, so 0xE9 compares greater than
        // 'z'.
        const uint8_t x = static_cast<uint8_t>(a[i]);
        const uint8_t y = static_cast<uint8_t>(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}
