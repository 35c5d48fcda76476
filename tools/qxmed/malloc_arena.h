// One malloc arena for the whole process, set before any thread starts.
#pragma once

// glibc gives each thread that allocates, up to eight per processor, an arena
// of its own, and reserves 64 MB of address space for each (asking for
// 128 MB first, to align it). Under an address-space limit an arena that
// does not fit is simply not made and its thread shares another, so a larger
// limit can make more arenas and leave a worker's stack or rows no room
// that a smaller limit left them. With
// the main arena alone, what the run maps no longer depends on the limit,
// and the smallest limit under which an analysis runs is a threshold. A
// run's allocations are few and large (the workers' pool blocks), so the
// shared arena costs no time that shows.
void use_one_malloc_arena();
