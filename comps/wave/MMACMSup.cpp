/*
 * Converts blocks of audio between wave formats, through a chain of ACM streams or, for MPEG to
 * PCM of the same rate and channels, through a layer-2 or layer-3 decoder. ACMBeginConvert has
 * OpenStages build the chain in a TACMConvertState; ACMDoConvert and ACMFlushConvert then read
 * SourceBuffer, hand each stage's output to the next and leave the result in OutputBuffer, where
 * the next call overwrites it. ACMEndConvert must close each conversion, as it also gives back the
 * shared Layer2InUse flag that admits one layer-2 decoder at a time.
 */
#include "MMACMSup.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "MMACM.h"
#include "MMPCMSup.h"
#include "core/MMUtils.h"
#include "core/MMWavFmt.h"
#include "mpeg/dll/L2DecDLL.h"
#include "mpeg/dll/L3DecDLL.h"
#include "win/Sync.h"

namespace {

constexpr uint32_t kSyncSearched = L3_SYNC_SEARCHED;
constexpr uint32_t kSyncNeedData = L3_SYNC_NEED_DATA;
constexpr uint32_t kSyncLost = L3_SYNC_LOST;

// The layer-2 library is driven by one conversion at a time.
std::atomic<bool> Layer2InUse{false};

// ---------------------------------------------------------------------------------

constexpr int32_t kMpegRingSize = 16384;
constexpr int32_t kMaxSearchAttempts = 101;

bool IsAcmPcm(const WAVEFORMATEX* F) { return F && F->wFormatTag == WAVE_FORMAT_PCM; }
bool IsMpeg(const WAVEFORMATEX* F) {
  return F && (F->wFormatTag == WAVE_FORMAT_MPEG || F->wFormatTag == WAVE_FORMAT_MPEGLAYER3);
}
bool SameRateAndChannels(const WAVEFORMATEX* A, const WAVEFORMATEX* B) {
  return A->nChannels == B->nChannels && A->nSamplesPerSec == B->nSamplesPerSec;
}

// Turns a size of zero or less, one above INT32_MAX and an out-of-memory exception alike into
// nullptr, so that callers have one result to test.
uint8_t* Alloc(int64_t Bytes) {
  if (Bytes <= 0 || Bytes > INT32_MAX) return nullptr;
  try {
    return static_cast<uint8_t*>(GlobalBlockAlloc(uint32_t(Bytes)));
  } catch (const EOutOfMemory&) {
    return nullptr;
  }
}

// Room for the largest format the ACM describes.
struct TFormatBuffer {
  uint8_t Bytes[1024] = {};
  WAVEFORMATEX* Format() { return reinterpret_cast<WAVEFORMATEX*>(Bytes); }
};

DWORD OpenFlags(bool RealTime) { return RealTime ? 0 : ACM_STREAMOPENF_NONREALTIME; }

bool QueryOpen(const WAVEFORMATEX* Source, const WAVEFORMATEX* Dest, bool RealTime) {
  return acmStreamOpen(nullptr, nullptr, const_cast<WAVEFORMATEX*>(Source), const_cast<WAVEFORMATEX*>(Dest), nullptr, 0,
                       0, ACM_STREAMOPENF_QUERY | OpenFlags(RealTime)) == MMSYSERR_NOERROR;
}

// Dest must lie in a TFormatBuffer, whose full size is promised to the ACM. Flags names the fields
// already set in Dest that the suggestion has to keep.
bool Suggest(const WAVEFORMATEX* Source, WAVEFORMATEX* Dest, DWORD Flags) {
  return acmFormatSuggest(nullptr, const_cast<WAVEFORMATEX*>(Source), Dest, sizeof(TFormatBuffer::Bytes), Flags) ==
         MMSYSERR_NOERROR;
}

// The PCM format between a source and a destination that the ACM cannot join directly.
bool SuggestIntermediate(const WAVEFORMATEX* Source, const WAVEFORMATEX* Dest, bool RealTime, TFormatBuffer& T) {
  WAVEFORMATEX* F = T.Format();
  // From PCM the first step changes rate and channels: 44100 Hz stereo on its way to 22050 Hz mono
  // ADPCM becomes 22050 Hz mono PCM. If they already match, there is no step to offer.
  if (IsAcmPcm(Source)) {
    if (SameRateAndChannels(Source, Dest)) return false;
    std::memcpy(F, Source, sizeof(WAVEFORMATEX));
    F->cbSize = 0;
    F->nChannels = Dest->nChannels;
    F->nSamplesPerSec = Dest->nSamplesPerSec;
    if (!Suggest(Source, F, ACM_FORMATSUGGESTF_NCHANNELS | ACM_FORMATSUGGESTF_NSAMPLESPERSEC)) return false;
    // The suggested sample size may not suit the second leg, so the other one is tried, 16 bits
    // becoming 8 and any other size 16, now held fixed by the flag.
    if (!QueryOpen(F, Dest, RealTime)) {
      F->wBitsPerSample = F->wBitsPerSample == 16 ? 8 : 16;
      if (!Suggest(
              Source, F,
              ACM_FORMATSUGGESTF_NCHANNELS | ACM_FORMATSUGGESTF_NSAMPLESPERSEC | ACM_FORMATSUGGESTF_WBITSPERSAMPLE))
        return false;
    }
    return true;
  }
  // A compressed source is preferably decoded straight to the rate and channels of Dest. Failing
  // that, any PCM format will do, and the next recursion level converts it further.
  std::memset(T.Bytes, 0, sizeof T.Bytes);
  F->wFormatTag = WAVE_FORMAT_PCM;
  F->nChannels = Dest->nChannels;
  F->nSamplesPerSec = Dest->nSamplesPerSec;
  if (Suggest(Source, F,
              ACM_FORMATSUGGESTF_WFORMATTAG | ACM_FORMATSUGGESTF_NCHANNELS | ACM_FORMATSUGGESTF_NSAMPLESPERSEC))
    return true;
  std::memset(T.Bytes, 0, sizeof T.Bytes);
  F->wFormatTag = WAVE_FORMAT_PCM;
  return Suggest(Source, F, ACM_FORMATSUGGESTF_WFORMATTAG);
}

void FreeStage(TACMStage*& Stage) {
  if (!Stage) return;
  // The ACM wants a header unprepared with the lengths it was prepared with, but ConvertStages
  // alters them, so the sizes saved in dwSrcUser and dwDstUser are put back first.
  if (Stage->Prepared) {
    Stage->Header.cbSrcLength = DWORD(Stage->Header.dwSrcUser);
    Stage->Header.cbDstLength = DWORD(Stage->Header.dwDstUser);
    acmStreamUnprepareHeader(Stage->Stream, &Stage->Header, 0);
  }
  if (Stage->Stream) acmStreamClose(Stage->Stream, 0);
  GlobalBlockFree(Stage->InBuffer);
  GlobalBlockFree(Stage->OutBuffer);
  delete Stage;
  Stage = nullptr;
}

// Appends one stream to the chain. The stage joins State->Stages only once its header is prepared,
// so a failure before that frees it here; stages opened earlier are left to ACMEndConvert.
bool OpenAcmStage(TACMConvertState* State, const WAVEFORMATEX* Source, const WAVEFORMATEX* Dest, bool RealTime) {
  auto* Stage = new TACMStage;
  auto Fail = [&]() {
    FreeStage(Stage);
    return false;
  };
  if (acmStreamOpen(&Stage->Stream, nullptr, const_cast<WAVEFORMATEX*>(Source), const_cast<WAVEFORMATEX*>(Dest),
                    nullptr, 0, 0, OpenFlags(RealTime)) != MMSYSERR_NOERROR)
    return Fail();
  // New input (a block of the source, or what the previous stage can produce) and
  // the bytes a stage may keep back (less than one block of its source).
  const int64_t NewInput = State->Stages.empty() ? State->BlockSize : State->OutputSize;
  // A BlockSize of 2048 with 256-byte source blocks gives 2304 bytes, so ConvertStages can append
  // a full input behind up to 255 kept bytes.
  const int64_t InSize = NewInput + std::max<int64_t>(Source->nBlockAlign, 1);
  if (InSize > INT32_MAX / 2) return Fail();
  Stage->InSize = int32_t(InSize);
  Stage->InBuffer = Alloc(Stage->InSize);
  DWORD OutSize = 0;
  if (!Stage->InBuffer ||
      acmStreamSize(Stage->Stream, DWORD(Stage->InSize), &OutSize, ACM_STREAMSIZEF_SOURCE) != MMSYSERR_NOERROR ||
      OutSize == 0 || OutSize > INT32_MAX / 2)
    return Fail();
  Stage->OutSize = int32_t(OutSize);
  Stage->OutBuffer = Alloc(Stage->OutSize);
  if (!Stage->OutBuffer) return Fail();
  ACMSTREAMHEADER& H = Stage->Header;
  H.cbStruct = sizeof(ACMSTREAMHEADER);
  H.pbSrc = Stage->InBuffer;
  H.cbSrcLength = DWORD(Stage->InSize);
  H.pbDst = Stage->OutBuffer;
  H.cbDstLength = DWORD(Stage->OutSize);
  H.dwSrcUser = DWORD_PTR(Stage->InSize);
  H.dwDstUser = DWORD_PTR(Stage->OutSize);
  if (acmStreamPrepareHeader(Stage->Stream, &H, 0) != MMSYSERR_NOERROR) return Fail();
  Stage->Prepared = true;
  State->OutputBuffer = Stage->OutBuffer;
  State->OutputSize = Stage->OutSize;
  State->Stages.push_back(Stage);
  return true;
}

bool OpenMpegStage(TACMConvertState* State, const WAVEFORMATEX* Source, const WAVEFORMATEX* Dest) {
  // Estimates the decoded size of a block from the two byte rates: 1000 bytes going from 16000 to
  // 176400 bytes per second give 11025, so layer 3 reserves 22050 bytes and layer 2 reserves
  // 15121. A source rate of 0 gives 0, with which layer 3 fails in Alloc while layer 2 still gets
  // 4096 bytes.
  const int64_t Ratio =
      Source->nAvgBytesPerSec ? int64_t(State->BlockSize) * Dest->nAvgBytesPerSec / Source->nAvgBytesPerSec : 0;
  if (Source->wFormatTag == WAVE_FORMAT_MPEGLAYER3) {
    State->Layer3 = true;
    PL3Instance Decoder = L3Create();
    State->Layer3Decoder = Decoder;
    if (!Decoder) return false;
    State->OutputSize = int32_t(std::min<int64_t>(Ratio * 2, INT32_MAX / 2));
    State->OutputBuffer = Alloc(State->OutputSize);
    if (State->OutputBuffer && L3Open(Decoder, State->MpegRing, kMpegRingSize, false) == 0) return true;
    L3Close(Decoder);
    L3Destroy(Decoder);
    State->Layer3Decoder = nullptr;
  } else {
    State->Layer2 = true;
    bool Expected = false;
    // A conversion that loses this claim must clear Layer2 again, because ACMEndConvert releases
    // Layer2InUse for a state with Layer2 set and would take it from its holder.
    if (!Layer2InUse.compare_exchange_strong(Expected, true)) {
      State->Layer2 = false;  // another conversion holds the adapter
      return false;
    }
    PL2Adapter Adapter = L2Create();
    State->Layer2Adapter = Adapter;
    if (Adapter) {
      State->OutputSize = int32_t(std::min<int64_t>(Ratio + 4096, INT32_MAX / 2));
      State->OutputBuffer = Alloc(State->OutputSize);
      if (State->OutputBuffer && Adapter->Open(Adapter, "external://", 0) == 0) return true;
      L2Destroy(Adapter);
      State->Layer2Adapter = nullptr;
    }
    Layer2InUse = false;
    State->Layer2 = false;
  }
  GlobalBlockFree(State->OutputBuffer);
  State->OutputSize = 0;
  return false;
}

// Uses a direct stream if there is one, otherwise opens a stage to an intermediate PCM format and
// recurses from there to Dest. Depth ends a search whose suggestions never arrive. Equal formats
// return false, as there is no stage to build, whereas QueryConvert answers true.
bool OpenStages(TACMConvertState* State, const WAVEFORMATEX* Source, const WAVEFORMATEX* Dest, bool RealTime,
                int32_t Depth) {
  if (Depth > 4 || !ACMFormatsDiffer(Source, Dest)) return false;
  // The decoders read State->SourceBuffer and not a previous stage's output, so an MPEG step can
  // only be the first.
  if (IsMpeg(Source) && IsAcmPcm(Dest) && SameRateAndChannels(Source, Dest)) {
    // The codec library decodes MPEG, also where the ACM could.
    return State->Stages.empty() && OpenMpegStage(State, Source, Dest);
  }
  if (QueryOpen(Source, Dest, RealTime)) return OpenAcmStage(State, Source, Dest, RealTime);
  TFormatBuffer T;
  if (!SuggestIntermediate(Source, Dest, RealTime, T) || !QueryOpen(Source, T.Format(), RealTime)) return false;
  if (!OpenAcmStage(State, Source, T.Format(), RealTime)) return false;
  if (ACMFormatsDiffer(T.Format(), Dest)) return OpenStages(State, T.Format(), Dest, RealTime, Depth + 1);
  return true;
}

// Makes the choices of OpenStages without keeping anything open. MPEG is accepted on the formats
// alone, so ACMBeginConvert can still fail afterwards, for instance while another conversion holds
// Layer2InUse.
bool QueryConvert(const WAVEFORMATEX* Source, const WAVEFORMATEX* Dest, bool RealTime, int32_t Depth) {
  if (!Source || !Dest || !ACMUsable() || Depth > 4) return false;
  if (!ACMFormatsDiffer(Source, Dest)) return true;
  if (QueryOpen(Source, Dest, RealTime)) return true;
  if (IsMpeg(Source) && IsAcmPcm(Dest) && SameRateAndChannels(Source, Dest)) return true;
  TFormatBuffer T;
  if (!SuggestIntermediate(Source, Dest, RealTime, T) || !QueryOpen(Source, T.Format(), RealTime)) return false;
  if (ACMFormatsDiffer(T.Format(), Dest)) return QueryConvert(T.Format(), Dest, RealTime, Depth + 1);
  return true;
}

// Runs the input through the chain once and returns the last stage's byte count, or -1. A stage
// that yields nothing passes 0 bytes on, so later stages still receive Flags, which a flush relies
// on.
int32_t ConvertStages(TACMConvertState* State, int32_t Bytes, DWORD Flags) {
  int32_t N = std::clamp(Bytes, 0, State->BlockSize);
  State->PendingInput = false;
  State->NeedsMoreInput = false;
  const uint8_t* Data = State->SourceBuffer;
  for (TACMStage* S : State->Stages) {
    if (int64_t(S->Pending) + N > S->InSize) return -1;
    if (N > 0) std::memcpy(S->InBuffer + S->Pending, Data, size_t(N));
    const int32_t Length = S->Pending + N;
    ACMSTREAMHEADER& H = S->Header;
    H.cbSrcLength = DWORD(Length);
    H.cbDstLength = DWORD(S->OutSize);
    H.cbSrcLengthUsed = 0;
    H.cbDstLengthUsed = 0;
    // The block-align flag makes the converter take whole source blocks only. With 256-byte
    // blocks, 100 kept bytes and 512 new ones, 612 are offered, 512 are used and the last 100 move
    // to the front for the next call.
    if (acmStreamConvert(S->Stream, &H, ACM_STREAMCONVERTF_BLOCKALIGN | Flags) != MMSYSERR_NOERROR) return -1;
    // The conversion may complete after the call returns, so its status is polled; after 1001
    // sleeps of 1 ms the call fails instead of waiting forever.
    for (int32_t Wait = 0; !(H.fdwStatus & ACMSTREAMHEADER_STATUSF_DONE); ++Wait) {
      if (Wait > 1000) return -1;
      Sleep(1);
    }
    const int32_t Used = int32_t(std::min<DWORD>(H.cbSrcLengthUsed, DWORD(Length)));
    const int32_t Produced = int32_t(std::min<DWORD>(H.cbDstLengthUsed, DWORD(S->OutSize)));
    S->Pending = Length - Used;
    if (S->Pending > 0) {
      std::memmove(S->InBuffer, S->InBuffer + Used, size_t(S->Pending));
      State->PendingInput = true;
    }
    if (Produced == 0 && Used > 0) State->NeedsMoreInput = true;
    Data = S->OutBuffer;
    N = Produced;
  }
  return N;
}

// Feeds the decoder as space frees up and collects its output piece by piece in OutputBuffer.
// Needing data ends the loop only when all of Bytes is fed. A search ends it too once there is
// output; without any, the 101st search returns -1.
int32_t DecodeLayer3(TACMConvertState* State, int32_t Bytes) {
  TMMSectionLock Lock(State->Section);
  PL3Instance D = static_cast<PL3Instance>(State->Layer3Decoder);
  int32_t Fed = 0;
  auto Feed = [&]() {
    int32_t Free = 0, Accepted = 0;
    L3GetFreeSpace(D, Free);
    const int32_t K = std::min(Bytes - Fed, Free);
    if (K > 0 && L3Feed(D, State->SourceBuffer + Fed, K, Accepted) == 0) Fed += std::clamp(Accepted, 0, K);
  };
  Feed();
  int32_t Produced = 0;
  int32_t Attempts = 0;
  State->NeedsMoreInput = true;
  for (;;) {
    int32_t Written = 0;
    const uint32_t Status = L3Decode(D, State->OutputBuffer + Produced, State->OutputSize - Produced, Written);
    if (Status == 0) {
      Produced += std::clamp(Written, 0, State->OutputSize - Produced);
    } else if (Status == kSyncLost) {
    } else if (Status == kSyncNeedData) {
      if (Fed >= Bytes) break;
      Feed();
    } else if (Status == kSyncSearched) {
      if (Produced > 0) break;
      if (++Attempts >= kMaxSearchAttempts) return -1;
    } else {
      break;
    }
  }
  // Input that did not fit earlier is offered once more, since SourceBuffer may hold other data at
  // the next call.
  if (Fed < Bytes) Feed();
  return Produced;
}

// Feeds the block in one command or, with End, announces the end of input and ignores Bytes. With
// End the first status other than 0 stops the loop; without it a lost sync is retried and searches
// are counted as in DecodeLayer3.
int32_t DecodeLayer2(TACMConvertState* State, int32_t Bytes, bool End) {
  TMMSectionLock Lock(State->Section);
  auto* A = static_cast<PL2Adapter>(State->Layer2Adapter);
  int32_t Ignored = 0;
  if (End)
    A->Command(A, MPEG_CMD_END_OF_INPUT, nullptr, 0, &Ignored);
  else
    A->Command(A, MPEG_CMD_FEED, State->SourceBuffer, Bytes, &Ignored);
  int32_t Produced = 0;
  int32_t Attempts = 0;
  for (;;) {
    int32_t Written = 0;
    TL2StreamDesc Info;
    const uint32_t Status =
        A->GetFrame(A, State->OutputBuffer + Produced, State->OutputSize - Produced, &Written, &Info);
    if (Status == 0) {
      Produced += std::clamp(Written, 0, State->OutputSize - Produced);
      if (End) continue;
      Sleep(0);
    } else if (Status == kSyncLost && !End) {
    } else if (Status == kSyncSearched && !End) {
      if (Produced > 0) break;
      if (++Attempts >= kMaxSearchAttempts) return -1;
    } else {
      break;
    }
  }
  return Produced;
}

// A failure leaves 0 bytes available, but its -1 still reaches the caller.
int32_t SetResult(TACMConvertState* State, int32_t Result) {
  State->OutputAvailable = std::max(Result, 0);
  State->OutputTaken = 0;
  return Result;
}

}  // namespace

