/*
 * Buffers recording data in a ring in memory, so that slow disk reads do not starve the writer.
 * AllocateCacheRing has to come before a cache is created; each creator then sets the alignment,
 * constructs the cache, stores what to read and starts its thread. That thread copies a track
 * source or a folder tree into the ring through Fill, while the recording takes the bytes out
 * through CacheRead. FLock guards the two positions and the end and error marks, and the events
 * wake whichever side is waiting.
 */
#include "devices/CacheThread.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "frame/FileHelpers.h"
#include "frame/MsgVec.h"
#include "layout/DirTree.h"
#include "layout/TrackSource.h"
#include "win/Threads.h"

namespace {

// The ring memory of the current recording, and the caches over it.
std::unique_ptr<uint8_t[]> GRing;
size_t GRingBytes = 0;
int GCachesAlive = 0;
bool GFreePending = false;

void ReleaseRing() {
  GRing.reset();
  GRingBytes = 0;
  GFreePending = false;
}

}  // namespace

TCacheSettings& CacheSettings() {
  static TCacheSettings Settings;
  return Settings;
}

void AllocateCacheRing() {
  const TCacheSettings& S = CacheSettings();
  if (!S.Enabled) return;
  const size_t Megabytes = std::clamp<size_t>(S.Size, 1, 32);
  // With no cache alive the old ring goes first, so the old and the new one never occupy memory
  // together.
  if (GCachesAlive == 0) ReleaseRing();
  if (GRing && GRingBytes == Megabytes << 20) {
    // Reusing a ring of the same size must also cancel a pending release, or the last cache to
    // stop would free it.
    GFreePending = false;
    return;
  }
  GRing.reset(new (std::nothrow) uint8_t[Megabytes << 20]);
  if (!GRing) ThrowMsgVec(-131);
  GRingBytes = Megabytes << 20;
  GFreePending = false;
}

void FreeCacheRing() {
  // Caches still running over the memory keep it until the last one has stopped.
  if (GCachesAlive == 0)
    ReleaseRing();
  else
    GFreePending = true;
}

size_t CacheRingSize() { return GRing ? GRingBytes : 0; }

// Takes the ring and the settings as they are at this moment, so both must be in place before.
// Without a ring all sizes become 0, which Start refuses.
CacheThread::CacheThread() {
  const TCacheSettings& S = CacheSettings();
  FAlignment = std::max<uint32_t>(S.Alignment, 1);
  FRingStart = GRing.get();
  // Rounded down to whole alignment units: 1048576 bytes at 2352 give 445 units, or 1046640 bytes.
  FRingSize = uint32_t(FAlignment * (GRingBytes / FAlignment));
  FRingEnd = FRingStart + FRingSize;
  FThreshold = uint32_t(uint64_t(FRingSize) * std::clamp<uint32_t>(S.EmptyPercentage, 5, 50) / 100);
  InitializeCriticalSection(&FLock);
  ++GCachesAlive;
}

CacheThread::~CacheThread() {
  if (FThread) {
    // The fill thread checks the stop event after every piece it reads, so this wait
    // lasts at most one read; nothing it uses is released before it has ended.
    SetEvent(FStop);
    WaitForSingleObject(FThread, INFINITE);
    CloseHandle(FThread);
  }
  for (HANDLE H : {FStop, FData, FSpace})
    if (H) CloseHandle(H);
  DeleteCriticalSection(&FLock);
  if (--GCachesAlive == 0 && GFreePending) ReleaseRing();
}

bool CacheThread::Start(int32_t ErrorCode) {
  // All three events are manual-reset and start unsignalled; the waiting side resets its event
  // under the lock before each wait.
  FStop = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  FData = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  FSpace = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  if (!FRingStart || FRingSize <= FAlignment || !FStop || !FData || !FSpace) ThrowMsgVec(ErrorCode);
  // Created suspended so that the priority is in force before the first read.
  FThread = CreateThread(nullptr, 0, &CacheThread::ThreadProc, this, CREATE_SUSPENDED, &FThreadId);
  if (!FThread) ThrowMsgVec(ErrorCode);
  SetThreadPriority(FThread, CacheSettings().Priority);
  ResumeThread(FThread);
  return true;
}

MM_MEETS_FORCED_UNWIND DWORD CacheThread::ThreadProc(LPVOID Self) {
  auto* Cache = static_cast<CacheThread*>(Self);
  try {
    Cache->Run();
  } catch (TForcedUnwind&) {
    throw;
  } catch (...) {
    Cache->Finish(true);
  }
  return 0;
}

