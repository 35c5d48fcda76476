// A recorder for the four RunCallbacks. They carry no object, so the record
// is process-wide.
#include <mutex>
#include <vector>

#include "host/qxhost.h"

namespace {

// Guards g_calls: every read, append and clear of the record takes this lock, since the reporters
// may be called from any thread.
std::mutex g_mutex;
std::vector<QxRunCall> g_calls;

void add(const QxRunCall& call) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_calls.push_back(call);
}

// Each reporter packs its arguments into a QxRunCall tagged with its kind, in call order, and
// leaves the fields its kind does not use at zero.
void report_status(int32_t stage, int32_t code, double v1, double v2) {
    add({QxRunCallKind::status, stage, code, 0, v1, v2});
}
void report_failed_rows(int32_t count) { add({QxRunCallKind::failed_rows, count, 0, 0, 0.0, 0.0}); }
void report_progress(int32_t first, int32_t last) { add({QxRunCallKind::progress, first, last, 0, 0.0, 0.0}); }
void report_message(int32_t code, int32_t a, int32_t b) { add({QxRunCallKind::message, code, a, b, 0.0, 0.0}); }

}  // namespace

RunCallbacks qxhost_run_callbacks() { return {report_status, report_failed_rows, report_progress, report_message}; }

// Returns a copy made under the lock, so the caller can read it while other threads keep
// reporting.
std::vector<QxRunCall> qxhost_run_calls() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_calls;
}

void qxhost_run_calls_clear() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_calls.clear();
}
