// Why a job could not run for want of memory: without it a fit that the
// optimiser gave up on would read as a model that cannot be fitted, and a
// bootstrap as one that failed without a cause.
#include "engine/records/instance.h"
#include "engine/records/memory_reason.h"
#include "engine/records/worker_slot.h"
#include "engine/workers/job_dispatch.h"
#include "qxvela/codes.h"

namespace {

constexpr char16_t kNoWorkPool[] = u"Worker %d of %d could not make its work pool for %hs %hs.";
constexpr char16_t kNoBuffers[] = u"Worker %d of %d could not have its buffers for %hs %hs (%lld bytes).";
constexpr char16_t kNoWorkSpace[] = u"Worker %d of %d could not have its work space for %hs %hs (%lld bytes).";
constexpr char16_t kNoWorkSpaceUnsized[] = u"Worker %d of %d could not have its work space for %hs %hs.";
constexpr char16_t kPostRefused[] = u"The host refused to post worker %d of %d its job for %hs %hs.";
constexpr char16_t kUnknown[] = u"Memory ran out for %hs %hs.";

const char* job_name(int32_t job) {
    switch (job) {
    case JOB_OBJECTIVE: return "objective";
    case JOB_GRADIENT: return "gradient";
    case JOB_HESSIAN: return "Hessian";
    case JOB_CROSSPRODUCTS: return "cross-products";
    case JOB_REPLICATES: return "replicates";
    default: return "job";
    }
}

}  // namespace

int32_t eng_report_job_shortage(Instance* instance, const char* what) {
    const JobShortage& s = instance->job_shortage;
    const int32_t worker = s.worker + 1;
    const int32_t workers = instance->worker_count;
    const char* job = job_name(s.job);
    switch (s.kind) {
    case ENG_SHORTAGE_WORK_POOL: return eng_out_of_memory(instance, kNoWorkPool, worker, workers, what, job);
    case ENG_SHORTAGE_JOB_BUFFERS:
        return eng_out_of_memory(instance, kNoBuffers, worker, workers, what, job, s.bytes);
    case ENG_SHORTAGE_WORK_SPACE:
        if (s.bytes > 0) return eng_out_of_memory(instance, kNoWorkSpace, worker, workers, what, job, s.bytes);
        return eng_out_of_memory(instance, kNoWorkSpaceUnsized, worker, workers, what, job);
    case ENG_SHORTAGE_POST_REFUSED: return eng_out_of_memory(instance, kPostRefused, worker, workers, what, job);
    default: return eng_out_of_memory(instance, kUnknown, what, job);
    }
}
