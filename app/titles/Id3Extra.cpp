/*
 * Builds, checks, stores and reads the track list block of a CD image file. BuildTrackListBlock
 * lays titles and start times out as bytes, WriteTrackListBlock puts them into a private ID3v2
 * frame, and ReadTrackListBlock finds that frame again by its owner. TrackListEntries turns a
 * block back into records. Reading and unpacking both depend on IsValidTrackListBlock, so the
 * offsets used after it stay inside the data.
 */
#include "Id3Extra.h"

#include <algorithm>
#include <cmath>

#include "Id3v2Frames.h"
#include "TitleInfo.h"
#include "rtl/Classes.h"
#include "rtl/SysUtils.h"
#include "rtl/Text.h"
#include "tags/ID3v2Tag.h"
#include "win/Files.h"
#include "win/Log.h"

namespace {

void Put32(TTrackListBlock& B, size_t At, int32_t V) {
  for (int i = 0; i < 4; ++i) B[At + size_t(i)] = uint8_t(uint32_t(V) >> (8 * i));
}
int32_t Get32(const uint8_t* P) {
  return int32_t(uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 | uint32_t(P[3]) << 24);
}
// Copies at most Width bytes and adds no terminator: the zeros already in the block end a shorter
// text, and GetText stops at Width for one that fills its field.
void PutText(TTrackListBlock& B, size_t At, size_t Width, const std::string& Text) {
  std::string bytes = Utf8ToWin1252(Text);
  std::copy_n(bytes.begin(), std::min(bytes.size(), Width), B.begin() + std::ptrdiff_t(At));
}
std::string GetText(const uint8_t* P, size_t Width) {
  size_t n = 0;
  while (n < Width && P[n]) ++n;
  return Win1252ToUtf8(std::string_view(reinterpret_cast<const char*>(P), n));
}

bool IsOurOwner(const std::string& Owner) { return LowerCase(Owner) == LowerCase(ExtraDataOwner); }

}  // namespace

bool IsValidTrackListBlock(const std::string& Data) {
  if (Data.size() < size_t(TrackListHeaderSize)) return false;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(Data.data());
  // 64-bit values keep the product below from overflowing for a huge count. Two tracks need 12 + 3
  // * 208 = 636 bytes; bytes beyond the stated size are accepted.
  int64_t size = Get32(p), count = Get32(p + 8);
  if (count < 0) return false;
  return size == TrackListHeaderSize + (count + 1) * TrackListEntrySize && size <= int64_t(Data.size());
}

PTrackListBlock BuildTrackListBlock(TStrings* Lines, const std::vector<int32_t>& TrackStarts) {
  int32_t n = Lines ? Lines->Count() : 0;
  auto block = std::make_unique<TTrackListBlock>(size_t(TrackListHeaderSize + (n + 1) * TrackListEntrySize), 0);
  Put32(*block, 0, int32_t(block->size()));
  Put32(*block, 4, 1);
  Put32(*block, 8, n);
  for (int32_t i = 0; i < n; ++i) {
    size_t at = size_t(TrackListHeaderSize + i * TrackListEntrySize);
    std::string line = Lines->Strings(i);
    // A track without a start counts as frame 150, which gives 0 ms. A start of 4700 leaves 4550
    // frames: 1 minute, 0 seconds and 50 frames, so 60667 ms.
    int32_t frames = (size_t(i) < TrackStarts.size() ? TrackStarts[size_t(i)] : 150) - 150;
    int32_t m = frames / (75 * 60), s = frames / 75 % 60, f = frames % 75;
    Put32(*block, at, i);
    Put32(*block, at + 4, m * 60000 + s * 1000 + int32_t(Round(f * 13.3333L)));
    PutText(*block, at + 8, 80, Utf8Copy(ListLineArtist(line), 1, 80));
    PutText(*block, at + 88, 80, Utf8Copy(ListLineTitle(line), 1, 80));
    PutText(*block, at + 168, 40, Utf8Copy(ListLineVersion(line), 1, 40));
  }
  return block;
}

std::vector<TTrackListEntry> TrackListEntries(const TTrackListBlock& Block) {
  std::vector<TTrackListEntry> entries;
  std::string data(Block.begin(), Block.end());
  if (!IsValidTrackListBlock(data)) return entries;
  int32_t count = Get32(Block.data() + 8);
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* p = Block.data() + TrackListHeaderSize + i * TrackListEntrySize;
    entries.push_back(
        TTrackListEntry{Get32(p), Get32(p + 4), GetText(p + 8, 80), GetText(p + 88, 80), GetText(p + 168, 40)});
  }
  return entries;
}

bool WriteTrackListBlock(const TTrackListBlock* Block, const std::string& Path) {
  if (!Block || Block->size() < size_t(TrackListHeaderSize) || !FileExists(Path)) return false;
  // The tag is written into a copy beside the file, which then replaces it in one step.
  size_t size = std::min<size_t>(Block->size(), size_t(uint32_t(Get32(Block->data()))));
  TFileReplacement copy;
  bool ok = copy.BeginCopy(Path, Path) &&
            SetID3v2PrivateFrame(copy.TempName(), ExtraDataOwner,
                                 std::string(reinterpret_cast<const char*>(Block->data()), size)) &&
            copy.Commit();
  if (!ok) LogMessage("Tags: unable to write the track list of " + Path);
  return ok;
}

PTrackListBlock ReadTrackListBlock(const std::string& Path) {
  TID3v2Frames frames;
  if (!ReadID3v2Frames(Path, frames)) return nullptr;
  for (const TID3v2Frame& frame : frames.Frames) {
    // The first frame with our owner decides: if its data is invalid, later frames are not tried.
    if (frame.Id != "PRIV" || !IsOurOwner(frame.Owner)) continue;
    if (frame.Data.empty() || !IsValidTrackListBlock(frame.Data)) return nullptr;
    size_t size = size_t(uint32_t(Get32(reinterpret_cast<const uint8_t*>(frame.Data.data()))));
    return std::make_unique<TTrackListBlock>(frame.Data.begin(), frame.Data.begin() + std::ptrdiff_t(size));
  }
  return nullptr;
}

void FreeTrackListBlock(PTrackListBlock& Block) { Block.reset(); }
