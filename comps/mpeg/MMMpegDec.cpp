/*
 * Decodes MPEG audio to PCM behind an HMPEG handle, through a codec library for Layer 3 or through
 * its own subband and Layer 3 decoders. MpegOpenFile builds a bit stream and a header, MpegStart
 * creates the decoding objects, and MpegRead drains a PCM buffer that one decoding step at a time
 * refills. The entry points that touch stream state hold the instance's lock, and some call one
 * another while holding it, so the lock must be re-entrant. MpegAbort alone sets its flag without
 * the lock. Frame count and duration start as header estimates and become exact through a seek
 * table or a scan with a second stream.
 */
#include "MMMpegDec.h"

#include <atomic>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "MMMpegLayer3.h"
#include "core/MMAlloc.h"
#include "core/MMObj.h"
#include "core/MMUtils.h"
#include "mpeg/dll/L3DecDLL.h"
#include "mpegaudio/MpegHeader.h"
#include "rtl/SysUtils.h"
#include "vcl/Forms.h"
#include "win/Files.h"
#include "win/Memory.h"
#include "win/Paths.h"
#include "win/Resources.h"
#include "win/Sync.h"

using namespace MpegDec;

// The state behind one handle. Stream and Header live from open to close, while filters, subbands,
// Layer3 and Buffer live from start to stop. Codec is created with the instance and survives both.
struct TMpegInstance {
  TMMCriticalSection Lock;
  std::unique_ptr<TBitStream> Stream;
  std::unique_ptr<THeader> Header;
  std::unique_ptr<TSynthesisFilter> Filter0, Filter1;
  std::unique_ptr<TBuffer> Buffer;
  // Subband objects by kind: plain, stereo, intensity.
  std::vector<std::unique_ptr<TSubband>> Plain, Stereo, Intensity;
  // The mode the subband pools were built for; -1 equals no mode, so the next Layer 1 or 2 frame
  // builds them anew.
  int32_t LastMode = -1;
  bool CodecMono = false;
  std::unique_ptr<TLayer3Decoder> Layer3;
  float Scale = 32768.0f;
  int32_t Layer = 0;
  // Choice is what the caller asked for and outlives a file; Effective is what decoding uses,
  // derived again by UpdateEffective.
  TChannelMode Choice = cmBoth, Effective = cmBoth;
  std::string FileName;
  bool MemorySource = false;
  // The frame of the last seek, not a running position: MpegGetPosition adds the progress since
  // then.
  int32_t CurrentFrame = 0;
  bool ExactPosition = false;
  int32_t FrameCount = 0;
  int32_t TotalMs = 0;
  bool Started = false, EndOfStream = true;
  // Atomic because MpegAbort sets it while MpegRead holds the lock in another thread.
  std::atomic<bool> Aborted{false};
  // No more input can be fetched, though the codec may still hold data to decode; EndOfStream says
  // that decoding itself is over.
  bool InputExhausted = true;
  TMpegNotifyProc Notify = nullptr;
  void* Owner = nullptr;
  TMpegHookProc HookProc = nullptr;
  void* HookData = nullptr;
  bool HookMode = false;
  // A power of two, used as a mask for codec read sizes and seek offsets. It depends on both the
  // hook and its mode, so both setters compute it.
  int32_t Alignment = 1;
  int32_t TrailingHeader = 0;
  int64_t StartOffset = -1, Size = -1;
  bool Vbr = false;
  // Frames the codec has delivered since the last seek.
  int32_t CodecFrames = 0;
  PL3Instance Codec = nullptr;
  uint8_t Ring[16384] = {};
  // Compressed bytes on their way to the codec. In hook mode it also keeps what the codec did not
  // accept, StagingFill bytes of it.
  uint8_t Staging[32768] = {};
  int32_t StagingFill = 0;
};

