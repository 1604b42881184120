// One display tick's drawing of the mixing program's main window, in each visual mode of
// the decks' strips: the three strips in that mode, the twelve mixer meters, the three
// preload gauges and the equaliser's response curve, drawn by the window's own handlers
// onto the components' DIB canvases over their skin backgrounds. Against QPainter drawing
// the same backgrounds, spots, lines and pixels (the same number of each, the same sizes
// and colours) into QImages of the same sizes. Modes -1 and 7 show pictures only and draw
// nothing at a tick. Prints milliseconds per tick of each and the ratio QPainter / ours.
// The window is made on the headless presentation with the skin beside the program.
#include <benchmark/benchmark.h>

#include <QColor>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "controls/MMCtrl.h"
#include "controls/MMEGauge.h"
#include "controls/MMLEDLbl.h"
#include "displays/MMLevel.h"
#include "displays/MMOscope.h"
#include "displays/MMSpectr.h"
#include "main/Main.h"
#include "present/Present.h"
#include "skins/SkinVisuals.h"
#include "titles/Global.h"
#include "vcl/Forms.h"
#include "visual/MMBmpLst.h"
#include "visual/MMDIBCv.h"
#include "visual/MMDibCtrl.h"
#include "win/Library.h"

namespace {

namespace fs = std::filesystem;

// The index in this array is the Meter number that both Tick methods pass to MeterLit, so
// neighbouring meters show different heights in one tick. TOurs looks each name up as a component,
// and a name the window lacks ends the program.
const char* const MixerMeters[12] = {"Level_L1_2",     "Level_R1_2",     "Level_L2_2",      "Level_R2_2",
                                     "Level_L3_2",     "Level_R3_2",     "Level_L_S",       "Level_R_S",
                                     "Level_L_Master", "Level_R_Master", "Level_L_Monitor", "Level_R_Monitor"};

// What a tick shows, the same on both sides; Frame moves the values a little each tick.
int32_t MeterLit(int32_t Spots, int32_t Frame, int32_t Meter) { return Spots * 2 / 3 - (Frame + Meter) % 7; }
// Four fifths lies above the two thirds MeterLit starts from, so the peak normally stands clear of
// the lit spots: with 30 spots, 14 to 20 are lit and the peak is 24.
int32_t MeterPeak(int32_t Spots) { return Spots * 4 / 5; }
// The bars slope down by up to 7 spots from left to right, and the low two bits of Bar + Frame add
// a ripple of 0 to 3. With 20 bars, bar 10 in frame 1 gives 12 - 4 + 3 = 11.
int32_t BarSpots(int32_t Bar, int32_t Bars, int32_t Frame) {
  return std::clamp(12 - Bar * 8 / Bars + ((Bar + Frame) & 3), 0, 15);
}
// The cap keeps the peak within the 15 spots a bar can have: 11 spots give a peak of 13, but both
// 14 and 15 give 15.
int32_t BarPeak(int32_t Spots) { return std::min(Spots + 2, 15); }
// One wave takes about 21 samples (2 pi / 0.3), and each frame moves it on by one sample. The
// amplitude of 20000 fits in 16 bits.
int16_t OscopeSample(int32_t X, int32_t Frame) { return int16_t(20000 * std::sin((X + Frame) * 0.3)); }
constexpr int32_t PreloadSpots = 11;
// The equaliser's sliders, as percent of their range.
constexpr int32_t EQShape[] = {60, 35, 10, -15, -40, -20, 5, 30, 45, 20};

// ---------------------------------------------------------------------------------
// Ours: the main window with its skin, the handlers called as the components call them.

struct TOurs {
  // A fresh temporary directory for the registry, runtime and data paths of this run. main removes
  // it at the end.
  fs::path Root;
  TMainForm* Form = nullptr;
  TMMLevel* StripLevel[3][2] = {};
  TMMSpectrum* Spectrum[3] = {};
  TMMOscope* Oscope[3] = {};
  TMMLEDLABEL* Title[3] = {};
  TMMLEDGauge* Preload[3] = {};
  TMMLevel* Meter[12] = {};
  TMMDIBControl* EQ = nullptr;
  // One buffer serves the three oscilloscopes in turn. It is sized once from the first one's
  // canvas plus 64, so another deck's canvas may be at most 64 pixels wider.
  std::vector<int16_t> Samples;

