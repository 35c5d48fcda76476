// Making, reusing and releasing a sweep: its buffers, its status string and
// thresholds, and the worker pool its large pivots run on.
#include <cmath>
#include <cstring>

#include "engine/models/sweep.h"
#include "platform/host_calls.h"
#include "platform/services.h"
#include "qxvela/codes.h"
#include "qxvela/missing.h"
#include "qxvela/packed.h"

namespace {

// Passed with the length 6 to qxComponentAttach, its count of characters.
constexpr char16_t kWorkerPoolComponent[] = u"qxmiro";
constexpr uint32_t kWorkerPoolFlags = 0x80000000u;

// The sweep initialises every block it takes itself.
void* take(QxPool* pool, uint64_t bytes) { return pool->qxPoolAlloc(pool, bytes ? bytes : 1, 0); }

// Null is skipped, so free_blocks and discard can hand back blocks that were never taken.
void give_back(QxPool* pool, void* block) {
    if (block) pool->qxPoolFree(pool, block);
}

// t_i = tolerance x (reference value i, or the diagonal element (i, i)).
void compute_thresholds(SweepContext* ctx, const double* matrix, const double* reference) {
    // Each pivot's threshold scales with its own diagonal; for example, tolerance 1e-9 on a
    // diagonal of 400 gives 4e-7. A reference, when given, replaces the diagonal for every i and
    // must hold order values.
    const double tol = ctx->params.tolerance;
    for (int32_t i = 0; i < ctx->order; ++i) {
        const double d = reference ? reference[i] : matrix[qx_packed_index(i, i)];
        ctx->thresholds[i] = tol * d;
    }
}

// Must run after each reuse: the matrix, the order and the scratch halves may all have moved. v
// starts capacity doubles into scratch, so the current capacity must be set first. Trap state is
// cleared too.
void point_tasks(SweepContext* ctx) {
    eng_sweep_split_rows(ctx->tasks, ctx->task_count, ctx->order);
    for (int32_t i = 0; i < ctx->task_count; ++i) {
        ctx->tasks[i].order = ctx->order;
        ctx->tasks[i].matrix = ctx->matrix;
        ctx->tasks[i].u = ctx->scratch;
        ctx->tasks[i].v = ctx->scratch + ctx->capacity;
        ctx->tasks[i].services = ctx->services;
        ctx->tasks[i].resume = nullptr;
        ctx->tasks[i].trap_code = 0;
        ctx->tasks[i].trapped = 0;
    }
}

// Scratch (2n) and thresholds (n) for the context's capacity. 0, or 1.
int32_t take_vectors(SweepContext* ctx) {
    // Scratch holds u in its first n doubles and v in the next n. On failure, a block that was
    // taken stays in the context for the caller to release.
    const uint64_t n = static_cast<uint64_t>(ctx->capacity);
    ctx->scratch = static_cast<double*>(take(ctx->pool, 2 * n * sizeof(double)));
    ctx->thresholds = static_cast<double*>(take(ctx->pool, n * sizeof(double)));
    return ctx->scratch && ctx->thresholds ? 0 : 1;
}

// A status string of the sweep's own for at least n characters, plus a zero
// byte so that it reads as text. 0, or 1.
int32_t ensure_own_status(SweepContext* ctx, int32_t n) {
    // A string already large enough is kept. A failed retake leaves capacity 0, so the next call
    // tries again.
    if (ctx->own_status && ctx->own_status_capacity >= n) return 0;
    give_back(ctx->pool, ctx->own_status);
    // n + 1 bytes, so fill_status can write the zero byte at index n.
    ctx->own_status = static_cast<char*>(take(ctx->pool, static_cast<uint64_t>(n) + 1));
    ctx->own_status_capacity = ctx->own_status ? n : 0;
    return ctx->own_status ? 0 : 1;
}

// The private copy of a matrix of order n. 0, or 1.
int32_t copy_matrix(SweepContext* ctx, const double* matrix, int32_t n) {
    // Always copies n's packed size, even into a larger copy; the capacity is tracked as an order,
    // not in bytes.
    const uint64_t bytes = static_cast<uint64_t>(qx_packed_size(n)) * sizeof(double);
    if (!ctx->own_copy || ctx->copy_capacity < n) {
        give_back(ctx->pool, ctx->own_copy);
        ctx->own_copy = static_cast<double*>(take(ctx->pool, bytes));
        ctx->copy_capacity = ctx->own_copy ? n : 0;
        if (!ctx->own_copy) return 1;
    }
    std::memcpy(ctx->own_copy, matrix, bytes);
    return 0;
}

void fill_status(SweepContext* ctx) {
    std::memset(ctx->status, '0', static_cast<size_t>(ctx->order));
    // Only the sweep's own string gets a zero byte; a caller's string is filled with n characters
    // and nothing more.
    if (ctx->status == ctx->own_status) ctx->own_status[ctx->order] = 0;
}

// Frees every block of the context (not the handle) to the caller's pool.
void free_blocks(SweepContext* ctx) {
    // Used only when the pool is not the sweep's own; an owned pool is destroyed whole instead.
    give_back(ctx->pool, ctx->tasks);
    give_back(ctx->pool, ctx->scratch);
    give_back(ctx->pool, ctx->thresholds);
    give_back(ctx->pool, ctx->own_status);
    give_back(ctx->pool, ctx->own_copy);
}

// Each host call is made only when the host supplies it, and the worker pool is stopped before it
// is released.
void release_host_objects(SweepContext* ctx) {
    if (ctx->worker_pool) {
        if (ctx->worker_pool->qxWorkerPoolStop) ctx->worker_pool->qxWorkerPoolStop(ctx->worker_pool, 0, 0, 0);
        if (ctx->worker_pool->qxWorkerPoolRelease) ctx->worker_pool->qxWorkerPoolRelease(ctx->worker_pool);
        ctx->worker_pool = nullptr;
    }
    if (ctx->component) {
        if (ctx->component->qxComponentRelease) ctx->component->qxComponentRelease(ctx->component);
        ctx->component = nullptr;
    }
}

// Releases what a creation made so far, handle included.
void discard(SweepHandle* handle) {
    SweepContext* ctx = handle->context;
    QxPool* pool = handle->pool;
    // Host objects go first, before the blocks their tasks point into are freed.
    if (ctx) release_host_objects(ctx);
    if (ctx && ctx->owns_pool) {
        // Destroying an owned pool frees the context and the handle with it, so nothing is given
        // back one by one.
        pool->qxPoolDestroy(pool);
        return;
    }
    if (ctx) {
        free_blocks(ctx);
        give_back(pool, ctx);
    }
    give_back(pool, handle);
}

// The attached "qxmiro" component and a worker pool of task_count threads.
int32_t start_worker_pool(SweepContext* ctx) {
    QxServices* services = eng_services();
    if (!services || !services->qxComponentAttach) return 1;
    // eng_sweep_task becomes the routine every posted task runs.
    ctx->component = services->qxComponentAttach(services, kWorkerPoolComponent, 6, 0);
    if (!ctx->component || !ctx->component->qxWorkerPoolCreate) return 1;
    QxWorkerPoolParams wp{};
    // Both worker counts are the task count.
    wp.workers = ctx->task_count;
    wp.workers_again = ctx->task_count;
    wp.one = 1;
    wp.routine = eng_sweep_task;
    wp.flags = kWorkerPoolFlags;
    ctx->worker_pool = ctx->component->qxWorkerPoolCreate(ctx->component, &wp, 0, 0);
    return ctx->worker_pool ? 0 : 1;
}

}  // namespace

