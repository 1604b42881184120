// The ACM entry points over the stand-in's five drivers (AcmCodecs.h): version and
// metrics, drivers, format tags and formats with their details, suggestions, and
// streams that convert synchronously (a converted header is done on return).
#include <cstdio>
#include <cstring>
#include <memory>

#include "AcmCodecs.h"
#include "base/Handles.h"

using namespace mmacm;

namespace {

// What an open driver handle refers to. It borrows its driver, which belongs to the fixed list of
// Drivers(), so closing the handle leaves the driver alone.
class TAcmDriverObject : public TKernelObject {
 public:
  explicit TAcmDriverObject(const TAcmDriver* D) : Driver(D) {}
  const TAcmDriver* Driver;
};

// What a stream handle refers to. It keeps its own copies of both formats, so acmStreamSize can
// use them after the caller's records are gone. acmStreamOpen makes a handle only once Driver and
// Stream are both set, so the stream calls use them without a null check.
class TAcmStreamObject : public TKernelObject {
 public:
  TFormat Src, Dst;
  const TAcmDriver* Driver = nullptr;
  std::unique_ptr<TAcmStream> Stream;
};

HACMDRIVERID IdOf(const TAcmDriver* D) { return reinterpret_cast<HACMDRIVERID>(const_cast<TAcmDriver*>(D)); }

// Compares the ID with those of the listed drivers and does not cast it back, so an arbitrary
// value from a caller gives null and is never dereferenced.
const TAcmDriver* DriverOfId(HACMDRIVERID Id) {
  for (const TAcmDriver* D : Drivers())
    if (IdOf(D) == Id) return D;
  return nullptr;
}

// A driver handle, or nil for every driver; false for a handle that is neither.
bool DriverOfHandle(HACMDRIVER Had, const TAcmDriver*& D) {
  D = nullptr;
  if (!Had) return true;
  auto Obj = ReferenceHandleAs<TAcmDriverObject>(reinterpret_cast<HANDLE>(Had));
  if (!Obj) return false;
  D = Obj->Driver;
  return true;
}

std::shared_ptr<TAcmStreamObject> StreamOf(HACMSTREAM Has) {
  return ReferenceHandleAs<TAcmStreamObject>(reinterpret_cast<HANDLE>(Has));
}

// N is deduced from the field itself, so snprintf cuts a longer text at N - 1 characters and
// terminates it. The text goes in through "%s" so that a percent sign in it is not taken as a
// directive.
template <size_t N>
void CopyText(char (&Dst)[N], const std::string& Src) {
  std::snprintf(Dst, N, "%s", Src.c_str());
}

// Copies a format into a caller's buffer of Room bytes; false when it does not fit.
bool CopyOut(const TFormat& F, LPWAVEFORMATEX Dst, DWORD Room) {
  // All or nothing: copying only part would leave a cbSize that promises bytes which were not
  // written.
  if (!Dst || Room < F.size()) return false;
  std::memcpy(Dst, F.data(), F.size());
  return true;
}

// The driver that converts Src to Dst, restricted to Only when given.
const TAcmDriver* ConvertingDriver(const WAVEFORMATEX* Src, const WAVEFORMATEX* Dst, const TAcmDriver* Only) {
  for (const TAcmDriver* D : Drivers())
    if ((!Only || D == Only) && D->CanConvert(Src, Dst)) return D;
  return nullptr;
}

// A format some driver can read or write.
const TAcmDriver* DriverOfFormat(const WAVEFORMATEX* F) {
  const TAcmDriver* D = F ? DriverOfTag(F->wFormatTag) : nullptr;
  return D && D->IsValid(F) ? D : nullptr;
}

// A format some driver can read: those above, and the wide ones the PCM converter reads.
const TAcmDriver* ReaderOfFormat(const WAVEFORMATEX* F) {
  // This lookup has to come first because WideKindOf gives None for plain 8- and 16-bit PCM.
  // Stereo 32-bit floats at 48000 Hz with a block alignment of 8 have no driver of their tag and
  // reach the PCM converter below.
  if (const TAcmDriver* D = DriverOfFormat(F)) return D;
  return WideKindOf(F) != TWideKind::None ? &PcmDriver() : nullptr;
}

// The format of a tag suggested for Src with the restricted fields of Want: a decoder
// gives PCM of 16 bits (8 when asked) at the source's rate and channels; the drivers
// of the other tags suggest their own.
TFormat SuggestFor(const WAVEFORMATEX& Src, WORD Tag, const WAVEFORMATEX& Want, DWORD Flags) {
  const TAcmDriver* D = DriverOfTag(Tag);
  if (!D || !ReaderOfFormat(&Src)) return {};
  if (Tag != WAVE_FORMAT_PCM || IsPcm(&Src)) return D->Suggest(&Src, Want, Flags);
  // For stereo IMA ADPCM at 22050 Hz this makes 16-bit PCM with a block alignment of 4 and 88200
  // bytes a second; asked for 8 bits, an alignment of 2 and 44100 bytes.
  const int32_t Bits = (Flags & ACM_FORMATSUGGESTF_WBITSPERSAMPLE) ? Want.wBitsPerSample : 16;
  TFormat F = MakePcm(Bits, Src.nChannels, int32_t(Src.nSamplesPerSec));
  // The tag is already settled, so its flag is masked out. Rate and channels follow the source, so
  // a wish for mono from a stereo source fails here, and the second test turns down a bit depth
  // that no driver delivers.
  if (!Restricted(Want, Flags & ~ACM_FORMATSUGGESTF_WFORMATTAG, *Wfx(F)) || !ConvertingDriver(&Src, Wfx(F), nullptr))
    return {};
  return F;
}

}  // namespace

