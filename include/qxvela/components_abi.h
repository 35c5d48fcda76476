// The host's sibling components and the records exchanged with them:
// "qxdor" makes record stores, "qxpalu" optimisers, "qxmiro" worker pools.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qxvela/host_abi.h"

extern "C" {

struct QxStore;
struct QxOptimizer;
struct QxWorkerPool;
struct QxWorkerPoolParams;

// A sibling component: its release, then one factory operation per kind.
struct QxComponent {
    uint64_t reserved_00[2];
    int32_t (*qxComponentRelease)(QxComponent*);                                      // 0x10
    uint64_t reserved_18[6];
    QxWorkerPool* (*qxWorkerPoolCreate)(QxComponent*, QxWorkerPoolParams*, uint64_t, uint64_t);  // 0x48
    QxStore* (*qxStoreCreate)(QxComponent*, uint64_t);                                // 0x50
    uint64_t reserved_58[3];
    QxOptimizer* (*qxOptimizerCreate)(QxComponent*, uint64_t);                        // 0x70
};
static_assert(offsetof(QxComponent, qxComponentRelease) == 0x10);
static_assert(offsetof(QxComponent, qxWorkerPoolCreate) == 0x48);
static_assert(offsetof(QxComponent, qxStoreCreate) == 0x50);
static_assert(offsetof(QxComponent, qxOptimizerCreate) == 0x70);

// ---------------------------------------------------------------------------
// Record stores: fixed-size rows of doubles in the order appended, seen
// through a row window. Any method may be absent; callers test each.

struct QxStoreSpec {
    int64_t row_bytes;       // 0
    int64_t capacity_rows;   // 8
    int32_t one;             // 16: 1
    int32_t reserved0;
    uint64_t reserved1[3];
};
static_assert(sizeof(QxStoreSpec) == 48);
static_assert(offsetof(QxStoreSpec, capacity_rows) == 8);
static_assert(offsetof(QxStoreSpec, one) == 16);

typedef void* QxStoreHandle;

struct QxStoreMethods {
    int32_t (*qxStoreQuery)(QxStore*, QxStoreHandle, int32_t what, int64_t* value, uint64_t);  // 0x00
    int32_t (*qxStoreDestroy)(QxStore** variable);                                             // 0x08
    QxStoreHandle (*qxStoreOpen)(QxStore*, QxStoreSpec*);                                      // 0x10
    uint64_t reserved_18;
    int32_t (*qxStoreClose)(QxStore*, QxStoreHandle);                                          // 0x20
    int64_t (*qxStoreNextBlock)(QxStore*, QxStoreHandle, int64_t first);                       // 0x28
    int32_t (*qxStoreFlush)(QxStore*, QxStoreHandle);                                          // 0x30
    int32_t (*qxStoreAppend)(QxStore*, QxStoreHandle, const double* row);                      // 0x38
};
static_assert(offsetof(QxStoreMethods, qxStoreQuery) == 0x00);
static_assert(offsetof(QxStoreMethods, qxStoreDestroy) == 0x08);
static_assert(offsetof(QxStoreMethods, qxStoreOpen) == 0x10);
static_assert(offsetof(QxStoreMethods, qxStoreClose) == 0x20);
static_assert(offsetof(QxStoreMethods, qxStoreNextBlock) == 0x28);
static_assert(offsetof(QxStoreMethods, qxStoreFlush) == 0x30);
static_assert(offsetof(QxStoreMethods, qxStoreAppend) == 0x38);

struct QxStore {
    uint64_t reserved_00[2];
    QxStoreMethods* methods;                                                   // 0x10
};
static_assert(offsetof(QxStore, methods) == 0x10);

// ---------------------------------------------------------------------------
// Optimisers: one per model fit. The optimiser evaluates in place in the start
// vector; the callbacks read the current parameters from there.

typedef int32_t (*QxOptimizerCallback)(QxOptimizer*);

struct QxOptimizerMethods {
    uint64_t reserved_00[3];
    int32_t (*qxOptimizerInitOptions)(QxOptimizer*, struct QxOptimizerOptions*);  // 0x18
    uint64_t reserved_20[2];
    int32_t (*qxOptimizerRelease)(QxOptimizer** variable);                     // 0x30
    int32_t (*qxOptimizerReset)(QxOptimizer*);                                 // 0x38
    int32_t (*qxOptimizerApplyOptions)(QxOptimizer*);                          // 0x40
    int32_t (*qxOptimizerRun)(QxOptimizer*);                                   // 0x48
    uint64_t reserved_50[4];
    int32_t (*qxOptimizerCovariance)(QxOptimizer*);                            // 0x70
};
static_assert(offsetof(QxOptimizerMethods, qxOptimizerInitOptions) == 0x18);
static_assert(offsetof(QxOptimizerMethods, qxOptimizerRelease) == 0x30);
static_assert(offsetof(QxOptimizerMethods, qxOptimizerReset) == 0x38);
static_assert(offsetof(QxOptimizerMethods, qxOptimizerApplyOptions) == 0x40);
static_assert(offsetof(QxOptimizerMethods, qxOptimizerRun) == 0x48);
static_assert(offsetof(QxOptimizerMethods, qxOptimizerCovariance) == 0x70);

struct QxOptimizerCallbacks {
    uint64_t reserved_00;
    QxOptimizerCallback objective;                                             // 0x08
    QxOptimizerCallback objective_gradient;                                    // 0x10
    QxOptimizerCallback objective_gradient_hessian;                            // 0x18
};
static_assert(offsetof(QxOptimizerCallbacks, objective) == 0x08);
static_assert(offsetof(QxOptimizerCallbacks, objective_gradient) == 0x10);
static_assert(offsetof(QxOptimizerCallbacks, objective_gradient_hessian) == 0x18);

struct QxOptimizerOptions {
    uint32_t flags;                      // 0x00: the library clears the lowest bit
    uint8_t reserved_04[15];
    uint8_t flag_13;                     // 0x13: 1
    uint8_t reserved_14[0x58 - 0x14];
    int32_t limit_int_first;             // 0x58: first limit value
    uint8_t reserved_5c[0x78 - 0x5c];
    int32_t param_count;                 // 0x78: p
    int32_t limit_int_ninth;             // 0x7c: ninth limit value
    uint8_t reserved_80[0xa4 - 0x80];
    int32_t one_a4;                      // 0xa4: 1
    int32_t one_a8;                      // 0xa8: 1
    uint8_t reserved_ac[0xd0 - 0xac];
    double limit_d0;                     // 0xd0: second limit value
    uint8_t reserved_d8[8];
    double limit_e0;                     // 0xe0: third limit value
    uint8_t reserved_e8[8];
    uint64_t limit_tenth;                // 0xf0: tenth limit value (8 bytes, passed on)
    uint8_t reserved_f8[0x148 - 0xf8];
    double limit_148;                    // 0x148: eighth limit value
    double limit_150;                    // 0x150: seventh limit value
    uint8_t reserved_158[8];
    double limit_160;                    // 0x160: sixth limit value
    uint8_t reserved_168[0x178 - 0x168];
    double limit_178;                    // 0x178: fourth limit value
    double limit_180;                    // 0x180: fifth limit value
    uint8_t reserved_188[0x1c0 - 0x188];
    double epsilon;                      // 0x1c0: the model's convergence epsilon
    uint8_t reserved_1c8[0x1e0 - 0x1c8];
    double* start;                       // 0x1e0: the model's estimates array
    uint8_t reserved_1e8[0x218 - 0x1e8];
    double* lower;                       // 0x218: p lower bounds
    double* upper;                       // 0x220: p upper bounds
    uint8_t reserved_228[8];
    void* owner;                         // 0x230: Instance or WorkerSlot the callbacks find the model through
    uint8_t reserved_238[0x278 - 0x238];
    int32_t covariance_request;          // 0x278: 8 before the covariance request
    uint8_t reserved_27c[0x2f8 - 0x27c];
    uint64_t applied;                    // 0x2f8: bit value 2 set after the options are applied
};
static_assert(offsetof(QxOptimizerOptions, flag_13) == 0x13);
static_assert(offsetof(QxOptimizerOptions, limit_int_first) == 0x58);
static_assert(offsetof(QxOptimizerOptions, param_count) == 0x78);
static_assert(offsetof(QxOptimizerOptions, limit_int_ninth) == 0x7c);
static_assert(offsetof(QxOptimizerOptions, one_a4) == 0xa4);
static_assert(offsetof(QxOptimizerOptions, one_a8) == 0xa8);
static_assert(offsetof(QxOptimizerOptions, limit_d0) == 0xd0);
static_assert(offsetof(QxOptimizerOptions, limit_e0) == 0xe0);
static_assert(offsetof(QxOptimizerOptions, limit_tenth) == 0xf0);
static_assert(offsetof(QxOptimizerOptions, limit_148) == 0x148);
static_assert(offsetof(QxOptimizerOptions, limit_150) == 0x150);
static_assert(offsetof(QxOptimizerOptions, limit_160) == 0x160);
static_assert(offsetof(QxOptimizerOptions, limit_178) == 0x178);
static_assert(offsetof(QxOptimizerOptions, limit_180) == 0x180);
static_assert(offsetof(QxOptimizerOptions, epsilon) == 0x1c0);
static_assert(offsetof(QxOptimizerOptions, start) == 0x1e0);
static_assert(offsetof(QxOptimizerOptions, lower) == 0x218);
static_assert(offsetof(QxOptimizerOptions, upper) == 0x220);
static_assert(offsetof(QxOptimizerOptions, owner) == 0x230);
static_assert(offsetof(QxOptimizerOptions, covariance_request) == 0x278);
static_assert(offsetof(QxOptimizerOptions, applied) == 0x2f8);
static_assert(sizeof(QxOptimizerOptions) == 0x300);

constexpr uint64_t QX_OPT_OPTIONS_APPLIED = 2u;

struct QxOptimizerPoint {
    uint8_t reserved_00[0x38];
    double objective;                    // 0x38
    double* gradient;                    // 0x40: p doubles
};
static_assert(offsetof(QxOptimizerPoint, objective) == 0x38);
static_assert(offsetof(QxOptimizerPoint, gradient) == 0x40);

struct QxOptimizerIteration {
    uint8_t reserved_00[0x18];
    int32_t evaluations;                 // 0x18
    uint8_t reserved_1c[0x80 - 0x1c];
    double gradient_measure;             // 0x80
    uint8_t reserved_88[8];
    double relative_measure;             // 0x90
    uint8_t reserved_98[0xb0 - 0x98];
    int64_t counter;                     // 0xb0
    uint8_t reserved_b8[0x1a8 - 0xb8];
    double* objective_out;               // 0x1a8
};
static_assert(offsetof(QxOptimizerIteration, evaluations) == 0x18);
static_assert(offsetof(QxOptimizerIteration, gradient_measure) == 0x80);
static_assert(offsetof(QxOptimizerIteration, relative_measure) == 0x90);
static_assert(offsetof(QxOptimizerIteration, counter) == 0xb0);
static_assert(offsetof(QxOptimizerIteration, objective_out) == 0x1a8);

struct QxOptimizerFlags {
    uint8_t reserved_00[0x40];
    double step;                         // 0x40
    uint8_t reserved_48[0x180 - 0x48];
    int32_t mode;                        // 0x180: 2 before the covariance request
    uint8_t reserved_184[0x1b6 - 0x184];
    uint8_t flag;                        // 0x1b6
    uint8_t reserved_1b7;
};
static_assert(offsetof(QxOptimizerFlags, step) == 0x40);
static_assert(offsetof(QxOptimizerFlags, mode) == 0x180);
static_assert(offsetof(QxOptimizerFlags, flag) == 0x1b6);

struct QxOptimizerHessian {
    uint8_t reserved_00[0x18];
    double* packed;                      // 0x18: p(p+1)/2 doubles; the covariance after qxOptimizerCovariance
};
static_assert(offsetof(QxOptimizerHessian, packed) == 0x18);

struct QxOptimizer {
    uint8_t reserved_00[0x40];
    QxOptimizerMethods* methods;         // 0x40
    QxOptimizerCallbacks* callbacks;     // 0x48
    QxOptimizerOptions* options;         // 0x50
    uint8_t reserved_58[0x68 - 0x58];
    QxOptimizerPoint* point;             // 0x68
    uint8_t reserved_70[0x90 - 0x70];
    QxOptimizerIteration* iteration;     // 0x90
    QxOptimizerFlags* flags;             // 0x98
    QxOptimizerHessian* hessian;         // 0xa0
    uint8_t reserved_a8[0xb4 - 0xa8];
    int32_t covariance_mode;             // 0xb4
};
static_assert(offsetof(QxOptimizer, methods) == 0x40);
static_assert(offsetof(QxOptimizer, callbacks) == 0x48);
static_assert(offsetof(QxOptimizer, options) == 0x50);
static_assert(offsetof(QxOptimizer, point) == 0x68);
static_assert(offsetof(QxOptimizer, iteration) == 0x90);
static_assert(offsetof(QxOptimizer, flags) == 0x98);
static_assert(offsetof(QxOptimizer, hessian) == 0xa0);
static_assert(offsetof(QxOptimizer, covariance_mode) == 0xb4);

// ---------------------------------------------------------------------------
// Worker pools: run posted task records on the pool's own threads.

typedef int32_t (*QxWorkerPoolRoutine)(void* unused, void* task);

struct QxWorkerPoolParams {
    int64_t workers;                     // 0
    int64_t workers_again;               // 8
    int64_t one;                         // 16
    QxWorkerPoolRoutine routine;         // 24
    uint64_t reserved_20[2];
    uint32_t flags;                      // 48: 0x80000000
    uint32_t reserved_34;
    uint64_t reserved_38[6];
};
static_assert(sizeof(QxWorkerPoolParams) == 104);
static_assert(offsetof(QxWorkerPoolParams, workers_again) == 8);
static_assert(offsetof(QxWorkerPoolParams, one) == 16);
static_assert(offsetof(QxWorkerPoolParams, routine) == 24);
static_assert(offsetof(QxWorkerPoolParams, flags) == 48);

struct QxWorkerPool {
    uint64_t reserved_00[2];
    int32_t (*qxWorkerPoolRelease)(QxWorkerPool*);                                      // 0x10
    int32_t (*qxWorkerPoolPost)(QxWorkerPool*, void* task, uint64_t, uint64_t, void*);  // 0x18
    int32_t (*qxWorkerPoolStop)(QxWorkerPool*, uint64_t, uint64_t, uint64_t);           // 0x20
    int32_t (*qxWorkerPoolEndBatch)(QxWorkerPool*);                                     // 0x28
    uint64_t reserved_30;
    int32_t (*qxWorkerPoolNotify)(QxWorkerPool*, QxEvent* event);                       // 0x38
};
static_assert(offsetof(QxWorkerPool, qxWorkerPoolRelease) == 0x10);
static_assert(offsetof(QxWorkerPool, qxWorkerPoolPost) == 0x18);
static_assert(offsetof(QxWorkerPool, qxWorkerPoolStop) == 0x20);
static_assert(offsetof(QxWorkerPool, qxWorkerPoolEndBatch) == 0x28);
static_assert(offsetof(QxWorkerPool, qxWorkerPoolNotify) == 0x38);

}  // extern "C"
