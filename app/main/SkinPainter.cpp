// The skin painter of the main window (and of the skinned windows that borrow it): the
// drawn controls' backgrounds, bars, lines and curves; the window's background with the
// tall window's repeat, the panels' fills, lamps and images over their panel's picture,
// the LED digits, the sliders' backgrounds and the clock's face; the skin's pictures on
// the controls; the cross-fade panel's places.
#include "SkinPainter.h"

#include <algorithm>
#include <string>

#include "DisplayFeed.h"
#include "DynamicsPanel.h"
#include "MainDress.h"
#include "controls/MMBmpBtn.h"
#include "controls/MMBmpLED.h"
#include "controls/MMClock.h"
#include "controls/MMCtrl.h"
#include "controls/MMEGauge.h"
#include "controls/MMFill.h"
#include "controls/MMLEDLbl.h"
#include "displays/MMLevel.h"
#include "displays/MMOscope.h"
#include "displays/MMSpectr.h"
#include "layouts/MainLayout.h"
#include "skins/SkinVisuals.h"
#include "skins/Skins.h"
#include "titles/Localize.h"
#include "titles/Settings.h"
#include "vcl/Forms.h"
#include "vcl/Menus.h"
#include "visual/MMBmpLst.h"
#include "visual/MMBmpUtl.h"
#include "visual/MMDIBCv.h"
#include "visual/MMDibCtrl.h"

namespace {

// A missing list, a negative index and an index past the end all give nullptr. Callers can
// therefore pass -1 for "no picture" straight through, and PaintBlock accepts the null as its
// source.
TBitmap* PaintListEntry(TMMBitmapList* List, int32_t Index) {
  if (!List || Index < 0 || Index >= List->GetCount()) return nullptr;
  return List->GetBitmap(Index);
}

// Copies a block of Source (W x H at SX, SY) to (X, Y) of Canvas, the source locked.
void PaintBlock(TCanvas* Canvas, int32_t X, int32_t Y, int32_t W, int32_t H, TBitmap* Source, int32_t SX, int32_t SY) {
  // An empty block or a missing source paints nothing, so callers need not check what
  // PaintListEntry returned.
  if (!Source || W <= 0 || H <= 0) return;
  // The lock spans both the Handle call and the copy, so code on another thread that takes the
  // same canvas lock cannot get between the two.
  std::lock_guard<TCanvas> Lock(*Source->Canvas());
  BitBlt(Canvas->Handle(), X, Y, W, H, Source->Canvas()->Handle(), SX, SY, SRCCOPY);
}

// Bitmap-list controls and fill panels each keep their own back index. Any other sender, null
// included, gives -1, which PaintListEntry turns into no picture.
int32_t PaintBackIndex(TObject* Control) {
  if (auto* L = dynamic_cast<TMMCustomBitmapListControl*>(Control)) return L->BitmapBackIndex();
  if (auto* P = dynamic_cast<TMMPanelFill*>(Control)) return P->BitmapBackIndex();
  return -1;
}

// A missing or non-visual component counts as height 0, so ExplorerPanelFillPanel then fills down
// to the panel's full height.
int32_t PaintHeightOf(TWindowPort& W, const char* Name) {
  auto* C = dynamic_cast<TControl*>(W.MainComponent(Name));
  return C ? C->Height() : 0;
}

// Fills Dst rows with Strip's rows [From, To), repeated from Y until Bottom.
void PaintRepeatRows(TCanvas* Canvas, TBitmap* Strip, int32_t From, int32_t To, int32_t X, int32_t W, int32_t SX,
                     int32_t Y, int32_t Bottom) {
  const int32_t Step = To - From;
  // A step of zero or less would keep Y from ever reaching Bottom, so the loop must not start.
  if (Step <= 0) return;
  // The last block is cut to the rows left. With From 5, To 100, Y 100 and Bottom 250 the step is
  // 95: one block of 95 rows goes to 100 and one of 55 rows to 195.
  for (; Y < Bottom; Y += Step) PaintBlock(Canvas, X, Y, W, std::min(Step, Bottom - Y), Strip, SX, From);
}

}  // namespace

// The painter owns the host but holds the window by reference, so the window has to outlive it.
TSkinPainter::TSkinPainter(TWindowPort& Window, std::unique_ptr<TSkinPainterHost> Host)
    : FWindow(Window), FHost(std::move(Host)) {}

TSkinPainter::~TSkinPainter() {
  // These canvases are raw pointers made on demand by ApplySkinPictures. An entry may still be
  // null here, and deleting null does nothing.
  for (TMMDIBCanvas*& Canvas : SpectrumCanvas) {
    delete Canvas;
    Canvas = nullptr;
  }
}

// ---------------------------------------------------------------------------------
// Backgrounds.

