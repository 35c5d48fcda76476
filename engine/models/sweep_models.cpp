// The sweep of a model's cross-products: which design columns are estimable
// and their least-squares coefficients. One pass in column order serves the
// outcome and the mediator model, whose design is the first c_m columns of
// the outcome's.
#include <cmath>
#include <cstring>

#include "engine/models/sweep.h"
#include "engine/records/model_state.h"
#include "platform/scalar_helpers.h"
#include "qxvela/packed.h"

namespace {

// An unswept pivot's row left of the diagonal, the diagonal and its column
// down to the last design row are cleared, so that the aliased column takes
// no further part; the response row keeps its element.
void clear_aliased(double* a, int32_t k, int32_t design_rows) {
    double* row = a + qx_packed_index(k, 0);
    for (int32_t j = 0; j <= k; ++j) row[j] = 0.0;
    for (int32_t i = k + 1; i < design_rows; ++i) a[qx_packed_index(i, k)] = 0.0;
}

// Pivots first .. last with the clearing above (design rows: the order
// minus the response row). With `judged`, a column it marks aliased is
// cleared unswept, and one it marks estimable must hold: its remaining
// diagonal above its threshold. 0; 1 when a pivot failed; 2, with the
// column in *lost, when a judged column does not hold.
int32_t pivot_columns(SweepHandle* h, int32_t first, int32_t last, int32_t* swept, const char* judged = nullptr,
                      int32_t* lost = nullptr) {
    SweepContext* ctx = h->context;
    const int32_t design_rows = ctx->order - 1;
    for (int32_t k = first; k <= last; ++k) {
        if (judged && judged[k] != '1') {
            clear_aliased(ctx->matrix, k, design_rows);
            continue;
        }
        if (judged) {
            const double d = ctx->matrix[qx_packed_index(k, k)];
            if (!(eng_usable(d) && d > std::fabs(ctx->thresholds[k]))) {
                *lost = k;
                return 2;
            }
        }
        if (eng_sweep_pivot(h, k) != 0) return 1;
        if (ctx->status[k] == '1') ++*swept;
        else clear_aliased(ctx->matrix, k, design_rows);
    }
    return 0;
}

// Row m's first m elements: the coefficients of column m on the columns
// before it.
void take_coefficients(const double* a, int32_t m, double* estimates) {
    std::memcpy(estimates, a + qx_packed_index(m, 0), sizeof(double) * static_cast<size_t>(m));
}

SweepHandle* sweep_for(double* matrix, const ModelState* model, QxPool* pool, int32_t requested, uint8_t force,
                       char* status) {
    SweepParams sp{};
    sp.order = model->columns + 1;
    sp.requested_workers = requested;
    sp.matrix = matrix;
    sp.tolerance = model->epsilon;
    sp.status = status;
    sp.pool = pool;
    sp.force_workers = force;
    return eng_sweep_create(&sp, nullptr);
}

}  // namespace

int32_t eng_sweep_pivot_range(SweepHandle* handle, int32_t first, int32_t last, int32_t* swept) {
    return pivot_columns(handle, first, last, swept);
}

namespace {

// The shared pass of eng_sweep_shared_crossproducts and
// eng_sweep_judged_crossproducts on a sweep made or reused for the
// outcome's order: the mediator's columns, its results, then the
// outcome's. The sweep's tolerance is set here, before its first pivot.
int32_t shared_pass(SweepHandle* h, ModelState* outcome, ModelState* mediator, const char* judged, int32_t* lost) {
    const int32_t c = outcome->columns;
    const int32_t cm = mediator->columns;
    eng_sweep_set_tolerance(h, judged ? SWEEP_HELD_FLOOR : outcome->epsilon);
    std::memset(outcome->aliasing, '0', static_cast<size_t>(c));
    std::memset(mediator->aliasing, '0', static_cast<size_t>(cm));
    outcome->estimable_count = 0;
    mediator->estimable_count = 0;

    int32_t rc = pivot_columns(h, 0, cm - 1, &outcome->estimable_count, judged, lost);
    if (rc == 0) {
        mediator->estimable_count = outcome->estimable_count;
        take_coefficients(h->context->matrix, cm, mediator->estimates);
        std::memcpy(mediator->aliasing, outcome->aliasing, static_cast<size_t>(cm));
        rc = pivot_columns(h, cm, c - 1, &outcome->estimable_count, judged, lost);
    }
    if (rc == 0) take_coefficients(h->context->matrix, c, outcome->estimates);
    // The sweep used the response's place as its last status character;
    // both strings end after their design columns.
    outcome->aliasing[c] = 0;
    mediator->aliasing[cm] = 0;
    return rc;
}

// The sweep of the outcome's cross-products: the kept one reused, or a new
// one (kept when asked). None when neither could be had.
SweepHandle* shared_sweep(SweepHandle** kept, double* matrix, ModelState* outcome, const ModelState* mediator,
                          QxPool* pool, int32_t requested_workers, int32_t force) {
    const int32_t c = outcome->columns;
    SweepHandle* h = kept ? *kept : nullptr;
    if (h) return eng_sweep_reuse(h, c + 1, matrix, outcome->aliasing, 0) == 0 ? h : nullptr;
    h = sweep_for(matrix, outcome, pool, requested_workers, force || mediator->columns > 200 ? 1 : 0,
                  outcome->aliasing);
    if (h && kept) *kept = h;
    return h;
}

}  // namespace

