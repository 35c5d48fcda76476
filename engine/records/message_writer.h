// Messages of the host's catalogue into the instance journal.
#pragma once

#include <cstdarg>
#include <cstdint>

struct Instance;

// Writes one message by code, or, when the instance prefixes its messages and
// the severity is a note, warning or error, fetches the catalogue text and
// prints it behind the severity prefix. Raises Instance.max_severity to the
// severity of a message written. Returns the host's status, 0 without an
// instance or journal, or QX_OUT_OF_MEMORY.
int32_t eng_write_message(Instance* instance, int32_t severity, uint32_t code, ...);
int32_t eng_write_message_v(Instance* instance, int32_t severity, uint32_t code, va_list args);