  // Ends the program if the component is absent or has another type, so callers use the result
  // without a null test.
  template <typename C>
  C* Get(const std::string& Name) {
    auto* P = dynamic_cast<C*>(Form->FindComponent(Name));
    if (!P) {
      std::fprintf(stderr, "maindraw_bench: no %s\n", Name.c_str());
      std::exit(1);
    }
    return P;
  }

  // The order matters: the directories go into the environment before the presentation and the
  // application start, and the components are looked up after the form has its layout and skin,
  // because their sizes are read from then on. mkdtemp writes the real name over the X's, hence
  // the local modifiable string.
  TOurs() {
    std::string Pattern = (fs::temp_directory_path() / "mm-maindraw-bench-XXXXXX").string();
    Root = mkdtemp(Pattern.data());
    setenv("MM_REGISTRY_DIR", (Root / "registry").c_str(), 1);
    setenv("MM_RUNTIME_DIR", (Root / "run").c_str(), 1);
    setenv("XDG_DATA_HOME", (Root / "data").c_str(), 1);
    std::string Error;
    if (!mmpresent::StartPresentation("headless", Error)) {
      std::fprintf(stderr, "maindraw_bench: no presentation: %s\n", Error.c_str());
      std::exit(1);
    }
    mmwindows::ConnectPresentation();
    Application->Initialize(true);
    SkinPath = (fs::path(GetModuleFileName(nullptr)).parent_path() / "SKINS").string() + "/";
    Form = new TMainForm(nullptr);
    Form->mainBitmapList = nullptr;
    Form->TestScreenWidth = 800;
    Form->ApplyLayout();
    Form->LoadSkin();
    // Decks count from 0 here, but the component names end in 1 to 3.
    for (int32_t D = 0; D < 3; ++D) {
      const std::string N = std::to_string(D + 1);
      StripLevel[D][0] = Get<TMMLevel>("Level_L" + N);
      StripLevel[D][1] = Get<TMMLevel>("Level_R" + N);
      Spectrum[D] = Get<TMMSpectrum>("Spectrum" + N);
      Oscope[D] = Get<TMMOscope>("Oscope" + N);
      Title[D] = Get<TMMLEDLABEL>("ScrollLabel" + N);
      Preload[D] = Get<TMMLEDGauge>("ledPreload" + N);
      Title[D]->SetCaption("Pink Noise - The Test Signals  03:21");
    }
    for (int32_t M = 0; M < 12; ++M) Meter[M] = Get<TMMLevel>(MixerMeters[M]);
    EQ = Get<TMMDIBControl>("EQResponse");
    // Slider names count from 1 and EQShape from 0. A value is a percentage of the slider's
    // maximum, so -40 with a maximum of 50 sets -20. Unlike the components fetched through Get, a
    // slider that is not found is passed over.
    for (int32_t B = 1; B <= int32_t(std::size(EQShape)); ++B) {
      auto* S = dynamic_cast<TMMBitmapSlider*>(Form->FindComponent("EQSlider" + std::to_string(B)));
      if (S) S->SetPosition(S->MaxValue() * EQShape[B - 1] / 100);
    }
    Samples.resize(size_t(Oscope[0]->DIBCanvas()->Width()) + 64);
    Report();
  }

  // The sizes the drawing has, to check they are the window's.
  void Report() {
    auto Size = [](const char* What, TMMDIBCanvas* C) {
      std::fprintf(stderr, "%-16s %4d x %-4d %2d bits\n", What, C->Width(), C->Height(), C->BitsPerPixel());
    };
    Size("strip level", StripLevel[0][0]->DIBCanvas());
    Size("spectrum", Spectrum[0]->DIBCanvas());
    Size("oscilloscope", Oscope[0]->DIBCanvas());
    std::fprintf(stderr, "%-16s %4d x %-4d (%d cells)\n", "title", Title[0]->Width(), Title[0]->Height(),
                 Title[0]->NumChars());
    Size("preload gauge", Preload[0]->DIBCanvas());
    Size("mixer meter", Meter[0]->DIBCanvas());
    Size("equaliser curve", EQ->DIBCanvas());
    std::fprintf(stderr, "skin bitmaps: %d, spectrum background cached: %s\n",
                 Form->mainBitmapList ? Form->mainBitmapList->GetCount() : 0,
                 Form->Painter->SpectrumCanvas[0] ? "yes" : "no");
  }

