// The run's reports to the host. The callbacks carry no object; a host that
// did not fill a slot simply receives nothing through it.
#include "engine/run/run_steps.h"

void eng_run_report_status(InstanceHandle* handle, int32_t stage, int32_t code, double value1, double value2) {
    RunCallbacks* callbacks = handle ? handle->callbacks : nullptr;
    if (callbacks && callbacks->qxRunReportStatus) callbacks->qxRunReportStatus(stage, code, value1, value2);
}

void eng_run_report_failed_rows(InstanceHandle* handle, int32_t count) {
    RunCallbacks* callbacks = handle ? handle->callbacks : nullptr;
    if (callbacks && callbacks->qxRunReportFailedRows) callbacks->qxRunReportFailedRows(count);
}
