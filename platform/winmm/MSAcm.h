/*
 * Gives programs the types, constants and prototypes for finding a codec, describing wave formats
 * and converting audio between them. For a conversion, a caller opens a stream for two formats,
 * asks for a buffer size, prepares an ACMSTREAMHEADER over its buffers, converts as often as
 * needed, then unprepares the header and closes the stream. Enumeration hands callbacks the same
 * detail records that the single lookups fill. Records begin with a cbStruct size that the caller
 * sets first, and nothing declared here holds state.
 */
#pragma once
// The Audio Compression Manager: structures, flags and result codes, and the entry
// points of the stand-in. Programs reach the ACM only by loading "MSACM32.DLL" by name
// (libmsacm32.so, whose exports forward to the functions of namespace msacm below; its
// drivers are in winmm/acm): a PCM converter, and codecs for MS ADPCM, IMA ADPCM, MPEG
// layer 3 and MPEG layers 1 and 2. Streams convert synchronously: a converted header is
// done on return.
#include "winmm/MMSystem.h"

// The tags are only declared, so each handle is its own pointer type: an HACMSTREAM passed as an
// HACMDRIVER does not compile. Calls that take an HACMOBJ need an explicit cast.
struct HACMDRIVERID__;
struct HACMDRIVER__;
struct HACMSTREAM__;
struct HACMOBJ__;
using HACMDRIVERID = HACMDRIVERID__*;
using HACMDRIVER = HACMDRIVER__*;
using HACMSTREAM = HACMSTREAM__*;
using HACMOBJ = HACMOBJ__*;
using LPHACMDRIVERID = HACMDRIVERID*;
using LPHACMDRIVER = HACMDRIVER*;
using LPHACMSTREAM = HACMSTREAM*;
struct HICON__;
using HICON = HICON__*;

// ACM codes start at 512 to stay apart from the general MMSYSERR codes that the same MMRESULT can
// carry; ACMERR_UNPREPARED is 514.
inline constexpr MMRESULT ACMERR_BASE = 512;
inline constexpr MMRESULT ACMERR_NOTPOSSIBLE = ACMERR_BASE + 0;
inline constexpr MMRESULT ACMERR_BUSY = ACMERR_BASE + 1;
inline constexpr MMRESULT ACMERR_UNPREPARED = ACMERR_BASE + 2;
inline constexpr MMRESULT ACMERR_CANCELED = ACMERR_BASE + 3;

// acmMetrics
inline constexpr UINT ACM_METRIC_COUNT_DRIVERS = 1;
inline constexpr UINT ACM_METRIC_COUNT_CODECS = 2;
inline constexpr UINT ACM_METRIC_COUNT_CONVERTERS = 3;
inline constexpr UINT ACM_METRIC_COUNT_FILTERS = 4;
inline constexpr UINT ACM_METRIC_COUNT_DISABLED = 5;
inline constexpr UINT ACM_METRIC_COUNT_HARDWARE = 6;
// The two size metrics give bytes, for allocating a format or filter buffer large enough for
// whatever a driver may write into it.
inline constexpr UINT ACM_METRIC_MAX_SIZE_FORMAT = 50;
inline constexpr UINT ACM_METRIC_MAX_SIZE_FILTER = 51;
// Metrics 100 and 101 ask about one driver, so hao must name it; the counts can be asked with a
// null hao.
inline constexpr UINT ACM_METRIC_DRIVER_SUPPORT = 100;
inline constexpr UINT ACM_METRIC_DRIVER_PRIORITY = 101;

// These are bits, not a list of kinds: a driver that is both codec and converter reports
// 0x00000003.
inline constexpr DWORD ACMDRIVERDETAILS_SUPPORTF_CODEC = 0x00000001;
inline constexpr DWORD ACMDRIVERDETAILS_SUPPORTF_CONVERTER = 0x00000002;
inline constexpr DWORD ACMDRIVERDETAILS_SUPPORTF_FILTER = 0x00000004;

