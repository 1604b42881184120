#pragma once
// The component set's window-less tool button: it latches down within a group (at most
// one button of a group down), shows a glyph with up to four state images and a caption
// laid out around it, and draws a raised or etched face and a checkered latched face.
// The state images of all buttons whose glyph cells have one size share one image list,
// handed out by a global cache.
//
// Threads: the GUI thread.
#include <cstdint>
#include <vector>

#include "core/MMObjVis.h"
#include "vcl/Buttons.h"
#include "vcl/ImgList.h"

// The layouts, the states (whose numbers are the glyph cells) and the glyph counts are
// the platform's speed button's.
enum TBevelStyle { bsLowered, bsRaised };

// Image slots in use.
class TBitPool : public TBits {
 public:
  // The first free slot, marked used.
  int32_t TakeSlot();
};

// The images of one cell size; freed slots are used again before the list grows.
class TGlyphList : public TImageList {
  MM_DECLARE_CLASS(TGlyphList, TImageList)
 public:
  TGlyphList(int32_t AWidth, int32_t AHeight);
  int32_t AddImage(TBitmap* Image, TBitmap* Mask);
  int32_t AddMaskedImage(TBitmap* Image, TColor MaskColor);
  void FreeSlot(int32_t Index);
  // Slots in use.
  int32_t UsedCount() const { return FCount; }

 private:
  int32_t TakeSlot();
  TBitPool FUsed;
  int32_t FCount = 0;
};

class TGlyphCache {
 public:
  ~TGlyphCache();
  // The last-added list of this image size, made when there is none.
  TGlyphList* ListForSize(int32_t Width, int32_t Height);
  // Frees the list when no slot of it is in use.
  void GiveBack(TGlyphList* List);
  bool IsEmpty() const { return FLists.empty(); }
  int32_t Count() const { return int32_t(FLists.size()); }

 private:
  std::vector<TGlyphList*> FLists;
};

// The global glyph cache; null while none exists.
TGlyphCache* GlyphCache();

class TButtonGlyph {
 public:
  TButtonGlyph();
  ~TButtonGlyph();

  TBitmap* Glyph() const { return FGlyph; }
  // A copy of Bitmap; its transparent colour, and its cell count when its width is a
  // multiple of its height (1 above 4 cells).
  void SetGlyph(TBitmap* Bitmap);
  TNumGlyphs NumGlyphs() const { return FNumGlyphs; }
  void SetNumGlyphs(TNumGlyphs Value);
  TColor TransparentColor() const { return FTransparentColor; }
  // Gives every state image back; they are made again when drawn.
  void DropImages();
  // The image index of a state, made on demand (-1 without a glyph).
  int32_t MakeStateImage(TButtonState State);
  TGlyphList* GlyphList() const { return FGlyphList; }
  // Lays out glyph and caption in Client and draws them.
  void Draw(TCanvas* Canvas, const TRect& Client, const std::string& Caption, TButtonLayout Layout, int32_t Margin,
            int32_t Spacing, TButtonState State);
  // The glyph's position and the text rectangle for that layout.
  void Layout(TCanvas* Canvas, const TRect& Client, const std::string& Caption, TButtonLayout Layout, int32_t Margin,
              int32_t Spacing, TPoint& GlyphPos, TRect& TextBounds);

  TNotifyEvent OnChange;

 private:
  void SourceChanged(TObject* Sender);

  TBitmap* FGlyph = nullptr;
  TGlyphList* FGlyphList = nullptr;
  int32_t FIndexes[4] = {-1, -1, -1, -1};
  TColor FTransparentColor = clOlive;
  TNumGlyphs FNumGlyphs = 1;
};

class TMMSpeedButton : public TMMGraphicControl {
  MM_DECLARE_CLASS(TMMSpeedButton, TMMGraphicControl)
 public:
  explicit TMMSpeedButton(TComponent* AOwner);
  ~TMMSpeedButton() override;

  bool AllowAllUp() const { return FAllowAllUp; }
  void SetAllowAllUp(bool Value);
  int32_t GroupIndex() const { return FGroupIndex; }
  void SetGroupIndex(int32_t Value);
  bool Down() const { return FDown; }
  void SetDown(bool Value);
  TBitmap* Glyph() const { return FButtonGlyph->Glyph(); }
  void SetGlyph(TBitmap* Value);
  TButtonLayout Layout() const { return FLayout; }
  void SetLayout(TButtonLayout Value);
  int32_t Margin() const { return FMargin; }
  // -1 centres glyph and caption; below -1 is refused.
  void SetMargin(int32_t Value);
  TNumGlyphs NumGlyphs() const { return FButtonGlyph->NumGlyphs(); }
  void SetNumGlyphs(TNumGlyphs Value);
  int32_t Spacing() const { return FSpacing; }
  void SetSpacing(int32_t Value);
  // The face when not pressed (this takes the place of the base's bevel object).
  TBevelStyle BevelStyle() const { return FBevelStyle; }
  void SetBevelStyle(TBevelStyle Value);
  TColor DownColor() const { return FDownColor; }
  void SetDownColor(TColor Value);
  TColor BevelColor() const { return FBevelColor; }
  void SetBevelColor(TColor Value);
  TButtonState State() const { return FState; }
  TButtonGlyph* ButtonGlyph() const { return FButtonGlyph; }
  HPALETTE GetPalette() override;
  void Click() override;

 protected:
  void Paint() override;
  void WndProc(TMessage& Message) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  // Glyph and caption into Rect with the button's state (the faces of descendants use it).
  void DrawContents(TCanvas* Canvas, const TRect& Rect);
  void UpdateExclusive();
  // A disabled button paints as Disabled (and lets go of a drag); an enabled one not.
  void StateForPaint();

  TButtonState FState = bsUp;
  bool FDragging = false;

 private:
  void GlyphChanged(TObject* Sender);
  bool Inside(int32_t X, int32_t Y);

  TButtonGlyph* FButtonGlyph = nullptr;
  bool FAllowAllUp = false;
  int32_t FGroupIndex = 0;
  bool FDown = false;
  TButtonLayout FLayout = blGlyphLeft;
  int32_t FMargin = -1;
  int32_t FSpacing = 4;
  TBevelStyle FBevelStyle = bsRaised;
  TColor FDownColor = clWhite;
  TColor FBevelColor = clBlack;
};