// The ACM functions are pointers that may be unset, so acmGetVersion is tested before it is
// called. The high word carries major and minor version in one byte each, so 0x0200 is 2.00.
bool ACMUsable() {
  return ACMLoaded && acmGetVersion && HIWORD(acmGetVersion()) >= 0x0200 && acmFormatSuggest && acmStreamOpen &&
         acmStreamClose && acmStreamSize && acmStreamConvert && acmStreamPrepareHeader && acmStreamUnprepareHeader;
}

// Block size and extra bytes are not compared: two ADPCM formats that differ only in nBlockAlign
// count as equal.
bool ACMFormatsDiffer(const WAVEFORMATEX* A, const WAVEFORMATEX* B) {
  if (!A || !B) return true;
  return A->wFormatTag != B->wFormatTag || A->wBitsPerSample != B->wBitsPerSample || A->nChannels != B->nChannels ||
         A->nSamplesPerSec != B->nSamplesPerSec;
}

// Tries in turn a copy of a PCM source, an ACM suggestion that a query confirms, and for MPEG a
// 16-bit format for the codec library. cbSize is zeroed because Dest has no room for extra bytes.
void ACMSuggestPCMFormat(const WAVEFORMATEX* Source, WAVEFORMATEX& Dest) {
  Dest = WAVEFORMATEX{};
  if (!Source) return;
  if (IsAcmPcm(Source)) {
    std::memcpy(&Dest, Source, sizeof(WAVEFORMATEX));
    Dest.cbSize = 0;
    return;
  }
  if (ACMUsable()) {
    TFormatBuffer T;
    T.Format()->wFormatTag = WAVE_FORMAT_PCM;
    if (Suggest(Source, T.Format(), ACM_FORMATSUGGESTF_WFORMATTAG) && IsAcmPcm(T.Format()) &&
        QueryOpen(Source, T.Format(), false)) {
      std::memcpy(&Dest, T.Format(), sizeof(WAVEFORMATEX));
      Dest.cbSize = 0;
      return;
    }
  }
  if (IsMpeg(Source)) PcmMakeFormat(&Dest, 16, Source->nChannels, int32_t(Source->nSamplesPerSec));
}

