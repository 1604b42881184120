#pragma once
// The buffered RIFF file interface: plain files and fixed-size memory files ("MEM "),
// with chunk descent, ascent (size rewrite and pad byte) and chunk creation.
// Positions are 64-bit inside; the 32-bit calls fail rather than wrap past 2 GiB, and
// mmioSeek64 reaches the whole 4 GiB extent of a RIFF file.
#include <cstdint>

#include "winmm/MMSystem.h"

// Opens a file or a memory file (lpmmioinfo->fccIOProc == FOURCC_MEM, over pchBuffer
// and cchBuffer). With MMIO_PARSE the name is made full in place (the buffer must hold
// 260 characters), with MMIO_EXIST the result tells whether the file exists, with
// MMIO_DELETE the file is deleted; these three return a non-nil value for success.
// On failure nil, and lpmmioinfo->wErrorRet (when given) says why.
HMMIO mmioOpen(LPSTR szFilename, LPMMIOINFO lpmmioinfo, DWORD dwOpenFlags);
HMMIO mmioOpenA(LPSTR szFilename, LPMMIOINFO lpmmioinfo, DWORD dwOpenFlags);
MMRESULT mmioClose(HMMIO hmmio, UINT wFlags);
// Renames a file; an existing file of the new name is replaced in the same step, so
// that the new name always names either the old file or the renamed one.
MMRESULT mmioRename(LPCSTR szFilename, LPCSTR szNewFilename, const MMIOINFO* lpmmioinfo, DWORD fdwRename);

// Count of bytes read or written (0 at the end of a file), -1 on failure.
LONG mmioRead(HMMIO hmmio, char* pch, LONG cch);
LONG mmioWrite(HMMIO hmmio, const char* pch, LONG cch);
// The new position, -1 on failure (also when it would not fit a LONG).
LONG mmioSeek(HMMIO hmmio, LONG lOffset, int iOrigin);
int64_t mmioSeek64(HMMIO hmmio, int64_t Offset, int Origin);

MMRESULT mmioFlush(HMMIO hmmio, UINT fuFlush);
// Sets the size of the I/O buffer (0: unbuffered). The stand-in always keeps a buffer
// of its own of that size; a caller's buffer pointer is not used.
MMRESULT mmioSetBuffer(HMMIO hmmio, LPSTR pchBuffer, LONG cchBuffer, UINT wFlags);

MMRESULT mmioDescend(HMMIO hmmio, LPMMCKINFO lpck, const MMCKINFO* lpckParent, UINT wFlags);
MMRESULT mmioAscend(HMMIO hmmio, LPMMCKINFO lpck, UINT wFlags);
MMRESULT mmioCreateChunk(HMMIO hmmio, LPMMCKINFO lpck, UINT wFlags);

// Four characters (padded with blanks) as a code; with MMIO_TOUPPER upper-cased.
inline constexpr UINT MMIO_TOUPPER = 0x0010;
FOURCC mmioStringToFOURCC(LPCSTR sz, UINT wFlags);
