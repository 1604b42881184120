// The decks' display strips: the visual-mode cycle and the cue-memory view, the
// spectrum's frequency scale, and the pictures the window draws on the meters, the
// spectrum, the oscilloscope, the preload gauge and the equaliser's curve.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "MainTestSupport.h"
#include "displays/MMSpectr.h"
#include "skins/SkinVisuals.h"
#include "skins/Skins.h"
#include "visual/MMDIBCv.h"

using maintest::MainFormFixture;

class StripsForm : public MainFormFixture {
 protected:
  bool Visible(const char* Name) { return dynamic_cast<TControl*>(Form->FindComponent(Name))->Visible(); }
};

TEST_F(StripsForm, VisualModeCycleAndCueMemoryView) {
  TDeckView& P = Form->Services->Controler(0);
  P.VisualMode = 1;
  Form->Desk->Feed->SetVisualMode(0);
  struct Step {
    int32_t Mode;
    bool Image, Levels, Spectrum, Oscope, Label;
  } Steps[] = {{2, false, false, true, false, true}, {3, false, false, true, false, true},
               {4, false, false, true, false, true}, {5, false, false, false, true, true},
               {6, true, false, false, false, true}, {-1, true, false, false, false, true},
               {0, true, true, false, false, true},  {1, false, false, true, false, true}};
  // The title line has its box above the display and shows in every mode; the display's
  // picture, spectrum and oscilloscope fill the display's box, the two meters share it.
  auto Box = [&](const char* Name) {
    return maintest::WindowPlace(dynamic_cast<TControl*>(Form->FindComponent(Name)));
  };
  const TRect Display = Box("ImageVisual1");
  for (const char* Name : {"Spectrum1", "Oscope1"}) {
    const TRect R = Box(Name);
    EXPECT_TRUE(R.left == Display.left && R.top == Display.top && R.right == Display.right &&
                R.bottom == Display.bottom)
        << Name;
  }
  const TRect L = Box("Level_L1"), R = Box("Level_R1");
  EXPECT_GE(L.top, Display.top);
  EXPECT_GE(R.top, L.bottom);
  EXPECT_LE(R.bottom, Display.bottom);
  EXPECT_GE((L.bottom - L.top) + (R.bottom - R.top), (Display.bottom - Display.top) / 2) << "not thin strips";
  for (const Step& S : Steps) {
    Form->Desk->Feed->imageVisualClick(Form->FindComponent("ImageVisual1"));
    EXPECT_EQ(P.VisualMode, S.Mode);
    EXPECT_EQ(Visible("ImageVisual1"), S.Image) << S.Mode;
    EXPECT_EQ(Visible("Level_L1"), S.Levels) << S.Mode;
    EXPECT_EQ(Visible("Level_R1"), S.Levels) << S.Mode;
    EXPECT_EQ(Visible("Spectrum1"), S.Spectrum) << S.Mode;
    EXPECT_EQ(Visible("Oscope1"), S.Oscope) << S.Mode;
    EXPECT_EQ(Visible("ScrollLabel1"), S.Label) << S.Mode;
    EXPECT_FALSE(Visible("ImgCueMem1")) << S.Mode;
  }
  auto* Spectrum = dynamic_cast<TMMSpectrum*>(Form->FindComponent("Spectrum1"));
  P.VisualMode = 2;
  Form->Desk->Feed->SetVisualMode(0);
  EXPECT_EQ(P.SpectrumBarMode, 3);
  EXPECT_EQ(Spectrum->NumPeaks(), 0);
  EXPECT_EQ(Spectrum->Space(), 1);
  P.VisualMode = 3;
  Form->Desk->Feed->SetVisualMode(0);
  EXPECT_EQ(P.SpectrumBarMode, 1);
  EXPECT_EQ(Spectrum->NumPeaks(), 1);
  EXPECT_EQ(Spectrum->Space(), 0);

  // The cue-memory view keeps the first saved mode; clicks change nothing there.
  Form->Desk->Feed->SetCueMemoryView(0, true);
  Form->Desk->Feed->SetCueMemoryView(0, true);
  EXPECT_EQ(P.VisualMode, 7);
  EXPECT_EQ(P.PrevVisualMode, 3);
  EXPECT_TRUE(Visible("ImgCueMem1"));
  EXPECT_TRUE(Visible("ImgCuePt16"));
  EXPECT_FALSE(Visible("Spectrum1"));
  Form->Desk->Feed->imageVisualClick(Form->FindComponent("Spectrum1"));
  EXPECT_EQ(P.VisualMode, 7);
  Form->Desk->Feed->SetCueMemoryView(0, false);
  EXPECT_EQ(P.VisualMode, 3);
  EXPECT_FALSE(Visible("ImgCueMem1"));
  EXPECT_TRUE(Visible("Spectrum1"));
  // Deck 3 has no cue-memory view.
  Form->Services->Controler(2).VisualMode = 4;
  Form->Desk->Feed->SetCueMemoryView(2, true);
  EXPECT_EQ(Form->Services->Controler(2).VisualMode, 4);
}

