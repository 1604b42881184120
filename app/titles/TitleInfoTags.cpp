// Tags: the ID3v1 block and the system's own block at the end of a file, the ID3v2
// tag at its start, and the writes deferred while a file is in use.
//
// ID3v2 frames are read by our own scanner, which sees every frame as the file stores
// it (the genre "(17)Rock" included, which the tag library would already have
// converted); they are written through the platform's tag writer as ID3v2.3.
//
// A write never changes the file where it stands: the new version is a copy beside it
// that replaces it in one step.
#include <algorithm>
#include <cmath>
#include <map>

#include "Global.h"
#include "Id3Extra.h"
#include "Id3v2Frames.h"
#include "Settings.h"
#include "TitleInfo.h"
#include "rtl/SysUtils.h"
#include "rtl/Text.h"
#include "tags/ID3v2Tag.h"
#include "win/Files.h"
#include "win/Library.h"
#include "win/Log.h"

namespace {

// A file opened for reading through the platform, shared with every other reader.
class TReadFile {
 public:
  explicit TReadFile(const std::string& Path) {
    FHandle = CreateFile(Path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    LARGE_INTEGER size{};
    if (FHandle != INVALID_HANDLE_VALUE && GetFileSizeEx(FHandle, &size)) FSize = size.QuadPart;
  }
  ~TReadFile() {
    if (FHandle != INVALID_HANDLE_VALUE) CloseHandle(FHandle);
  }
  TReadFile(const TReadFile&) = delete;
  TReadFile& operator=(const TReadFile&) = delete;
  bool IsOpen() const { return FHandle != INVALID_HANDLE_VALUE; }
  int64_t Size() const { return FSize; }
  // Reads Count bytes at Offset; false on a short read.
  bool ReadAt(int64_t Offset, void* Buffer, DWORD Count) {
    if (!IsOpen() || Offset < 0 || Offset + Count > FSize) return false;
    LARGE_INTEGER to;
    to.QuadPart = Offset;
    if (!SetFilePointerEx(FHandle, to, nullptr, FILE_BEGIN)) return false;
    DWORD got = 0;
    return ReadFile(FHandle, Buffer, Count, &got, nullptr) && got == Count;
  }

 private:
  HANDLE FHandle = INVALID_HANDLE_VALUE;
  int64_t FSize = 0;
};

// A fixed-width field of an 8-bit block: up to its first zero byte, Windows-1252.
std::string FixedText(const uint8_t* Block, size_t Offset, size_t Width) {
  size_t n = 0;
  while (n < Width && Block[Offset + n] != 0) ++n;
  return Win1252ToUtf8(std::string_view(reinterpret_cast<const char*>(Block + Offset), n));
}

// A text for a fixed-width field: Windows-1252, padded with Pad and cut to Width.
void PutFixedText(uint8_t* Block, size_t Offset, size_t Width, const std::string& Text, char Pad) {
  std::string bytes = Utf8ToWin1252(Text);
  for (size_t i = 0; i < Width; ++i) Block[Offset + i] = uint8_t(i < bytes.size() ? bytes[i] : Pad);
}

bool StartsWithTag(const uint8_t* Block) {
  return (Block[0] == 'T' || Block[0] == 't') && (Block[1] == 'A' || Block[1] == 'a') &&
         (Block[2] == 'G' || Block[2] == 'g');
}

// The tempo text of an ID3v2 frame: four or more digits without a decimal mark are
// tenths (the "%.4d" form the system writes); then values above 400 are divided.
float ReadFrameTempo(const std::string& Text) {
  std::string t = Trim(Text);
  if (t.empty()) return 0;
  bool digits = t.size() >= 4 && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
  float value = ReadTempoText(t);
  if (digits) {
    long double whole;
    TFormatSettings settings;
    if (TryStrToFloat(t, whole, settings)) {
      value = float(whole / 10);
      if (value > 400) value /= 10;
      if (value > 400) value /= 10;
    }
  }
  return value;
}

bool WMFAvailable() { return !FindLibraryFile("wmvcore.dll").empty(); }

struct TPending {
  TTAGInfo Tag;
  bool WriteID3v2;
};

std::vector<std::pair<std::string, TPending>>& PendingWrites() {
  static std::vector<std::pair<std::string, TPending>> pending;
  return pending;
}

// Builds the 128-byte ID3v1.1 block.
void BuildID3v1(const TTAGInfo& Tag, uint8_t* Block) {
  std::fill(Block, Block + ID3v1Size, uint8_t(0));
  Block[0] = 'T';
  Block[1] = 'A';
  Block[2] = 'G';
  PutFixedText(Block, 3, 30, Tag.Title, ' ');
  PutFixedText(Block, 33, 30, Tag.Artist, ' ');
  PutFixedText(Block, 63, 30, Tag.Album, ' ');
  PutFixedText(Block, 93, 4, Tag.Year, ' ');
  PutFixedText(Block, 97, 28, Tag.Comment, ' ');
  Block[125] = 0;
  Block[126] = Tag.Track >= 1 && Tag.Track <= 255 ? uint8_t(Tag.Track) : 0;
  Block[127] = uint8_t(GenreIndex(Tag.Genre));
}

// Number of trailing ID3v1 blocks.
int32_t CountID3v1Blocks(TReadFile& File) {
  int32_t count = 0;
  uint8_t head[3];
  for (int64_t end = File.Size(); end >= ID3v1Size; end -= ID3v1Size) {
    if (!File.ReadAt(end - ID3v1Size, head, 3) || !StartsWithTag(head)) break;
    ++count;
  }
  return count;
}

// Replaces the ID3v1 blocks at the end of a file by one new block.
bool WriteID3v1Blocks(const std::string& Path, int64_t Size, int32_t Blocks, const uint8_t* Block) {
  HANDLE file =
      CreateFile(Path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER to;
  to.QuadPart = Size - int64_t(Blocks) * ID3v1Size;
  DWORD written = 0;
  bool ok = SetFilePointerEx(file, to, nullptr, FILE_BEGIN) && (Blocks <= 1 || SetEndOfFile(file)) &&
            WriteFile(file, Block, ID3v1Size, &written, nullptr) && written == ID3v1Size;
  CloseHandle(file);
  return ok;
}

bool IsRiffFile(const std::string& Path) {
  TReadFile file(Path);
  char head[4];
  return file.ReadAt(0, head, 4) && std::string(head, 4) == "RIFF";
}

// The ID3v2 part of a write, on a file of our own.
bool WriteID3v2Tag(const std::string& Path, const TTAGInfo& Tag) {
  std::vector<TID3v2NewFrame> frames;
  auto text = [&](const char* Id, const std::string& Value) {
    if (!Value.empty()) frames.push_back(TID3v2NewFrame{Id, Value, "", ""});
  };
  text("TIT2", Tag.Title);
  text("TPE1", Tag.Artist);
  text("TALB", Tag.Album);
  text("TIT3", Tag.Version);
  text("TDRC", Tag.Year);
  text("COMM", Tag.Comment);
  text("TCON", Tag.Genre);
  if (Tag.Track >= 0) text("TRCK", std::to_string(Tag.Track));
  if (Tag.BPM > 0) text("TBPM", Format("%.4d", {TVarRec(int32_t(Round(Tag.BPM * 10.0L)))}));
  // The private frame is kept: it may carry the track list of a whole CD.
  TID3v2Frames old;
  if (ReadID3v2Frames(Path, old))
    for (const TID3v2Frame& frame : old.Frames)
      if (frame.Id == "PRIV" && !frame.Owner.empty()) {
        frames.push_back(TID3v2NewFrame{"PRIV", "", Utf8Copy(frame.Owner, 1, 30), frame.Data});
        break;
      }
  return ReplaceID3v2Frames(Path, frames);
}

}  // namespace

bool ReadWMATags(const std::string& Path) {
  (void)Path;
  return false;
}

bool ReadTags(const std::string& Path, TTAGInfo& Tag) {
  Tag.Track = 0;
  Tag.Genre.clear();
  Tag.BPM = 0;
  Tag.DiscID = 0;
  if (!FileExists(Path)) return false;
  bool result = false;
  TReadFile file(Path);
  uint8_t head[10];
  bool headRead = file.ReadAt(0, head, 10);
  bool hasID3v2 = !headRead || (head[0] == 'I' && head[1] == 'D' && head[2] == '3');
  uint8_t v1[ID3v1Size];
  if (file.Size() >= ID3v1Size && file.ReadAt(file.Size() - ID3v1Size, v1, ID3v1Size) && StartsWithTag(v1)) {
    Tag.Title = CleanTagField(FixedText(v1, 3, 30));
    Tag.Artist = CleanTagField(FixedText(v1, 33, 30));
    Tag.Album = CleanTagField(FixedText(v1, 63, 30));
    Tag.Year = CleanTagField(FixedText(v1, 93, 4));
    Tag.Comment = CleanTagField(FixedText(v1, 97, 28));
    int32_t track = int32_t(v1[125]) | int32_t(v1[126]) << 8;
    if (v1[125] == 0 && v1[126] != 0)
      Tag.Track = v1[126];  // ID3v1.1
    else if (track >= 1 && track <= 99 && track != 0x2020)
      Tag.Track = int16_t(track);
    else
      Tag.Track = int16_t(StrToIntDef(Utf8Copy(Tag.Comment, 1, 2), 0));
    if (v1[127] <= 125) Tag.Genre = GenreNames[v1[127]];
    uint8_t own[OwnTagSize];
    if (file.Size() >= ID3v1Size + OwnTagSize && file.ReadAt(file.Size() - ID3v1Size - OwnTagSize, own, OwnTagSize)) {
      std::string magic = UpperCase(std::string(reinterpret_cast<const char*>(own), 6));
      if (magic == "QVTAG0" || magic == "KRVTG0") {
        Tag.BPM = float((int32_t(own[14]) | int32_t(own[15]) << 8) * 0.01);
        Tag.Version = CleanTagField(FixedText(own, 18, 30));
      }
    }
    result = true;
  }
  if (IsWMAFile(Path) && WMFAvailable()) return ReadWMATags(Path);
  if (!hasID3v2) return result;
  try {
    TID3v2Frames frames;
    if (!ReadID3v2Frames(file.IsOpen() ? Path : std::string(), frames)) return result;
    auto text = [&](const char* Id) { return CleanTagField(CleanTagText(Utf8Copy(frames.Text(Id), 1, 1024))); };
    auto take = [&](std::string& Field, const std::string& Value) {
      if (!Value.empty()) Field = Value;
    };
    take(Tag.Title, text("TIT2"));
    take(Tag.Artist, text("TPE1"));
    if (Tag.Artist.empty()) take(Tag.Artist, text("TPE2"));
    take(Tag.Album, text("TALB"));
    take(Tag.Year, text(frames.MajorVersion >= 4 ? "TDRC" : "TYER"));
    if (Tag.Year.empty()) take(Tag.Year, text(frames.MajorVersion >= 4 ? "TDOR" : "TORY"));
    take(Tag.Version, text("TIT3"));
    take(Tag.Comment, text("COMM"));
    std::string track = text("TRCK");
    if (!track.empty()) {
      // "3/12": the track of a set.
      std::string number = track.substr(0, track.find('/'));
      Tag.Track = int16_t(std::clamp(StrToIntDef(Trim(number), -1), -32768, 32767));
    }
    std::string tempo = text("TBPM");
    if (!tempo.empty()) {
      float bpm = ReadFrameTempo(tempo);
      if (bpm != 0 && std::isfinite(bpm)) Tag.BPM = bpm;
    }
    if (frames.Has("TCON")) {
      std::string genre = text("TCON");
      size_t close = genre.find(')');
      if (close != std::string::npos) genre = CleanTagField(genre.substr(close + 1));
      Tag.Genre = genre;
    }
    result = !Tag.Title.empty() || !Tag.Artist.empty();
  } catch (...) {
  }
  return result;
}

bool WriteTags(const std::string& Path, const TTAGInfo& Tag, bool WriteID3v2) {
  std::string path = NativeListPath(Path);
  if (!FileExists(path)) return false;
  if (!IsRemovableMediaPath(path)) {
    DWORD attributes = GetFileAttributes(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
      SetFileAttributes(path.c_str(), (attributes & ~FILE_ATTRIBUTE_READONLY) | FILE_ATTRIBUTE_ARCHIVE);
  }
  if (IsFileInUse(path)) {
    QueueTagWrite(path, Tag, WriteID3v2);
    return true;
  }
  uint8_t block[ID3v1Size];
  BuildID3v1(Tag, block);
  int32_t blocks;
  int64_t size;
  {
    TReadFile file(path);
    if (!file.IsOpen()) return false;
    blocks = CountID3v1Blocks(file);
    size = file.Size();
  }
  bool id3v2 = WriteID3v2 && !IsRiffFile(path);
  TFileReplacement copy;
  bool ok = copy.BeginCopy(path, path) && WriteID3v1Blocks(copy.TempName(), size, blocks, block) &&
            (!id3v2 || WriteID3v2Tag(copy.TempName(), Tag)) && copy.Commit();
  if (!ok) LogMessage("Tags: unable to write the tags of " + path);
  return ok;
}

void QueueTagWrite(const std::string& Path, const TTAGInfo& Tag, bool WriteID3v2) {
  auto& pending = PendingWrites();
  for (auto& entry : pending)
    if (SameListPath(entry.first, Path)) {
      entry.second = TPending{Tag, WriteID3v2};
      return;
    }
  pending.emplace_back(Path, TPending{Tag, WriteID3v2});
}

void FlushPendingTagWrites() {
  auto& pending = PendingWrites();
  for (size_t i = pending.size(); i-- > 0;) {
    if (IsFileInUse(pending[i].first)) continue;
    auto entry = pending[i];
    if (WriteTags(entry.first, entry.second.Tag, entry.second.WriteID3v2))
      pending.erase(pending.begin() + std::ptrdiff_t(i));
  }
}

void SaveFileInfoTags(const TAudioFileInfo& Info) {
  if (!AppSettings.SaveID3Tags) return;
  TTAGInfo tag;
  tag.Title = Info.Title;
  tag.Artist = Info.Artist;
  tag.Version = Info.Version;
  tag.Album = Info.Album;
  tag.Year = Info.Year;
  tag.Comment = Info.Comment;
  tag.Track = int16_t(std::clamp(Info.Track, -32768, 32767));
  tag.Genre = Info.Genre;
  tag.BPM = Info.BPM;
  tag.DiscID = Info.DiscID;
  WriteTags(Info.FileName, tag, AppSettings.WriteID3v2Tags);
}
