#pragma once
// The skin store of the bitmap-skinned controls: a list of bitmaps saved and loaded as
// one stream ("MBML" plain, "MBMC" with each image in compressed blocks), reloaded in
// place so that controls keep their indexes; and the control base that shows an entry
// of a list, with the simplest such control, the glyph image.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/MMObj.h"
#include "core/MMObjVis.h"
#include "core/MMObsrv.h"
#include "rtl/Classes.h"
#include "vcl/Graphics.h"

using TEncodeEvent = TDelegate<void(TObject* Sender, char* Buffer, int32_t Length)>;
using TLoadedEvent = TDelegate<void(TObject* Sender, TBitmap* Bmp)>;

class TMMBitmapList : public TMMNonVisualComponent {
  MM_DECLARE_CLASS(TMMBitmapList, TMMNonVisualComponent)
 public:
  explicit TMMBitmapList(TComponent* AOwner);
  // Tells the observers once that the list is empty.
  ~TMMBitmapList() override;

  void AddObserver(TMMObserver* Observer);
  void RemoveObserver(TMMObserver* Observer);
  // A bracket reports at most one OnChanging at its start and one change (observers,
  // then OnChange) at its end.
  void BeginUpdate();
  void EndUpdate();

  int32_t GetCount() const { return int32_t(FItems.size()); }
  // The entry (owned by the list), its handle type set from HandleType without a report.
  virtual TBitmap* GetBitmap(int32_t Index);
  // The list takes Value over; the entry it replaces is freed unless it is Value itself.
  virtual void SetBitmap(int32_t Index, TBitmap* Value);
  // A copy of Source at Index; the caller keeps Source.
  void Insert(int32_t Index, TBitmap* Source);
  int32_t Add(TBitmap* Source);
  void AddList(TMMBitmapList* List);
  void Delete(int32_t Index);
  void Clear();
  // Nil clears; another list: its entries and Compressed, not HandleType.
  void Assign(TPersistent* Source) override;

  // Replaces all entries.
  void LoadFromStream(TStream* Stream);
  // Loads into the existing entries: the same objects at the same indexes.
  void ReloadFromStream(TStream* Stream);
  void LoadFromFile(const std::string& FileName);
  // The stream must allow seeking back.
  void SaveToStream(TStream* Stream);

  // Limits checked while a list is read, from each picture's header before the picture
  // is made: no side above MaxSide, and no more than MaxPixels in all of the list's
  // pictures. A list beyond them is refused as an invalid stream. 0: no limit.
  void SetReadLimits(int32_t MaxSide, int64_t MaxPixels) {
    FReadMaxSide = MaxSide;
    FReadMaxPixels = MaxPixels;
  }

  bool Compressed() const { return FCompressed; }
  void SetCompressed(bool Value) { FCompressed = Value; }
  TBitmapHandleType HandleType() const { return FHandleType; }
  void SetHandleType(TBitmapHandleType Value) { FHandleType = Value; }

  // One image as chunks of compressed blocks: a total length, then per chunk of up to
  // LZRWChunkSize bytes its block length and block. OnEncode sees each block before it
  // is written (its bytes may change, not their number).
  void CompressStream(TStream* Source, TStream* Dest, int64_t Count);
  // The inverse; OnDecode sees each block before it is decoded. A damaged entry raises
  // EStreamError "Invalid BitmapList stream", a short one EReadError.
  void DecompressStream(TStream* Source, TMemoryStream* Dest);

  TNotifyEvent OnChange;
  TNotifyEvent OnChanging;
  TEncodeEvent OnEncode;
  TEncodeEvent OnDecode;
  TLoadedEvent OnBmpLoaded;

 protected:
  virtual void Changed();
  virtual void Changing();
  virtual void ReadData(TStream* Stream);
  virtual void WriteData(TStream* Stream);
  virtual void SetUpdateState(bool Updating);
  void DefineProperties(TFiler* Filer) override;

 private:
  void ReadList(TStream* Stream, bool InPlace);
  void ReadEntry(TStream* Stream, bool Compressed, TMemoryStream* Image);
  static void LoadEntry(TBitmap* Bitmap, TMemoryStream* Image);
  void ItemChanged(TObject* Sender);
  void CheckIndex(int32_t Index, int32_t Limit) const;

