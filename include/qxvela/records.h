// Host-facing records of an analysis instance. Their byte layouts are part of
// the binary interface: hosts read and write them at fixed positions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qxvela/host_abi.h"

extern "C" {

// Both are declared ahead so that the function-pointer types and records below can hold pointers
// to them; InstanceHandle is laid out further down, and Instance appears here only behind
// pointers.
struct Instance;
struct InstanceHandle;

// The version record that qxvercn1 copies out: 26 eight-byte slots.
struct VersionRecord {
    // Seventeen named eight-byte slots plus nine zero words make the 26 slots, 17 × 8 + 9 × 8 =
    // 208 bytes; a pointer fills its slot only where pointers are eight bytes, which the size
    // assertion below checks at compile time.
    const char* release;             // 0
    const char* branch;              // 1
    const char* empty2;              // 2
    int64_t build_time;              // 3: seconds since 1970-01-01 00:00 UTC
    const char* component;           // 4
    const char* identifier6;         // 5: six characters
    const char* component_again;     // 6
    const char* build_id;            // 7
    const char* empty8;              // 8
    const char* version_word;        // 9: "version"
    const char* separator;           // 10: "::"
    const char* empty11;             // 11
    const char* key_slot1;           // 12: 65 characters, "key=" padded with blanks
    const char* empty13;             // 13
    const char* key_slot2;           // 14
    const char* platform;            // 15: five characters
    const char* build_date;          // 16
    uint64_t zero[9];                // 17-25
};
// These assertions turn any reordered, inserted or resized field into a build error rather than a
// silent shift of the positions hosts read.
static_assert(sizeof(VersionRecord) == 208);
static_assert(offsetof(VersionRecord, build_time) == 3 * 8);
static_assert(offsetof(VersionRecord, key_slot1) == 12 * 8);
static_assert(offsetof(VersionRecord, build_date) == 16 * 8);

// Every callback takes the extension object first. Both version slots share this one signature,
// returning a 32-bit status and writing three 64-bit values through the pointers.
typedef int32_t (*ExtGetVersionFn)(struct ExtensionObject*, int64_t* a, int64_t* b, int64_t* c);
typedef int32_t (*ExtDestroyFn)(struct ExtensionObject*);
typedef InstanceHandle* (*ExtCreateInstanceFn)(struct ExtensionObject*, const struct InstanceParams* params,
                                               QxJournal* sink);

// Zero words at slots 0-2, 5 and 7-8 keep the callable slots and the pool at the positions
// asserted below; removing one would move every later slot.
struct ExtensionObject {
    uint64_t zero0[3];
    ExtGetVersionFn get_version;         // slot 3
    ExtGetVersionFn get_version_2;       // slot 4
    uint64_t zero5;
    ExtDestroyFn destroy;                // slot 6
    uint64_t zero7[2];
    QxPool* pool;                        // slot 9
    ExtCreateInstanceFn create_instance; // slot 10
};
static_assert(sizeof(ExtensionObject) == 11 * 8);
static_assert(offsetof(ExtensionObject, get_version) == 3 * 8);
static_assert(offsetof(ExtensionObject, get_version_2) == 4 * 8);
static_assert(offsetof(ExtensionObject, destroy) == 6 * 8);
static_assert(offsetof(ExtensionObject, pool) == 9 * 8);
static_assert(offsetof(ExtensionObject, create_instance) == 10 * 8);

// Bootstrap options: bytes 48-75 of the InstanceParams.
struct BootstrapOptions {
    int32_t replicates;                  // 0: B; 0 = no bootstrap
    int32_t min_replicates;              // 4
    int32_t min_percentile_replicates;   // 8
    int32_t min_normal_replicates;       // 12
    uint8_t want_percentile;             // 16
    uint8_t want_bias_corrected;         // 17
    uint8_t want_normal;                 // 18
    uint8_t allow_covariate_aliasing;    // 19
    uint8_t unstratified;                // 20
    uint8_t reserved[3];                 // 21
    int32_t seed;                        // 24: above 0 seeds the bootstrap's stream
};
static_assert(sizeof(BootstrapOptions) == 28);
static_assert(offsetof(BootstrapOptions, want_percentile) == 16);
static_assert(offsetof(BootstrapOptions, unstratified) == 20);
static_assert(offsetof(BootstrapOptions, seed) == 24);

// The reserved bytes fix every offset: host_word and reserved8 fill 0-15, worker_threads 16-19,
// and reserved20 covers 20-47 so the bootstrap block starts at 48 and ends at 48 + 28 = 76.
// reserved76 pads to 80, a multiple of the eight-byte alignment the uint64_t members impose.
struct InstanceParams {
    uint64_t host_word;                  // 0: copied into the handle, not read
    uint64_t reserved8;
    int32_t worker_threads;              // 16: requested number of worker threads
    uint8_t reserved20[28];
    BootstrapOptions bootstrap;          // 48
    uint8_t reserved76[4];
};
static_assert(sizeof(InstanceParams) == 80);
static_assert(offsetof(InstanceParams, worker_threads) == 16);
static_assert(offsetof(InstanceParams, bootstrap) == 48);

// Destroy receives the address of the caller's handle variable rather than the handle; every other
// method takes the handle and returns a 32-bit status.
typedef int32_t (*InstDestroyFn)(InstanceHandle** variable);
typedef int32_t (*InstResetFn)(InstanceHandle*);
typedef int32_t (*InstGetResultFn)(InstanceHandle*, int32_t item, void* buffer, int64_t* size);
typedef int32_t (*InstSetInputFn)(InstanceHandle*, int32_t item, const void* data, int64_t size);
typedef int32_t (*InstBeginDataFn)(InstanceHandle*, const struct DataDescriptor* descriptor);
typedef int32_t (*InstAddRowFn)(InstanceHandle*, const double* row);
typedef int32_t (*InstEndDataFn)(InstanceHandle*);
typedef int32_t (*InstRunFn)(InstanceHandle*);

// Nine pointers, one per eight-byte slot, in the order the trailing numbers give; hosts pick an
// operation by slot position, so inserting an entry before run_alt would renumber the later ones.
struct InstanceMethods {
    InstDestroyFn destroy;               // 0
    InstResetFn reset;                   // 1
    InstGetResultFn get_result_item;     // 2
    InstSetInputFn set_input_item;       // 3
    InstBeginDataFn begin_data;          // 4
    InstAddRowFn add_row;                // 5
    InstEndDataFn end_data;              // 6
    InstRunFn run;                       // 7
    InstRunFn run_alt;                   // 8: the same operation as run
};
static_assert(sizeof(InstanceMethods) == 9 * 8);

// compute_effects is stored untyped, so a caller must cast it to the matching function-pointer
// type before calling through it.
struct ComputeMethods {
    void* compute_effects;               // eff_compute_effects
};
static_assert(sizeof(ComputeMethods) == 8);

// Six eight-byte slots. params_head holds bytes 0-7 of the InstanceParams, which are exactly its
// host_word field.
struct InstanceHandle {
    QxJournal* journal;                  // 0
    Instance* instance;                  // 1
    InstanceMethods* methods;            // 2
    RunCallbacks* callbacks;             // 3: filled by the host
    ComputeMethods* compute;             // 4
    uint64_t params_head;                // 5: first 8 bytes of the InstanceParams
};
static_assert(sizeof(InstanceHandle) == 6 * 8);

// A model description from the host (168 bytes).
struct ModelNode {
    int32_t id;                          // 0: -1 outcome, -2 mediator, 0.. extra nodes
    uint8_t controls_only;               // 4
    uint8_t location_scale;              // 5
    uint8_t proportional_hazards;        // 6
    uint8_t log_response;                // 7
    void* store_handle;                  // 8
    int32_t family;                      // 16
    int32_t link;                        // 20
    uint8_t reserved24[8];
    double fixed_scale;                  // 32: -1 = estimate
    double epsilon;                      // 40
    double alpha;                        // 48
    uint8_t reserved56[10];
    uint8_t has_scale;                   // 66
    uint8_t reserved67[5];
    int32_t limit_first;                 // 72
    uint8_t reserved76[4];
    double limits[7];                    // 80 .. 128
    int32_t limit_ninth;                 // 136
    uint8_t reserved140[4];
    uint64_t limit_tenth;                // 144
    uint8_t reserved152[8];
    ModelNode* next;                     // 160
};
static_assert(sizeof(ModelNode) == 168);
static_assert(offsetof(ModelNode, controls_only) == 4);
static_assert(offsetof(ModelNode, log_response) == 7);
static_assert(offsetof(ModelNode, store_handle) == 8);
static_assert(offsetof(ModelNode, family) == 16);
static_assert(offsetof(ModelNode, link) == 20);
static_assert(offsetof(ModelNode, fixed_scale) == 32);
static_assert(offsetof(ModelNode, epsilon) == 40);
static_assert(offsetof(ModelNode, alpha) == 48);
static_assert(offsetof(ModelNode, has_scale) == 66);
static_assert(offsetof(ModelNode, limit_first) == 72);
static_assert(offsetof(ModelNode, limits) == 80);
static_assert(offsetof(ModelNode, limit_ninth) == 136);
static_assert(offsetof(ModelNode, limit_tenth) == 144);
static_assert(offsetof(ModelNode, next) == 160);

// The layout of a data row (88 bytes).
struct DataDescriptor {
    int32_t rows;                        // 0
    int32_t values_per_row;              // 4
    int32_t outcome_columns;             // 8
    int32_t mediator_columns;            // 12
    int32_t covariate_columns;           // 16
    int32_t exposure_count;              // 20
    int32_t mediator_count;              // 24
    int32_t outcome_response;            // 28
    int32_t mediator_response;           // 32
    int32_t first_covariate;             // 36
    uint8_t reserved40[8];
    int32_t required_column;             // 48
    int32_t mediator_column;             // 52
    int32_t interaction;                 // 56: -1 none
    int32_t frequency;                   // 60: negative = none
    int32_t weight;                      // 64: negative = none
    int32_t exclusion;                   // 68
    int32_t censoring;                   // 72: negative = none
    int32_t upper_bound;                 // 76: upper bound of an interval-censored response, negative = none
    uint8_t reserved80[8];
};
static_assert(sizeof(DataDescriptor) == 88);
static_assert(offsetof(DataDescriptor, covariate_columns) == 16);
static_assert(offsetof(DataDescriptor, outcome_response) == 28);
static_assert(offsetof(DataDescriptor, first_covariate) == 36);
static_assert(offsetof(DataDescriptor, required_column) == 48);
static_assert(offsetof(DataDescriptor, mediator_column) == 52);
static_assert(offsetof(DataDescriptor, interaction) == 56);
static_assert(offsetof(DataDescriptor, frequency) == 60);
static_assert(offsetof(DataDescriptor, weight) == 64);
static_assert(offsetof(DataDescriptor, exclusion) == 68);
static_assert(offsetof(DataDescriptor, censoring) == 72);
static_assert(offsetof(DataDescriptor, upper_bound) == 76);

// Counts the host hands over after the rows (72 bytes).
struct DataSummary {
    int64_t row_counter;                 // 0: not read
    int64_t rows;                        // 8
    double total_frequency;              // 16
    uint64_t kept24;                     // 24
    uint8_t reserved32[16];
    uint64_t kept48;                     // 48
    double first_stratum_frequency;      // 56
    int32_t largest_tie_group;           // 64
    uint8_t reserved68[4];
};
static_assert(sizeof(DataSummary) == 72);
static_assert(offsetof(DataSummary, total_frequency) == 16);
static_assert(offsetof(DataSummary, first_stratum_frequency) == 56);
static_assert(offsetof(DataSummary, largest_tie_group) == 64);

// Positions of an EvaluationRow: k + 3 doubles.
constexpr int32_t EVAL_REFERENCE_LEVEL = 0;
// A row for k covariates is k + 3 doubles: three levels at 0-2, then covariates from 3. With k = 2
// the row is five doubles, and the covariates sit at 3 and 4.
constexpr int32_t EVAL_EXPOSURE_LEVEL = 1;
constexpr int32_t EVAL_MEDIATOR_LEVEL = 2;
constexpr int32_t EVAL_FIRST_COVARIATE = 3;

}  // extern "C"
