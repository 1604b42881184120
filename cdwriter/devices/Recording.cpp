// The recording procedure: one track at a time (track-at-once) or a whole disc from a
// compiled cue sheet (disc-at-once). The data come from a client read function, a file
// through the read-ahead cache, or a track data source; every transfer is polled for
// the abort event, and every failure aborts the recorder before it is passed on.
#include <algorithm>
#include <cstring>
#include <vector>

#include "devices/CDSector.h"
#include "devices/CDWriter.h"
#include "devices/CacheThread.h"
#include "frame/FileHelpers.h"
#include "frame/MsgVec.h"
#include "layout/CueSheet.h"
#include "layout/TrackSource.h"
#include "models/DeviceFactory.h"

// Where a track's bytes come from, with the error each kind of source reports.
class TTrackReader {
 public:
  TTrackReader(const char* FileName, uint8_t FileType, uint32_t DataOffset, uint32_t DataLength,
               CDRClientReadFunc ReadFunction)
      : FReadFunction(ReadFunction), FLeft(DataLength) {
    // One of the two sources must be given. When both are, the file wins and the function is not
    // called.
    if (!FileName && !ReadFunction) ThrowMsgVec(-102);
    if (!FileName) return;
    // The ring exists only between AllocateCacheRing and FreeCacheRing, so a reader made outside
    // them reads the file directly.
    if (CacheSettings().Enabled && CacheRingSize())
      FCache = CreateFileCache(FileName, FileType, DataOffset, DataLength);
    else
      FSource = CreateTrackSource(FileName, FileType, DataOffset, DataLength);
  }
  ~TTrackReader() {
    if (FSource) FSource->Close();
  }

  // Fills Count bytes: the source's data while it lasts, then zeros.
  void Read(uint8_t* Buffer, uint32_t Count) {
    // FLeft caps the request, so a source is not asked for more than DataLength bytes in total.
    // With 3000 left and 4096 wanted, 3000 are read and 1096 zeros follow.
    uint32_t Wanted = std::min(Count, FLeft), Got = Wanted;
    if (Wanted) {
      if (FCache) {
        // The cache may deliver fewer bytes at the end of its data. Got then falls below Wanted,
        // and the rest of the buffer is zeroed as well.
        const int32_t Result = FCache->CacheRead(Buffer, Wanted, &Got);
        if (Result != 1) ThrowMsgVec(-135, {}, Result);
      } else if (FSource) {
        if (FSource->Read(Buffer, Wanted) != 1) ThrowMsgVec(-112);
      } else if (!FReadFunction(Buffer, Wanted)) {
        ThrowMsgVec(-150);
      }
    }
    FLeft -= Wanted;
    std::memset(Buffer + Got, 0, Count - Got);
  }

 private:
  CDRClientReadFunc FReadFunction;
  std::unique_ptr<CacheThread> FCache;
  std::unique_ptr<TrackDataSource> FSource;
  uint32_t FLeft;
};

namespace {

// The file type describes a file, so data from a client read function are passed on in the order
// they arrive.
bool SwapsBytes(const char* FileName, uint8_t FileType) {
  return FileName && (FileType == tfMotorola || FileType == tfAiff);
}

// A layout that breaks its own rules would write a broken disc: refused before any
// block is written.
void CheckLayout(const DAORecord& Record) {
  const DiscLayout* L = Record.Layout;
  if (!L || !L->Disc || !Record.Files || Record.FileCount == 0) ThrowMsgVec(-102);
  const DiscInfo& D = *L->Disc;
  // The bounds checked here let later code use the first two cue points and the first track
  // without testing for them.
  if (D.TrackCount == 0 || D.TrackCount > 99 || L->CuePointCount < 2 || L->CuePointCount > MaxCuePoints)
    ThrowMsgVec(-102);
  // Equal addresses pass, since an index may be empty; only a step backwards is refused.
  for (int I = 1; I < L->CuePointCount; ++I)
    if (CuePointAddress(L->CuePoints[I]) < CuePointAddress(L->CuePoints[I - 1])) ThrowMsgVec(-102);
  // The lead-out must be the last point and agree with the disc's own lead-out address; the loop
  // after it refuses an earlier one. Code that stops at the first lead-out point therefore sees
  // the whole layout.
  const CuePoint& LeadOut = L->CuePoints[L->CuePointCount - 1];
  if (LeadOut.Track != LeadOutTrack || CuePointAddress(LeadOut) != D.LeadOutAddress) ThrowMsgVec(-102);
  for (int I = 0; I + 1 < L->CuePointCount; ++I)
    if (L->CuePoints[I].Track == LeadOutTrack) ThrowMsgVec(-102);
  for (int I = 0; I < D.TrackCount; ++I) {
    const TrackInfo& T = D.Tracks[I];
    if (T.Mode > 3 || T.BlockSize == 0 || T.BlockSize > 2448 || T.FirstPartBlockSize > 2448 ||
        (T.FirstPartLength && T.FirstPartBlockSize == 0))
      ThrowMsgVec(-102);
  }
  for (int F = 0; F < Record.FileCount; ++F) {
    const FILECB& File = Record.Files[F];
    const TrackInfo* First = File.FirstTrack;
    // FirstTrack has to point into this disc's own array, with the whole run of tracks inside it,
    // because WriteFileTracks indexes from that pointer without further checks.
    if (!First || First < D.Tracks || First + File.TrackCount > D.Tracks + D.TrackCount || File.TrackCount == 0)
      ThrowMsgVec(-102);
  }
}

}  // namespace

