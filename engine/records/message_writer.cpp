#include "engine/records/message_writer.h"

#include "engine/records/instance.h"
#include "platform/host_calls.h"
#include "platform/pool_memory.h"
#include "qxvela/codes.h"

namespace {

constexpr int64_t kPrefixUnits = 3;
// Severity markers of the host's formatter, for notes, warnings and errors.
constexpr char16_t kPrefixes[3][kPrefixUnits + 1] = {u"%3z", u"%2z", u"%1z"};
constexpr char16_t kLineFormat[] = u"%.*s";
constexpr int64_t kLineFormatUnits = 4;

const char16_t* prefix_for(const Instance* instance, int32_t severity) {
    if (instance->prefix_messages != 1) return nullptr;
    if (severity < QX_SEV_NOTE || severity > QX_SEV_ERROR) return nullptr;
    return kPrefixes[severity - QX_SEV_NOTE];
}

// Fetches the text (length units) behind the prefix and prints both as one
// line. *refused tells that no buffer could be had.
int32_t print_prefixed(Instance* instance, const char16_t* prefix, uint32_t code, int64_t length, va_list args,
                       bool* refused) {
    QxJournal* journal = instance->journal;
    const int64_t units = kPrefixUnits + length + 1;
    char16_t* block = nullptr;
    char16_t* buffer = instance->message_buffer;
    if (units > ENG_MESSAGE_BUFFER_UNITS) {
        block = eng_pool_new<char16_t>(instance->pool, static_cast<uint64_t>(units));
        if (!block) {
            *refused = true;
            return qx_status(QX_OUT_OF_MEMORY);
        }
        buffer = block;
    }
    for (int64_t i = 0; i < kPrefixUnits; ++i) buffer[i] = prefix[i];

    int64_t written = 0;
    int32_t status = eng_journal_get_text_v(journal, code, buffer + kPrefixUnits, length + 1, &written, args);
    if (status == 0) {
        // The host may not write more than it measured; never print past the buffer.
        if (written < 0 || written > length) written = length;
        status = eng_journal_print(journal, QX_SEV_PLAIN, kLineFormat, kLineFormatUnits,
                                   static_cast<int>(kPrefixUnits + written), buffer);
    }
    eng_pool_free(instance->pool, block);
    return status;
}

}  // namespace

int32_t eng_write_message_v(Instance* instance, int32_t severity, uint32_t code, va_list args) {
    if (!instance || !instance->journal) return 0;
    const char16_t* prefix = prefix_for(instance, severity);
    int32_t status;
    if (prefix) {
        // An empty catalogue text writes nothing and leaves the severity.
        int64_t length = 0;
        eng_journal_get_text_v(instance->journal, code, nullptr, 0, &length, args);
        if (length <= 0) return 0;
        bool refused = false;
        status = print_prefixed(instance, prefix, code, length, args, &refused);
        if (refused) return status;
    } else {
        status = eng_journal_write_code_v(instance->journal, severity, code, args);
    }
    if (instance->max_severity < severity) instance->max_severity = severity;
    return status;
}

int32_t eng_write_message(Instance* instance, int32_t severity, uint32_t code, ...) {
    va_list args;
    va_start(args, code);
    const int32_t status = eng_write_message_v(instance, severity, code, args);
    va_end(args);
    return status;
}