void TSkinPainter::ExplorerPanelFillPanel(TObject* Sender, TCanvas* Canvas, TRect R) {
  auto* P = dynamic_cast<TMMPanelFill*>(Sender);
  if (!P || !Canvas) return;
  TBitmap* B = P->GetBitmap();
  if (!B) {
    Canvas->Brush()->SetColor(P->Color());
    Canvas->FillRect(R);
    return;
  }
  // The repeat stops where the height of ButtonClientPanel3 has been taken off the panel's height,
  // so no repeated rows go into that strip at the bottom.
  const int32_t Need = P->Height() - PaintHeightOf(FWindow, "ButtonClientPanel3");
  // The width is cut to the narrower of picture and panel. Nothing is repeated sideways.
  const int32_t W = std::min(B->Width(), P->Width());
  if (B->Height() >= Need) {
    PaintBlock(Canvas, 0, 0, W, B->Height(), B, 0, 0);
    return;
  }
  // Too short: the picture at the top, then its rows from the fifth on, repeated.
  PaintBlock(Canvas, 0, 0, W, B->Height(), B, 0, 0);
  // Rows count from 0 and the first five are left out of the repeat. A picture 200 high with Need
  // 500 repeats its rows 5 to 199: 195 rows at 200, then 105 at 395. The min with the height less
  // one leaves at least the last row to repeat when the picture has five rows or fewer.
  PaintRepeatRows(Canvas, B, std::min(5, B->Height() - 1), B->Height(), 0, W, 0, B->Height(), Need);
}

void TSkinPainter::PanelFillPanel(TObject* Sender, TCanvas* Canvas, TRect R) {
  auto* P = dynamic_cast<TMMPanelFill*>(Sender);
  if (!P || !Canvas) return;
  // Two layers, the back one first: the piece of the picture that lies under the panel, then the
  // panel's own picture over it. The source point is the panel's position plus the offset in R, so
  // a panel at left 200 with R.left 10 reads from column 210.
  if (TBitmap* Back = PaintListEntry(FHost->SkinList(), P->BitmapBackIndex()))
    PaintBlock(Canvas, R.left, R.top, R.right - R.left, R.bottom - R.top, Back, P->Left() + R.left, P->Top() + R.top);
  if (TBitmap* Own = P->GetBitmap()) {
    std::lock_guard<TCanvas> Lock(*Own->Canvas());
    // DrawTransparentRect takes the target x before the see-through colour and the target y last,
    // after the source rectangle. The panel's own picture goes in whole at (0, 0), whatever part R
    // asks for.
    DrawTransparentRect(Canvas->Handle(), Own->Handle(), 0, GetBitmapTransparentColor(Own->Handle()),
                        TRect{0, 0, Own->Width(), Own->Height()}, 0);
  }
}

void TSkinPainter::LabelTitleDrawBitmap(TObject* Sender, TBitmap* Text, TRect R) {
  auto* L = dynamic_cast<TMMLEDLABEL*>(Sender);
  if (!L || !Text || !L->Canvas()) return;
  // The label's Tag2 holds the index of the picture it stands on. This ground has to go down
  // before the text, which is drawn see-through over it.
  PaintBlock(L->Canvas(), R.left, R.top, R.right - R.left, R.bottom - R.top,
             PaintListEntry(FHost->SkinList(), FWindow.Tag2(L)), L->Left(), L->Top());
  std::lock_guard<TCanvas> Lock(*Text->Canvas());
  // The label's own colour serves as the see-through colour of the text bitmap, so the skin shows
  // between the letters.
  DrawTransparentRect(L->Canvas()->Handle(), Text->Handle(), R.left, L->Color(),
                      TRect{0, 0, Text->Width(), Text->Height()}, R.top);
}

void TSkinPainter::PaintBitmapBackground(TObject* Sender, TMMBitmapList* List, TRect Src, TRect Dst, TCanvas* Canvas) {
  auto* C = dynamic_cast<TMMCustomBitmapListControl*>(Sender);
  TBitmap* Back = PaintListEntry(List, PaintBackIndex(Sender));
  // Without a back picture nothing is drawn at all, the glyph included.
  if (!C || !Back || !Canvas) return;
  // The ground is read at the control's place on its panel plus the offset in Dst, so a control at
  // left 40 with Dst.left 0 reads from column 40. Src plays no part here; it picks the glyph's
  // cell further down.
  PaintBlock(Canvas, Dst.left, Dst.top, Dst.right - Dst.left, Dst.bottom - Dst.top, Back, C->Left() + Dst.left,
             C->Top() + Dst.top);
  if (TBitmap* Glyph = C->GetBitmap()) {
    std::lock_guard<TCanvas> Lock(*Glyph->Canvas());
    DrawTransparentRect(Canvas->Handle(), Glyph->Handle(), Dst.left, C->GetTransparentColor(), Src, Dst.top);
  }
}

void TSkinPainter::PaintBitmap(TObject* Sender, TCanvas* Canvas, TRect Dst, TRect Src) {
  PaintBitmapBackground(Sender, FHost->SkinList(), Src, Dst, Canvas);
}

void TSkinPainter::PaintLED(TObject* Sender, TCanvas* Canvas, TRect Dst, TRect Src) {
  auto* C = dynamic_cast<TComponent*>(Sender);
  // The Tag of a digit is its deck number. A sender that is no component gives -1 and takes the
  // ordinary path at the end.
  const int32_t Deck = C ? int32_t(C->Tag()) : -1;
  if (Deck >= 0 && Deck < DeckCount && Canvas) {
    // The two millisecond digits of a deck have strips made by SkinDigitStrip, with ground and
    // glyph already joined, so one plain copy replaces the copy and the see-through draw. Other
    // digits, and decks whose strip is missing or empty, fall through to PaintBitmapBackground.
    TDeckView& P = FHost->DeckView(Deck);
    TBitmap* Cached = Sender == P.ledMSec1   ? MSecBack[Deck][0].get()
                      : Sender == P.ledMSec2 ? MSecBack[Deck][1].get()
                                             : nullptr;
    if (Cached && !Cached->Empty()) {
      // A strip has the same size and cell layout as the glyph picture, which is why Src can be
      // used on it unchanged.
      PaintBlock(Canvas, Dst.left, Dst.top, Dst.right - Dst.left, Dst.bottom - Dst.top, Cached, Src.left, Src.top);
      return;
    }
  }
  PaintBitmapBackground(Sender, FHost->SkinList(), Src, Dst, Canvas);
}