bool ACMQueryConvert(const WAVEFORMATEX* Source, const WAVEFORMATEX* Dest, bool RealTime) {
  return QueryConvert(Source, Dest, RealTime, 0);
}

TACMConvertState* ACMBeginConvert(const WAVEFORMATEX* Source, const WAVEFORMATEX* Dest, uint8_t* SourceBuffer,
                                  int32_t BlockSize, bool RealTime) {
  if (!Source || !Dest || !ACMUsable() || Source->nBlockAlign == 0 || BlockSize <= 0) return nullptr;
  auto* State = new TACMConvertState;
  // Rounds down to whole source blocks but never below one: with 288-byte blocks, 1000 becomes 864
  // and 100 becomes 288.
  State->BlockSize = BlockSize / Source->nBlockAlign * Source->nBlockAlign;
  if (State->BlockSize <= 0) State->BlockSize = Source->nBlockAlign;
  // Needed before OpenStages, because a failed layer-3 open leaves Layer3 set and ACMEndConvert
  // then locks this section.
  State->Section = new TMMCriticalSection;
  if (!OpenStages(State, Source, Dest, RealTime, 0)) {
    ACMEndConvert(State);
    return nullptr;
  }
  // A caller's buffer is borrowed: it must stay valid until ACMEndConvert, which does not free it.
  // If an owned one cannot be allocated, ACMEndConvert sets State to nullptr and that is returned.
  if (SourceBuffer) {
    State->SourceBuffer = SourceBuffer;
  } else {
    State->SourceBuffer = Alloc(State->BlockSize);
    State->OwnsSourceBuffer = true;
    if (!State->SourceBuffer) ACMEndConvert(State);
  }
  return State;
}