void CDWriter::WriteFromSource(TTrackReader& Reader, uint8_t Track, uint32_t Blocks, uint32_t BlockLength, bool Swap,
                               bool Progress) {
  // A transfer holds whole blocks only, so the last bytes of the buffer may stay unused.
  const uint32_t PerTransfer = TransferLimit / BlockLength;
  std::vector<uint8_t> Buffer(TransferLimit);
  for (uint32_t Done = 0; Done < Blocks;) {
    const uint32_t M = std::min(PerTransfer, Blocks - Done);
    Reader.Read(Buffer.data(), M * BlockLength);
    // Swapped after reading and before writing, so the zeros that fill up a short source pass
    // through unharmed.
    if (Swap) SwapWords(Buffer.data(), M * BlockLength);
    CheckedWrite(Buffer.data(), BlockLength, M);
    if (Progress) PostEvent(26, {Track, M});
    Done += M;
    CheckAbort();
  }
}

void CDWriter::WriteGeneratedBlocks(int32_t Part, uint8_t Mode, uint32_t BlockLength, uint32_t Count, bool Progress) {
  // Comes before the argument check on purpose of order: a missing first pregap part has length 0
  // and may have block length 0 too, which the next line would refuse.
  if (Count == 0) return;
  if (Part < 0 || Part > 3 || BlockLength == 0 || BlockLength > TransferLimit) ThrowMsgVec(-102);
  std::vector<uint8_t> Buffer(TransferLimit);
  const uint32_t PerTransfer = TransferLimit / BlockLength;
  // This address goes into the sector headers built below; audio and shorter blocks do not use it.
  int32_t Address = Part == gpLeadIn ? -150 : NextWriteAddress;
  if (Progress) PostEvent(20, {Part, Count});
  SetTrackBlockLength(Mode, BlockLength, true);
  for (uint32_t Done = 0; Done < Count;) {
    const uint32_t M = std::min(PerTransfer, Count - Done);
    // A full 2352-byte data sector includes its sync and header, so it has to be built for its
    // address. Audio and shorter blocks can be plain zeros.
    if (Mode != 0 && BlockLength == 2352) {
      for (uint32_t I = 0; I < M; ++I) {
        uint8_t* Block = &Buffer[size_t(I) * 2352];
        // The lead-in's sectors carry its header; the gaps are the library's gap blocks.
        if (Part == gpLeadIn)
          BuildSector(Block, Mode == 1 ? stMode1 : stMode2Form2, Address + int32_t(I), nullptr, nullptr, false, true,
                      false);
        else
          MakeGapBlock(Block, Mode, 2352, Address + int32_t(I), false);
      }
    } else {
      std::memset(Buffer.data(), 0, size_t(M) * BlockLength);
    }
    CheckedWrite(Buffer.data(), BlockLength, M);
    if (Progress) PostEvent(21, {Part, M});
    Address += int32_t(M);
    Done += M;
    CheckAbort();
  }
  if (Progress) PostEvent(22, {Part});
}