void TSkinPainter::GetSliderBackground(TObject* Sender, TMMBitmapList* List, TRect R, TBitmap* Target) {
  auto* S = dynamic_cast<TControl*>(Sender);
  TBitmap* Back = PaintListEntry(List, PaintBackIndex(Sender));
  if (!S || !Back || !Target) return;
  const int32_t W = R.right - R.left;
  // The slider's place on its panel's picture, repeated downwards (from two rows lower)
  // where the picture ends before the slider does.
  int32_t Y = R.top, SrcY = S->Top();
  // With a picture 200 high, a slider at top 150 and R from 0 to 120, the first pass copies 50
  // rows from row 150. The next starts again at row 152 and copies 48, and the last copies the
  // remaining 22.
  while (Y < R.bottom) {
    const int32_t Rows = std::min(Back->Height() - SrcY, R.bottom - Y);
    // When the slider's top, or the restart two rows below it, lies past the picture's end there
    // are no rows to copy. Without this break Y would stop growing and the loop would not end.
    if (Rows <= 0) break;
    PaintBlock(Target->Canvas(), R.left, Y, W, Rows, Back, S->Left(), SrcY);
    Y += Rows;
    SrcY = S->Top() + 2;
  }
}

void TSkinPainter::SliderGetBackground(TObject* Sender, TBitmap* Bmp, TRect R) {
  GetSliderBackground(Sender, FHost->SkinList(), R, Bmp);
}

void TSkinPainter::ClockClear(TObject* Sender, TMMDIBCanvas* DIB, const TRect&) {
  auto* C = dynamic_cast<TControl*>(Sender);
  if (!C || !DIB) return;
  // The ground under the clock comes first, from the picture named by its Tag2, and the face is
  // then drawn see-through over it. Either picture may be missing without stopping the other.
  if (TBitmap* Back = PaintListEntry(FHost->SkinList(), FWindow.Tag2(C))) {
    std::lock_guard<TCanvas> Lock(*Back->Canvas());
    BitBlt(DIB->Handle(), 0, 0, C->Width(), C->Height(), Back->Canvas()->Handle(), C->Left(), C->Top(), SRCCOPY);
  }
  if (TBitmap* Face = PaintListEntry(FHost->SkinList(), 131)) {
    // The face sits at the clock's corner with the wait list on, and 12 to the right and 4 down
    // with it off. These offsets are not scaled.
    const int32_t DX = AppSettings.ShowWaitList ? 0 : 12, DY = AppSettings.ShowWaitList ? 0 : 4;
    std::lock_guard<TCanvas> Lock(*Face->Canvas());
    DrawTransparentRect(DIB->Handle(), Face->Handle(), DX, GetBitmapTransparentColor(Face->Handle()),
                        TRect{0, 0, std::min(Face->Width(), C->Width()), std::min(Face->Height(), C->Height())}, DY);
  }
}

// ---------------------------------------------------------------------------------
// The cross-fade panel.

