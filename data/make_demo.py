#!/usr/bin/python3
"""Writes demo.csv: a simulated mediation study for qxmed's demonstration.

3000 people; binary exposure `treat`, continuous mediator `marker`, binary
outcome `event`, covariates `age` (centred, in decades) and `sex` (0/1).
Twelve markers are blanked out so that the analysis shows how rows with a
missing value are left out. Run: /usr/bin/python3 data/make_demo.py > data/demo.csv
"""
import sys

import numpy as np

SEED = 20261214
N = 3000


def main():
    rng = np.random.default_rng(SEED)
    age = rng.normal(0.0, 1.0, N)
    sex = rng.binomial(1, 0.45, N)
    p_treat = 1.0 / (1.0 + np.exp(-(-0.2 + 0.3 * age + 0.2 * sex)))
    treat = rng.binomial(1, p_treat)
    marker = 1.0 + 0.8 * treat + 0.3 * age - 0.2 * sex + rng.normal(0.0, 1.0, N)
    eta = -1.5 + 0.4 * treat + 0.5 * marker + 0.2 * treat * marker + 0.3 * age + 0.2 * sex
    event = rng.binomial(1, 1.0 / (1.0 + np.exp(-eta)))
    blank = set(rng.choice(N, 12, replace=False).tolist())

    out = sys.stdout
    out.write("id,age,sex,treat,marker,event\n")
    for i in range(N):
        m = "" if i in blank else f"{marker[i]:.4f}"
        out.write(f"{i + 1},{age[i]:.3f},{sex[i]},{treat[i]},{m},{event[i]}\n")


if __name__ == "__main__":
    main()
