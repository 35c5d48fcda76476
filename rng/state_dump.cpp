// State dumps: the start of a state as hexadecimal words, four to a line.
#include <cstring>

#include "platform/host_calls.h"
#include "platform/services.h"
#include "rng/generator.h"

namespace {
struct DumpFormats {
    // Entry 0 is never used: a line prints one to four words.
    const char16_t* line[5];  // by the number of words on the line
};
constexpr DumpFormats kFormats64 = {{nullptr, u"   %3i: %16llx", u"   %3i: %16llx  %3i: %16llx",
                                     u"   %3i: %16llx  %3i: %16llx  %3i: %16llx",
                                     u"   %3i: %16llx  %3i: %16llx  %3i: %16llx  %3i: %16llx"}};
constexpr DumpFormats kFormats32 = {{nullptr, u"   %3i: %8x", u"   %3i: %8x  %3i: %8x",
                                     u"   %3i: %8x  %3i: %8x  %3i: %8x", u"   %3i: %8x  %3i: %8x  %3i: %8x  %3i: %8x"}};

// The log is read before every line: a host may take it away between lines.
QxJournal* current_log() {
    QxServices* services = eng_services();
    return services ? services->log : nullptr;
}

// Reads word index at the given width (8 bytes, else 4) by copy, so the state needs no alignment.
uint64_t word_at(const uint8_t* state, int32_t index, int32_t width) {
    if (width == 8) {
        uint64_t w;
        std::memcpy(&w, state + 8 * index, 8);
        return w;
    }
    uint32_t w;
    std::memcpy(&w, state + 4 * index, 4);
    return w;
}

// Does nothing when the log is gone, and a count outside 1 to 4 prints nothing; unused slots of w
// stay 0.
void print_line(const DumpFormats& f, const uint8_t* state, int32_t first, int32_t count, int32_t width) {
    QxJournal* log = current_log();
    if (!log) return;
    int64_t i[4] = {first, first + 1, first + 2, first + 3};
    uint64_t w[4] = {};
    for (int32_t k = 0; k < count; ++k) w[k] = word_at(state, first + k, width);
    switch (count) {
        case 4: eng_journal_print(log, 0, f.line[4], 0, i[0], w[0], i[1], w[1], i[2], w[2], i[3], w[3], 0); break;
        case 3: eng_journal_print(log, 0, f.line[3], 0, i[0], w[0], i[1], w[1], i[2], w[2], 0); break;
        case 2: eng_journal_print(log, 0, f.line[2], 0, i[0], w[0], i[1], w[1], 0); break;
        case 1: eng_journal_print(log, 0, f.line[1], 0, i[0], w[0], 0); break;
        default: break;
    }
}

void dump_words(const void* state, int32_t state_bytes, int32_t n, int32_t width, const DumpFormats& f) {
    const auto* bytes = static_cast<const uint8_t*>(state);
    // Only whole words of the state are shown: with 20 bytes and width 8 that is two words, and a
    // trailing partial word is never printed.
    const int32_t whole = state_bytes > 0 ? state_bytes / width : 0;
    const int32_t m = n < whole ? n : whole;
    int32_t i = 0;
    // A null state prints no words, though the omission note below can still appear.
    if (bytes) {
        // Full lines while four or more words remain: m = 5 prints words 0 to 3, then a line with
        // word 4 alone.
        for (; i < m - 3; i += 4) print_line(f, bytes, i, 4, width);
        if (m - i > 0) print_line(f, bytes, i, m - i, width);
    }
    // The note follows when the state holds more whole words than were asked for, and never when
    // state_bytes is 0 or less.
    if (n < whole) {
        QxJournal* log = current_log();
        if (log) eng_journal_print(log, 0, u"        Further elements omitted.", 0, 0);
    }
}
}  // namespace

void rng_dump_words64(const void* state, int32_t state_bytes, int32_t n) {
    dump_words(state, state_bytes, n, 8, kFormats64);
}

void rng_dump_words32(const void* state, int32_t state_bytes, int32_t n) {
    dump_words(state, state_bytes, n, 4, kFormats32);
}
