/*
 * Keeps an owned list of bitmaps, reads and writes it as one stream, plain or LZRW-packed, and
 * lets graphic controls show entries of it by index. A change to the list or to one of its bitmaps
 * ends in Changed, which tells the observers and then OnChange; an update count folds nested
 * changes into one report. Each control hangs an observer on its list and redraws when told.
 * Redraws may come from other threads, so pictures are replaced and drawn under the lock of the
 * entry's canvas. TMMBitmapListImage adds glyph strips, showing one equal part of the entry at a
 * time.
 */
#include "MMBmpLst.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "MMBmpUtl.h"
#include "MMLZRW.h"
#include "rtl/TypInfo.h"

MM_IMPLEMENT_CLASS_PUBLISHED(TMMBitmapList, P) {
  P.Boolean("Compressed", &TMMBitmapList::Compressed, &TMMBitmapList::SetCompressed).Default(false);
  P.Enum("HandleType", &TMMBitmapList::HandleType, &TMMBitmapList::SetHandleType, {"bmDIB", "bmDDB"},
         "TBitmapHandleType")
      .Default(bmDDB);
}

MM_IMPLEMENT_CLASS_PUBLISHED(TMMCustomBitmapListControl, P) {
  P.Integer("Tag2", &TMMCustomBitmapListControl::Tag2, &TMMCustomBitmapListControl::SetTag2).Default(0);
}

MM_IMPLEMENT_CLASS_PUBLISHED(TMMBitmapListImage, P) {
  P.Object("BitmapList", &TMMBitmapListImage::BitmapList, &TMMBitmapListImage::SetBitmapList);
  P.Integer("BitmapIndex", &TMMBitmapListImage::BitmapIndex, &TMMBitmapListImage::SetBitmapIndex).Default(-1);
  P.Integer("BitmapBackIndex", &TMMBitmapListImage::BitmapBackIndex, &TMMBitmapListImage::SetBitmapBackIndex)
      .Default(-1);
  P.Boolean("AutoSize", &TMMBitmapListImage::AutoSize, &TMMBitmapListImage::SetAutoSize).Default(false);
  P.Integer("NumGlyphs", &TMMBitmapListImage::NumGlyphs, &TMMBitmapListImage::SetNumGlyphs);
  P.Enum("GlyphOrientation", &TMMBitmapListImage::GlyphOrientation, &TMMBitmapListImage::SetGlyphOrientation,
         {"goHorizontal", "goVertical"}, "TMMGlyphOrientation")
      .Default(goHorizontal);
  P.Integer("GlyphIndex", &TMMBitmapListImage::GlyphIndex, &TMMBitmapListImage::SetGlyphIndex).Default(0);
  P.Enum("TransparentMode", &TMMBitmapListImage::TransparentMode, &TMMBitmapListImage::SetTransparentMode,
         {"tmAuto", "tmFixed"}, "TTransparentMode")
      .Default(tmAuto);
  // Kept in the form only while it is fixed.
  P.Integer("TransparentColor", &TMMBitmapListImage::TransparentColor, &TMMBitmapListImage::SetTransparentColor,
            "TColor")
      .Stored([](TMMBitmapListImage* I) { return I->TransparentMode() == tmFixed; });
}