int32_t eng_sweep_shared_crossproducts(SweepHandle** kept, double* matrix, ModelState* outcome,
                                       ModelState* mediator, QxPool* pool, int32_t requested_workers,
                                       int32_t force) {
    SweepHandle* h = shared_sweep(kept, matrix, outcome, mediator, pool, requested_workers, force);
    if (!h) return 1;
    const int32_t rc = shared_pass(h, outcome, mediator, nullptr, nullptr);
    if (!kept) eng_sweep_free(h);
    return rc;
}

int32_t eng_sweep_judged_crossproducts(SweepHandle** kept, double* matrix, ModelState* outcome,
                                       ModelState* mediator, const char* judged, QxPool* pool,
                                       int32_t requested_workers, int32_t force, int32_t* lost) {
    SweepHandle* h = shared_sweep(kept, matrix, outcome, mediator, pool, requested_workers, force);
    if (!h) return 1;
    int32_t column = -1;
    const int32_t rc = shared_pass(h, outcome, mediator, judged, &column);
    if (lost) *lost = column;
    if (!kept) eng_sweep_free(h);
    return rc;
}

double eng_sweep_held_tolerance(const ModelState* model) {
    return model->weights_judged_apart ? SWEEP_HELD_FLOOR : model->epsilon;
}

int32_t eng_sweep_model_crossproducts(double* matrix, ModelState* model, QxPool* pool, int32_t requested_workers) {
    const int32_t c = model->columns;
    SweepHandle* h = sweep_for(matrix, model, pool, requested_workers, c > 200 ? 1 : 0, model->aliasing);
    if (!h) return 1;
    model->estimable_count = 0;
    const int32_t rc = pivot_columns(h, 0, c - 1, &model->estimable_count);
    if (rc == 0) take_coefficients(h->context->matrix, c, model->estimates);
    model->aliasing[c] = 0;
    eng_sweep_free(h);
    return rc;
}

int32_t eng_sweep_estimable_coefficients(SweepHandle** kept, double* matrix, const ModelState* model, QxPool* pool,
                                         int32_t requested_workers, double* coefficients) {
    const int32_t c = model->columns;
    SweepParams sp{};
    sp.order = c + 1;
    sp.requested_workers = requested_workers;
    sp.matrix = matrix;
    sp.tolerance = eng_sweep_held_tolerance(model);
    sp.pool = pool;
    sp.force_workers = c > 200 ? 1 : 0;
    SweepHandle* h = eng_sweep_create(&sp, nullptr);
    if (!h) return 1;
    if (kept) *kept = h;
    int32_t rc = 0;
    for (int32_t k = 0; k < c && rc == 0; ++k) {
        if (model->aliasing[k] != '1') continue;
        if (eng_sweep_pivot(h, k) != 0 || h->context->status[k] != '1') rc = 1;
    }
    if (rc == 0) take_coefficients(h->context->matrix, c, coefficients);
    if (!kept) eng_sweep_free(h);
    return rc;
}

int32_t eng_sweep_judge_columns(SweepHandle** kept, double* matrix, const ModelState* model, QxPool* pool,
                                int32_t requested_workers, char* status) {
    const int32_t c = model->columns;
    SweepHandle* h = sweep_for(matrix, model, pool, requested_workers, c > 200 ? 1 : 0, status);
    if (!h) return 1;
    if (kept) *kept = h;
    int32_t swept = 0;
    const int32_t rc = pivot_columns(h, 0, c - 1, &swept);
    status[c] = 0;
    if (!kept) eng_sweep_free(h);
    return rc;
}