namespace {

// The process-wide allocator the instances live in.
TMMAllocator& Allocator() {
  static TMMAllocator allocator;
  return allocator;
}

// Holds the instance's lock for a scope, so early returns and exceptions release it too.
struct TLocked {
  explicit TLocked(HMPEG H) : FH(H) { FH->Lock.Acquire(); }
  ~TLocked() { FH->Lock.Release(); }
  HMPEG FH;
};

// Prefix must itself be upper case. A name shorter than the prefix simply compares unequal.
bool IsUpperPrefix(const std::string& Name, const char* Prefix) {
  return UpperCase(Name.substr(0, std::strlen(Prefix))) == Prefix;
}

// A mono stream is decoded as cmLeft whatever was chosen; Choice stays untouched, so the next
// stereo file gets it back.
void UpdateEffective(HMPEG H) { H->Effective = (H->Header && H->Header->Mode == smSingleChannel) ? cmLeft : H->Choice; }

void FreeSubbands(HMPEG H) {
  H->Plain.clear();
  H->Stereo.clear();
  H->Intensity.clear();
}

// A legal whole-frame length of the stream's version, layer and rate.
bool LegalFrameLength(const THeader& Hd, int32_t Length) {
  MpegAudio::THeaderFields f;
  f.Version = Hd.Version == v1 ? MpegAudio::mvMpeg1 : MpegAudio::mvMpeg2;
  f.Layer = uint32_t(Hd.Layer);
  f.SampleRateIndex = uint32_t(Hd.SampleRateIndex);
  // Tries bit rate indexes 1 to 14, each with and without padding, 28 lengths at the most. For
  // MPEG-1 Layer 3 at 44100 Hz, 417 and 418 match at 128 kbps, while 419 matches nothing and
  // rejects the table.
  for (uint32_t b = 1; b <= 14; ++b)
    for (uint32_t p = 0; p < 2; ++p) {
      f.BitRateIndex = b;
      f.Padding = p;
      if (int32_t(f.FrameBytes()) == Length) return true;
    }
  return false;
}

// Returns an empty vector for every failure: a file that can't be opened, is empty, has 256 MB or
// more, or is read only in part.
std::vector<uint8_t> ReadWhole(const std::string& Name) {
  std::vector<uint8_t> data;
  HANDLE f =
      CreateFile(Name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return data;
  LARGE_INTEGER size{};
  if (GetFileSizeEx(f, &size) && size.QuadPart > 0 && size.QuadPart < (int64_t(1) << 28)) {
    data.resize(size_t(size.QuadPart));
    DWORD got = 0;
    if (!ReadFile(f, data.data(), DWORD(data.size()), &got, nullptr) || got != data.size()) data.clear();
  }
  CloseHandle(f);
  return data;
}

// Reads and checks a seek table: 4 + 4N bytes, N >= 1, every entry a legal frame length,
// entry 0 the first frame's, and all of them within the stream.
bool ReadSeekTable(HMPEG H) {
  const std::string name = MpegSeekTableName(H->FileName);
  if (!FileExists(name)) return false;
  const std::vector<uint8_t> data = ReadWhole(name);
  // Eight bytes are the duration and one entry, the smallest table possible.
  if (data.size() < 8 || data.size() % 4 != 0) return false;
  const int32_t n = int32_t(data.size() / 4 - 1);
  std::vector<int32_t> table(static_cast<size_t>(n));
  int64_t sum = 0;
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t* p = data.data() + 4 + 4 * i;
    table[size_t(i)] = int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    if (!LegalFrameLength(*H->Header, table[size_t(i)])) return false;
    sum += table[size_t(i)];
  }
  // BodyLength values leave out the 4 header bytes, table entries include them.
  if (table[0] != H->Header->FirstBodyLength + 4) return false;
  if (sum > H->Stream->Size() - H->Stream->LeadingSkip()) return false;
  // The instance changes only from here on, after every check has passed, so a rejected table
  // leaves the header's estimates in place.
  H->TotalMs = int32_t(uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24);
  H->Header->SetFrameTable(table.data(), n * 4);
  H->FrameCount = n;
  H->Stream->HighestIndex = n;
  return true;
}

// Writes the layout ReadSeekTable expects: the duration in milliseconds, then Count frame lengths,
// all little-endian. Three frames give 16 bytes. Count must not exceed the table's size.
bool WriteSeekTable(const std::string& AudioName, int32_t TotalMs, const std::vector<int32_t>& Table, int32_t Count) {
  std::vector<uint8_t> data(4 + 4 * size_t(Count));
  auto put = [&](size_t At, int32_t V) {
    for (int i = 0; i < 4; ++i) data[At + size_t(i)] = uint8_t(uint32_t(V) >> (8 * i));
  };
  put(0, TotalMs);
  for (int32_t i = 0; i < Count; ++i) put(4 + 4 * size_t(i), Table[size_t(i)]);
  return ReplaceFileContents(MpegSeekTableName(AudioName).c_str(),
                             std::string(reinterpret_cast<const char*>(data.data()), data.size()));
}

// Application may be null, in which case no messages are run.
void PumpMessages() {
  if (Application) Application->ProcessMessages();
}

// Reads every header of the open file with a second stream. Mode 0: MpegScan (yields),
// 1: MpegBuildSeekTable (lets messages run), 2: MpegScanToCopy.
int32_t ScanFile(HMPEG H, int Mode, bool Write, void* UserArg, TMpegScanProgress ScanProgress, TMpegProgress Progress,
                 const std::string& CopyFolder = std::string(), TMpegHookProc CopyHook = nullptr) {
  if (H->FileName.empty()) return MPEG_ERR_NOTFOUND;
  // Memory sources, and hooked files outside hook mode, are not scanned. This still counts as
  // success and leaves the estimated count and duration as they are.
  if (Mode != 2 && (H->MemorySource || (H->HookProc && !H->HookMode))) return 0;
  try {
    // A stream of its own keeps the playing stream's position untouched while the whole file is
    // read.
    std::unique_ptr<TBitStream> s(Mode == 2
                                      ? TBitStream::CreateCopy(H->FileName, UserArg, CopyHook, true, H->TrailingHeader,
                                                               H->Size, H->StartOffset, CopyFolder)
                                      : new TBitStream(H->FileName, H->HookMode, H->HookData, H->HookProc, true,
                                                       H->TrailingHeader, H->Size, H->StartOffset));
    THeader hd;
    double ms = 0;
    int32_t found = 0, lastPercent = -1;
    // At least 1, because the percentage divides by it.
    const int32_t estimate = std::max(1, H->FrameCount);
    while (hd.ReadHeader(*s, nullptr)) {
      ++found;
      ms += hd.MsPerFrame();
      // The estimate can be too low, hence the cap at 100. Frame 150 of an estimated 600 gives 25;
      // the 64-bit product keeps long files from overflowing.
      const int32_t percent = std::min(int32_t(int64_t(s->FrameIndex) * 100 / estimate), 100);
      if (percent != lastPercent) {
        lastPercent = percent;
        if (ScanProgress) ScanProgress(percent, UserArg, s->FrameIndex, s->Position());
        if (Progress) Progress(percent, UserArg);
      }
      if (found % 20 == 0) {
        if (Mode == 0) Sleep(0);
        if (Mode == 1) PumpMessages();
      }
    }
    if (Mode == 2) {
      if (Progress) Progress(100, UserArg);
      // A copy is completed only if at least one frame was found; the instance's own count and
      // table are not changed in this mode.
      return found && s->FinishCopy() ? 0 : MPEG_ERR_NOHEADER;
    }
    if (found == 0) return MPEG_ERR_NOHEADER;
    // Every frame found counts: the indexes start at 0.
    H->FrameCount = found;
    // Rounded once at the end: 10000 frames of 1152 samples at 44100 Hz make 261224 ms, where
    // rounding each frame to 26 would give 260000.
    H->TotalMs = int32_t(std::lround(ms));
    const std::vector<int32_t>& table = hd.FrameTable();
    if (H->Header) {
      // SetFrameTable takes its size in bytes, hence the factor 4. The table is cut to the frames
      // actually counted.
      H->Header->SetFrameTable(table.data(), int32_t(std::min<size_t>(table.size(), size_t(found))) * 4);
      if (H->Stream) H->Stream->HighestIndex = found;
    }
    // Written only when the table has a length for every frame. A failed write does not change the
    // scan's result.
    if (Write && int32_t(table.size()) >= found) WriteSeekTable(H->FileName, H->TotalMs, table, found);
    if (Mode == 1 && Progress) Progress(100, UserArg);
    return 0;
  } catch (...) {
    return MPEG_ERR_NOHEADER;
  }
}

// Expects the lock to be held. The codec is only closed here and can be opened again by the next
// MpegStart; MpegFree destroys it.
void StopLocked(HMPEG H) {
  if (H->Codec) L3Close(H->Codec);
  H->Layer3.reset();
  H->Filter0.reset();
  H->Filter1.reset();
  H->Buffer.reset();
  FreeSubbands(H);
  // The next start begins at the first frame unless a seek comes in between.
  H->CurrentFrame = 0;
  H->CodecFrames = 0;
  H->Started = false;
}

// Expects the lock to be held and decoding to be stopped, since the Layer 3 decoder is built on
// the stream and header released here. A frame count of 0 is what marks the instance as empty.
void CloseLocked(HMPEG H) {
  H->Stream.reset();
  H->Header.reset();
  H->FileName.clear();
  H->MemorySource = false;
  H->FrameCount = 0;
  H->TotalMs = 0;
  H->Vbr = false;
  H->EndOfStream = true;
  H->InputExhausted = true;
}

// Expects the lock to be held. On a stopped instance only the clamped frame number is kept, and
// MpegStart calls this again to move the stream there.
int32_t SeekLocked(HMPEG H, int32_t Frame) {
  try {
    H->CurrentFrame = std::clamp(Frame, 0, std::max(0, H->FrameCount - 1));
    if (H->Started) {
      // Drops PCM decoded at the old position, which would otherwise be delivered first.
      H->Buffer->Clear();
      if (!H->Codec || H->Layer != 3) {
        if (!H->Header->SeekToFrame(*H->Stream, H->CurrentFrame)) return MPEG_ERR_POSITION;
        // Decoder and filters carry state over from earlier frames, which does not belong to the
        // new position.
        if (H->Layer3) H->Layer3->Reset();
        if (H->Filter0) H->Filter0->Reset();
        if (H->Filter1) H->Filter1->Reset();
      } else {
        H->CodecFrames = 0;
        L3Reset(H->Codec, H->CodecMono);
        if (H->HookProc && H->HookMode) {
          if (!H->Header->SeekToFrame(*H->Stream, H->CurrentFrame)) return MPEG_ERR_POSITION;
          // Steps back over one whole frame, body and 4 header bytes, so that the next ReadHeader
          // in DecodeCodecFrame delivers the frame sought and not the one after it.
          H->Stream->Seek(-int64_t(H->Header->BodyLength) - 4, 1);
        } else {
          const THeader& hd = *H->Header;
          int64_t pos = H->Stream->DataStart();
          // With a length for every frame the offset is exact: the sum of all frames before the
          // one sought.
          if (hd.FrameTableCount() >= H->FrameCount && H->FrameCount > 0) {
            for (int32_t i = 0; i < H->CurrentFrame; ++i) pos += hd.FrameTable()[size_t(i)];
          } else {
            // Without a table, equal frames without padding are assumed. A padded first frame with
            // BodyLength 414 gives 414 - 1 + 4 = 417, so frame 100 is sought at 41700 bytes past
            // the data start. Padding in between makes this approximate, and the codec has to find
            // the next frame start itself.
            pos += int64_t(H->CurrentFrame) * (hd.BodyLength - hd.Padding + 4);
          }
          // Rounds down to the alignment: with 4, offset 41702 becomes 41700.
          pos &= ~int64_t(H->Alignment - 1);
          if (H->Stream->Seek(pos, 0) < 0) return MPEG_ERR_POSITION;
        }
        // Bytes left from the old position must not be fed after the jump.
        H->StagingFill = 0;
      }
    }
    H->EndOfStream = H->InputExhausted = Frame >= H->FrameCount - 1;
    return 0;
  } catch (...) {
    return MPEG_ERR_POSITION;
  }
}

// One frame through the own decoders; then the next header (none: the end).
void DecodeOwnFrame(HMPEG H) {
  // On entry the header of the frame to decode has already been read, by the seek or by the
  // previous call's last step.
  THeader& hd = *H->Header;
  // The layer may change within a stream; objects made for the old one are discarded before the
  // new layer's are built.
  if (hd.Layer != H->Layer) {
    FreeSubbands(H);
    H->LastMode = -1;
    H->Layer3.reset();
    H->Layer = hd.Layer;
  }
  if (hd.Layer == 3) {
    if (!H->Layer3)
      H->Layer3 = std::make_unique<TLayer3Decoder>(*H->Stream, H->Effective, *H->Buffer, H->Filter1.get(),
                                                   H->Filter0.get(), hd);
    H->Layer3->DecodeFrame();
  } else {
    if (hd.Mode != H->LastMode) {
      FreeSubbands(H);
      H->LastMode = hd.Mode;
    }
    const bool single = hd.Mode == smSingleChannel;
    const int32_t subbands = hd.Subbands;
    // Fills a pool up to the frame's subband count and never shrinks it, so following frames of
    // the same mode reuse the objects.
    auto make = [&](std::vector<std::unique_ptr<TSubband>>& Pool, int Kind) {
      while (int32_t(Pool.size()) < subbands) {
        TSubband* b;
        if (hd.Layer == 1)
          b = Kind == 0   ? static_cast<TSubband*>(new TSubbandLayer1)
              : Kind == 1 ? static_cast<TSubband*>(new TSubbandLayer1Stereo)
                          : static_cast<TSubband*>(new TSubbandLayer1IntensityStereo);
        else
          b = Kind == 0   ? static_cast<TSubband*>(new TSubbandLayer2)
              : Kind == 1 ? static_cast<TSubband*>(new TSubbandLayer2Stereo)
                          : static_cast<TSubband*>(new TSubbandLayer2IntensityStereo);
        Pool.emplace_back(b);
      }
    };
    TSubband* bands[32];
    if (single) {
      make(H->Plain, 0);
      for (int32_t sb = 0; sb < subbands; ++sb) bands[sb] = H->Plain[size_t(sb)].get();
    } else {
      make(H->Stereo, 1);
      // In joint stereo the bands from the bound upwards share their samples between both
      // channels. With 27 subbands and a bound of 8, bands 0 to 7 come from Stereo and 8 to 26
      // from Intensity.
      const int32_t bound = hd.Mode == smJointStereo ? hd.IntensityBound : subbands;
      if (bound < subbands) make(H->Intensity, 2);
      for (int32_t sb = 0; sb < subbands; ++sb)
        bands[sb] = sb < bound ? H->Stereo[size_t(sb)].get() : H->Intensity[size_t(sb)].get();
    }
    TBitStream& s = *H->Stream;
    TCrc16* crc = hd.Crc;
    // One loop per step, because the stream holds the allocations of all subbands first, then
    // Layer 2's scale factor selections, then the scale factors. Merging the loops would read the
    // bits in the wrong order.
    for (int32_t sb = 0; sb < subbands; ++sb) bands[sb]->Init(sb);
    for (int32_t sb = 0; sb < subbands; ++sb) bands[sb]->ReadAllocation(s, hd, crc);
    if (hd.Layer == 2)
      for (int32_t sb = 0; sb < subbands; ++sb) bands[sb]->ReadScaleFactorSelection(s, crc);
    for (int32_t sb = 0; sb < subbands; ++sb) bands[sb]->ReadScaleFactor(s, hd);
    // A Layer 1 pass brings one sample per subband, a Layer 2 pass three. Each slot becomes 32 PCM
    // samples per channel, so a Layer 2 frame of 12 passes gives 12 * 3 * 32 = 1152.
    const int32_t slots = hd.Layer == 1 ? 1 : 3;
    const bool second = H->Effective == cmBoth && !single && H->Filter1;
    bool done = false;
    while (!done) {
      // Each subband reads its samples and hands them out in turn: the reads keep the
      // stream's order and the hand-out only fills the filters' inputs.
      int32_t from = 0;
      if (hd.Layer == 2 && !single) {
        // The two-channel bands below the intensity bound, without a virtual call each.
        from = hd.Mode == smJointStereo ? hd.IntensityBound : subbands;
        done =
            TSubbandLayer2Stereo::ReadAndPutBands(bands, 0, from, s, H->Effective, H->Filter0.get(), H->Filter1.get());
      }
      for (int32_t sb = from; sb < subbands; ++sb)
        done = bands[sb]->ReadAndPut(s, H->Effective, H->Filter0.get(), H->Filter1.get());
      // With no subbands no band reports the end, and the loop would go on forever.
      if (subbands == 0) done = true;
      for (int32_t slot = 0; slot < slots; ++slot) {
        H->Filter0->CalculatePCM(*H->Buffer, slot);
        if (second) H->Filter1->CalculatePCM(*H->Buffer, slot);
      }
    }
  }
  // The end is noticed while the last frame's PCM still waits in the buffer, so MpegRead empties
  // the buffer before it looks at EndOfStream.
  if (!hd.ReadHeader(*H->Stream, nullptr)) H->EndOfStream = true;
}

// One codec-library step: feed what the library has room for, decode one frame.
void DecodeCodecFrame(HMPEG H, int32_t& Searched) {
  TBitStream& s = *H->Stream;
  // Once the input is exhausted and nothing is staged, the codec only works off what it already
  // holds.
  if (!(H->InputExhausted && H->StagingFill == 0)) {
    int32_t free = 0;
    L3GetFreeSpace(H->Codec, free);
    // At least 4 free bytes, so that rounding down to an alignment of 4 can't leave an empty feed.
    if (free > 3) {
      // Free space of 5001 bytes becomes 5000 with an alignment of 4.
      int32_t n = std::min(free, int32_t(sizeof H->Ring)) & ~(H->Alignment - 1);
      int32_t accepted = 0;
      if (H->HookProc && H->HookMode) {
        uint8_t frame[4 + TBitStream::FrameBufferSize];
        // In hook mode the input is gathered frame by frame through the header reader instead of
        // as raw bytes. The last frame may carry StagingFill beyond n; the surplus waits for the
        // next step.
        while (H->StagingFill < n && !H->InputExhausted) {
          if (!H->Header->ReadHeader(s, nullptr, frame)) {
            H->InputExhausted = true;
            break;
          }
          const int32_t len = H->Header->BodyLength + 4;
          if (H->StagingFill + len > int32_t(sizeof H->Staging)) break;
          std::memcpy(H->Staging + H->StagingFill, frame, size_t(len));
          H->StagingFill += len;
        }
        L3Feed(H->Codec, H->Staging, std::min(H->StagingFill, n), accepted);
        // Moves the bytes not accepted to the front; the areas may overlap, hence memmove.
        std::memmove(H->Staging, H->Staging + accepted, size_t(H->StagingFill - accepted));
        H->StagingFill -= accepted;
      } else {
        uint8_t* chunk = H->Staging;
        int32_t got = 0;
        if (!s.ReadBytes(chunk, n, got)) H->InputExhausted = true;
        L3Feed(H->Codec, chunk, got, accepted);
      }
      if (H->InputExhausted) L3EndOfInput(H->Codec);
    }
  }
  int32_t room = 0, written = 0;
  uint8_t* out = H->Buffer->WritePointer(room);
  const uint32_t status = L3Decode(H->Codec, out, room, written);
  if (status == L3_SYNC_SEARCHED) {
    // Searched belongs to one MpegRead call. The 51st fruitless search within it ends the stream,
    // so that data without frames can't keep the reader looping.
    if (++Searched > 50) H->InputExhausted = H->EndOfStream = true;
  } else if (status == L3_SYNC_EOF) {
    H->EndOfStream = true;
  } else if (status != L3_SYNC_NEED_DATA && status != L3_SYNC_LOST) {
    H->Buffer->Commit(written);
    // Only steps that gave PCM count, since MpegGetPosition uses this as the number of frames
    // played on.
    if (written > 0) ++H->CodecFrames;
  }
}

// Indexed by the negated error code, 0 to 10, so the order must follow the MPEG_ERR values.
const char* const ErrorTexts[] = {"",
                                  "Initialization Error",
                                  "Invalid Handle",
                                  "Invalid param",
                                  "File not found",
                                  "No valid mpeg header found",
                                  "File already open",
                                  "Unable to open file",
                                  "Unable to close file",
                                  "Unable to read from file",
                                  "Unable to set postion"};

}  // namespace

