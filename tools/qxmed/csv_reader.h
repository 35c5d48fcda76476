// Reading the columns an analysis needs from a CSV file with a header line,
// row by row: each data row's values reach the caller as soon as the row is
// read, so that nothing holds the file's numbers but the caller.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the reader hands on.
class CsvRowSink {
public:
    virtual ~CsvRowSink() = default;
    // Once, after the header: at most how many data rows follow, or -1 when
    // that cannot be known before reading them (a pipe).
    virtual void start(int64_t max_rows) = 0;
    // Data row `row` (0 for the first after the header): one value per wanted
    // column, in the order asked for; NaN for a missing value, and an infinity
    // where the cell says Inf or -Inf.
    virtual void row(int64_t row, const double* values) = 0;
};

// Empty fields, "NA" and "." are missing values. Throws UserError for a file
// that cannot be read, an unknown column, a ragged row, a value that is not a
// number (naming its row and column), an over-long field or line and a file
// without data rows. Returns the number of data rows.
int64_t read_csv(const std::string& path, const std::vector<std::string>& wanted, CsvRowSink& sink);

// The same text of fields as the reader splits them, for tests: every row,
// header first, as its fields.
std::vector<std::vector<std::string>> split_csv_text(const std::string& text);