// For example, order 150 unforced gives 0, 300 gives 2 and 700 gives 4; 1500 with 8 requested
// gives 8. A negative request gives 0.
int32_t eng_sweep_task_count(int32_t order, int32_t requested, uint8_t force) {
    int32_t count;
    if (force) count = requested;
    else if (order < SWEEP_TASKS_FROM_ORDER) count = 0;
    else if (order < 400) count = 2;
    else if (order < 1000) count = 4;
    else count = requested;
    return count > 0 ? count : 0;
}

void eng_sweep_split_rows(SweepTask* tasks, int32_t task_count, int32_t order) {
    // Rows up to r hold about r^2/2 lower-triangle elements, so ends at sqrt(i+1) of n/sqrt(T)
    // share them evenly. For order 100 and 4 tasks, step is 50 and the ends are 50, 70, 86 and
    // 100: rows 0-50, 50-70, 70-86 and 86-100, each with about 1250 elements.
    const double step = static_cast<double>(order) * std::sqrt(1.0 / static_cast<double>(task_count));
    int32_t begin = 0;
    for (int32_t i = 0; i < task_count; ++i) {
        int32_t end = order;
        // The last task always ends at order, which takes up the truncation of the earlier ends.
        if (i + 1 < task_count) {
            const double e = std::sqrt(static_cast<double>(i + 1)) * step;
            end = e < static_cast<double>(order) ? static_cast<int32_t>(e) : order;
            if (end < begin) end = begin;
        }
        tasks[i].first_row = begin;
        tasks[i].end_row = end;
        begin = end;
    }
}

