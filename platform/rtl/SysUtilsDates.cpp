/*
 * Converts between calendar fields, text and TDateTime, a double whose whole part counts days and
 * whose fraction is the time of day. Dates pass through a day count from 1970-01-01, times through
 * milliseconds of the day. The text parsers move a shared position along and leave range checks to
 * TryEncodeDate and TryEncodeTime, which the throwing encoders also wrap. Now uses those encoders
 * too, unless a test has fixed a start time, to which it then adds the elapsed clock time.
 */
#include <chrono>
#include <cmath>
#include <ctime>

#include "rtl/SysUtils.h"

#include <mutex>

#include "base/Clock.h"

namespace {

// Days from 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years run from March here, so a leap day falls at the end and January and February belong to
  // the year before.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01 y is 1969, era 4, yoe 369, doy 306 and doe 135080, so 584388 + 135080 - 719468
  // gives 0.
  return era * 146097 + int64_t(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  // Leap days are taken out before dividing by 365. The last day of an era, doe 146096, becomes
  // 145999 and gives year 399; without the last term it would give 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = int64_t(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

constexpr int64_t DelphiEpochOffset = 25569;  // 1970-01-01 as a day number
constexpr double MSecsPerDay = 86400000.0;

bool IsLeap(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned DaysInMonth(unsigned y, unsigned m) {
  static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

// Whole milliseconds of the day of a time value.
int64_t MsOfDay(TDateTime T) {
  // The fraction counts forward even for negative values: -1.25 is 06:00 on day -1.
  double frac = std::fabs(T - std::trunc(T));
  int64_t ms = int64_t(std::llround(frac * MSecsPerDay));
  // A fraction that rounds up to a full day stays at 23:59:59.999, as DecodeTime would otherwise
  // return hour 24.
  return ms >= int64_t(MSecsPerDay) ? int64_t(MSecsPerDay) - 1 : ms;
}

std::string Two(unsigned v) { return Format("%.2d", {TVarRec(int32_t(v))}); }

// Reads digits at Pos; false when there are none.
bool ReadNumber(const std::string& S, size_t& Pos, unsigned& Value, size_t MaxDigits) {
  size_t start = Pos;
  Value = 0;
  while (Pos < S.size() && Pos - start < MaxDigits && S[Pos] >= '0' && S[Pos] <= '9')
    Value = Value * 10 + (S[Pos++] - '0');
  return Pos > start;
}

// Seconds are optional and "7:5" reads as 07:05:00. Pos stops at the first unread character, so
// callers must check for trailing text.
bool ParseTime(const std::string& S, size_t& Pos, TDateTime& Value) {
  unsigned h, n, s = 0;
  if (!ReadNumber(S, Pos, h, 2) || Pos >= S.size() || S[Pos++] != ':' || !ReadNumber(S, Pos, n, 2)) return false;
  if (Pos < S.size() && S[Pos] == ':') {
    ++Pos;
    if (!ReadNumber(S, Pos, s, 2)) return false;
  }
  return TryEncodeTime(uint16_t(h), uint16_t(n), uint16_t(s), 0, Value);
}

bool ParseDate(const std::string& S, size_t& Pos, TDateTime& Value) {
  unsigned y, m, d;
  size_t start = Pos;
  if (!ReadNumber(S, Pos, y, 4) || Pos - start != 4 || Pos >= S.size() || S[Pos++] != '-') return false;
  if (!ReadNumber(S, Pos, m, 2) || Pos >= S.size() || S[Pos++] != '-' || !ReadNumber(S, Pos, d, 2)) return false;
  return TryEncodeDate(uint16_t(y), uint16_t(m), uint16_t(d), Value);
}

}  // namespace

bool TryEncodeDate(uint16_t Year, uint16_t Month, uint16_t Day, TDateTime& Date) {
  // The month is checked before DaysInMonth uses it as an array index.
  if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1 || Day > DaysInMonth(Year, Month)) return false;
  Date = double(DaysFromCivil(Year, Month, Day) + DelphiEpochOffset);
  return true;
}

TDateTime EncodeDate(uint16_t Year, uint16_t Month, uint16_t Day) {
  TDateTime d;
  if (!TryEncodeDate(Year, Month, Day, d)) throw EConvertError("Invalid argument to date encode");
  return d;
}

bool TryEncodeTime(uint16_t Hour, uint16_t Min, uint16_t Sec, uint16_t MSec, TDateTime& Time) {
  if (Hour >= 24 || Min >= 60 || Sec >= 60 || MSec >= 1000) return false;
  Time = (((Hour * 60.0 + Min) * 60.0 + Sec) * 1000.0 + MSec) / MSecsPerDay;
  return true;
}

TDateTime EncodeTime(uint16_t Hour, uint16_t Min, uint16_t Sec, uint16_t MSec) {
  TDateTime t;
  if (!TryEncodeTime(Hour, Min, Sec, MSec, t)) throw EConvertError("Invalid argument to time encode");
  return t;
}

void DecodeDate(TDateTime Date, uint16_t& Year, uint16_t& Month, uint16_t& Day) {
  int64_t y;
  unsigned m, d;
  CivilFromDays(int64_t(std::trunc(Date)) - DelphiEpochOffset, y, m, d);
  Year = uint16_t(y);
  Month = uint16_t(m);
  Day = uint16_t(d);
}

void DecodeTime(TDateTime Time, uint16_t& Hour, uint16_t& Min, uint16_t& Sec, uint16_t& MSec) {
  int64_t ms = MsOfDay(Time);
  Hour = uint16_t(ms / 3600000);
  Min = uint16_t(ms / 60000 % 60);
  Sec = uint16_t(ms / 1000 % 60);
  MSec = uint16_t(ms % 1000);
}

namespace {

// A time of day a test fixed, and the platform clock's reading when it did.
struct TFixedNow {
  std::mutex Lock;
  bool Set = false;
  TDateTime Value = 0;
  int64_t Origin = 0;
};
TFixedNow& FixedNow() {
  static TFixedNow F;
  return F;
}

}  // namespace

void SetNowForTesting(TDateTime DateTime) {
  TFixedNow& F = FixedNow();
  std::lock_guard<std::mutex> G(F.Lock);
  // A negative value returns Now to the system clock; 0 is still a time that can be fixed.
  F.Set = DateTime >= 0;
  F.Value = DateTime;
  F.Origin = ClockNow();
}

TDateTime Now() {
  {
    TFixedNow& F = FixedNow();
    std::lock_guard<std::mutex> G(F.Lock);
    // The fixed time keeps running: a clock advance of 43200e9 since Origin adds half a day.
    if (F.Set) return F.Value + double(ClockNow() - F.Origin) / 86400e9;
  }
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t seconds = system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  int64_t ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  // The remainder takes the sign of a count before 1970, so -250 becomes 750 before the unsigned
  // cast.
  if (ms < 0) ms += 1000;
  // tm_sec may be 60 in a leap second, which EncodeTime would reject, hence the cap at 59.
  return EncodeDate(uint16_t(local.tm_year + 1900), uint16_t(local.tm_mon + 1), uint16_t(local.tm_mday)) +
         EncodeTime(uint16_t(local.tm_hour), uint16_t(local.tm_min), uint16_t(std::min(local.tm_sec, 59)),
                    uint16_t(ms));
}

TDateTime Date() { return std::trunc(Now()); }
TDateTime Time() {
  // One reading serves both terms, so midnight cannot fall between them.
  TDateTime n = Now();
  return n - std::trunc(n);
}

std::string DateToStr(TDateTime Date) {
  uint16_t y, m, d;
  DecodeDate(Date, y, m, d);
  return Format("%.4d", {TVarRec(int32_t(y))}) + "-" + Two(m) + "-" + Two(d);
}

std::string TimeToStr(TDateTime Time) {
  uint16_t h, n, s, ms;
  DecodeTime(Time, h, n, s, ms);
  return Two(h) + ":" + Two(n) + ":" + Two(s);
}

std::string DateTimeToStr(TDateTime DateTime) { return DateToStr(DateTime) + " " + TimeToStr(DateTime); }

TDateTime StrToTime(const std::string& S) {
  std::string t = Trim(S);
  size_t pos = 0;
  TDateTime value;
  if (!ParseTime(t, pos, value) || pos != t.size())
    throw EConvertError(Format("'%s' is not a valid time", {TVarRec(S)}));
  return value;
}

// Accepts a date, a date and time, or a time alone. Value is left unchanged on failure.
bool TryStrToDateTime(const std::string& S, TDateTime& Value) {
  std::string t = Trim(S);
  size_t pos = 0;
  TDateTime date = 0, time = 0;
  if (ParseDate(t, pos, date)) {
    if (pos == t.size()) {
      Value = date;
      return true;
    }
    if (t[pos] != ' ' && t[pos] != 'T') return false;
    ++pos;
  } else {
    // The failed date attempt may have consumed digits, such as the "12" of "12:30", so the time
    // is read from the start again.
    pos = 0;
    date = 0;
  }
  if (!ParseTime(t, pos, time) || pos != t.size()) return false;
  Value = date + time;
  return true;
}

TDateTime StrToDateTime(const std::string& S) {
  TDateTime value;
  if (!TryStrToDateTime(S, value)) throw EConvertError(Format("'%s' is not a valid date and time", {TVarRec(S)}));
  return value;
}