void CacheThread::Run() {
  if (FRoot) {
    RunTree(FRoot);
  } else {
    RunFile();
  }
}

void CacheThread::RunFile() {
  for (uint32_t Left = FDataLength; Left > 0;) {
    const uint32_t Amount = std::min(CachePiece, Left);
    // On false, Fill has either recorded the error itself or seen the stop event, so the end mark
    // must not be set.
    if (!Fill(Amount, FSource.get(), nullptr)) return;
    Left -= Amount;
    if (StopRequested()) return;
  }
  Finish(false);
}

void CacheThread::RunTree(DirNode* Root) {
  // In each folder its files in order, then its subfolders, depth first.
  struct TWalker {
    CacheThread& Cache;
    bool Walk(DirNode* Node) {
      for (DirEntry* E = Node->FirstEntry; E; E = E->Next) {
        if ((E->Flags & (defDirectory | defImported)) || E->Size == 0) continue;
        HANDLE File = FileHelpers::OpenForRead(E->SourcePath());
        if (!File) {
          Cache.Finish(true);
          return false;
        }
        bool Ok = true;
        for (uint32_t Left = E->Size; Ok && Left > 0;) {
          const uint32_t Amount = std::min(CachePiece, Left);
          Ok = Cache.Fill(Amount, nullptr, File) && !Cache.StopRequested();
          Left -= Amount;
        }
        // Zeros fill each file up to a whole block. With 2048-byte blocks, 5000 bytes leave 904 in
        // the last one and need 1144 more; the outer remainder turns a full block of padding into
        // 0.
        const uint32_t Pad = (Cache.FBlockLength - E->Size % Cache.FBlockLength) % Cache.FBlockLength;
        if (Ok && Pad) Ok = Cache.Fill(Pad, nullptr, nullptr) && !Cache.StopRequested();
        FileHelpers::CloseFile(File);
        if (!Ok) return false;
      }
      for (DirNode* Child = Node->FirstChild; Child; Child = Child->Next)
        if (!Walk(Child)) return false;
      return true;
    }
  } Walker{*this};
  if (Walker.Walk(Root)) Finish(false);
}

// Equal positions mean an empty ring. With a size of 1000, read at 900 and write at 100, 100 +
// 1000 - 900 = 200 bytes are ready.
uint32_t CacheThread::Ready() const { return FWrite >= FRead ? FWrite - FRead : FWrite + FRingSize - FRead; }

uint32_t CacheThread::Free() const {
  const int64_t Space = FRead > FWrite ? int64_t(FRead) - FWrite : int64_t(FRead) + FRingSize - FWrite;
  // One alignment unit always stays unused, because a full ring would have equal positions and
  // look empty. An empty ring of 1000 with alignment 8 offers 992.
  return uint32_t(std::max<int64_t>(Space - FAlignment, 0));
}

bool CacheThread::StopRequested() const { return WaitForSingleObject(FStop, 0) == WAIT_OBJECT_0; }

void CacheThread::Finish(bool Failed) {
  EnterCriticalSection(&FLock);
  if (Failed)
    FError = true;
  else
    FEndOfData = true;
  // Wakes a reader that waits for more than will ever come.
  SetEvent(FData);
  LeaveCriticalSection(&FLock);
}

