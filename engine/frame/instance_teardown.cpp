// Destroy and reset of an instance.
#include "engine/frame/lifecycle.h"
#include "engine/records/data_store.h"
#include "engine/workers/workers.h"

namespace {

void release_component(QxComponent*& component) {
    if (component && component->qxComponentRelease) component->qxComponentRelease(component);
    component = nullptr;
}

void destroy_transcoder(QxTranscoder*& transcoder) {
    if (transcoder && transcoder->qxTranscoderDestroy) transcoder->qxTranscoderDestroy(transcoder);
    transcoder = nullptr;
}

}  // namespace

int32_t eng_teardown_instance(Instance* instance) {
    release_component(instance->optimizer_component);
    const int32_t workers = eng_release_workers(instance, 1);
    if (instance->journal && instance->journal->qxJournalDestroy) instance->journal->qxJournalDestroy(instance->journal);
    instance->journal = nullptr;
    destroy_transcoder(instance->transcoder);
    destroy_transcoder(instance->peer_transcoder);
    eng_release_data_store(instance);
    release_component(instance->store_component);
    // A worker still waiting for its go event reads its slot, which lives
    // in the pool with the instance: never freed under it.
    if (workers != 0) return workers;
    // The instance record itself lives in the pool: read the pool first.
    QxPool* pool = instance->pool;
    pool->qxPoolDestroy(pool);
    return 0;
}

extern "C" int32_t eng_destroy_instance(InstanceHandle** variable) {
    if (!variable || !*variable) return 0;
    Instance* instance = (*variable)->instance;
    *variable = nullptr;
    if (!instance) return qx_status(QX_BAD_ARGUMENT);
    return eng_teardown_instance(instance);
}

extern "C" int32_t eng_reset_instance(InstanceHandle* handle) {
    Instance* instance = eng_instance_of(handle);
    if (!instance) return qx_status(QX_BAD_ARGUMENT);
    if (!instance->params) return 0;
    if (instance->worker_count != 0) eng_release_workers(instance, 0);
    eng_release_data_store(instance);
    return 0;
}
