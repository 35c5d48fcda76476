#include "engine/models/model_init.h"


#include "engine/models/bind_family_link.h"
#include "engine/records/instance.h"
#include "engine/records/message_writer.h"
#include "engine/records/model_state.h"
#include "engine/records/worker_slot.h"
#include "platform/host_calls.h"
#include "platform/pool_memory.h"
#include "platform/scalar_helpers.h"
#include "qxvela/codes.h"

namespace {

constexpr double START_SHIFT = 0.25;
constexpr double EPSILON_CEILING = 0.5;

// What the set-up takes from its owner.
struct ModelSource {
    QxPool* pool;
    const DataDescriptor* descriptor;
    ModelNode* node;
    Instance* instance;   // mode 0: messages go to the instance journal
    QxJournal* journal;   // mode 1: the worker's journal
};

bool model_source(void* owner, int32_t mediator, int32_t mode, ModelSource* src) {
    if (!owner) return false;
    if (mode == 0) {
        Instance* inst = static_cast<Instance*>(owner);
        *src = {inst->pool, &inst->descriptor, mediator ? inst->mediator_node : inst->outcome_node, inst, nullptr};
    } else if (mode == 1) {
        WorkerSlot* slot = static_cast<WorkerSlot*>(owner);
        *src = {slot->work_pool, slot->descriptor, mediator ? slot->mediator_node : slot->outcome_node, nullptr,
                slot->journal};
    } else {
        return false;
    }
    return src->pool && src->descriptor && src->node;
}

// An error line naming why the model was refused.
int32_t refuse(const ModelSource* src, const char16_t* reason) {
    static constexpr char16_t FORMAT[] = u"%.*s";
    int32_t length = 0;
    while (reason[length]) ++length;
    if (src->instance) {
        eng_write_message(src->instance, QX_SEV_ERROR, QX_BAD_ARGUMENT);
        eng_journal_print(src->instance->journal, QX_SEV_PLAIN, FORMAT, 4, length, reason);
    } else if (src->journal) {
        eng_journal_print(src->journal, QX_SEV_PLAIN, FORMAT, 4, length, reason);
    }
    return ENG_MODEL_REFUSED;
}

bool is_glm_family(int32_t family) { return family >= FAMILY_NORMAL && family <= FAMILY_NEGATIVE_BINOMIAL; }
bool is_location_scale_family(int32_t family) {
    return family >= FAMILY_EXPONENTIAL && family <= FAMILY_WEIBULL;
}

// The kernels are chosen by the class bytes and call the family's functions
// without testing them, so the two must agree before any fit.
const char16_t* class_mismatch(const ModelState* m) {
    if (m->location_scale && m->proportional_hazards)
        return u"A model cannot be both a censored location-scale and a proportional-hazards model.";
    if (m->location_scale != is_location_scale_family(m->family))
        return u"The censored location-scale form needs an exponential, Weibull, normal, logistic or "
               u"generalized gamma response, and those responses need that form.";
    if (m->proportional_hazards != (m->family == FAMILY_PROPORTIONAL_HAZARDS))
        return u"The proportional-hazards form and the proportional-hazards family go together.";
    if (m->location_scale || m->proportional_hazards) return nullptr;
    if (!is_glm_family(m->family)) return u"The model's family is not one the engine fits.";
    const LinkMethods& l = m->link_methods;
    if (!l.inverse_link || !l.dmu_deta || !l.d2mu_deta2) return u"The model's link is not one the engine fits.";
    return nullptr;
}

// Releases the block, if any, and allocates a zero-filled one of count
// elements; false when the pool refuses.
template <class T>
bool renew(QxPool* pool, T*& block, int64_t count) {
    eng_pool_free(pool, block);
    if (count <= 0) return true;
    block = eng_pool_new<T>(pool, static_cast<uint64_t>(count));
    return block != nullptr;
}

int32_t allocate_arrays(QxPool* pool, ModelState* m, int32_t n) {
    if (!renew(pool, m->lower_bounds, 2 * int64_t{n})) return ENG_MODEL_NO_MEMORY;
    m->upper_bounds = m->lower_bounds ? m->lower_bounds + n : nullptr;
    // Estimates that already hold enough stay: a caller may have filled them.
    if (!m->estimates || m->array_length < n) {
        if (!renew(pool, m->estimates, int64_t{n} + 1)) return ENG_MODEL_NO_MEMORY;
        if (!renew(pool, m->std_errors, int64_t{n} + 1)) return ENG_MODEL_NO_MEMORY;
    }
    // The sweep writes c + 1 status characters here; keep room for the zero.
    int64_t alias = int64_t{n} + 1;
    if (alias < int64_t{m->columns} + 2) alias = int64_t{m->columns} + 2;
    if (!renew(pool, m->aliasing, alias)) return ENG_MODEL_NO_MEMORY;
    m->array_length = n;
    m->aliasing_length = static_cast<int32_t>(alias);
    return ENG_MODEL_OK;
}

}  // namespace

