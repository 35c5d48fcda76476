// The build's date and time, taken from the compiler (__DATE__, __TIME__,
// which honour SOURCE_DATE_EPOCH for reproducible builds) and read as UTC.
#pragma once

#include <cstdint>

struct BuildStamp {
    int64_t seconds;  // since 1970-01-01 00:00 UTC
    char text[29];    // "Www Mmm dd hh:mm:ss UTC yyyy", as date(1) prints it
};

namespace build_stamp_detail {

constexpr int32_t digits(const char* s, int32_t n) {
    int32_t v = 0;
    for (int32_t i = 0; i < n; ++i) v = v * 10 + (s[i] == ' ' ? 0 : s[i] - '0');
    return v;
}

constexpr const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
constexpr const char kWeekdays[] = "SunMonTueWedThuFriSat";

constexpr int32_t month_of(const char* date) {
    for (int32_t m = 0; m < 12; ++m) {
        if (kMonths[3 * m] == date[0] && kMonths[3 * m + 1] == date[1] && kMonths[3 * m + 2] == date[2]) return m + 1;
    }
    return 1;
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
constexpr int64_t days_from_civil(int64_t y, int32_t m, int32_t d) {
    y -= m <= 2 ? 1 : 0;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

}  // namespace build_stamp_detail

// date: "Mmm dd yyyy" (day padded with a blank), time: "hh:mm:ss".
constexpr BuildStamp make_build_stamp(const char* date, const char* time) {
    using namespace build_stamp_detail;
    const int32_t month = month_of(date);
    const int32_t day = digits(date + 4, 2);
    const int32_t year = digits(date + 7, 4);
    const int64_t days = days_from_civil(year, month, day);
    BuildStamp stamp{};
    stamp.seconds = days * 86400 + digits(time, 2) * 3600 + digits(time + 3, 2) * 60 + digits(time + 6, 2);
    const int64_t weekday = ((days % 7) + 11) % 7;  // 1970-01-01 was a Thursday
    const char* parts[] = {kWeekdays + 3 * weekday, " ", date, " ", date + 4, " ", time, " UTC ", date + 7};
    const int32_t lengths[] = {3, 1, 3, 1, 2, 1, 8, 5, 4};
    int32_t k = 0;
    for (int32_t p = 0; p < 9; ++p) {
        for (int32_t i = 0; i < lengths[p]; ++i) stamp.text[k++] = parts[p][i];
    }
    stamp.text[k] = 0;
    return stamp;
}