int32_t ACMDoConvert(TACMConvertState* State, int32_t Bytes) {
  if (!State) return -1;
  Bytes = std::clamp(Bytes, 0, State->BlockSize);
  int32_t Result;
  if (State->Layer3)
    Result = DecodeLayer3(State, Bytes);
  else if (State->Layer2)
    Result = DecodeLayer2(State, Bytes, false);
  else
    Result = ConvertStages(State, Bytes, 0);
  return SetResult(State, Result);
}

int32_t ACMFlushConvert(TACMConvertState* State, int32_t Bytes) {
  if (!State) return -1;
  Bytes = std::clamp(Bytes, 0, State->BlockSize);
  int32_t Result;
  // Layer 3 decodes the last input first, is then told that no more follows, and appends what it
  // still holds until a call reports a status or writes nothing.
  if (State->Layer3) {
    Result = Bytes > 0 ? DecodeLayer3(State, Bytes) : 0;
    if (Result >= 0) {
      TMMSectionLock Lock(State->Section);
      auto* D = static_cast<PL3Instance>(State->Layer3Decoder);
      L3EndOfInput(D);
      for (;;) {
        int32_t Written = 0;
        if (L3Decode(D, State->OutputBuffer + Result, State->OutputSize - Result, Written) != 0) break;
        Result += std::clamp(Written, 0, State->OutputSize - Result);
        if (Written <= 0) break;
      }
    }
  } else if (State->Layer2) {
    Result = Bytes > 0 ? DecodeLayer2(State, Bytes, false) : 0;
    if (Result >= 0) {
      const int32_t More = DecodeLayer2(State, 0, true);
      Result += std::max(More, 0);
    }
  } else {
    Result = ConvertStages(State, Bytes, ACM_STREAMCONVERTF_END);
  }
  return SetResult(State, Result);
}

