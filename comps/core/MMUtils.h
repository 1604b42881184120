#pragma once
// The component set's general utilities: process-wide platform flags, global memory
// blocks, typed registry values, the microsecond clock, time and size texts, decibel
// and pan arithmetic, file and folder routines, version information, command-line
// switches, a program starter, and the table of small integer and memory procedures
// that other units call through procedure variables.
//
// Paths are native: the separator is "/", and the "drive" of a path is its leading
// "/". The routines keep no per-object state and may be called from any thread.
#include <cstdint>
#include <string>

#include "base/WinTypes.h"
#include "gdi/GdiTypes.h"
#include "rtl/Variants.h"
#include "win/Registry.h"
#include "win/SysInfo.h"

// ---------------------------------------------------------------------------------
// Platform flags, set once at start-up.

extern bool Win95;
extern bool Win98;
extern bool WinME;
extern bool Win9x;
extern bool WinNT3;
extern bool WinNT4;
extern bool Win2000;
extern bool WinXP;
extern bool WinNT;
extern bool WinNT4Up;
extern int32_t CPUFamily;
extern bool CPUHasMMX;

bool IsWin95();
bool IsWin98();
bool IsWinME();
bool IsWinNT3();
bool IsWinNT4();
bool IsWin2000();
bool IsWinXP();

// The processor: family (0 = 486, 1 = Pentium, 2 = Pentium Pro and later; 0 without
// identification), the feature bits of identification leaf 1 (EDX), the time-stamp counter.
int32_t GetCPUFamily();
uint32_t GetCPUFeatures();
int64_t ReadCPUTicks();

// Microseconds from the performance counter (its frequency asked once); on a system
// without one, the multimedia timer's milliseconds (as a signed 32-bit value) * 1000.
int64_t GetMicroTime();
// Nothing for Ms <= 0. Without ProcessMessages a plain sleep; with it, waits for input for
// the rest of the time, processes the messages that arrive, and returns when Ms have
// passed, when the wait times out, or when the application is being destroyed.
void DelayMs(int32_t Ms, bool ProcessMessages);
// The platform's priority calls; true on success.
bool SetThreadPrio(HANDLE Thread, int32_t Priority);
// The platform call; true when the system accepted the class.
bool SetProcessPrio(HANDLE Process, uint32_t PriorityClass);

// ---------------------------------------------------------------------------------
// Global memory blocks: fixed, zero-filled blocks for audio data, addressed by pointer.

// Raises EOutOfMemory when the platform refuses.
void* GlobalBlockAlloc(uint32_t Bytes);
// Frees the block held in the variable, then puts a new block of Bytes there.
void GlobalBlockRenew(void*& Block, uint32_t Bytes);
// Frees the block held in the variable (if any) and sets the variable to nil.
void GlobalBlockFree(void*& Block);
// The size of the block, 0 for nil.
uint32_t GlobalBlockSize(const void* Block);
// A live block named in a text, never by its address: "POINTER://" and eight hexadecimal
// digits of the block's name (GlobalBlockName) after the text's last "/", optionally
// ":" and eight digits of size. Size in: a size to read when at least 1 (the block's
// otherwise); out: the bytes to read, at most the block's. False when the text names no
// live block.
bool ParsePointerName(const std::string& Name, const uint8_t*& Base, int64_t& Size);

template <typename T>
void GlobalBlockRenew(T*& Block, uint32_t Bytes) {
  void* P = Block;
  Block = nullptr;
  GlobalBlockRenew(P, Bytes);
  Block = static_cast<T*>(P);
}
template <typename T>
void GlobalBlockFree(T*& Block) {
  void* P = Block;
  Block = nullptr;
  GlobalBlockFree(P);
}

// ---------------------------------------------------------------------------------
// The published procedure table, bound at start-up by BindHelperProcs.

using TSwapSmallProc = void (*)(int16_t& A, int16_t& B);
using TSwapLongProc = void (*)(int32_t& A, int32_t& B);
using TSwapDWordProc = void (*)(uint32_t& A, uint32_t& B);
using TMinMaxLongProc = int32_t (*)(int32_t A, int32_t B);
using TLimitLongProc = int32_t (*)(int32_t Value, int32_t Min, int32_t Max);
using TInRangeLongProc = bool (*)(int32_t Value, int32_t Min, int32_t Max);
using TAddLongProc = void (*)(int32_t& Value, int32_t Delta);
using TFillBytesProc = void (*)(void* Dest, int32_t Count, uint8_t Value);
using TFillLongsProc = void (*)(void* Dest, int32_t Count, uint32_t Value);
using TMoveBytesProc = void (*)(const void* Source, void* Dest, int32_t Count);
using TEqualBytesProc = bool (*)(const void* Block1, const void* Block2, int32_t Count);

