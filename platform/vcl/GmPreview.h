#pragma once
// The print preview of the component pack: a list of pages, each the recorded drawing
// of a canvas in hundredths of a millimetre; margins, a header and a footer band that
// the preview draws on every page itself; A4 paper in either orientation; zoom; and
// printing all pages or a range through the printer (vcl/Printers.h).
//
// Header and footer captions may hold the fields "{PAGE}", "{NUMPAGES}", "{DATE}"
// ("dd-mmm-yyyy", English month abbreviations) and "{TIME}" ("hh:nn").
//
// Threads: the main thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vcl/Controls.h"
#include "vcl/Graphics.h"

enum TGmOrientation { gmPortrait, gmLandscape };
enum TGmAlignment { gmLeftJustify, gmCenter, gmRightJustify };

// A font as the page keeps it.
struct TGmFontRecord {
  std::string Name = "Arial";
  int32_t Size = 10;  // points
  TColor Color = clBlack;
  TFontStyles Style;
  int32_t PixelsPerInch = ScreenPixelsPerInch;
  bool operator==(const TGmFontRecord& O) const {
    return Name == O.Name && Size == O.Size && Color == O.Color && Style == O.Style && PixelsPerInch == O.PixelsPerInch;
  }
};

// One recorded drawing step.
struct TGmDrawOp {
  enum TKind { FillRect, Line, TextOut, TextBox } Kind = FillRect;
  TRect Rect{};          // FillRect, TextBox (the clip); Line: from left/top to right/bottom
  int32_t X = 0, Y = 0;  // TextOut, TextBox: where the text starts
  std::string Text;
  std::shared_ptr<const TGmFontRecord> Font;  // text: shared by the steps drawn in one font
  TColor PenColor = clBlack;
  TColor BrushColor = clWhite;
};

struct TGmPage {
  std::vector<TGmDrawOp> Ops;
};

// A font's record, and a font made like a record.
TGmFontRecord GmFontRecordOf(const TFont* Font);
void GmApplyFont(TFont* Font, const TGmFontRecord& Record);

// Text sizes in hundredths of a millimetre, measured with the drawing layer's fonts.
int32_t GmTextWidth(const TGmFontRecord& Font, const std::string& Text);
int32_t GmTextHeight(const TGmFontRecord& Font, const std::string& Text);
// "{PAGE}", "{NUMPAGES}", "{DATE}" and "{TIME}" put in.
std::string GmExpandFields(const std::string& Caption, int32_t Page, int32_t NumPages);

class TGmPreview;

// The canvas of the current page: what is drawn is recorded on it.
class TGmCanvas {
 public:
  explicit TGmCanvas(TGmPreview* Owner) : FOwner(Owner) {}
  TGmFontRecord& Font() { return FFont; }
  TColor PenColor() const { return FPenColor; }
  void SetPenColor(TColor Value) { FPenColor = Value; }
  TColor BrushColor() const { return FBrushColor; }
  void SetBrushColor(TColor Value) { FBrushColor = Value; }
  void FillRect(const TRect& R);
  void Line(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
  // Transparent text with its top-left corner at X, Y.
  void TextOut(int32_t X, int32_t Y, const std::string& Text);
  // Transparent text at X, Y clipped to R.
  void TextBox(const TRect& R, int32_t X, int32_t Y, const std::string& Text);
  int32_t TextWidth(const std::string& Text) const { return GmTextWidth(FFont, Text); }
  int32_t TextHeight(const std::string& Text) const { return GmTextHeight(FFont, Text); }

 private:
  void Record(TGmDrawOp Op);
  std::shared_ptr<const TGmFontRecord> SharedFont();
  TGmPreview* FOwner;
  TGmFontRecord FFont;
  std::shared_ptr<const TGmFontRecord> FShared;
  TColor FPenColor = clBlack;
  TColor FBrushColor = clWhite;
};

class TGmMargins {
 public:
  int32_t Left = 1500, Top = 2000, Right = 1500, Bottom = 2500;
  bool Show = true;
  TColor PenColor = clSilver;
  TPenStyle PenStyle = psDot;
};

class TGmHeaderFooter {
 public:
  bool Visible = false;
  std::string Caption;
  TGmAlignment Alignment = gmLeftJustify;
  TGmFontRecord Font{"Tahoma", 14, clBlack, {}, ScreenPixelsPerInch};
  bool ShowLine = true;
  TColor PenColor = clBlack;
  int32_t PenWidth = 1;
  // The band's height: a blank in its font.
  int32_t TextHeight() const { return GmTextHeight(Font, " "); }
};

using TGmPageChangeEvent = TDelegate<void(TObject* Sender, int32_t Page)>;
using TGmZoomEvent = TDelegate<void(TObject* Sender, int32_t Zoom)>;

class TGmPreview : public TCustomControl {
  MM_DECLARE_CLASS(TGmPreview, TCustomControl)
 public:
  explicit TGmPreview(TComponent* AOwner);
  ~TGmPreview() override;

  void Clear();
  // Adds a page after the last and makes it current.
  void NewPage();
  int32_t NumPages() const { return int32_t(FPages.size()); }
  // 1-based; 0 without pages.
  int32_t CurrentPage() const { return FCurrent + 1; }
  void SetCurrentPage(int32_t Value);
  void FirstPage() { SetCurrentPage(1); }
  void PrevPage() { SetCurrentPage(CurrentPage() - 1); }
  void NextPage() { SetCurrentPage(CurrentPage() + 1); }
  void LastPage() { SetCurrentPage(NumPages()); }
  const TGmPage& Page(int32_t Index) const { return FPages.at(size_t(Index - 1)); }
  TGmCanvas* Canvas() { return &FCanvas; }

  TGmMargins& Margins() { return FMargins; }
  TGmHeaderFooter& Header() { return FHeader; }
  TGmHeaderFooter& Footer() { return FFooter; }
  TGmOrientation Orientation() const { return FOrientation; }
  void SetOrientation(TGmOrientation Value);
  // A4 in the orientation, hundredths of a millimetre.
  int32_t PageWidth() const { return FOrientation == gmPortrait ? 21000 : 29700; }
  int32_t PageHeight() const { return FOrientation == gmPortrait ? 29700 : 21000; }
  const std::string& Title() const { return FTitle; }
  void SetTitle(const std::string& Value) { FTitle = Value; }

  // Percent, 20 to 400 in steps of 10.
  int32_t Zoom() const { return FZoom; }
  void SetZoom(int32_t Value);
  void ZoomIn() { SetZoom(FZoom + 10); }
  void ZoomOut() { SetZoom(FZoom - 10); }
  void FitToPage();
  void FitToWidth();

  // Repainting held while updates nest.
  void BeginUpdate() { ++FUpdating; }
  void EndUpdate();
  bool Updating() const { return FUpdating > 0; }

  // Prints pages From..To (1-based, limited to the pages there are) through the printer.
  void Print();
  void PrintRange(int32_t From, int32_t To);

  TGmPageChangeEvent OnPageChange;
  TGmZoomEvent OnZoom;

 protected:
  void Paint() override;

 private:
  friend class TGmCanvas;
  std::vector<TGmPage> FPages;
  int32_t FCurrent = -1;
  TGmCanvas FCanvas{this};
  TGmMargins FMargins;
  TGmHeaderFooter FHeader, FFooter;
  TGmOrientation FOrientation = gmPortrait;
  std::string FTitle;
  int32_t FZoom = 90;
  int32_t FUpdating = 0;
};
