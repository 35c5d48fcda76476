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

// The main store when it has a store and an open handle, else null.
DataStore* eng_open_data_store(Instance* instance);

// Records whether every row the main store holds fits in its window, and
// flushes the store when they do not, so the run reads it block by block.
// Without an open main store nothing is checked. Returns 0.
int32_t eng_check_data_window(Instance* instance);
