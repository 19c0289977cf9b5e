/*
 * Checks the time conversions of fsys/file_time.h, where a file time counts 100 ns units from
 * 1601-01-01 (0 converts to year 1601). from_dos and to_dos move between packed DOS words and
 * CalendarTime fields. fields_to_filetime and filetime_to_fields convert without any zone.
 * to_filetime and from_filetime go through local time, so the tests that use them first fix TZ
 * with ScopedTz. The calendar is checked against python's datetime when python3 can be run.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fsys/file_time.h"
#include "support/oracle.h"

namespace vok {
namespace {

// Fields are set as given, even when they make no date. weekday and yearday keep CalendarTime's
// defaults. rem is the count of 100 ns units past the second.
CalendarTime make(int y, int mo, int d, int h, int mi, int s, int rem = 0) {
    CalendarTime t;
    t.year = y, t.month = mo, t.day = d, t.hour = h, t.minute = mi, t.second = s, t.remainder = rem;
    return t;
}

// Sets TZ for one scope and puts the previous value back.
class ScopedTz {
public:
    // The old value is copied before setenv overwrites TZ, so the destructor can put it back.
    // tzset makes the C library read TZ again; without it, local conversions would keep the
    // previous zone.
    explicit ScopedTz(const char* tz) {
        const char* old = std::getenv("TZ");
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ScopedTz() {
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        // Rereads the restored zone so that later tests see the zone they started with.
        tzset();
    }

private:
    // Tells an unset TZ apart from an empty one, so the destructor removes the variable instead of
    // setting it to an empty text.
    bool had_;
    std::string old_;
};

// A zero DOS word holds month 0 and day 0, which is no date; fields_to_filetime refuses it further
// down.
TEST(DosTime, KnownValues) {
    CalendarTime z = from_dos(0);
    EXPECT_EQ(z.year, 1980);
    EXPECT_EQ(z.month, 0);
    EXPECT_EQ(z.day, 0);
    EXPECT_EQ(z.hour, 0);
    EXPECT_EQ(z.minute, 0);
    EXPECT_EQ(z.second, 0);
    EXPECT_EQ(z.remainder, 0);
    // Packing 2007-06-15 13:45:31: the date half is year 27 (2007-1980), month 6, day 15. The time
    // half is hour 13, minute 45, and 15 two-second units, so 31 s comes back as 30.
    EXPECT_EQ(to_dos(make(2007, 6, 15, 13, 45, 31)), 0x36CF6DAFu);  // odd second rounds down
    CalendarTime t = from_dos(0x36CF6DAF);
    EXPECT_EQ(t.year, 2007);
    EXPECT_EQ(t.month, 6);
    EXPECT_EQ(t.day, 15);
    EXPECT_EQ(t.hour, 13);
    EXPECT_EQ(t.minute, 45);
    EXPECT_EQ(t.second, 30);
    // The latest time the packed form can hold: year field 127 (2107), December 31, 23:59, and 29
    // two-second units (58 s).
    EXPECT_EQ(to_dos(make(2107, 12, 31, 23, 59, 58)), 0xFF9FBF7Du);
}

// Random words include fields that no date has, such as month 0 or 15. The round trip holding for
// them shows that every field pattern survives from_dos and to_dos unchanged.
TEST(DosTime, RoundTripOfEveryFieldPattern) {
    std::mt19937 rng(3);
    for (int i = 0; i < 10000; i++) {
        uint32_t d = static_cast<uint32_t>(rng());
        ASSERT_EQ(to_dos(from_dos(d)), d) << std::hex << d;
    }
}

// yearday counts from 0: 2007-03-01 is 31 + 28 = 59, and in leap 2008 it is 60. weekday counts
// from Sunday as 0.
TEST(Calendar, LeapYearsAndYearday) {
    EXPECT_FALSE(is_leap_year(1900));
    EXPECT_TRUE(is_leap_year(2000));
    EXPECT_TRUE(is_leap_year(2008));
    EXPECT_FALSE(is_leap_year(2007));
    EXPECT_FALSE(is_leap_year(2100));
    uint64_t ft;
    ASSERT_TRUE(fields_to_filetime(make(2007, 3, 1, 0, 0, 0), &ft));
    EXPECT_EQ(filetime_to_fields(ft).yearday, 59);
    ASSERT_TRUE(fields_to_filetime(make(2008, 3, 1, 0, 0, 0), &ft));
    EXPECT_EQ(filetime_to_fields(ft).yearday, 60);
    EXPECT_EQ(filetime_to_fields(0).year, 1601);
    EXPECT_EQ(filetime_to_fields(0).weekday, 1);  // 1601-01-01 was a Monday
}

// to_filetime answers 0 for fields that are no date, so the boolean of fields_to_filetime is what
// tells 1601-01-01 (a valid 0) apart from a refusal.
TEST(Calendar, RejectsFieldsThatAreNoDate) {
    const CalendarTime bad[] = {make(2007, 13, 1, 0, 0, 0), make(2007, 2, 29, 0, 0, 0), make(2007, 1, 0, 0, 0, 0),
                                make(2007, 1, 1, 24, 0, 0), make(2007, 1, 1, 0, 60, 0), make(2007, 1, 1, 0, 0, 60),
                                make(1600, 12, 31, 0, 0, 0), from_dos(0), make(30828, 1, 1, 0, 0, 0)};
    uint64_t ft;
    for (const auto& t : bad) {
        EXPECT_FALSE(fields_to_filetime(t, &ft)) << t.year << "-" << t.month << "-" << t.day;
        EXPECT_EQ(to_filetime(t), 0u);
    }
    EXPECT_TRUE(fields_to_filetime(make(2008, 2, 29, 23, 59, 59), &ft));
    EXPECT_TRUE(fields_to_filetime(make(1601, 1, 1, 0, 0, 0), &ft));
    EXPECT_EQ(ft, 0u);
}

// Calendar fields of file times against python's datetime.
TEST(Calendar, FieldsAgreeWithPython) {
    VOK_REQUIRE_ORACLE("python3");
    std::mt19937_64 rng(11);
    // The fixed times are the first unit, the next one, 2000-01-01 and the last unit of year 9999.
    // The random ones are kept below that bound so that datetime can hold every one.
    std::vector<uint64_t> times = {0, 1, 125911584000000000ull /* 2000-01-01 */, 2650467743999999999ull /* 9999 */};
    while (times.size() < 300) times.push_back(rng() % 2650467744000000000ull);
    // Each time prints nine numbers in the order they are read back. v//10 is used because
    // datetime stops at microseconds, so the remainder is taken apart as v%10000000.
    // isoweekday()%7 turns Sunday into 0, and tm_yday-1 counts from 0. The -S and -E options keep
    // site packages and environment settings out of the run.
    std::string cmd =
        "python3 -S -E -c \"import sys,datetime as d\n"
        "for a in sys.argv[1:]:\n"
        " v=int(a); x=d.datetime(1601,1,1)+d.timedelta(microseconds=v//10)\n"
        " print(x.year,x.month,x.day,x.hour,x.minute,x.second,v%10000000,x.isoweekday()%7,x.timetuple().tm_yday-1)\"";
    for (uint64_t t : times) {
        cmd += ' ';
        cmd += std::to_string(t);
    }
    // Python's errors are discarded; a failing run still shows up through the pclose status.
    cmd += " 2>/dev/null";
    FILE* f = popen(cmd.c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    ASSERT_EQ(pclose(f), 0) << "python3 failed";
    std::istringstream in(out);
    for (uint64_t t : times) {
        int y, mo, d, h, mi, s, rem, wd, yd;
        ASSERT_TRUE(in >> y >> mo >> d >> h >> mi >> s >> rem >> wd >> yd);
        CalendarTime c = filetime_to_fields(t);
        ASSERT_EQ(c.year, y) << t;
        ASSERT_EQ(c.month, mo) << t;
        ASSERT_EQ(c.day, d) << t;
        ASSERT_EQ(c.hour, h) << t;
        ASSERT_EQ(c.minute, mi) << t;
        ASSERT_EQ(c.second, s) << t;
        ASSERT_EQ(c.remainder, rem) << t;
        ASSERT_EQ(c.weekday, wd) << t;
        ASSERT_EQ(c.yearday, yd) << t;
        uint64_t back;
        // The fields read from each time must convert back to exactly that time, remainder
        // included.
        ASSERT_TRUE(fields_to_filetime(c, &back));
        ASSERT_EQ(back, t);
    }
}