namespace {

// The cast gives null both for an unknown name and for a component that is no control, so callers
// test once for both.
TControl* FadeCtl(TWindowPort& W, const std::string& Name) { return dynamic_cast<TControl*>(W.MainComponent(Name)); }

void FadePlace(TWindowPort& Window, TSkinPainterHost& Host, const char* Name, int32_t L, int32_t T, int32_t W,
               int32_t H) {
  TControl* C = FadeCtl(Window, Name);
  if (!C) return;
  const double SX = Host.ScaleX(), SY = Host.ScaleY();
  // A negative value keeps the control's present one, which is already in window units and must
  // not be scaled a second time. Other values are in the 800 design and go through ScaleValue.
  C->SetBounds(L < 0 ? C->Left() : ScaleValue(L, SX), T < 0 ? C->Top() : ScaleValue(T, SY),
               W < 0 ? C->Width() : ScaleValue(W, SX), H < 0 ? C->Height() : ScaleValue(H, SY));
}

// A control's place in the window's table (within its panel, in the 800 design).
bool FadeTablePlace(const char* Name, int32_t (&V)[4]) {
  for (const TLayoutEntry& E : MainLayoutTable())
    if (std::string(E.Name) == Name) {
      // V is written only on a match. On false it holds nothing usable, so the caller has to test
      // the result before reading it.
      V[0] = E.Left, V[1] = E.Top, V[2] = E.Width, V[3] = E.Height;
      return true;
    }
  return false;
}

// With the wait list the panel's picture is wider and the fade display takes the middle:
// the faders stand shorter at its sides with the fade-mode buttons under them, the
// panning sliders and the monitor's reset below the display, the mute buttons and the
// cross-fader at the bottom. With two lists every one of them keeps its table place.
constexpr struct {
  const char* Name;
  // Left, top, width and height in the 800 design, the same order FadeTablePlace fills, so
  // LayoutFadePanel can use either array through one pointer.
  int32_t Wait[4];
  // clang-format off
} FadeWaitPlaces[] = {
    {"labelVolumeIntMaster", {4, 4, 24, 10}},    {"labelVolumeFloatMaster", {30, 4, 8, 10}},
    {"MasterVolume", {10, 18, 16, 70}},           {"labelVolumeIntMonitor", {106, 4, 24, 10}},
    {"labelVolumeFloatMonitor", {132, 4, 8, 10}}, {"MonitorVolume", {122, 18, 16, 70}},
    {"btnFadeMode1", {4, 91, 28, 14}},            {"btnFadeMode2", {4, 105, 28, 14}},
    {"btnFadeMode3", {4, 119, 28, 14}},           {"btnFadeMode4", {112, 91, 28, 14}},
    {"btnFadeMode5", {112, 105, 28, 14}},         {"btnFadeMode6", {112, 119, 28, 14}},
    {"MasterPanning", {30, 76, 42, 10}},          {"MonitorPanning", {74, 76, 42, 10}},
    {"btnResetMonitor", {52, 96, 40, 14}},        {"btnMuteMaster", {4, 167, 24, 12}},
    {"btnMuteMonitor", {116, 167, 24, 12}},       {"SliderManualFade", {4, 182, 136, 14}},
};
// clang-format on

void FadeShift(TWindowPort& W, const char* Name, int32_t DX, int32_t DY) {
  // DX and DY are in window units. They come from the difference of two places already scaled, so
  // they are not scaled here.
  if (TControl* C = FadeCtl(W, Name)) C->SetBounds(C->Left() + DX, C->Top() + DY, C->Width(), C->Height());
}

// The cross-fade panel's controls that sit on its picture.
constexpr const char* FadePanelControls[] = {
    "imgCrossFade",    "DragTargetFadeTimes", "SliderFadeTime",    "btnAutoFade",      "btnStartFade",
    "btnShowWaitList", "ledAutoPilot",        "imgFadeTimeStep1",  "imgFadeTimeStep2", "ledFadeSec2",
    "ledFadeSec",      "ledSeparator4",       "ledFadeMSec",       "ledFadeVolume1",   "ledFadeVolume2",
    "btnFadeMode1",    "btnFadeMode2",        "btnFadeMode3",      "btnFadeMode4",     "btnFadeMode5",
    "btnFadeMode6",    "imgManualFadeStep1",  "imgManualFadeStep2"};

}  // namespace

void TSkinPainter::LayoutFadePanel(bool WaitList) {
  TControl* List1 = FadeCtl(FWindow, "PlayList1");
  // Visibility follows PlayList1, while the places below follow the WaitList argument. The caller
  // therefore has to set the list's visibility before this call. A missing list counts as two
  // lists.
  const bool Two = !List1 || List1->Visible();
  for (const char* N : {"SliderPlayList1", "btnListScrollA1", "btnListScrollA2"})
    if (TControl* C = FadeCtl(FWindow, N)) C->SetVisible(Two);
  for (int32_t I = 1; I <= 6; ++I)
    if (TControl* C = FadeCtl(FWindow, "btnFadeMode" + std::to_string(I))) C->SetVisible(!Two);
  for (const auto& P : FadeWaitPlaces) {
    int32_t Table[4];
    // A control that is not in the window's table is skipped in both modes, even though its
    // wait-list place is known here.
    if (!FadeTablePlace(P.Name, Table)) continue;
    const int32_t* V = WaitList ? P.Wait : Table;
    FadePlace(FWindow, *FHost, P.Name, V[0], V[1], V[2], V[3]);
  }
  auto* Panel = dynamic_cast<TMMPanelFill*>(FWindow.MainComponent("FadeClientPanel"));
  // The wider picture is the next one in the list, so the index moves by one, and only when the
  // mode really changes: 7 becomes 8, and 8 goes back to 7. Without the comparison a second call
  // in the same mode would step on to a wrong picture. The panel needs its index before the first
  // change.
  if (Panel && WaitList != FadePanelWaitLayout) Panel->SetBitmapIndex(Panel->BitmapIndex() + (WaitList ? 1 : -1));
  FadePanelWaitLayout = WaitList;
  if (Panel) {
    TBitmap* B = Panel->GetBitmap();
    // With one list the panel's wider form stands over the decks' inner margins, right of
    // deck 1's controls (the scaling rounds their edge), in front of the decks' panels.
    int32_t Left = ScaleValue(336, FHost->ScaleX());
    // With scale 1 the left edge starts at 328. A control of PanelDeck1 that ends at 332 in the
    // window pushes it to 332, so the panel does not cover it. Controls of zero width or height do
    // not count, but hidden ones do.
    if (WaitList) {
      Left = ScaleValue(328, FHost->ScaleX());
      if (auto* Deck = dynamic_cast<TWinControl*>(FWindow.MainComponent("PanelDeck1")))
        for (int32_t I = 0; I < Deck->ControlCount(); ++I) {
          const TControl* C = Deck->Controls(I);
          if (C->Width() > 0 && C->Height() > 0) Left = std::max(Left, Deck->Left() + C->Left() + C->Width());
        }
    }
    // The size comes from the picture as it is, without scaling. Without a picture the panel keeps
    // its present size.
    Panel->SetBounds(Left, Panel->Top(), B ? B->Width() : Panel->Width(), B ? B->Height() : Panel->Height());
    if (WaitList) Panel->BringToFront();
  }
  if (auto* B = dynamic_cast<TMMCustomBitmapListControl*>(FWindow.MainComponent("btnShowWaitList"))) {
    B->SetBitmapIndex(WaitList ? 31 : 49);
    B->SetHint(LoadLangStr(WaitList ? 3086 : 3087));
  }
  // The fade-time digits and lamps move with the fade-time target.
  TControl* Target = FadeCtl(FWindow, "DragTargetFadeTimes");
  // The old place has to be read before the loop over Places moves the target, since the digits
  // are later shifted by the difference.
  const TPoint TargetWas = Target ? TPoint{Target->Left(), Target->Top()} : TPoint{0, 0};
  // The telling places: left, top, width, height in wait-list mode, then with two lists
  // (-1 keeps the value).
  static const struct {
    const char* Name;
    int32_t Wait[4], Two[4];
  } Places[] = {
      {"imgCrossFade", {50, 0, -1, -1}, {40, 4, -1, -1}},
      {"DragTargetFadeTimes", {26, 15, 93, -1}, {24, 19, 73, -1}},
      {"FadeTimes", {-1, 40, -1, 30}, {-1, 44, -1, 24}},
      {"Clock", {-1, 16, -1, 53}, {-1, 20, -1, 47}},
      {"SliderFadeTime", {6, -1, 133, -1}, {24, -1, 74, -1}},
      {"btnAutoFade", {14, -1, -1, -1}, {16, -1, -1, -1}},
      {"btnStartFade", {50, -1, -1, -1}, {70, -1, -1, -1}},
      {"btnShowWaitList", {97, -1, -1, -1}, {51, -1, -1, -1}},
      {"ledAutoPilot", {38, 24, -1, -1}, {28, 28, -1, -1}},
  };
  // The loop runs after the panel has changed its picture and before the digits are shifted,
  // because the shift needs the target's new place.
  for (const auto& P : Places) {
    const int32_t* V = WaitList ? P.Wait : P.Two;
    FadePlace(FWindow, *FHost, P.Name, V[0], V[1], V[2], V[3]);
  }
  // The digits have no places of their own here; they keep their distance to the target. At scale
  // 1, going from two lists (24, 19) to the wait list (26, 15) shifts them by 2 and -4. A repeated
  // call in the same mode finds the target already in place and shifts them by 0.
  if (Target)
    for (const char* N :
         {"ledFadeSec2", "ledFadeSec", "ledSeparator4", "ledFadeMSec", "ledFadeVolume1", "ledFadeVolume2"})
      FadeShift(FWindow, N, Target->Left() - TargetWas.x, Target->Top() - TargetWas.y);
  // The controls take their ground from the picture the panel shows now. If they kept the old
  // index, pieces of the other form's picture would show behind them.
  if (Panel)
    for (const char* N : FadePanelControls)
      if (auto* C = dynamic_cast<TMMCustomBitmapListControl*>(FWindow.MainComponent(N)))
        C->SetBitmapBackIndex(Panel->BitmapIndex());
  // FadeTimes and Clock got their top and height from Places, where -1 left the other two values
  // alone. Left and width now follow the target, so this must come after its move.
  if (Target)
    for (const char* N : {"FadeTimes", "Clock"})
      if (TControl* C = FadeCtl(FWindow, N)) C->SetBounds(Target->Left(), C->Top(), Target->Width(), C->Height());
}