bool CacheThread::Fill(uint32_t Amount, TrackDataSource* Source, HANDLE File) {
  EnterCriticalSection(&FLock);
  if (Free() < Amount) {
    // The reset and the wanted amount are set under the same lock as the test, so CacheRead cannot
    // free space unnoticed in between.
    ResetEvent(FSpace);
    // Waiting for the threshold and not just for this piece lets the disk be read in longer runs.
    FWantedSpace = std::max(FThreshold, Amount);
    LeaveCriticalSection(&FLock);
    const HANDLE Waits[2] = {FSpace, FStop};
    // When both events are set, the space event wins, so the callers test for a stop again after
    // each piece.
    if (WaitForMultipleObjects(2, Waits, FALSE, INFINITE) != WAIT_OBJECT_0) return false;
  } else {
    LeaveCriticalSection(&FLock);
  }
  // A piece that crosses the end is split. With a size of 1000 and the write position at 900, 300
  // bytes go as 100 at the end and 200 at the start.
  const uint32_t First = std::min(Amount, FRingSize - FWrite);
  const struct {
    uint8_t* At;
    uint32_t Count;
  } Pieces[2] = {{FRingStart + FWrite, First}, {FRingStart, Amount - First}};
  // Reading runs without the lock: only this thread moves FWrite, and the reader does not see the
  // new bytes until it moves.
  for (auto& P : Pieces) {
    if (!P.Count) continue;
    bool Ok = true;
    if (Source)
      Ok = Source->Read(P.At, P.Count) == 1;
    else if (File)
      Ok = FileHelpers::ReadFully(File, P.At, P.Count) == 1;
    else
      std::memset(P.At, 0, P.Count);
    if (!Ok) {
      Finish(true);
      return false;
    }
  }
  EnterCriticalSection(&FLock);
  FWrite = (FWrite + Amount) % FRingSize;
  if (FWantedData && Ready() >= FWantedData) {
    FWantedData = 0;
    SetEvent(FData);
  }
  LeaveCriticalSection(&FLock);
  return true;
}

int32_t CacheThread::CacheRead(void* Destination, uint32_t Count, uint32_t* Read) {
  if (Read) *Read = 0;
  EnterCriticalSection(&FLock);
  for (;;) {
    // An error comes before any bytes still buffered, while the end mark lets the rest be read.
    if (FError) {
      LeaveCriticalSection(&FLock);
      return -139;
    }
    const uint32_t Available = Ready();
    if (Available >= Count) break;
    if (FEndOfData) {
      // After the end the read is shortened and still succeeds; the caller learns the real count
      // from Read, and it is 0 once the ring is empty.
      Count = Available;
      break;
    }
    ResetEvent(FData);
    FWantedData = Count;
    LeaveCriticalSection(&FLock);
    const DWORD Wait = WaitForSingleObject(FData, CacheReadTimeoutMs);
    EnterCriticalSection(&FLock);
    if (Wait != WAIT_OBJECT_0) {
      FWantedData = 0;
      LeaveCriticalSection(&FLock);
      return -138;
    }
  }
  LeaveCriticalSection(&FLock);
  // Copied without the lock, since Free counts these bytes as used until FRead moves.
  const uint32_t First = std::min(Count, FRingSize - FRead);
  std::memcpy(Destination, FRingStart + FRead, First);
  std::memcpy(static_cast<uint8_t*>(Destination) + First, FRingStart, Count - First);
  EnterCriticalSection(&FLock);
  FRead = (FRead + Count) % FRingSize;
  if (FWantedSpace && Free() >= FWantedSpace) {
    FWantedSpace = 0;
    SetEvent(FSpace);
  }
  LeaveCriticalSection(&FLock);
  if (Read) *Read = Count;
  return 1;
}

std::unique_ptr<CacheThread> CreateSourceCache(std::unique_ptr<TrackDataSource> Source, uint32_t DataLength) {
  // The constructor reads the alignment, so it has to be set first. Likewise the source and length
  // must be stored before Start, as the thread uses them at once.
  CacheSettings().Alignment = 8;
  std::unique_ptr<CacheThread> Cache(new CacheThread);
  Cache->FSource = std::move(Source);
  Cache->FDataLength = DataLength;
  Cache->Start(-132);
  return Cache;
}

std::unique_ptr<CacheThread> CreateFileCache(const std::string& FileName, uint8_t FileType, uint32_t DataOffset,
                                             uint32_t DataLength) {
  auto Source = CreateTrackSource(FileName, FileType, DataOffset, DataLength);
  // A file shorter than announced ends the data early; the recording pads with zeros.
  if (FileType != tfMp3) {
    const uint32_t Size = Source->Size();
    // An offset at or behind the file's end gives length 0, and the cache then ends without
    // reading.
    DataLength = Size > DataOffset ? std::min(DataLength, Size - DataOffset) : 0;
  }
  return CreateSourceCache(std::move(Source), DataLength);
}

std::unique_ptr<CacheThread> CreateTreeCache(DirNode* Root, uint32_t BlockLength) {
  CacheSettings().Alignment = uint16_t(BlockLength);
  std::unique_ptr<CacheThread> Cache(new CacheThread);
  Cache->FRoot = Root;
  // At least 1, because RunTree divides by it.
  Cache->FBlockLength = std::max<uint32_t>(BlockLength, 1);
  Cache->Start(-134);
  return Cache;
}
