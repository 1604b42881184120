#pragma once
// The binding of the Audio Compression Manager: procedure variables bound from
// "MSACM32.DLL", so that the program runs without the ACM. Callers test ACMLoaded and
// require a version (high word of acmGetVersion) of at least 0x0200 before calling any
// other entry point; an unbound entry point is nil.
#include <mutex>

#include "base/WinTypes.h"
#include "winmm/MSAcm.h"

// Whether the library is loaded and bound. The library brings its codecs and their
// libraries with it, so it is loaded when ACMLoaded is first read, not when the program
// starts: a program that never converts a format never loads them.
class TACMLoaded {
 public:
  operator bool() const;
  TACMLoaded& operator=(bool Loaded) {
    FLoaded = Loaded;
    return *this;
  }

 private:
  bool FLoaded = false;
};
extern TACMLoaded ACMLoaded;
// The library, kept for the whole run (nil when it did not load).
extern HMODULE ACMLibraryHandle;

using TacmGetVersion = DWORD (*)();
using TacmMetrics = MMRESULT (*)(HACMOBJ hao, UINT uMetric, LPVOID pMetric);
using TacmDriverEnum = MMRESULT (*)(ACMDRIVERENUMCB fnCallback, DWORD_PTR dwInstance, DWORD fdwEnum);
using TacmDriverDetailsA = MMRESULT (*)(HACMDRIVERID hadid, LPACMDRIVERDETAILSA padd, DWORD fdwDetails);
using TacmDriverAddA = MMRESULT (*)(LPHACMDRIVERID phadid, HINSTANCE hinstModule, LPARAM lParam, DWORD dwPriority,
                                    DWORD fdwAdd);
using TacmDriverRemove = MMRESULT (*)(HACMDRIVERID hadid, DWORD fdwRemove);
using TacmDriverOpen = MMRESULT (*)(LPHACMDRIVER phad, HACMDRIVERID hadid, DWORD fdwOpen);
using TacmDriverClose = MMRESULT (*)(HACMDRIVER had, DWORD fdwClose);
using TacmDriverMessage = LRESULT (*)(HACMDRIVER had, UINT uMsg, LPARAM lParam1, LPARAM lParam2);
using TacmDriverID = MMRESULT (*)(HACMOBJ hao, LPHACMDRIVERID phadid, DWORD fdwDriverID);
using TacmDriverPriority = MMRESULT (*)(HACMDRIVERID hadid, DWORD dwPriority, DWORD fdwPriority);
using TacmFormatTagDetailsA = MMRESULT (*)(HACMDRIVER had, LPACMFORMATTAGDETAILSA paftd, DWORD fdwDetails);
using TacmFormatTagEnumA = MMRESULT (*)(HACMDRIVER had, LPACMFORMATTAGDETAILSA paftd, ACMFORMATTAGENUMCBA fnCallback,
                                        DWORD_PTR dwInstance, DWORD fdwEnum);
using TacmFormatChooseA = MMRESULT (*)(LPACMFORMATCHOOSEA pafmtc);
using TacmFormatDetailsA = MMRESULT (*)(HACMDRIVER had, LPACMFORMATDETAILSA pafd, DWORD fdwDetails);
using TacmFormatEnumA = MMRESULT (*)(HACMDRIVER had, LPACMFORMATDETAILSA pafd, ACMFORMATENUMCBA fnCallback,
                                     DWORD_PTR dwInstance, DWORD fdwEnum);
using TacmFormatSuggest = MMRESULT (*)(HACMDRIVER had, LPWAVEFORMATEX pwfxSrc, LPWAVEFORMATEX pwfxDst, DWORD cbwfxDst,
                                       DWORD fdwSuggest);
using TacmFilterTagDetailsA = MMRESULT (*)(HACMDRIVER had, LPACMFILTERTAGDETAILSA paftd, DWORD fdwDetails);
using TacmFilterTagEnumA = MMRESULT (*)(HACMDRIVER had, LPACMFILTERTAGDETAILSA paftd, ACMFILTERTAGENUMCBA fnCallback,
                                        DWORD_PTR dwInstance, DWORD fdwEnum);
