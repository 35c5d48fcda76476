// The instance's record of its main record store, which keeps the data rows
// as they arrive.
#pragma once

#include <cstdint>

#include "qxvela/components_abi.h"

struct Instance;

struct DataStore {
    QxStore* store;
    int64_t row_bytes;        // 8 x values per row
    double* row_buffer;       // one row
    QxStoreHandle handle;     // the open store handle
    int64_t rows;             // rows appended
    uint8_t in_window;        // every row fits in the store's window
};

// Closes the store's handle, destroys the store (each when the store offers
// the operation), frees the record and clears Instance.data_store.
void eng_release_data_store(Instance* instance);