  // Draw runs at once between BeginDraw and EndDraw, so the callers' lambdas may capture their
  // locals by reference.
  template <typename F>
  static void OnDIB(TMMDIBCanvas* DIB, F Draw) {
    DIB->BeginDraw();
    Draw();
    DIB->EndDraw();
  }

  // Draws one deck's strip; a mode outside 0 to 6 draws nothing. Modes 1 to 4 differ here only
  // through the bar mode and peak settings that SetMode stored beforehand, so SetMode has to run
  // first.
  void Strip(int32_t Deck, int32_t Mode, int32_t Frame) {
    TDeckView& P = Form->Desk->Decks[Deck]->View();
    if (Mode == 0) {
      for (int32_t Side = 0; Side < 2; ++Side) {
        TMMLevel* L = StripLevel[Deck][Side];
        TMMDIBCanvas* DIB = L->DIBCanvas();
        const int32_t Spots = L->NumSpots();
        TRect R{0, 0, DIB->Width(), DIB->Height()};
        OnDIB(DIB,
              [&] { Form->Painter->LevelDrawBarHoriz(L, DIB, R, MeterLit(Spots, Frame, Side), MeterPeak(Spots)); });
      }
    } else if (Mode >= 1 && Mode <= 4) {
      TMMSpectrum* S = Spectrum[Deck];
      TMMDIBCanvas* DIB = S->DIBCanvas();
      const int32_t W = DIB->Width(), H = DIB->Height(), Pitch = SpectrumBarPitch(P.SpectrumBarMode);
      // The + 1 is there because the last bar needs no gap after it: at a pitch of 4, a width of
      // 63 holds 16 bars, not 15. At a pitch of 1 the same sum would give one bar too many, which
      // the limit of W prevents.
      const int32_t Bars = std::min((W + 1) / Pitch, W);
      OnDIB(DIB, [&] {
        // The background goes first, within the same BeginDraw, since the bars are drawn over it.
        Form->Painter->DIBClearSpectrumBackground(S, DIB, TRect{0, 0, W, H});
        for (int32_t B = 0; B < Bars; ++B) {
          const int32_t Spots = BarSpots(B, Bars, Frame);
          Form->Painter->SpectrumDrawBar(S, DIB, TRect{B * Pitch, 0, B * Pitch + Pitch, H}, Spots, BarPeak(Spots));
        }
      });
    } else if (Mode == 5) {
      TMMOscope* O = Oscope[Deck];
      TMMDIBCanvas* DIB = O->DIBCanvas();
      // The samples are computed inside the timed tick, as TQt::Scope does too, so both sides bear
      // the cost of the sine.
      for (int32_t X = 0; X < DIB->Width(); ++X) Samples[size_t(X)] = OscopeSample(X, Frame);
      OnDIB(DIB, [&] {
        Form->Painter->OscopeDrawLine(O, DIB, TRect{0, 0, DIB->Width(), DIB->Height()}, Samples.data());
      });
    } else if (Mode == 6) {
      // One scroll step: the cells of the text, then the skin's block and the text over it.
      Title[Deck]->DrawText();
    }
  }

  // The spectrum's settings of a mode, as the window sets them when the mode changes.
  void SetMode(int32_t Mode) {
    // The loop condition also tests the mode, so modes 0, 5 and 6 leave the settings alone. Modes
    // 1 and 2 use bar mode 3, modes 3 and 4 bar mode 1; the odd ones show peaks. TQt::Spectra
    // repeats this mapping, and the two must agree.
    for (int32_t D = 0; D < 3 && Mode >= 1 && Mode <= 4; ++D) {
      Form->Desk->Decks[D]->View().SpectrumBarMode = Mode <= 2 ? 3 : 1;
      Spectrum[D]->SetNumPeaks(Mode == 1 || Mode == 3 ? 1 : 0);
    }
  }