namespace {

// The frequency scale computed again here from its description.
void StripsReferenceScale(int32_t N, int32_t FFT, int32_t SR, std::vector<int32_t>& X, std::vector<int32_t>& E) {
  std::vector<double> F(N), B(N, 0.0);
  for (int32_t I = 0; I < N; ++I) F[I] = std::pow(20000.0, (2.0 * I + 1) / (2.0 * N));
  for (int32_t I = 1; I < N; ++I) B[I] = std::sqrt(F[I - 1] * F[I]);
  std::vector<int32_t> A(N, 0);
  X.assign(N, 0);
  E.assign(N, 0);
  int32_t J = 0;
  for (int32_t K = 1; K < N; ++K) {
    double Freq = std::pow(FFT / 2.0, double(K) / (N + 10)) * SR / FFT;
    while (Freq > B[J] && J < N - 1) ++J;
    J = std::max(J - 1, 0);
    long V = std::lround(B[J] * FFT / SR);
    A[K] = int32_t(std::min<long>(std::max<long>(V, 0), FFT / 2 - 1));
  }
  int32_t Bump = 0;
  for (int32_t K = 1; K < N; ++K) {
    X[K] = A[K] + Bump;
    if (X[K] <= X[K - 1]) X[K] += 1, ++Bump;
  }
  for (int32_t K = 0; K + 1 < N; ++K) E[K] = X[K + 1];
  E[N - 1] = X[N - 1] == FFT / 2 - 1 ? A[N - 1] : FFT / 2 - 1;
}

}  // namespace

// The strip's 164 columns hold 41 bars of 3 pixels and a gap (modes 1, 2) or 164 bars of
// one pixel (modes 3, 4): each band on its bar's and gap's columns.
TEST(StripsScale, FortyOneAndOneHundredSixtyFourBars) {
  struct Case {
    int32_t BarWidth, Bars;
  } Cases[] = {{3, 41}, {1, 164}};
  for (const Case& C : Cases) {
    std::vector<int32_t> X1(174, -7), X2(174, -7), X, E;
    SpectrumBandScale(164, C.BarWidth, 1024, 44100, X1.data(), X2.data());
    StripsReferenceScale(C.Bars, 1024, 44100, X, E);
    const int32_t Pitch = SpectrumBarPitch(C.BarWidth);
    for (int32_t I = 0; I < C.Bars; ++I)
      for (int32_t Col = I * Pitch; Col < I * Pitch + Pitch; ++Col) {
        EXPECT_EQ(X1[Col], X[I]) << C.Bars << " bars, column " << Col;
        EXPECT_EQ(X2[Col], E[I]) << C.Bars << " bars, column " << Col;
      }
    for (int32_t I = 1; I < C.Bars; ++I) EXPECT_GT(X[I], X[I - 1]) << C.Bars << " bars: bins rise strictly at " << I;
    EXPECT_EQ(E[C.Bars - 1], 511) << C.Bars << " bars: the last bar ends at bin 511";
    EXPECT_EQ(X[0], 0);
    EXPECT_EQ(X[1], 1) << "the lowest bars take single bins";
    EXPECT_EQ(X[2], 2);
  }
}

