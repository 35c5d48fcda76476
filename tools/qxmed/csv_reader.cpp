#include "tools/qxmed/csv_reader.h"

#include <emmintrin.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <fmt/core.h>

#include "tools/qxmed/header_names.h"
#include "tools/qxmed/memory_error.h"
#include "tools/qxmed/message_text.h"
#include "tools/qxmed/number_text.h"
#include "tools/qxmed/user_error.h"

namespace {

// Limits that keep a file which is not a table (a device, a binary file, one
// endless line) from growing the reader without bound.
constexpr size_t MAX_FIELD_BYTES = size_t{1} << 20;
constexpr size_t MAX_LINE_BYTES = size_t{64} << 20;
constexpr size_t CHUNK_BYTES = size_t{1} << 20;
constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

// What the file's text breaks: the caller adds the file's name.
struct FileContentError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The system's reason for the last failed call, as the end of a sentence
// ("no such file or directory"): qxmed keeps the C locale, whose texts are
// English.
std::string system_reason(int error) {
    std::string text = std::strerror(error);
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

// A wanted column the header does not name; a header that is one field
// holding a semicolon or a tab is a file with another separator.
std::string unknown_column_text(const std::string& wanted, const HeaderNames& header) {
    const std::string text = "unknown column " + quote_text(wanted);
    const std::optional<char> separator = other_separator(header);
    if (!separator) return text;
    const char* name = *separator == ';' ? "semicolons" : "tabs";
    return fmt::format("{}: the header is one field holding {}; the file seems to separate its fields with {}, not "
                       "commas",
                       text, name, name);
}

bool is_space(char c) { return c == ' ' || c == '\t'; }
bool is_line_end(char c) { return c == '\r' || c == '\n'; }

// The buffer holds this many bytes past its end, so that a search may read
// a whole vector there.
constexpr size_t SLACK_BYTES = 16;

// The first byte from p on that ends an unquoted field (a comma, a carriage
// return or a line feed), or end; 16 bytes at a time.
const char* field_end(const char* p, const char* end) {
    const __m128i comma = _mm_set1_epi8(','), cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
    for (; p < end; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, comma), _mm_or_si128(_mm_cmpeq_epi8(v, cr),
                                                                                  _mm_cmpeq_epi8(v, lf)));
        const int mask = _mm_movemask_epi8(hit);
        if (mask != 0) return std::min(p + __builtin_ctz(static_cast<unsigned>(mask)), end);
    }
    return end;
}

// The fields of CSV text fed to it in pieces, split as the common C parser
// (libcsv, in its default mode) splits them: fields end at commas, rows at a
// carriage return or a line feed, and lines without a field are skipped;
// spaces and tabs around an unquoted field are dropped; a field that starts
// with a double quote runs to a closing quote followed by a comma or a line
// end, with "" standing for one quote, and keeps any other character as it
// comes, a quote that closes nothing included.
//
// The bytes of the row being read stay in the buffer until it ends, so an
// unquoted field reaches the handler as a view of them, without a copy; a
// quoted one is unescaped into a text of its own.
class Tokenizer {
public:
    // Room for `bytes` more bytes at the end of the buffer: the bytes of the
    // rows already handed on are dropped first.
    char* space(size_t bytes) {
        if (row_start_ > 0) {
            std::memmove(buffer_.data(), buffer_.data() + row_start_, end_ - row_start_);
            end_ -= row_start_;
            pos_ -= row_start_;
            field_start_ -= std::min(field_start_, row_start_);
            row_start_ = 0;
        }
        if (buffer_.size() < end_ + bytes + SLACK_BYTES) grow_buffer(buffer_, end_ + bytes + SLACK_BYTES, "a row of the file");
        return buffer_.data() + end_;
    }
    void added(size_t bytes) { end_ += bytes; }

    // Drops the first `bytes` bytes added, before any is split.
    void skip_start(size_t bytes) { pos_ = row_start_ = std::min(bytes, end_); }

