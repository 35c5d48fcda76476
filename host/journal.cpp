// Journals: every message the library writes, by catalogue code or as a
// printed line, is rendered, kept for inspection, optionally echoed to stderr
// and passed on to the journal's sink.
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "host/catalogue.h"
#include "host/host_state.h"
#include "host/wide_format.h"

// The journal behind each QxJournal handle the library gets. journal_of turns that handle back
// into this object, which relies on abi staying the first member.
struct HostJournal {
    QxJournal abi;
    Host* host;
    // May be null. When set, every printed line and every coded message is forwarded to it, and
    // only after it has been recorded here.
    QxJournal* sink;
    std::string name;
    // Guards entries only. The stderr echo in record runs before this lock is taken.
    std::mutex mutex;
    std::vector<QxJournalEntry> entries;
};

namespace {

HostJournal* journal_of(QxJournal* j) { return reinterpret_cast<HostJournal*>(j); }

// A printed line may start with a severity marker: "%3z" note, "%2z" warning,
// "%1z" error. Returns the severity it carries, or 0 when there is none.
int32_t take_severity_marker(std::u16string& text) {
    // Needs at least three units shaped "%<digit>z". For example, "%2zDisk low" yields the warning
    // severity and leaves "Disk low". "%4zX" or "%2" return 0 and leave the text untouched.
    if (text.size() < 3 || text[0] != u'%' || text[2] != u'z') return 0;
    int32_t severity = 0;
    switch (text[1]) {
        case u'3': severity = QX_SEV_NOTE; break;
        case u'2': severity = QX_SEV_WARNING; break;
        case u'1': severity = QX_SEV_ERROR; break;
        default: return 0;
    }
    text.erase(0, 3);
    return severity;
}

const char* severity_label(int32_t severity) {
    switch (severity) {
        case QX_SEV_TRACE: return "trace: ";
        case QX_SEV_NOTE: return "NOTE: ";
        case QX_SEV_WARNING: return "WARNING: ";
        case QX_SEV_ERROR: return "ERROR: ";
        default: return "";
    }
}

// Takes the entry by value and moves it into the list. The echo uses the journal's name and the
// label of the entry's severity, and an unknown severity gets no label.
void record(HostJournal* j, QxJournalEntry entry) {
    if (j->host->config.echo_journals)
        std::fprintf(stderr, "[%s] %s%s\n", j->name.c_str(), severity_label(entry.severity), entry.text.c_str());
    std::lock_guard<std::mutex> lock(j->mutex);
    j->entries.push_back(std::move(entry));
}

// Unregisters the journal from the host before deleting it, so host_free_journals never deletes it
// a second time. A null handle is a successful no-op.
int32_t journal_destroy(QxJournal* journal) {
    if (!journal) return 0;
    HostJournal* j = journal_of(journal);
    j->host->journals.remove(j);
    delete j;
    return 0;
}

int32_t journal_format(QxJournal* journal, const char16_t* format, int64_t format_length, char16_t* buffer,
                       int64_t capacity, int64_t* length, va_list args) {
    // Formats only. Nothing is recorded and the sink is not involved.
    if (!journal) return qx_status(QX_BAD_ARGUMENT);
    return qxhost_format(format, format_length, buffer, capacity, length, args);
}

int32_t journal_print(QxJournal* journal, int32_t level, const char16_t* format, int64_t format_length,
                      va_list args) {
    if (!journal || !format) return qx_status(QX_BAD_ARGUMENT);
    HostJournal* j = journal_of(journal);
    va_list ap;
    // The argument list is read twice: once to render the text here and once more by the sink.
    // Each use therefore works on its own va_copy.
    va_copy(ap, args);
    std::u16string text = host_render(format, format_length, &ap);
    va_end(ap);
    int32_t marked = take_severity_marker(text);
    // The entry keeps level as given, and takes the marker's severity in place of it when there is
    // one. The sink still receives the original format, marker included.
    record(j, {QxJournalEntryKind::print, level, marked ? marked : level, 0, qxhost_utf8(text)});
    if (j->sink) {
        va_copy(ap, args);
        j->sink->qxJournalPrint(j->sink, level, format, format_length, ap);
        va_end(ap);
    }
    return 0;
}

int32_t journal_get_text(QxJournal* journal, uint32_t code, char16_t* buffer, int64_t capacity, int64_t* length,
                         va_list args) {
    if (!journal) return qx_status(QX_BAD_ARGUMENT);
    va_list ap;
    va_copy(ap, args);
    // Renders the catalogue text into the caller's buffer through host_copy_out. Nothing is
    // recorded or forwarded.
    std::u16string text = host_catalogue_render(code, &ap);
    va_end(ap);
    return host_copy_out(text, buffer, capacity, length);
}

int32_t journal_write_code(QxJournal* journal, int32_t severity, uint32_t code, va_list args) {
    if (!journal) return qx_status(QX_BAD_ARGUMENT);
    HostJournal* j = journal_of(journal);
    va_list ap;
    va_copy(ap, args);
    std::u16string text = host_catalogue_render(code, &ap);
    va_end(ap);
    // For coded messages the severity fills both the level and severity places, and the catalogue
    // code is kept with the text.
    record(j, {QxJournalEntryKind::code, severity, severity, code, qxhost_utf8(text)});
    if (j->sink) {
        va_copy(ap, args);
        j->sink->qxJournalWriteCode(j->sink, severity, code, ap);
        va_end(ap);
    }
    return 0;
}

// The attributes are ignored. A null return means the allocation failed.
QxJournal* journal_create(QxServices* services, QxJournalAttrs*, QxJournal* sink, const char* name) {
    HostJournal* j = host_journal_make(host_of(services), sink, name);
    return j ? &j->abi : nullptr;
}

}  // namespace

