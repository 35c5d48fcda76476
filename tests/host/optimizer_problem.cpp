// The library's side of an optimiser conversation, for tests.
#include "optimizer_problem.h"

#include <cstring>

#include "common/fp_trap_scope.h"
#include "host/optimizer.h"
#include "qxvela/missing.h"
#include "qxvela/packed.h"

namespace {

// run_fit stores the TestProblem in options->owner before any run, so each callback can find its
// problem from the optimiser pointer alone.
TestProblem* problem_of(QxOptimizer* opt) { return static_cast<TestProblem*>(opt->options->owner); }

// This is the shared body of the three callbacks. Kind 1 writes only the objective, kind 2 also
// writes the gradient, and kind 3 also writes the packed Hessian. It returns 0 on success and 1
// when eval reports the objective missing. The point is read from options->start.
int32_t evaluate(QxOptimizer* opt, int kind) {
    TestProblem* pb = problem_of(opt);
    const int p = pb->p;
    const double* x = opt->options->start;
    // before_call gets the number of calls already recorded (0 on the first call). It runs before
    // any record is pushed, so a call that jumps away leaves no entry.
    if (pb->before_call) pb->before_call(static_cast<int>(pb->kinds.size()));
    // The mask 0xFFC0 drops MXCSR's six sticky exception-flag bits and keeps only the control bits
    // in force during the call.
    pb->modes.push_back(qx_mxcsr_read() & 0xFFC0u);
    pb->kinds.push_back(kind);
    pb->points.emplace_back(x, x + p);
    std::vector<double> g(p), h(static_cast<size_t>(p) * p);
    double f = 0.0;
    const bool ok = pb->eval(x, &f, g.data(), h.data());
    // With count_evaluations false, the counter keeps the 0 that run_fit wrote. A test uses this
    // to show the optimiser never counts on its own.
    if (pb->count_evaluations) ++opt->iteration->evaluations;
    if (!ok) {
        // What a failed evaluation can leave behind: garbage the optimiser must ignore.
        opt->point->objective = MISSING_INVALID;
        *opt->iteration->objective_out = MISSING_INVALID;
        for (int i = 0; i < p; ++i) opt->point->gradient[i] = 12345.0;
        return 1;
    }
    opt->point->objective = f;
    *opt->iteration->objective_out = f;
    // Only the lower triangle (j <= i) of the row-major Hessian is copied into packed storage. For
    // p = 2 that reads h[0], h[2] and h[3].
    if (kind >= 2)
        for (int i = 0; i < p; ++i) opt->point->gradient[i] = g[i];
    if (kind >= 3)
        for (int i = 0; i < p; ++i)
            for (int j = 0; j <= i; ++j) opt->hessian->packed[qx_packed_index(i, j)] = h[i * p + j];
    return 0;
}

int32_t cb_objective(QxOptimizer* opt) { return evaluate(opt, 1); }
int32_t cb_gradient(QxOptimizer* opt) { return evaluate(opt, 2); }
int32_t cb_hessian(QxOptimizer* opt) { return evaluate(opt, 3); }

}  // namespace

// The option overrides are written between InitOptions and ApplyOptions. The covariance requests
// run only after the main run, and release comes last.
FitResult run_fit(TestProblem& pb, const FitOptions& fo) {
    FitResult r;
    QxOptimizer* opt = qxhost_optimizer_create();
    QxOptimizerMethods* m = opt->methods;
    m->qxOptimizerReset(opt);
    opt->callbacks->objective = cb_objective;
    opt->callbacks->objective_gradient = cb_gradient;
    // Without a Hessian callback, only the objective and objective-plus-gradient callbacks are
    // installed.
    opt->callbacks->objective_gradient_hessian = pb.install_hessian ? cb_hessian : nullptr;
    m->qxOptimizerInitOptions(opt, opt->options);
    QxOptimizerOptions* o = opt->options;
    o->flags &= ~1u;
    o->flag_13 = 1;
    o->param_count = pb.p;
    o->limit_int_first = fo.max_iterations;
    o->limit_int_ninth = fo.max_evaluations;
    // When limits_missing is set, all eight doubles are set to MISSING_INVALID. epsilon is among
    // them, but it is written again from fo.epsilon just below.
    if (fo.limits_missing)
        for (double* v : {&o->limit_d0, &o->limit_e0, &o->limit_178, &o->limit_180, &o->limit_160, &o->limit_150,
                          &o->limit_148, &o->epsilon})
            *v = MISSING_INVALID;
    o->limit_tenth = static_cast<uint64_t>(fo.technique);
    o->epsilon = fo.epsilon;
    // Empty bounds are filled with ±kNoBound in the caller's problem, so tests can check every
    // trial point against pb.lower and pb.upper.
    if (pb.lower.empty()) pb.lower.assign(pb.p, -kNoBound);
    if (pb.upper.empty()) pb.upper.assign(pb.p, kNoBound);
    // o->start aims at r.x, so the point the run leaves there is the point returned.
    r.x = pb.start;
    o->start = r.x.data();
    o->lower = pb.lower.data();
    o->upper = pb.upper.data();
    o->owner = &pb;
    m->qxOptimizerApplyOptions(opt);
    o->applied |= QX_OPT_OPTIONS_APPLIED;
    opt->iteration->evaluations = 0;
    opt->iteration->counter = 0;
    r.status = with_traps([&] { return m->qxOptimizerRun(opt); });
    r.gradient_measure = opt->iteration->gradient_measure;
    r.relative_measure = opt->iteration->relative_measure;
    r.gradient.assign(opt->point->gradient, opt->point->gradient + pb.p);
    r.evaluations = opt->iteration->evaluations;
    // This is taken before the covariance requests, so it counts only the run's callback calls
    // while pb.kinds keeps growing.
    r.run_calls = static_cast<int32_t>(pb.kinds.size());
    if (fo.covariance) {
        o->covariance_request = 8;
        opt->covariance_mode = 2;
        // The step is written only when no Hessian callback exists.
        if (!pb.install_hessian) opt->flags->step = 1e-6;
        opt->flags->mode = 2;
        r.covariance_status = with_traps([&] { return m->qxOptimizerCovariance(opt); });
        const int64_t n = qx_packed_size(pb.p);
        // The packed result is copied before the confirming request, which works on the same
        // buffer.
        r.covariance.assign(opt->hessian->packed, opt->hessian->packed + n);
        opt->covariance_mode = 1;
        r.confirm_status = with_traps([&] { return m->qxOptimizerCovariance(opt); });
    }
    // The flag is read after the covariance requests, because the tests expect a request to set
    // it.
    r.flag = opt->flags->flag;
    m->qxOptimizerRelease(&opt);
    return r;
}
