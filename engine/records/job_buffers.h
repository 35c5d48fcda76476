// The workers' job buffers: kept from job to job, cleared for each one and
// replaced only when a larger size is needed.
#pragma once

#include <cstdint>

#include "qxvela/host_abi.h"

struct WorkerSlot;

// A zero-filled buffer of need doubles: the present one cleared when it is
// large enough, else replaced (capacity = need). No block for need 0.
// 0, or 1 on exhausted memory.
int32_t eng_zeroed_buffer(QxPool* pool, double*& buffer, int64_t& capacity, int64_t need);

// The JobResult of a likelihood job for the slot's current model, with the
// gradient, Hessian and proportional-hazards buffers the job needs, and the
// sums cleared. 0, or 1 on exhausted memory; *asked, when given, then holds
// the bytes of the request the pool refused (0 for a slot without a pool).
int32_t eng_alloc_job_buffers(WorkerSlot* slot, int32_t job, int64_t* asked = nullptr);

// Zeroes the worker's objective, Pearson and deviance sums and its trap flag.
int32_t eng_clear_job_sums(WorkerSlot* slot);

// n doubles added into z in pieces the 32-bit vector kernels can count.
void eng_add_long(double* z, const double* x, int64_t n);
// n doubles of z multiplied by a, in pieces likewise.
void eng_scale_long(double* z, int64_t n, double a);
