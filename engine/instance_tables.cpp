// The instance's method tables. Operations of later stages answer
// QX_FAILED until they are built, so a host calling them early gets a status
// instead of a jump through an empty slot.
#include "engine/lifecycle.h"

namespace {

int32_t pending_get_result_item(InstanceHandle*, int32_t, void*, int64_t*) { return qx_status(QX_FAILED); }
int32_t pending_set_input_item(InstanceHandle*, int32_t, const void*, int64_t) { return qx_status(QX_FAILED); }
int32_t pending_begin_data(InstanceHandle*, const DataDescriptor*) { return qx_status(QX_FAILED); }
int32_t pending_add_row(InstanceHandle*, const double*) { return qx_status(QX_FAILED); }
int32_t pending_end_data(InstanceHandle*) { return qx_status(QX_FAILED); }
int32_t pending_run(InstanceHandle*) { return qx_status(QX_FAILED); }

}  // namespace

void eng_fill_instance_methods(InstanceMethods* methods) {
    methods->destroy = eng_destroy_instance;
    methods->reset = eng_reset_instance;
    methods->get_result_item = pending_get_result_item;
    methods->set_input_item = pending_set_input_item;
    methods->begin_data = pending_begin_data;
    methods->add_row = pending_add_row;
    methods->end_data = pending_end_data;
    // run and run_alt are one operation.
    methods->run = pending_run;
    methods->run_alt = pending_run;
}

// The direct effect computation comes with the effect kernels.
void eng_fill_compute_methods(ComputeMethods* compute) { compute->compute_effects = nullptr; }