// acmFormatSuggest / acmFormatEnum restrictions
inline constexpr DWORD ACM_FORMATSUGGESTF_WFORMATTAG = 0x00010000;
// Each suggest flag says that the field of that name in the destination format is already filled
// in and must be kept. Fixing tag and sample rate gives 0x00050000.
inline constexpr DWORD ACM_FORMATSUGGESTF_NCHANNELS = 0x00020000;
inline constexpr DWORD ACM_FORMATSUGGESTF_NSAMPLESPERSEC = 0x00040000;
inline constexpr DWORD ACM_FORMATSUGGESTF_WBITSPERSAMPLE = 0x00080000;
inline constexpr DWORD ACM_FORMATSUGGESTF_TYPEMASK = 0x00FF0000;
// The first four enumeration flags share their values with the suggest flags. From 0x00100000 on
// they have meanings of their own, and ACM_FORMATENUMF_OUTPUT lies outside
// ACM_FORMATSUGGESTF_TYPEMASK.
inline constexpr DWORD ACM_FORMATENUMF_WFORMATTAG = 0x00010000;
inline constexpr DWORD ACM_FORMATENUMF_NCHANNELS = 0x00020000;
inline constexpr DWORD ACM_FORMATENUMF_NSAMPLESPERSEC = 0x00040000;
inline constexpr DWORD ACM_FORMATENUMF_WBITSPERSAMPLE = 0x00080000;
inline constexpr DWORD ACM_FORMATENUMF_CONVERT = 0x00100000;
inline constexpr DWORD ACM_FORMATENUMF_SUGGEST = 0x00200000;
inline constexpr DWORD ACM_FORMATENUMF_HARDWARE = 0x00400000;
inline constexpr DWORD ACM_FORMATENUMF_INPUT = 0x00800000;
inline constexpr DWORD ACM_FORMATENUMF_OUTPUT = 0x01000000;
// The details selectors are values, not bits: INDEX is 0, so it must be compared for and cannot be
// tested with &.
inline constexpr DWORD ACM_FORMATDETAILSF_INDEX = 0x00000000;
inline constexpr DWORD ACM_FORMATDETAILSF_FORMAT = 0x00000001;
inline constexpr DWORD ACM_FORMATTAGDETAILSF_INDEX = 0x00000000;
inline constexpr DWORD ACM_FORMATTAGDETAILSF_FORMATTAG = 0x00000001;
inline constexpr DWORD ACM_FORMATTAGDETAILSF_LARGESTSIZE = 0x00000002;

// acmStreamOpen, acmStreamSize, acmStreamConvert
inline constexpr DWORD ACM_STREAMOPENF_QUERY = 0x00000001;
inline constexpr DWORD ACM_STREAMOPENF_ASYNC = 0x00000002;
inline constexpr DWORD ACM_STREAMOPENF_NONREALTIME = 0x00000004;
// SOURCE takes a source length and gives the destination size to allocate; DESTINATION goes the
// other way. SOURCE is 0 and so is the default.
inline constexpr DWORD ACM_STREAMSIZEF_SOURCE = 0x00000000;
inline constexpr DWORD ACM_STREAMSIZEF_DESTINATION = 0x00000001;
// With BLOCKALIGN only whole source blocks are converted, and the tail stays with the caller.
// Streaming callers set it on all but the last piece, which carries END so that what the codec
// still holds comes out.
inline constexpr DWORD ACM_STREAMCONVERTF_BLOCKALIGN = 0x00000004;
inline constexpr DWORD ACM_STREAMCONVERTF_START = 0x00000010;
inline constexpr DWORD ACM_STREAMCONVERTF_END = 0x00000020;
// Status bits belong to the ACM once a header is prepared; a prepared header that has been
// converted shows 0x00030000.
inline constexpr DWORD ACMSTREAMHEADER_STATUSF_DONE = 0x00010000;
inline constexpr DWORD ACMSTREAMHEADER_STATUSF_PREPARED = 0x00020000;
inline constexpr DWORD ACMSTREAMHEADER_STATUSF_INQUEUE = 0x00100000;

// These lengths count the terminating zero and fix the layout of the records below, so changing
// one breaks callers built with the old size.
inline constexpr size_t ACMDRIVERDETAILS_SHORTNAME_CHARS = 32;
inline constexpr size_t ACMDRIVERDETAILS_LONGNAME_CHARS = 128;
inline constexpr size_t ACMDRIVERDETAILS_COPYRIGHT_CHARS = 80;
inline constexpr size_t ACMDRIVERDETAILS_LICENSING_CHARS = 128;
inline constexpr size_t ACMDRIVERDETAILS_FEATURES_CHARS = 512;
inline constexpr size_t ACMFORMATTAGDETAILS_FORMATTAG_CHARS = 48;
inline constexpr size_t ACMFORMATDETAILS_FORMAT_CHARS = 128;
inline constexpr size_t ACMFILTERTAGDETAILS_FILTERTAG_CHARS = 48;
inline constexpr size_t ACMFILTERDETAILS_FILTER_CHARS = 128;