extern TSwapSmallProc SwapSmall;
extern TSwapLongProc SwapLong;
extern TSwapDWordProc SwapDWord;
extern TMinMaxLongProc MinLong;
extern TMinMaxLongProc MaxLong;
// Min when Value < Min, else Max when Value > Max, else Value (Min is tested first).
extern TLimitLongProc LimitLong;
// Value limited between two bounds given in either order.
extern TLimitLongProc LimitLongEither;
// Min <= Value <= Max.
extern TInRangeLongProc InRangeLong;
// Value between two bounds given in either order, both included.
extern TInRangeLongProc InRangeLongEither;
extern TAddLongProc AddLong;
// Count bytes set to Value; nothing for a nil destination or a count below 1.
extern TFillBytesProc FillBytes;
// Count div 4 longwords set to Value, then Count mod 4 bytes to its low byte; nothing
// for a negative count.
extern TFillLongsProc FillLongs;
// Copies Count bytes, correct for overlapping ranges; nothing for a count below 1 or
// equal addresses.
extern TMoveBytesProc MoveBytes;
extern TEqualBytesProc EqualBytes;

void BindHelperProcs();

// ---------------------------------------------------------------------------------
// Registry values. Root is used when it is one of the predefined roots
// (HKEY_CLASSES_ROOT .. HKEY_DYN_DATA), else the current user's root applies. These
// routines never raise: a missing key, a refused write or a conversion error leaves the
// registry unchanged (writes) or the default in place (reads).

// Writes by the Variant's type: small integer, integer and byte as REG_DWORD; single and
// double as a float, currency as a currency and date as a date-time (8-byte binary
// values); strings as REG_SZ; Boolean as REG_DWORD 0/1. Other types write nothing.
void RegWriteVariant(HKEY Root, const std::string& Key, const std::string& Name, const Variant& Value);
// The value read with the reader that matches Default's type, in Default's type; a copy
// of Default when the key or the value is missing or does not read as that type.
Variant RegReadVariant(HKEY Root, const std::string& Key, const std::string& Name, const Variant& Default);
// Writes Size bytes as a REG_BINARY value when Size > 0.
void RegWriteBinary(HKEY Root, const std::string& Key, const std::string& Name, int32_t Size, const void* Buffer);
// 0 when the key or value is missing; with Size 0 the value's data size; else the
// number of bytes read into Buffer.
int32_t RegReadBinary(HKEY Root, const std::string& Key, const std::string& Name, int32_t Size, void* Buffer);

// ---------------------------------------------------------------------------------
// Numbers and texts.

// "m:ss" below an hour, else "h:mm:ss"; with milliseconds ".mmm" follows. Hours are
// not wrapped into days.
std::string MsToTimeStr(int32_t Ms, bool WithMs);
std::string MsToTimeStrMs(int32_t Ms);
// As MsToTimeStr, but from one day on "d:hh:mm:ss" (with ".mmm" when asked).
std::string MsToTimeStr64(bool WithMs, int64_t Ms);
// The parts of a positive count of milliseconds (hours may exceed 23); all 0 for Ms <= 0.
void DecodeMs(int32_t Ms, uint16_t& Hours, uint16_t& Minutes, uint16_t& Seconds, uint16_t& MilliSeconds);
// "%.1f Gb" from 2^30 bytes, "%.1f Mb" from 1024000 bytes, else "%.1f Kb"; always with
// "." as the decimal mark.
std::string SizeToStr(int64_t Bytes);
// Every ",", "." and ";" replaced by the current decimal separator.
std::string FixDecimalSeparator(const std::string& S);
// Reads a number written with Mark ("," or ".") as its decimal mark: the first other
// mark is turned into Mark before the standard conversion. Raises EConvertError.
long double StrToFloatSep(const std::string& S, char Mark);

