// The scripted optimiser.
#include "host/mock_optimizer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "host/optimizer_object.h"

namespace {

// Shares the real optimiser's records so that wire_records can set it up the same way. number is
// the creation order within the shared script.
struct MockObject : qxhost::OptimizerRecords {
    QxhostMockScript* script = nullptr;
    int number = 0;
    QxhostMockStep step;             // the step of the last Run
};

MockObject* mock_of(QxOptimizer* opt) { return reinterpret_cast<MockObject*>(opt); }

// The script's mutex is taken because several mocks may log into one script. It returns the answer
// so that each operation can return record(...) directly.
int32_t record(MockObject* m, const char* op, int detail, int32_t answer) {
    std::lock_guard<std::mutex> lock(m->script->mutex);
    m->script->calls.push_back({m->number, op, detail, answer});
    return answer;
}

int32_t mock_init_options(QxOptimizer* opt, QxOptimizerOptions* options) {
    MockObject* m = mock_of(opt);
    // With null options the mock's own options are zeroed instead.
    std::memset(options ? options : &m->options, 0, sizeof(QxOptimizerOptions));
    return record(m, "InitOptions", 0, 0);
}

int32_t mock_release(QxOptimizer** variable) {
    if (!variable || !*variable) return 0;
    MockObject* m = mock_of(*variable);
    // The release is logged before the delete, since record reads m->script through the object.
    record(m, "Release", 0, 0);
    delete m;
    *variable = nullptr;
    return 0;
}

int32_t mock_reset(QxOptimizer* opt) { return record(mock_of(opt), "Reset", 0, 0); }

int32_t mock_apply(QxOptimizer* opt) {
    MockObject* m = mock_of(opt);
    // Answers 0 when size_callback_buffers succeeds and -1 otherwise.
    return record(m, "ApplyOptions", 0, qxhost::size_callback_buffers(m) ? 0 : -1);
}

int32_t mock_run(QxOptimizer* opt) {
    MockObject* m = mock_of(opt);
    bool have = false;
    {
        std::lock_guard<std::mutex> lock(m->script->mutex);
        // The step is claimed under the lock so that each scripted step goes to exactly one Run.
        // Its copy in m->step supplies the later Covariance answers.
        if (m->script->next_step < m->script->steps.size()) {
            m->step = m->script->steps[m->script->next_step++];
            have = true;
        }
    }
    // With the script exhausted, m->step keeps the previous step's values.
    if (!have) return record(m, "Run", 0, -1);
    for (int kind : m->step.calls) {
        // Kind 1 calls the objective, kind 2 the gradient, and any other kind the Hessian
        // callback. A missing callback is logged as -1 and the Run carries on.
        QxOptimizerCallback cb = kind == 1 ? m->callbacks.objective
                                 : kind == 2 ? m->callbacks.objective_gradient
                                             : m->callbacks.objective_gradient_hessian;
        record(m, "callback", kind, cb ? cb(&m->abi) : -1);
    }
    m->iteration.gradient_measure = m->step.gradient_measure;
    m->iteration.relative_measure = m->step.relative_measure;
    m->flags.flag = m->step.flag;
    return record(m, "Run", 0, m->step.status);
}

int32_t mock_covariance(QxOptimizer* opt) {
    MockObject* m = mock_of(opt);
    const int mode = m->abi.covariance_mode;
    // Mode 1 answers confirm_status and leaves the buffer alone. Otherwise the scripted covariance
    // is copied only on a zero status, and only as many values as both vectors hold.
    if (mode == 1) return record(m, "Covariance", mode, m->step.confirm_status);
    if (m->step.covariance_status == 0 && m->p >= 0) {
        const size_t n = std::min(m->step.covariance.size(), m->hessian_buffer.size());
        std::copy_n(m->step.covariance.begin(), n, m->hessian_buffer.begin());
    }
    return record(m, "Covariance", mode, m->step.covariance_status);
}

QxOptimizerMethods g_mock_methods = [] {
    QxOptimizerMethods t{};
    t.qxOptimizerInitOptions = mock_init_options;
    t.qxOptimizerRelease = mock_release;
    t.qxOptimizerReset = mock_reset;
    t.qxOptimizerApplyOptions = mock_apply;
    t.qxOptimizerRun = mock_run;
    t.qxOptimizerCovariance = mock_covariance;
    return t;
}();

}  // namespace

QxOptimizer* qxhost_mock_optimizer_create(QxhostMockScript* script) {
    if (!script) return nullptr;
    auto* m = new (std::nothrow) MockObject{};
    if (!m) return nullptr;
    qxhost::wire_records(m, &g_mock_methods);
    m->script = script;
    std::lock_guard<std::mutex> lock(script->mutex);
    // The counter is read and bumped under the lock, so the first mock of a script is number 0.
    m->number = script->created++;
    return &m->abi;
}