// Describes one pair of caller-owned buffers. Set cbStruct, the pointers and the lengths before
// preparing, and keep the buffers alive until the header is unprepared.
struct ACMSTREAMHEADER {
  DWORD cbStruct;
  DWORD fdwStatus;
  DWORD_PTR dwUser;
  BYTE* pbSrc;
  DWORD cbSrcLength;
  // Can be less than cbSrcLength. With 256-byte blocks and 1000 bytes given, 768 are used, and the
  // caller moves the other 232 to the front of its next input.
  DWORD cbSrcLengthUsed;
  DWORD_PTR dwSrcUser;
  BYTE* pbDst;
  DWORD cbDstLength;
  // The number of valid bytes in pbDst after a conversion; cbDstLength is only the room there.
  DWORD cbDstLengthUsed;
  DWORD_PTR dwDstUser;
  // Room for the driver while the header is prepared, not for callers. The entries are
  // pointer-sized, so cbStruct must come from sizeof and not from a fixed number.
  DWORD_PTR dwReservedDriver[10];
};
using LPACMSTREAMHEADER = ACMSTREAMHEADER*;

struct ACMDRIVERDETAILSA {
  DWORD cbStruct;
  FOURCC fccType;
  FOURCC fccComp;
  WORD wMid;
  WORD wPid;
  // Versions are packed as major in the top byte, minor in the next and build in the low word:
  // 0x03320000 is 3.50.
  DWORD vdwACM;
  DWORD vdwDriver;
  DWORD fdwSupport;
  // Bounds the tag index: valid values of dwFormatTagIndex run from 0 to cFormatTags - 1.
  DWORD cFormatTags;
  DWORD cFilterTags;
  HICON hicon;
  char szShortName[ACMDRIVERDETAILS_SHORTNAME_CHARS];
  char szLongName[ACMDRIVERDETAILS_LONGNAME_CHARS];
  char szCopyright[ACMDRIVERDETAILS_COPYRIGHT_CHARS];
  char szLicensing[ACMDRIVERDETAILS_LICENSING_CHARS];
  char szFeatures[ACMDRIVERDETAILS_FEATURES_CHARS];
};
using LPACMDRIVERDETAILSA = ACMDRIVERDETAILSA*;

// Which field is the key depends on fdwDetails: dwFormatTagIndex for INDEX, dwFormatTag for
// FORMATTAG. The rest is output.
struct ACMFORMATTAGDETAILSA {
  DWORD cbStruct;
  DWORD dwFormatTagIndex;
  DWORD dwFormatTag;
  DWORD cbFormatSize;
  DWORD fdwSupport;
  // Bounds dwFormatIndex in ACMFORMATDETAILSA for this tag.
  DWORD cStandardFormats;
  char szFormatTag[ACMFORMATTAGDETAILS_FORMATTAG_CHARS];
};
using LPACMFORMATTAGDETAILSA = ACMFORMATTAGDETAILSA*;

struct ACMFORMATDETAILSA {
  DWORD cbStruct;
  DWORD dwFormatIndex;
  DWORD dwFormatTag;
  DWORD fdwSupport;
  // Points to the caller's buffer, with its size in cbwfx. Compressed formats append data to the
  // 18 bytes of WAVEFORMATEX: MPEG layer 3 adds 12, so it needs 30.
  LPWAVEFORMATEX pwfx;
  DWORD cbwfx;
  char szFormat[ACMFORMATDETAILS_FORMAT_CHARS];
};
using LPACMFORMATDETAILSA = ACMFORMATDETAILSA*;

// The common head of a filter description. Concrete filters append their own fields, and cbStruct
// then covers the whole.
struct WAVEFILTER {
  DWORD cbStruct;
  DWORD dwFilterTag;
  DWORD fdwFilter;
  DWORD dwReserved[5];
};
using LPWAVEFILTER = WAVEFILTER*;

struct ACMFILTERTAGDETAILSA {
  DWORD cbStruct;
  DWORD dwFilterTagIndex;
  DWORD dwFilterTag;
  DWORD cbFilterSize;
  DWORD fdwSupport;
  DWORD cStandardFilters;
  char szFilterTag[ACMFILTERTAGDETAILS_FILTERTAG_CHARS];
};
using LPACMFILTERTAGDETAILSA = ACMFILTERTAGDETAILSA*;