namespace {

constexpr const char* SInvalidBitmapList = "Invalid BitmapList stream";
[[noreturn]] void InvalidList() { throw EStreamError(SInvalidBitmapList); }

// The most a decoded image may hold: the largest picture the bitmap reads, with its
// headers, colour table and a gap before the pixels.
constexpr int64_t MaxImageBytes = TBitmap::MaxPixels * 4 + 14 + 1024 + 1024 + (int64_t(1) << 20);

// The size a BMP file's headers give it, or -1 when they say nothing usable.
// The sides a bitmap file's header gives; false when it has no header of a bitmap.
bool DeclaredImageSides(const uint8_t* P, int64_t N, int64_t& Width, int64_t& Height) {
  // 14 bytes of file header and 16 more reach the end of the furthest field read for the short
  // header, the bit count at offset 28 included.
  if (N < 14 + 16 || P[0] != 'B' || P[1] != 'M') return false;
  const uint32_t HeaderSize = GetLE32(P + 14);
  if (HeaderSize == 12) {
    Width = GetLE16(P + 18);
    Height = int16_t(GetLE16(P + 20));
  } else if (HeaderSize >= 40 && N >= 14 + 40) {
    Width = int32_t(GetLE32(P + 18));
    Height = int32_t(GetLE32(P + 22));
  } else {
    return false;
  }
  // A negative height marks a picture stored top-down. The sides are 64-bit, so even -2147483648
  // can be negated.
  Width = Width < 0 ? -Width : Width;
  Height = Height < 0 ? -Height : Height;
  return true;
}

// Gives the larger of the size field and the end of the pixels, so a size field of 0 does not cut
// a picture short. Rows are padded to 32 bits: 10 by 4 pixels at 24 bits from offset 54 take (240
// + 31) / 32 * 4 = 32 bytes a row, so 54 + 128 = 182.
int64_t DeclaredImageSize(const uint8_t* P, int64_t N) {
  if (N < 14 + 16 || P[0] != 'B' || P[1] != 'M') return -1;
  int64_t FileSize = GetLE32(P + 2), OffBits = GetLE32(P + 10);
  uint32_t HeaderSize = GetLE32(P + 14);
  int64_t Width, Height, Bits;
  if (HeaderSize == 12) {
    Width = GetLE16(P + 18);
    Height = int16_t(GetLE16(P + 20));
    Bits = GetLE16(P + 24);
  } else if (HeaderSize >= 40 && N >= 14 + 40) {
    Width = int32_t(GetLE32(P + 18));
    Height = int32_t(GetLE32(P + 22));
    Bits = GetLE16(P + 28);
  } else {
    return FileSize;
  }
  Height = Height < 0 ? -Height : Height;
  if (Width <= 0 || Bits <= 0 || Bits > 32) return FileSize;
  int64_t Pixels = OffBits + (Width * Bits + 31) / 32 * 4 * Height;
  return std::max(FileSize, Pixels);
}

}  // namespace

// ---------------------------------------------------------------------------------
// The list.

TMMBitmapList::TMMBitmapList(TComponent* AOwner) : TMMNonVisualComponent(AOwner) { FObservable = new TMMObservable; }

// The events are cleared first, so emptying the list no longer calls their handlers; observers are
// still told. FObservable is set to null because controls may yet call RemoveObserver, which then
// does nothing.
TMMBitmapList::~TMMBitmapList() {
  OnChange = nullptr;
  OnChanging = nullptr;
  Clear();
  FObservable->Free();
  FObservable = nullptr;
}

void TMMBitmapList::AddObserver(TMMObserver* Observer) {
  if (FObservable) FObservable->AddObserver(Observer);
}

void TMMBitmapList::RemoveObserver(TMMObserver* Observer) {
  if (FObservable) FObservable->RemoveObserver(Observer);
}

// The count goes up only after SetUpdateState, because Changing reports only while it is 0. Every
// call needs its EndUpdate, on the exception path too.
void TMMBitmapList::BeginUpdate() {
  if (FUpdateCount == 0) SetUpdateState(true);
  ++FUpdateCount;
}

// The count goes down first, so that Changed sees 0 and reports. A call without a BeginUpdate is
// ignored.
void TMMBitmapList::EndUpdate() {
  if (FUpdateCount <= 0) return;
  if (--FUpdateCount == 0) SetUpdateState(false);
}

void TMMBitmapList::SetUpdateState(bool Updating) {
  if (Updating) {
    Changing();
  } else {
    Changed();
  }
}

// Only OnChanging hears of a coming change; observers are told afterwards, by Changed.
void TMMBitmapList::Changing() {
  if (FUpdateCount == 0 && OnChanging) OnChanging(this);
}

