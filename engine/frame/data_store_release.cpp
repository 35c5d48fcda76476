#include "engine/frame/data_store.h"
#include "engine/frame/instance.h"
#include "platform/pool_memory.h"

void eng_release_data_store(Instance* instance) {
    DataStore* data = instance->data_store;
    if (!data) return;
    QxStore* store = data->store;
    QxStoreMethods* methods = store ? store->methods : nullptr;
    // A store is closed before it is destroyed, so that no open handle
    // outlives it.
    if (methods && data->handle && methods->qxStoreClose) methods->qxStoreClose(store, data->handle);
    data->handle = nullptr;
    if (methods && methods->qxStoreDestroy) methods->qxStoreDestroy(&data->store);
    data->store = nullptr;
    eng_pool_free(instance->pool, data->row_buffer);
    eng_pool_free(instance->pool, instance->data_store);
}