// The bands follow the bars: BarWidth pixels and a gap after a wider bar, as many bars as
// fit the width (the wide bars of 140 columns: 35 bands, not the 47 whose bars ran off
// the right edge; of 164: 41, the columns right of the last bar starting no band).
TEST(StripsScale, BandsFollowTheBarsAtEveryWidth) {
  struct Case {
    int32_t Width, BarWidth, Bands;
  } Cases[] = {{0, 3, 0},   {1, 1, 1},    {1, 3, 0},    {2, 1, 2},     {2, 3, 0},     {3, 3, 1},
               {80, 1, 80}, {80, 3, 20},  {140, 3, 35}, {140, 1, 140}, {300, 1, 300}, {300, 3, 75},
               {5, 9, 0},   {164, 3, 41}, {166, 3, 41}, {167, 3, 42}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(std::to_string(C.Width) + " / " + std::to_string(C.BarWidth));
    std::vector<int32_t> X1(size_t(C.Width) + 4, -7), X2(size_t(C.Width) + 4, -7);
    SpectrumBandScale(C.Width, C.BarWidth, 1024, 44100, X1.data(), X2.data());
    const int32_t Pitch = SpectrumBarPitch(C.BarWidth);
    for (size_t I = size_t(C.Width); I < X1.size(); ++I) EXPECT_EQ(X1[I], -7) << "nothing past the width";
    if (C.Bands < 1) {
      for (int32_t I = 0; I < C.Width; ++I) EXPECT_EQ(X1[size_t(I)], -7);
      continue;
    }
    // Every band's bar lies inside the width; the columns right of the last start none.
    EXPECT_LE((C.Bands - 1) * Pitch + C.BarWidth, C.Width);
    for (int32_t Col = C.Bands * Pitch; Col < C.Width; ++Col) EXPECT_EQ(X1[size_t(Col)], -1) << Col;
    EXPECT_EQ(X1[0], 0) << "the first band starts at bin 0";
    const int32_t Covered = std::min(C.Bands * Pitch, C.Width);
    EXPECT_EQ(X2[size_t(Covered) - 1], 511) << "the last band ends at the last bin";
    int32_t Starts = 1;
    for (int32_t Col = 0; Col < Covered; ++Col) {
      const int32_t Band = Col / Pitch;
      EXPECT_LE(X1[size_t(Col)], X2[size_t(Col)]) << Col;
      EXPECT_EQ(X1[size_t(Col)], X1[size_t(Band * Pitch)]) << "every column of a band alike";
      EXPECT_LE(X2[size_t(Col)], 511) << "inside the transform";
      if (Col > 0 && Band != (Col - 1) / Pitch) {
        Starts += X1[size_t(Col)] != X1[size_t(Col) - 1];
        EXPECT_TRUE(X1[size_t(Col)] > X1[size_t(Col) - 1] || X1[size_t(Col)] == 511) << "bands start ever higher";
        EXPECT_EQ(X2[size_t(Col) - 1], X1[size_t(Col)]) << "a band ends where the next starts";
      }
    }
    if (C.Bands <= 140) {
      EXPECT_EQ(Starts, C.Bands) << "one bar per band";
    }
  }
}

namespace {

// A 24-bit canvas in its drawing bracket, its background 0xEEEEEE, and the
// visualisation colours made distinct: entry I is RGB(I + 1, 100, 200).
class StripsCanvas {
 public:
  StripsCanvas(int32_t W, int32_t H) : FOwner(new TMMDIBGraphicControl(nullptr)), W(W), H(H) {
    for (int32_t I = 0; I < VisColorCount; ++I) VisColors[I].Color = uint32_t(I + 1) | (100u << 8) | (200u << 16);
    C = FOwner->DIBCanvas();
    C->SetBitsPerPixel(24);
    C->SetBounds(0, 0, W, H);
    C->BeginDraw();
    std::memset(C->Surface(), 0xEE, size_t((W * 3 + 3) & ~3) * size_t(H));
  }
  ~StripsCanvas() {
    C->EndDraw();
    FOwner->Free();
    ResetSkinColors();
  }
  // The picture as text: a letter per colour entry ("0".."9", "a".."n"), "." the
  // background, "-" grey, "?" anything else.
  std::string Picture() {
    std::string S;
    for (int32_t Y = 0; Y < H; ++Y) {
      for (int32_t X = 0; X < W; ++X) S += Cell(X, Y);
      S += '\n';
    }
    return S;
  }
  char Cell(int32_t X, int32_t Y) {
    const uint32_t V = C->DIBGetPixel(X, Y) & 0xFFFFFF;
    if (V == 0xEEEEEE) return '.';
    if (V == 0x808080) return '-';
    const uint32_t Entry = (V & 0xFF) - 1;
    if (((V >> 8) & 0xFF) == 100 && (V >> 16) == 200 && Entry < 24) return "0123456789abcdefghijklmn"[Entry];
    return '?';
  }
  TMMDIBGraphicControl* FOwner;
  TMMDIBCanvas* C;
  int32_t W, H;
};

}  // namespace

