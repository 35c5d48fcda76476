// The instance's method tables.
#include "effects/compute_effects.h"
#include "engine/frame/data_intake.h"
#include "engine/frame/input_items.h"
#include "engine/frame/lifecycle.h"
#include "engine/frame/result_items.h"
#include "engine/run/run_analysis.h"

void eng_fill_instance_methods(InstanceMethods* methods) {
    methods->destroy = eng_destroy_instance;
    methods->reset = eng_reset_instance;
    methods->get_result_item = eng_get_result_item;
    methods->set_input_item = eng_set_input_item;
    methods->begin_data = eng_begin_data;
    methods->add_row = eng_add_row;
    methods->end_data = eng_end_data;
    // run and run_alt are one operation.
    methods->run = eng_run_analysis;
    methods->run_alt = eng_run_analysis;
}

// The host's direct call of an effect kernel.
void eng_fill_compute_methods(ComputeMethods* compute) {
    compute->compute_effects = reinterpret_cast<void*>(&eff_compute_effects);
}
