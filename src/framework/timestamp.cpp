/*
 * Converts a system_clock moment to and from fixed 24-character UTC text with milliseconds.
 * UtcMillis floors the moment to whole milliseconds, splits it into a civil date and a time of day
 * using chrono calendar types, and formats both. ParseUtcMillis first checks the length and the
 * separator positions. It then reads each numeric field with Digits, bounds the time fields itself
 * and leaves impossible dates to year_month_day. For four-digit years, parsing what UtcMillis
 * wrote gives back the floored moment.
 */
#include "framework/timestamp.h"

#include <cstdio>

namespace framework {

namespace {

using std::chrono::milliseconds;

/// The value of `count` decimal digits at `pos`, or -1 when one is not a digit.
int Digits(std::string_view text, std::size_t pos, std::size_t count) {
  // There is no bounds check here: the caller must keep pos + count within text. ParseUtcMillis
  // ensures this by requiring exactly 24 characters first. Example: Digits("2026…", 0, 4) builds
  // 2, 20, 202, 2026.
  int value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

std::string UtcMillis(std::chrono::system_clock::time_point at) {
  using namespace std::chrono;
  // Calendar arithmetic, not time_t: sound on boards whose time_t has 32 bits.
  const auto ms = floor<milliseconds>(at);
  // floor rounds toward the past rather than toward zero. So -1 ms lands on day 1969-12-31 with a
  // time of 23:59:59.999, not on a negative time of day.
  const auto day = floor<days>(ms);
  const year_month_day date(day);
  // ms - day always lies in [0, 86400000) because both sides were floored, so every hh_mm_ss field
  // is non-negative.
  const hh_mm_ss<milliseconds> time(ms - day);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
  return text;
}

std::optional<std::chrono::system_clock::time_point> ParseUtcMillis(std::string_view text) {
  using namespace std::chrono;
  // 0123456789012345678901234
  // YYYY-MM-DDTHH:MM:SS.mmmZ
  if (text.size() != 24) return std::nullopt;
  for (auto [pos, c] :
       {std::pair{4, '-'}, {7, '-'}, {10, 'T'}, {13, ':'}, {16, ':'}, {19, '.'}, {23, 'Z'}}) {
    if (text[pos] != c) return std::nullopt;
  }
  const int y = Digits(text, 0, 4), mo = Digits(text, 5, 2), d = Digits(text, 8, 2);
  const int h = Digits(text, 11, 2), mi = Digits(text, 14, 2), s = Digits(text, 17, 2);
  const int ms = Digits(text, 20, 3);
  // Hour 24 and second 60 are refused here. Month and day are only checked for being digits; their
  // range is left to date.ok() below.
  if (y < 0 || mo < 0 || d < 0 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59 ||
      ms < 0) {
    return std::nullopt;
  }
  const year_month_day date{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
  // ok() checks the day against that month's length in that year. So 2026-02-30 and month 13 fail
  // here, while 2000-02-29 passes.
  if (!date.ok()) return std::nullopt;
  // sys_days turns the civil date into days since the epoch, and the time of day is added on top.
  // The sum converts to system_clock's precision.
  return sys_days(date) + hours(h) + minutes(mi) + seconds(s) + milliseconds(ms);
}

}  // namespace framework