SweepHandle* eng_sweep_create(const SweepParams* params, QxJournal* sink) {
    QxServices* services = eng_services();
    if (!params || params->order < 0 || !params->matrix) return nullptr;
    // Without a caller's pool the sweep makes a plain one of its own, which is destroyed with it.
    QxPool* pool = params->pool;
    uint8_t owns_pool = 0;
    if (!pool) {
        if (!services || !services->qxPoolCreate) return nullptr;
        QxPoolAttrs attrs{};
        attrs.flags = QX_POOL_FLAGS_PLAIN;
        pool = services->qxPoolCreate(services, &attrs, sink, nullptr);
        if (!pool) return nullptr;
        owns_pool = 1;
    }

    // The context is taken only after the handle. If either fails, an owned pool is destroyed
    // whole; otherwise the handle alone is given back.
    auto* handle = static_cast<SweepHandle*>(take(pool, sizeof(SweepHandle)));
    auto* ctx = handle ? static_cast<SweepContext*>(take(pool, sizeof(SweepContext))) : nullptr;
    if (!ctx) {
        if (sink) eng_journal_write_code(sink, QX_SEV_ERROR, QX_OUT_OF_MEMORY);
        if (owns_pool) pool->qxPoolDestroy(pool);
        else give_back(pool, handle);
        return nullptr;
    }
    // Zeroed so that discard sees null members for everything not yet taken or attached.
    std::memset(ctx, 0, sizeof *ctx);
    handle->pool = pool;
    handle->context = ctx;

    ctx->params = *params;
    ctx->services = services;
    ctx->owns_pool = owns_pool;
    ctx->pool = pool;
    // !(x > 0) also sends a NaN tolerance to the default.
    if (!(ctx->params.tolerance > 0.0)) ctx->params.tolerance = SWEEP_DEFAULT_TOLERANCE;
    const int32_t n = params->order;
    ctx->order = n;
    ctx->capacity = n;

    // Each failure from here on releases the whole partial sweep and returns null.
    if (take_vectors(ctx)) return discard(handle), nullptr;
    if (params->status) ctx->status = params->status;
    else if (ensure_own_status(ctx, n)) return discard(handle), nullptr;
    else ctx->status = ctx->own_status;
    fill_status(ctx);
    // With copy_matrix the pivots work on the private copy, and the caller's matrix is left
    // unswept.
    if (params->copy_matrix) {
        if (copy_matrix(ctx, params->matrix, n)) return discard(handle), nullptr;
        ctx->matrix = ctx->own_copy;
    } else {
        ctx->matrix = params->matrix;
    }
    compute_thresholds(ctx, ctx->matrix, params->reference_diagonal);

    ctx->task_count = eng_sweep_task_count(n, params->requested_workers, params->force_workers);
    // Below the task order no tasks or worker pool exist, and every pivot updates inline.
    if (ctx->task_count == 0) return handle;
    ctx->tasks = static_cast<SweepTask*>(take(pool, sizeof(SweepTask) * static_cast<uint64_t>(ctx->task_count)));
    if (!ctx->tasks) return discard(handle), nullptr;
    point_tasks(ctx);
    // If the pool cannot start, the sweep fails as a whole rather than running inline.
    if (start_worker_pool(ctx)) return discard(handle), nullptr;
    return handle;
}

