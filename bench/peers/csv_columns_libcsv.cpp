#include "bench/peers/csv_columns_libcsv.h"

#include <csv.h>
#include <sys/stat.h>

#include <cstdio>
#include <limits>
#include <memory>
#include <string_view>

#include <fmt/core.h>

#include "tools/qxmed/header_names.h"
#include "tools/qxmed/message_text.h"
#include "tools/qxmed/number_text.h"
#include "tools/qxmed/user_error.h"

namespace {

// Limits that keep a file which is not a table (a device, a binary file, one
// endless line) from growing the reader without bound.
constexpr size_t MAX_FIELD_BYTES = size_t{1} << 20;
constexpr size_t MAX_LINE_BYTES = size_t{64} << 20;
constexpr size_t CHUNK_BYTES = size_t{64} << 10;

// What the parser's callbacks fill. They cannot throw through the C parser,
// so the first error is kept and raised after the parse call returns.
struct Reader {
    const std::vector<std::string>* wanted;
    CsvColumns* out;
    HeaderNames header;
    std::vector<int32_t> slot_of_field;  // header field -> wanted slot, or -1
    bool in_header = true;
    int64_t field = 0;
    size_t line_bytes = 0;  // the current row's fields so far, with their separators
    std::string error;
};

std::string row_name(const Reader& r) {
    return r.in_header ? std::string("the header") : fmt::format("row {}", r.out->rows + 1);
}

// A field or a row past its limit, complete or still being read.
void check_limits(Reader* r, size_t field_bytes) {
    if (!r->error.empty()) return;
    if (field_bytes > MAX_FIELD_BYTES)
        r->error = fmt::format("a field of {} is longer than 1 MB", row_name(*r));
    else if (r->line_bytes + field_bytes > MAX_LINE_BYTES)
        r->error = fmt::format("{} is longer than 64 MB", row_name(*r));
}

void on_field(void* text, size_t length, void* data) {
    auto* r = static_cast<Reader*>(data);
    check_limits(r, length);
    if (!r->error.empty()) return;
    r->line_bytes += length + 1;
    const std::string_view s(text ? static_cast<const char*>(text) : "", text ? length : 0);
    const int64_t f = r->field++;
    if (r->in_header) {
        r->header.add(s);
        return;
    }
    if (f >= static_cast<int64_t>(r->slot_of_field.size())) return;  // ragged row, caught at its end
    const int32_t slot = r->slot_of_field[f];
    if (slot < 0) return;
    double v = std::numeric_limits<double>::quiet_NaN();
    if (!is_missing_text(s) && !read_number_general(s, v)) {
        r->error = fmt::format("row {}, column {}: {} is not a number", r->out->rows + 1, quote_text(r->header[f]),
                               quote_text(s));
        return;
    }
    r->out->values[slot].push_back(v);
}

void start_columns(Reader* r) {
    if (const auto twice = first_duplicate(r->header)) {
        r->error = fmt::format("the header names column {} twice", quote_text(*twice));
        return;
    }
    r->slot_of_field.assign(r->header.size(), -1);
    for (size_t w = 0; w < r->wanted->size(); ++w) {
        int64_t found = -1;
        for (size_t h = 0; h < r->header.size(); ++h)
            if (r->header[h] == (*r->wanted)[w]) { found = static_cast<int64_t>(h); break; }
        if (found < 0) {
            r->error = fmt::format("unknown column {}", quote_text((*r->wanted)[w]));
            return;
        }
        r->slot_of_field[found] = static_cast<int32_t>(w);
    }
}

void on_row(int, void* data) {
    auto* r = static_cast<Reader*>(data);
    if (!r->error.empty()) return;
    const int64_t fields = r->field;
    r->field = 0;
    r->line_bytes = 0;
    if (r->in_header) {
        start_columns(r);
        r->in_header = false;
        return;
    }
    if (fields != static_cast<int64_t>(r->header.size())) {
        r->error = fmt::format("row {} has {} fields, the header has {}", r->out->rows + 1, fields, r->header.size());
        return;
    }
    ++r->out->rows;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Only a regular file or a pipe is read: a device or a directory is no table.
void check_file_kind(std::FILE* file, const std::string& path) {
    struct stat info {};
    if (fstat(fileno(file), &info) != 0) throw UserError(fmt::format("cannot read '{}'", escape_text(path)));
    if (!S_ISREG(info.st_mode) && !S_ISFIFO(info.st_mode))
        throw UserError(fmt::format("'{}' is not a regular file or a pipe", escape_text(path)));
}

}  // namespace

CsvColumns read_csv_columns(const std::string& path, const std::vector<std::string>& wanted) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) throw UserError(fmt::format("cannot open '{}'", escape_text(path)));
    check_file_kind(file.get(), path);
    CsvColumns out;
    out.names = wanted;
    out.values.resize(wanted.size());
    Reader reader{&wanted, &out, {}, {}, true, 0, 0, {}};
    csv_parser parser;
    if (csv_init(&parser, CSV_APPEND_NULL) != 0) throw UserError("cannot start the CSV parser");
    std::unique_ptr<csv_parser, void (*)(csv_parser*)> guard(&parser, csv_free);
    // The parser grows its field buffer by one block at a time; blocks of a
    // chunk's size keep a long field from costing a reallocation per 128 bytes.
    csv_set_blk_size(&parser, CHUNK_BYTES);
    const auto fail = [&](const std::string& what) { return UserError(fmt::format("{}: {}", escape_text(path), what)); };
    std::vector<char> buffer(CHUNK_BYTES);
    size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), file.get())) > 0) {
        if (csv_parse(&parser, buffer.data(), got, on_field, on_row, &reader) != got)
            throw fail(csv_strerror(csv_error(&parser)));
        // The field being read is still in the parser's buffer.
        check_limits(&reader, parser.entry_pos);
        if (!reader.error.empty()) throw fail(reader.error);
    }
    if (std::ferror(file.get())) throw UserError(fmt::format("cannot read '{}'", escape_text(path)));
    csv_fini(&parser, on_field, on_row, &reader);
    if (!reader.error.empty()) throw fail(reader.error);
    if (reader.in_header) throw fail("the file is empty");
    if (out.rows == 0) throw fail("no data rows");
    return out;
}
