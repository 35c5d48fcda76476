// The evaluation settings: D rows of k + 3 doubles in one block. The block
// remembers the D and k it was made for, because the host may change both
// afterwards and every row it writes must land inside the block.
#include <cstring>

#include "engine/frame/input_items.h"
#include "engine/records/instance.h"
#include "platform/pool_memory.h"
#include "qxvela/codes.h"

namespace {

constexpr int64_t kRowLeadingValues = EVAL_FIRST_COVARIATE;
// The effect stage indexes the block with 32-bit products.
constexpr int64_t kMaxEvaluationValues = INT32_MAX;

int64_t values_per_row(int32_t covariates) { return int64_t{covariates} + kRowLeadingValues; }

}  // namespace

int32_t eng_take_evaluation_row(Instance* instance, const void* data, int64_t size) {
    const int32_t k = instance->evaluation_covariates;
    const int64_t values = values_per_row(k);
    if (size != values * static_cast<int64_t>(sizeof(double))) return -1;
    const int32_t row = instance->current_row;
    if (!instance->evaluation_rows || k != instance->rows_allocated_covariates || row < 0 ||
        row >= instance->rows_allocated)
        return qx_status(QX_BAD_ARGUMENT);
    std::memcpy(instance->evaluation_rows + row * values, data, static_cast<size_t>(size));
    return 0;
}

int32_t eng_allocate_evaluation_rows(Instance* instance) {
    const int32_t count = instance->evaluation_count;
    const int32_t k = instance->evaluation_covariates;
    if (count < 0 || k < 0) return qx_status(QX_BAD_ARGUMENT);
    const int64_t values = values_per_row(k);
    if (count != 0 && values > kMaxEvaluationValues / count) return qx_status(QX_BAD_ARGUMENT);

    eng_pool_free(instance->pool, instance->evaluation_rows);
    instance->rows_allocated = 0;
    instance->rows_allocated_covariates = 0;
    if (count == 0) return 0;
    instance->evaluation_rows = eng_pool_new<double>(instance->pool, static_cast<uint64_t>(values * count));
    if (!instance->evaluation_rows) return 1;
    instance->rows_allocated = count;
    instance->rows_allocated_covariates = k;
    return 0;
}
