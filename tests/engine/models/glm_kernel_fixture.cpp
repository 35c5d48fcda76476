/*
 * Stands in for the engine's row store and worker slot so the GLM kernel can run over rows built
 * in memory. Rows sit in one flat vector of doubles: response, two zeroed fields, frequency,
 * weight, design values and, when censored, a status and upper bound. prepare wires a WorkerSlot,
 * JobResult and the store callbacks to this object and must precede run; evaluate does both and
 * copies the sums out. With block_rows above zero the store shows rows through a window refilled a
 * block at a time.
 */
#include "glm_kernel_fixture.h"

#include <algorithm>
#include <cmath>

#include "common/fp_trap_scope.h"
#include "engine/models/bind_family_link.h"
#include "engine/models/glm_kernel.h"
#include "qxvela/codes.h"

// Every column starts marked '1' in aliasing, and the scale and epsilon are set before the family
// and link are bound.
GlmRows::GlmRows(int32_t family, int32_t link, int32_t c, bool censored)
    : aliasing(c, '1'), columns(c), censored(censored) {
    model.family = family;
    model.link = link;
    model.columns = c;
    model.fixed_scale = -1.0;
    model.epsilon = 1e-8;
    eng_bind_family_link(&model);
}

void GlmRows::add(double y, const std::vector<double>& x, double frequency, double weight) {
    rows.insert(rows.end(), {y, 0.0, 0.0, frequency, weight});
    rows.insert(rows.end(), x.begin(), x.end());
    // The two trailing values keep every row of a censored fixture the same width, so the stride
    // stays fixed.
    if (censored) rows.insert(rows.end(), {0.0, NAN});
}

void GlmRows::add_censored(double y, const std::vector<double>& x, double status, double upper, double frequency,
                           double weight) {
    rows.insert(rows.end(), {y, 0.0, 0.0, frequency, weight});
    rows.insert(rows.end(), x.begin(), x.end());
    rows.insert(rows.end(), {status, upper});
}

int32_t GlmRows::query(QxStore* store, QxStoreHandle, int32_t what, int64_t* value, uint64_t) {
    // The static callbacks get back to this fixture through the Store's owner field.
    GlmRows* self = reinterpret_cast<Store*>(store)->owner;
    const double* window = self->block_rows > 0 ? self->window_.data() : self->rows.data();
    if (what == QX_STORE_WINDOW) *value = reinterpret_cast<int64_t>(window);
    // The stride is in bytes: 8 per double times the row's width.
    if (what == QX_STORE_STRIDE) *value = int64_t{8} * (kRowX + self->columns + (self->censored ? 2 : 0));
    return 0;
}

int64_t GlmRows::next_block(QxStore* store, QxStoreHandle, int64_t first) {
    GlmRows* self = reinterpret_cast<Store*>(store)->owner;
    const size_t width = kRowX + self->columns + (self->censored ? 2 : 0);
    const int64_t total = static_cast<int64_t>(self->rows.size() / width);
    // n is clamped to the rows left: with 200 rows and block_rows 64, first 192 gives 8 and first
    // 200 gives 0.
    const int64_t n = std::max<int64_t>(0, std::min(self->block_rows, total - first));
    // What the last block showed is overwritten, the rest of the window
    // filled with values no row holds.
    std::fill(self->window_.begin(), self->window_.end(), -7.25);
    std::copy_n(self->rows.begin() + static_cast<ptrdiff_t>(first * width), n * width, self->window_.begin());
    return n;
}

KernelEval GlmRows::evaluate(int32_t kind, const std::vector<double>& params) {
    prepare(kind, params);
    // The three sums are read from result_ only after run, because the kernel writes them there.
    pending_.status = with_traps([&] { return run(); });
    pending_.objective = result_.objective_sum;
    pending_.pearson = result_.pearson_sum;
    pending_.deviance = result_.deviance_sum;
    return pending_;
}

int32_t GlmRows::run() { return eng_accumulate_rows(&slot_); }

void GlmRows::prepare(int32_t kind, const std::vector<double>& params) {
    const int32_t vpr = kRowX + columns + (censored ? 2 : 0);
    methods_.qxStoreQuery = &GlmRows::query;
    methods_.qxStoreNextBlock = &GlmRows::next_block;
    window_.assign(static_cast<size_t>(std::max<int64_t>(block_rows, 0) * vpr), 0.0);
    store_.base.methods = &methods_;
    store_.owner = this;
    buffer_.assign(vpr, 0.0);
    scratch_.assign(columns + 1, 0.0);
    estimates_ = params;
    // One extra zero follows the parameters in estimates_, while param_count stays at
    // params.size().
    estimates_.push_back(0.0);
    aliasing.resize(columns);
    model.aliasing = aliasing.data();
    model.estimates = estimates_.data();
    model.param_count = static_cast<int32_t>(params.size());

    const int32_t p = model.param_count;
    KernelEval& out = pending_;
    out = KernelEval{};
    out.gradient.assign(p, 0.0);
    // The Hessian is a packed triangle: 6 parameters give 21 entries, and the proportional-hazards
    // blocks three times that, 63.
    out.hessian.assign(p * (p + 1) / 2, 0.0);
    result_ = JobResult{};
    result_.gradient = out.gradient.data();
    result_.hessian = out.hessian.data();
    // The proportional-hazards buffers as the job sizes them, filled with
    // values the kernel must clear.
    ph_vectors_.assign(3 * p, 7.0);
    ph_blocks_.assign(3 * out.hessian.size(), 7.0);
    result_.ph_vectors = ph_vectors_.data();
    result_.ph_blocks = ph_blocks_.data();
    result_.ph_vectors_capacity = static_cast<int64_t>(ph_vectors_.size());
    result_.ph_blocks_capacity = static_cast<int64_t>(ph_blocks_.size());

    slot_ = WorkerSlot{};
    slot_.job = kind;
    slot_.eval_kind = kind;
    slot_.store = &store_.base;
    // in_memory is set exactly when query points at rows itself; share is the row count.
    slot_.in_memory = block_rows > 0 ? 0 : 1;
    slot_.share = static_cast<int64_t>(rows.size()) / vpr;
    slot_.row_bytes = int64_t{8} * vpr;
    slot_.row_buffer = buffer_.data();
    slot_.current_model = &model;
    slot_.outcome_response = &buffer_[kRowY];
    slot_.mediator_response = &buffer_[kRowM];
    slot_.exclusion = &buffer_[kRowExclusion];
    slot_.frequency = &buffer_[kRowFrequency];
    slot_.weight = &buffer_[kRowWeight];
    slot_.default_offset = 0.0;
    slot_.offset = &slot_.default_offset;
    slot_.covariates = &buffer_[kRowX];
    slot_.covariate_scratch = scratch_.data();
    // Status and upper bound follow the design values in buffer_, and stay null for uncensored
    // models.
    slot_.censor_status = censored ? &buffer_[kRowX + columns] : nullptr;
    slot_.upper_bound = censored ? &buffer_[kRowX + columns + 1] : nullptr;
    slot_.job_result = &result_;
    slot_.journal = journal;
    slot_.replicate_frequencies = replicate.empty() ? nullptr : replicate.data();
    slot_.coefficients_only = coefficients_only ? 1 : 0;
}
