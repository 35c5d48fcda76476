// Our own host: the services a statistics system gives the library, built for
// Linux so that tests, benchmarks and the command-line tool can run it.
//
// One call builds a complete QxServices record; everything it hands out
// (pools, journals, events, threads, tasks, locales, transcoders) is
// thread-safe and counted, so tests can check that nothing outlives its owner.
#pragma once

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "qxvela/codes.h"
#include "qxvela/host_abi.h"

// What happens when a hardware floating-point trap finds no handler that
// resumes: stop the process (tests), or mask the exception and let the
// instruction produce its quiet result (demonstrations).
enum class QxTrapPolicy : int32_t { abort_process = 0, mask_and_continue = 1 };

// Text encodings of our transcoders. The default is the one the library asks
// for when it does not read the session option.
constexpr int32_t QXHOST_ENCODING_ASCII = 20;
constexpr int32_t QXHOST_ENCODING_LATIN1 = 28;
constexpr int32_t QXHOST_ENCODING_UTF8 = QX_ENCODING_DEFAULT;

// A catalogue code whose text is empty, so that callers can see what an
// empty message does.
constexpr uint32_t QXHOST_CODE_EMPTY_TEXT = 0x913FDFFFu;

// qxTaskWait's answer when the time-out passed before the events were posted.
constexpr int32_t QXHOST_WAIT_TIMEOUT = 0x102;

struct QxHostConfig {
    int32_t mode = 0;                   // QxServices.mode
    int64_t cpu_count = 0;              // "host.cpucount": 0 = the machine's, < 0 = option absent
    int64_t session_encoding = QX_ENCODING_DEFAULT;  // "QXLOC.RDX_SESSION_CEI": < 0 = absent
    bool with_nls = true;               // QxServices.nls present
    bool with_default_task = true;      // QxServices.default_task present
    bool with_log = true;               // QxServices.log present
    bool echo_journals = false;         // copy every journal line to stderr
    bool poison_dirty_blocks = false;   // fill blocks allocated without QX_ALLOC_ZERO with 0xA5
    bool threads_without_task = false;  // threads the host creates get no task
    bool typed_names = false;           // a stored name keeps its type: a set of another type fails
    QxTrapPolicy trap_policy = QxTrapPolicy::abort_process;
};

// Builds the services; never returns null. qxhost_destroy frees everything the
// host still holds and returns how many objects were still alive (0 = clean).
// While threads it started are not yet released it frees nothing (they may
// still use the host) and returns their number.
QxServices* qxhost_create(const QxHostConfig* config);
int64_t qxhost_destroy(QxServices* services);

// Live objects of one host.
struct QxHostCounts {
    int64_t pools;
    int64_t blocks;
    int64_t journals;
    int64_t events;
    int64_t threads;       // created and not yet released
    int64_t locales;
    int64_t transcoders;
};
QxHostCounts qxhost_counts(const QxServices* services);
int64_t qxhost_pool_live_blocks(const QxPool* pool);
// The size asked for a live block of the pool; -1 when the pool has no such block.
int64_t qxhost_block_bytes(const QxPool* pool, const void* block);
// Threads created by any host whose routine has not yet returned.
int64_t qxhost_running_threads();

// ---------------------------------------------------------------------------
// Fault injection. Counts start at the call; k = 0 switches the fault off.
void qxhost_fail_allocation(QxServices* services, int64_t k);     // the k-th allocation or reallocation fails
void qxhost_fail_pool(QxServices* services, const char* name);    // every allocation of pools so named fails; null clears
void qxhost_fail_event_post(QxServices* services, int64_t k);     // the k-th event post fails
void qxhost_refuse_event_posts(QxServices* services, bool refuse);  // every event post fails until switched off
int64_t qxhost_event_refusals(const QxEvent* event);                 // posts to the event the two above refused
void qxhost_fail_thread_create(QxServices* services, int64_t k);  // the k-th thread creation fails
// Makes qxTaskCurrent answer null on the calling thread (any host).
void qxhost_set_thread_without_task(bool without);