void TMMBitmapList::Changed() {
  if (FUpdateCount != 0) return;
  // What an observer does to the list while it is told is not reported again.
  ++FUpdateCount;
  try {
    if (FObservable) FObservable->NotifyObservers(this);
    if (OnChange) OnChange(this);
  } catch (...) {
    // Without this a throwing handler would leave the count raised and the list silent from then
    // on.
    --FUpdateCount;
    throw;
  }
  --FUpdateCount;
}

// Hooked to the OnChange of the bitmaps in the list, so drawing into an entry directly is reported
// as a change of the list.
void TMMBitmapList::ItemChanged(TObject*) { Changed(); }

// Limit is itself allowed: access passes the count less one, insertion the count. In an empty list
// access has the limit -1, so every index fails.
void TMMBitmapList::CheckIndex(int32_t Index, int32_t Limit) const {
  if (Index < 0 || Index > Limit) TList::Error(SListIndexError, Index);
}

// Entries are converted to the list's handle type when first fetched, not when they are added.
TBitmap* TMMBitmapList::GetBitmap(int32_t Index) {
  CheckIndex(Index, GetCount() - 1);
  TBitmap* B = FItems[size_t(Index)];
  // Controls fetch their entries as they draw, also on other threads: an entry of the
  // right type is only read.
  const TBitmapHandleType Want = FHandleType == bmDDB ? bmDDB : bmDIB;
  if (B->HandleType() == Want) return B;
  // The conversion does not alter the picture, so a change event it fires must not reach the
  // observers, who would redraw and fetch the entry again.
  ++FUpdateCount;
  try {
    B->SetHandleType(Want);
  } catch (...) {
    --FUpdateCount;
    throw;
  }
  --FUpdateCount;
  return B;
}

// Takes over Value itself, unlike Insert, which stores a copy; the caller must not free it
// afterwards. The bitmap it replaces is freed, unless it is the same object.
void TMMBitmapList::SetBitmap(int32_t Index, TBitmap* Value) {
  CheckIndex(Index, GetCount() - 1);
  Changing();
  TBitmap* Old = FItems[size_t(Index)];
  FItems[size_t(Index)] = Value;
  if (Value) Value->OnChange = TNotifyEvent(this, &TMMBitmapList::ItemChanged);
  if (Old && Old != Value) {
    // Unhooked before it is freed, so that its end is not reported as a change.
    Old->OnChange = nullptr;
    Old->Free();
  }
  Changed();
}

void TMMBitmapList::Insert(int32_t Index, TBitmap* Source) {
  CheckIndex(Index, GetCount());
  Changing();
  TObjectPtr<TBitmap> B(new TBitmap);
  // The picture is copied before OnChange is hooked up, so the copying itself is not reported.
  // Until release the pointer frees the copy if Assign throws.
  B->Assign(Source);
  B->OnChange = TNotifyEvent(this, &TMMBitmapList::ItemChanged);
  FItems.insert(FItems.begin() + Index, B.release());
  Changed();
}

int32_t TMMBitmapList::Add(TBitmap* Source) {
  int32_t Index = GetCount();
  Insert(Index, Source);
  return Index;
}