TEST(StripsPictures, LevelBars) {
  {
    // Horizontal: 40 x 3, spots of 2 with 1 between, 9 lit and the peak at spot 11:
    // the colour rises from spot 7 on (40 / 2 - 13).
    StripsCanvas P(40, 3);
    DrawLevelBarHoriz(P.C, TRect{0, 0, 40, 3}, 2, 1, 3, 40, 9, 11, 1);
    EXPECT_EQ(P.Picture(),
              "dd.dd.dd.dd.dd.dd.dd.cc.bb....nn........\n"
              "dd.dd.dd.dd.dd.dd.dd.cc.bb....nn........\n"
              "dd.dd.dd.dd.dd.dd.dd.cc.bb....nn........\n")
        << P.Picture();
  }
  {
    // A peak equal to the lit count lights one spot fewer, drawn in the peak colour; on
    // a short canvas the colour rises from the first spot.
    StripsCanvas P(12, 1);
    DrawLevelBarHoriz(P.C, TRect{0, 0, 12, 1}, 1, 1, 1, 12, 3, 3, 1);
    EXPECT_EQ(P.Picture(), "g.f.n.......\n") << P.Picture();
  }
  {
    // Vertical 101 high, spots of 1 with 1 between: the colour rises at spot 35.
    StripsCanvas P(1, 101);
    DrawLevelBarVert(P.C, TRect{0, 0, 1, 101}, 1, 1, 101, 40, 0, 0);
    EXPECT_EQ(P.Cell(0, 100 - 2 * 34), 'd') << "spot 34 in step 4 (entry 13)";
    EXPECT_EQ(P.Cell(0, 100 - 2 * 35), 'c') << "spot 35 in step 5 (entry 12)";
    EXPECT_EQ(P.Cell(0, 100 - 2 * 39), '8') << "spot 39 in step 9";
    EXPECT_EQ(P.Cell(0, 100 - 2 * 40), '.') << "40 lit";
  }
  {
    // A step whose colour is the reference colour moves on: entry 13 equal to entry 0.
    StripsCanvas P(1, 23);
    VisColors[13].Color = VisColors[0].Color;
    DrawLevelBarVert(P.C, TRect{0, 0, 1, 23}, 1, 1, 23, 4, 0, 0);
    EXPECT_EQ(P.Picture().substr(P.Picture().size() - 8), ".\nc\n.\nc\n") << "the low spots in step 5 (entry 12)";
  }
  {
    // A small vertical meter as the monitor strips have it: 3 x 23, 9 lit, peak 11.
    StripsCanvas P(3, 23);
    DrawLevelBarVert(P.C, TRect{0, 0, 3, 23}, 1, 1, 23, 9, 11, 1);
    EXPECT_EQ(P.Picture(),
              "...\n...\nnnn\n...\n...\n...\n999\n...\naaa\n...\nbbb\n...\nccc\n...\nddd\n...\nddd\n...\nddd\n"
              "...\nddd\n...\nddd\n")
        << P.Picture();
  }
}

