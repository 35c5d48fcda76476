// How the run's checks refuse an input: an error by code, then a plain line
// saying what is wrong, with the names and numbers it needs in the order the
// format wants them. A shortage of memory is said by eng_out_of_memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/records/instance.h"
#include "engine/records/memory_reason.h"
#include "engine/records/message_writer.h"
#include "platform/host_calls.h"
#include "qxvela/codes.h"

// Returns 1, the checks' refusal.
template <size_t N, class... Args>
int32_t eng_run_refuse(Instance* instance, const char16_t (&format)[N], Args... args) {
    eng_write_message(instance, QX_SEV_ERROR, QX_BAD_ARGUMENT);
    eng_journal_print_text(instance->journal, QX_SEV_PLAIN, format, args...);
    return 1;
}