// ---------------------------------------------------------------------------------
// Backgrounds.

void TSkinPainter::ClearDIBBackground(TObject* Sender, TMMBitmapList* List, TMMDIBCanvas* DIB) {
  auto* C = dynamic_cast<TControl*>(Sender);
  if (!C || !DIB) return;
  // Tag2 is the index of the picture behind the control. The piece under the control goes to the
  // DIB's corner, in the control's full size.
  CopySkinBlock(List, FWindow.Tag2(C), DIB, 0, 0, C->Width(), C->Height(), C->Left(), C->Top());
}

void TSkinPainter::DIBClearBackground(TObject* Sender, TMMDIBCanvas* DIB, const TRect&) {
  ClearDIBBackground(Sender, FHost->SkinList(), DIB);
}

void TSkinPainter::DIBClearSpectrumBackground(TObject* Sender, TMMDIBCanvas* DIB, TRect) {
  const int32_t Deck = DeckOfTag(Sender);
  auto* C = dynamic_cast<TControl*>(Sender);
  // The deck's canvas is null until ApplySkinPictures has found both the spectrum and its picture.
  // Until then the DIB is left as it came.
  if (Deck < 0 || Deck >= DeckCount || !SpectrumCanvas[Deck] || !C || !DIB) return;
  BitBlt(DIB->Handle(), 0, 0, C->Width(), C->Height(), SpectrumCanvas[Deck]->Handle(), 0, 0, SRCCOPY);
}

// ---------------------------------------------------------------------------------
// Bars, lines and curves.

void TSkinPainter::DIBLevelDrawBarHoriz(TObject* Sender, TMMBitmapList* List, TMMDIBCanvas* DIB, TRect& Rect,
                                        int32_t Lit, int32_t Peak) {
  auto* L = dynamic_cast<TMMCustomLevel*>(Sender);
  if (!L || !DIB) return;
  // The whole ground is laid again on each call, which wipes the bar drawn before. The new one
  // must come after it.
  ClearDIBBackground(Sender, List, DIB);
  DrawLevelBarHoriz(DIB, Rect, L->SpotWidth(), L->SpotSpace(), L->Height(), DIB->Width(), Lit, Peak, L->NumPeaks());
}