// The time extension of archive headers adds a second and a fraction (up
// to 0xFFFFFF units, more than a second) to a DOS time.
TEST(TimeExtension, SecondAndFractionReachTheFileTime) {
    // Under UTC0, to_filetime adds no offset, so the sums below are plain unit counts.
    ScopedTz tz("UTC0");
    CalendarTime base = from_dos(0x36CF6DAF);  // 2007-06-15 13:45:30
    uint64_t plain = to_filetime(base);
    ASSERT_NE(plain, 0u);
    CalendarTime ext = base;
    ext.second += 1;
    // 0x563412 is 5 649 426 units, about 0.56 s; together with the added second it lands on top of
    // the base time.
    ext.remainder = 0x563412;
    EXPECT_EQ(to_filetime(ext), plain + kFileTimeUnitsPerSecond + 0x563412);
    CalendarTime over = base;
    over.remainder = 0x7F0000;  // 0.83 s: no extra second
    EXPECT_EQ(to_filetime(over), plain + 0x7F0000);
    // 16 777 215 units is more than the 10 000 000 of a second. It is added as it is, and
    // from_filetime spreads it into second 31 with 6 777 215 left over.
    over.remainder = 0xFFFFFF;  // 1.68 s: carries into the next second
    EXPECT_EQ(to_filetime(over), plain + 0xFFFFFF);
    CalendarTime back = from_filetime(plain + 0xFFFFFF);
    EXPECT_EQ(back.second, 31);
    EXPECT_EQ(back.remainder, 0xFFFFFF - 10000000);
}

