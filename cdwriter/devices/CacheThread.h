#pragma once
// The read-ahead cache: while a recorder writes, a fill thread keeps a ring buffer ahead
// of it, from a track's source file (file cache) or from the files of a directory tree
// (tree cache). The ring memory is allocated once per recording.
#include <cstdint>
#include <memory>
#include <string>

#include "base/WinTypes.h"
#include "win/Sync.h"

class TrackDataSource;
struct DirNode;

// The settings, library globals changed only between recordings. They are kept as
// given; the clamps apply when a ring is built.
struct TCacheSettings {
  int32_t Enabled = 0;
  uint8_t Size = 2;  // megabytes: 0 counts as 1, above 32 as 32
  uint16_t Alignment = 8;
  int32_t Priority = 0;          // a Win32 thread priority
  uint8_t EmptyPercentage = 15;  // below 5 counts as 5, above 50 as 50
};
TCacheSettings& CacheSettings();

// The ring memory of a recording: nothing when the cache is disabled; -131 raised when
// the memory cannot be had. Freed once every cache over it has stopped.
void AllocateCacheRing();
void FreeCacheRing();
// The ring memory's size in bytes (0 when none is held).
size_t CacheRingSize();

// How long a reader waits for data before it gives up.
inline constexpr uint32_t CacheReadTimeoutMs = 10000;
inline constexpr uint32_t CachePiece = 65000;

class CacheThread {
 public:
  ~CacheThread();
  CacheThread(const CacheThread&) = delete;
  CacheThread& operator=(const CacheThread&) = delete;

  // Reads Count bytes (fewer at the end of the data): 1, -138 (no data within 10
  // seconds) or -139 (the fill thread failed).
  int32_t CacheRead(void* Destination, uint32_t Count, uint32_t* Read);

  uint32_t RingSize() const { return FRingSize; }
  uint32_t Threshold() const { return FThreshold; }

  friend std::unique_ptr<CacheThread> CreateSourceCache(std::unique_ptr<TrackDataSource>, uint32_t);
  friend std::unique_ptr<CacheThread> CreateTreeCache(DirNode*, uint32_t);

 private:
  CacheThread();
  bool Start(int32_t ErrorCode);
  static DWORD ThreadProc(LPVOID Self);
  void Run();
  void RunFile();
  void RunTree(DirNode* Node);
  // One fill step: Amount bytes from the source into the ring (Source null: zeros);
  // false when the thread must end.
  bool Fill(uint32_t Amount, TrackDataSource* Source, HANDLE File);
  uint32_t Ready() const;
  uint32_t Free() const;
  bool StopRequested() const;
  void Finish(bool Failed);

  HANDLE FThread = nullptr;
  DWORD FThreadId = 0;
  HANDLE FStop = nullptr;
  uint8_t* FRingStart = nullptr;
  uint8_t* FRingEnd = nullptr;
  uint32_t FRead = 0, FWrite = 0;
  HANDLE FData = nullptr;
  HANDLE FSpace = nullptr;
  CRITICAL_SECTION FLock;
  uint32_t FRingSize = 0;
  uint32_t FThreshold = 0;
  uint32_t FAlignment = 8;
  uint32_t FWantedSpace = 0;
  uint32_t FWantedData = 0;
  bool FEndOfData = false;
  bool FError = false;
  // The file cache's source, or the tree cache's root and block length.
  std::unique_ptr<TrackDataSource> FSource;
  uint32_t FDataLength = 0;
  DirNode* FRoot = nullptr;
  uint32_t FBlockLength = 0;
};

// A cache over DataLength bytes of a source; -132 raised when its thread cannot start.
std::unique_ptr<CacheThread> CreateSourceCache(std::unique_ptr<TrackDataSource> Source, uint32_t DataLength);
// A cache over a track's file (its source made here); -132 when its thread cannot start.
std::unique_ptr<CacheThread> CreateFileCache(const std::string& FileName, uint8_t FileType, uint32_t DataOffset,
                                             uint32_t DataLength);
// A cache over the files of a tree in recording order, each padded to the block length;
// -134 raised when its thread cannot start.
std::unique_ptr<CacheThread> CreateTreeCache(DirNode* Root, uint32_t BlockLength);