void CDWriter::WriteTrackData(TAORecord& Record) {
  const TrackInfo& T = Record.Track;
  const bool Progress = Record.Progress != 0;
  if (T.BlockSize == 0 || T.BlockSize > 2448) ThrowMsgVec(-143);
  // The reader lives until this method returns. Its cache has then stopped, which
  // RecordTrackAtOnce relies on when it frees the ring.
  TTrackReader Reader(Record.FileName, Record.FileType, Record.DataOffset, Record.DataLength, Record.ReadFunction);
  if (Progress) PostEvent(25, {T.TrackNumber, T.Length + T.Postgap});
  SetTrackBlockLength(T.Mode, T.BlockSize, true);
  WriteFromSource(Reader, T.TrackNumber, T.Length, T.BlockSize, SwapsBytes(Record.FileName, Record.FileType), Progress);
  WriteGeneratedBlocks(gpPostgap, T.Mode, T.BlockSize, T.Postgap, Progress);
  if (Progress) PostEvent(27, {T.TrackNumber});
}

void CDWriter::WriteFileTracks(const FILECB& File, const DiscLayout& Layout, bool Progress) {
  // One reader serves the whole file, so each track goes on reading where the one before it
  // stopped.
  TTrackReader Reader(File.Name, File.FileType, File.DataOffset, File.DataLength, File.ReadFunction);
  const bool Swap = SwapsBytes(File.Name, File.FileType);
  int Current = 0;
  while (Current < Layout.CuePointCount && Layout.CuePoints[Current].Track != File.FirstTrack->TrackNumber) ++Current;
  if (Current >= Layout.CuePointCount) ThrowMsgVec(-102);
  for (int N = 0; N < File.TrackCount; ++N) {
    const TrackInfo& T = File.FirstTrack[N];
    bool Pregap = true;
    // Stepping past the index 0 point keeps the segment loop below from counting a pregap that is
    // not sent.
    if (ModelId() == ModelSpecialDao && Layout.CuePoints[Current].Track == 1 && Layout.CuePoints[Current].Index == 0) {
      // This recorder writes the first pregap itself.
      ++Current;
      Pregap = false;
    }
    if (Progress) PostEvent(25, {T.TrackNumber, T.Length + T.Postgap + T.Pregap + T.FirstPartLength});
    if (Pregap) {
      // The pregap may have two parts, the first with a mode and block size of its own. A part of
      // length 0 writes nothing.
      WriteGeneratedBlocks(gpPregap, T.FirstPartMode, T.FirstPartBlockSize, T.FirstPartLength, Progress);
      WriteGeneratedBlocks(gpPregap, T.Mode, T.BlockSize, T.Pregap, Progress);
    }
    SetTrackBlockLength(T.Mode, T.BlockSize, true);
    for (uint32_t Left = T.Length; Left > 0;) {
      if (Current + 1 >= Layout.CuePointCount) ThrowMsgVec(-102);
      const CuePoint& P = Layout.CuePoints[Current];
      const CuePoint& Next = Layout.CuePoints[Current + 1];
      if (P.Track != T.TrackNumber) ThrowMsgVec(-102);
      // The distance to the next point, less the generated blocks, is what the file must supply.
      // An index 0 at 10000 with index 1 at 10225, a pregap of 150 and a first part of 75 leaves 0
      // blocks to read.
      int64_t Segment = int64_t(CuePointAddress(Next)) - CuePointAddress(P);
      if (P.Index == 0) Segment -= int64_t(T.Pregap) + T.FirstPartLength;
      // The postgap lies before the next track's first point, but is written as generated blocks
      // after the loop.
      if (Next.Track != P.Track) Segment -= T.Postgap;
      // Kept between 0 and Left, so a long final span cannot read beyond the track's length.
      Segment = std::min<int64_t>(std::max<int64_t>(Segment, 0), Left);
      WriteFromSource(Reader, T.TrackNumber, uint32_t(Segment), T.BlockSize, Swap, Progress);
      ++Current;
      Left -= uint32_t(Segment);
      // A layout whose points leave the track's blocks unplaced cannot be written.
      if (Left > 0 && Next.Track != P.Track) ThrowMsgVec(-102);
    }
    while (Current < Layout.CuePointCount && Layout.CuePoints[Current].Track == T.TrackNumber) ++Current;
    WriteGeneratedBlocks(gpPostgap, T.Mode, T.BlockSize, T.Postgap, Progress);
    if (Progress) PostEvent(27, {T.TrackNumber});
  }
}

