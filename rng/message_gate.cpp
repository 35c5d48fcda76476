// The message gate: a severity threshold and two count-downs, all kept in the
// host's option store, decide whether a message reaches the log.
#include "rng/message_gate.h"

#include <cstdarg>

#include "platform/host_calls.h"
#include "platform/services.h"
#include "qxvela/codes.h"
#include "rng/options.h"

// The ten severity keywords, in the order they are matched.
#define RNG_SEVERITY_KEYWORDS                                                                                  \
    u"ERROR", RNG_SEV_ERROR, u"ERRORS", RNG_SEV_ERROR, u"WARN", RNG_SEV_WARNING, u"WARNING", RNG_SEV_WARNING, \
        u"WARNINGS", RNG_SEV_WARNING, u"NOTE", RNG_SEV_NOTE, u"NOTES", RNG_SEV_NOTE, u"YES", RNG_SEV_NOTE,   \
        u"INFO", RNG_SEV_INFO, u"ALL", RNG_SEV_ALL

// Only a severity below RNG_SEV_NOTE can be replaced by a keyword of OSENV.ZOL_RNG_SEVERITY, and
// the fallback is s itself, so an absent or unmatched option leaves it unchanged.
int32_t rng_message(int32_t severity, uint32_t code, ...) {
    QxServices* services = eng_services();
    if (!services || !services->log) return 0;
    int32_t s = severity;
    if (s < RNG_SEV_NOTE)
        s = qxmalook(u"OSENV.ZOL_RNG_SEVERITY", 0, s, RNG_SEVERITY_KEYWORDS, static_cast<const char16_t*>(nullptr));
    // The threshold defaults to RNG_SEV_ERROR, and NO or NONE give RNG_SEV_NONE.
    const int32_t threshold = qxmalook(u"OSENV.ZOL_RNG_MESSAGES", 0, RNG_SEV_ERROR, u"NO", RNG_SEV_NONE, u"NONE",
                                       RNG_SEV_NONE, RNG_SEVERITY_KEYWORDS, static_cast<const char16_t*>(nullptr));
    // The threshold is checked before any count-down, so a message below it uses up no count.
    if (s < threshold) return 0;
    // Note-class messages and the rest each have their own count-down, and note-class ones are
    // written at RNG_SEV_NOTE. With the default of 100 a class passes 101 messages: the first call
    // stores 100, later calls store 99 down to 0, and from then on -1 suppresses.
    if (s <= RNG_SEV_NOTE) {
        if (qxmalimit(u"OSENV.ZOL_RNG_NOTE_LIMIT", 0, 100) < 0) return 0;
        s = RNG_SEV_NOTE;
    } else if (qxmalimit(u"OSENV.ZOL_RNG_ERROR_LIMIT", 0, 100) < 0) {
        return 0;
    }
    QxJournal* log = services->log;
    if (!log) return 0;
    va_list args;
    va_start(args, code);
    const int32_t status = eng_journal_write_code_v(log, s, code, args);
    va_end(args);
    // A failed write is followed by its status, written as a code.
    if (status != 0) eng_journal_write_code(log, QX_SEV_ERROR, static_cast<uint32_t>(status));
    return status;
}

int32_t rng_to_utf16(const char* text, char16_t* target, int32_t count) {
    QxServices* services = eng_services();
    if (!services || count <= 0 || !text || !target) return 0;
    QxTranscoder* transcoder = services->transcoding;
    if (!transcoder || !transcoder->qxTranscode) return 0;
    // The transcoder counts bytes, so count units give 2*count bytes. The reported bytes are
    // clamped to 0..capacity before halving: for count 5, a claim of 14 bytes still returns 5.
    const int64_t capacity = 2 * static_cast<int64_t>(count);
    int64_t written = 0;
    const int32_t status = transcoder->qxTranscode(transcoder, text, count, target, capacity, &written, 0);
    if (status != 0 && services->log)
        eng_journal_write_code(services->log, QX_SEV_ERROR, static_cast<uint32_t>(status));
    if (written < 0) written = 0;
    if (written > capacity) written = capacity;
    return static_cast<int32_t>(written / 2);
}
