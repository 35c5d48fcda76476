// InstanceMethods.set_input_item: the model descriptions, the row layout, the
// bootstrap options and the evaluation settings, item by item.
#pragma once

#include <cstdint>

#include "qxvela/records.h"

extern "C" int32_t eng_set_input_item(InstanceHandle* handle, int32_t item, const void* data, int64_t size);

struct Instance;

// Item 4: the counts the host hands over after the rows, then the window
// check.
int32_t eng_take_data_summary(Instance* instance, const DataSummary* summary);
// Items 7 and 10: one evaluation row at Instance.current_row, and the
// (re)allocation of all of them.
int32_t eng_take_evaluation_row(Instance* instance, const void* data, int64_t size);
int32_t eng_allocate_evaluation_rows(Instance* instance);
