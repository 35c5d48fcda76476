// The data rows: the main record store is made and opened, each row is
// appended with its frequency-weighted sums, and the window check closes the
// intake.
#pragma once

#include <cstdint>

#include "qxvela/records.h"

extern "C" {
int32_t eng_begin_data(InstanceHandle* handle, const DataDescriptor* descriptor);
int32_t eng_add_row(InstanceHandle* handle, const double* row);
int32_t eng_end_data(InstanceHandle* handle);
}
