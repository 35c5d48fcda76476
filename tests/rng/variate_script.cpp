/*
 * Turns text arguments into VariateArg values and builds, once, name-keyed tables of callers that
 * reach each variate method through the stream's own variates table, so tests can call any method
 * by name. parse_variate_arg reads "i:" integers, "t:" comma-separated tables and plain doubles.
 * slot_caller converts each parsed argument to the type the slot's parameter needs through as<P>.
 * fill_variates points the stream's fill array and count at a vector before calling the named
 * fill.
 */
#include "variate_script.h"

#include "common/fp_trap_scope.h"

#include <cstdlib>
#include <type_traits>
#include <utility>

VariateArg parse_variate_arg(const std::string& text) {
    VariateArg a;
    if (text.rfind("i:", 0) == 0) {
        // The strtol result is narrowed to int32_t; "i:2147483647", the largest case the tests
        // use, still fits.
        a.i = static_cast<int32_t>(std::strtol(text.c_str() + 2, nullptr, 10));
    } else if (text.rfind("t:", 0) == 0) {
        const char* p = text.c_str() + 2;
        // Each strtod reads one number and a following comma is skipped, so "t:0.5,nan" gives
        // {0.5, NaN} and "t:" leaves the table empty.
        while (*p) {
            char* end = nullptr;
            a.table.push_back(std::strtod(p, &end));
            p = *end == ',' ? end + 1 : end;
        }
    } else {
        // Any other text is a double; strtod also accepts "nan" and "inf", which the
        // rejected-parameter cases rely on.
        a.d = std::strtod(text.c_str(), nullptr);
    }
    return a;
}

std::vector<VariateArg> parse_variate_args(const std::vector<std::string>& texts) {
    std::vector<VariateArg> out;
    for (const auto& t : texts) out.push_back(parse_variate_arg(t));
    return out;
}

int32_t fill_variates(RandomStream& stream, const std::string& method, const std::vector<std::string>& args,
                      std::vector<double>& out) {
    const auto parsed = parse_variate_args(args);
    stream.fill_array = out.data();
    // The count is the vector's size, so the fill is asked to write every element of out.
    stream.fill_count = static_cast<int64_t>(out.size());
    return with_traps([&] { return variate_slots().fills.at(method)(&stream, parsed); });
}

namespace {

template <class T>
T as(const VariateArg& a) {
    if constexpr (std::is_same_v<T, const double*>) {
        // An empty table reaches the method as a null pointer, not as a pointer to nothing.
        return a.table.empty() ? nullptr : a.table.data();
    } else if constexpr (std::is_same_v<T, int32_t>) {
        return a.i;
    } else {
        return a.d;
    }
}

// The method in the stream's table at the slot of the given member.
template <class R, class... P>
std::function<R(RandomStream*, const std::vector<VariateArg>&)> slot_caller(R (*VariateMethods::*member)(RandomStream*,
                                                                                                       P...)) {
    return [member](RandomStream* s, const std::vector<VariateArg>& args) -> R {
        return [&]<size_t... I>(std::index_sequence<I...>) {
            return (s->variates.*member)(s, as<P>(args.at(I))...);
        }(std::index_sequence_for<P...>{});
    };
}

// Gives the same prefix letter parse_variate_arg reads: t for a table, i for an integer, d for
// anything else.
template <class T>
char letter() {
    if constexpr (std::is_same_v<T, const double*>) {
        return 't';
    } else if constexpr (std::is_same_v<T, int32_t>) {
        return 'i';
    } else {
        return 'd';
    }
}

// Builds the parameter kinds from the type of rng_draw_name; a draw taking int32_t then double
// gives "id".
template <class... P>
std::string signature(RngDrawOf<P...>) {
    return std::string{letter<P>()...};
}

}  // namespace

const VariateSlots& variate_slots() {
    // The static initializer runs on the first call only, so every later call shares the one set
    // of tables.
    static const VariateSlots slots = [] {
        VariateSlots v;
#define RNG_TEST_SLOT(slot, name, ...)                                 \
    v.draws[#name] = slot_caller(&VariateMethods::draw_##name);       \
    v.fills[#name] = slot_caller(&VariateMethods::fill_##name);       \
    v.signatures[#name] = signature(&rng_draw_##name);
        RNG_VARIATE_LIST(RNG_TEST_SLOT)
#undef RNG_TEST_SLOT
        return v;
    }();
    return slots;
}
