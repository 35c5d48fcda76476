// One pivot of the sweep: the pivot's own row and column, then the update
// of every other row, inline or as tasks on the sweep's worker pool.
//
// The lower triangle alone holds a swept matrix whose block between swept
// and unswept pivots is antisymmetric, so the signs of the multipliers
// follow the status of each row against the pivot's status before the step.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/models/sweep.h"
#include "platform/host_calls.h"
#include "platform/plat_raise.h"
#include "platform/services.h"
#include "qxvela/codes.h"
#include "qxvela/packed.h"

namespace {

// Nonzero by bit pattern, so a missing multiplier counts as nonzero and
// nothing is compared.
inline bool nonzero(double x) {
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return (b << 1) != 0;
}

// Row i of the lower triangle: a_ij -= u_i * v_j for j = 0 .. i. Every
// element is one multiply and one subtract of its own (no contraction), so
// the vector forms give the scalar bits.
// ThreadSanitizer cannot run the processor-feature resolver that picks a
// clone (it runs before the sanitizer's runtime is up), so its builds take
// the generic form only.
#if defined(__SANITIZE_THREAD__)
#define QX_SWEEP_CLONES
#else
#define QX_SWEEP_CLONES target_clones("avx2", "default"),
#endif
__attribute__((QX_SWEEP_CLONES optimize("tree-vectorize"))) void update_row(double* row, int32_t length, double ui,
                                                              const double* v) {
    for (int32_t j = 0; j < length; ++j) row[j] = row[j] - ui * v[j];
}

// Waits for every task posted to the pool. 0, or 1 when the completion
// event cannot be made, notified or waited for; the pool is then stopped,
// which drains what was posted.
int32_t await_batch(SweepContext* ctx) {
    QxServices* services = eng_services();
    QxWorkerPool* wp = ctx->worker_pool;
    QxEvent* event = nullptr;
    if (services && services->qxEventCreate) {
        QxEventAttrs attrs{};
        event = services->qxEventCreate(services, &attrs, 0, 0);
    }
    int32_t failed = 1;
    if (event && wp->qxWorkerPoolNotify && wp->qxWorkerPoolNotify(wp, event) == 0) {
        QxTask* task = services->qxTaskCurrent ? services->qxTaskCurrent(services) : nullptr;
        int32_t index = 0;
        failed = eng_wait_events(task, 1, &event, &index, 1, -1) == 0 ? 0 : 1;
    }
    if (failed && wp->qxWorkerPoolStop) {
        // Without a notice the only certain end of the posted tasks is the
        // pool's stop; the sweep runs inline from here on.
        wp->qxWorkerPoolStop(wp, 0, 0, 0);
        if (wp->qxWorkerPoolRelease) wp->qxWorkerPoolRelease(wp);
        ctx->worker_pool = nullptr;
        ctx->task_count = 0;
    }
    if (event && event->qxEventDestroy) event->qxEventDestroy(event);
    if (!failed && wp->qxWorkerPoolEndBatch) wp->qxWorkerPoolEndBatch(wp);
    return failed;
}

// The condition of the first task that trapped, else 0.
uint32_t task_trap(const SweepContext* ctx, int32_t posted) {
    for (int32_t i = 0; i < posted; ++i)
        if (ctx->tasks[i].trapped) return ctx->tasks[i].trap_code ? ctx->tasks[i].trap_code : EXCEPTION_FLT_INVALID_OPERATION;
    return 0;
}

// Posts every task of the pivot and waits for them. 0; the refused post's
// status; or 1. A task's trap goes to the calling thread's handlers, as a
// trap of the inline update would, before the pivot fails.
int32_t update_on_pool(SweepContext* ctx, int32_t pivot) {
    QxWorkerPool* wp = ctx->worker_pool;
    int32_t refused = 0;
    int32_t posted = 0;
    for (int32_t i = 0; i < ctx->task_count; ++i) {
        ctx->tasks[i].pivot = pivot;
        ctx->tasks[i].trapped = 0;
        const int32_t rc = wp->qxWorkerPoolPost ? wp->qxWorkerPoolPost(wp, &ctx->tasks[i], 0, 0, nullptr)
                                                : qx_status(QX_FAILED);
        if (rc != 0) {
            refused = rc;
            break;
        }
        ++posted;
    }
    const int32_t waited = await_batch(ctx);
    // Every posted task has finished or the pool was stopped, which drains
    // them: the flags are final.
    const uint32_t trap = task_trap(ctx, posted);
    if (trap != 0) {
        plat_raise(trap);
        return refused ? refused : 1;
    }
    return refused ? refused : waited;
}

}  // namespace

void eng_sweep_update_rows(double* matrix, int32_t first, int32_t end, int32_t pivot, const double* u,
                           const double* v) {
    for (int32_t i = first; i < end; ++i) {
        if (i == pivot || !nonzero(u[i])) continue;
        update_row(matrix + qx_packed_index(i, 0), i + 1, u[i], v);
    }
}

int32_t eng_sweep_pivot(SweepHandle* handle, int32_t k) {
    SweepContext* ctx = handle->context;
    const int32_t n = ctx->order;
    double* a = ctx->matrix;
    char* status = ctx->status;
    double* u = ctx->scratch;
    double* v = ctx->scratch + ctx->capacity;

    double* akk = a + qx_packed_index(k, k);
    // A missing (or any NaN) diagonal stays unswept rather than spreading
    // through the matrix.
    if (std::isnan(*akk)) return 0;
    const char before = status[k];
    const double t = before == '1' ? 0.0 : ctx->thresholds[k];
    if (std::isnan(t) || *akk <= std::fabs(t)) return 0;

    const double b = 1.0 / *akk;
    *akk = b;
    status[k] = before == '1' ? '0' : '1';

    double* row_k = a + qx_packed_index(k, 0);
    for (int32_t j = 0; j < k; ++j) {
        const double f = row_k[j];
        v[j] = f;
        u[j] = status[j] == before ? f * b : -f * b;
        row_k[j] = -f * b;
    }
    v[k] = 0.0;
    for (int32_t i = k + 1; i < n; ++i) {
        double* aik = a + qx_packed_index(i, k);
        const double f = *aik;
        v[i] = status[i] == before ? f : -f;
        u[i] = f * b;
        *aik = f * b;
    }

    if (ctx->task_count == 0) {
        eng_sweep_update_rows(a, 0, n, k, u, v);
        return 0;
    }
    return update_on_pool(ctx, k);
}
