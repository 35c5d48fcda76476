// The one gate every message of the random-number library passes through,
// and the ASCII-to-UTF-16 conversion of method names.
#pragma once

#include <cstdint>

#include "rng/rng_codes.h"

// Writes the message when its severity reaches the threshold option and its
// class's count-down allows it. Returns 0 when written or suppressed, else the
// journal's failure status. The arguments follow the code's catalogue row.
int32_t rng_message(int32_t severity, uint32_t code, ...);

// ASCII text to UTF-16 through the host's default transcoder; the target is
// not terminated. Returns the units written.
int32_t rng_to_utf16(const char* text, char16_t* target, int32_t count);
