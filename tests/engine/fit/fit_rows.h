// A worker slot over rows of the test's own, read through a stand-in record
// store whose window holds every row, for the starting-value and fit tests.
//
// Row layout: y, mediator, exclusion, frequency, weight, status, x_0 .. x_{c-1}.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/records/model_state.h"
#include "engine/records/worker_slot.h"
#include "qxvela/codes.h"

struct FitRows {
    static constexpr int32_t kFirstX = 6;

    FitRows(int32_t columns, bool with_status = false) : c(columns), status_column(with_status) {}

    void add(double y, const std::vector<double>& x, double frequency = 1.0, double weight = 1.0,
             double exclusion = 0.0, double status = 0.0, double mediator = 0.0) {
        rows.insert(rows.end(), {y, mediator, exclusion, frequency, weight, status});
        rows.insert(rows.end(), x.begin(), x.end());
    }
    int32_t values_per_row() const { return kFirstX + c; }
    int64_t count() const { return static_cast<int64_t>(rows.size()) / values_per_row(); }

    // The slot over the rows for the model, blocks from the pool.
    WorkerSlot& slot_for(ModelState* model, QxPool* pool) {
        methods.qxStoreQuery = query;
        store.base.methods = &methods;
        store.owner = this;
        buffer.assign(values_per_row(), 0.0);
        scratch.assign(c + 1, 0.0);
        slot = WorkerSlot{};
        slot.store = &store.base;
        slot.in_memory = 1;
        slot.share = count();
        slot.row_bytes = int64_t{8} * values_per_row();
        slot.row_buffer = buffer.data();
        slot.current_model = model;
        slot.outcome_model = model;
        slot.outcome_response = &buffer[0];
        slot.mediator_response = &buffer[1];
        slot.exclusion = &buffer[2];
        slot.frequency = &buffer[3];
        slot.weight = &buffer[4];
        slot.censor_status = status_column ? &buffer[5] : nullptr;
        slot.default_offset = 0.0;
        slot.offset = &slot.default_offset;
        slot.covariates = &buffer[kFirstX];
        slot.covariate_scratch = scratch.data();
        slot.work_pool = pool;
        return slot;
    }

    int32_t c;
    bool status_column;
    std::vector<double> rows, buffer, scratch;
    WorkerSlot slot{};

private:
    struct Store {
        QxStore base;
        FitRows* owner;
    };
    static int32_t query(QxStore* s, QxStoreHandle, int32_t what, int64_t* value, uint64_t) {
        FitRows* self = reinterpret_cast<Store*>(s)->owner;
        if (what == QX_STORE_WINDOW) *value = reinterpret_cast<int64_t>(self->rows.data());
        if (what == QX_STORE_STRIDE) *value = int64_t{8} * self->values_per_row();
        return 0;
    }
    QxStoreMethods methods{};
    Store store{};
};
