// The state of one analysis. One zero-filled record from the instance pool;
// everything it points to lives in that pool, except the host objects it
// made (journal, transcoders, components, worker threads, the main store),
// which the instance releases explicitly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/services.h"
#include "qxvela/components_abi.h"
#include "qxvela/host_abi.h"
#include "qxvela/records.h"

// Records that sit beside this one in engine/records; an Instance only
// points to them.
struct ModelState;
struct WorkerSlot;
struct DataStore;
struct BootstrapState;
struct EvaluationResult;

constexpr int32_t ENG_MESSAGE_BUFFER_UNITS = 1024;

// The first row whose values overflowed the weighted sums, and the column
// role whose term did (ENG_SUMS_*); role ENG_SUMS_NONE until then.
struct SumsOverflow {
    int32_t role;
    int64_t row;
};

// The first row the models use (exclusion exactly 0) whose outcome or
// mediator response is infinite, with its role (ENG_RESPONSE_*) and value;
// role ENG_RESPONSE_NONE until then. The run refuses such data.
struct InfiniteResponse {
    int32_t role;
    int64_t row;
    double value;
};

// The first row whose frequency is no usable number (a NaN or an
// infinity), with its value; noted 0 until then. Every row's frequency
// enters the weighted sums and the total, which it leaves without a value;
// the run refuses such data with the row.
struct UnusableFrequency {
    int32_t noted;
    int64_t row;
    double value;
};

// The first request of a job that memory could not give since the run last
// cleared the record (eng_dispatch_job writes it): whose it was, in which
// job, and what it asked for. A fit that fails, or whose covariance fails,
// after such a shortage ends the run for want of memory, and the bootstrap's
// batches say the same; kind ENG_SHORTAGE_NONE until then.
struct JobShortage {
    int32_t kind;    // ENG_SHORTAGE_*
    int32_t worker;  // slot index
    int32_t job;     // the job's code
    int32_t pad;
    int64_t bytes;   // what the refused request asked for; 0 when not known
};

// The binary exponents of the outcome and mediator responses (index 0 and
// 1) over the rows the models may use (exclusion exactly 0, a positive
// frequency) whose response is a non-zero number: their sum and count. Their
// mean is the response's own unit (engine/models/response_unit.h), which
// follows the response's units exactly: integers, so a column in units 2^j
// times as large shifts the mean by exactly j.
struct ResponseExponents {
    int64_t sum[2];
    int64_t rows[2];
};

// The weights of the rows the models may use (exclusion exactly 0, a
// positive frequency) whose weight is a positive number: the sum and count
// of their binary exponents, whose mean is the weights' own unit
// (engine/models/weight_unit.h), and the largest exponent with its row. And
// the first such row whose frequency times weight passes the largest double
// (product_noted 0 until then): the kernels sum that product, which no unit
// brings back.
struct WeightExponents {
    int64_t sum;
    int64_t rows;
    int64_t largest_row;
    int32_t largest;
    int32_t product_noted;
    int64_t product_row;
    double product_frequency;
    double product_weight;
};