std::string MpegErrorText(int32_t Code) { return Code <= 0 && Code >= -10 ? ErrorTexts[-Code] : "Unknown error code"; }

// Cuts the text to MaxLen - 1 characters and always terminates it when there is a buffer. An
// unknown code still copies its text but returns -100.
int32_t MpegGetErrorText(int32_t Code, char* Dest, int32_t MaxLen) {
  const std::string t = MpegErrorText(Code);
  if (Dest && MaxLen > 0) {
    const size_t n = std::min(t.size(), size_t(MaxLen - 1));
    std::memcpy(Dest, t.data(), n);
    Dest[n] = 0;
  }
  return Code <= 0 && Code >= -10 ? 0 : -100;
}

bool MpegSourceExists(const std::string& Name) {
  // The 11 characters of the prefix are cut off, and the rest names a resource of type "MPA".
  if (IsUpperPrefix(Name, "RESOURCE://")) return FindResource(HInstance(), Name.substr(11).c_str(), "MPA") != nullptr;
  if (IsUpperPrefix(Name, "POINTER://")) {
    const uint8_t* base = nullptr;
    int64_t size = -1;
    return ParsePointerName(Name, base, size);
  }
  return !Name.empty() && FileExists(Name);
}

std::string MpegSeekTableName(const std::string& FileName) {
  // This spelling is also the result when no such file exists, which gives WriteSeekTable a name
  // to create.
  const std::string exact = ChangeFileExt(FileName, ".scn");
  // Asked for each title of a list: within the list's folder index the folder is read
  // once, not once per title.
  const std::string found = FindFileIgnoringCase(exact);
  return found.empty() ? exact : found;
}