HostJournal* host_journal_make(Host* host, QxJournal* sink, const char* name) {
    // Allocation failure yields null without touching the host's journal list.
    auto* j = new (std::nothrow) HostJournal{};
    if (!j) return nullptr;
    j->host = host;
    j->sink = sink;
    if (name) j->name = name;
    j->abi.qxJournalDestroy = journal_destroy;
    j->abi.qxJournalFormat = journal_format;
    j->abi.qxJournalPrint = journal_print;
    j->abi.qxJournalGetText = journal_get_text;
    j->abi.qxJournalWriteCode = journal_write_code;
    // Registering the journal lets host_free_journals reclaim it if it is never destroyed.
    host->journals.add(j);
    return j;
}

QxJournal* host_journal_abi(HostJournal* j) { return j ? &j->abi : nullptr; }

void host_journal_destroy(HostJournal* j) { journal_destroy(host_journal_abi(j)); }

void host_install_journals(Host* host) { host->abi.qxJournalCreate = journal_create; }

// Deletes every journal still registered, that is, those never destroyed, and returns their count.
// Sinks are not destroyed here.
int64_t host_free_journals(Host* host) {
    int64_t n = 0;
    for (HostJournal* j : host->journals.take()) {
        delete j;
        ++n;
    }
    return n;
}

std::vector<QxJournalEntry> qxhost_journal_entries(const QxJournal* journal) {
    if (!journal) return {};
    HostJournal* j = journal_of(const_cast<QxJournal*>(journal));
    std::lock_guard<std::mutex> lock(j->mutex);
    // Returns a copy made under the lock, so the caller can walk it while other threads keep
    // writing.
    return j->entries;
}

void qxhost_journal_clear(QxJournal* journal) {
    if (!journal) return;
    HostJournal* j = journal_of(journal);
    std::lock_guard<std::mutex> lock(j->mutex);
    j->entries.clear();
}

const char* qxhost_journal_name(const QxJournal* journal) {
    // The pointer stays valid while the journal lives. A null handle gets an empty string.
    return journal ? journal_of(const_cast<QxJournal*>(journal))->name.c_str() : "";
}