void TSkinPainter::LevelDrawBarHoriz(TObject* Sender, TMMDIBCanvas* DIB, TRect& Rect, int32_t Lit, int32_t Peak) {
  DIBLevelDrawBarHoriz(Sender, FHost->SkinList(), DIB, Rect, Lit, Peak);
}

void TSkinPainter::DIBLevelDrawBarVert(TObject* Sender, TMMBitmapList* List, TMMDIBCanvas* DIB, TRect& Rect,
                                       int32_t Lit, int32_t Peak) {
  auto* L = dynamic_cast<TMMCustomLevel*>(Sender);
  if (!L || !DIB) return;
  // Tag2 chooses the ground: 0 and up is a picture index, read at the meter's own place; -1 and -2
  // take the shared block; anything lower gets plain black. Only Rect is filled, unlike the
  // horizontal bar, which clears its full control.
  const int32_t Back = FWindow.Tag2(L);
  const int32_t W = Rect.right - Rect.left, H = Rect.bottom - Rect.top;
  if (Back >= 0) {
    CopySkinBlock(List, Back, DIB, Rect.left, Rect.top, W, H, L->Left(), L->Top());
  } else if (Back >= -2) {
    // The monitor strips' meters share one background block.
    CopySkinBlock(List, 111, DIB, Rect.left, Rect.top, W, H, 2, 1);
  } else {
    DIB->SetDrawColor(clBlack);
    DIB->DIBFillRect(Rect);
  }
  DrawLevelBarVert(DIB, Rect, L->SpotWidth(), L->SpotSpace(), DIB->Height(), Lit, Peak, L->NumPeaks());
}

void TSkinPainter::LevelDrawBarVert(TObject* Sender, TMMDIBCanvas* DIB, TRect& Rect, int32_t Lit, int32_t Peak) {
  DIBLevelDrawBarVert(Sender, FHost->SkinList(), DIB, Rect, Lit, Peak);
}

void TSkinPainter::SpectrumDrawBar(TObject* Sender, TMMDIBCanvas* DIB, TRect Rect, int32_t Spots, int32_t Peak) {
  auto* S = dynamic_cast<TMMSpectrum*>(Sender);
  const int32_t Deck = DeckOfTag(Sender);
  if (!S || !DIB || Deck < 0 || Deck >= DeckCount) return;
  // The bars reach the top of the deck's box, however tall.
  DrawSpectrumBar(DIB, SpectrumBarRect[Deck], Rect, FHost->DeckView(Deck).SpectrumBarMode, S->SpotHeight(),
                  S->NumPeaks(), Spots, Peak, Rect.bottom - Rect.top);
}

void TSkinPainter::SpectrumGetXScale(TObject* Sender, int32_t* X1, int32_t* X2) {
  auto* S = dynamic_cast<TMMSpectrum*>(Sender);
  const int32_t Deck = DeckOfTag(Sender);
  // With a wrong sender or deck X1 and X2 stay as the caller passed them.
  if (!S || Deck < 0 || Deck >= DeckCount) return;
  SpectrumBandScale(S->Columns(), FHost->DeckView(Deck).SpectrumBarMode, S->FFTLength(), S->SampleRate(), X1, X2);
}

void TSkinPainter::OscopeDrawLine(TObject* Sender, TMMDIBCanvas* DIB, const TRect& Rect, const int16_t* Data) {
  if (!DIB || !Data) return;
  // The ground wipes the last curve; without it each new line would be drawn over the old ones.
  ClearDIBBackground(Sender, FHost->SkinList(), DIB);
  DrawOscopeLine(DIB, Rect, Data);
}

void TSkinPainter::ledPreloadDrawBar(TObject* Sender, TMMDIBCanvas* DIB, TRect Rect, int32_t Spots) {
  auto* G = dynamic_cast<TMMLEDGauge*>(Sender);
  if (!G || !DIB) return;
  // The ground is laid for the whole gauge, but only with the bar that starts at the left edge.
  // Doing it for later bars would wipe those already drawn, so the bar at 0 has to come first.
  if (Rect.left == 0)
    CopySkinBlock(FHost->SkinList(), FWindow.Tag2(G), DIB, 0, 0, DIB->Width(), DIB->Height(), G->Left(), G->Top());
  DrawPreloadBar(DIB, Rect, DIB->Width(), G->SpotWidth(), Spots);
}

void TSkinPainter::EQResponseDrawDIB(TObject*, TMMDIBCanvas* DIB, const TRect&) {
  if (!DIB) return;
  const std::vector<double> V = FHost->EQBandValues(DIB->Height());
  // No band values means no curve, and the DIB keeps what it already shows.
  if (V.empty()) return;
  DrawEQResponse(DIB, DIB->Width(), DIB->Height(), V);
}

