/*
 * Supplies Windows-style clock readings, file time conversions and time zone data on top of the C
 * library's calendar functions. File times count 100 ns ticks from 1601, so they are reduced to
 * Unix seconds before localtime_r or gmtime_r sees them. Clock readings and converted file times
 * both reach SYSTEMTIME through FromTm.
 */
#include "win/Time.h"

#include "base/Clock.h"

#include <chrono>
#include <cstring>
#include <ctime>

namespace {

constexpr int64_t EpochDifference = 11644473600LL;  // seconds from 1601-01-01 to 1970-01-01

void FromTm(const std::tm& T, int Milliseconds, SYSTEMTIME* S) {
  S->wYear = WORD(T.tm_year + 1900);
  S->wMonth = WORD(T.tm_mon + 1);
  S->wDayOfWeek = WORD(T.tm_wday);
  S->wDay = WORD(T.tm_mday);
  S->wHour = WORD(T.tm_hour);
  S->wMinute = WORD(T.tm_min);
  S->wSecond = WORD(T.tm_sec);
  S->wMilliseconds = WORD(Milliseconds);
}

void Now(SYSTEMTIME* S, bool Local) {
  if (!S) return;
  // One reading supplies both the seconds and the milliseconds, so the two cannot disagree across
  // a second boundary.
  const int64_t Ms = TimeOfDayMs();
  const std::time_t Seconds = std::time_t(Ms / 1000);
  std::tm T{};
  if (Local)
    localtime_r(&Seconds, &T);
  else
    gmtime_r(&Seconds, &T);
  FromTm(T, int(Ms % 1000), S);
}

uint64_t Ticks(const FILETIME* F) { return uint64_t(F->dwHighDateTime) << 32 | F->dwLowDateTime; }

// Stops at 31 characters and writes no terminator, so Out must be zeroed beforehand. Going through
// unsigned char keeps byte 0xE9 as 0x00E9 instead of sign-extending it.
void CopyName(const char* Name, WORD* Out) {
  for (int I = 0; I < 31 && Name && Name[I]; ++I) Out[I] = WORD(static_cast<unsigned char>(Name[I]));
}

}  // namespace

void GetLocalTime(SYSTEMTIME* SystemTime) { Now(SystemTime, true); }

void GetSystemTime(SYSTEMTIME* SystemTime) { Now(SystemTime, false); }

BOOL FileTimeToLocalFileTime(const FILETIME* FileTime, FILETIME* LocalFileTime) {
  if (!FileTime || !LocalFileTime) return FALSE;
  const uint64_t T = Ticks(FileTime);
  const std::time_t Seconds = std::time_t(int64_t(T / 10000000ULL) - EpochDifference);
  std::tm Local{};
  if (!localtime_r(&Seconds, &Local)) return FALSE;
  // Uses the offset in force at that moment, not today's; one hour east adds 36000000000 ticks.
  // Fractions of a second survive, since T itself is shifted.
  const uint64_t Shifted = uint64_t(int64_t(T) + int64_t(Local.tm_gmtoff) * 10000000LL);
  LocalFileTime->dwLowDateTime = DWORD(Shifted);
  LocalFileTime->dwHighDateTime = DWORD(Shifted >> 32);
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* FileTime, SYSTEMTIME* SystemTime) {
  if (!FileTime || !SystemTime) return FALSE;
  const uint64_t T = Ticks(FileTime);
  // Values with the top bit set are refused, as are years beyond 30827 below; SystemTime is then
  // left untouched.
  if (T >= 0x8000000000000000ULL) return FALSE;
  const std::time_t Seconds = std::time_t(int64_t(T / 10000000ULL) - EpochDifference);
  std::tm Utc{};
  if (!gmtime_r(&Seconds, &Utc) || Utc.tm_year + 1900 > 30827) return FALSE;
  FromTm(Utc, int((T / 10000ULL) % 1000), SystemTime);
  return TRUE;
}

DWORD GetTimeZoneInformation(TIME_ZONE_INFORMATION* Info) {
  if (!Info) return 0xFFFFFFFFu;
  std::memset(Info, 0, sizeof(*Info));
  tzset();
  // The standard and daylight offsets of this year, from mid-January and mid-July.
  const std::time_t Now = std::time(nullptr);
  std::tm Today{};
  localtime_r(&Now, &Today);
  long Standard = Today.tm_gmtoff, Daylight = Today.tm_gmtoff;
  bool HasDaylight = false;
  for (int Month : {0, 6}) {
    std::tm Probe{};
    Probe.tm_year = Today.tm_year;
    Probe.tm_mon = Month;
    Probe.tm_mday = 15;
    Probe.tm_hour = 12;
    // Lets mktime decide whether daylight time applies on the probed day. The result, not the
    // month, picks the offset, so southern zones work too.
    Probe.tm_isdst = -1;
    const std::time_t At = std::mktime(&Probe);
    std::tm Local{};
    localtime_r(&At, &Local);
    if (Local.tm_isdst > 0) {
      Daylight = Local.tm_gmtoff;
      HasDaylight = true;
    } else {
      Standard = Local.tm_gmtoff;
    }
  }
  // Bias is UTC minus local time in minutes, the opposite sign of tm_gmtoff: offsets of 3600 and
  // 7200 seconds give Bias -60 and DaylightBias -60.
  Info->Bias = LONG(-Standard / 60);
  Info->DaylightBias = HasDaylight ? LONG(-(Daylight - Standard) / 60) : 0;
  CopyName(tzname[0], Info->StandardName);
  CopyName(tzname[1], Info->DaylightName);
  if (!HasDaylight) return TIME_ZONE_ID_UNKNOWN;
  return Today.tm_isdst > 0 ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
}