int32_t eng_sweep_reuse(SweepHandle* handle, int32_t order, double* matrix, char* status,
                        uint8_t use_reference_diagonal) {
    if (!handle || !handle->context || order < 0 || !matrix) return qx_status(QX_BAD_ARGUMENT);
    SweepContext* ctx = handle->context;
    // Buffers only grow, so a smaller order keeps them. The task array and task count stay as they
    // were at creation.
    if (order > ctx->capacity) {
        give_back(ctx->pool, ctx->scratch);
        give_back(ctx->pool, ctx->thresholds);
        ctx->scratch = nullptr;
        ctx->thresholds = nullptr;
        ctx->capacity = order;
        if (take_vectors(ctx)) {
            // Leave a context that frees cleanly and reuses only after growing.
            give_back(ctx->pool, ctx->scratch);
            give_back(ctx->pool, ctx->thresholds);
            ctx->scratch = nullptr;
            ctx->thresholds = nullptr;
            // A capacity of 0 makes any later reuse regrow before the buffers are touched.
            ctx->capacity = 0;
            return qx_status(QX_OUT_OF_MEMORY);
        }
    }
    // A new caller string takes over. Without one, a caller string already in use is kept, and
    // only the sweep's own string is grown to the order.
    if (status) {
        ctx->status = status;
    } else if (!ctx->status || ctx->status == ctx->own_status) {
        // A status string of the sweep's own grows with the order.
        if (ensure_own_status(ctx, order)) return qx_status(QX_OUT_OF_MEMORY);
        ctx->status = ctx->own_status;
    }
    // Copying follows the copy_matrix choice made at creation.
    if (ctx->params.copy_matrix) {
        if (copy_matrix(ctx, matrix, order)) return qx_status(QX_OUT_OF_MEMORY);
        ctx->matrix = ctx->own_copy;
    } else {
        ctx->matrix = matrix;
    }
    // Keeps the caller's matrix, from whose diagonal eng_sweep_reset_status takes its thresholds.
    ctx->params.matrix = matrix;
    ctx->order = order;
    fill_status(ctx);
    // The reference diagonal is used only when asked for; otherwise the thresholds come from the
    // working matrix.
    compute_thresholds(ctx, ctx->matrix, use_reference_diagonal ? ctx->params.reference_diagonal : nullptr);
    if (ctx->task_count > 0) point_tasks(ctx);
    return 0;
}

void eng_sweep_reset_status(SweepHandle* handle) {
    if (!handle || !handle->context) return;
    SweepContext* ctx = handle->context;
    fill_status(ctx);
    // Thresholds come from params.matrix, the caller's matrix. With a private copy that matrix is
    // unswept, so the thresholds match the start even after pivots have changed the copy.
    compute_thresholds(ctx, ctx->params.matrix, ctx->params.reference_diagonal);
}

void eng_sweep_free(SweepHandle* handle) {
    if (!handle) return;
    discard(handle);
}

void eng_sweep_set_tolerance(SweepHandle* handle, double tolerance) {
    if (!handle || !handle->context) return;
    SweepContext* ctx = handle->context;
    ctx->params.tolerance = tolerance > 0.0 ? tolerance : SWEEP_DEFAULT_TOLERANCE;
    // Always uses the working matrix's diagonal, ignoring any reference diagonal. A tolerance not
    // above 0 falls back to the default.
    compute_thresholds(ctx, ctx->matrix, nullptr);
}
