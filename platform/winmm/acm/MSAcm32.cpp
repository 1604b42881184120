// The Audio Compression Manager loaded by name ("MSACM32.DLL"): each entry point
// forwards to the platform's stand-in, so that the process keeps one ACM state.
#include "winmm/MSAcm.h"

// Keeps the entry points visible to a lookup by name even when the library is built with hidden
// symbols as the default. The extern "C" block matters as much: it leaves the names unmangled, so
// that the plain ACM name finds them.
#define MM_EXPORT __attribute__((visibility("default")))

extern "C" {

// The msacm:: prefix is essential in each forwarder: without it the name would find the exported
// function itself, which would call itself without end.
MM_EXPORT DWORD acmGetVersion() { return msacm::acmGetVersion(); }

// What pMetric points at depends on uMetric, so it passes through untyped and unchecked.
MM_EXPORT MMRESULT acmMetrics(HACMOBJ hao, UINT uMetric, LPVOID pMetric) {
  return msacm::acmMetrics(hao, uMetric, pMetric);
}

// The callback goes on unwrapped, together with the caller's dwInstance, so it must have the
// calling convention that ACMDRIVERENUMCB declares.
MM_EXPORT MMRESULT acmDriverEnum(ACMDRIVERENUMCB fnCallback, DWORD_PTR dwInstance, DWORD fdwEnum) {
  return msacm::acmDriverEnum(fnCallback, dwInstance, fdwEnum);
}

MM_EXPORT MMRESULT acmDriverDetailsA(HACMDRIVERID hadid, LPACMDRIVERDETAILSA padd, DWORD fdwDetails) {
  return msacm::acmDriverDetailsA(hadid, padd, fdwDetails);
}

// The meaning of lParam depends on fdwAdd, so both must go on together and unchanged.
MM_EXPORT MMRESULT acmDriverAddA(LPHACMDRIVERID phadid, HINSTANCE hinstModule, LPARAM lParam, DWORD dwPriority,
                                 DWORD fdwAdd) {
  return msacm::acmDriverAddA(phadid, hinstModule, lParam, dwPriority, fdwAdd);
}

MM_EXPORT MMRESULT acmDriverRemove(HACMDRIVERID hadid, DWORD fdwRemove) {
  return msacm::acmDriverRemove(hadid, fdwRemove);
}

// The handle is stored straight through the caller's pointer. No table of handles is kept here, so
// acmDriverClose can pass its argument on as it is.
MM_EXPORT MMRESULT acmDriverOpen(LPHACMDRIVER phad, HACMDRIVERID hadid, DWORD fdwOpen) {
  return msacm::acmDriverOpen(phad, hadid, fdwOpen);
}

MM_EXPORT MMRESULT acmDriverClose(HACMDRIVER had, DWORD fdwClose) { return msacm::acmDriverClose(had, fdwClose); }

// Returns an LRESULT, not an MMRESULT: the meaning of the answer depends on the message, so it
// must not be read as an error code in general.
MM_EXPORT LRESULT acmDriverMessage(HACMDRIVER had, UINT uMsg, LPARAM lParam1, LPARAM lParam2) {
  return msacm::acmDriverMessage(had, uMsg, lParam1, lParam2);
}

MM_EXPORT MMRESULT acmDriverID(HACMOBJ hao, LPHACMDRIVERID phadid, DWORD fdwDriverID) {
  return msacm::acmDriverID(hao, phadid, fdwDriverID);
}

MM_EXPORT MMRESULT acmDriverPriority(HACMDRIVERID hadid, DWORD dwPriority, DWORD fdwPriority) {
  return msacm::acmDriverPriority(hadid, dwPriority, fdwPriority);
}

MM_EXPORT MMRESULT acmFormatTagDetailsA(HACMDRIVER had, LPACMFORMATTAGDETAILSA paftd, DWORD fdwDetails) {
  return msacm::acmFormatTagDetailsA(had, paftd, fdwDetails);
}

// One details record, owned by the caller, serves the whole enumeration; its address is forwarded,
// not a copy.
MM_EXPORT MMRESULT acmFormatTagEnumA(HACMDRIVER had, LPACMFORMATTAGDETAILSA paftd, ACMFORMATTAGENUMCBA fnCallback,
                                     DWORD_PTR dwInstance, DWORD fdwEnum) {
  return msacm::acmFormatTagEnumA(had, paftd, fnCallback, dwInstance, fdwEnum);
}

MM_EXPORT MMRESULT acmFormatChooseA(LPACMFORMATCHOOSEA pafmtc) { return msacm::acmFormatChooseA(pafmtc); }

MM_EXPORT MMRESULT acmFormatDetailsA(HACMDRIVER had, LPACMFORMATDETAILSA pafd, DWORD fdwDetails) {
  return msacm::acmFormatDetailsA(had, pafd, fdwDetails);
}

MM_EXPORT MMRESULT acmFormatEnumA(HACMDRIVER had, LPACMFORMATDETAILSA pafd, ACMFORMATENUMCBA fnCallback,
                                  DWORD_PTR dwInstance, DWORD fdwEnum) {
  return msacm::acmFormatEnumA(had, pafd, fnCallback, dwInstance, fdwEnum);
}

// A wave format varies in length with its extra bytes, so cbwfxDst has to travel with pwfxDst as
// the room available there.
MM_EXPORT MMRESULT acmFormatSuggest(HACMDRIVER had, LPWAVEFORMATEX pwfxSrc, LPWAVEFORMATEX pwfxDst, DWORD cbwfxDst,
                                    DWORD fdwSuggest) {
  return msacm::acmFormatSuggest(had, pwfxSrc, pwfxDst, cbwfxDst, fdwSuggest);
}

MM_EXPORT MMRESULT acmFilterTagDetailsA(HACMDRIVER had, LPACMFILTERTAGDETAILSA paftd, DWORD fdwDetails) {
  return msacm::acmFilterTagDetailsA(had, paftd, fdwDetails);
}

MM_EXPORT MMRESULT acmFilterTagEnumA(HACMDRIVER had, LPACMFILTERTAGDETAILSA paftd, ACMFILTERTAGENUMCBA fnCallback,
                                     DWORD_PTR dwInstance, DWORD fdwEnum) {
  return msacm::acmFilterTagEnumA(had, paftd, fnCallback, dwInstance, fdwEnum);
}

MM_EXPORT MMRESULT acmFilterChooseA(LPACMFILTERCHOOSEA pafltrc) { return msacm::acmFilterChooseA(pafltrc); }

MM_EXPORT MMRESULT acmFilterDetailsA(HACMDRIVER had, LPACMFILTERDETAILSA pafd, DWORD fdwDetails) {
  return msacm::acmFilterDetailsA(had, pafd, fdwDetails);
}

MM_EXPORT MMRESULT acmFilterEnumA(HACMDRIVER had, LPACMFILTERDETAILSA pafd, ACMFILTERENUMCBA fnCallback,
                                  DWORD_PTR dwInstance, DWORD fdwEnum) {
  return msacm::acmFilterEnumA(had, pafd, fnCallback, dwInstance, fdwEnum);
}

// dwCallback may be a function, a window or an event, as fdwOpen says. It is as wide as a pointer,
// so a function's address survives the trip.
MM_EXPORT MMRESULT acmStreamOpen(LPHACMSTREAM phas, HACMDRIVER had, LPWAVEFORMATEX pwfxSrc, LPWAVEFORMATEX pwfxDst,
                                 LPWAVEFILTER pwfltr, DWORD_PTR dwCallback, DWORD_PTR dwInstance, DWORD fdwOpen) {
  return msacm::acmStreamOpen(phas, had, pwfxSrc, pwfxDst, pwfltr, dwCallback, dwInstance, fdwOpen);
}

MM_EXPORT MMRESULT acmStreamClose(HACMSTREAM has, DWORD fdwClose) { return msacm::acmStreamClose(has, fdwClose); }

// fdwSize tells whether cbInput counts source or destination bytes, the same choice that a
// driver's Size gets as ByDest.
MM_EXPORT MMRESULT acmStreamSize(HACMSTREAM has, DWORD cbInput, DWORD* pdwOutputBytes, DWORD fdwSize) {
  return msacm::acmStreamSize(has, cbInput, pdwOutputBytes, fdwSize);
}

// The header is the caller's own record, passed by address, so the counts of bytes used and
// produced appear directly in it.
MM_EXPORT MMRESULT acmStreamConvert(HACMSTREAM has, LPACMSTREAMHEADER pash, DWORD fdwConvert) {
  return msacm::acmStreamConvert(has, pash, fdwConvert);
}

MM_EXPORT MMRESULT acmStreamReset(HACMSTREAM has, DWORD fdwReset) { return msacm::acmStreamReset(has, fdwReset); }

// Preparing, converting and unpreparing must be given the same header and stream; this layer
// remembers neither and does not check the order.
MM_EXPORT MMRESULT acmStreamPrepareHeader(HACMSTREAM has, LPACMSTREAMHEADER pash, DWORD fdwPrepare) {
  return msacm::acmStreamPrepareHeader(has, pash, fdwPrepare);
}

MM_EXPORT MMRESULT acmStreamUnprepareHeader(HACMSTREAM has, LPACMSTREAMHEADER pash, DWORD fdwUnprepare) {
  return msacm::acmStreamUnprepareHeader(has, pash, fdwUnprepare);
}
}
