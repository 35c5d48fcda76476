#include "bench/peers/csv_columns_libcsv.h"

#include <csv.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <numeric>
#include <optional>
#include <string_view>

#include <fmt/core.h>

#include "tools/qxmed/message_text.h"
#include "tools/qxmed/user_error.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

bool is_missing_text(std::string_view text) {
    text = trim_blanks(text);
    return text.empty() || text == "NA" || text == ".";
}

// Every number by from_chars, as the reader read them.
bool read_number(std::string_view text, double& value) {
    text = trim_blanks(text);
    if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
    if (text.empty()) return false;
    double v = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (end != text.data() + text.size()) return false;
    if (ec == std::errc::result_out_of_range) {
        const std::string copy(text);
        v = std::strtod(copy.c_str(), nullptr);
        if (std::isinf(v)) return false;
    } else if (ec != std::errc()) {
        return false;
    }
    if (!std::isfinite(v)) return false;
    value = v;
    return true;
}

// Limits that keep a file which is not a table (a device, a binary file, one
// endless line) from growing the reader without bound.
constexpr size_t MAX_FIELD_BYTES = size_t{1} << 20;
constexpr size_t MAX_LINE_BYTES = size_t{64} << 20;
constexpr size_t CHUNK_BYTES = size_t{64} << 10;

// The header's names in one block of text, so that a header of many short
// names costs little more than its bytes.
struct HeaderNames {
    std::string text;
    std::vector<size_t> ends;

    size_t size() const { return ends.size(); }
    std::string_view operator[](size_t i) const {
        const size_t begin = i == 0 ? 0 : ends[i - 1];
        return std::string_view(text).substr(begin, ends[i] - begin);
    }
    void add(std::string_view name) {
        text.append(name);
        ends.push_back(text.size());
    }
};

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
    if (!is_missing_text(s) && !read_number(s, v)) {
        r->error = fmt::format("row {}, column {}: {} is not a number", r->out->rows + 1, quote_text(r->header[f]),
                               quote_text(s));
        return;
    }
    r->out->values[slot].push_back(v);
}

// The first name the header gives twice, in header order.
std::optional<std::string_view> first_duplicate(const HeaderNames& header) {
    std::vector<uint32_t> order(header.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return header[a] < header[b]; });
    size_t first = header.size();  // the earliest second occurrence
    for (size_t i = 1; i < order.size(); ++i)
        if (header[order[i]] == header[order[i - 1]]) first = std::min<size_t>(first, order[i]);
    if (first == header.size()) return std::nullopt;
    return header[first];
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