int32_t CDWriter::RecordTrackAtOnce(TAORecord& Record) {
  const bool Progress = Record.Progress != 0;
  try {
    Checked(LoadDisc(true, false), "START TAO RECORDING", true);
    RezeroUnit();
    WriteMode = wmTrackAtOnce;
    TestMode = Record.TestWrite ? 1 : 0;
    // Must come before WriteTrackData, whose reader decides on the cache by whether the ring
    // exists.
    AllocateCacheRing();
    StartTAORecording(Record, true);
    if (Progress) PostEvent(23, {Record.Track.Length + Record.Track.Postgap});
    WriteTrackData(Record);
    if (Progress) PostEvent(24);
    // The result is checked only after the ring is freed. If that check raises, the handler below
    // calls FreeCacheRing a second time.
    const int32_t Finished = DoFinishTAORecording(Record);
    FreeCacheRing();
    Checked(Finished, "FINISH TAO RECORDING", true);
    if (Record.CloseSession) CloseSession(Record.SessionFormat, Record.MultiSession != 0, Progress, true);
    PreventAllow(false);
    WaitUntilReady(15);
    if (Record.EjectWhenDone) EjectDisc(false);
    if (Record.BeepWhenDone) FileHelpers::BeepDone();
    return 1;
  } catch (...) {
    // The reader and its cache were destroyed while the exception left WriteTrackData, so the ring
    // has no user by now. The error is passed on after the recorder is aborted.
    AbortTAORecording();
    FreeCacheRing();
    if (Record.EjectWhenDone) EjectDisc(false);
    throw;
  }
}

int32_t CDWriter::RecordDiscAtOnce(DAORecord& Record) {
  WriteOptions& O = Record.Options;
  const bool Progress = O.Progress != 0;
  // Only the front end looked at the flag; a recorder without disc-at-once would be
  // driven through a start it does not have. Refused before any command.
  if (!(WriteFlags & wfDiscAtOnce)) ThrowMsgVec(-208);
  try {
    // Runs inside the try block, so a refused layout also goes through AbortDAORecording and the
    // eject option.
    CheckLayout(Record);
    Checked(LoadDisc(true, false), "START DAO RECORDING", true);
    RezeroUnit();
    bool Raw = O.RawDiscAtOnce != 0;
    // Raw mode needs a recorder that offers it, and a raw-only recorder gets it even when not
    // asked. The outcome is stored back in the caller's options.
    if (Raw && !(WriteFlags & (wfRaw | wfRawOnly))) Raw = false;
    if (!Raw && (WriteFlags & wfRawOnly)) Raw = true;
    O.RawDiscAtOnce = Raw ? 1 : 0;
    WriteMode = Raw ? wmRaw : wmDiscAtOnce;
    TestMode = O.TestWrite ? 1 : 0;
    AllocateCacheRing();
    StartDAORecording(Record, true);
    const DiscLayout& Layout = *Record.Layout;
    // Recording starts at -150, so a lead-out at 20000 makes 20150 blocks.
    int32_t Total = Layout.Disc->LeadOutAddress + 150;
    // WriteFileTracks leaves the first pregap to this recorder, so the span between the first two
    // points comes off the total.
    if (ModelId() == ModelSpecialDao)
      Total -= CuePointAddress(Layout.CuePoints[1]) - CuePointAddress(Layout.CuePoints[0]);
    if (Progress) PostEvent(23, {Total});
    // The files are written in the order given, each from the cue point of its first track.
    for (int F = 0; F < Record.FileCount; ++F) WriteFileTracks(Record.Files[F], Layout, Progress);
    if (Progress) PostEvent(24);
    // The readers are gone once the file loop ends, so the ring can be freed before the result is
    // checked.
    const int32_t Finished = DoFinishDAORecording(Record);
    FreeCacheRing();
    Checked(Finished, "FINISH DAO RECORDING", true);
    PreventAllow(false);
    if (O.EjectWhenDone) EjectDisc(false);
    if (O.BeepWhenDone) FileHelpers::BeepDone();
    return 1;
  } catch (...) {
    AbortDAORecording();
    FreeCacheRing();
    if (O.EjectWhenDone) EjectDisc(false);
    throw;
  }
}