  // Only the strips depend on Mode. The meters, gauges and curve are the same work in every mode,
  // so they form a fixed part of each time. TQt::Tick must draw the same set for the ratio to mean
  // anything.
  void Tick(int32_t Mode, int32_t Frame) {
    for (int32_t D = 0; D < 3; ++D) Strip(D, Mode, Frame);
    for (int32_t M = 0; M < 12; ++M) {
      TMMLevel* L = Meter[M];
      TMMDIBCanvas* DIB = L->DIBCanvas();
      TRect R{0, 0, DIB->Width(), DIB->Height()};
      const int32_t Spots = L->NumSpots();
      OnDIB(DIB, [&] { Form->Painter->LevelDrawBarVert(L, DIB, R, MeterLit(Spots, Frame, M), MeterPeak(Spots)); });
    }
    for (int32_t D = 0; D < 3; ++D) {
      TMMDIBCanvas* DIB = Preload[D]->DIBCanvas();
      OnDIB(DIB, [&] {
        Form->Painter->ledPreloadDrawBar(Preload[D], DIB, TRect{0, 0, DIB->Width(), DIB->Height()}, PreloadSpots);
      });
    }
    TMMDIBCanvas* DIB = EQ->DIBCanvas();
    OnDIB(DIB, [&] {
      const TRect R{0, 0, DIB->Width(), DIB->Height()};
      Form->Painter->DIBClearBackground(EQ, DIB, R);
      Form->Painter->EQResponseDrawDIB(EQ, DIB, R);
    });
  }
};

// Built at the first call and kept until the process ends. main calls it before the benchmarks
// run, which keeps loading the window out of the timings.
TOurs& Ours() {
  static TOurs* O = new TOurs;
  return *O;
}

void BM_TickOurs(benchmark::State& State) {
  TOurs& O = Ours();
  const int32_t Mode = int32_t(State.range(0));
  // Done ahead of the loop, so changing the mode is not timed.
  O.SetMode(Mode);
  int32_t Frame = 0;
  for (auto _ : State) O.Tick(Mode, ++Frame);
}

// ---------------------------------------------------------------------------------
// QPainter: images of the same sizes, their backgrounds copied from a skin-sized picture,
// every spot a fillRect, every line a drawLine, every pixel a drawPoint, in the same colours.

QColor Vis(int32_t Entry) {
  // Red is in the lowest byte and blue in the third: 0x00C8FF becomes red 255, green 200, blue 0.
  const uint32_t V = VisColorValue(Entry);
  return QColor(int(V & 0xFF), int((V >> 8) & 0xFF), int((V >> 16) & 0xFF));
}

struct TSurface {
  QImage Image;
  QPoint From;  // where its background lies in the skin picture
};

// Copies its sizes, positions and spot measures from the components of a finished TOurs, so that
// one must be built first. After that, drawing uses nothing but its own images and numbers.
struct TQt {
  QImage Skin{800, 600, QImage::Format_RGB32};
  QImage Font;      // the LED cells, transparent around the lit segments
  QImage TitleBuf;  // the text as the label composes it
  TSurface StripLevel[3][2], Spectrum[3], Oscope[3], Title[3], Preload[3], Meter[12], EQ;
  int32_t LevelSpots[2] = {}, MeterSpots = 0, SpotWidthStrip = 1, SpotSpaceStrip = 1, PreloadSpotWidth = 1;
  int32_t MeterSpotWidth = 1, MeterSpotSpace = 1, SpectrumSpotHeight = 1;
  int32_t CellW = 1, CellH = 1, Pitch = 1, Cells = 1;
  // The band values are fetched once in the constructor; Curve interpolates between them at each
  // tick.
  std::vector<double> EQValues;
  QColor Spot[16], Peak = Vis(23), ScopeInk[4], Grey{128, 128, 128};