struct Instance {
    int32_t max_severity;                 // highest severity written by eng_write_message
    uint8_t prefix_messages;              // 1: text behind a severity prefix; 0: by code
    QxLocale* locale;                     // "en_US", never released
    QxPool* pool;                         // "qxvela instance pool"
    QxTranscoder* transcoder;
    QxTranscoder* peer_transcoder;
    QxComponent* store_component;         // "qxdor"
    QxEvent** wait_events;                // the workers' done events
    QxJournal* journal;                   // "qxvelaJournal"
    QxComponent* optimizer_component;     // "qxpalu"
    uint64_t summary_kept24;              // copied from the DataSummary, not read
    double total_frequency;
    uint64_t summary_kept48;              // copied from the DataSummary, not read
    double first_stratum_frequency;
    int64_t row_counter;                  // appended rows; not read
    int64_t row_count;                    // appended rows; the workers' shares come from it
    int32_t largest_tie_group;
    char16_t message_buffer[ENG_MESSAGE_BUFFER_UNITS];
    int32_t extra_node_count;
    int32_t worker_count;
    int32_t processor_count;
    int32_t estimable_covariates;
    InstanceParams* params;               // the instance's own copy
    ModelNode* outcome_node;
    ModelNode* mediator_node;
    ModelNode* extra_nodes;
    ModelNode* current_node;
    ModelState* outcome_model;
    ModelState* mediator_model;
    ModelState* current_model;
    double sum_f;
    double sum_fy;
    double sum_fyy;
    double sum_fm;
    double sum_fmm;
    WorkerSlot* workers;
    DataStore* data_store;
    DataDescriptor descriptor;
    BootstrapState* bootstrap;
    uint8_t outcome_fitted;
    uint8_t mediator_fitted;
    double* evaluation_rows;              // D x (k + 3)
    int32_t evaluation_count;             // D
    int32_t evaluation_covariates;        // k
    int32_t current_row;
    EvaluationResult* results;
    // What the host's indices are checked against: the D and k the
    // evaluation rows were allocated for, and the number of results the
    // effect stage allocated (the host may change D and k afterwards).
    int32_t rows_allocated;               // D of Instance.evaluation_rows
    int32_t rows_allocated_covariates;    // k of Instance.evaluation_rows
    int32_t results_count;                // EvaluationResults in Instance.results
    uint8_t descriptor_given;             // Instance.descriptor came from the host
    // The services the instance was created with: everything it does goes
    // through them, whatever another host hands the library later.
    QxServices* services;
    SumsOverflow sums_overflow;
    InfiniteResponse infinite_response;
    UnusableFrequency unusable_frequency;
    JobShortage job_shortage;
    ResponseExponents response_exponents;
    WeightExponents weight_exponents;
};
// The layout, pinned: the grouped fields sit where they sat on their own.
static_assert(offsetof(Instance, services) == 2464);
static_assert(offsetof(Instance, sums_overflow) == 2472);
static_assert(offsetof(Instance, sums_overflow) + offsetof(SumsOverflow, row) == 2480);
static_assert(offsetof(Instance, infinite_response) == 2488);
static_assert(offsetof(Instance, unusable_frequency) == 2512);
static_assert(offsetof(Instance, job_shortage) == 2536);
static_assert(offsetof(Instance, response_exponents) == 2560);
static_assert(offsetof(Instance, weight_exponents) == 2592);
static_assert(sizeof(Instance) == 2648);

// Roles of SumsOverflow.role.
constexpr int32_t ENG_SUMS_NONE = 0;
constexpr int32_t ENG_SUMS_FREQUENCY = 1;
constexpr int32_t ENG_SUMS_OUTCOME = 2;
constexpr int32_t ENG_SUMS_MEDIATOR = 3;

// Kinds of JobShortage.kind.
constexpr int32_t ENG_SHORTAGE_NONE = 0;
constexpr int32_t ENG_SHORTAGE_WORK_POOL = 1;     // the worker's "WORKPOOL" or its resumption block
constexpr int32_t ENG_SHORTAGE_JOB_BUFFERS = 2;   // a buffer the dispatcher gives the worker for the job
constexpr int32_t ENG_SHORTAGE_WORK_SPACE = 3;    // the worker's own pass answered that it had no room
constexpr int32_t ENG_SHORTAGE_POST_REFUSED = 4;  // the host refused to post the worker's go

// Roles of InfiniteResponse.role.
constexpr int32_t ENG_RESPONSE_NONE = 0;
constexpr int32_t ENG_RESPONSE_OUTCOME = 1;
constexpr int32_t ENG_RESPONSE_MEDIATOR = 2;

// The instance behind a handle, or null.
inline Instance* eng_instance_of(InstanceHandle* handle) { return handle ? handle->instance : nullptr; }

// The services the instance's code goes through: its own, or the calling
// thread's for a record made without them.
inline QxServices* eng_services_of(const Instance* instance) {
    return instance && instance->services ? instance->services : eng_services();
}