  std::vector<TBitmap*> FItems;
  std::atomic<int32_t> FUpdateCount{0};
  TMMObservable* FObservable = nullptr;
  bool FCompressed = false;
  TBitmapHandleType FHandleType = bmDDB;
  int32_t FReadMaxSide = 0;
  int64_t FReadMaxPixels = 0;
};

// ---------------------------------------------------------------------------------
// Controls showing entries of a list.

// Sent by a control to itself when its transparent colour changes.
inline constexpr UINT MM_TRANSPARENTCHANGED = 45306;

class TMMCustomBitmapListControl : public TMMGraphicControl {
  MM_DECLARE_CLASS(TMMCustomBitmapListControl, TMMGraphicControl)
 public:
  explicit TMMCustomBitmapListControl(TComponent* AOwner);
  ~TMMCustomBitmapListControl() override;

  TMMBitmapList* BitmapList() const { return FBitmapList; }
  // Follows the list through an observer; setting the same list again redraws.
  void SetBitmapList(TMMBitmapList* Value);
  int32_t BitmapIndex() const { return FBitmapIndex; }
  // Values below -1 are stored as -1.
  void SetBitmapIndex(int32_t Value);
  int32_t BitmapBackIndex() const { return FBitmapBackIndex; }
  void SetBitmapBackIndex(int32_t Value);
  // clDefault: the bitmap's own colour (its bottom-left pixel).
  TColor TransparentColor() const { return FTransparentColor; }
  void SetTransparentColor(TColor Value);
  TTransparentMode TransparentMode() const { return FTransparentMode; }
  void SetTransparentMode(TTransparentMode Value);
  int32_t Tag2() const { return FTag2; }
  void SetTag2(int32_t Value) { FTag2 = Value; }

  bool HasBitmap() const;
  // The entry shown, or nil.
  TBitmap* GetBitmap() const;
  virtual TColor GetDefaultTransparentColor();
  virtual TColor GetTransparentColor();
  HPALETTE GetPalette() override;
  void WndProc(TMessage& Message) override;

 protected:
  // The list, the index or the list's content changed.
  virtual void BitmapChanged();
  // What the control shows in the designer without a bitmap: a dotted frame.
  void DrawPlaceholder();
  // CM_DIALOGCHAR: the accelerator of the caption clicks the enabled control; true when it
  // did (the message's Result is then 1).
  bool ClickOnAccel(TMessage& Message);
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  void ListNotify(TObject* Sender, void* Data);

  TMMBitmapList* FBitmapList = nullptr;
  int32_t FBitmapIndex = -1;
  int32_t FBitmapBackIndex = -1;
  TColor FTransparentColor = clDefault;
  TTransparentMode FTransparentMode = tmAuto;
  int32_t FTag2 = 0;
  TMMObserver* FObserver = nullptr;
};

enum TMMGlyphOrientation { goHorizontal, goVertical };
using TMMPaintImage = TDelegate<void(TObject* Sender, TCanvas* Canvas, TRect DstRect, TRect SrcRect)>;

// One glyph of an entry cut into NumGlyphs equal glyphs, stretched over the control.
class TMMBitmapListImage : public TMMCustomBitmapListControl {
  MM_DECLARE_CLASS(TMMBitmapListImage, TMMCustomBitmapListControl)
 public:
  explicit TMMBitmapListImage(TComponent* AOwner);

  int32_t NumGlyphs() const { return FNumGlyphs; }
  // Values below 1 are stored as 1.
  void SetNumGlyphs(int32_t Value);
  TMMGlyphOrientation GlyphOrientation() const { return FGlyphOrientation; }
  void SetGlyphOrientation(TMMGlyphOrientation Value);
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool Value);
  int32_t GlyphIndex() const { return FGlyphIndex; }
  // At run time the glyph is drawn at once.
  void SetGlyphIndex(int32_t Value);

  // Glyph N of the entry (indexes beyond the last give the last, below 0 the first).
  virtual TRect GetGlyphRect(int32_t N);
  // Draws at once on the parent's window instead of invalidating.
  virtual void RedrawNow();

  // Draws the glyph itself (not called at design time).
  TMMPaintImage OnPaint;

 protected:
  virtual void AdjustSize();
  void BitmapChanged() override;
  void Paint() override;
  void DrawImage();

 private:
  int32_t FNumGlyphs = 1;
  TMMGlyphOrientation FGlyphOrientation = goHorizontal;
  bool FAutoSize = false;
  int32_t FGlyphIndex = 0;
};