HMPEG MpegCreate(bool InfoOnly, TMpegNotifyProc NotifyProc, void* Owner) {
  void* block = Allocator().Alloc(GMEM_FIXED, uint32_t(sizeof(TMpegInstance)));
  if (!block) return nullptr;
  // A reused block carries its last user's bytes: the instance is built afresh in it.
  HMPEG h = new (block) TMpegInstance();
  h->Notify = NotifyProc;
  h->Owner = Owner;
  // Without a codec, Layer 3 streams take the path through the own decoder in MpegStart, MpegRead
  // and the seek.
  if (!InfoOnly) h->Codec = L3Create();
  return h;
}

// Clears the caller's handle before anything is torn down. Stop and close have released the lock
// again by the time the instance is destroyed.
void MpegFree(HMPEG& Handle) {
  if (!Handle) return;
  HMPEG h = Handle;
  Handle = nullptr;
  h->Notify = nullptr;
  MpegStop(h);
  MpegCloseFile(h);
  L3Destroy(h->Codec);
  // The instance was built by placement new, so its destructor runs by hand before the block goes
  // back to the allocator.
  h->~TMpegInstance();
  void* block = h;
  Allocator().Free(block);
}

int32_t MpegSetHook(HMPEG H, TMpegHookProc Proc, void* Data) {
  if (!H) return MPEG_ERR_HANDLE;
  TLocked lock(H);
  H->HookProc = Proc;
  H->HookData = Proc ? Data : nullptr;
  H->Alignment = (Proc && !H->HookMode) ? 4 : 1;
  return 0;
}

