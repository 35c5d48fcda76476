/*
 * Caps glibc at one malloc arena through mallopt before threads start.
 */
#include "tools/qxmed/malloc_arena.h"

#include <malloc.h>

void use_one_malloc_arena() { mallopt(M_ARENA_MAX, 1); }
