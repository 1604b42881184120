#pragma once
// The main window's skin painter: the drawing handlers of its drawn controls (the strips'
// backgrounds, level bars, spectrum bars and scale, oscilloscope lines, preload gauges, the
// equaliser's curve, the gain bars and the clock's face), the painters of its panels,
// images, LED digits and sliders over the skin's pictures (which other skinned windows
// borrow with their own picture list), the skin's pictures put on the controls, and the
// cross-fade panel's places. Drawing handlers run on the thread that redraws the control
// (mostly the display timer's).
#include <cstdint>
#include <memory>
#include <vector>

#include "Deck.h"
#include "WindowPort.h"
#include "vcl/Graphics.h"

class TBitmap;
class TCanvas;
class TForm;
class TMMBitmapList;
class TMMDIBCanvas;
class TObject;

// What the painter asks of the window beyond the window port: the window itself (its
// controls take the skin's pictures, and it repaints), the skin's picture list, the
// layout's scale, the decks' views (their digits, title lines and spectrum modes) and the
// equaliser's curve.
class TSkinPainterHost {
 public:
  virtual ~TSkinPainterHost() = default;
  virtual TForm& Window() = 0;
  virtual TMMBitmapList* SkinList() = 0;
  virtual double ScaleX() = 0;
  virtual double ScaleY() = 0;
  virtual TDeckView& DeckView(int32_t Deck) = 0;
  // The equaliser's curve for a view Height pixels high; empty when there is none.
  virtual std::vector<double> EQBandValues(int32_t Height) = 0;
};

class TSkinPainter {
 public:
  TSkinPainter(TWindowPort& Window, std::unique_ptr<TSkinPainterHost> Host);
  ~TSkinPainter();
  TSkinPainter(const TSkinPainter&) = delete;
  TSkinPainter& operator=(const TSkinPainter&) = delete;

  // The drawing handlers of the strips, meters, gauges and the equaliser's curve.
  void ClearDIBBackground(TObject* Sender, TMMBitmapList* List, TMMDIBCanvas* DIB);
  void DIBClearBackground(TObject* Sender, TMMDIBCanvas* DIB, const TRect& Rect);
  void DIBClearSpectrumBackground(TObject* Sender, TMMDIBCanvas* DIB, TRect Rect);
  void DIBLevelDrawBarHoriz(TObject* Sender, TMMBitmapList* List, TMMDIBCanvas* DIB, TRect& Rect, int32_t Lit,
                            int32_t Peak);
  void LevelDrawBarHoriz(TObject* Sender, TMMDIBCanvas* DIB, TRect& Rect, int32_t Lit, int32_t Peak);
  void DIBLevelDrawBarVert(TObject* Sender, TMMBitmapList* List, TMMDIBCanvas* DIB, TRect& Rect, int32_t Lit,
                           int32_t Peak);
  void LevelDrawBarVert(TObject* Sender, TMMDIBCanvas* DIB, TRect& Rect, int32_t Lit, int32_t Peak);
  void SpectrumDrawBar(TObject* Sender, TMMDIBCanvas* DIB, TRect Rect, int32_t Spots, int32_t Peak);
  void SpectrumGetXScale(TObject* Sender, int32_t* X1, int32_t* X2);
  void OscopeDrawLine(TObject* Sender, TMMDIBCanvas* DIB, const TRect& Rect, const int16_t* Data);
  void ledPreloadDrawBar(TObject* Sender, TMMDIBCanvas* DIB, TRect Rect, int32_t Spots);
  void EQResponseDrawDIB(TObject* Sender, TMMDIBCanvas* DIB, const TRect& Rect);
  // The spot rectangle of each deck's spectrum, carried from one bar to the next.
  TRect SpectrumBarRect[DeckCount] = {};
  // The copies of the skin under each deck's spectrum (made with the skin).
  TMMDIBCanvas* SpectrumCanvas[DeckCount] = {};

  // The dynamics panel's gain and limiter bars, drawn over the panel's background: a
  // marker of 2 x AGCMarkerHalfWidth + 1 spots at the gain (centred bars) or the bar
  // itself, with its peak.
  int32_t AGCMarkerHalfWidth = 1;
  void AGCLevelDrawBar(TObject* Sender, TMMDIBCanvas* DIB, TRect& Rect, int32_t Spots, int32_t Peak);

  // The panels, images, digits, sliders and the clock over the skin.
  void ExplorerPanelFillPanel(TObject* Sender, TCanvas* Canvas, TRect R);
  void PanelFillPanel(TObject* Sender, TCanvas* Canvas, TRect R);
  // A deck's title line: the skin's picture under it, its letters over it (the label's
  // colour see-through).
  void LabelTitleDrawBitmap(TObject* Sender, TBitmap* Text, TRect R);
  // The control's background from List's bitmap under it, then its glyph (Src) drawn
  // over it with its transparent colour; other skinned windows pass their own list.
  void PaintBitmapBackground(TObject* Sender, TMMBitmapList* List, TRect Src, TRect Dst, TCanvas* Canvas);
  void PaintBitmap(TObject* Sender, TCanvas* Canvas, TRect Dst, TRect Src);
  void PaintLED(TObject* Sender, TCanvas* Canvas, TRect Dst, TRect Src);
  void GetSliderBackground(TObject* Sender, TMMBitmapList* List, TRect R, TBitmap* Target);
  void SliderGetBackground(TObject* Sender, TBitmap* Bmp, TRect R);
  void ClockClear(TObject* Sender, TMMDIBCanvas* DIB, const TRect& Rect);

  // The cross-fade panel laid out for the wait list or for two lists.
  void LayoutFadePanel(bool WaitList);
  // The skin's pictures on the panels and controls, the digit strips, the spectra's
  // backgrounds and the state images (the skin's loading's last steps).
  void ApplySkinPictures();
  // The millisecond digits of each deck drawn over their background, one cell per glyph
  // (made with the skin).
  std::unique_ptr<TBitmap> MSecBack[DeckCount][2];
  struct TStateImage {
    TBitmap* Picture;
    TColor Transparent;
  };
  std::vector<TStateImage> StateImages;

 private:
  void ApplyFadeMenuPictures();
  TWindowPort& FWindow;
  const std::unique_ptr<TSkinPainterHost> FHost;
  // The cross-fade panel is laid out for the wait list.
  bool FadePanelWaitLayout = false;
};
