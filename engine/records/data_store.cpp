// The main record store's record: the open store, the window check and the
// release.
#include "engine/records/data_store.h"

#include "engine/records/instance.h"
#include "platform/pool_memory.h"
#include "qxvela/codes.h"

void eng_release_data_store(Instance* instance) {
    DataStore* data = instance->data_store;
    if (!data) return;
    QxStore* store = data->store;
    // Without a store there is no method table, so neither close nor destroy is attempted; the
    // record and its row buffer are still freed.
    QxStoreMethods* methods = store ? store->methods : nullptr;
    // A store is closed before it is destroyed, so that no open handle
    // outlives it.
    if (methods && data->handle && methods->qxStoreClose) methods->qxStoreClose(store, data->handle);
    data->handle = nullptr;
    // Destroy receives the address of data->store, not its value.
    if (methods && methods->qxStoreDestroy) methods->qxStoreDestroy(&data->store);
    data->store = nullptr;
    eng_pool_free(instance->pool, data->row_buffer);
    eng_pool_free(instance->pool, instance->data_store);
}

DataStore* eng_open_data_store(Instance* instance) {
    DataStore* data = instance->data_store;
    // Each link is tested in turn, so callers may use store, methods and handle without further
    // checks; individual entries of the method table may still be null.
    if (!data || !data->store || !data->store->methods || !data->handle) return nullptr;
    return data;
}

int32_t eng_check_data_window(Instance* instance) {
    DataStore* data = eng_open_data_store(instance);
    if (!data) return 0;
    QxStoreMethods* methods = data->store->methods;
    int64_t held = 0;
    int64_t window = 0;
    // Without a query method both counts stay 0, so held does not exceed window and the store
    // counts as in its window.
    if (methods->qxStoreQuery) {
        methods->qxStoreQuery(data->store, data->handle, QX_STORE_ROW_COUNT, &held, 0);
        methods->qxStoreQuery(data->store, data->handle, QX_STORE_WINDOW_ROWS, &window, 0);
    }
    // Held 1000 rows against a 400-row window flushes and clears in_window; held 400 equals the
    // window and sets it.
    if (held > window) {
        if (methods->qxStoreFlush) methods->qxStoreFlush(data->store, data->handle);
        data->in_window = 0;
    } else {
        data->in_window = 1;
    }
    return 0;
}
