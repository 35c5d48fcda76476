// Message texts of the host, of the library and of its random-number subsystem.
// Arguments follow the order in which the library passes them; pointers to
// UTF-16 text are %s, to ASCII text %hs.
#include "host/catalogue.h"

#include "host/qxhost.h"
#include "host/wide_format.h"

namespace {

// One catalogue row: a 32-bit code and its UTF-16 format text. The text is a string literal, so
// its pointer stays valid for the program's life and callers may keep it.
struct Entry {
    uint32_t code;
    const char16_t* text;
};

// Searched front to back, so the order of rows affects only lookup time, and on a repeated code
// the earlier row wins. Each text is a printf-style format for host_render, so its placeholders
// must match, in count and type, the arguments the library passes for that code, because rendering
// reads the va_list by the format alone.
constexpr Entry kCatalogue[] = {
    {QX_OUT_OF_MEMORY, u"Out of memory."},
    {QX_FAILED, u"The operation failed."},
    {QX_BAD_ARGUMENT, u"An argument is not valid."},
    {QX_BUFFER_TOO_SMALL, u"The buffer is too small."},
    {QX_NOT_FOUND, u"The name was not found."},
    {QX_RECORDS_UNAVAILABLE, u"The record store is not available."},
    {QX_COMPONENT_UNAVAILABLE, u"A component the analysis needs is not available."},
    {QXHOST_CODE_EMPTY_TEXT, u""},
    // Library messages.
    {EFF_NOTE_MEDIATOR_AS_NORMAL,
     u"The mediator model is neither normal nor binomial; the effects take it as a normal model, with its scale "
     u"(0 when it has none) as the residual variance, whatever its link."},
    {ENG_WARN_RESPONSES_NOT_TAKEN,
     u"The %hs model's family does not take the response of %lld rows as given: a count below 0 or a gamma or "
     u"inverse Gaussian response not above 0 leaves the row out, a binomial response other than 0 or 1 counts as "
     u"a success."},
    {ENG_ERR_RESPONSES_OUTSIDE_LINK,
     u"The %hs model's %hs link cannot start from the response of %lld of the %lld rows it uses; the rows it can "
     u"start from are too few to judge which of its columns are estimable."},
    {ENG_ERR_RESPONSES_BELOW_FLOOR,
     u"The %hs model's starting values cannot take the response of %lld of the %lld rows it uses, below the "
     u"fit's floor %.6g (the model's epsilon, in the response's own unit where the model follows its units): "
     u"values too small for the starting values; the rows they can take are too few to start the model."},
    {ENG_WARN_RESPONSES_OUTSIDE_LINK_FITTED,
     u"The %hs model's %hs link cannot reach the response of %lld of the %lld rows it uses, which lie at or beyond "
     u"the ends of its range; the fit takes those rows, so its estimates describe a mean held inside that range."},
    {ENG_WARN_FITTED_PROBABILITIES_EXTREME,
     u"The %hs model's fitted probabilities are numerically 0 or 1 in %lld of the %lld rows it uses, as when its "
     u"columns separate the response's 1s from its 0s: its estimates may describe where the fit stopped rather "
     u"than a maximum of the likelihood."},
    {ENG_ERR_DESIGN_VALUES_TOO_SMALL,
     u"The %hs model's sums of squares and products cannot hold design column %lld: its values are too small for "
     u"double precision (their squares lie at the bottom of the doubles), which the column rescaled would pass."},
    {ENG_ERR_DESIGN_VALUES_TOO_LARGE,
     u"The %hs model's sums of squares and products cannot hold design column %lld: its values are too large for "
     u"double precision, which the column rescaled would pass."},
    {ENG_ERR_RESPONSE_BEYOND_DOUBLES,
     u"The %hs model's response has values too large or too small for double precision in that model (their "
     u"typical size is 2^%lld): its estimates in the data's units, or the curvature of a model fitted in them, "
     u"would not be doubles."},
    // Random-number status codes.
    {0x8C7FE80Bu, u"The random-number method is not known."},
    {0x8C7FE80Cu, u"The processor has no hardware random-number instruction."},
    {0x8C7FE80Du, u"The random-number generator cannot be seeded."},
    {0x8C7FE80Fu, u"The random-number generator takes no key."},
    {0x8C7FE810u, u"The key is not valid for the random-number generator."},
    // Random-number messages.
    {0x8C7FE817u, u"Seed %.17g was not used by random stream %s."},
    {0x8C7FE818u, u"Seed %.17g is not a seed from 1 to %llu; random stream %s uses seed %llu (0x%llX) instead."},
    {0x8C7FE819u, u"Seed %.17g is outside 1 to %llu and was mapped to %.17g."},
    {0x8C7FE81Au, u"Key %.17g was not used by random stream %s."},
    {0x8C7FE81Bu, u"Key %.17g is not a key from 0 to %llu for random stream %s."},
    {0x8C7FE81Cu, u"Key %llu is above the limit %llu of random stream %s."},
    {0x8C7FE828u, u"Random stream uses %hs without a seed."},
    {0x8C7FE829u, u"Random stream uses %hs with seed %llu (0x%llX)."},
    {0x8C7FE82Au, u"Random stream uses %hs with seed %llu (0x%llX) and key %llu (0x%llX)."},
    {0x8C7FE851u, u"Created the random-number generator %hs."},
    {0x8C7FE852u, u"The state of random-number generator %hs takes %lld bytes."},
    {0x8C7FE8C8u, u"The value '%.*s' of option %.*s is not an integer from %lld to %lld."},
    {0x8C7FE8C9u, u"The value '%.*s' of option %.*s is not one of its keywords."},
    {0x8C7FE8CAu, u"The message limit set by option %.*s has been reached."},
};

}  // namespace

// A linear scan over every row, costing up to one comparison per row. It returns the row's own
// pointer, not a copy.
const char16_t* host_catalogue_find(uint32_t code) {
    for (const Entry& e : kCatalogue)
        if (e.code == code) return e.text;
    // Only unknown codes reach here, and both callers below turn this null into the fallback text.
    return nullptr;
}

// Fills the found format with the caller's arguments. The va_list is read only when the code is
// known, so for an unknown code the arguments stay unread.
std::u16string host_catalogue_render(uint32_t code, va_list* ap) {
    if (const char16_t* text = host_catalogue_find(code)) return host_render(text, 0, ap);
    // The fallback names the code in eight hex digits, so code 0x1F renders as message 0x0000001F
    // and an unlisted code still gives a readable line.
    return qxhost_format_string(u"message 0x%08X", code);
}

// Returns the format text itself with its placeholders unfilled, so a row with %hs keeps %hs
// literally. The text is copied into the returned string.
std::u16string qxhost_catalogue_text(uint32_t code) {
    if (const char16_t* text = host_catalogue_find(code)) return text;
    // Uses the same fallback as host_catalogue_render, so both paths name an unknown code alike.
    return qxhost_format_string(u"message 0x%08X", code);
}
