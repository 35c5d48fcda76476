// Result items of the two fitted models: aliasing, parameter count,
// estimates, standard errors, packed covariance and the scale and shape
// flags. Before a run has made a model's record its items have no data, and
// those whose size comes from the record report a size of 0.
#include "engine/frame/result_items.h"
#include "engine/records/instance.h"
#include "engine/records/model_state.h"
#include "qxvela/codes.h"

namespace {

// Items of one model, relative to its first (aliasing) item.
enum ModelItem : int32_t {
    MODEL_ALIASING = 0,
    MODEL_PARAM_COUNT = 1,
    MODEL_ESTIMATES = 2,
    MODEL_STD_ERRORS = 3,
};

int64_t doubles(int64_t count) { return count > 0 ? count * static_cast<int64_t>(sizeof(double)) : 0; }

const ModelState* model_of(const Instance* instance, bool mediator) {
    return mediator ? instance->mediator_model : instance->outcome_model;
}

void locate_flag(const ModelState* model, bool shape, ResultItemSource* source) {
    const uint8_t* flag = model ? (shape ? &model->has_shape : &model->has_scale) : nullptr;
    eng_result_bytes(source, flag, 1);
}

void locate_array(const ModelState* model, ModelItem which, ResultItemSource* source) {
    if (which == MODEL_PARAM_COUNT) {
        eng_result_bytes(source, model ? &model->param_count : nullptr, sizeof(int32_t));
        return;
    }
    if (!model) {
        eng_result_bytes(source, nullptr, 0);
        return;
    }
    const int64_t p = model->param_count;
    switch (which) {
    case MODEL_ALIASING: eng_result_bytes(source, model->aliasing, model->columns > 0 ? model->columns : 0); return;
    case MODEL_ESTIMATES: eng_result_bytes(source, model->estimates, doubles(p)); return;
    default: eng_result_bytes(source, model->std_errors, doubles(p)); return;
    }
}

}  // namespace

void eng_locate_model_item(const Instance* instance, int32_t item, ResultItemSource* source) {
    if (item >= RESULT_OUTCOME_COVARIANCE) {
        const ModelState* model = model_of(instance, item == RESULT_MEDIATOR_COVARIANCE);
        const int64_t p = model ? model->param_count : 0;
        eng_result_bytes(source, model ? model->covariance : nullptr, p > 0 ? doubles(p * (p + 1) / 2) : 0);
        return;
    }
    if (item >= RESULT_OUTCOME_HAS_SCALE) {
        const int32_t k = item - RESULT_OUTCOME_HAS_SCALE;  // scale, shape of the outcome, then of the mediator
        locate_flag(model_of(instance, k >= 2), k % 2 == 1, source);
        return;
    }
    const int32_t k = item - RESULT_OUTCOME_ALIASING;
    locate_array(model_of(instance, k >= 4), static_cast<ModelItem>(k % 4), source);
}
