/*
 * Validates an RFC 3339 date-time by walking the text once with a cursor-based Reader, checking
 * each field's range as it is read and rejecting any text left over. Day limits come from the
 * month length with the Gregorian leap-year rule. A seconds value of 60 passes only when, after
 * removing the zone offset, the minute is the last minute of a month's last day in UTC.
 */
#include "update/rfc3339.h"

namespace tallowmere {
namespace {

// Cursor over the text. Each read either consumes what it matched and advances, or fails and
// leaves the position unchanged, so a failed take can be followed by another attempt at the same
// spot.
class Reader {
 public:
  explicit Reader(std::string_view text) : m_text(text) {}

  // Exactly `count` digits as a number, or -1.
  int digits(std::size_t count) {
    // Too few characters left gives -1 rather than a short number: "12" read with count 4 fails.
    if (m_position + count > m_text.size()) return -1;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const char c = m_text[m_position + i];
      if (c < '0' || c > '9') return -1;
      value = value * 10 + (c - '0');
    }
    // The position moves only after every digit passed, so a failure such as "1a" consumes
    // nothing.
    m_position += count;
    return value;
  }

  bool take(char expected) { return take_any(expected, expected); }
  bool take_any(char a, char b) {
    if (m_position >= m_text.size() || (m_text[m_position] != a && m_text[m_position] != b)) return false;
    ++m_position;
    return true;
  }
  bool at_end() const { return m_position == m_text.size(); }
  // The '\0' returned at the end is not a digit, so the fraction loop stops there.
  char peek() const { return m_position < m_text.size() ? m_text[m_position] : '\0'; }

 private:
  std::string_view m_text;
  std::size_t m_position = 0;
};

bool is_leap_year(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(int year, int month) {
  static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Month must be 1 to 12, which callers check first. Examples: 2024 gives 29, 1900 gives 28
  // (divisible by 100 but not 400), 2000 gives 29.
  return month == 2 && is_leap_year(year) ? 29 : DAYS[month - 1];
}

constexpr int MINUTES_PER_DAY = 24 * 60;

// A leap second is inserted at the end of a month, at 23:59:60 UTC; a zone with an offset sees it at the
// same instant, shifted by that offset.
bool is_leap_second_minute(int year, int month, int day, int hour, int minute, int offset_minutes) {
  // Example: 00:59 at +01:00 gives 59 - 60 = -1, which wraps to 1439 (23:59) on day 0, so
  // "2017-01-01T00:59:60+01:00" is accepted.
  int utc_minute = hour * 60 + minute - offset_minutes;
  int utc_day = day;
  if (utc_minute < 0) {
    utc_minute += MINUTES_PER_DAY;
    --utc_day;  // 0: the last day of the month before
  } else if (utc_minute >= MINUTES_PER_DAY) {
    utc_minute -= MINUTES_PER_DAY;
    ++utc_day;
  }
  // Day 0 only comes from wrapping back and always means the previous month's last day. Wrapping
  // forward past the month end gives days_in_month + 1, which matches neither case.
  const bool last_day_of_month = utc_day == 0 || utc_day == days_in_month(year, month);
  return utc_minute == MINUTES_PER_DAY - 1 && last_day_of_month;
}

}  // namespace

bool is_rfc3339_date_time(std::string_view text) {
  Reader reader(text);
  const int year = reader.digits(4);
  if (year < 0 || !reader.take('-')) return false;
  const int month = reader.digits(2);
  // The month range is checked before the day, so days_in_month never indexes outside its table.
  if (month < 1 || month > 12 || !reader.take('-')) return false;
  const int day = reader.digits(2);
  if (day < 1 || day > days_in_month(year, month)) return false;
  if (!reader.take_any('T', 't')) return false;
  const int hour = reader.digits(2);
  if (hour < 0 || hour > 23 || !reader.take(':')) return false;
  const int minute = reader.digits(2);
  if (minute < 0 || minute > 59 || !reader.take(':')) return false;
  const int second = reader.digits(2);
  if (second < 0 || second > 60) return false;
  if (reader.take('.')) {
    // At least one fraction digit must follow the dot, so "12:00:00.Z" fails; any number of
    // further digits is accepted.
    if (reader.digits(1) < 0) return false;
    while (reader.peek() >= '0' && reader.peek() <= '9')
      reader.digits(1);
  }
  int offset_minutes = 0;
  if (!reader.take_any('Z', 'z')) {
    // The sign is read before take_any consumes it.
    const char sign = reader.peek();
    if (!reader.take_any('+', '-')) return false;
    const int offset_hour = reader.digits(2);
    if (offset_hour < 0 || offset_hour > 23 || !reader.take(':')) return false;
    const int offset_minute = reader.digits(2);
    if (offset_minute < 0 || offset_minute > 59) return false;
    // "-05:30" gives -330 minutes, which is_leap_second_minute subtracts to reach UTC.
    offset_minutes = (sign == '-' ? -1 : 1) * (offset_hour * 60 + offset_minute);
  }
  // Trailing text, such as a space or a second offset, makes the whole string invalid.
  if (!reader.at_end()) return false;
  // Second 60 only as a leap second, judged in UTC.
  return second < 60 || is_leap_second_minute(year, month, day, hour, minute, offset_minutes);
}

}  // namespace tallowmere