int32_t MpegSetHookMode(HMPEG H, bool Mode) {
  if (!H) return MPEG_ERR_HANDLE;
  TLocked lock(H);
  H->HookMode = Mode;
  H->Alignment = (H->HookProc && !Mode) ? 4 : 1;
  return 0;
}

int32_t MpegSetTrailingHeader(HMPEG H, int32_t Bytes) {
  if (!H) return MPEG_ERR_HANDLE;
  TLocked lock(H);
  // Negative values count as 0. The number is handed to streams when they are created, so it acts
  // from the next open or scan.
  H->TrailingHeader = std::max(0, Bytes);
  return 0;
}

int32_t MpegSetExactPosition(HMPEG H, bool Flag) {
  if (!H) return MPEG_ERR_HANDLE;
  TLocked lock(H);
  H->ExactPosition = Flag;
  if (H->Stream) {
    // An open stream gets the flag at once; later ones receive it when they are created.
    H->Stream->ExactPosition = Flag;
    H->Stream->HighestIndex = -1;
  }
  return 0;
}

int32_t MpegOpenFile(HMPEG H, const std::string& Name) {
  if (!H) return MPEG_ERR_HANDLE;
  TLocked lock(H);
  // Paths are case-sensitive: only the very same name is the open file.
  if (!Name.empty() && Name == H->FileName) return 0;
  // An empty name closes the current file and, unlike a plain MpegCloseFile, tells the owner.
  if (Name.empty()) {
    MpegCloseFile(H);
    if (H->Notify) H->Notify(H, H->Owner);
    return 0;
  }
  if (!MpegSourceExists(Name)) return MPEG_ERR_NOTFOUND;
  std::unique_ptr<TBitStream> stream;
  std::unique_ptr<THeader> header;
  // The new stream is opened and its first header found before the old file is given up, so a
  // failed open leaves the current file as it was.
  try {
    stream = std::make_unique<TBitStream>(Name, H->HookMode, H->HookData, H->HookProc, H->ExactPosition,
                                          H->TrailingHeader, H->Size, H->StartOffset);
    header = std::make_unique<THeader>();
    if (!header->ReadHeader(*stream, nullptr) || !header->SeekToFrame(*stream, 0)) return MPEG_ERR_NOHEADER;
  } catch (...) {
    return MPEG_ERR_NOHEADER;
  }
  MpegStop(H);
  MpegCloseFile(H);
  H->Stream = std::move(stream);
  H->Header = std::move(header);
  H->FileName = Name;
  H->MemorySource = IsUpperPrefix(Name, "RESOURCE://") || IsUpperPrefix(Name, "POINTER://");
  // The mean of the estimates without and with padding: 1000 and 998 give 999. A seek table or
  // scan below replaces it.
  H->FrameCount = (H->Header->FrameCount(*H->Stream) + H->Header->FrameCountPadded(*H->Stream)) / 2;
  H->Vbr = H->Header->Vbr;
  UpdateEffective(H);
  if (!H->MemorySource && (!H->HookProc || H->HookMode)) {
    // A seek table that does not fit the stream is not used: a VBR file is scanned again.
    if (!ReadSeekTable(H) && H->Vbr) ScanFile(H, 1, false, nullptr, nullptr, nullptr);
  }
  // Comes last, when count, duration and header are final, because the owner may query them from
  // the callback. The lock is still held here.
  if (H->Notify) H->Notify(H, H->Owner);
  return 0;
}