namespace msacm {

DWORD acmGetVersion() { return 0x04000000; }  // 4.00

MMRESULT acmMetrics(HACMOBJ hao, UINT uMetric, LPVOID pMetric) {
  if (!pMetric) return MMSYSERR_INVALPARAM;
  DWORD Value;
  DWORD Codecs = 0, Converters = 0, Largest = 0;
  for (const TAcmDriver* D : Drivers()) {
    (D->Support() & ACMDRIVERDETAILS_SUPPORTF_CODEC ? Codecs : Converters)++;
    if (D->FormatSize() > Largest) Largest = D->FormatSize();
  }
  // hao is compared with driver IDs. Null matches none, so ACM_METRIC_MAX_SIZE_FORMAT answers for
  // all drivers together, and the two metrics about a single driver return MMSYSERR_INVALHANDLE.
  const TAcmDriver* One = DriverOfId(reinterpret_cast<HACMDRIVERID>(hao));
  switch (uMetric) {
    case ACM_METRIC_COUNT_DRIVERS: Value = DWORD(Drivers().size()); break;
    case ACM_METRIC_COUNT_CODECS: Value = Codecs; break;
    case ACM_METRIC_COUNT_CONVERTERS: Value = Converters; break;
    case ACM_METRIC_COUNT_FILTERS:
    case ACM_METRIC_COUNT_DISABLED:
    case ACM_METRIC_COUNT_HARDWARE:
    case ACM_METRIC_MAX_SIZE_FILTER: Value = 0; break;
    case ACM_METRIC_MAX_SIZE_FORMAT: Value = One ? One->FormatSize() : Largest; break;
    case ACM_METRIC_DRIVER_SUPPORT:
      if (!One) return MMSYSERR_INVALHANDLE;
      Value = One->Support();
      break;
    case ACM_METRIC_DRIVER_PRIORITY:
      if (!One) return MMSYSERR_INVALHANDLE;
      // The priority is the place in Drivers() counted from 1, so the PCM converter has 1 and the
      // IMA ADPCM codec, third in the list, has 3.
      Value = 1;
      for (const TAcmDriver* D : Drivers()) {
        if (D == One) break;
        ++Value;
      }
      break;
    default: return MMSYSERR_NOTSUPPORTED;
  }
  std::memcpy(pMetric, &Value, sizeof Value);
  return MMSYSERR_NOERROR;
}

MMRESULT acmDriverEnum(ACMDRIVERENUMCB fnCallback, DWORD_PTR dwInstance, DWORD) {
  if (!fnCallback) return MMSYSERR_INVALPARAM;
  for (const TAcmDriver* D : Drivers())
    if (!fnCallback(IdOf(D), dwInstance, D->Support())) break;
  return MMSYSERR_NOERROR;
}

MMRESULT acmDriverDetailsA(HACMDRIVERID hadid, LPACMDRIVERDETAILSA padd, DWORD fdwDetails) {
  const TAcmDriver* D = DriverOfId(hadid);
  if (!D) return MMSYSERR_INVALHANDLE;
  if (!padd || padd->cbStruct < sizeof(DWORD) || fdwDetails) return MMSYSERR_INVALPARAM;
  ACMDRIVERDETAILSA Details{};
  // The record is built in full here and cut to the caller's size on the way out: a cbStruct of 20
  // gets the first 20 bytes and no write beyond them. The cbStruct given back tells how much was
  // filled.
  Details.cbStruct = padd->cbStruct < sizeof Details ? padd->cbStruct : DWORD(sizeof Details);
  Details.fccType = mmioFOURCC('a', 'u', 'd', 'c');
  Details.vdwACM = acmGetVersion();
  Details.vdwDriver = 0x01000000;
  Details.fdwSupport = D->Support();
  Details.cFormatTags = 1;
  CopyText(Details.szShortName, D->ShortName());
  CopyText(Details.szLongName, D->LongName());
  CopyText(Details.szFeatures, D->Features());
  std::memcpy(padd, &Details, Details.cbStruct);
  return MMSYSERR_NOERROR;
}

MMRESULT acmDriverAddA(LPHACMDRIVERID, HINSTANCE, LPARAM, DWORD, DWORD) { return MMSYSERR_NOTSUPPORTED; }
MMRESULT acmDriverRemove(HACMDRIVERID, DWORD) { return MMSYSERR_NOTSUPPORTED; }

MMRESULT acmDriverOpen(LPHACMDRIVER phad, HACMDRIVERID hadid, DWORD) {
  if (!phad) return MMSYSERR_INVALPARAM;
  *phad = nullptr;
  const TAcmDriver* D = DriverOfId(hadid);
  if (!D) return MMSYSERR_INVALHANDLE;
  *phad = reinterpret_cast<HACMDRIVER>(CreateHandle(std::make_shared<TAcmDriverObject>(D)));
  return MMSYSERR_NOERROR;
}

MMRESULT acmDriverClose(HACMDRIVER had, DWORD) {
  if (!had || !ReferenceHandleAs<TAcmDriverObject>(reinterpret_cast<HANDLE>(had))) return MMSYSERR_INVALHANDLE;
  CloseHandle(reinterpret_cast<HANDLE>(had));
  return MMSYSERR_NOERROR;
}

LRESULT acmDriverMessage(HACMDRIVER, UINT, LPARAM, LPARAM) { return MMSYSERR_NOTSUPPORTED; }

// Both kinds of handle are tried in turn. A stream answers with the driver chosen when it was
// opened, even if the caller named none then.
MMRESULT acmDriverID(HACMOBJ hao, LPHACMDRIVERID phadid, DWORD) {
  if (!phadid) return MMSYSERR_INVALPARAM;
  const HANDLE H = reinterpret_cast<HANDLE>(hao);
  if (auto Drv = ReferenceHandleAs<TAcmDriverObject>(H)) {
    *phadid = IdOf(Drv->Driver);
    return MMSYSERR_NOERROR;
  }
  if (auto S = ReferenceHandleAs<TAcmStreamObject>(H)) {
    *phadid = IdOf(S->Driver);
    return MMSYSERR_NOERROR;
  }
  return MMSYSERR_INVALHANDLE;
}

MMRESULT acmDriverPriority(HACMDRIVERID hadid, DWORD, DWORD) {
  return DriverOfId(hadid) ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE;
}

MMRESULT acmFormatTagDetailsA(HACMDRIVER had, LPACMFORMATTAGDETAILSA paftd, DWORD fdwDetails) {
  if (!paftd || paftd->cbStruct < sizeof(ACMFORMATTAGDETAILSA)) return MMSYSERR_INVALPARAM;
  const TAcmDriver* Only;
  if (!DriverOfHandle(had, Only)) return MMSYSERR_INVALHANDLE;
  const TAcmDriver* D = nullptr;
  DWORD Index = 0;
  switch (fdwDetails) {
    case ACM_FORMATTAGDETAILSF_INDEX:
      for (const TAcmDriver* X : Drivers())
        if (!Only || X == Only) {
          // Index counts only the drivers that the handle lets through: with a handle, index 0 is
          // that driver's one tag and index 1 finds nothing.
          if (Index == paftd->dwFormatTagIndex) {
            D = X;
            break;
          }
          ++Index;
        }
      break;
    case ACM_FORMATTAGDETAILSF_FORMATTAG: D = DriverOfTag(WORD(paftd->dwFormatTag)); break;
    case ACM_FORMATTAGDETAILSF_LARGESTSIZE:
      for (const TAcmDriver* X : Drivers())
        if ((!Only || X == Only) && (paftd->dwFormatTag == 0 || X->Tag() == paftd->dwFormatTag) &&
            (!D || X->FormatSize() > D->FormatSize()))
          D = X;
      break;
    default: return MMSYSERR_INVALFLAG;
  }
  // The tag query searches all drivers, so it can find one other than the handle's, which the
  // second test refuses.
  if (!D || (Only && D != Only)) return ACMERR_NOTPOSSIBLE;
  // Worked out afresh, as two of the queries start without an index. Without a handle it is the
  // place in the list, 3 for MPEG layer 3; with one it stays 0, as the index query counts.
  Index = 0;
  for (const TAcmDriver* X : Drivers()) {
    if (X == D) break;
    if (!Only) ++Index;
  }
  paftd->dwFormatTagIndex = Index;
  paftd->dwFormatTag = D->Tag();
  paftd->cbFormatSize = D->FormatSize();
  paftd->fdwSupport = D->Support();
  paftd->cStandardFormats = DWORD(D->StandardFormats().size());
  CopyText(paftd->szFormatTag, D->TagName());
  return MMSYSERR_NOERROR;
}

MMRESULT acmFormatTagEnumA(HACMDRIVER had, LPACMFORMATTAGDETAILSA paftd, ACMFORMATTAGENUMCBA fnCallback,
                           DWORD_PTR dwInstance, DWORD fdwEnum) {
  if (!paftd || !fnCallback || paftd->cbStruct < sizeof(ACMFORMATTAGDETAILSA) || fdwEnum) return MMSYSERR_INVALPARAM;
  const TAcmDriver* Only;
  if (!DriverOfHandle(had, Only)) return MMSYSERR_INVALHANDLE;
  for (const TAcmDriver* D : Drivers()) {
    if (Only && D != Only) continue;
    paftd->dwFormatTag = D->Tag();
    acmFormatTagDetailsA(nullptr, paftd, ACM_FORMATTAGDETAILSF_FORMATTAG);
    if (!fnCallback(IdOf(D), paftd, dwInstance, D->Support())) break;
  }
  return MMSYSERR_NOERROR;
}

MMRESULT acmFormatChooseA(LPACMFORMATCHOOSEA) { return MMSYSERR_NOTSUPPORTED; }  // no dialogs here

MMRESULT acmFormatDetailsA(HACMDRIVER had, LPACMFORMATDETAILSA pafd, DWORD fdwDetails) {
  if (!pafd || pafd->cbStruct < sizeof(ACMFORMATDETAILSA) || !pafd->pwfx || pafd->cbwfx < sizeof(PCMWAVEFORMAT))
    return MMSYSERR_INVALPARAM;
  const TAcmDriver* Only;
  if (!DriverOfHandle(had, Only)) return MMSYSERR_INVALHANDLE;
  const TAcmDriver* D;
  TFormat F;
  if (fdwDetails == ACM_FORMATDETAILSF_INDEX) {
    D = DriverOfTag(WORD(pafd->dwFormatTag));
    if (!D || (Only && D != Only)) return ACMERR_NOTPOSSIBLE;
    const auto All = D->StandardFormats();
    if (pafd->dwFormatIndex >= All.size()) return ACMERR_NOTPOSSIBLE;
    F = All[pafd->dwFormatIndex];
    if (!CopyOut(F, pafd->pwfx, pafd->cbwfx)) return MMSYSERR_INVALPARAM;
  } else if (fdwDetails == ACM_FORMATDETAILSF_FORMAT) {
    F = ReadFormat(pafd->pwfx);
    // DriverOfFormat and not ReaderOfFormat: a source that only the PCM converter's wide path
    // reads, such as 32-bit floats, gets no description.
    D = DriverOfFormat(Wfx(F));
    if (!D || (Only && D != Only)) return ACMERR_NOTPOSSIBLE;
  } else {
    return MMSYSERR_INVALFLAG;
  }
  pafd->dwFormatTag = D->Tag();
  pafd->fdwSupport = D->Support();
  CopyText(pafd->szFormat, D->Describe(Wfx(F)));
  return MMSYSERR_NOERROR;
}

MMRESULT acmFormatEnumA(HACMDRIVER had, LPACMFORMATDETAILSA pafd, ACMFORMATENUMCBA fnCallback, DWORD_PTR dwInstance,
                        DWORD fdwEnum) {
  if (!pafd || !pafd->pwfx || !fnCallback || pafd->cbStruct < sizeof(ACMFORMATDETAILSA) ||
      pafd->cbwfx < sizeof(PCMWAVEFORMAT))
    return MMSYSERR_INVALPARAM;
  const DWORD Known = ACM_FORMATENUMF_WFORMATTAG | ACM_FORMATENUMF_NCHANNELS | ACM_FORMATENUMF_NSAMPLESPERSEC |
                      ACM_FORMATENUMF_WBITSPERSAMPLE | ACM_FORMATENUMF_CONVERT | ACM_FORMATENUMF_SUGGEST |
                      ACM_FORMATENUMF_INPUT | ACM_FORMATENUMF_OUTPUT;
  // Unknown flags are refused, since an ignored restriction would show the callback formats that
  // the caller meant to leave out.
  if (fdwEnum & ~Known) return MMSYSERR_INVALFLAG;
  const TAcmDriver* Only;
  if (!DriverOfHandle(had, Only)) return MMSYSERR_INVALHANDLE;
  // The caller's format: the restrictions, and the source of CONVERT and SUGGEST.
  const TFormat Given = ReadFormat(pafd->pwfx);
  // Given has to be a copy: pwfx is also the output buffer, overwritten for each callback, while
  // the filters below go on comparing with the caller's first wishes.
  const WAVEFORMATEX& G = *Wfx(Given);
  const bool FromSource = fdwEnum & (ACM_FORMATENUMF_CONVERT | ACM_FORMATENUMF_SUGGEST);
  if (FromSource && !ReaderOfFormat(&G)) return ACMERR_NOTPOSSIBLE;
  for (const TAcmDriver* D : Drivers()) {
    if (Only && D != Only) continue;
    if ((fdwEnum & ACM_FORMATENUMF_WFORMATTAG) && D->Tag() != G.wFormatTag) continue;
    std::vector<TFormat> Formats;
    // SUGGEST yields at most one format per driver, fitted to the source, and wins over CONVERT
    // when both are set. CONVERT starts from the standard formats, which the conversion test below
    // thins out.
    if (fdwEnum & ACM_FORMATENUMF_SUGGEST) {
      TFormat S = SuggestFor(G, D->Tag(), G, 0);
      if (!S.empty()) Formats.push_back(S);
    } else {
      Formats = D->StandardFormats();
    }
    DWORD Index = 0;
    for (const TFormat& F : Formats) {
      const WAVEFORMATEX& W = *Wfx(F);
      // Counted before the filters, so that dwFormatIndex is the place in the driver's whole list
      // and, without SUGGEST, fits the index query of acmFormatDetailsA.
      const DWORD I = Index++;
      if ((fdwEnum & ACM_FORMATENUMF_NCHANNELS) && W.nChannels != G.nChannels) continue;
      if ((fdwEnum & ACM_FORMATENUMF_NSAMPLESPERSEC) && W.nSamplesPerSec != G.nSamplesPerSec) continue;
      if ((fdwEnum & ACM_FORMATENUMF_WBITSPERSAMPLE) && W.wBitsPerSample != G.wBitsPerSample) continue;
      // Not limited to D: from an ADPCM source the PCM formats are reached through the ADPCM
      // codec, although the PCM driver lists them.
      if (FromSource && !ConvertingDriver(&G, &W, nullptr)) continue;
      if (!CopyOut(F, pafd->pwfx, pafd->cbwfx)) continue;
      pafd->dwFormatIndex = I;
      pafd->dwFormatTag = D->Tag();
      pafd->fdwSupport = D->Support();
      CopyText(pafd->szFormat, D->Describe(&W));
      if (!fnCallback(IdOf(D), pafd, dwInstance, D->Support())) return MMSYSERR_NOERROR;
    }
  }
  return MMSYSERR_NOERROR;
}

MMRESULT acmFormatSuggest(HACMDRIVER had, LPWAVEFORMATEX pwfxSrc, LPWAVEFORMATEX pwfxDst, DWORD cbwfxDst,
                          DWORD fdwSuggest) {
  if (!pwfxSrc || !pwfxDst || cbwfxDst < sizeof(PCMWAVEFORMAT)) return MMSYSERR_INVALPARAM;
  if (fdwSuggest & ~ACM_FORMATSUGGESTF_TYPEMASK) return MMSYSERR_INVALFLAG;
  const TAcmDriver* Only;
  if (!DriverOfHandle(had, Only)) return MMSYSERR_INVALHANDLE;
  const TFormat Src = ReadFormat(pwfxSrc);
  WAVEFORMATEX Want{};
  // These 16 bytes are all that the size check guarantees, and they hold the four fields that can
  // be restricted. Taking them now matters because pwfxDst is also where the result goes.
  std::memcpy(&Want, pwfxDst, 16);
  // The tag asked for; else PCM, which every format here decodes to and converts in.
  const WORD Tag = (fdwSuggest & ACM_FORMATSUGGESTF_WFORMATTAG) ? Want.wFormatTag : WORD(WAVE_FORMAT_PCM);
  const TFormat Result = SuggestFor(*Wfx(Src), Tag, Want, fdwSuggest);
  // SuggestFor considers all drivers; with a handle the result stands only if that driver itself
  // makes the conversion.
  if (Result.empty() || (Only && !ConvertingDriver(Wfx(Src), Wfx(Result), Only))) return ACMERR_NOTPOSSIBLE;
  if (!CopyOut(Result, pwfxDst, cbwfxDst)) return MMSYSERR_INVALPARAM;
  return MMSYSERR_NOERROR;
}

MMRESULT acmFilterTagDetailsA(HACMDRIVER, LPACMFILTERTAGDETAILSA, DWORD) { return ACMERR_NOTPOSSIBLE; }
MMRESULT acmFilterTagEnumA(HACMDRIVER, LPACMFILTERTAGDETAILSA, ACMFILTERTAGENUMCBA, DWORD_PTR, DWORD) {
  return MMSYSERR_NOERROR;  // no filters to enumerate
}
MMRESULT acmFilterChooseA(LPACMFILTERCHOOSEA) { return MMSYSERR_NOTSUPPORTED; }
MMRESULT acmFilterDetailsA(HACMDRIVER, LPACMFILTERDETAILSA, DWORD) { return ACMERR_NOTPOSSIBLE; }
MMRESULT acmFilterEnumA(HACMDRIVER, LPACMFILTERDETAILSA, ACMFILTERENUMCBA, DWORD_PTR, DWORD) {
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamOpen(LPHACMSTREAM phas, HACMDRIVER had, LPWAVEFORMATEX pwfxSrc, LPWAVEFORMATEX pwfxDst,
                       LPWAVEFILTER pwfltr, DWORD_PTR, DWORD_PTR, DWORD fdwOpen) {
  if (phas) *phas = nullptr;
  if (!pwfxSrc || !pwfxDst) return MMSYSERR_INVALPARAM;
  if (pwfltr || (fdwOpen & ACM_STREAMOPENF_ASYNC)) return ACMERR_NOTPOSSIBLE;
  const TAcmDriver* Only;
  if (!DriverOfHandle(had, Only)) return MMSYSERR_INVALHANDLE;
  auto Obj = std::make_shared<TAcmStreamObject>();
  Obj->Src = ReadFormat(pwfxSrc);
  Obj->Dst = ReadFormat(pwfxDst);
  Obj->Driver = ConvertingDriver(Wfx(Obj->Src), Wfx(Obj->Dst), Only);
  if (!Obj->Driver) return ACMERR_NOTPOSSIBLE;
  // A query ends here with no codec opened. phas is checked only afterwards, so a query may pass
  // null for it.
  if (fdwOpen & ACM_STREAMOPENF_QUERY) return MMSYSERR_NOERROR;
  if (!phas) return MMSYSERR_INVALPARAM;
  Obj->Stream = Obj->Driver->Open(Wfx(Obj->Src), Wfx(Obj->Dst), !(fdwOpen & ACM_STREAMOPENF_NONREALTIME));
  if (!Obj->Stream) return ACMERR_NOTPOSSIBLE;
  *phas = reinterpret_cast<HACMSTREAM>(CreateHandle(Obj));
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamClose(HACMSTREAM has, DWORD) {
  if (!StreamOf(has)) return MMSYSERR_INVALHANDLE;
  CloseHandle(reinterpret_cast<HANDLE>(has));
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamSize(HACMSTREAM has, DWORD cbInput, DWORD* pdwOutputBytes, DWORD fdwSize) {
  auto S = StreamOf(has);
  if (!S) return MMSYSERR_INVALHANDLE;
  if (!pdwOutputBytes) return MMSYSERR_INVALPARAM;
  if (fdwSize != ACM_STREAMSIZEF_SOURCE && fdwSize != ACM_STREAMSIZEF_DESTINATION) return MMSYSERR_INVALFLAG;
  const uint64_t Bytes = S->Driver->Size(Wfx(S->Src), Wfx(S->Dst), cbInput, fdwSize == ACM_STREAMSIZEF_DESTINATION);
  // The 64-bit size shows a result that a DWORD could not hold. 0 means no answer, such as encoder
  // output room of two blocks or fewer in BlockCodecSize.
  if (Bytes == 0 || Bytes > 0xFFFFFFFFull) return ACMERR_NOTPOSSIBLE;
  *pdwOutputBytes = DWORD(Bytes);
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamConvert(HACMSTREAM has, LPACMSTREAMHEADER pash, DWORD fdwConvert) {
  auto S = StreamOf(has);
  if (!S) return MMSYSERR_INVALHANDLE;
  if (!pash || pash->cbStruct < sizeof(ACMSTREAMHEADER)) return MMSYSERR_INVALPARAM;
  if (!(pash->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED)) return ACMERR_UNPREPARED;
  if ((pash->cbSrcLength && !pash->pbSrc) || (pash->cbDstLength && !pash->pbDst)) return MMSYSERR_INVALPARAM;
  pash->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_DONE;
  // The order counts: START forgets what is held before new input arrives, and END drains after
  // it, so that the last, padded block is queued when Take runs.
  if (fdwConvert & ACM_STREAMCONVERTF_START) S->Stream->Reset();
  // The count may be less than cbSrcLength, for instance by a partial block under BLOCKALIGN, and
  // the caller has to offer those bytes again. Empty input skips Feed, so such a call can still
  // collect queued output.
  pash->cbSrcLengthUsed =
      pash->cbSrcLength ? S->Stream->Feed(pash->pbSrc, pash->cbSrcLength, fdwConvert & ACM_STREAMCONVERTF_BLOCKALIGN)
                        : 0;
  if (fdwConvert & ACM_STREAMCONVERTF_END) S->Stream->Drain();
  // What does not fit into pbDst stays queued and comes first in the next call; the result is
  // success either way, so cbDstLengthUsed reaching cbDstLength is the hint that more may be
  // waiting.
  pash->cbDstLengthUsed = S->Stream->Take(pash->pbDst, pash->cbDstLength);
  pash->fdwStatus |= ACMSTREAMHEADER_STATUSF_DONE;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamReset(HACMSTREAM has, DWORD) {
  auto S = StreamOf(has);
  if (!S) return MMSYSERR_INVALHANDLE;
  S->Stream->Reset();
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamPrepareHeader(HACMSTREAM has, LPACMSTREAMHEADER pash, DWORD) {
  if (!StreamOf(has)) return MMSYSERR_INVALHANDLE;
  if (!pash || pash->cbStruct < sizeof(ACMSTREAMHEADER) || !pash->pbSrc || !pash->pbDst) return MMSYSERR_INVALPARAM;
  // An already prepared header keeps its status, DONE included. Otherwise the status is assigned
  // and not merged, so stray bits in a fresh record do not survive.
  if (pash->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED) return MMSYSERR_NOERROR;
  pash->fdwStatus = ACMSTREAMHEADER_STATUSF_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamUnprepareHeader(HACMSTREAM has, LPACMSTREAMHEADER pash, DWORD) {
  if (!StreamOf(has)) return MMSYSERR_INVALHANDLE;
  if (!pash) return MMSYSERR_INVALPARAM;
  if (!(pash->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED)) return ACMERR_UNPREPARED;
  // Only the flag changes, since preparing acquired nothing; DONE and the used lengths remain
  // readable.
  pash->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_PREPARED;
  return MMSYSERR_NOERROR;
}

}  // namespace msacm
