/*
 * Reads the wanted columns of a CSV file into memory, one vector of doubles per column, through
 * libcsv's callbacks. on_field first gathers the header's names. At the first row end, on_row
 * calls start_columns, which maps each header position to its wanted slot. From then on, each
 * field at a mapped position is parsed and appended to its column, and on_row counts only rows
 * whose field count matches the header. Because the callbacks cannot throw through C, they record
 * the first error in Reader::error. read_csv_columns raises it after each chunk and after
 * csv_fini.
 */
#include "tools/qxmed/csv_columns.h"

#include <csv.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

#include <fmt/core.h>

#include "tools/qxmed/user_error.h"

namespace {

// What the parser's callbacks fill. They cannot throw through the C parser,
// so the first error is kept and raised after the parse call returns.
struct Reader {
    const std::vector<std::string>* wanted;
    CsvColumns* out;
    std::vector<std::string> header;
    std::vector<int32_t> slot_of_field;  // header field -> wanted slot, or -1
    bool in_header = true;
    int64_t field = 0;
    std::string error;
};

bool is_missing_text(const char* s, size_t n) {
    // Empty text, "NA" and "." are missing and become NaN rather than errors.
    return n == 0 || (n == 2 && s[0] == 'N' && s[1] == 'A') || (n == 1 && s[0] == '.');
}

double parse_number(const char* s, size_t n, bool& ok) {
    // A trailing carriage return is also trimmed, so a line ending in CR LF still parses: " 2.5\r"
    // becomes "2.5".
    while (n > 0 && (*s == ' ' || *s == '\t')) { ++s; --n; }
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\r')) --n;
    if (is_missing_text(s, n)) { ok = true; return std::numeric_limits<double>::quiet_NaN(); }
    // from_chars accepts no leading plus sign, so it is skipped here.
    if (n > 0 && *s == '+') { ++s; --n; }
    double v = 0.0;
    auto [end, ec] = std::from_chars(s, s + n, v);
    // The whole text must be consumed and the value finite, so "3x", "inf" and an out-of-range
    // "1e999" are refused.
    ok = ec == std::errc() && end == s + n && std::isfinite(v);
    return v;
}

void on_field(void* text, size_t length, void* data) {
    auto* r = static_cast<Reader*>(data);
    // Once an error is recorded, every later field is ignored until the caller throws.
    if (!r->error.empty()) return;
    const char* s = static_cast<const char*>(text);
    const int64_t f = r->field++;
    if (r->in_header) {
        r->header.emplace_back(s ? s : "", s ? length : 0);
        return;
    }
    // A field past the header's width is dropped here; on_row then refuses the row for its count.
    if (f >= static_cast<int64_t>(r->slot_of_field.size())) return;  // ragged row, caught at its end
    const int32_t slot = r->slot_of_field[f];
    if (slot < 0) return;
    bool ok = false;
    double v = parse_number(s ? s : "", s ? length : 0, ok);
    if (!ok) {
        // out->rows counts the finished data rows, so rows + 1 names the current one from 1.
        r->error = fmt::format("row {}, column '{}': '{}' is not a number", r->out->rows + 1, r->header[f],
                               std::string(s ? s : "", s ? length : 0));
        return;
    }
    r->out->values[slot].push_back(v);
}

void start_columns(Reader* r) {
    // Header fields that no wanted name matches keep -1 and are skipped when read.
    r->slot_of_field.assign(r->header.size(), -1);
    for (size_t w = 0; w < r->wanted->size(); ++w) {
        int64_t found = -1;
        for (size_t h = 0; h < r->header.size(); ++h)
            if (r->header[h] == (*r->wanted)[w]) { found = static_cast<int64_t>(h); break; }
        if (found < 0) {
            r->error = fmt::format("unknown column '{}'", (*r->wanted)[w]);
            return;
        }
        r->slot_of_field[found] = static_cast<int32_t>(w);
    }
}

void on_row(int, void* data) {
    auto* r = static_cast<Reader*>(data);
    if (!r->error.empty()) return;
    // The count must be taken before the reset, because the next row's fields start from 0.
    const int64_t fields = r->field;
    r->field = 0;
    if (r->in_header) {
        r->in_header = false;
        start_columns(r);
        return;
    }
    if (fields != static_cast<int64_t>(r->header.size())) {
        r->error = fmt::format("row {} has {} fields, the header has {}", r->out->rows + 1, fields, r->header.size());
        return;
    }
    // Only a complete row whose width matches the header is counted.
    ++r->out->rows;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

CsvColumns read_csv_columns(const std::string& path, const std::vector<std::string>& wanted) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) throw UserError(fmt::format("cannot open '{}'", path));
    CsvColumns out;
    out.names = wanted;
    out.values.resize(wanted.size());
    Reader reader{&wanted, &out, {}, {}, true, 0, {}};
    csv_parser parser;
    if (csv_init(&parser, CSV_APPEND_NULL) != 0) throw UserError("cannot start the CSV parser");
    // The guard calls csv_free on the parser whichever way the function leaves.
    std::unique_ptr<csv_parser, void (*)(csv_parser*)> guard(&parser, csv_free);
    std::vector<char> buffer(1 << 20);
    size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), file.get())) > 0) {
        // libcsv returns fewer bytes than it was given when it hits a parse error.
        if (csv_parse(&parser, buffer.data(), got, on_field, on_row, &reader) != got)
            throw UserError(fmt::format("{}: {}", path, csv_strerror(csv_error(&parser))));
        if (!reader.error.empty()) throw UserError(fmt::format("{}: {}", path, reader.error));
    }
    if (std::ferror(file.get())) throw UserError(fmt::format("cannot read '{}'", path));
    // csv_fini delivers the last field and row of a file that has no final line end.
    csv_fini(&parser, on_field, on_row, &reader);
    if (!reader.error.empty()) throw UserError(fmt::format("{}: {}", path, reader.error));
    // Still in the header means no line ever ended, so the file had no header row.
    if (reader.in_header) throw UserError(fmt::format("{}: the file is empty", path));
    if (out.rows == 0) throw UserError(fmt::format("{}: no data rows", path));
    return out;
}