// Stops decoding first if needed. Closing an empty instance is harmless and also returns 0.
int32_t MpegCloseFile(HMPEG H) {
  if (!H) return MPEG_ERR_HANDLE;
  TLocked lock(H);
  if (H->Started) StopLocked(H);
  CloseLocked(H);
  return 0;
}

int32_t MpegGetFileName(HMPEG H, char* Dest, int32_t MaxLen) {
  if (!H) return MPEG_ERR_HANDLE;
  if (!Dest || MaxLen <= 0) return MPEG_ERR_PARAM;
  TLocked lock(H);
  const size_t n = std::min(H->FileName.size(), size_t(MaxLen - 1));
  std::memcpy(Dest, H->FileName.data(), n);
  Dest[n] = 0;
  return 0;
}

std::string MpegGetFileName(HMPEG H) {
  if (!H) return std::string();
  TLocked lock(H);
  return H->FileName;
}

bool MpegIsEmpty(HMPEG H) {
  if (!H) return true;
  TLocked lock(H);
  return H->FrameCount < 1;
}

int32_t MpegGetInfo(HMPEG H, TMpegStreamInfo& Info) {
  if (!H) return MPEG_ERR_HANDLE;
  TLocked lock(H);
  if (H->FrameCount < 1 || !H->Header) return MPEG_ERR_NOTFOUND;
  const THeader& hd = *H->Header;
  static const int32_t base[3] = {44100, 48000, 32000};
  Info = TMpegStreamInfo();
  Info.Version = hd.Version == v1 ? 1 : 0;
  Info.Layer = hd.Layer;
  // The clamp keeps the index inside the three rates. This is the MPEG-1 rate for the index, while
  // SampleRate is the stream's real one.
  Info.BaseRate = base[std::clamp(hd.SampleRateIndex, 0, 2)];
  Info.SampleRate = hd.SampleRate();
  // A variable stream has no single bit rate, so 0 stands for it.
  Info.BitRate = H->Vbr ? 0 : hd.BitRateKbps();
  Info.Mode = hd.Mode;
  Info.Frames = H->FrameCount;
  // The duration from a seek table or scan takes precedence; otherwise the header's estimate is
  // used.
  Info.Length = H->TotalMs > 0 ? H->TotalMs : int32_t(hd.TotalMs(*H->Stream));
  Info.FrameDuration = hd.MsPerFrame();
  if (H->Vbr && hd.FrameTableCount() >= H->FrameCount) {
    // Frames of 417, 418 and 626 bytes give 1461 / 3 = 487.
    int64_t sum = 0;
    for (int32_t i = 0; i < H->FrameCount; ++i) sum += hd.FrameTable()[size_t(i)];
    Info.AvgFrameLength = int32_t(sum / H->FrameCount);
  } else {
    Info.AvgFrameLength = hd.BodyLength + 4;
  }
  uint8_t tag[128];
  if (MpegReadID3v1(H, tag)) std::memcpy(Info.ID3v1, tag, 128);
  return 0;
}

