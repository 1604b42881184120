#pragma once
// The time of day, file times in local time, and the time zone, as the Win32 kernel
// gives them. The time of day is the wall clock's; under a virtual clock (base/Clock.h)
// it moves on with virtual time from the time of day the test gave.
#include "base/WinTypes.h"

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;  // 0 Sunday
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};

void GetLocalTime(SYSTEMTIME* SystemTime);
void GetSystemTime(SYSTEMTIME* SystemTime);
// UTC to local time, with the time zone's offset at that moment.
BOOL FileTimeToLocalFileTime(const FILETIME* FileTime, FILETIME* LocalFileTime);
// FALSE for times after the year 30827.
BOOL FileTimeToSystemTime(const FILETIME* FileTime, SYSTEMTIME* SystemTime);

// Biases in minutes: UTC = local time + bias. The transition dates are left zero (the
// rules of the zone are not described); the names are the zone's abbreviations.
struct TIME_ZONE_INFORMATION {
  LONG Bias;
  WORD StandardName[32];
  SYSTEMTIME StandardDate;
  LONG StandardBias;
  WORD DaylightName[32];
  SYSTEMTIME DaylightDate;
  LONG DaylightBias;
};
inline constexpr DWORD TIME_ZONE_ID_UNKNOWN = 0;
inline constexpr DWORD TIME_ZONE_ID_STANDARD = 1;
inline constexpr DWORD TIME_ZONE_ID_DAYLIGHT = 2;
// TIME_ZONE_ID_UNKNOWN for a zone without daylight saving time.
DWORD GetTimeZoneInformation(TIME_ZONE_INFORMATION* TimeZoneInformation);
