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

#include "win/WinTypes.h"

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
