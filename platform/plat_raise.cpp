#include "platform/plat_raise.h"

#include "platform/services.h"
#include "qxvela/host_abi.h"

void plat_raise(uint32_t code) {
    QxServices* services = eng_services();
    if (services == nullptr) return;
    QxTask* task = services->qxTaskCurrent != nullptr ? services->qxTaskCurrent(services) : nullptr;
    if (task == nullptr) task = services->default_task;
    if (task == nullptr || task->qxTaskRaise == nullptr) return;
    // A handler that resumes elsewhere does not come back; otherwise the
    // condition counts as continued and the caller goes on.
    task->qxTaskRaise(task, code, nullptr);
}
