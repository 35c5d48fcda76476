// A minimal hand-built host for tests that need to see exactly which host
// operations the library calls and with what: a services record, one task, a
// national-language service and a recording journal. Installs itself as the
// library's services for its lifetime.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/services.h"
#include "qxvela/host_abi.h"

struct FakeWait {
    QxTask* task;
    int32_t count;
    QxEvent** events;
    int32_t* index;
    uint8_t all;
    int32_t timeout;
};

struct FakeQuery {
    int32_t request;
    void* buffer;
    uint32_t selector;
};

struct FakeJournalCall {
    std::string op;          // "write_code", "print", "get_text", "format"
    int32_t level = 0;       // severity or print level
    uint32_t code = 0;
    int64_t capacity = 0;
    const char16_t* buffer = nullptr;
    std::u16string format;
    std::u16string printed;  // print: the %.*s argument; others: first int and string args
    int32_t first_int = 0;
};

// A journal whose catalogue text for every code is `text` with the message's
// first int argument appended in decimal (so argument passing is visible).
struct FakeJournal {
    QxJournal abi{};
    std::u16string text = u"message";
    bool append_first_int = false;
    int32_t get_text_status = 0;
    std::vector<FakeJournalCall> calls;
    FakeJournal();
    std::u16string text_with(va_list args) const;
};

struct FakeHost {
    QxServices services{};
    QxTask task{};
    QxTask default_task{};
    QxNls nls{};
    bool have_current_task = true;
    std::vector<FakeWait> waits;
    std::vector<FakeQuery> queries;
    std::vector<char16_t> nls_upper_calls;
    std::vector<char16_t> nls_lower_calls;

    FakeHost();
    ~FakeHost();
    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;

    static FakeHost* current;
};
