#include "tools/qxmed/library_text.h"

#include <cctype>
#include <string_view>

#include <fmt/core.h>

#include "qxvela/codes.h"
#include "tools/qxmed/effect_measure.h"
#include "tools/qxmed/mediator_formulas.h"
#include "tools/qxmed/memory_error.h"
#include "tools/qxmed/message_text.h"
#include "tools/qxmed/model_names.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The number at `at` and where it ends; false when there is none or it is too
// long to be a position.
bool number_at(std::string_view text, size_t at, int64_t& value, size_t& end) {
    end = at;
    value = 0;
    while (end < text.size() && is_digit(text[end]) && end - at < 18) value = value * 10 + (text[end++] - '0');
    return end > at && (end == text.size() || !is_digit(text[end]));
}

// Whether `word` ends at `at` and starts a word.
bool word_before(std::string_view text, size_t at, std::string_view word) {
    if (at < word.size()) return false;
    const size_t start = at - word.size();
    if (text.substr(start, word.size()) != word) return false;
    return start == 0 || !std::isalpha(static_cast<unsigned char>(text[start - 1]));
}

// The residual variance that the normal-mediator formulas take from a
// mediator model of another family: its scale, or 0 when it has none.
std::string scale_as_variance(int32_t family) {
    if (!family_has_scale(family)) return fmt::format("a residual variance of 0 (a {} model has no scale)",
                                                      family_name(family));
    return fmt::format("its {} as the residual variance", scale_name(family));
}

// This tool's sentence for a code that came without lines of its own.
std::string code_text(const JournalMessage& m, const AnalysisInput& in) {
    switch (m.code) {
    case EFF_NOTE_MEDIATOR_AS_NORMAL: {
        const char* family = family_name(in.mediator.family);
        const char* link = link_name(resolved_link(in.mediator.family, in.mediator.link));
        // The variance the library takes plays no part on the additive
        // scale, and the identity link gives the mean those formulas take.
        if (formulas_follow_mediator_model(in.mediator, effect_measure(in.outcome.family, in.outcome.link).ratio))
            return fmt::format("the mediator model is {} ({} link), and the effects use the formulas of a normal "
                               "mediator with the identity link: on the additive scale these take only the "
                               "mediator's counterfactual mean, which the identity link gives whatever the family, "
                               "so they are the effects of the fitted models",
                               family, link);
        return fmt::format("the mediator model is {} ({} link), but the effects use the formulas of a normal mediator "
                           "with the identity link, taking {}: they do not follow this model",
                           family, link, scale_as_variance(in.mediator.family));
    }
    case QX_OUT_OF_MEMORY: return "memory ran out";
    case QX_FAILED: return "a step of the run failed";
    case QX_BAD_ARGUMENT: return "an input was not valid";
    case QX_RECORDS_UNAVAILABLE: return "the record store could not be made";
    case QX_COMPONENT_UNAVAILABLE: return "a component the analysis needs could not be attached";
    default: return m.code_text;
    }
}

// A sentence of the library's, as the middle of one of ours: its first
// letter in lower case when the word it starts is not a name.
std::string continued(std::string text) {
    if (text.size() >= 2 && std::isupper(static_cast<unsigned char>(text[0])) &&
        std::islower(static_cast<unsigned char>(text[1])))
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

}  // namespace

std::string library_message_text(const JournalMessage& m, const AnalysisInput& in) {
    return with_file_positions(continued(m.lines.empty() ? code_text(m, in) : m.lines), in);
}

int32_t library_message_model(const JournalMessage& m) {
    const std::string_view text(m.code_text);
    if (text.starts_with("The outcome model's ")) return 1;
    if (text.starts_with("The mediator model's ")) return 2;
    return 0;
}

std::string with_file_positions(const std::string& message, const AnalysisInput& in) {
    std::string out;
    const std::string_view text(message);
    size_t i = 0;
    while (i < text.size()) {
        int64_t n = 0;
        size_t end = 0;
        if (is_digit(text[i]) && (i == 0 || !is_digit(text[i - 1])) && number_at(text, i, n, end)) {
            if ((word_before(text, i, "row ") || word_before(text, i, "Row ")) && n >= 1 &&
                n <= static_cast<int64_t>(in.file_rows.size())) {
                out += std::to_string(in.file_rows[static_cast<size_t>(n - 1)] + 1);
                i = end;
                continue;
            }
            if (word_before(text, i, "column ") && n < static_cast<int64_t>(in.layout_names.size())) {
                out += quote_text(in.layout_names[static_cast<size_t>(n)]);
                i = end;
                continue;
            }
            // A size as people read it.
            constexpr std::string_view kBytes = " bytes";
            const size_t after = end + kBytes.size();
            if (text.substr(end, kBytes.size()) == kBytes &&
                (after == text.size() || !std::isalpha(static_cast<unsigned char>(text[after])))) {
                out += byte_text(static_cast<uint64_t>(n));
                i = after;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}