// ---------------------------------------------------------------------------
// Which host a thread works for. The threads a host starts are its own; any
// other thread may claim a host (null: none) and gets the previous claim
// back. A call into a host's services record from a thread of another host
// is counted with that host: two hosts in one process must each reach only
// their own services. qxSystemQuery and qxFormatText, which are not handed
// the record, and the calls through the objects a host made, are not counted.
const QxServices* qxhost_claim_thread(const QxServices* services);
int64_t qxhost_foreign_calls(const QxServices* services);

// ---------------------------------------------------------------------------
// Journals record every entry for inspection.
enum class QxJournalEntryKind : int32_t { code = 0, print = 1 };
struct QxJournalEntry {
    QxJournalEntryKind kind;
    int32_t level;       // print level, or the severity a code was written with
    int32_t severity;    // the severity a marker or code carried, else the level
    uint32_t code;       // 0 for printed lines
    std::string text;    // rendered text, UTF-8, severity marker removed
};
std::vector<QxJournalEntry> qxhost_journal_entries(const QxJournal* journal);
void qxhost_journal_clear(QxJournal* journal);
const char* qxhost_journal_name(const QxJournal* journal);

// The catalogue text of a code (the fallback text for unknown codes), UTF-16.
std::u16string qxhost_catalogue_text(uint32_t code);

// UTF-16 printf: the directives of C's printf where s and S are UTF-16 text,
// hs narrow text and hc a narrow character; a directive we do not know is
// copied as it stands. Writes at most capacity - 1 units and a terminator;
// returns QX_BUFFER_TOO_SMALL when it had to cut, and then *written counts the
// units kept. With no buffer and capacity 0 it only measures.
int32_t qxhost_format(const char16_t* format, int64_t format_length, char16_t* buffer, int64_t capacity,
                      int64_t* written, va_list args);
std::u16string qxhost_format_string(const char16_t* format, ...);
std::string qxhost_utf8(const char16_t* text, int64_t length);
std::string qxhost_utf8(const std::u16string& text);
std::u16string qxhost_utf16(const std::string& utf8);

// ---------------------------------------------------------------------------
// Name-value store conveniences for tests and tools.
int32_t qxhost_set_int64(QxServices* services, const std::u16string& name, int64_t value);
int32_t qxhost_set_double(QxServices* services, const std::u16string& name, double value);
int32_t qxhost_set_text(QxServices* services, const std::u16string& name, const std::u16string& value);
int32_t qxhost_remove_name(QxServices* services, const std::u16string& name);

// ---------------------------------------------------------------------------
// Process-wide switches of the system query, which has no services pointer.
// A fake clock answers start + n * tick at its n-th reading and makes word 5
// of the system record seed_material.
void qxhost_set_fake_clock(bool on, double start = 0.0, double tick = 1.0 / 1024,
                           uint64_t seed_material = 0);
void qxhost_set_hide_rdrand(bool hide);

// What the trap dispatcher hands handlers as info for a hardware trap.
struct QxHostTrapInfo {
    siginfo_t* siginfo;
    void* ucontext;
};

// Installs the process-wide SIGFPE dispatcher (qxhost_create does it too).
void qxhost_install_trap_dispatcher();
void qxhost_set_trap_policy(QxTrapPolicy policy);

// ---------------------------------------------------------------------------
// RunCallbacks recorder. The callbacks carry no object, so the record is
// process-wide; tests running two instances at once must tell them apart.
enum class QxRunCallKind : int32_t { status = 0, failed_rows = 1, progress = 2, message = 3 };
struct QxRunCall {
    QxRunCallKind kind;
    int32_t a, b, c;     // status: stage, code; failed_rows: count; progress: first, last; message: code, a, b
    double value1, value2;
};
RunCallbacks qxhost_run_callbacks();
std::vector<QxRunCall> qxhost_run_calls();
void qxhost_run_calls_clear();