bool ACMResetConvert(TACMConvertState* State) {
  if (!State) return false;
  State->OutputTaken = State->OutputAvailable;
  State->PendingInput = false;
  State->NeedsMoreInput = false;
  if (State->Layer3) {
    TMMSectionLock Lock(State->Section);
    return L3Reset(static_cast<PL3Instance>(State->Layer3Decoder), false) == 0;
  }
  if (State->Layer2) {
    TMMSectionLock Lock(State->Section);
    auto* A = static_cast<PL2Adapter>(State->Layer2Adapter);
    A->Reset(A);
    return A->Open(A, "external://", 0) == 0;
  }
  // An empty conversion with the start and end flags restarts each stream without reopening it;
  // whatever it outputs is ignored.
  for (TACMStage* S : State->Stages) {
    S->Pending = 0;
    S->Header.cbSrcLength = 0;
    S->Header.cbDstLength = DWORD(S->OutSize);
    acmStreamConvert(S->Stream, &S->Header, ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_END);
  }
  return true;
}

void ACMEndConvert(TACMConvertState*& State) {
  if (!State) return;
  if (State->Layer3 || State->Layer2) {
    {
      // The enclosing block ends the lock before the section itself is freed below.
      TMMSectionLock Lock(State->Section);
      if (State->Layer3 && State->Layer3Decoder) {
        auto* D = static_cast<PL3Instance>(State->Layer3Decoder);
        L3Close(D);
        L3Destroy(D);
        State->Layer3Decoder = nullptr;
      }
      if (State->Layer2) {
        auto* A = static_cast<PL2Adapter>(State->Layer2Adapter);
        if (A) {
          A->Reset(A);
          L2Destroy(A);
        }
        State->Layer2Adapter = nullptr;
        // Released only after the adapter is destroyed, so another conversion cannot create its
        // own while this one exists.
        Layer2InUse = false;
      }
      // Freed on the MPEG path only: on the ACM path OutputBuffer is the last stage's OutBuffer,
      // which FreeStage frees.
      GlobalBlockFree(State->OutputBuffer);
    }
  }
  for (auto It = State->Stages.rbegin(); It != State->Stages.rend(); ++It) FreeStage(*It);
  State->Stages.clear();
  if (State->OwnsSourceBuffer) GlobalBlockFree(State->SourceBuffer);
  FreeAndNil(State->Section);
  delete State;
  State = nullptr;
}
