#include "tools/qxmed/level_text.h"

#include <cmath>

#include <fmt/core.h>

std::string level_percent(double alpha) {
    // 1 - alpha is exact from 1/2 on, where a small level keeps its digits;
    // below, 100 less 100 alpha keeps what an alpha far below a double's
    // rounding of 1 would lose in 1 - alpha.
    const double level = alpha >= 0.5 ? 100.0 * (1.0 - alpha) : 100.0 - 100.0 * alpha;
    const std::string six = fmt::format("{:.6g}", level);
    if (six != "100") return six + "%";
    // Rounded to j decimals, 100 less d is 100 until the first place where
    // d rounds to a unit n of that place (1 to 5): there it is 99.9...9
    // with (10 - n) in place of the last 9. d itself, not 100 - d, gives n.
    const double d = 100.0 * alpha;
    double units = d;
    int places = 0;
    while (units < 0.5) {
        units *= 10.0;
        ++places;
    }
    constexpr int kMostPlaces = 13;  // fifteen significant digits
    if (places > kMostPlaces) return fmt::format("(100-{:.6g})%", d);
    const long n = std::lround(units);
    return "99." + std::string(static_cast<size_t>(places - 1), '9') + static_cast<char>('0' + 10 - n) + "%";
}
