// A worker slot over rows of the test's own, read through a stand-in record
// store whose window holds every row: the GLM kernel runs on the calling
// thread, without worker threads or a host.
//
// Row layout: y, mediator response, exclusion, frequency, weight, x_0 .. x_{c-1},
// and for censored rows the censoring status and an interval's upper bound.
#pragma once

#include <string>
#include <vector>

#include "engine/records/model_state.h"
#include "engine/records/worker_slot.h"

constexpr int32_t kRowY = 0, kRowM = 1, kRowExclusion = 2, kRowFrequency = 3, kRowWeight = 4, kRowX = 5;

struct KernelEval {
    int32_t status;
    double objective, pearson, deviance;
    std::vector<double> gradient, hessian;
};

class GlmRows {
public:
    // c design columns; family and link bound as the set-up binds them.
    GlmRows(int32_t family, int32_t link, int32_t c, bool censored = false);
    // Appends a row: y, x (c values), frequency, weight; exclusion 0.
    void add(double y, const std::vector<double>& x, double frequency = 1.0, double weight = 1.0);
    // Appends a censored row (the rows then carry a status and an upper-bound
    // column; rows added with add() are exact, without an upper bound).
    void add_censored(double y, const std::vector<double>& x, double status, double upper, double frequency = 1.0,
                      double weight = 1.0);
    // The kernel at these parameters (p = params.size()), in the trapping mode.
    KernelEval evaluate(int32_t kind, const std::vector<double>& params);
    // The same in two steps: prepare sets the rows, the slot and the sums
    // up; run is the kernel alone, in the caller's mode, and holds nothing
    // with a destructor (a trap may leave it by a long jump).
    void prepare(int32_t kind, const std::vector<double>& params);
    int32_t run();

    ModelState model{};
    std::string aliasing;      // one character per column, '1' by default
    std::vector<double> rows;  // row-major
    // A bootstrap replicate's frequencies, one per row, in place of the
    // frequency column; empty: none.
    std::vector<double> replicate;
    // A bootstrap refit's evaluation: the Pearson and deviance sums are not
    // wanted.
    bool coefficients_only = false;
    int32_t columns;
    // The worker's journal (the partial likelihood's order message); null:
    // none.
    QxJournal* journal = nullptr;
    bool censored = false;  // set at construction: the rows carry status and upper bound
    // Rows the store shows at a time, one block after another in the same
    // window (what a block shows is gone once the next is asked for); 0: the
    // window holds every row.
    int64_t block_rows = 0;

private:
    struct Store {
        QxStore base;
        GlmRows* owner;
    };
    static int32_t query(QxStore* store, QxStoreHandle, int32_t what, int64_t* value, uint64_t);
    static int64_t next_block(QxStore* store, QxStoreHandle, int64_t first);
    QxStoreMethods methods_{};
    Store store_{};
    std::vector<double> buffer_, scratch_, estimates_, ph_vectors_, ph_blocks_, window_;
    WorkerSlot slot_{};
    JobResult result_{};
    KernelEval pending_{};
};