    // Splits what was added, handing each field to h.field(text) and each
    // row's end to h.row(); at the end of the input the last field and row
    // end as well.
    template <class Handler>
    void scan(Handler& h, bool at_end) {
        const char* b = buffer_.data();
        while (pos_ < end_) {
            switch (state_) {
            case State::row_not_begun:
            case State::field_not_begun: {
                const char c = b[pos_];
                if (is_space(c)) {
                    ++pos_;
                } else if (is_line_end(c)) {
                    ++pos_;
                    if (state_ == State::field_not_begun) {
                        end_field(h, {});
                        end_row(h);
                    } else {
                        row_start_ = pos_;
                    }
                } else if (c == ',') {
                    ++pos_;
                    end_field(h, {});
                    state_ = State::field_not_begun;
                } else if (c == '"') {
                    ++pos_;
                    quoted_.clear();
                    spaces_ = 0;
                    state_ = State::quoted;
                } else {
                    field_start_ = pos_;
                    state_ = State::unquoted;
                }
                break;
            }
            case State::unquoted: {
                const size_t p = static_cast<size_t>(field_end(b + pos_, b + end_) - b);
                pos_ = p;
                if (p == end_) break;
                size_t e = p;
                while (e > field_start_ && is_space(b[e - 1])) --e;
                const char c = b[pos_++];
                end_field(h, std::string_view(b + field_start_, e - field_start_));
                if (c == ',') {
                    state_ = State::field_not_begun;
                } else {
                    end_row(h);
                }
                break;
            }
            case State::quoted: {
                const char c = b[pos_++];
                quoted_ += c;
                if (c == '"') state_ = State::might_have_ended;
                break;
            }
            case State::might_have_ended: {
                const char c = b[pos_++];
                if (c == ',' || is_line_end(c)) {
                    // Without the closing quote and the blanks after it.
                    quoted_.resize(quoted_.size() - spaces_ - 1);
                    end_field(h, quoted_);
                    if (c == ',')
                        state_ = State::field_not_begun;
                    else
                        end_row(h);
                } else if (is_space(c)) {
                    quoted_ += c;
                    ++spaces_;
                } else if (c == '"' && spaces_ == 0) {
                    state_ = State::quoted;  // "" inside quotes: the first one stays
                } else {
                    // A quote after blanks stays a character of the field;
                    // anything else reopens it.
                    quoted_ += c;
                    if (c != '"') state_ = State::quoted;
                    spaces_ = 0;
                }
                break;
            }
            }
        }
        if (!at_end) {
            // The field still being read counts against the limits too.
            check_limits(partial_field_bytes());
            return;
        }
        switch (state_) {
        case State::row_not_begun: return;
        case State::field_not_begun: end_field(h, {}); break;
        case State::unquoted: {
            size_t e = end_;
            while (e > field_start_ && is_space(b[e - 1])) --e;
            end_field(h, std::string_view(b + field_start_, e - field_start_));
            break;
        }
        case State::quoted: end_field(h, quoted_); break;
        case State::might_have_ended:
            quoted_.resize(quoted_.size() - spaces_ - 1);
            end_field(h, quoted_);
            break;
        }
        end_row(h);
    }

private:
    enum class State { row_not_begun, field_not_begun, unquoted, quoted, might_have_ended };

    size_t partial_field_bytes() const {
        switch (state_) {
        case State::unquoted: return pos_ - field_start_;
        case State::quoted:
        case State::might_have_ended: return quoted_.size();
        default: return 0;
        }
    }

    // The row being read: the header, then the data rows from 1 on.
    std::string row_name() const { return rows_ended_ == 0 ? "the header" : fmt::format("row {}", rows_ended_); }

    void check_limits(size_t field_bytes) const {
        if (field_bytes > MAX_FIELD_BYTES || line_bytes_ + field_bytes > MAX_LINE_BYTES) refuse_length(field_bytes);
    }

    [[noreturn, gnu::cold, gnu::noinline]] void refuse_length(size_t field_bytes) const {
        if (field_bytes > MAX_FIELD_BYTES)
            throw FileContentError(fmt::format("a field of {} is longer than 1 MB", row_name()));
        throw FileContentError(fmt::format("{} is longer than 64 MB", row_name()));
    }

    template <class Handler>
    void end_field(Handler& h, std::string_view text) {
        check_limits(text.size());
        line_bytes_ += text.size() + 1;
        state_ = State::field_not_begun;
        h.field(text);
    }