// The filter counterpart of ACMFORMATDETAILSA: pwfltr is the caller's buffer and cbwfltr its size.
struct ACMFILTERDETAILSA {
  DWORD cbStruct;
  DWORD dwFilterIndex;
  DWORD dwFilterTag;
  DWORD fdwSupport;
  LPWAVEFILTER pwfltr;
  DWORD cbwfltr;
  char szFilter[ACMFILTERDETAILS_FILTER_CHARS];
};
using LPACMFILTERDETAILSA = ACMFILTERDETAILSA*;

using ACMFORMATCHOOSEHOOKPROCA = UINT (*)(HWND, UINT, WPARAM, LPARAM);
using ACMFILTERCHOOSEHOOKPROCA = UINT (*)(HWND, UINT, WPARAM, LPARAM);

// Input and output of the format dialog: the chosen format is written to pwfx, within cbwfx bytes,
// and its names to the character arrays.
struct ACMFORMATCHOOSEA {
  DWORD cbStruct;
  DWORD fdwStyle;
  HWND hwndOwner;
  LPWAVEFORMATEX pwfx;
  DWORD cbwfx;
  LPCSTR pszTitle;
  char szFormatTag[ACMFORMATTAGDETAILS_FORMATTAG_CHARS];
  char szFormat[ACMFORMATDETAILS_FORMAT_CHARS];
  LPSTR pszName;
  DWORD cchName;
  DWORD fdwEnum;
  // Only has a meaning together with fdwEnum, where it is the format that restricts the list.
  LPWAVEFORMATEX pwfxEnum;
  HINSTANCE hInstance;
  LPCSTR pszTemplateName;
  LPARAM lCustData;
  ACMFORMATCHOOSEHOOKPROCA pfnHook;
};
using LPACMFORMATCHOOSEA = ACMFORMATCHOOSEA*;

struct ACMFILTERCHOOSEA {
  DWORD cbStruct;
  DWORD fdwStyle;
  HWND hwndOwner;
  LPWAVEFILTER pwfltr;
  DWORD cbwfltr;
  LPCSTR pszTitle;
  char szFilterTag[ACMFILTERTAGDETAILS_FILTERTAG_CHARS];
  char szFilter[ACMFILTERDETAILS_FILTER_CHARS];
  LPSTR pszName;
  DWORD cchName;
  DWORD fdwEnum;
  LPWAVEFILTER pwfltrEnum;
  HINSTANCE hInstance;
  LPCSTR pszTemplateName;
  LPARAM lCustData;
  ACMFILTERCHOOSEHOOKPROCA pfnHook;
};
using LPACMFILTERCHOOSEA = ACMFILTERCHOOSEA*;

using ACMDRIVERENUMCB = BOOL (*)(HACMDRIVERID hadid, DWORD_PTR dwInstance, DWORD fdwSupport);
using ACMDRIVERPROC = LRESULT (*)(DWORD_PTR, HACMDRIVERID, UINT, LPARAM, LPARAM);
using ACMFORMATTAGENUMCBA = BOOL (*)(HACMDRIVERID, LPACMFORMATTAGDETAILSA, DWORD_PTR, DWORD);
using ACMFORMATENUMCBA = BOOL (*)(HACMDRIVERID, LPACMFORMATDETAILSA, DWORD_PTR, DWORD);
using ACMFILTERTAGENUMCBA = BOOL (*)(HACMDRIVERID, LPACMFILTERTAGDETAILSA, DWORD_PTR, DWORD);
using ACMFILTERENUMCBA = BOOL (*)(HACMDRIVERID, LPACMFILTERDETAILSA, DWORD_PTR, DWORD);

