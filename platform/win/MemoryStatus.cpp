/*
 * Fills MEMORYSTATUS from Linux sysinfo, scaling its counts by mem_unit to get bytes; if sysinfo
 * fails, everything but dwLength stays zero.
 */
#include <sys/sysinfo.h>

#include <cstring>

#include "win/Memory.h"

void GlobalMemoryStatus(MEMORYSTATUS* Buffer) {
  if (!Buffer) return;
  std::memset(Buffer, 0, sizeof *Buffer);
  Buffer->dwLength = sizeof *Buffer;
  struct sysinfo info;
  if (sysinfo(&info) != 0) return;
  const SIZE_T unit = info.mem_unit ? info.mem_unit : 1;
  Buffer->dwTotalPhys = SIZE_T(info.totalram) * unit;
  Buffer->dwAvailPhys = SIZE_T(info.freeram + info.bufferram) * unit;
  Buffer->dwTotalPageFile = SIZE_T(info.totalram + info.totalswap) * unit;
  Buffer->dwAvailPageFile = SIZE_T(info.freeram + info.freeswap) * unit;
  Buffer->dwTotalVirtual = SIZE_T(1) << 47;
  Buffer->dwAvailVirtual = Buffer->dwTotalVirtual;
  // With 3 of 8 units available, 300 / 8 is 37, so the load is 63.
  if (Buffer->dwTotalPhys) Buffer->dwMemoryLoad = DWORD(100 - (Buffer->dwAvailPhys * 100) / Buffer->dwTotalPhys);
}
