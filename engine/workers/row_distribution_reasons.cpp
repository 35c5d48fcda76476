// Why the workers could not be given their rows: without it the run would
// end with a bare status, and a host could not tell a shortage of memory
// from a fault.
#include "engine/records/instance.h"
#include "engine/records/message_writer.h"
#include "engine/workers/row_distribution.h"
#include "platform/host_calls.h"
#include "qxvela/codes.h"

namespace {

// Each line gives the worker one-based together with the worker count; eng_report_rows_failure
// passes why.worker + 1, so slot 0 prints as worker 1 of n.
constexpr char16_t kNoWorkPool[] = u"Worker %d of %d could not make its work pool.";
constexpr char16_t kNoJournal[] = u"Worker %d of %d could not make its journal.";
constexpr char16_t kNoStore[] = u"Worker %d of %d could not make its record store.";
// The bytes are the worker's capacity times row_bytes, as opening_failure computes them; the
// values are values_per_row.
constexpr char16_t kNotOpened[] =
    u"Worker %d of %d could not open its record store for %lld rows of %lld values (%lld bytes).";
// The bytes are row_bytes plus 8 for each scratch column.
constexpr char16_t kNoBuffers[] = u"Worker %d of %d could not have its row buffers (%lld bytes).";
// A worker's first row is said as such: "after 0 rows" reads as a count gone
// wrong.
constexpr char16_t kFirstRowRefused[] =
    u"The record store of worker %d of %d, opened for %lld rows of %lld bytes, could not take its first row, row %lld "
    u"(status 0x%08X).";
// Chosen when the store held exactly one row, for the singular.
constexpr char16_t kRowRefusedAfterOne[] =
    u"The record store of worker %d of %d, opened for %lld rows of %lld bytes, could not take row %lld after %lld "
    u"row (status 0x%08X).";
constexpr char16_t kRowRefused[] =
    u"The record store of worker %d of %d, opened for %lld rows of %lld bytes, could not take row %lld after %lld "
    u"rows (status 0x%08X).";
constexpr char16_t kNoWindow[] =
    u"The record store of the data rows shows no window to read its rows from, so worker %d of %d has none.";

}  // namespace

// A refused row is a shortage only when the store's own status equals QX_OUT_OF_MEMORY; a missing
// window never is; any other kind counts as one.
bool eng_rows_failure_is_shortage(const RowsFailure& why) {
    if (why.kind == ROWS_ROW_REFUSED) return static_cast<uint32_t>(why.host_status) == QX_OUT_OF_MEMORY;
    return why.kind != ROWS_NO_WINDOW;
}

int32_t eng_report_rows_failure(Instance* instance, const RowsFailure& why) {
    // Worker and row are shown one-based: slot 2 refusing row index 4 prints as worker 3 and row
    // 5.
    const int32_t worker = why.worker + 1;
    const int32_t workers = instance->worker_count;
    const int64_t values = instance->descriptor.values_per_row;
    QxJournal* journal = instance->journal;
    switch (why.kind) {
    case ROWS_ROW_REFUSED:
        // The store's own status says whether it ran out of room.
        eng_write_message(instance, QX_SEV_ERROR, static_cast<uint32_t>(why.host_status));
        // The count held selects the wording: 0 the first-row line, 1 the singular, more the
        // plural.
        if (why.held == 0)
            eng_journal_print_text(journal, QX_SEV_PLAIN, kFirstRowRefused, worker, workers, why.rows, why.bytes,
                                   why.row + 1, static_cast<uint32_t>(why.host_status));
        else if (why.held == 1)
            eng_journal_print_text(journal, QX_SEV_PLAIN, kRowRefusedAfterOne, worker, workers, why.rows, why.bytes,
                                   why.row + 1, why.held, static_cast<uint32_t>(why.host_status));
        else
            eng_journal_print_text(journal, QX_SEV_PLAIN, kRowRefused, worker, workers, why.rows, why.bytes,
                                   why.row + 1, why.held, static_cast<uint32_t>(why.host_status));
        // qx_status turns the out-of-memory code into the run's status; any other refusal gives 2.
        return eng_rows_failure_is_shortage(why) ? qx_status(QX_OUT_OF_MEMORY) : 2;
    case ROWS_NO_WINDOW:
        // A missing window is no shortage: it is written as a QX_FAILED error and answers 2.
        eng_write_message(instance, QX_SEV_ERROR, QX_FAILED);
        eng_journal_print_text(journal, QX_SEV_PLAIN, kNoWindow, worker, workers);
        return 2;
    default: break;
    }
    // Every remaining kind is journalled under one out-of-memory error before its own line; the
    // default covers ROWS_NO_BUFFERS.
    eng_write_message(instance, QX_SEV_ERROR, QX_OUT_OF_MEMORY);
    switch (why.kind) {
    case ROWS_NO_WORK_POOL: eng_journal_print_text(journal, QX_SEV_PLAIN, kNoWorkPool, worker, workers); break;
    case ROWS_NO_JOURNAL: eng_journal_print_text(journal, QX_SEV_PLAIN, kNoJournal, worker, workers); break;
    case ROWS_NO_STORE: eng_journal_print_text(journal, QX_SEV_PLAIN, kNoStore, worker, workers); break;
    case ROWS_STORE_NOT_OPENED:
        eng_journal_print_text(journal, QX_SEV_PLAIN, kNotOpened, worker, workers, why.rows, values, why.bytes);
        break;
    default: eng_journal_print_text(journal, QX_SEV_PLAIN, kNoBuffers, worker, workers, why.bytes); break;
    }
    return qx_status(QX_OUT_OF_MEMORY);
}