using TacmFilterChooseA = MMRESULT (*)(LPACMFILTERCHOOSEA pafltrc);
using TacmFilterDetailsA = MMRESULT (*)(HACMDRIVER had, LPACMFILTERDETAILSA pafd, DWORD fdwDetails);
using TacmFilterEnumA = MMRESULT (*)(HACMDRIVER had, LPACMFILTERDETAILSA pafd, ACMFILTERENUMCBA fnCallback,
                                     DWORD_PTR dwInstance, DWORD fdwEnum);
using TacmStreamOpen = MMRESULT (*)(LPHACMSTREAM phas, HACMDRIVER had, LPWAVEFORMATEX pwfxSrc, LPWAVEFORMATEX pwfxDst,
                                    LPWAVEFILTER pwfltr, DWORD_PTR dwCallback, DWORD_PTR dwInstance, DWORD fdwOpen);
using TacmStreamClose = MMRESULT (*)(HACMSTREAM has, DWORD fdwClose);
using TacmStreamSize = MMRESULT (*)(HACMSTREAM has, DWORD cbInput, DWORD* pdwOutputBytes, DWORD fdwSize);
using TacmStreamConvert = MMRESULT (*)(HACMSTREAM has, LPACMSTREAMHEADER pash, DWORD fdwConvert);
using TacmStreamReset = MMRESULT (*)(HACMSTREAM has, DWORD fdwReset);
using TacmStreamPrepareHeader = MMRESULT (*)(HACMSTREAM has, LPACMSTREAMHEADER pash, DWORD fdwPrepare);
using TacmStreamUnprepareHeader = MMRESULT (*)(HACMSTREAM has, LPACMSTREAMHEADER pash, DWORD fdwUnprepare);

extern TacmGetVersion acmGetVersion;
extern TacmMetrics acmMetrics;
extern TacmDriverEnum acmDriverEnum;
extern TacmDriverDetailsA acmDriverDetailsA;
extern TacmDriverAddA acmDriverAddA;
extern TacmDriverRemove acmDriverRemove;
extern TacmDriverOpen acmDriverOpen;
extern TacmDriverClose acmDriverClose;
extern TacmDriverMessage acmDriverMessage;
extern TacmDriverID acmDriverID;
extern TacmDriverPriority acmDriverPriority;
extern TacmFormatTagDetailsA acmFormatTagDetailsA;
extern TacmFormatTagEnumA acmFormatTagEnumA;
extern TacmFormatChooseA acmFormatChooseA;
extern TacmFormatDetailsA acmFormatDetailsA;
extern TacmFormatEnumA acmFormatEnumA;
extern TacmFormatSuggest acmFormatSuggest;
extern TacmFilterTagDetailsA acmFilterTagDetailsA;
extern TacmFilterTagEnumA acmFilterTagEnumA;
extern TacmFilterChooseA acmFilterChooseA;
extern TacmFilterDetailsA acmFilterDetailsA;
extern TacmFilterEnumA acmFilterEnumA;
extern TacmStreamOpen acmStreamOpen;
extern TacmStreamClose acmStreamClose;
extern TacmStreamSize acmStreamSize;
extern TacmStreamConvert acmStreamConvert;
extern TacmStreamReset acmStreamReset;
extern TacmStreamPrepareHeader acmStreamPrepareHeader;
extern TacmStreamUnprepareHeader acmStreamUnprepareHeader;

// Loads "MSACM32.DLL" and binds its entry points (what the first read of ACMLoaded does).
void LoadACMLibrary();
// The same from a named library (a library with folders is taken as named).
void LoadACMLibraryFrom(const char* FileName);
// Module shut-down: frees the library and clears the binding.
void FreeACMLibrary();