// The stand-in's entry points. The exported C functions of libmsacm32.so forward here;
// the names are kept in this namespace so that programs can name their own procedure
// variables after the entry points.
namespace msacm {
DWORD acmGetVersion();
MMRESULT acmMetrics(HACMOBJ hao, UINT uMetric, LPVOID pMetric);
// Enumeration calls run the callback before they return, and a callback ends the walk by returning
// FALSE.
MMRESULT acmDriverEnum(ACMDRIVERENUMCB fnCallback, DWORD_PTR dwInstance, DWORD fdwEnum);
MMRESULT acmDriverDetailsA(HACMDRIVERID hadid, LPACMDRIVERDETAILSA padd, DWORD fdwDetails);
MMRESULT acmDriverAddA(LPHACMDRIVERID phadid, HINSTANCE hinstModule, LPARAM lParam, DWORD dwPriority, DWORD fdwAdd);
MMRESULT acmDriverRemove(HACMDRIVERID hadid, DWORD fdwRemove);
MMRESULT acmDriverOpen(LPHACMDRIVER phad, HACMDRIVERID hadid, DWORD fdwOpen);
MMRESULT acmDriverClose(HACMDRIVER had, DWORD fdwClose);
// Returns the driver's own LRESULT, unlike the neighbouring calls, which return an MMRESULT.
LRESULT acmDriverMessage(HACMDRIVER had, UINT uMsg, LPARAM lParam1, LPARAM lParam2);
MMRESULT acmDriverID(HACMOBJ hao, LPHACMDRIVERID phadid, DWORD fdwDriverID);
MMRESULT acmDriverPriority(HACMDRIVERID hadid, DWORD dwPriority, DWORD fdwPriority);
MMRESULT acmFormatTagDetailsA(HACMDRIVER had, LPACMFORMATTAGDETAILSA paftd, DWORD fdwDetails);
// The record at paftd is filled anew for each callback, so a callback must copy what it wants to
// keep.
MMRESULT acmFormatTagEnumA(HACMDRIVER had, LPACMFORMATTAGDETAILSA paftd, ACMFORMATTAGENUMCBA fnCallback,
                           DWORD_PTR dwInstance, DWORD fdwEnum);
MMRESULT acmFormatChooseA(LPACMFORMATCHOOSEA pafmtc);
MMRESULT acmFormatDetailsA(HACMDRIVER had, LPACMFORMATDETAILSA pafd, DWORD fdwDetails);
MMRESULT acmFormatEnumA(HACMDRIVER had, LPACMFORMATDETAILSA pafd, ACMFORMATENUMCBA fnCallback, DWORD_PTR dwInstance,
                        DWORD fdwEnum);
// pwfxDst is both input and output: fields named in fdwSuggest are read, the others written,
// within cbwfxDst bytes.
MMRESULT acmFormatSuggest(HACMDRIVER had, LPWAVEFORMATEX pwfxSrc, LPWAVEFORMATEX pwfxDst, DWORD cbwfxDst,
                          DWORD fdwSuggest);
MMRESULT acmFilterTagDetailsA(HACMDRIVER had, LPACMFILTERTAGDETAILSA paftd, DWORD fdwDetails);
MMRESULT acmFilterTagEnumA(HACMDRIVER had, LPACMFILTERTAGDETAILSA paftd, ACMFILTERTAGENUMCBA fnCallback,
                           DWORD_PTR dwInstance, DWORD fdwEnum);
MMRESULT acmFilterChooseA(LPACMFILTERCHOOSEA pafltrc);
MMRESULT acmFilterDetailsA(HACMDRIVER had, LPACMFILTERDETAILSA pafd, DWORD fdwDetails);
MMRESULT acmFilterEnumA(HACMDRIVER had, LPACMFILTERDETAILSA pafd, ACMFILTERENUMCBA fnCallback, DWORD_PTR dwInstance,
                        DWORD fdwEnum);
// With ACM_STREAMOPENF_QUERY the call only tells whether the conversion is possible; no stream is
// opened, so there is nothing to close.
MMRESULT acmStreamOpen(LPHACMSTREAM phas, HACMDRIVER had, LPWAVEFORMATEX pwfxSrc, LPWAVEFORMATEX pwfxDst,
                       LPWAVEFILTER pwfltr, DWORD_PTR dwCallback, DWORD_PTR dwInstance, DWORD fdwOpen);
MMRESULT acmStreamClose(HACMSTREAM has, DWORD fdwClose);
MMRESULT acmStreamSize(HACMSTREAM has, DWORD cbInput, DWORD* pdwOutputBytes, DWORD fdwSize);
MMRESULT acmStreamConvert(HACMSTREAM has, LPACMSTREAMHEADER pash, DWORD fdwConvert);
MMRESULT acmStreamReset(HACMSTREAM has, DWORD fdwReset);
// A header must be prepared on the stream before it is converted; otherwise the answer is
// ACMERR_UNPREPARED.
MMRESULT acmStreamPrepareHeader(HACMSTREAM has, LPACMSTREAMHEADER pash, DWORD fdwPrepare);
// Unprepare before closing the stream and before freeing the buffers, with the same pointers and
// lengths that were prepared.
MMRESULT acmStreamUnprepareHeader(HACMSTREAM has, LPACMSTREAMHEADER pash, DWORD fdwUnprepare);
}  // namespace msacm