void TMMBitmapList::AddList(TMMBitmapList* List) {
  if (!List) return;
  BeginUpdate();
  try {
    // The count is taken once, so a list can be added to itself: 3 entries become 6 and the loop
    // ends.
    const int32_t N = List->GetCount();
    for (int32_t I = 0; I < N; ++I) Add(List->GetBitmap(I));
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TMMBitmapList::Delete(int32_t Index) {
  CheckIndex(Index, GetCount() - 1);
  Changing();
  TBitmap* B = FItems[size_t(Index)];
  // Taken out of the list before it is freed, so the list does not hold a dead pointer.
  FItems.erase(FItems.begin() + Index);
  B->OnChange = nullptr;
  B->Free();
  Changed();
}

void TMMBitmapList::Clear() {
  BeginUpdate();
  try {
    // From the end, so that no entries have to move up; the surrounding update makes it one report
    // for all.
    for (int32_t I = GetCount() - 1; I >= 0; --I) Delete(I);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TMMBitmapList::Assign(TPersistent* Source) {
  if (!Source) {
    Clear();
    return;
  }
  auto* List = dynamic_cast<TMMBitmapList*>(Source);
  if (!List) {
    inherited::Assign(Source);
    return;
  }
  // Clear would otherwise empty the source before it is copied.
  if (List == this) return;
  BeginUpdate();
  try {
    Clear();
    AddList(List);
    // Set directly, as the update already reports the change. The handle type is not taken over.
    FCompressed = List->FCompressed;
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// A plain entry is a 32-bit size and that many bytes; a packed one is left to DecompressStream.
void TMMBitmapList::ReadEntry(TStream* Stream, bool Compressed, TMemoryStream* Image) {
  if (Compressed) {
    DecompressStream(Stream, Image);
  } else {
    int32_t Size = Stream->ReadLongint();
    // Checked against what the stream holds before anything that size is made.
    if (Size < 0 || Size > Stream->Size() - Stream->Position()) throw EReadError(SReadError);
    if (Size > 0) Image->CopyFrom(Stream, Size);  // a count of 0 would copy the whole stream
  }
  // LoadEntry reads from the current position, which stands at the end after the copying.
  Image->SetPosition(0);
}

// An empty picture is stored as an entry of no bytes, and read back as one.
void TMMBitmapList::LoadEntry(TBitmap* Bitmap, TMemoryStream* Image) {
  if (Image->Size() == 0) {
    Bitmap->Assign(nullptr);
  } else {
    Bitmap->LoadFromStream(Image);
  }
}

// The stream holds a four-byte tag, the count and the entries. In place, the existing bitmap
// objects stay and only their pictures change; with 5 entries and 3 in the stream, the last two
// are left alone. On an error the entries read so far remain. The tag decides only how this stream
// is read and does not set FCompressed.
void TMMBitmapList::ReadList(TStream* Stream, bool InPlace) {
  BeginUpdate();
  try {
    if (!InPlace) Clear();
    char Tag[4];
    Stream->ReadBuffer(Tag, 4);
    bool Packed = std::memcmp(Tag, "MBMC", 4) == 0;
    if (!Packed && std::memcmp(Tag, "MBML", 4) != 0) InvalidList();
    const int32_t Count = Stream->ReadLongint();
    int64_t Pixels = 0;
    for (int32_t I = 0; I < Count; ++I) {
      TObjectPtr<TMemoryStream> Image(new TMemoryStream);
      ReadEntry(Stream, Packed, Image.get());
      // Checked on the unpacked headers before a bitmap is built. A limit of 0 is off, and an
      // image without a readable header is left to the bitmap's own loading.
      if (FReadMaxSide > 0 || FReadMaxPixels > 0) {
        int64_t Width = 0, Height = 0;
        if (DeclaredImageSides(static_cast<const uint8_t*>(Image->Memory()), Image->Size(), Width, Height)) {
          if (FReadMaxSide > 0 && (Width > FReadMaxSide || Height > FReadMaxSide)) InvalidList();
          // Summed over the whole stream: with a limit of 2500000, three pictures of 1000 by 1000
          // fail at the third.
          Pixels += Width * Height;
          if (FReadMaxPixels > 0 && Pixels > FReadMaxPixels) InvalidList();
        }
      }
      if (InPlace && I < GetCount()) {
        // Under the entry's canvas lock, which every control holds while it reads the
        // entry: a redraw on another thread sees the old picture or the new one.
        TCanvas* Canvas = FItems[size_t(I)]->Canvas();
        Canvas->Lock();
        try {
          LoadEntry(FItems[size_t(I)], Image.get());
        } catch (...) {
          Canvas->Unlock();
          throw;
        }
        Canvas->Unlock();
      } else {
        // Add stores a copy, so a local bitmap will do, and one that fails to load does not enter
        // the list.
        TBitmap Scratch;
        LoadEntry(&Scratch, Image.get());
        Add(&Scratch);
      }
      if (OnBmpLoaded) OnBmpLoaded(this, GetBitmap(I));
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TMMBitmapList::LoadFromStream(TStream* Stream) { ReadList(Stream, false); }
void TMMBitmapList::ReloadFromStream(TStream* Stream) { ReadList(Stream, true); }

// Reloads in place, so pointers to existing entries stay valid; entries beyond the file's count
// are kept.
void TMMBitmapList::LoadFromFile(const std::string& FileName) {
  TObjectPtr<TFileStream> File(new TFileStream(FileName, fmOpenRead));
  ReloadFromStream(File.get());
}

void TMMBitmapList::SaveToStream(TStream* Stream) {
  BeginUpdate();
  try {
    Stream->WriteBuffer(FCompressed ? "MBMC" : "MBML", 4);
    Stream->WriteLongint(GetCount());
    for (int32_t I = 0; I < GetCount(); ++I) {
      TBitmap* B = GetBitmap(I);
      if (FCompressed) {
        TObjectPtr<TMemoryStream> Image(new TMemoryStream);
        if (!B->Empty()) B->SaveToStream(Image.get());
        Image->SetPosition(0);
        CompressStream(Image.get(), Stream, Image->Size());
      } else {
        // The size is not known yet, so a 0 holds its place and is overwritten afterwards; the
        // stream must be able to seek. With P at 8 and End at 194 the entry is 194 - 8 - 4 = 182
        // bytes, the size field not counted.
        int64_t P = Stream->Position();
        Stream->WriteLongint(0);
        if (!B->Empty()) B->SaveToStream(Stream);
        int64_t End = Stream->Position();
        Stream->SetPosition(P);
        Stream->WriteLongint(int32_t(End - P - 4));
        Stream->SetPosition(End);
      }
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TMMBitmapList::ReadData(TStream* Stream) { LoadFromStream(Stream); }
void TMMBitmapList::WriteData(TStream* Stream) { SaveToStream(Stream); }

void TMMBitmapList::DefineProperties(TFiler* Filer) {
  inherited::DefineProperties(Filer);
  // An empty list writes no "ListItems" at all.
  Filer->DefineBinaryProperty("ListItems", TStreamProc(this, &TMMBitmapList::ReadData),
                              TStreamProc(this, &TMMBitmapList::WriteData), GetCount() > 0);
}

// Writes a total and then blocks, each with its own length in front. The total counts those
// lengths but not itself: blocks of 1000 and 500 bytes give 1508. A Count of 0 writes just the
// total 0, which is how an empty picture is stored.
void TMMBitmapList::CompressStream(TStream* Source, TStream* Dest, int64_t Count) {
  const int64_t P0 = Dest->Position();
  Dest->WriteLongint(0);  // room for the total
  int64_t Total = 0;
  std::unique_ptr<uint8_t[]> In(new uint8_t[LZRWChunkSize]);
  std::unique_ptr<uint8_t[]> Block(new uint8_t[LZRWBufferSize]);
  while (Count > 0) {
    int32_t Got = Source->Read(In.get(), int32_t(std::min<int64_t>(Count, LZRWChunkSize)));
    if (Got <= 0) throw EReadError(SReadError);
    // The input length is passed in 16 bits, so LZRWChunkSize must stay below 65536.
    int32_t Length = LZRWCompress(In.get(), Block.get(), uint16_t(Got));
    Dest->WriteLongint(Length);
    // The length is already written, so a handler may change the bytes in place but not their
    // number.
    if (OnEncode) OnEncode(this, reinterpret_cast<char*>(Block.get()), Length);
    Dest->WriteBuffer(Block.get(), Length);
    Total += Length + 4;
    Count -= Got;
  }
  const int64_t P1 = Dest->Position();
  Dest->SetPosition(P0);
  Dest->WriteLongint(int32_t(Total));
  Dest->SetPosition(P1);
}

void TMMBitmapList::DecompressStream(TStream* Source, TMemoryStream* Dest) {
  int64_t Total = Source->ReadLongint();
  if (Total < 0) InvalidList();  // 0: an empty picture
  std::unique_ptr<uint8_t[]> Block(new uint8_t[LZRWMaxBlock]);
  std::unique_ptr<uint8_t[]> Out(new uint8_t[LZRWChunkSize]);
  // The limit applies to what this call adds, not to bytes Dest already held.
  const int64_t Start = Dest->Size();
  int64_t Limit = MaxImageBytes;
  bool First = true;
  while (Total > 0) {
    int32_t Length = Source->ReadLongint();
    // The length must fit the block buffer and the rest of the total, so Total ends at exactly 0
    // and reading does not run into the next entry.
    if (Length <= 0 || Length > LZRWMaxBlock || int64_t(Length) + 4 > Total) InvalidList();
    Source->ReadBuffer(Block.get(), Length);
    // Comes before the check of the first byte, since the handler may have to undo what OnEncode
    // did to the block.
    if (OnDecode) OnDecode(this, reinterpret_cast<char*>(Block.get()), Length);
    if (Block[0] != 64 && Block[0] != 128) InvalidList();
    uint16_t N = LZRWDecompress(Block.get(), Out.get(), uint16_t(Length));
    if (N == LZRWCorrupt) InvalidList();
    // An image grows no further than its own header says, once that is known.
    if (First) {
      int64_t Declared = DeclaredImageSize(Out.get(), N);
      // The declared size can only lower the limit. With 182 declared, a block that brings the
      // image to 183 bytes is refused before it is written.
      if (Declared > 0) Limit = std::min(Limit, Declared);
      First = false;
    }
    if (Dest->Size() - Start + N > Limit) InvalidList();
    Dest->WriteBuffer(Out.get(), N);
    Total -= int64_t(Length) + 4;
  }
}

// ---------------------------------------------------------------------------------
// The control base.

TMMCustomBitmapListControl::TMMCustomBitmapListControl(TComponent* AOwner) : TMMGraphicControl(AOwner) {
  // Not opaque, so the parent's background is drawn behind the control.
  FControlStyle.Exclude(csOpaque);
  FObserver = new TMMObserver;
  FObserver->OnNotify = TMMObserverNotifyEvent(this, &TMMCustomBitmapListControl::ListNotify);
}

TMMCustomBitmapListControl::~TMMCustomBitmapListControl() {
  // Detached before the observer is freed, or the list would go on to notify a dead object.
  if (FBitmapList) FBitmapList->RemoveObserver(FObserver);
  FBitmapList = nullptr;
  FObserver->Free();
}

void TMMCustomBitmapListControl::ListNotify(TObject*, void*) { BitmapChanged(); }

void TMMCustomBitmapListControl::SetBitmapList(TMMBitmapList* Value) {
  if (FBitmapList) FBitmapList->RemoveObserver(FObserver);
  FBitmapList = Value;
  if (Value) {
    Value->AddObserver(FObserver);
    // Brings the opRemove notice when the list is freed, on which Notification drops the pointer.
    Value->FreeNotification(this);
  }
  BitmapChanged();
}

void TMMCustomBitmapListControl::SetBitmapIndex(int32_t Value) {
  if (Value == FBitmapIndex) return;
  // All negative values mean no bitmap and are stored as -1. There is no upper check here, as the
  // list may still grow; HasBitmap tests the index at each use.
  FBitmapIndex = std::max(Value, -1);
  BitmapChanged();
}

void TMMCustomBitmapListControl::SetBitmapBackIndex(int32_t Value) {
  if (Value == FBitmapBackIndex) return;
  FBitmapBackIndex = std::max(Value, -1);
  Invalidate();
}

// Mode and colour are kept in step here: clDefault goes with tmAuto, any other colour with
// tmFixed. The redraw goes through a message, so a descendant can handle it in its own WndProc.
void TMMCustomBitmapListControl::SetTransparentColor(TColor Value) {
  if (Value == FTransparentColor) return;
  FTransparentMode = Value == clDefault ? tmAuto : tmFixed;
  FTransparentColor = Value;
  Perform(MM_TRANSPARENTCHANGED, 0, 0);
}

void TMMCustomBitmapListControl::SetTransparentMode(TTransparentMode Value) {
  if (Value == FTransparentMode) return;
  // Fixing the mode freezes the colour found at this moment. Without a bitmap that colour is
  // clDefault, so the mode stays tmAuto.
  SetTransparentColor(Value == tmFixed ? GetTransparentColor() : clDefault);
}

bool TMMCustomBitmapListControl::HasBitmap() const {
  return FBitmapList && FBitmapIndex >= 0 && FBitmapIndex < FBitmapList->GetCount();
}

TBitmap* TMMCustomBitmapListControl::GetBitmap() const {
  return HasBitmap() ? FBitmapList->GetBitmap(FBitmapIndex) : nullptr;
}

TColor TMMCustomBitmapListControl::GetDefaultTransparentColor() {
  TBitmap* B = GetBitmap();
  return B ? GetBitmapTransparentColor(B->Handle()) : clDefault;
}

TColor TMMCustomBitmapListControl::GetTransparentColor() {
  if (FTransparentColor == clDefault) return GetDefaultTransparentColor();
  return ColorToRGB(FTransparentColor);
}

HPALETTE TMMCustomBitmapListControl::GetPalette() {
  TBitmap* B = GetBitmap();
  return B ? B->Palette() : nullptr;
}

void TMMCustomBitmapListControl::WndProc(TMessage& Message) {
  if (Message.Msg == MM_TRANSPARENTCHANGED) {
    Invalidate();
    return;
  }
  inherited::WndProc(Message);
}

void TMMCustomBitmapListControl::DrawPlaceholder() {
  FCanvas->Brush()->SetStyle(bsClear);
  FCanvas->Pen()->SetStyle(psDot);
  FCanvas->Pen()->SetColor(clBlack);
  FCanvas->Rectangle(0, 0, Width(), Height());
}

bool TMMCustomBitmapListControl::ClickOnAccel(TMessage& Message) {
  // A disabled control does not claim the key, so it stays free for others.
  if (!Enabled() || !IsAccel(uint32_t(Message.WParam), Caption())) return false;
  Click();
  Message.Result = 1;
  return true;
}

// In the designer a normal refresh is enough. At run time the control paints at once and then
// refreshes, but only when the parent has a window to draw on.
void TMMCustomBitmapListControl::BitmapChanged() {
  if (FComponentState.Contains(csDesigning)) {
    Refresh();
    return;
  }
  TWinControl* P = Parent();
  if (P && P->HandleAllocated()) {
    FCanvas->Lock();
    try {
      Paint();
    } catch (...) {
      // The handle is given back while the canvas is still locked, here as on the normal path, so
      // no other thread can be using it.
      FCanvas->FreeHandle();
      FCanvas->Unlock();
      throw;
    }
    FCanvas->FreeHandle();
    FCanvas->Unlock();
    Refresh();
  }
}

void TMMCustomBitmapListControl::Notification(TComponent* AComponent, TOperation Operation) {
  inherited::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FBitmapList) {
    // The list is going away and has let its observers go already.
    FBitmapList = nullptr;
    BitmapChanged();
  }
}

// ---------------------------------------------------------------------------------
// The glyph image.

TMMBitmapListImage::TMMBitmapListImage(TComponent* AOwner) : TMMCustomBitmapListControl(AOwner) {
  SetBounds(Left(), Top(), 80, 80);
}

void TMMBitmapListImage::SetNumGlyphs(int32_t Value) {
  if (Value == FNumGlyphs) return;
  // At least 1, because the glyph count is a divisor in GetGlyphRect and AdjustSize.
  FNumGlyphs = std::max(Value, 1);
  AdjustSize();
}

void TMMBitmapListImage::SetGlyphOrientation(TMMGlyphOrientation Value) {
  if (Value == FGlyphOrientation) return;
  FGlyphOrientation = Value;
  AdjustSize();
}

void TMMBitmapListImage::SetAutoSize(bool Value) {
  if (Value == FAutoSize) return;
  FAutoSize = Value;
  AdjustSize();
}

void TMMBitmapListImage::SetGlyphIndex(int32_t Value) {
  if (Value == FGlyphIndex) return;
  // Stored as given; GetGlyphRect brings it into range when drawing, so the index may be set
  // before the bitmap or the glyph count.
  FGlyphIndex = Value;
  if (FComponentState.Contains(csDesigning)) {
    Refresh();
  } else {
    RedrawNow();
  }
}

// Cuts the entry into equal parts and holds N to the first or last. A width of 100 with 3 glyphs
// gives parts of 33: N = 2 covers 66 to 99, N = 7 gives the same part, and the last column is not
// used.
TRect TMMBitmapListImage::GetGlyphRect(int32_t N) {
  TBitmap* B = GetBitmap();
  if (!B) return TRect{};
  const int32_t W = B->Width(), H = B->Height();
  // No glyph before the first: a negative index would reach outside the entry.
  const int32_t G = std::max(std::min(N, FNumGlyphs - 1), 0);
  if (FGlyphOrientation == goHorizontal) {
    const int32_t GW = W / FNumGlyphs;
    return TRect{G * GW, 0, (G + 1) * GW, H};
  }
  const int32_t GH = H / FNumGlyphs;
  return TRect{0, G * GH, W, std::min((G + 1) * GH, H)};
}

void TMMBitmapListImage::AdjustSize() {
  // While the form loads, the properties arrive one by one, and a size worked out from half of
  // them would replace the stored one.
  if (FComponentState.Contains(csLoading) || FComponentState.Contains(csReading) ||
      FComponentState.Contains(csDestroying))
    return;
  TBitmap* B = GetBitmap();
  if (B && FAutoSize) {
    const int32_t W = B->Width(), H = B->Height();
    if (FGlyphOrientation == goHorizontal) {
      // More glyphs than pixels would give a side of 0; the control then keeps its present size.
      if (W / FNumGlyphs > 0 && H > 0) SetBounds(Left(), Top(), W / FNumGlyphs, H);
    } else if (H / FNumGlyphs > 0 && W > 0) {
      SetBounds(Left(), Top(), W, H / FNumGlyphs);
    }
  }
  Invalidate();
}

void TMMBitmapListImage::BitmapChanged() { AdjustSize(); }

void TMMBitmapListImage::Paint() { DrawImage(); }

void TMMBitmapListImage::DrawImage() {
  const bool Designing = FComponentState.Contains(csDesigning);
  TBitmap* B = GetBitmap();
  if (B && (Visible() || Designing)) {
    TCanvas* Source = B->Canvas();
    // The same lock ReadList takes while it replaces the picture, so a redraw does not see one
    // half loaded.
    Source->Lock();
    try {
      const TRect Client{0, 0, Width(), Height()};
      // A handler for OnPaint takes over the drawing at run time, and is called with the entry's
      // canvas locked; the designer uses the plain copy.
      if (Designing || !OnPaint) {
        FCanvas->SetCopyMode(cmSrcCopy);
        // The glyph is stretched to the client area when the sizes differ.
        FCanvas->CopyRect(Client, Source, GetGlyphRect(FGlyphIndex));
      } else {
        OnPaint(this, FCanvas, Client, GetGlyphRect(FGlyphIndex));
      }
    } catch (...) {
      Source->Unlock();
      throw;
    }
    Source->Unlock();
  } else if (!B && Designing) {
    DrawPlaceholder();
  }
}

void TMMBitmapListImage::RedrawNow() {
  // Draws straight away instead of invalidating, so a new glyph index does not wait for the next
  // paint message.
  PaintOnParent([this] { DrawImage(); });
}
