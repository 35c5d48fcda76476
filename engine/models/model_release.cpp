// Giving back a model record: its optimiser and the arrays it owns.
#include "engine/models/model_init.h"
#include "engine/records/model_state.h"
#include "platform/pool_memory.h"

// Even when no release method is present, the model's optimizer pointer ends up null, so calling
// this again, or from eng_free_model, returns at once.
void eng_release_model_optimizer(ModelState* model) {
    if (!model || !model->optimizer) return;
    QxOptimizerMethods* methods = model->optimizer->methods;
    if (methods && methods->qxOptimizerRelease) methods->qxOptimizerRelease(&model->optimizer);
    model->optimizer = nullptr;
}

void eng_free_model(QxPool* pool, ModelState*& model) {
    if (!model) return;
    eng_release_model_optimizer(model);
    eng_pool_free(pool, model->estimates);
    eng_pool_free(pool, model->std_errors);
    eng_pool_free(pool, model->covariance);
    eng_pool_free(pool, model->lower_bounds);
    // upper_bounds points into the lower_bounds block (the second n elements), so it is only
    // cleared here and never freed on its own.
    model->upper_bounds = nullptr;
    eng_pool_free(pool, model->final_gradient);
    eng_pool_free(pool, model->aliasing);
    eng_pool_free(pool, model);
}
