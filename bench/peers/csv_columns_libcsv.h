// The peer of the CSV benchmark: qxmed's reader as it was, the C parser
// (libcsv) calling back for every field in 64 KB chunks, each number read by
// from_chars (strtod for one out of its range) into a vector per column, the
// rows handed on only after the whole file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CsvColumns {
    std::vector<std::string> names;           // as asked for
    std::vector<std::vector<double>> values;  // one vector per name; NaN = missing
    int64_t rows = 0;                         // data rows read
};

// Empty fields, "NA" and "." are missing values. Throws UserError for a file
// that cannot be read, an unknown column, a ragged row, a value that is not a
// number (naming its row and column) and a file without data rows.
CsvColumns read_csv_columns(const std::string& path, const std::vector<std::string>& wanted);