  // The size is passed in and only the position comes from the control, because the title is
  // measured by its component and the others by their DIB canvas.
  static TSurface Like(TControl* C, int32_t W, int32_t H) {
    return TSurface{QImage(W, H, QImage::Format_RGB32), QPoint(C->Left(), C->Top())};
  }

  explicit TQt(TOurs& O) {
    // A made-up pattern in place of a picture. The product is taken before the mask, so the red at
    // X = 40 is 280 & 255 = 24.
    for (int32_t Y = 0; Y < Skin.height(); ++Y)
      for (int32_t X = 0; X < Skin.width(); ++X) Skin.setPixel(X, Y, qRgb(X * 7 & 0xFF, Y * 5 & 0xFF, 40));
    for (int32_t S = 0; S < 16; ++S) Spot[S] = Vis(SpotColorEntry(S));
    for (int32_t S = 0; S < 4; ++S) ScopeInk[S] = Vis(18 + S);
    auto Dib = [](TMMDIBGraphicControl* C) { return Like(C, C->DIBCanvas()->Width(), C->DIBCanvas()->Height()); };
    for (int32_t D = 0; D < 3; ++D) {
      for (int32_t Side = 0; Side < 2; ++Side) StripLevel[D][Side] = Dib(O.StripLevel[D][Side]);
      Spectrum[D] = Dib(O.Spectrum[D]);
      Oscope[D] = Dib(O.Oscope[D]);
      Title[D] = Like(O.Title[D], O.Title[D]->Width(), O.Title[D]->Height());
      Preload[D] = Dib(O.Preload[D]);
    }
    for (int32_t M = 0; M < 12; ++M) Meter[M] = Dib(O.Meter[M]);
    EQ = Dib(O.EQ);
    // The measures of the first deck's levels stand for those of the three decks, and below, those
    // of the first mixer meter for the twelve.
    LevelSpots[0] = O.StripLevel[0][0]->NumSpots();
    LevelSpots[1] = O.StripLevel[0][1]->NumSpots();
    MeterSpots = O.Meter[0]->NumSpots();
    MeterSpotWidth = O.Meter[0]->SpotWidth();
    MeterSpotSpace = O.Meter[0]->SpotSpace();
    SpectrumSpotHeight = O.Spectrum[0]->SpotHeight();
    SpotWidthStrip = O.StripLevel[0][0]->SpotWidth();
    SpotSpaceStrip = O.StripLevel[0][0]->SpotSpace();
    PreloadSpotWidth = O.Preload[0]->SpotWidth();
    CellW = O.Title[0]->CellWidth();
    CellH = O.Title[0]->CellHeight();
    Pitch = O.Title[0]->Pitch();
    Cells = O.Title[0]->NumChars();
    // A sheet of 63 x 3 cells, each with a few lit segments.
    Font = QImage(63 * CellW, 3 * (CellH + 2), QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, so it is cleared before the dots are set. One pixel in
    // six then becomes opaque.
    Font.fill(Qt::transparent);
    for (int32_t Y = 0; Y < Font.height(); Y += 2)
      for (int32_t X = 0; X < Font.width(); X += 3) Font.setPixel(X, Y, qRgb(255, 200, 0));
    TitleBuf = QImage(Title[0].Image.width(), Title[0].Image.height(), QImage::Format_ARGB32_Premultiplied);
    // The image height goes into the call, so EQ must already have been given its surface above.
    EQValues = O.Form->Desk->EQ->EQBandValues(EQ.Image.height());
  }

  // Covers the whole image with an unscaled copy, which also wipes out what the previous tick
  // drew.
  void Background(QPainter& P, const TSurface& S) {
    P.drawImage(0, 0, Skin, S.From.x(), S.From.y(), S.Image.width(), S.Image.height());
  }

  // The colour steps of a meter's spots as the window's bars choose them.
  static int32_t NextStep(int32_t I, int32_t Low, int32_t Step) {
    // Spots under Low ask for step 4; from there each asks for one more than the last, up to 15.
    // The caller passes the result back in as Step, so the spots must be visited in order. Where
    // VisibleStep changes nothing, Low = 2 gives 4, 4, 5, 6.
    return VisibleStep(I < Low ? 4 : std::min(Step + 1, 15));
  }

  void HorizBar(TSurface& S, int32_t Lit, int32_t Peak) {
    QPainter P(&S.Image);
    Background(P, S);
    const int32_t W = S.Image.width(), H = S.Image.height(), Pitch = SpotWidthStrip + SpotSpaceStrip;
    // When the lit spots just reach the peak, one is given up so that the peak colour still shows:
    // 10 lit with a peak of 10 draws 9 and the peak as the tenth. A peak of 0 means none.
    if (Peak > 0 && Lit >= Peak) --Lit;
    for (int32_t I = 0, Step = 0; I < Lit; ++I) {
      Step = NextStep(I, W / 2 - 13, Step);
      P.fillRect(I * Pitch, 0, SpotWidthStrip, H, Spot[Step]);
    }
    // Peak counts from 1, hence the - 1. The parameter hides the member colour of the same name,
    // which is why this-> is needed.
    if (Peak > Lit) P.fillRect((Peak - 1) * Pitch, 0, SpotWidthStrip, H, this->Peak);
  }

  void VertBar(TSurface& S, int32_t Lit, int32_t Peak) {
    QPainter P(&S.Image);
    Background(P, S);
    const int32_t W = S.Image.width(), H = S.Image.height(), Pitch = MeterSpotWidth + MeterSpotSpace;
    // The spot where the colours begin to climb, set by height: 23 gives 12 - 7 = 5, 60 gives 31 -
    // 13 = 18, and 100 gives 51 - 16 = 35.
    const int32_t Low = H / 2 + 1 - (H <= 23 ? 7 : H < 100 ? 13 : 16);
    if (Peak > 0 && Lit >= Peak) --Lit;
    for (int32_t I = 0, Step = 0; I < Lit; ++I) {
      Step = NextStep(I, Low, Step);
      // Rows count downwards, so the bar grows up from the bottom edge. At height 60, with spots
      // of 2 and gaps of 1, the first two start at rows 58 and 55.
      P.fillRect(0, H - MeterSpotWidth - I * Pitch, W, MeterSpotWidth, Spot[Step]);
    }
    if (Peak > Lit) P.fillRect(0, H - MeterSpotWidth - (Peak - 1) * Pitch, W, MeterSpotWidth, this->Peak);
  }

  void Spectra(TSurface& S, int32_t Mode, int32_t Frame) {
    QPainter P(&S.Image);
    Background(P, S);
    const int32_t W = S.Image.width(), H = S.Image.height(), Bar = Mode <= 2 ? 3 : 1;
    // Peaks is kept as 0 or 1 so that it can be subtracted from the limit of 16 spots below.
    const int32_t Pitch = SpectrumBarPitch(Bar), Bars = std::min((W + 1) / Pitch, W), Peaks = Mode == 1 || Mode == 3;
    for (int32_t B = 0; B < Bars; ++B) {
      const int32_t Spots = BarSpots(B, Bars, Frame), X = B * Pitch;
      for (int32_t I = 0; I < std::min(Spots, 16 - Peaks); ++I)
        P.fillRect(X, H - SpectrumSpotHeight - I, Bar, SpectrumSpotHeight, Spot[I]);
      if (Peaks) {
        P.setPen(Peak);
        // Both end points belong to the line, so X + Bar - 1 makes it exactly as wide as the bar,
        // a single pixel when Bar is 1.
        P.drawLine(X, H - BarPeak(Spots), X + Bar - 1, H - BarPeak(Spots));
      }
    }
  }

  void Scope(TSurface& S, int32_t Frame) {
    QPainter P(&S.Image);
    Background(P, S);
    const int32_t W = S.Image.width(), H = S.Image.height();
    for (int32_t X = 0; X < W; ++X) {
      // The clamp to 6 either way also keeps the colour index valid: (6 + 1) / 2 = 3 is the last
      // ink, while 0 gives ink 0 and 1 or 2 gives ink 1.
      const int32_t Y = std::clamp(int32_t(2 * int64_t(OscopeSample(X, Frame)) * H / 65535), -6, 6);
      P.setPen(ScopeInk[(std::abs(Y) + 1) / 2]);
      P.drawPoint(X, H / 2 - Y);
    }
  }

  void TitleLine(TSurface& S, int32_t Frame) {
    TitleBuf.fill(Qt::transparent);
    {
      // The enclosing block ends this painter before TitleBuf is itself drawn onto the strip.
      QPainter T(&TitleBuf);
      // Source mode copies each cell with its transparency instead of blending it, so the skin
      // shows between the segments in the final drawImage.
      T.setCompositionMode(QPainter::CompositionMode_Source);
      for (int32_t I = 0; I < Cells; ++I) {
        const int32_t Code = (I * 7 + Frame) % 95;
        // The sheet has 63 cells to a row, with rows CellH + 2 apart: code 70 is column 7 of the
        // second row. Codes stop at 94, so the third row is not used.
        T.drawImage(QPoint(I * Pitch, 0), Font, QRect(Code % 63 * CellW, Code / 63 * (CellH + 2), CellW, CellH));
      }
    }
    QPainter P(&S.Image);
    Background(P, S);
    P.drawImage(0, 0, TitleBuf);
  }

  void Gauge(TSurface& S) {
    QPainter P(&S.Image);
    Background(P, S);
    const int32_t W = S.Image.width(), H = S.Image.height();
    for (int32_t I = 0; I < PreloadSpots; ++I) {
      // Up to 16 spots, each takes its own index as colour step, as the present 11 do. With 20,
      // the lowest four would alternate between 0 and 1 and the upper sixteen run from 0 to 15.
      const int32_t Step = PreloadSpots <= 16 ? I : I < PreloadSpots - 16 ? (I & 1) : I - (PreloadSpots - 16);
      P.fillRect(0, H - PreloadSpotWidth - I, W, PreloadSpotWidth, Spot[Step]);
    }
  }

  void Curve(TSurface& S) {
    QPainter P(&S.Image);
    Background(P, S);
    const int32_t W = S.Image.width(), H = S.Image.height(), Mid = H / 2, Bands = int32_t(EQValues.size());
    P.setPen(Grey);
    P.drawLine(0, Mid, W, Mid);
    // Fewer than two bands leave just the grey middle line, and the division by Bands - 1 below
    // needs at least two.
    if (Bands < 2) return;
    // Neighbours beyond either end count as 0, since the interpolation reads one band before and
    // two after the current position.
    auto Band = [&](int32_t B) { return B < 0 || B >= Bands ? 0.0 : EQValues[size_t(B)]; };
    const double Segment = double(W) / (Bands - 1);
    QPoint Last;
    for (int32_t X = 0; X <= W; ++X) {
      const double Pos = X / Segment, T = Pos - int32_t(Pos);
      const int32_t E = int32_t(Pos);
      const double P0 = Band(E - 1), P1 = Band(E), P2 = Band(E + 1), P3 = Band(E + 2);
      // A Catmull-Rom curve: it passes through P1 at T = 0 and P2 at T = 1. For the values 0, 10,
      // 10, 0 at T = 0.5 it gives (20 + 5 - 2.5) / 2 = 11.25, cut to 11.
      const int32_t C = int32_t(((2 * P1) + (-P0 + P2) * T + (2 * P0 - 5 * P1 + 4 * P2 - P3) * T * T +
                                 (-P0 + 3 * P1 - 3 * P2 + P3) * T * T * T) /
                                2);
      const QPoint Next(X, std::clamp(Mid + C, 0, H - 1));
      // The colour follows the height before it is clamped to the image, with larger C lower down.
      // At height 60, C = 0 gives 30 / 4 = 7.5, rounded to 8, and C = -20 gives 12.5, rounded to
      // 13.
      const int32_t Step = VisibleStep(std::clamp(int32_t(std::lround((Mid - C) / (H / 15.0))), 0, 15));
      // The first point has no predecessor; it is just remembered as the start of the next line.
      if (X > 0) {
        P.setPen(Spot[Step]);
        P.drawLine(Last, Next);
      }
      Last = Next;
    }
  }

  void Tick(int32_t Mode, int32_t Frame) {
    for (int32_t D = 0; D < 3; ++D) {
      if (Mode == 0) {
        for (int32_t Side = 0; Side < 2; ++Side)
          HorizBar(StripLevel[D][Side], MeterLit(LevelSpots[Side], Frame, Side), MeterPeak(LevelSpots[Side]));
      } else if (Mode >= 1 && Mode <= 4) {
        Spectra(Spectrum[D], Mode, Frame);
      } else if (Mode == 5) {
        Scope(Oscope[D], Frame);
      } else if (Mode == 6) {
        TitleLine(Title[D], Frame);
      }
    }
    for (int32_t M = 0; M < 12; ++M) VertBar(Meter[M], MeterLit(MeterSpots, Frame, M), MeterPeak(MeterSpots));
    for (auto& G : Preload) Gauge(G);
    Curve(EQ);
  }
};

// Goes through Ours(), so the window exists before its measures are taken, whichever side is asked
// for first.
TQt& QtSide() {
  static TQt* Q = new TQt(Ours());
  return *Q;
}

void BM_TickQt(benchmark::State& State) {
  TQt& Q = QtSide();
  const int32_t Mode = int32_t(State.range(0));
  int32_t Frame = 0;
  for (auto _ : State) {
    Q.Tick(Mode, ++Frame);
    // Makes the compiler treat the pixels as used, so that the drawing cannot be dropped as having
    // no effect.
    benchmark::DoNotOptimize(Q.EQ.Image.constBits());
  }
}

class TCollector : public benchmark::ConsoleReporter {
 public:
  // Keyed by the full run name with its argument, such as "tick/ours/3", which is how main looks
  // the times up.
  std::map<std::string, double> Ms;
  void ReportRuns(const std::vector<Run>& Runs) override {
    // A single run's time, or the median of repetitions (reported after them).
    for (const auto& R : Runs)
      if (R.run_type != Run::RT_Aggregate || R.aggregate_name == "median")
        Ms[R.run_name.str()] = R.GetAdjustedRealTime() / 1e3;  // reported in microseconds
    // Passes the runs on, so the usual console table is still printed besides the summary.
    ConsoleReporter::ReportRuns(Runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  // Registers both sides with the same argument, in pairs, so that main can match the times by
  // mode.
  for (int32_t Mode = 0; Mode <= 6; ++Mode) {
    benchmark::RegisterBenchmark("tick/ours", BM_TickOurs)->Arg(Mode)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("tick/qpainter", BM_TickQt)->Arg(Mode)->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&argc, argv);
  // Initialize has removed the options it knows by now. Anything left over stops the program
  // before the window is built.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Both sides are built here so that no benchmark's first turn includes the setup.
  Ours();
  QtSide();
  TCollector Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  std::printf("\none display tick: three strips in the mode, 12 mixer meters, 3 preload gauges, the equaliser curve\n");
  std::printf("%-6s %12s %14s %16s\n", "mode", "ours ms", "QPainter ms", "QPainter / ours");
  std::printf("%-6s %12s %14s %16s\n", "-1", "-", "-", "pictures only");
  for (int32_t Mode = 0; Mode <= 6; ++Mode) {
    const std::string A = "/" + std::to_string(Mode);
    const double O = Reporter.Ms["tick/ours" + A], Q = Reporter.Ms["tick/qpainter" + A];
    // A run left out by a filter has no entry, and the map lookup above then yields 0. Such a mode
    // gets no row, which also avoids dividing by zero.
    if (O > 0 && Q > 0) std::printf("%-6d %12.4f %14.4f %15.2fx\n", Mode, O, Q, Q / O);
  }
  std::printf("%-6s %12s %14s %16s\n", "7", "-", "-", "pictures only");
  benchmark::Shutdown();
  std::error_code Ignored;
  // The error code overload reports a failed removal without throwing, and the result is dropped,
  // so leftover files do not change the exit code.
  fs::remove_all(Ours().Root, Ignored);
  return 0;
}
