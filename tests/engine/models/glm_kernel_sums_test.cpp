// The GLM kernel's sums against a row-by-row transcription of its documented
// algorithm: the same family and link slots in the same order, each row's
// updates added in row order with every product rounded before its sum. The
// objective, gradient and Hessian must have the same bits, and agree to
// rounding with the same updates made through the vector kernels (BLAS, which
// may fuse a multiply and an add).
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "common/bits.h"
#include "common/fp_trap_scope.h"
#include "common/table.h"
#include "engine/models/glm_kernel.h"
#include "glm_kernel_fixture.h"
#include "qxvela/codes.h"
#include "qxvela/missing.h"
#include "specfun/specfun.h"

namespace {

double add_product(double z, double x, double a) {
    volatile double product = x * a;
    return product + z;
}

struct Sums {
    double objective = 0.0;
    std::vector<double> gradient, hessian;
};

// Every row of `rows` is used (exclusion 0, frequency and weight positive,
// the response in the family's range); theta ends with the scale when
// has_scale is set.
void transcribe(GlmRows& rows, const std::vector<double>& theta, Sums* plain, Sums* vector_path) {
    ModelState& m = rows.model;
    const int32_t p = static_cast<int32_t>(theta.size());
    const int32_t q = m.has_scale ? p - 1 : p;
    const double phi = m.has_scale ? theta[q] : 1.0;
    const double g = m.family == FAMILY_GAMMA ? 1.0 / phi : phi;
    const double sign = m.family == FAMILY_GAMMA ? -1.0 : 1.0;
    const int32_t width = kRowX + rows.columns;
    for (Sums* s : {plain, vector_path}) {
        s->gradient.assign(p, 0.0);
        s->hessian.assign(static_cast<size_t>(p) * (p + 1) / 2, 0.0);
    }
    FpTrapScope traps;
    for (size_t r = 0; r * width < rows.rows.size(); ++r) {
        const double* row = &rows.rows[r * width];
        const double y = row[kRowY], f = row[kRowFrequency], w = row[kRowWeight];
        std::vector<double> x;
        double eta = 0.0;
        for (int32_t k = 0; k < rows.columns; ++k) {
            if (rows.aliasing[k] != '1') continue;
            eta += theta[x.size()] * row[kRowX + k];
            x.push_back(row[kRowX + k]);
        }
        eta += 0.0;
        const double mu = m.link_methods.inverse_link(eta);
        GlmObservation obs{};
        obs.scale = phi;
        obs.epsilon = m.epsilon;
        obs.mean = mu;
        obs.response = y;
        obs.inverse_weight = 1.0 / w;
        obs.weight = w;
        const FamilyMethods& fam = m.family_methods;
        const double term = fam.neg_loglik(&obs);
        (void)fam.pearson(&obs);
        (void)fam.deviance(&obs);
        const double m1 = m.link_methods.dmu_deta(mu);
        double a = 0.0, b = 0.0;
        if (m.canonical_link) {
            const double yy = (m.family == FAMILY_BINOMIAL) ? (y != 0.0 ? 1.0 : 0.0) : y;
            a = sign * (yy - mu) * w / g;
            b = -sign * w * m1 / g;
        } else {
            const double u1 = fam.d_mu(&obs), u2 = fam.d2_mu(&obs), m2 = m.link_methods.d2mu_deta2(mu);
            a = -m1 * u1;
            b = -(m1 * m1 * u2 + u1 * m2);
        }
        const double s = m.has_scale ? -m1 * fam.d2_mu_scale(&obs) : 0.0;
        const double d_scale = m.has_scale ? fam.d_scale(&obs) : 0.0;
        const double d2_scale = m.has_scale ? fam.d2_scale(&obs) : 0.0;
        plain->objective += f * -term;

        // Plain: each product rounded, then added.
        double* gp = plain->gradient.data();
        double* hp = plain->hessian.data();
        if (f * a != 0.0)
            for (int32_t j = 0; j < q; ++j) gp[j] = add_product(gp[j], x[j], f * a);
        if (m.has_scale && f * s != 0.0)
            for (int32_t j = 0; j < q; ++j) hp[q * (q + 1) / 2 + j] = add_product(hp[q * (q + 1) / 2 + j], x[j], f * s);
        for (int32_t i = 0; i < q && f * b != 0.0; ++i) {
            if (x[i] == 0.0) continue;
            const double wi = f * b * x[i];
            for (int32_t j = 0; j <= i && wi != 0.0; ++j) hp[i * (i + 1) / 2 + j] = add_product(hp[i * (i + 1) / 2 + j], x[j], wi);
        }
        if (m.has_scale) {
            gp[q] -= f * d_scale;
            hp[q * (q + 1) / 2 + q] -= f * d2_scale;
        }

        // The vector kernels, as the kernel called them row by row.
        double* gv = vector_path->gradient.data();
        double* hv = vector_path->hessian.data();
        sf_vec_axpy(gv, gv, x.data(), q, f * a);
        if (m.has_scale) sf_vec_axpy(hv + q * (q + 1) / 2, hv + q * (q + 1) / 2, x.data(), q, f * s);
        sf_packed_rank1_update(x.data(), q, f * b, hv);
        if (m.has_scale) {
            gv[q] -= f * d_scale;
            hv[q * (q + 1) / 2 + q] -= f * d2_scale;
        }
    }
    vector_path->objective = plain->objective;
}

TEST(GlmKernelSums, HaveTheBitsOfTheRowByRowTranscription) {
    // 14 design columns (one aliased, holding a missing value) and 300 rows:
    // several blocks of staged rows, frequencies 1 to 3, weights 0.5 to 2.
    struct Case {
        int32_t family, link;
        double scale;
    };
    const Case cases[] = {
        {FAMILY_BINOMIAL, LINK_LOGIT, 0.0},      {FAMILY_NORMAL, LINK_IDENTITY, 0.8},
        {FAMILY_GAMMA, LINK_LOG, 1.7},           {FAMILY_POISSON, LINK_LOG, 0.0},
        {FAMILY_BINOMIAL, LINK_PROBIT, 0.0},     {FAMILY_NEGATIVE_BINOMIAL, LINK_LOG, 0.4},
        {FAMILY_GAMMA, LINK_RECIPROCAL, 1.7},
    };
    // Also with every column estimable, where the kernels take the design
    // values without the aliasing pattern.
    for (const bool aliased : {true, false}) {
        SCOPED_TRACE(aliased ? "column 6 aliased" : "no column aliased");
        for_each_case(cases, [aliased](const Case& c) {
            constexpr int32_t kColumns = 14;
            GlmRows rows(c.family, c.link, kColumns);
            if (aliased) rows.aliasing[6] = '0';
            rows.model.has_scale = c.scale > 0.0 ? 1 : 0;
            std::mt19937_64 gen(4242 + c.family * 31 + c.link);
            std::normal_distribution<double> normal;
            std::uniform_real_distribution<double> u(0.0, 1.0);
            for (int i = 0; i < 300; ++i) {
                std::vector<double> x(kColumns);
                x[0] = 1.0;
                for (int32_t k = 1; k < kColumns; ++k) x[k] = (i % 9 == 2 && k % 4 == 1) ? 0.0 : 0.3 * normal(gen);
                if (aliased) x[6] = MISSING_INVALID;
                double y = 0.0;
                switch (c.family) {
                case FAMILY_BINOMIAL: y = u(gen) < 0.4 ? 1.0 : 0.0; break;
                case FAMILY_NORMAL: y = normal(gen); break;
                case FAMILY_POISSON:
                case FAMILY_NEGATIVE_BINOMIAL: y = std::floor(4.0 * u(gen)); break;
                default: y = 0.3 + 2.0 * u(gen); break;
                }
                rows.add(y, x, 1.0 + std::floor(3.0 * u(gen)), 0.5 + 1.5 * u(gen));
            }
            std::vector<double> theta(aliased ? kColumns - 1 : kColumns, 0.02);
            theta[0] = c.link == LINK_RECIPROCAL ? 1.0 : (c.link == LINK_LOG ? 0.2 : -0.3);
            if (c.scale > 0.0) theta.push_back(c.scale);
            Sums plain, vector_path;
            transcribe(rows, theta, &plain, &vector_path);
            const KernelEval ours = rows.evaluate(JOB_HESSIAN, theta);
            ASSERT_EQ(ours.status, ENG_KERNEL_OK);
            EXPECT_TRUE(SameBits(ours.objective, plain.objective));
            auto check = [](const std::vector<double>& got, const std::vector<double>& bits,
                            const std::vector<double>& near) {
                ASSERT_EQ(got.size(), bits.size());
                for (size_t i = 0; i < got.size(); ++i) {
                    EXPECT_TRUE(SameBits(got[i], bits[i])) << "element " << i << ": " << got[i] << " vs " << bits[i];
                    EXPECT_LE(std::fabs(got[i] - near[i]), 1e-13 * std::fmax(std::fabs(near[i]), 1.0))
                        << "element " << i;
                }
            };
            check(ours.gradient, plain.gradient, vector_path.gradient);
            check(ours.hessian, plain.hessian, vector_path.hessian);
            const KernelEval gradient_only = rows.evaluate(JOB_GRADIENT, theta);
            check(gradient_only.gradient, plain.gradient, vector_path.gradient);
        });
    }
}

}  // namespace