// 10^(dB / 20).
float DBToGain(double dB);
// Value scaled by the gain of dB, rounded to nearest (ties to even).
int32_t ScaleByDB(int32_t Value, double dB);
// 20 * log10(|Value| / max(FullScale, 1)); -110 for a value of 0.
float ValueToDB(int32_t Value, int32_t FullScale);
// Left and right volumes for a pan in -Range..Range: the side the pan leans to keeps
// the full volume.
void PanToVolumes(int32_t Range, int32_t Volume, int32_t Pan, int32_t& Left, int32_t& Right);
// MulDiv(N, Num, Den), at most Den.
int32_t MulDivMax(int32_t N, int32_t Num, int32_t Den);
int32_t SignLong(int32_t Value);
// The 64-bit value High:Low shifted left by Count mod 32.
void ShiftLeft64(int32_t Count, LARGE_INTEGER& Result, uint32_t Low, int32_t High);
// The digits of a version text read as one decimal number: "4.00.950" gives 400950.
// A trailing "(...)" is dropped; "." and " " are skipped; other characters count 0.
int64_t VersionToNumber(const std::string& S);

// ---------------------------------------------------------------------------------
// Files and folders.

// Add = 1 appends a "/" unless the path ends with one; otherwise one trailing "/" is
// removed. The empty path stays empty.
std::string SetTrailingBackslash(const std::string& Path, int32_t Add);
// The path with every character that file systems refuse turned into "_", and the
// dots of the file name (not of its extension) as well.
std::string MakeValidFileName(const std::string& Path);
// The first N + 1 "/"-terminated components of the path; "" when it has fewer.
std::string PathLevels(int32_t N, const std::string& Path);
// Creates every missing folder of the path, level by level; false when one cannot be
// created, when the path does not start at the root, or when it is the root alone.
bool CreateDirPath(const std::string& Path);
// Deletes every file and subfolder of the folder, then the folder; true when it is gone.
// Symbolic links are removed as links: what they point to is never touched.
bool DeleteDirTree(const std::string& Folder);
// The size of the file, -1 when it is not found.
int64_t GetFileSizeByName(const std::string& Name);

// The disk space of the file system that holds the folder of Path, through the bound
// GetDiskFreeSpaceEx (Free: the bytes available to the caller). On failure Free is 0,
// Total 1, and the result false.
bool GetDiskSpace(const std::string& Path, int64_t& Free, int64_t& Total);
// False when the space cannot be asked; else Bytes <= the free space.
bool EnoughDiskSpace(const std::string& Path, int64_t Bytes);
using TGetDiskFreeSpaceEx = BOOL (*)(LPCSTR DirectoryName, ULARGE_INTEGER* FreeBytesAvailableToCaller,
                                     ULARGE_INTEGER* TotalNumberOfBytes, ULARGE_INTEGER* TotalNumberOfFreeBytes);
extern TGetDiskFreeSpaceEx GetDiskFreeSpaceExProc;
// Stands in for GetDiskFreeSpaceEx where the platform lacks it: GetDiskFreeSpace on the
// folder (the current one for nil), free = sectors per cluster * bytes per sector *
// free clusters, total likewise with all clusters.
BOOL DiskFreeSpaceFallback(LPCSTR DirectoryName, ULARGE_INTEGER* FreeBytesAvailableToCaller,
                           ULARGE_INTEGER* TotalNumberOfBytes, ULARGE_INTEGER* TotalNumberOfFreeBytes);
// Binds GetDiskFreeSpaceExA of "kernel32.dll" by name, else the fallback.
void BindDiskFreeSpaceEx();

// ---------------------------------------------------------------------------------
// The system.

// The "FileVersion" text of the file's version resource in its first translation; ""
// when the file has none.
std::string GetFileVersionStr(const std::string& FileName);
// The first translation (language in the high word, code page in the low word) of the
// shell's version resource; 0 when there is none.
uint32_t GetShellLanguage();
// The country code of the system's default locale as text ("49"), "" on failure.
std::string GetCountryCode();
// True when a command-line parameter, cut before its first ":", is "-" or "/" followed
// by Name (ignoring case).
bool HasCmdLineSwitch(const std::string& Name);
// Starts the command line (a program and its arguments, no shell) and waits up to Ms for
// its end. True when it ended in time; false when it could not start or, after it has
// been ended, when the time ran out.
bool ExecAndWait(const std::string& CommandLine, uint32_t Ms);
// Removes, translates and dispatches the messages of one window until its queue is empty.
void PumpWindowMessages(HWND Wnd);

// The bitmap routines (size, pixel, transparent colour, masks, tiling) are in MMBmpUtl.h.
