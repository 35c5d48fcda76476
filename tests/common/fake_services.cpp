#include "fake_services.h"

FakeHost* FakeHost::current = nullptr;

namespace {

FakeJournal* fake_of(QxJournal* j) { return reinterpret_cast<FakeJournal*>(j); }

QxTask* task_current(QxServices*) {
    FakeHost* h = FakeHost::current;
    return h->have_current_task ? &h->task : nullptr;
}

int32_t task_wait(QxTask* task, int32_t count, QxEvent** events, int32_t* index, uint8_t all, int32_t timeout) {
    FakeHost::current->waits.push_back({task, count, events, index, all, timeout});
    return 0x1234;
}

int32_t system_query(int32_t request, void* buffer, uint32_t selector) {
    FakeHost::current->queries.push_back({request, buffer, selector});
    if (request == 33) *static_cast<int32_t*>(buffer) = 77;
    return 5;
}

char16_t char_upper(QxNls*, char16_t u, int32_t) {
    FakeHost::current->nls_upper_calls.push_back(u);
    return u'#';
}

char16_t char_lower(QxNls*, char16_t u, int32_t) {
    FakeHost::current->nls_lower_calls.push_back(u);
    return u'%';
}

int32_t write_code(QxJournal* j, int32_t severity, uint32_t code, va_list args) {
    FakeJournalCall call;
    call.op = "write_code";
    call.level = severity;
    call.code = code;
    call.printed = fake_of(j)->text_with(args);
    fake_of(j)->calls.push_back(call);
    return 0;
}

int32_t print(QxJournal* j, int32_t level, const char16_t* format, int64_t format_length, va_list args) {
    FakeJournalCall call;
    call.op = "print";
    call.level = level;
    call.format.assign(format, static_cast<size_t>(format_length));
    const int n = va_arg(args, int);
    const char16_t* s = va_arg(args, const char16_t*);
    call.first_int = n;
    call.printed.assign(s, static_cast<size_t>(n));
    fake_of(j)->calls.push_back(call);
    return 0;
}

int32_t get_text(QxJournal* j, uint32_t code, char16_t* buffer, int64_t capacity, int64_t* length, va_list args) {
    FakeJournal* f = fake_of(j);
    FakeJournalCall call;
    call.op = "get_text";
    call.code = code;
    call.capacity = capacity;
    call.buffer = buffer;
    const std::u16string text = f->text_with(args);
    call.printed = text;
    f->calls.push_back(call);
    if (f->get_text_status != 0 && buffer) return f->get_text_status;
    *length = static_cast<int64_t>(text.size());
    if (buffer) {
        if (capacity < static_cast<int64_t>(text.size()) + 1) return 99;
        for (size_t i = 0; i < text.size(); ++i) buffer[i] = text[i];
        buffer[text.size()] = 0;
    }
    return 0;
}

int32_t format(QxJournal* j, const char16_t* fmt, int64_t fmt_length, char16_t*, int64_t capacity, int64_t* written,
               va_list args) {
    FakeJournalCall call;
    call.op = "format";
    call.format.assign(fmt, static_cast<size_t>(fmt_length));
    call.capacity = capacity;
    call.first_int = va_arg(args, int);
    *written = call.first_int;
    fake_of(j)->calls.push_back(call);
    return 0;
}

}  // namespace

FakeJournal::FakeJournal() {
    abi.qxJournalWriteCode = write_code;
    abi.qxJournalPrint = print;
    abi.qxJournalGetText = get_text;
    abi.qxJournalFormat = format;
}

std::u16string FakeJournal::text_with(va_list args) const {
    if (!append_first_int) return text;
    va_list copy;
    va_copy(copy, args);
    const int v = va_arg(copy, int);
    va_end(copy);
    std::u16string out = text;
    for (char c : std::to_string(v)) out.push_back(static_cast<char16_t>(c));
    return out;
}

FakeHost::FakeHost() {
    services.qxTaskCurrent = task_current;
    services.qxSystemQuery = system_query;
    services.default_task = &default_task;
    services.nls = &nls;
    task.qxTaskWait = task_wait;
    default_task.qxTaskWait = task_wait;
    nls.qxCharUpper = char_upper;
    nls.qxCharLower = char_lower;
    current = this;
    eng_set_services(&services);
}

FakeHost::~FakeHost() {
    eng_set_services(nullptr);
    current = nullptr;
}
