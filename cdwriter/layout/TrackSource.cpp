#include "layout/TrackSource.h"

#include "frame/FileHelpers.h"
#include "frame/MsgVec.h"

FileTrackSource::FileTrackSource(const std::string& Path, uint32_t DataOffset) : FPath(Path) {
  FFile = FileHelpers::OpenForRead(Path);
  if (!FFile) ThrowMsgVec(-108, {Path});
  if (DataOffset && !FileHelpers::SeekFromStart(FFile, DataOffset)) {
    Close();
    ThrowMsgVec(-112);
  }
}

FileTrackSource::~FileTrackSource() { Close(); }

int32_t FileTrackSource::Read(void* Buffer, uint32_t Count) { return FileHelpers::ReadFully(FFile, Buffer, Count); }

int32_t FileTrackSource::Close() {
  FileHelpers::CloseFile(FFile);
  FFile = nullptr;
  return 1;
}

bool FileTrackSource::SeekAbsolute(int64_t Offset) { return FileHelpers::SeekFromStart(FFile, Offset) == 1; }
bool FileTrackSource::SeekRelative(int64_t Offset) { return FileHelpers::SeekFromCurrent(FFile, Offset) == 1; }
bool FileTrackSource::SeekFromEnd(int64_t Offset) { return FileHelpers::SeekFromEnd(FFile, Offset) == 1; }
uint32_t FileTrackSource::Size() { return FFile ? FileHelpers::FileSize(FFile) : 0; }

std::unique_ptr<TrackDataSource> CreateTrackSource(const std::string& Path, uint8_t FileType, uint32_t DataOffset,
                                                   uint32_t) {
  // MP3 tracks are decoded by the MP3 source, which comes with the decoder.
  if (FileType == tfMp3) ThrowMsgVec(-104);
  return std::make_unique<FileTrackSource>(Path, DataOffset);
}