int32_t MpegSetChannelMode(HMPEG H, TChannelMode Mode) {
  if (!H) return MPEG_ERR_HANDLE;
  TLocked lock(H);
  // Ignored with a result of 0 while started, because filters and buffer were made for a fixed
  // number of channels.
  if (H->Started || Mode == H->Choice) return 0;
  H->Choice = Mode;
  UpdateEffective(H);
  return 0;
}

int32_t MpegGetChannelMode(HMPEG H, TChannelMode& Mode) {
  if (!H) return MPEG_ERR_HANDLE;
  TLocked lock(H);
  // Reports the caller's choice, which for a mono stream differs from what is decoded.
  Mode = H->Choice;
  return 0;
}

int32_t MpegStart(HMPEG H) {
  if (!H) return MPEG_ERR_HANDLE;
  TLocked lock(H);
  // Starting twice is an error too, not a restart.
  if (H->FrameCount < 1 || H->Started || !H->Header) return MPEG_ERR_OPEN;
  try {
    const bool single = H->Header->Mode == smSingleChannel;
    UpdateEffective(H);
    if (H->Header->Layer == 3 && H->Codec) {
      // One channel when the stream is mono or the caller wants only one side.
      H->Buffer = std::make_unique<TBuffer>(single || H->Choice != cmBoth ? 1 : 2);
      H->CodecMono = H->Choice != cmBoth;
      if (L3Open(H->Codec, H->Ring, int32_t(sizeof H->Ring), H->CodecMono) != 0) {
        H->Buffer.reset();
        return MPEG_ERR_CANTOPEN;
      }
      H->CodecFrames = 0;
      H->Layer = 3;
    } else {
      H->Filter0 = std::make_unique<TSynthesisFilter>(0, H->Scale);
      if (!single && H->Choice == cmBoth) {
        H->Filter1 = std::make_unique<TSynthesisFilter>(1, H->Scale);
        H->Buffer = std::make_unique<TBuffer>(2);
      } else {
        H->Buffer = std::make_unique<TBuffer>(1);
      }
      if (H->Header->Layer == 3)
        H->Layer3 = std::make_unique<TLayer3Decoder>(*H->Stream, H->Effective, *H->Buffer, H->Filter1.get(),
                                                     H->Filter0.get(), *H->Header);
      H->Layer = H->Header->Layer;
      FreeSubbands(H);
      H->LastMode = -1;
    }
    H->EndOfStream = H->InputExhausted = false;
    // Must be set before the seek, which moves the stream only on a started instance. The seek
    // then applies a frame chosen while stopped.
    H->Started = true;
    if (SeekLocked(H, H->CurrentFrame) != 0) {
      StopLocked(H);
      return MPEG_ERR_CANTOPEN;
    }
    return 0;
  } catch (...) {
    StopLocked(H);
    return MPEG_ERR_CANTOPEN;
  }
}

int32_t MpegStop(HMPEG H) {
  if (!H) return MPEG_ERR_HANDLE;
  TLocked lock(H);
  if (!H->Started) return 0;
  try {
    StopLocked(H);
    return 0;
  } catch (...) {
    return MPEG_ERR_CLOSE;
  }
}

int32_t MpegSeek(HMPEG H, int32_t Frame) {
  if (!H) return MPEG_ERR_HANDLE;
  TLocked lock(H);
  return SeekLocked(H, Frame);
}

