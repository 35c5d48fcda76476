// How the run and its bootstrap say that memory ran out: the out-of-memory
// error by code, then a plain line naming what could not be had (and its
// size where it is more than a record), with the names and numbers it needs
// in the order the format wants them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/records/instance.h"
#include "engine/records/message_writer.h"
#include "platform/host_calls.h"
#include "qxvela/codes.h"

// Returns the run's status for it, QX_OUT_OF_MEMORY.
template <size_t N, class... Args>
int32_t eng_out_of_memory(Instance* instance, const char16_t (&format)[N], Args... args) {
    eng_write_message(instance, QX_SEV_ERROR, QX_OUT_OF_MEMORY);
    eng_journal_print_text(instance->journal, QX_SEV_PLAIN, format, args...);
    return qx_status(QX_OUT_OF_MEMORY);
}