int32_t eng_init_model(void* owner, ModelState* m, int32_t mediator, int32_t mode) {
    ModelSource src{};
    if (!m || !model_source(owner, mediator, mode, &src)) return ENG_MODEL_REFUSED;
    const ModelNode* node = src.node;
    const DataDescriptor* d = src.descriptor;

    m->owner = owner;
    m->node = src.node;
    m->family = node->family;
    m->link = node->link;
    m->limits = &src.node->limit_first;
    m->optimizer = nullptr;
    m->is_mediator = mediator ? 1 : 0;
    m->controls_only = node->controls_only;
    const int32_t c = mediator ? d->mediator_columns : d->outcome_columns;
    if (mediator) {
        m->location_scale = 0;
        m->proportional_hazards = 0;
        m->log_response = 0;
    } else {
        m->location_scale = node->location_scale ? 1 : 0;
        m->proportional_hazards = node->proportional_hazards ? 1 : 0;
        m->log_response = node->log_response;
    }
    m->columns = c;
    m->columns_plus_one = c + 1;
    m->design_columns = c;
    m->columns_packed = int64_t{c} * (int64_t{c} + 1) / 2;
    m->crossproducts_packed = (int64_t{c} + 1) * (int64_t{c} + 2) / 2;
    m->start_shift = START_SHIFT;
    m->fixed_scale = node->fixed_scale;
    m->epsilon = node->epsilon;
    m->succeeded = 0;
    // In the data's units until the run gives the model its own.
    m->response_unit = 1.0;
    // The weight-1 meaning of the scale until an evaluation gives the rows'.
    m->mean_weight = 1.0;
    // The weights as they are until the run gives the model their unit.
    m->weight_unit = 1.0;
    m->row_weight_mean = 1.0;
    const int32_t node_scale = node->has_scale ? 1 : 0;
    if (m->family == FAMILY_CENSORED_NORMAL || m->family == FAMILY_CENSORED_LOGISTIC) m->log_response = 0;

    eng_bind_family_link(m);
    const uint8_t family_scale = m->has_scale;
    const bool scale_fixed = !eng_scale_is_free(m);
    if (scale_fixed) m->has_scale = 0;

    if (c < 0) return refuse(&src, u"The model's design column count is negative.");
    if (const char16_t* why = class_mismatch(m)) return refuse(&src, why);
    if (!eng_positive(m->epsilon) || !(m->epsilon < EPSILON_CEILING))
        return refuse(&src, u"The model's epsilon must be a number between 0 and 0.5.");
    if (family_scale && scale_fixed && !eng_positive(m->fixed_scale))
        return refuse(&src, u"A fixed scale must be a positive number, or -1 to estimate the scale.");

    // The arrays hold the parameters the family brings (scale, shape) even
    // when the node's own byte does not count them, and never fewer than
    // the node declares.
    int32_t extra = m->has_scale + m->has_shape;
    const int32_t declared = node_scale + ((m->has_scale && m->has_shape) ? 1 : 0);
    if (declared > extra) extra = declared;
    return allocate_arrays(src.pool, m, c + extra);
}

int32_t eng_init_outcome_model(Instance* instance, ModelState* model) { return eng_init_model(instance, model, 0, 0); }

int32_t eng_init_mediator_model(Instance* instance, ModelState* model) {
    return eng_init_model(instance, model, 1, 0);
}
