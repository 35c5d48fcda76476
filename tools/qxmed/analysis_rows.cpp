/*
 * Turns each CSV row that read_csv delivers into a row of the layout through RowMaker and passes
 * it to a RowDestination. RowSink chooses one of two paths when the header is read. The direct
 * path hands each row over as soon as it is made. The kept path buffers every made row and hands
 * them all over once reading ends. In both paths in.file_rows stays parallel to the rows handed
 * over. read_analysis_rows fixes the order of calls: read, then finish, then hand over the kept
 * rows.
 */
#include "tools/qxmed/analysis_rows.h"

#include <algorithm>
#include <numeric>
#include <vector>

#include <fmt/core.h>

#include "qxvela/codes.h"
#include "tools/qxmed/csv_reader.h"
#include "tools/qxmed/memory_error.h"
#include "tools/qxmed/message_text.h"
#include "tools/qxmed/user_error.h"

namespace {

class RowSink : public CsvRowSink {
public:
    RowSink(const Options& options, AnalysisInput& in, RowDestination& to)
        : in_(in), to_(to), maker_(in, options), width_(static_cast<size_t>(in.descriptor.values_per_row)),
          row_(width_), ordered_(in.outcome.family == FAMILY_PROPORTIONAL_HAZARDS) {}

    void start(int64_t max_rows) override {
        // Direct only when the file's line-end count is known (a pipe gives -1) and no Cox
        // ordering is needed.
        direct_ = max_rows >= 0 && !ordered_;
        if (direct_) {
            capacity_ = max_rows;
            to_.open(max_rows);
        }
    }

    void row(int64_t r, const double* values) override {
        if (direct_) {
            if (!maker_.make(r, values, row_.data())) return;
            // More rows than the file had line ends: it grew while it was read.
            if (in_.row_count > capacity_)
                throw UserError(fmt::format("{} changed while it was read", escape_text(in_.path)));
            to_.add(row_.data(), r);
            keep_file_row(r);
            return;
        }
        const size_t at = kept_.size();
        // Room for one more row is made before make writes into it; a dropped row is cut back off
        // below.
        grow_buffer(kept_, at + width_, "keeping the rows of the file");
        if (!maker_.make(r, values, kept_.data() + at)) {
            kept_.resize(at);
            return;
        }
        keep_file_row(r);
    }

    // The kept rows, in their order.
    void hand_over_kept() {
        if (direct_) return;
        const size_t n = in_.file_rows.size();
        std::vector<size_t> order(n);
        std::iota(order.begin(), order.end(), size_t{0});
        if (ordered_) {
            const double* rows = kept_.data();
            const size_t w = width_;
            // Descending by each row's first value; the stable sort keeps tied rows in file order.
            // For example, first values 3, 5, 3 give the order 1, 0, 2.
            std::stable_sort(order.begin(), order.end(),
                             [&](size_t x, size_t y) { return rows[x * w] > rows[y * w]; });
        }
        std::vector<int64_t> file_rows(n);
        to_.open(static_cast<int64_t>(n));
        for (size_t i = 0; i < n; ++i) {
            // file_rows is permuted the same way so messages still name the right file row.
            file_rows[i] = in_.file_rows[order[i]];
            to_.add(kept_.data() + order[i] * width_, file_rows[i]);
        }
        in_.file_rows = std::move(file_rows);
        // Swapping with an empty vector releases the kept rows' memory, which resize alone would
        // not.
        std::vector<double>().swap(kept_);
    }

    RowMaker& maker() { return maker_; }

private:
    void keep_file_row(int64_t r) {
        grow_buffer(in_.file_rows, in_.file_rows.size() + 1, "the rows' numbers");
        in_.file_rows.back() = r;
    }

    AnalysisInput& in_;
    RowDestination& to_;
    RowMaker maker_;
    size_t width_;
    std::vector<double> row_;
    bool ordered_;
    bool direct_ = false;
    int64_t capacity_ = 0;
    std::vector<double> kept_;
};

}  // namespace

void read_analysis_rows(const Options& options, AnalysisInput& in, RowDestination& to) {
    RowSink sink(options, in, to);
    const int64_t rows = read_csv(options.data, used_columns(options), sink);
    // finish runs before the kept rows are handed over, so a file with no row left throws before
    // the destination is opened.
    sink.maker().finish(rows);
    sink.hand_over_kept();
}