int32_t MpegRewind(HMPEG H) {
  if (!H) return MPEG_ERR_HANDLE;
  TLocked lock(H);
  // While stopped this does nothing, so a frame set by MpegSeek before the start is kept.
  return H->Started ? SeekLocked(H, 0) : 0;
}

int32_t MpegGetPosition(HMPEG H) {
  if (!H) return MPEG_ERR_HANDLE;
  TLocked lock(H);
  int32_t pos = H->CurrentFrame;
  // The codec path counts delivered frames from the last seek; the own decoders read frame by
  // frame, so the stream's index serves. After a seek to 100 and 20 codec frames the result is
  // 120.
  if (H->Started) pos = (H->Codec && H->Layer == 3) ? H->CurrentFrame + H->CodecFrames : H->Stream->FrameIndex;
  return std::max(0, pos);
}

int32_t MpegRead(HMPEG H, void* Dest, int32_t Count) {
  if (!H) return MPEG_ERR_HANDLE;
  // Cleared before waiting for the lock: an older abort does not cancel this call, but one that
  // arrives during the wait does.
  H->Aborted = false;
  TLocked lock(H);
  uint8_t* out = static_cast<uint8_t*>(Dest);
  int32_t delivered = 0, attempts = 0, searched = 0;
  bool readSome = false;
  try {
    while (Count > 0 && H->Started && !H->Aborted) {
      // Buffered PCM goes out first; decoding resumes only when the buffer is empty and more is
      // wanted.
      const int32_t n = H->Buffer->Read(out + delivered, Count);
      delivered += n;
      Count -= n;
      readSome = readSome || n > 0;
      if (Count == 0) break;
      if (H->EndOfStream) {
        // At the end with nothing delivered, up to 4 zero bytes are returned as silence, so a
        // result above 0 does not prove there was audio; MpegIsEOF tells.
        if (delivered == 0) {
          std::memset(out, 0, size_t(std::min(Count, 4)));
          return std::min(Count, 4);
        }
        return delivered;
      }
      while (H->Buffer->Written() == 0 && !H->EndOfStream && !H->Aborted) {
        // At the start of the stream the 31st decoding attempt without any PCM counts as a failed
        // read. After a seek to a later frame this limit does not apply.
        if (++attempts > 30 && H->CurrentFrame == 0 && delivered == 0 && !readSome) return MPEG_ERR_READ;
        if (H->Codec && H->Layer == 3)
          DecodeCodecFrame(H, searched);
        else
          DecodeOwnFrame(H);
      }
    }
  } catch (...) {
    return MPEG_ERR_READ;
  }
  return delivered;
}

int32_t MpegAbort(HMPEG H) {
  if (!H) return MPEG_ERR_HANDLE;
  // Set without the lock, since waiting for it would mean waiting until the running read is over.
  // The read then returns what it has delivered so far.
  H->Aborted = true;
  return 0;
}

bool MpegIsEOF(HMPEG H) {
  if (!H) return true;
  TLocked lock(H);
  return H->EndOfStream;
}

int32_t MpegScan(HMPEG H, void* UserArg, TMpegScanProgress Progress) {
  if (!H) return MPEG_ERR_HANDLE;
  TLocked lock(H);
  return ScanFile(H, 0, false, UserArg, Progress, nullptr);
}

int32_t MpegBuildSeekTable(HMPEG H, bool Write, void* UserArg, TMpegProgress Progress) {
  if (!H) return MPEG_ERR_HANDLE;
  // Held for the whole scan, including the progress callbacks and the messages run in between;
  // other threads using this handle wait until it ends.
  TLocked lock(H);
  return ScanFile(H, 1, Write, UserArg, nullptr, Progress);
}

int32_t MpegScanToCopy(HMPEG H, const std::string& CopyFolder, void* HookData, TMpegHookProc HookProc,
                       TMpegProgress Progress) {
  if (!H) return MPEG_ERR_HANDLE;
  TLocked lock(H);
  // HookData serves both as the copy hook's data and as the progress callback's argument.
  return ScanFile(H, 2, false, HookData, nullptr, Progress, CopyFolder, HookProc);
}

bool MpegReadID3v1(HMPEG H, uint8_t (&Tag)[128]) {
  if (!H) return false;
  TLocked lock(H);
  if (H->FrameCount < 1 || !H->Stream) return false;
  TBitStream& s = *H->Stream;
  const int64_t saved = s.Position();
  // An ID3v1 tag is the last 128 bytes; the read starts a little earlier, on a multiple of 4. For
  // 1000 bytes it starts at 868 and the tag at 872, index 4 of the data.
  const int64_t from = std::max<int64_t>(0, (s.Size() - 131) & ~int64_t(3));
  uint8_t data[257] = {};
  int32_t got = 0;
  s.Seek(from, 0);
  s.ReadBytes(data, 257, got);
  // Puts the stream back, because decoding may be under way on it.
  s.Seek(saved, 0);
  // The second condition accepts a tag only if all its 128 bytes were read.
  for (int32_t i = 0; i < 128 && i + 128 <= got; ++i)
    if (std::toupper(data[i]) == 'T' && std::toupper(data[i + 1]) == 'A' && std::toupper(data[i + 2]) == 'G') {
      std::memcpy(Tag, data + i, 128);
      return true;
    }
  return false;
}
