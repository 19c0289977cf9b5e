// File times: the CalendarTime record in which file times travel between the
// archive's DOS times, calendar fields and the system's file times (100-ns
// units since 1601-01-01 UTC, held in a uint64_t).
#pragma once
#include <cstdint>

namespace vok {

// A local calendar time. year 0 means "no time set".
// What the replace question shows of a file: its size and its modification
// time (UTC file time; 0 when unknown).
struct FileFacts {
    uint64_t size = 0;
    uint64_t mtime = 0;
};

struct CalendarTime {
    int32_t year = 0;
    int32_t month = 0;      // 1..12
    int32_t day = 0;        // 1..31
    int32_t hour = 0;       // 0..23
    int32_t minute = 0;     // 0..59
    int32_t second = 0;     // 0..59
    int32_t remainder = 0;  // below one second, in 100-ns units
    int32_t weekday = 0;    // 0 = Sunday
    int32_t yearday = 0;    // 0-based day of the year

    bool is_set() const { return year != 0; }
};

constexpr uint64_t kFileTimeUnitsPerSecond = 10000000;

bool is_leap_year(int year);

// A UTC file time as local calendar fields (all nine set).
CalendarTime from_filetime(uint64_t utc);
// Local calendar fields as a UTC file time; `remainder` is added as an
// unsigned 32-bit value. 0 when the fields do not form a valid date and time
// between the years 1601 and 30827 (weekday and yearday are not looked at).
uint64_t to_filetime(const CalendarTime& t);
// 0 when no time is set, else to_filetime.
uint64_t to_filetime64(const CalendarTime& t);

// The time-zone free halves of the two conversions above: file-time units
// <-> calendar fields, both in the same zone.
CalendarTime filetime_to_fields(uint64_t ft);
bool fields_to_filetime(const CalendarTime& t, uint64_t* ft);

// year ... remainder are all equal.
bool times_equal(const CalendarTime& a, const CalendarTime& b);
bool is_newer(const CalendarTime& a, const CalendarTime& b);
bool is_newer_or_equal(const CalendarTime& a, const CalendarTime& b);

// MS-DOS date and time: bits 0-4 seconds / 2, 5-10 minutes, 11-15 hours,
// 16-20 day, 21-24 month, 25-31 years since 1980. Fields are or-ed without
// range tests; from_dos leaves weekday and yearday 0.
uint32_t to_dos(const CalendarTime& t);
CalendarTime from_dos(uint32_t dos);

}  // namespace vok
