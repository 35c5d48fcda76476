/*
 * Gives a worker slot its per-job scratch: reusable zero-filled double buffers from the slot's
 * work pool, a JobResult with its sums reset, and vector helpers that split 64-bit lengths for
 * 32-bit kernels. eng_alloc_job_buffers creates the JobResult on first use, then sizes the
 * gradient and packed Hessian through eng_zeroed_buffer, which clears a large-enough buffer or
 * replaces it. Proportional-hazards models get three times those sizes in two further buffers. A
 * refused request reports its byte size through *asked.
 */
#include "engine/records/job_buffers.h"

#include <cstring>

#include "engine/records/model_state.h"
#include "engine/records/worker_slot.h"
#include "platform/pool_memory.h"
#include "qxvela/codes.h"
#include "specfun/specfun.h"

namespace {

// The largest int32_t value, the most elements one kernel call can take.
constexpr int64_t kPiece = 2147483647;

}  // namespace

int32_t eng_zeroed_buffer(QxPool* pool, double*& buffer, int64_t& capacity, int64_t need) {
    // On reuse only the first need doubles are cleared; the rest of the capacity keeps earlier
    // values.
    if (buffer && need <= capacity) {
        if (need > 0) std::memset(buffer, 0, static_cast<size_t>(need) * sizeof(double));
        return 0;
    }
    eng_pool_free(pool, buffer);
    // Capacity drops to 0 before the request, so need 0 or a refused request leaves no capacity
    // counted.
    capacity = 0;
    if (need <= 0) return 0;
    buffer = eng_pool_new<double>(pool, static_cast<uint64_t>(need));
    if (!buffer) return 1;
    capacity = need;
    return 0;
}

int32_t eng_clear_job_sums(WorkerSlot* slot) {
    JobResult* r = slot->job_result;
    if (r) {
        r->objective_sum = 0.0;
        r->pearson_sum = 0.0;
        r->deviance_sum = 0.0;
        r->unit_weight = 0.0;
        r->weight_sum = 0.0;
    }
    slot->error_flag = 0;
    return 0;
}

int32_t eng_alloc_job_buffers(WorkerSlot* slot, int32_t job, int64_t* asked) {
    int64_t ignored = 0;
    if (!asked) asked = &ignored;
    *asked = 0;
    QxPool* pool = slot->work_pool;
    if (!pool) return 1;
    if (!slot->job_result) {
        slot->job_result = eng_pool_new<JobResult>(pool);
        if (!slot->job_result) {
            *asked = static_cast<int64_t>(sizeof(JobResult));
            return 1;
        }
    }
    JobResult* r = slot->job_result;
    const ModelState* m = slot->current_model;
    const int64_t p = m ? m->param_count : 0;
    // Packed symmetric elements: p 5 gives 15.
    const int64_t packed = p * (p + 1) / 2;
    // A Hessian job needs the gradient as well.
    const bool gradient = job == JOB_GRADIENT || job == JOB_HESSIAN;
    const bool hessian = job == JOB_HESSIAN;
    // Each buffer in turn; a refused one says its size.
    const auto refused = [asked](int64_t doubles) {
        *asked = doubles * static_cast<int64_t>(sizeof(double));
        return 1;
    };
    if (hessian && eng_zeroed_buffer(pool, r->hessian, r->hessian_capacity, packed) != 0) return refused(packed);
    if (gradient && eng_zeroed_buffer(pool, r->gradient, r->gradient_capacity, p) != 0) return refused(p);
    // The sums are cleared only once the main buffers were had; a refusal above returns before
    // this.
    eng_clear_job_sums(slot);
    // The partial likelihood's tie groups are accumulated group by group in
    // its own kernel, so no buffer is sized from the host's tie count here.
    if (m && m->proportional_hazards) {
        // Three packed blocks and three vectors for this model: p 5 asks for 45 and 15 doubles.
        if (hessian && eng_zeroed_buffer(pool, r->ph_blocks, r->ph_blocks_capacity, 3 * packed) != 0)
            return refused(3 * packed);
        if (gradient && eng_zeroed_buffer(pool, r->ph_vectors, r->ph_vectors_capacity, 3 * p) != 0)
            return refused(3 * p);
    }
    return 0;
}

void eng_add_long(double* z, const double* x, int64_t n) {
    for (int64_t done = 0; done < n; done += kPiece) {
        // The last piece takes the remainder: n 2147483648 gives one full piece and then a piece
        // of 1.
        const int64_t piece = n - done < kPiece ? n - done : kPiece;
        sf_vec_add(z + done, z + done, x + done, static_cast<int32_t>(piece));
    }
}

void eng_scale_long(double* z, int64_t n, double a) {
    for (int64_t done = 0; done < n; done += kPiece) {
        const int64_t piece = n - done < kPiece ? n - done : kPiece;
        sf_vec_scale(z + done, z + done, static_cast<int32_t>(piece), a);
    }
}