TEST(StripsPictures, SpectrumOscilloscopeGaugeAndCurve) {
  {
    // Three bars of width 3 with a gap; the second without spots, peaks as lines; the
    // third's spots beyond the top are cut and its peak line covers the top one, across
    // its bar though its band takes in the gap.
    StripsCanvas P(12, 8);
    TRect Bar{};
    DrawSpectrumBar(P.C, Bar, TRect{0, 0, 3, 8}, 3, 1, 1, 4, 6);
    DrawSpectrumBar(P.C, Bar, TRect{4, 0, 7, 8}, 3, 1, 1, 0, 1);
    DrawSpectrumBar(P.C, Bar, TRect{8, 0, 12, 8}, 3, 1, 1, 20, 8);
    EXPECT_EQ(P.Picture(),
              "........nnn.\n"
              "........bbb.\n"
              "nnn.....ccc.\n"
              "........ddd.\n"
              "eee.....eee.\n"
              "fff.....fff.\n"
              "ggg.....ggg.\n"
              "hhh.nnn.hhh.\n")
        << P.Picture();
  }
  {
    // A box of 32 rows: a full bar reaches its top, each colour step two rows high (entry
    // 17 at the bottom, 2 at the top); a peak keeps the top row for its line.
    StripsCanvas P(1, 32);
    TRect Bar{};
    DrawSpectrumBar(P.C, Bar, TRect{0, 0, 1, 32}, 1, 1, 0, 40, 0, 32);
    std::string Column;
    for (int32_t Y = 31; Y >= 0; --Y) Column += P.Cell(0, Y);
    EXPECT_EQ(Column, "hhggffeeddccbbaa9988776655443322");
    DrawSpectrumBar(P.C, Bar, TRect{0, 0, 1, 32}, 1, 1, 1, 32, 32, 32);
    EXPECT_EQ(P.Cell(0, 0), 'n') << "the peak line, not a spot, in the top row";
  }
  {
    // The oscilloscope on a 15-pixel strip: 32767 at row 1 in entry 21, 0 at row 7
    // in entry 18, -32767 at row 13.
    StripsCanvas P(5, 15);
    const int16_t Samples[5] = {32767, 0, -32767, 4400, -2200};
    DrawOscopeLine(P.C, TRect{0, 0, 5, 15}, Samples);
    EXPECT_EQ(P.Cell(0, 1), 'l');
    EXPECT_EQ(P.Cell(1, 7), 'i');
    EXPECT_EQ(P.Cell(2, 13), 'l');
    EXPECT_EQ(P.Cell(3, 5), 'j') << "y 2: step 1";
    EXPECT_EQ(P.Cell(4, 8), 'j') << "y -1: step 1";
  }
  {
    // A preload gauge with 20 spots: steps 0, 1, 0, 1, then 0..15 upwards.
    StripsCanvas P(2, 24);
    DrawPreloadBar(P.C, TRect{0, 0, 2, 24}, 2, 1, 20);
    std::string Column;
    for (int32_t Y = 23; Y >= 4; --Y) Column += P.Cell(0, Y);
    EXPECT_EQ(Column, "hghghgfedcba98765432") << P.Picture();
    EXPECT_EQ(P.Cell(1, 3), '.');
  }
  {
    // A flat equaliser draws a straight line on the middle row.
    StripsCanvas P(30, 15);
    DrawEQResponse(P.C, 30, 15, std::vector<double>(10, 0.0));
    for (int32_t X = 0; X < 30; ++X) EXPECT_EQ(P.Cell(X, 7), 'a') << X;
    EXPECT_EQ(P.Picture().find_first_not_of(".\n"), size_t(7 * 31)) << P.Picture();
  }
  {
    // One band raised: the curve rises through it in rising colours over the grey
    // middle line; each segment starts in the colour of the point it leads to.
    StripsCanvas P(20, 15);
    std::vector<double> V(5, 0.0);
    V[2] = -6;
    DrawEQResponse(P.C, 20, 15, V);
    EXPECT_EQ(P.Picture(),
              "....................\n"
              "..........5.........\n"
              ".........4.6........\n"
              "........5...8.......\n"
              "........6....8......\n"
              ".......6.....9......\n"
              "......8.......a.....\n"
              "aaaaa9---------aaaaa\n"
              "....................\n"
              "....................\n"
              "....................\n"
              "....................\n"
              "....................\n"
              "....................\n"
              "....................\n")
        << P.Picture();
  }
}