TEST(LocalTime, FollowsTheZoneAndItsDaylightRule) {
    // Central European time is one hour east in winter and two in summer, with the switch on the
    // last Sunday of March and of October. 12:00 UTC is therefore 13:00 in January and 14:00 in
    // July.
    ScopedTz tz("CET-1CEST,M3.5.0,M10.5.0/3");
    uint64_t winter, summer;
    ASSERT_TRUE(fields_to_filetime(make(2007, 1, 15, 12, 0, 0, 42), &winter));
    ASSERT_TRUE(fields_to_filetime(make(2007, 7, 15, 12, 0, 0, 42), &summer));
    CalendarTime w = from_filetime(winter);
    CalendarTime s = from_filetime(summer);
    EXPECT_EQ(w.hour, 13);
    EXPECT_EQ(s.hour, 14);
    EXPECT_EQ(w.remainder, 42);
    EXPECT_EQ(to_filetime(w), winter);
    EXPECT_EQ(to_filetime(s), summer);
    // The inner ScopedTz is destroyed first and restores CET; tz then restores the zone the test
    // started with.
    ScopedTz utc("UTC0");
    EXPECT_EQ(from_filetime(winter).hour, 12);
    EXPECT_EQ(to_filetime(make(2007, 1, 15, 12, 0, 0, 42)), winter);
}

// A default CalendarTime converts to 0, so it orders before any set time. A time one unit of
// remainder later already counts as newer.
TEST(Compare, UnsetTimesAreOldest) {
    CalendarTime unset;
    CalendarTime t = make(1990, 5, 5, 5, 5, 5);
    CalendarTime later = make(1990, 5, 5, 5, 5, 5, 1);
    EXPECT_EQ(to_filetime64(unset), 0u);
    EXPECT_TRUE(is_newer(t, unset));
    EXPECT_FALSE(is_newer(unset, t));
    EXPECT_TRUE(is_newer(later, t));
    EXPECT_FALSE(is_newer(t, t));
    EXPECT_TRUE(is_newer_or_equal(t, t));
    EXPECT_FALSE(is_newer_or_equal(t, later));
    CalendarTime same = t;
    same.weekday = 3;
    same.yearday = 100;
    EXPECT_TRUE(times_equal(t, same));  // weekday and yearday are not compared
    EXPECT_FALSE(times_equal(t, later));
}

}  // namespace
}  // namespace vok
