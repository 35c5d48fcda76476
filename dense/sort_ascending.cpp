#include "dense/sort_ascending.h"

#include <algorithm>
#include <utility>

namespace {

// Ranges shorter than this are finished by insertion alone.
constexpr int kShortRange = 8;
// Ranges longer than this take the ninther as pivot.
constexpr int kNintherFrom = 41;
// The smaller part is always worked first, so the stack depth is at most
// log2 of the order; 64 entries cover every int order.
constexpr int kStackSize = 64;

// Flags a range carries: 0 when its partition had to exchange a value below
// the pivot with one above it (the data looked unordered), 2 when it did not.
constexpr int kDisordered = 0;
constexpr int kOrdered = 2;

struct Range {
    int lo, cnt, flag;
};

class Sorter {
public:
    explicit Sorter(double* d) : d_(d) {}

    void run(int n) {
        Range cur{0, n, kOrdered};
        int budget = n >= kShortRange ? 1 : 64;
        bool insert = true;
        for (;;) {
            if (insert && insertion_pass(cur, budget)) {
                if (depth_ == 0) return;
                cur = stack_[--depth_];
                insert = take_up(cur, budget);
                continue;
            }
            cur = partition(cur);
            insert = take_up(cur, budget);
        }
    }

private:
    void swap(int i, int j) { std::swap(d_[i], d_[j]); }

    // Budget of a range taken up; false when it is to be partitioned at once.
    static bool take_up(const Range& r, int& budget) {
        if (r.cnt < kShortRange) {
            budget = 64;
            return true;
        }
        if (r.flag == kDisordered) return false;
        budget = r.cnt;
        return true;
    }

    // True when the range ended sorted; false when the budget ran out.
    bool insertion_pass(const Range& r, int& budget) {
        for (int i = r.lo + 1; i < r.lo + r.cnt; ++i) {
            for (int j = i; j > r.lo && d_[j - 1] > d_[j]; --j) {
                swap(j - 1, j);
                if (--budget == 0) return false;
            }
        }
        return true;
    }

    int med3(int x, int y, int z) const {
        int small, large;
        if (d_[y] > d_[x]) {
            small = x;
            large = y;
        } else if (d_[x] > d_[y]) {
            small = y;
            large = x;
        } else {
            return y;
        }
        if (!(d_[large] > d_[z])) return large;
        if (!(d_[small] > d_[z])) return z;
        return small;
    }

    // Partitions r around a pivot, pushes the larger part and returns the
    // smaller one, both with the partition's flag.
    Range partition(const Range& r) {
        const int lo = r.lo, cnt = r.cnt, hi = lo + cnt - 1, mid = lo + cnt / 2, end = lo + cnt;
        int pivot;
        if (cnt < kNintherFrom) {
            pivot = med3(lo, mid, hi);
        } else {
            int s = cnt / 8;
            pivot = med3(med3(lo, lo + s, lo + 2 * s), med3(mid - s, mid, mid + s), med3(hi - 2 * s, hi - s, hi));
        }
        swap(lo, pivot);
        const double pv = d_[lo];
        int pa = lo + 1, pb = lo + 1, pc = hi, pd = hi;
        int flag = kOrdered;
        for (;;) {
            while (pb <= pc) {
                if (pv > d_[pb]) {
                    ++pb;
                } else if (d_[pb] > pv) {
                    break;
                } else {
                    swap(pa++, pb++);
                }
            }
            bool restart = false;
            while (pb <= pc) {
                if (pv > d_[pc]) {
                    swap(pb++, pc--);
                    flag = kDisordered;
                    restart = true;
                    break;
                }
                if (d_[pc] > pv) {
                    --pc;
                } else {
                    swap(pc--, pd--);
                }
            }
            if (!restart) break;
        }
        // Move the runs equal to the pivot from both ends into the middle.
        int k = std::min(pa - lo, pb - pa);
        for (int t = 0; t < k; ++t) swap(lo + t, pb - k + t);
        k = std::min(pd - pc, end - pd - 1);
        for (int t = 0; t < k; ++t) swap(pb + t, end - k + t);

        Range lower{lo, pb - pa, flag};
        Range upper{end - (pd - pc), pd - pc, flag};
        if (lower.cnt > upper.cnt) {
            stack_[depth_++] = lower;
            return upper;
        }
        stack_[depth_++] = upper;
        return lower;
    }

    double* d_;
    Range stack_[kStackSize];
    int depth_ = 0;
};

}  // namespace

void dla_sort_ascending(int n, double* d) {
    if (n < 2) return;
    Sorter(d).run(n);
}
