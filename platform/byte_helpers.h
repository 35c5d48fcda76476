// Raw byte copying and scanning. Each returns at once for a zero count.
#pragma once

#include <cstdint>

// Copies n bytes forward, one by one where the areas are close or the block
// small, through the standard library's block copy otherwise.
void eng_copy_bytes(const void* source, void* destination, int64_t n);
// Copies n bytes correctly also when the areas overlap.
void eng_move_bytes(const void* source, void* destination, int64_t n);
// Index of the first byte equal to (differing from) the value; -1 when there
// is none, for no data and for n = 0.
int64_t eng_find_byte(const void* bytes, int64_t n, uint8_t value);
int64_t eng_find_other_byte(const void* bytes, int64_t n, uint8_t value);
