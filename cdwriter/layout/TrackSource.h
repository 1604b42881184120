#pragma once
// Track data sources: the streams of bytes the writer and the read-ahead cache take a
// track's data from. A plain file source reads the file from its data offset; the MP3
// source decodes (it comes with the decoder).
#include <cstdint>
#include <memory>
#include <string>

#include "win/WinTypes.h"

// Track file types.
enum TrackFileType : uint8_t {
  tfBinary = 2,    // raw blocks, or raw 16-bit stereo samples little-endian
  tfMotorola = 3,  // raw 16-bit stereo samples, big-endian
  tfWave = 4,
  tfAiff = 6,      // big-endian samples
  tfMp3 = 8,
};

class TrackDataSource {
 public:
  virtual ~TrackDataSource() = default;
  // 1 when all Count bytes were delivered, else 0.
  virtual int32_t Read(void* Buffer, uint32_t Count) = 0;
  virtual int32_t Close() = 0;
  virtual bool SeekAbsolute(int64_t Offset) = 0;
  virtual bool SeekRelative(int64_t Offset) = 0;
  virtual bool SeekFromEnd(int64_t Offset) = 0;
  // The file's size in bytes (low 32 bits).
  virtual uint32_t Size() = 0;
};

class FileTrackSource : public TrackDataSource {
 public:
  // Opens the file for shared sequential reading (-108) and moves to the data offset
  // (-112); raises on failure.
  FileTrackSource(const std::string& Path, uint32_t DataOffset);
  ~FileTrackSource() override;
  int32_t Read(void* Buffer, uint32_t Count) override;
  int32_t Close() override;
  bool SeekAbsolute(int64_t Offset) override;
  bool SeekRelative(int64_t Offset) override;
  bool SeekFromEnd(int64_t Offset) override;
  uint32_t Size() override;

 private:
  HANDLE FFile = nullptr;
  std::string FPath;
};

// The source of a track file: a file source, or for type 8 the MP3 source. Raises the
// creation errors.
std::unique_ptr<TrackDataSource> CreateTrackSource(const std::string& Path, uint8_t FileType, uint32_t DataOffset,
                                                   uint32_t DataLength);
