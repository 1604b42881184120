/*
 * Implements the audio compression manager calls around a single built-in converter that changes
 * PCM between 8 and 16 bits and between mono and stereo. The query calls describe that driver and
 * a computed table of standard formats, while calls for filters, dialogs and added drivers report
 * that there is nothing to offer. A conversion opens a stream, which fixes both formats behind a
 * handle, then prepares a header, converts and unprepares it. Conversion finishes within the call,
 * and a stream keeps no audio between calls.
 */
#include "winmm/MSAcm.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "win/Handles.h"

namespace {

// The one driver: the PCM converter.
char PcmDriverTag;
// The address of the tag serves as the id: it is non-null and unique in the process, and is
// compared but not read through.
HACMDRIVERID PcmDriverId() { return reinterpret_cast<HACMDRIVERID>(&PcmDriverTag); }

// Carries no state. Its type alone lets ReferenceHandleAs tell a driver handle from a stream
// handle.
class TAcmDriver : public TKernelObject {};

// Both formats are filled in before the handle exists and are only read afterwards. Their
// nBlockAlign has been checked by acmStreamOpen, so it is non-zero and can be divided by.
class TAcmStream : public TKernelObject {
 public:
  WAVEFORMATEX Src{};
  WAVEFORMATEX Dst{};
};

// Accepts null and answers false. nBlockAlign and nAvgBytesPerSec are not looked at, so code that
// relies on them must check or recompute them.
bool IsPcmFormat(const WAVEFORMATEX* f) {
  return f && f->wFormatTag == WAVE_FORMAT_PCM && (f->wBitsPerSample == 8 || f->wBitsPerSample == 16) &&
         (f->nChannels == 1 || f->nChannels == 2) && f->nSamplesPerSec > 0;
}

// Must run after any change of channels, depth or rate. For 44100 Hz, 16 bits and stereo it gives
// a block of 4 bytes and 176400 bytes per second.
void CompletePcm(WAVEFORMATEX* f) {
  f->nBlockAlign = WORD(f->nChannels * f->wBitsPerSample / 8);
  f->nAvgBytesPerSec = f->nBlockAlign * f->nSamplesPerSec;
}

// The converter changes depth and channels; it does not resample.
bool CanConvert(const WAVEFORMATEX* src, const WAVEFORMATEX* dst) {
  return IsPcmFormat(src) && IsPcmFormat(dst) && src->nSamplesPerSec == dst->nSamplesPerSec;
}

// The source must have 16 readable bytes. Copying the full structure could read past the end of a
// shorter PCM record, so cbSize is set here and not taken from the caller.
WAVEFORMATEX ReadFormat(const WAVEFORMATEX* f) {
  WAVEFORMATEX r{};
  std::memcpy(&r, f, 16);  // a PCM record may be the 16-byte form
  r.cbSize = 0;
  return r;
}

const DWORD kRates[] = {8000, 11025, 22050, 44100, 48000};
// Rates times depths times channel counts, 20 in all; it has to follow any change to kRates.
constexpr DWORD kStandardFormats = 5 * 2 * 2;

// The index must be below kStandardFormats, as kRates is read without a check. Four formats share
// a rate, in the order 8-bit mono, 8-bit stereo, 16-bit mono, 16-bit stereo. Index 14 gives 14 / 4
// = 3, so 44100 Hz, and 14 % 4 = 2, so 16-bit mono.
WAVEFORMATEX StandardFormat(DWORD index) {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nSamplesPerSec = kRates[index / 4];
  f.wBitsPerSample = WORD(index % 4 < 2 ? 8 : 16);
  f.nChannels = WORD(index % 2 + 1);
  CompletePcm(&f);
  return f;
}

void FormatText(const WAVEFORMATEX& f, char* text, size_t size) {
  std::snprintf(text, size, "%u Hz, %u Bit, %s", unsigned(f.nSamplesPerSec), unsigned(f.wBitsPerSample),
                f.nChannels == 1 ? "Mono" : "Stereo");
}

// The array size is deduced from the destination, so text that is too long is cut and still ends
// in a zero.
template <size_t N>
void CopyText(char (&dst)[N], const char* src) {
  std::snprintf(dst, N, "%s", src);
}

// Brings both depths to the signed 16-bit scale. 8-bit PCM is unsigned around 128, so 0 becomes
// -32768, 128 becomes 0 and 255 becomes 32512.
int32_t LoadSample(const BYTE* p, int bits) {
  if (bits == 8) return (int32_t(*p) - 128) * 256;
  int16_t s;
  // Copied bytewise, since a caller's buffer need not be aligned for int16_t.
  std::memcpy(&s, p, 2);
  return s;
}

// Expects v within the 16-bit range, as nothing is clamped. For 8 bits the low byte is dropped:
// 32512 >> 8 is 127, stored as 255, so an 8-bit sample survives a round trip unchanged.
void StoreSample(BYTE* p, int bits, int32_t v) {
  if (bits == 8) {
    *p = BYTE((v >> 8) + 128);
    return;
  }
  int16_t s = int16_t(v);
  std::memcpy(p, &s, 2);
}

}  // namespace