void TSkinPainter::AGCLevelDrawBar(TObject* Sender, TMMDIBCanvas* DIB, TRect& Rect, int32_t Spots, int32_t Peak) {
  auto* L = dynamic_cast<TMMCustomLevel*>(Sender);
  if (!L || !DIB) return;
  const int32_t W = Rect.right - Rect.left, H = Rect.bottom - Rect.top;
  CopySkinBlock(FHost->SkinList(), FWindow.Tag2(L), DIB, 0, 0, W, H, L->Left(), L->Top());
  // The symmetric direction counts as from the top too, since only dirNormal gives false.
  const bool FromTop = L->Direction() != dirNormal;
  const std::vector<int32_t> Lit = AGCBarSpots(L->Direction() == dirSymetric, Spots, L->NumSpots(), AGCMarkerHalfWidth);
  // The mask keeps the three colour bytes and drops the top byte, where a VCL colour can carry
  // flags.
  DrawSpots(DIB, W, H, L->SpotWidth(), L->SpotSpace(), FromTop, Lit, uint32_t(L->Bar1Color()) & 0xFFFFFF);
  // A peak beyond the bar: its spots back from the peak's place.
  if (L->NumPeaks() > 0 && Peak > Spots) {
    std::vector<int32_t> Peaks;
    // Spots count from 0. With spots 0 to 4 lit, Spots 5 and Peak 8, Top is 5 + 8 - 5 - 1 = 7, and
    // two peak spots fall on 7 and 6. With nothing lit, Spots 0 and Peak 3, Top is 2.
    const int32_t Top = (Lit.empty() ? 0 : Lit.back() + 1) + Peak - Spots - 1;
    for (int32_t K = 0; K < L->NumPeaks(); ++K) Peaks.push_back(Top - K);
    DrawSpots(DIB, W, H, L->SpotWidth(), L->SpotSpace(), FromTop, Peaks, VisColorValue(23));
  }
}

// ---------------------------------------------------------------------------------
// The skin's pictures on the window's controls.

namespace {

// The picture of each panel of the window; its controls stand on it.
int32_t SkinPanelPicture(const std::string& Name) {
  // Names must match exactly; an unlisted panel gives -1. Decks 1 and 2 share picture 0 and deck 3
  // has picture 4. ApplySkinPictures repeats these numbers for the spectrums, so a change here has
  // to be made there too.
  static const std::pair<const char*, int32_t> Pictures[] = {{"PanelDeck1", 0},
                                                             {"PanelDeck2", 0},
                                                             {"PanelDeck3", 4},
                                                             {"MixerPanel", 3},
                                                             {"EQPanel", 5},
                                                             {"RecordPanel", 6},
                                                             {"FadeClientPanel", 7},
                                                             {"DynamicsPanel", 141},
                                                             {"ButtonClientPanel1", 1},
                                                             {"ButtonClientPanel2", 9},
                                                             {"ButtonClientPanel3", 11},
                                                             {"ButtonClientPanel4", 133},
                                                             {"RipperClientPanel", 134}};
  for (const auto& [Panel, Index] : Pictures)
    if (Name == Panel) return Index;
  return -1;
}

// A digit's glyph cells each holding the panel's picture under the digit with the glyph
// drawn over it.
TBitmap* SkinDigitStrip(TMMBitmapList* List, TMMCustomBitmapListControl* Digit) {
  TBitmap* Glyphs = Digit ? Digit->GetBitmap() : nullptr;
  TBitmap* Back = PaintListEntry(List, Digit ? Digit->BitmapBackIndex() : -1);
  // The digit's width and height are the steps of the loops below, so a zero would make them run
  // forever.
  if (!Glyphs || !Back || Digit->Width() <= 0 || Digit->Height() <= 0) return nullptr;
  // The caller owns the strip; ApplySkinPictures puts it straight into MSecBack.
  auto* Strip = new TBitmap;
  Strip->SetSize(Glyphs->Width(), Glyphs->Height());
  // The digit's size is taken as the cell size, and each cell gets the same piece of the panel. A
  // glyph picture 110 wide with a digit 10 wide gives 11 cells in a row.
  for (int32_t Y = 0; Y < Glyphs->Height(); Y += Digit->Height())
    for (int32_t X = 0; X < Glyphs->Width(); X += Digit->Width())
      PaintBlock(Strip->Canvas(), X, Y, Digit->Width(), Digit->Height(), Back, Digit->Left(), Digit->Top());
  std::lock_guard<TCanvas> Lock(*Glyphs->Canvas());
  DrawTransparentRect(Strip->Canvas()->Handle(), Glyphs->Handle(), 0, Digit->GetTransparentColor(),
                      TRect{0, 0, Glyphs->Width(), Glyphs->Height()}, 0);
  return Strip;
}

}  // namespace