    template <class Handler>
    void end_row(Handler& h) {
        state_ = State::row_not_begun;
        line_bytes_ = 0;
        row_start_ = pos_;
        ++rows_ended_;
        h.row();
    }

    std::vector<char> buffer_;
    size_t row_start_ = 0, pos_ = 0, end_ = 0, field_start_ = 0;
    State state_ = State::row_not_begun;
    std::string quoted_;
    size_t spaces_ = 0;       // blanks after a closing quote
    size_t line_bytes_ = 0;   // the row's fields so far, with their separators
    int64_t rows_ended_ = 0;
};

// Reads a file in chunks into the tokenizer.
class Input {
public:
    explicit Input(const std::string& path) : path_(path) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) {
            const int error = errno;
            throw UserError(fmt::format("cannot open '{}': {}", escape_text(path), system_reason(error)));
        }
        struct stat info {};
        if (fstat(fd_, &info) != 0) fail_read();
        // Only a regular file or a pipe is read: a device or a directory is no table.
        if (!S_ISREG(info.st_mode) && !S_ISFIFO(info.st_mode)) {
            ::close(fd_);
            throw UserError(fmt::format("'{}' is {}not a regular file or a pipe", escape_text(path),
                                        S_ISDIR(info.st_mode) ? "a directory, " : ""));
        }
        regular_ = S_ISREG(info.st_mode);
    }
    ~Input() { ::close(fd_); }
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    bool regular() const { return regular_; }

    // Up to `bytes` bytes into `to`; 0 at the end.
    size_t read(char* to, size_t bytes) {
        for (;;) {
            const ssize_t got = ::read(fd_, to, bytes);
            if (got >= 0) return static_cast<size_t>(got);
            if (errno != EINTR) fail_read();
        }
    }

    // The file's first bytes: at least as many as a byte-order mark has,
    // unless the file is shorter (a pipe may hand them over one at a time).
    size_t read_start(char* to, size_t bytes) {
        size_t got = 0;
        for (size_t more = 1; got < UTF8_BOM.size() && more > 0; got += more) more = read(to + got, bytes - got);
        return got;
    }

    // A regular file's line ends (a carriage return, a line feed, or the two
    // in that order), counted from its start, which the reading then starts
    // from again: a data row ends at one, and so does the header before it.
    int64_t count_line_ends() {
        std::vector<char> chunk;
        grow_buffer(chunk, CHUNK_BYTES, "reading the file");
        int64_t count = 0;
        bool after_cr = false;  // the previous chunk ended in a carriage return
        for (size_t got; (got = read(chunk.data(), chunk.size())) > 0;) {
            const char* const begin = chunk.data();
            const char* const end = begin + got;
            for (const char* p = begin; (p = static_cast<const char*>(std::memchr(p, '\n', end - p))); ++p)
                count += p == begin ? !after_cr : p[-1] != '\r';
            for (const char* p = begin; (p = static_cast<const char*>(std::memchr(p, '\r', end - p))); ++p) ++count;
            after_cr = end[-1] == '\r';
        }
        if (::lseek(fd_, 0, SEEK_SET) != 0) fail_read();
        return count;
    }

private:
    [[noreturn]] void fail_read() const {
        const int error = errno;
        throw UserError(fmt::format("cannot read '{}': {}", escape_text(path_), system_reason(error)));
    }

    std::string path_;
    int fd_ = -1;
    bool regular_ = false;
};

// Turns the fields of the data rows into the wanted values.
class RowReader {
public:
    RowReader(const std::vector<std::string>& wanted, CsvRowSink& sink)
        : wanted_(wanted), sink_(sink), values_(wanted.size(), std::numeric_limits<double>::quiet_NaN()) {}

    void field(std::string_view text) {
        const size_t f = field_++;
        if (in_header_) {
            header_.add(text);
            return;
        }
        if (f >= slot_of_field_.size()) return;  // a ragged row, refused at its end
        const int32_t slot = slot_of_field_[f];
        if (slot < 0) return;
        if (!read_cell(text, values_[slot])) {
            const char* size = number_size_text(text);
            throw FileContentError(fmt::format("row {}, column {}: {} {}", rows_ + 1, quote_text(header_[f]),
                                               quote_text(text), size != nullptr ? size : "is not a number"));
        }
    }