namespace msacm {

DWORD acmGetVersion() { return 0x04000000; }  // 4.00

// The answer is written as one DWORD, so pMetric must have room for four bytes. An unknown metric
// leaves it untouched.
MMRESULT acmMetrics(HACMOBJ, UINT uMetric, LPVOID pMetric) {
  if (!pMetric) return MMSYSERR_INVALPARAM;
  DWORD value;
  switch (uMetric) {
    case ACM_METRIC_COUNT_DRIVERS:
    case ACM_METRIC_COUNT_CONVERTERS: value = 1; break;
    case ACM_METRIC_COUNT_CODECS:
    case ACM_METRIC_COUNT_FILTERS:
    case ACM_METRIC_COUNT_DISABLED:
    case ACM_METRIC_COUNT_HARDWARE:
    case ACM_METRIC_MAX_SIZE_FILTER: value = 0; break;
    case ACM_METRIC_MAX_SIZE_FORMAT: value = sizeof(WAVEFORMATEX); break;
    case ACM_METRIC_DRIVER_SUPPORT: value = ACMDRIVERDETAILS_SUPPORTF_CONVERTER; break;
    case ACM_METRIC_DRIVER_PRIORITY: value = 1; break;
    default: return MMSYSERR_NOTSUPPORTED;
  }
  std::memcpy(pMetric, &value, sizeof value);
  return MMSYSERR_NOERROR;
}

MMRESULT acmDriverEnum(ACMDRIVERENUMCB fnCallback, DWORD_PTR dwInstance, DWORD) {
  if (!fnCallback) return MMSYSERR_INVALPARAM;
  // The callback's result is not needed, as there is no second driver to go on to.
  fnCallback(PcmDriverId(), dwInstance, ACMDRIVERDETAILS_SUPPORTF_CONVERTER);
  return MMSYSERR_NOERROR;
}

MMRESULT acmDriverDetailsA(HACMDRIVERID hadid, LPACMDRIVERDETAILSA padd, DWORD) {
  if (hadid != PcmDriverId()) return MMSYSERR_INVALHANDLE;
  if (!padd || padd->cbStruct < sizeof(DWORD)) return MMSYSERR_INVALPARAM;
  ACMDRIVERDETAILSA d{};
  // A caller with a smaller structure gets just the leading part, and cbStruct tells it how many
  // bytes were filled. The test above makes sure that at least cbStruct itself fits.
  d.cbStruct = padd->cbStruct < sizeof d ? padd->cbStruct : DWORD(sizeof d);
  d.fccType = mmioFOURCC('a', 'u', 'd', 'c');
  d.vdwACM = acmGetVersion();
  d.vdwDriver = 0x01000000;
  d.fdwSupport = ACMDRIVERDETAILS_SUPPORTF_CONVERTER;
  d.cFormatTags = 1;
  CopyText(d.szShortName, "PCM");
  CopyText(d.szLongName, "PCM Converter");
  CopyText(d.szFeatures, "Converts PCM between 8 and 16 bits and between mono and stereo.");
  std::memcpy(padd, &d, d.cbStruct);
  return MMSYSERR_NOERROR;
}

MMRESULT acmDriverAddA(LPHACMDRIVERID, HINSTANCE, LPARAM, DWORD, DWORD) { return MMSYSERR_NOTSUPPORTED; }
MMRESULT acmDriverRemove(HACMDRIVERID, DWORD) { return MMSYSERR_NOTSUPPORTED; }

MMRESULT acmDriverOpen(LPHACMDRIVER phad, HACMDRIVERID hadid, DWORD) {
  if (!phad) return MMSYSERR_INVALPARAM;
  if (hadid != PcmDriverId()) return MMSYSERR_INVALHANDLE;
  *phad = reinterpret_cast<HACMDRIVER>(CreateHandle(std::make_shared<TAcmDriver>()));
  return MMSYSERR_NOERROR;
}

MMRESULT acmDriverClose(HACMDRIVER had, DWORD) {
  // The type is checked first, so that a stream or some other kind of handle is refused here and
  // not closed.
  if (!ReferenceHandleAs<TAcmDriver>(reinterpret_cast<HANDLE>(had))) return MMSYSERR_INVALHANDLE;
  CloseHandle(reinterpret_cast<HANDLE>(had));
  return MMSYSERR_NOERROR;
}

LRESULT acmDriverMessage(HACMDRIVER, UINT, LPARAM, LPARAM) { return MMSYSERR_NOTSUPPORTED; }

// Takes a driver or a stream handle; both lead to the one converter.
MMRESULT acmDriverID(HACMOBJ hao, LPHACMDRIVERID phadid, DWORD) {
  if (!phadid) return MMSYSERR_INVALPARAM;
  HANDLE h = reinterpret_cast<HANDLE>(hao);
  if (!ReferenceHandleAs<TAcmDriver>(h) && !ReferenceHandleAs<TAcmStream>(h)) return MMSYSERR_INVALHANDLE;
  *phadid = PcmDriverId();
  return MMSYSERR_NOERROR;
}

// Nothing is stored: a valid or null id succeeds, and acmMetrics goes on reporting priority 1.
MMRESULT acmDriverPriority(HACMDRIVERID hadid, DWORD, DWORD) {
  return hadid == nullptr || hadid == PcmDriverId() ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE;
}

MMRESULT acmFormatTagDetailsA(HACMDRIVER, LPACMFORMATTAGDETAILSA paftd, DWORD fdwDetails) {
  if (!paftd) return MMSYSERR_INVALPARAM;
  // The whole value is compared, so a known query combined with any other bit ends in
  // MMSYSERR_INVALFLAG.
  switch (fdwDetails) {
    case ACM_FORMATTAGDETAILSF_INDEX:
      if (paftd->dwFormatTagIndex != 0) return ACMERR_NOTPOSSIBLE;
      break;
    case ACM_FORMATTAGDETAILSF_FORMATTAG:
      if (paftd->dwFormatTag != WAVE_FORMAT_PCM) return ACMERR_NOTPOSSIBLE;
      break;
    case ACM_FORMATTAGDETAILSF_LARGESTSIZE: break;
    default: return MMSYSERR_INVALFLAG;
  }
  paftd->dwFormatTagIndex = 0;
  paftd->dwFormatTag = WAVE_FORMAT_PCM;
  paftd->cbFormatSize = sizeof(PCMWAVEFORMAT);
  paftd->fdwSupport = ACMDRIVERDETAILS_SUPPORTF_CONVERTER;
  paftd->cStandardFormats = kStandardFormats;
  CopyText(paftd->szFormatTag, "PCM");
  return MMSYSERR_NOERROR;
}

MMRESULT acmFormatTagEnumA(HACMDRIVER had, LPACMFORMATTAGDETAILSA paftd, ACMFORMATTAGENUMCBA fnCallback,
                           DWORD_PTR dwInstance, DWORD) {
  if (!paftd || !fnCallback) return MMSYSERR_INVALPARAM;
  // Index 0 is the one index that acmFormatTagDetailsA accepts, so the call below cannot fail and
  // its result is not tested.
  paftd->dwFormatTagIndex = 0;
  acmFormatTagDetailsA(had, paftd, ACM_FORMATTAGDETAILSF_INDEX);
  fnCallback(PcmDriverId(), paftd, dwInstance, ACMDRIVERDETAILS_SUPPORTF_CONVERTER);
  return MMSYSERR_NOERROR;
}

MMRESULT acmFormatChooseA(LPACMFORMATCHOOSEA) { return MMSYSERR_NOTSUPPORTED; }  // no dialogs here

// By index, the format is written to the caller's buffer from the standard table; by format, the
// caller's own record is checked and described but left as it is.
MMRESULT acmFormatDetailsA(HACMDRIVER, LPACMFORMATDETAILSA pafd, DWORD fdwDetails) {
  if (!pafd || !pafd->pwfx || pafd->cbwfx < sizeof(PCMWAVEFORMAT)) return MMSYSERR_INVALPARAM;
  WAVEFORMATEX f;
  if (fdwDetails == ACM_FORMATDETAILSF_INDEX) {
    if (pafd->dwFormatTag != WAVE_FORMAT_PCM || pafd->dwFormatIndex >= kStandardFormats) return ACMERR_NOTPOSSIBLE;
    f = StandardFormat(pafd->dwFormatIndex);
    // A 16-byte buffer gets the record without cbSize, a larger one the full structure; bytes
    // beyond that are not touched.
    std::memcpy(pafd->pwfx, &f, pafd->cbwfx < sizeof f ? pafd->cbwfx : sizeof f);
  } else if (fdwDetails == ACM_FORMATDETAILSF_FORMAT) {
    f = ReadFormat(pafd->pwfx);
    if (!IsPcmFormat(&f)) return ACMERR_NOTPOSSIBLE;
  } else {
    return MMSYSERR_INVALFLAG;
  }
  pafd->dwFormatTag = WAVE_FORMAT_PCM;
  pafd->fdwSupport = ACMDRIVERDETAILS_SUPPORTF_CONVERTER;
  FormatText(f, pafd->szFormat, sizeof pafd->szFormat);
  return MMSYSERR_NOERROR;
}

MMRESULT acmFormatEnumA(HACMDRIVER, LPACMFORMATDETAILSA pafd, ACMFORMATENUMCBA fnCallback, DWORD_PTR dwInstance,
                        DWORD fdwEnum) {
  if (!pafd || !pafd->pwfx || !fnCallback || pafd->cbwfx < sizeof(PCMWAVEFORMAT)) return MMSYSERR_INVALPARAM;
  // Taken before the loop, because each match is written over the same buffer that holds the
  // caller's wishes.
  const WAVEFORMATEX want = ReadFormat(pafd->pwfx);
  if ((fdwEnum & (ACM_FORMATENUMF_WFORMATTAG | ACM_FORMATENUMF_CONVERT | ACM_FORMATENUMF_SUGGEST)) &&
      want.wFormatTag != WAVE_FORMAT_PCM)
    return MMSYSERR_NOERROR;  // nothing to enumerate
  for (DWORD i = 0; i < kStandardFormats; ++i) {
    const WAVEFORMATEX f = StandardFormat(i);
    if ((fdwEnum & ACM_FORMATENUMF_NCHANNELS) && f.nChannels != want.nChannels) continue;
    // Converting and suggesting restrict the rate alone, since the converter can change depth and
    // channels but not rate. For a wanted 22050 Hz, indexes 8 to 11 pass this test.
    if ((fdwEnum & (ACM_FORMATENUMF_NSAMPLESPERSEC | ACM_FORMATENUMF_CONVERT | ACM_FORMATENUMF_SUGGEST)) &&
        f.nSamplesPerSec != want.nSamplesPerSec)
      continue;
    if ((fdwEnum & ACM_FORMATENUMF_WBITSPERSAMPLE) && f.wBitsPerSample != want.wBitsPerSample) continue;
    pafd->dwFormatIndex = i;
    pafd->dwFormatTag = WAVE_FORMAT_PCM;
    pafd->fdwSupport = ACMDRIVERDETAILS_SUPPORTF_CONVERTER;
    std::memcpy(pafd->pwfx, &f, pafd->cbwfx < sizeof f ? pafd->cbwfx : sizeof f);
    FormatText(f, pafd->szFormat, sizeof pafd->szFormat);
    // A callback that returns false ends the enumeration early, which still counts as success.
    if (!fnCallback(PcmDriverId(), pafd, dwInstance, ACMDRIVERDETAILS_SUPPORTF_CONVERTER)) break;
  }
  return MMSYSERR_NOERROR;
}

// Starts from the source format and replaces the fields named by the flags. From 44100 Hz 16-bit
// stereo with one channel asked for, the result is 44100 Hz 16-bit mono with a block of 2 bytes.
// With no flags the source's own shape comes back.
MMRESULT acmFormatSuggest(HACMDRIVER, LPWAVEFORMATEX pwfxSrc, LPWAVEFORMATEX pwfxDst, DWORD cbwfxDst,
                          DWORD fdwSuggest) {
  if (!pwfxSrc || !pwfxDst || cbwfxDst < sizeof(PCMWAVEFORMAT)) return MMSYSERR_INVALPARAM;
  if (fdwSuggest & ~ACM_FORMATSUGGESTF_TYPEMASK) return MMSYSERR_INVALFLAG;
  const WAVEFORMATEX src = ReadFormat(pwfxSrc);
  const WAVEFORMATEX asked = ReadFormat(pwfxDst);
  if (!IsPcmFormat(&src)) return ACMERR_NOTPOSSIBLE;
  WAVEFORMATEX dst = src;
  if ((fdwSuggest & ACM_FORMATSUGGESTF_WFORMATTAG) && asked.wFormatTag != WAVE_FORMAT_PCM) return ACMERR_NOTPOSSIBLE;
  if (fdwSuggest & ACM_FORMATSUGGESTF_NCHANNELS) dst.nChannels = asked.nChannels;
  if (fdwSuggest & ACM_FORMATSUGGESTF_NSAMPLESPERSEC) dst.nSamplesPerSec = asked.nSamplesPerSec;
  if (fdwSuggest & ACM_FORMATSUGGESTF_WBITSPERSAMPLE) dst.wBitsPerSample = asked.wBitsPerSample;
  CompletePcm(&dst);
  // Refuses a requested rate that differs from the source, and a depth or channel count outside
  // what IsPcmFormat allows.
  if (!CanConvert(&src, &dst)) return ACMERR_NOTPOSSIBLE;
  std::memcpy(pwfxDst, &dst, cbwfxDst < sizeof dst ? cbwfxDst : sizeof dst);
  return MMSYSERR_NOERROR;
}

// Asking for a particular filter fails, while enumerating them succeeds without calling back.
MMRESULT acmFilterTagDetailsA(HACMDRIVER, LPACMFILTERTAGDETAILSA, DWORD) { return ACMERR_NOTPOSSIBLE; }
MMRESULT acmFilterTagEnumA(HACMDRIVER, LPACMFILTERTAGDETAILSA, ACMFILTERTAGENUMCBA, DWORD_PTR, DWORD) {
  return MMSYSERR_NOERROR;  // no filters to enumerate
}
MMRESULT acmFilterChooseA(LPACMFILTERCHOOSEA) { return MMSYSERR_NOTSUPPORTED; }
MMRESULT acmFilterDetailsA(HACMDRIVER, LPACMFILTERDETAILSA, DWORD) { return ACMERR_NOTPOSSIBLE; }
MMRESULT acmFilterEnumA(HACMDRIVER, LPACMFILTERDETAILSA, ACMFILTERENUMCBA, DWORD_PTR, DWORD) {
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamOpen(LPHACMSTREAM phas, HACMDRIVER, LPWAVEFORMATEX pwfxSrc, LPWAVEFORMATEX pwfxDst,
                       LPWAVEFILTER pwfltr, DWORD_PTR, DWORD_PTR, DWORD fdwOpen) {
  // Cleared before any check, so a failed open or a mere query leaves a null handle.
  if (phas) *phas = nullptr;
  if (!pwfxSrc || !pwfxDst) return MMSYSERR_INVALPARAM;
  if (pwfltr || (fdwOpen & ACM_STREAMOPENF_ASYNC)) return ACMERR_NOTPOSSIBLE;
  const WAVEFORMATEX src = ReadFormat(pwfxSrc), dst = ReadFormat(pwfxDst);
  // The block sizes must match channels and depth, because acmStreamSize and acmStreamConvert
  // divide by them and step through the buffers with them.
  if (!CanConvert(&src, &dst) || src.nBlockAlign != src.nChannels * src.wBitsPerSample / 8 ||
      dst.nBlockAlign != dst.nChannels * dst.wBitsPerSample / 8)
    return ACMERR_NOTPOSSIBLE;
  // A query ends before phas is needed, so it may be null there.
  if (fdwOpen & ACM_STREAMOPENF_QUERY) return MMSYSERR_NOERROR;
  if (!phas) return MMSYSERR_INVALPARAM;
  auto stream = std::make_shared<TAcmStream>();
  stream->Src = src;
  stream->Dst = dst;
  *phas = reinterpret_cast<HACMSTREAM>(CreateHandle(stream));
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamClose(HACMSTREAM has, DWORD) {
  if (!ReferenceHandleAs<TAcmStream>(reinterpret_cast<HANDLE>(has))) return MMSYSERR_INVALHANDLE;
  CloseHandle(reinterpret_cast<HANDLE>(has));
  return MMSYSERR_NOERROR;
}

// Sizes count whole frames. From 16-bit stereo to 8-bit mono, 1003 source bytes hold 250 frames
// and give 250 bytes. With the destination flag the roles swap: 250 destination bytes give 1000
// source bytes.
MMRESULT acmStreamSize(HACMSTREAM has, DWORD cbInput, DWORD* pdwOutputBytes, DWORD fdwSize) {
  auto s = ReferenceHandleAs<TAcmStream>(reinterpret_cast<HANDLE>(has));
  if (!s) return MMSYSERR_INVALHANDLE;
  if (!pdwOutputBytes) return MMSYSERR_INVALPARAM;
  const DWORD from = fdwSize == ACM_STREAMSIZEF_DESTINATION ? s->Dst.nBlockAlign : s->Src.nBlockAlign;
  const DWORD to = fdwSize == ACM_STREAMSIZEF_DESTINATION ? s->Src.nBlockAlign : s->Dst.nBlockAlign;
  if (fdwSize != ACM_STREAMSIZEF_SOURCE && fdwSize != ACM_STREAMSIZEF_DESTINATION) return MMSYSERR_INVALFLAG;
  // Computed in 64 bits, as output can be four times the input: 0x40000000 bytes of 8-bit mono
  // would wrap to 0 as 16-bit stereo. Input shorter than one frame also gives 0, which is refused.
  const uint64_t bytes = uint64_t(cbInput / from) * to;
  if (bytes == 0 || bytes > 0xFFFFFFFFull) return ACMERR_NOTPOSSIBLE;
  *pdwOutputBytes = DWORD(bytes);
  return MMSYSERR_NOERROR;
}

// Converts as many whole frames as both buffers hold. With 10 source bytes of 16-bit stereo and 8
// destination bytes of 8-bit mono, min(10 / 4, 8 / 1) is 2 frames, so 8 bytes are used and 2
// written. The caller must offer the remaining 2 bytes again, as the stream does not keep them.
MMRESULT acmStreamConvert(HACMSTREAM has, LPACMSTREAMHEADER pash, DWORD) {
  auto s = ReferenceHandleAs<TAcmStream>(reinterpret_cast<HANDLE>(has));
  if (!s) return MMSYSERR_INVALHANDLE;
  if (!pash || pash->cbStruct < sizeof(ACMSTREAMHEADER)) return MMSYSERR_INVALPARAM;
  if (!(pash->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED)) return ACMERR_UNPREPARED;
  pash->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_DONE;
  const int sb = s->Src.wBitsPerSample, db = s->Dst.wBitsPerSample;
  const int sc = s->Src.nChannels, dc = s->Dst.nChannels;
  const DWORD sa = s->Src.nBlockAlign, da = s->Dst.nBlockAlign;
  DWORD frames = pash->cbSrcLength / sa;
  if (frames > pash->cbDstLength / da) frames = pash->cbDstLength / da;
  for (DWORD i = 0; i < frames; ++i) {
    const BYTE* in = pash->pbSrc + i * sa;
    BYTE* out = pash->pbDst + i * da;
    int32_t l = LoadSample(in, sb);
    // A mono source supplies both sides, so the averaging below gives it back unchanged for a mono
    // destination.
    int32_t r = sc == 2 ? LoadSample(in + sb / 8, sb) : l;
    if (dc == 1) {
      // The sum of two 16-bit values fits in int32_t, and their average is back in the range
      // StoreSample expects: 1000 and -3000 give -1000.
      StoreSample(out, db, (l + r) >> 1);
    } else {
      StoreSample(out, db, l);
      StoreSample(out + db / 8, db, r);
    }
  }
  pash->cbSrcLengthUsed = frames * sa;
  pash->cbDstLengthUsed = frames * da;
  pash->fdwStatus |= ACMSTREAMHEADER_STATUSF_DONE;
  return MMSYSERR_NOERROR;
}

// There is no pending audio or position to discard, so only the handle is checked.
MMRESULT acmStreamReset(HACMSTREAM has, DWORD) {
  return ReferenceHandleAs<TAcmStream>(reinterpret_cast<HANDLE>(has)) ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE;
}

MMRESULT acmStreamPrepareHeader(HACMSTREAM has, LPACMSTREAMHEADER pash, DWORD) {
  if (!ReferenceHandleAs<TAcmStream>(reinterpret_cast<HANDLE>(has))) return MMSYSERR_INVALHANDLE;
  // The buffers are tested for null here and not again in acmStreamConvert, which relies on the
  // prepared flag.
  if (!pash || pash->cbStruct < sizeof(ACMSTREAMHEADER) || !pash->pbSrc || !pash->pbDst) return MMSYSERR_INVALPARAM;
  if (pash->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED) return MMSYSERR_NOERROR;
  // Assigned, not added, so leftover bits such as the done flag are cleared.
  pash->fdwStatus = ACMSTREAMHEADER_STATUSF_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamUnprepareHeader(HACMSTREAM has, LPACMSTREAMHEADER pash, DWORD) {
  if (!ReferenceHandleAs<TAcmStream>(reinterpret_cast<HANDLE>(has))) return MMSYSERR_INVALHANDLE;
  if (!pash) return MMSYSERR_INVALPARAM;
  if (!(pash->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED)) return ACMERR_UNPREPARED;
  // The other bits stay, so a caller can still see the done flag afterwards.
  pash->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_PREPARED;
  return MMSYSERR_NOERROR;
}

}  // namespace msacm