void TSkinPainter::ApplySkinPictures() {
  TMMBitmapList* const List = FHost->SkinList();
  if (!List) return;
  TForm& Window = FHost->Window();
  // This can run again for a new skin: indexes are filled in only where they are negative, and the
  // digits', images' and sliders' handlers only where none is set. What the window chose itself,
  // or an earlier run set, stays.
  for (int32_t I = 0; I < Window.ComponentCount(); ++I) {
    TComponent* C = Window.Components(I);
    if (auto* P = dynamic_cast<TMMPanelFill*>(C)) {
      P->SetBitmapList(List);
      const int32_t Picture = SkinPanelPicture(P->Name());
      if (P->BitmapIndex() < 0 && Picture >= 0) P->SetBitmapIndex(Picture);
      // ExplorerPanel is not in SkinPanelPicture's table, so its index is set here. In the branch
      // after it, rfind at position 0 tests whether the name begins with MonitorPanel.
      if (P->Name() == "ExplorerPanel") {
        // The explorer's picture; its lists and scroll controls draw their own grounds.
        if (P->BitmapIndex() < 0) P->SetBitmapIndex(2);
        P->OnFillPanel = TMMFillPanel(this, &TSkinPainter::ExplorerPanelFillPanel);
      } else if (P->Name().rfind("MonitorPanel", 0) == 0 || P->Name() == "ButtonClientPanel2" ||
                 P->Name() == "WriterGaugePanel" || P->Name() == "RecordPanel")
        P->OnFillPanel = TMMFillPanel(this, &TSkinPainter::PanelFillPanel);
      continue;
    }
    auto* L = dynamic_cast<TMMCustomBitmapListControl*>(C);
    if (!L) continue;
    L->SetBitmapList(List);
    // A control's ground is the picture of its direct parent. If that parent is not in the table
    // the index stays -1 and the control gets no ground from the list.
    if (L->BitmapBackIndex() < 0 && L->Parent()) L->SetBitmapBackIndex(SkinPanelPicture(L->Parent()->Name()));
    if (auto* D = dynamic_cast<TMMBitmapLEDDigit*>(L)) {
      if (!D->OnPaint) D->OnPaint = TMMPaintImage(this, &TSkinPainter::PaintLED);
    } else if (auto* Img = dynamic_cast<TMMBitmapListImage*>(L)) {
      if (!Img->OnPaint) Img->OnPaint = TMMPaintImage(this, &TSkinPainter::PaintBitmap);
    } else if (auto* S = dynamic_cast<TMMBitmapSlider*>(L)) {
      if (!S->OnGetBackground) S->OnGetBackground = TMMGetBackGround(this, &TSkinPainter::SliderGetBackground);
      // The skin keeps a slider's thumb (normal, disabled, dragged) right after its track.
      if (S->BitmapThumbIndex() < 0 && S->BitmapIndex() >= 0) {
        S->SetBitmapThumbIndex(S->BitmapIndex() + 1);
        S->SetNumThumbGlyphs(3);
      }
    }
  }
  // The decks come after the loop over the components because SkinDigitStrip reads the digits'
  // list and back index, which that loop has just set.
  for (int32_t D = 0; D < DeckCount; ++D) {
    TDeckView& P = FHost->DeckView(D);
    TMMCustomBitmapListControl* Digits[2] = {P.ledMSec1, P.ledMSec2};
    for (int32_t K = 0; K < 2; ++K) {
      // The reset frees the strip of the previous skin. A missing digit or picture leaves null,
      // and PaintLED then draws the digit in the ordinary way.
      MSecBack[D][K].reset(SkinDigitStrip(List, Digits[K]));
    }
    // The spectrum draws over a copy of the picture under it.
    if (auto* S = dynamic_cast<TControl*>(FWindow.MainComponent("Spectrum" + std::to_string(D + 1)))) {
      TBitmap* Back = PaintListEntry(List, D == 2 ? 4 : 0);
      if (Back && S->Width() > 0 && S->Height() > 0) {
        // The canvas is made once and kept, while its size and content are renewed on each run to
        // follow the spectrum's present size and place.
        if (!SpectrumCanvas[D]) {
          SpectrumCanvas[D] = new TMMDIBCanvas(S);
          SpectrumCanvas[D]->SetBitsPerPixel(24);
        }
        SpectrumCanvas[D]->SetBounds(0, 0, S->Width(), S->Height());
        std::lock_guard<TCanvas> Lock(*Back->Canvas());
        BitBlt(SpectrumCanvas[D]->Handle(), 0, 0, S->Width(), S->Height(), Back->Canvas()->Handle(), S->Left(),
               S->Top(), SRCCOPY);
      }
    }
    if (P.ScrollLabel) {
      P.ScrollLabel->SetLEDColor(DisplayColor);
      P.ScrollLabel->SetFontSize(DisplayBold ? fs11x13_bold : fs11x13);
      // The title line holds 15 characters of its font whatever its text's length.
      P.ScrollLabel->SetAutoSize(false);
      P.ScrollLabel->SetNumChars(15);
      // The letters come in a picture of their own, which the window lays over the skin.
      P.ScrollLabel->SetDoubleBuffer(true);
    }
  }
  // The state images: each picture with its pixel (2, 2) as the see-through colour.
  StateImages.clear();
  for (int32_t Index : {135, 136})
    if (TBitmap* B = PaintListEntry(List, Index)) {
      std::lock_guard<TCanvas> Lock(*B->Canvas());
      StateImages.push_back({B, B->Canvas()->Pixels(2, 2)});
    }
  ApplyFadeMenuPictures();
  // The controls now point at other pictures, but the window shows the old ones until it is
  // painted again.
  Window.Invalidate();
}

// The fade menu's curves show their pictures: the default curve 114, fade modes 1 to 6
// the six after it, each seen through its corner's colour. A skin without them leaves
// the items bare.
void TSkinPainter::ApplyFadeMenuPictures() {
  // Mode 0 stands for menDefaultFade with picture 114, and mode 6 for menFade6 with picture 120. A
  // menu item the window lacks is passed over.
  for (int32_t Mode = 0; Mode <= 6; ++Mode) {
    auto* Item = dynamic_cast<TCoolMenuItem*>(
        FWindow.MainComponent(Mode == 0 ? "menDefaultFade" : "menFade" + std::to_string(Mode)));
    if (!Item) continue;
    TBitmap* Picture = PaintListEntry(FHost->SkinList(), 114 + Mode);
    if (Picture) {
      std::lock_guard<TCanvas> Lock(*Picture->Canvas());
      Item->SetBitmap(Picture);
    } else {
      Item->SetBitmap(nullptr);
    }
    Item->Bitmap()->SetTransparentMode(tmAuto);
    Item->Bitmap()->SetTransparent(true);
  }
}
