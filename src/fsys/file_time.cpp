// File times: calendar arithmetic on the proleptic Gregorian calendar and the
// conversions between DOS times, calendar fields and UTC file times. Only the
// local/UTC shift comes from the system.
#include "fsys/file_time.h"

#include "os/os_fs.h"

namespace vok {
namespace {

// Days before each month in a common year: March starts after 31 + 28 = 59 days.
constexpr int kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// 86400 seconds × 10,000,000 units = 864,000,000,000 units per day.
constexpr uint64_t kUnitsPerDay = 86400 * kFileTimeUnitsPerSecond;

// Days from 1601-01-01 (day 0, a Monday) to the given date. 1601 starts a
// 400-year cycle, so the leap-year count is a plain sum.
int64_t days_from_1601(int64_t year, int month, int day) {
    // Example 2001-03-01: y = 400 gives 146000 + 100 - 4 + 1 = 146097, plus 59 is 146156. 2001 is
    // not a leap year, so nothing more is added.
    int64_t y = year - 1601;
    int64_t days = y * 365 + y / 4 - y / 100 + y / 400;
    days += kDaysBefore[month - 1] + day - 1;
    // The date's own leap day counts only from March on.
    if (month > 2 && is_leap_year(static_cast<int>(year))) days++;
    return days;
}

int yearday_of(int year, int month, int day) {
    return day - 1 + kDaysBefore[month - 1] + (month > 2 && is_leap_year(year) ? 1 : 0);
}

}  // namespace

bool is_leap_year(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

CalendarTime filetime_to_fields(uint64_t ft) {
    CalendarTime t;
    uint64_t days = ft / kUnitsPerDay;
    uint64_t in_day = ft % kUnitsPerDay;
    // Day 0 was a Monday, so adding 1 maps it to 1 when 0 is Sunday.
    t.weekday = static_cast<int32_t>((days + 1) % 7);
    // Whole 400-year cycles, then centuries, four-year groups and years.
    uint64_t cycles = days / 146097, d = days % 146097;
    uint64_t centuries = d / 36524;
    // Only d = 146096 gives 4. Clamping leaves d = 36524, which the steps below turn into 31
    // December of the cycle's final, leap year.
    if (centuries == 4) centuries = 3;  // the last day of a cycle
    d -= centuries * 36524;
    uint64_t quads = d / 1461;
    d %= 1461;
    uint64_t years = d / 365;
    // Day 1460 of a four-year group gives 4; clamping to 3 leaves day 365, that is 31 December of
    // its leap year.
    if (years == 4) years = 3;  // the last day of a leap year
    d -= years * 365;
    int year = static_cast<int>(1601 + cycles * 400 + centuries * 100 + quads * 4 + years);
    int month = 1;
    int left = static_cast<int>(d);
    for (;;) {
        int len = kMonthDays[month - 1] + (month == 2 && is_leap_year(year) ? 1 : 0);
        if (left < len) break;
        left -= len;
        month++;
    }
    t.year = year;
    t.month = month;
    t.day = left + 1;
    uint64_t secs = in_day / kFileTimeUnitsPerSecond;
    t.hour = static_cast<int32_t>(secs / 3600);
    t.minute = static_cast<int32_t>(secs / 60 % 60);
    t.second = static_cast<int32_t>(secs % 60);
    t.remainder = static_cast<int32_t>(in_day % kFileTimeUnitsPerSecond);
    t.yearday = yearday_of(year, month, t.day);
    return t;
}

bool fields_to_filetime(const CalendarTime& t, uint64_t* ft) {
    // The day is checked against the month's length only after the month itself is known to lie in
    // 1..12.
    if (t.year < 1601 || t.year > 30827 || t.month < 1 || t.month > 12 || t.day < 1) return false;
    int month_len = kMonthDays[t.month - 1] + (t.month == 2 && is_leap_year(t.year) ? 1 : 0);
    if (t.day > month_len || t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59 || t.second < 0 ||
        t.second > 59)
        return false;
    uint64_t v = static_cast<uint64_t>(days_from_1601(t.year, t.month, t.day)) * kUnitsPerDay;
    v += (static_cast<uint64_t>(t.hour) * 3600 + static_cast<uint64_t>(t.minute) * 60 +
          static_cast<uint64_t>(t.second)) *
         kFileTimeUnitsPerSecond;
    *ft = v + static_cast<uint32_t>(t.remainder);
    return true;
}

// from_filetime shifts to local time before splitting into fields; to_filetime builds local units
// and then shifts them back, giving 0 for invalid fields.
CalendarTime from_filetime(uint64_t utc) { return filetime_to_fields(os::utc_to_local(utc)); }

uint64_t to_filetime(const CalendarTime& t) {
    uint64_t local;
    if (!fields_to_filetime(t, &local)) return 0;
    return os::local_to_utc(local);
}

// An unset time maps to 0, so is_newer never finds it newer than a set one.
uint64_t to_filetime64(const CalendarTime& t) { return t.year == 0 ? 0 : to_filetime(t); }

bool times_equal(const CalendarTime& a, const CalendarTime& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
           a.second == b.second && a.remainder == b.remainder;
}

bool is_newer(const CalendarTime& a, const CalendarTime& b) { return to_filetime64(a) > to_filetime64(b); }

bool is_newer_or_equal(const CalendarTime& a, const CalendarTime& b) { return is_newer(a, b) || times_equal(a, b); }

uint32_t to_dos(const CalendarTime& t) {
    // Example 2020-06-15 13:45:30 gives (40 << 25) | (6 << 21) | (15 << 16) | (13 << 11) | (45 <<
    // 5) | 15; odd seconds lose one.
    return static_cast<uint32_t>(t.second / 2) | static_cast<uint32_t>(t.minute) << 5 |
           static_cast<uint32_t>(t.hour) << 11 | static_cast<uint32_t>(t.day) << 16 |
           static_cast<uint32_t>(t.month) << 21 | static_cast<uint32_t>(t.year - 1980) << 25;
}

CalendarTime from_dos(uint32_t dos) {
    CalendarTime t;
    // Seconds come back doubled and always even: a stored 15 gives 30.
    t.second = static_cast<int32_t>((dos & 0x1F) * 2);
    t.minute = static_cast<int32_t>((dos >> 5) & 0x3F);
    t.hour = static_cast<int32_t>((dos >> 11) & 0x1F);
    t.day = static_cast<int32_t>((dos >> 16) & 0x1F);
    t.month = static_cast<int32_t>((dos >> 21) & 0xF);
    t.year = static_cast<int32_t>((dos >> 25) + 1980);
    return t;
}

}  // namespace vok