    void row() {
        const size_t fields = field_;
        field_ = 0;
        if (in_header_) {
            in_header_ = false;
            start_columns();
            sink_.start(max_rows_);
        } else {
            if (fields != header_.size())
                throw FileContentError(fmt::format("row {} has {} fields, the header has {}", rows_ + 1, fields,
                                                   header_.size()));
            sink_.row(rows_, values_.data());
            ++rows_;
        }
    }

    bool header_read() const { return !in_header_; }
    int64_t rows() const { return rows_; }
    void set_max_rows(int64_t rows) { max_rows_ = rows; }

private:
    void start_columns() {
        if (const auto twice = first_duplicate(header_))
            throw FileContentError(fmt::format("the header names column {} twice", quote_text(*twice)));
        slot_of_field_.assign(header_.size(), -1);
        for (size_t w = 0; w < wanted_.size(); ++w) {
            int64_t found = -1;
            for (size_t h = 0; h < header_.size(); ++h)
                if (header_[h] == wanted_[w]) {
                    found = static_cast<int64_t>(h);
                    break;
                }
            if (found < 0) throw FileContentError(unknown_column_text(wanted_[w], header_));
            slot_of_field_[found] = static_cast<int32_t>(w);
        }
    }

    const std::vector<std::string>& wanted_;
    CsvRowSink& sink_;
    HeaderNames header_;
    std::vector<int32_t> slot_of_field_;  // header field -> wanted slot, or -1
    std::vector<double> values_;
    bool in_header_ = true;
    size_t field_ = 0;
    int64_t rows_ = 0;
    int64_t max_rows_ = -1;
};

// Collects every field of every row, for split_csv_text.
struct FieldCollector {
    std::vector<std::vector<std::string>> rows{{}};
    void field(std::string_view text) { rows.back().emplace_back(text); }
    void row() { rows.emplace_back(); }
};

}  // namespace

int64_t read_csv(const std::string& path, const std::vector<std::string>& wanted, CsvRowSink& sink) {
    Input input(path);
    Tokenizer tokenizer;
    RowReader reader(wanted, sink);
    // A regular file tells how many rows it may hold before they are read.
    if (input.regular()) reader.set_max_rows(input.count_line_ends());
    // What the file holds is refused with the file's name; what the sink
    // refuses names it already.
    const auto read_error = [&](const FileContentError& e) {
        return UserError(fmt::format("{}: {}", escape_text(path), e.what()));
    };
    try {
        for (bool first = true;; first = false) {
            char* to = tokenizer.space(CHUNK_BYTES);
            const size_t got = first ? input.read_start(to, CHUNK_BYTES) : input.read(to, CHUNK_BYTES);
            tokenizer.added(got);
            // A byte-order mark, which some programs write at the start of
            // UTF-8 text, is no part of the first column's name.
            if (first && std::string_view(to, got).starts_with(UTF8_BOM)) tokenizer.skip_start(UTF8_BOM.size());
            tokenizer.scan(reader, got == 0);
            if (got == 0) break;
        }
    } catch (const FileContentError& e) {
        throw read_error(e);
    }
    if (!reader.header_read()) throw UserError(fmt::format("{}: the file is empty", escape_text(path)));
    if (reader.rows() == 0) throw UserError(fmt::format("{}: no data rows", escape_text(path)));
    return reader.rows();
}

std::vector<std::vector<std::string>> split_csv_text(const std::string& text) {
    Tokenizer tokenizer;
    FieldCollector collector;
    // In pieces of one to three bytes, so that every state meets the end of
    // its input.
    size_t at = 0, piece = 1;
    while (at < text.size()) {
        const size_t n = std::min(piece, text.size() - at);
        std::memcpy(tokenizer.space(n), text.data() + at, n);
        tokenizer.added(n);
        tokenizer.scan(collector, false);
        at += n;
        piece = piece % 3 + 1;
    }
    tokenizer.scan(collector, true);
    collector.rows.pop_back();
    return collector.rows;
}
