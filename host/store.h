// "qxdor": record stores. A store keeps fixed-size rows in the order appended
// and shows them through a row window: an allocation of window-rows x stride
// bytes, the stride being the row size plus optional padding, so that a reader
// that runs past the window or assumes stride == row size is caught (by a
// sanitizer, or by the signalling NaNs in the padding). By default the window
// holds the store's whole capacity and the rows themselves, which never page.
#pragma once

#include <cstdint>

#include "qxvela/components_abi.h"

struct QxhostStoreConfig {
    // 0: the whole capacity (4096 rows when that would pass 4 GiB or its
    // memory cannot be had); more: a window of that many rows, paged.
    int64_t window_rows = 0;
    int64_t stride_padding = 0;      // bytes after each row in the window
    // Variants without a method, for callers that must cope with its absence.
    bool no_append = false;
    bool no_next_block = false;
    bool no_query = false;
    // Fault injection: the k-th append of each handle fails (1-based, 0 = never);
    // every open fails.
    int64_t fail_append_at = 0;
    bool fail_open = false;
};

// A small window with padding: what tests use to exercise paging.
inline QxhostStoreConfig qxhost_store_test_config() {
    QxhostStoreConfig c;
    c.window_rows = 10;
    c.stride_padding = 8;
    return c;
}

// A new store, or null.
QxStore* qxhost_store_create(const QxhostStoreConfig& config);
