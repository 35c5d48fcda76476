// Every documented offset and size of the binary interface, checked at run
// time as well as by the headers' static_asserts, and printed as a table so a
// host author can compare against their own declarations.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>

#include "qxvela/components_abi.h"
#include "qxvela/host_abi.h"
#include "qxvela/records.h"

namespace {

// One checked fact: a readable label, the value the compiler gives, and the value the interface
// documents.
struct LayoutRow {
    // Built by the macros below from the type and member names, for example "QxPool.qxPoolAlloc"
    // or "sizeof QxPoolAttrs".
    const char* name;
    // Comes from offsetof or sizeof, so it follows the headers as they are compiled.
    size_t actual;
    // Written in hex for most offsets and in decimal for sizes and small offsets; both are plain
    // byte counts.
    size_t documented;
};

// The type and member names are stringized and joined with "." by adjacent-literal concatenation,
// so OFF(QxPool, qxPoolAlloc, 0x18) becomes {"QxPool.qxPoolAlloc", offsetof(QxPool, qxPoolAlloc),
// 0x18}.
#define OFF(T, f, v) {#T "." #f, offsetof(T, f), v}
// The label is "sizeof " followed by the type name, so SIZE(QxPoolAttrs, 24) compares
// sizeof(QxPoolAttrs) with 24.
#define SIZE(T, v) {"sizeof " #T, sizeof(T), v}

// Rows are grouped by type, and their order is the order of the printed listing. Listed offsets
// need not be next to each other: QxEvent jumps from 0x10 to 0x20, so nothing at 0x18 is checked.
// In BootstrapOptions the one-byte flags sit at 16 to 20 and seed at 24, so the bytes between them
// are not pinned. To cover a new member, add an OFF or SIZE row with its documented value. A
// mismatch then names that row without touching the loop.
const LayoutRow kRows[] = {
    OFF(QxServices, qxEventCreate, 0x10), OFF(QxServices, mode, 0x1c),
    OFF(QxServices, qxJournalCreate, 0x28), OFF(QxServices, qxPoolCreate, 0x30),
    OFF(QxServices, qxComponentAttach, 0x48), OFF(QxServices, qxThreadCreate, 0x50),
    OFF(QxServices, qxTaskCurrent, 0x58), OFF(QxServices, qxNameValueExists, 0x68),
    OFF(QxServices, qxNameValueGet, 0x70), OFF(QxServices, qxNameValueSet, 0x78),
    OFF(QxServices, log, 0xd0), OFF(QxServices, nls, 0xd8), OFF(QxServices, qxSystemQuery, 0x108),
    OFF(QxServices, transcoding, 0x118), OFF(QxServices, default_task, 0x5a0),
    OFF(QxServices, qxFormatText, 0x738),
    OFF(QxPool, qxPoolDestroy, 0x10), OFF(QxPool, qxPoolAlloc, 0x18), OFF(QxPool, qxPoolFree, 0x20),
    OFF(QxPool, qxPoolRealloc, 0x28),
    OFF(QxJournal, qxJournalDestroy, 0x10), OFF(QxJournal, qxJournalFormat, 0x20),
    OFF(QxJournal, qxJournalPrint, 0x28), OFF(QxJournal, qxJournalGetText, 0x30),
    OFF(QxJournal, qxJournalWriteCode, 0x38),
    OFF(QxEvent, qxEventDestroy, 0x10), OFF(QxEvent, qxEventReset, 0x20), OFF(QxEvent, qxEventPost, 0x28),
    OFF(QxEvent, qxEventTest, 0x30),
    OFF(QxThread, qxThreadRelease, 0x10),
    OFF(QxTask, seed_material, 0x08), OFF(QxTask, qxTaskRemoveHandler, 0x50),
    OFF(QxTask, qxTaskAddHandler, 0x58), OFF(QxTask, qxTaskRaise, 0x60), OFF(QxTask, qxTaskResume, 0x68),
    OFF(QxTask, qxTaskWait, 0x70),
    OFF(QxNls, qxTranscoderCreate, 0x78), OFF(QxNls, qxTranscoderCreatePeer, 0x80),
    OFF(QxNls, qxCharUpper, 0xf8), OFF(QxNls, qxCharLower, 0x100), OFF(QxNls, qxLocaleOpen, 0x108),
    OFF(QxTranscoder, qxTranscoderDestroy, 0x10), OFF(QxTranscoder, qxTranscode, 0x18),
    SIZE(QxPoolAttrs, 24), SIZE(QxJournalAttrs, 88), OFF(QxJournalAttrs, capacity, 8),
    OFF(QxJournalAttrs, instance, 16), OFF(QxJournalAttrs, locale, 24), SIZE(QxEventAttrs, 32),
    SIZE(QxThreadStart, 80), OFF(QxThreadStart, arg, 24), OFF(QxThreadStart, start_event, 32),
    OFF(QxThreadStart, exit_event, 40), OFF(QxThreadStart, flags, 56),
    OFF(RunCallbacks, qxRunReportStatus, 0), OFF(RunCallbacks, qxRunReportFailedRows, 8),
    OFF(RunCallbacks, qxRunReportProgress, 16), OFF(RunCallbacks, qxRunReportMessage, 24),
    OFF(QxComponent, qxComponentRelease, 0x10), OFF(QxComponent, qxWorkerPoolCreate, 0x48),
    OFF(QxComponent, qxStoreCreate, 0x50), OFF(QxComponent, qxOptimizerCreate, 0x70),
    OFF(QxStore, methods, 0x10), OFF(QxStoreMethods, qxStoreQuery, 0x00),
    OFF(QxStoreMethods, qxStoreDestroy, 0x08), OFF(QxStoreMethods, qxStoreOpen, 0x10),
    OFF(QxStoreMethods, qxStoreClose, 0x20), OFF(QxStoreMethods, qxStoreNextBlock, 0x28),
    OFF(QxStoreMethods, qxStoreFlush, 0x30), OFF(QxStoreMethods, qxStoreAppend, 0x38),
    SIZE(QxStoreSpec, 48), OFF(QxStoreSpec, capacity_rows, 8), OFF(QxStoreSpec, one, 16),
    OFF(QxOptimizer, methods, 0x40), OFF(QxOptimizer, callbacks, 0x48), OFF(QxOptimizer, options, 0x50),
    OFF(QxOptimizer, point, 0x68), OFF(QxOptimizer, iteration, 0x90), OFF(QxOptimizer, flags, 0x98),
    OFF(QxOptimizer, hessian, 0xa0), OFF(QxOptimizer, covariance_mode, 0xb4),
    OFF(QxOptimizerMethods, qxOptimizerInitOptions, 0x18), OFF(QxOptimizerMethods, qxOptimizerRelease, 0x30),
    OFF(QxOptimizerMethods, qxOptimizerReset, 0x38), OFF(QxOptimizerMethods, qxOptimizerApplyOptions, 0x40),
    OFF(QxOptimizerMethods, qxOptimizerRun, 0x48), OFF(QxOptimizerMethods, qxOptimizerCovariance, 0x70),
    OFF(QxOptimizerCallbacks, objective, 0x08), OFF(QxOptimizerCallbacks, objective_gradient, 0x10),
    OFF(QxOptimizerCallbacks, objective_gradient_hessian, 0x18),
    OFF(QxOptimizerOptions, flag_13, 0x13), OFF(QxOptimizerOptions, limit_int_first, 0x58),
    OFF(QxOptimizerOptions, param_count, 0x78), OFF(QxOptimizerOptions, limit_int_ninth, 0x7c),
    OFF(QxOptimizerOptions, one_a4, 0xa4), OFF(QxOptimizerOptions, one_a8, 0xa8),
    OFF(QxOptimizerOptions, limit_d0, 0xd0), OFF(QxOptimizerOptions, limit_e0, 0xe0),
    OFF(QxOptimizerOptions, limit_tenth, 0xf0), OFF(QxOptimizerOptions, limit_148, 0x148),
    OFF(QxOptimizerOptions, limit_150, 0x150), OFF(QxOptimizerOptions, limit_160, 0x160),
    OFF(QxOptimizerOptions, limit_178, 0x178), OFF(QxOptimizerOptions, limit_180, 0x180),
    OFF(QxOptimizerOptions, epsilon, 0x1c0), OFF(QxOptimizerOptions, start, 0x1e0),
    OFF(QxOptimizerOptions, lower, 0x218), OFF(QxOptimizerOptions, upper, 0x220),
    OFF(QxOptimizerOptions, owner, 0x230), OFF(QxOptimizerOptions, covariance_request, 0x278),
    OFF(QxOptimizerOptions, applied, 0x2f8),
    OFF(QxOptimizerPoint, objective, 0x38), OFF(QxOptimizerPoint, gradient, 0x40),
    OFF(QxOptimizerIteration, evaluations, 0x18), OFF(QxOptimizerIteration, gradient_measure, 0x80),
    OFF(QxOptimizerIteration, relative_measure, 0x90), OFF(QxOptimizerIteration, counter, 0xb0),
    OFF(QxOptimizerIteration, objective_out, 0x1a8),
    OFF(QxOptimizerFlags, step, 0x40), OFF(QxOptimizerFlags, mode, 0x180), OFF(QxOptimizerFlags, flag, 0x1b6),
    OFF(QxOptimizerHessian, packed, 0x18),
    SIZE(QxWorkerPoolParams, 104), OFF(QxWorkerPoolParams, workers_again, 8), OFF(QxWorkerPoolParams, one, 16),
    OFF(QxWorkerPoolParams, routine, 24), OFF(QxWorkerPoolParams, flags, 48),
    OFF(QxWorkerPool, qxWorkerPoolRelease, 0x10), OFF(QxWorkerPool, qxWorkerPoolPost, 0x18),
    OFF(QxWorkerPool, qxWorkerPoolStop, 0x20), OFF(QxWorkerPool, qxWorkerPoolEndBatch, 0x28),
    OFF(QxWorkerPool, qxWorkerPoolNotify, 0x38),
    SIZE(VersionRecord, 208), OFF(VersionRecord, build_time, 24), OFF(VersionRecord, key_slot1, 96),
    OFF(VersionRecord, platform, 120), OFF(VersionRecord, build_date, 128),
    SIZE(ExtensionObject, 88), OFF(ExtensionObject, get_version, 24), OFF(ExtensionObject, get_version_2, 32),
    OFF(ExtensionObject, destroy, 48), OFF(ExtensionObject, pool, 72), OFF(ExtensionObject, create_instance, 80),
    SIZE(InstanceHandle, 48), OFF(InstanceHandle, instance, 8), OFF(InstanceHandle, methods, 16),
    OFF(InstanceHandle, callbacks, 24), OFF(InstanceHandle, compute, 32), OFF(InstanceHandle, params_head, 40),
    SIZE(InstanceMethods, 72), OFF(InstanceMethods, run, 56), OFF(InstanceMethods, run_alt, 64),
    SIZE(InstanceParams, 80), OFF(InstanceParams, worker_threads, 16), OFF(InstanceParams, bootstrap, 48),
    SIZE(BootstrapOptions, 28), OFF(BootstrapOptions, want_percentile, 16),
    OFF(BootstrapOptions, want_bias_corrected, 17), OFF(BootstrapOptions, want_normal, 18),
    OFF(BootstrapOptions, allow_covariate_aliasing, 19), OFF(BootstrapOptions, unstratified, 20),
    OFF(BootstrapOptions, seed, 24),
    SIZE(ModelNode, 168), OFF(ModelNode, controls_only, 4), OFF(ModelNode, location_scale, 5),
    OFF(ModelNode, proportional_hazards, 6), OFF(ModelNode, log_response, 7), OFF(ModelNode, store_handle, 8),
    OFF(ModelNode, family, 16), OFF(ModelNode, link, 20), OFF(ModelNode, fixed_scale, 32),
    OFF(ModelNode, epsilon, 40), OFF(ModelNode, alpha, 48), OFF(ModelNode, has_scale, 66),
    OFF(ModelNode, limit_first, 72), OFF(ModelNode, limits, 80), OFF(ModelNode, limit_ninth, 136),
    OFF(ModelNode, limit_tenth, 144), OFF(ModelNode, next, 160),
    SIZE(DataDescriptor, 88), OFF(DataDescriptor, values_per_row, 4), OFF(DataDescriptor, outcome_columns, 8),
    OFF(DataDescriptor, mediator_columns, 12), OFF(DataDescriptor, covariate_columns, 16),
    OFF(DataDescriptor, exposure_count, 20), OFF(DataDescriptor, mediator_count, 24),
    OFF(DataDescriptor, outcome_response, 28), OFF(DataDescriptor, mediator_response, 32),
    OFF(DataDescriptor, first_covariate, 36), OFF(DataDescriptor, required_column, 48),
    OFF(DataDescriptor, mediator_column, 52), OFF(DataDescriptor, interaction, 56),
    OFF(DataDescriptor, frequency, 60), OFF(DataDescriptor, weight, 64), OFF(DataDescriptor, exclusion, 68),
    OFF(DataDescriptor, censoring, 72), OFF(DataDescriptor, upper_bound, 76),
    SIZE(DataSummary, 72), OFF(DataSummary, rows, 8), OFF(DataSummary, total_frequency, 16),
    OFF(DataSummary, first_stratum_frequency, 56), OFF(DataSummary, largest_tie_group, 64),
};

#undef OFF
#undef SIZE

// Prints every row whether it passes or not, so the output is a full listing that a host author
// can compare with their own declarations.
TEST(Layout, EveryDocumentedOffsetAndSize) {
    for (const LayoutRow& r : kRows) {
        // The label is left-aligned in 52 columns and the actual value is printed as four hex
        // digits, for example 0x0018 for QxPool.qxPoolAlloc.
        std::printf("  %-52s 0x%04zx\n", r.name, r.actual);
        // EXPECT rather than ASSERT, so one run reports every mismatch; the streamed name says
        // which row failed.
        EXPECT_EQ(r.actual, r.documented) << r.name;
    }
}

}  // namespace
