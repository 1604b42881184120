// The spectrogram on the headless presentation: its rules as tables, the palettes, the
// rows of sines read from the DIB's 8-bit memory against FFTW, silence and emboss, the
// window showing each index in its colour, wrapping and scrolling, the scales and the
// readout.
#include <fftw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "MMDisplaySupport.h"
#include "displays/MMSpGram.h"
#include "win/Windows.h"

using namespace mmobjvistest;
using namespace mmdisplaytest;
using vcltest::Rgb;

namespace {

// Each test starts the headless presentation again and sizes the form to 400 by 300, which holds
// the largest display made here. The tests free their display themselves once its window and DIB
// have been read.
class MMSpectrogramTest : public VisualFixture {
 protected:
  void SetUp() override {
    StartOn("headless");
    Form->SetBounds(0, 0, 400, 300);
  }
  TMMSpectrogram* Make(int32_t W = 194, int32_t H = 90) {
    auto* S = new TMMSpectrogram(Form);
    // Without the outer bevel the bounds are all picture: a height of 100 gives the 100 rows that
    // the bin tables count on.
    S->Bevel()->SetBevelOuter(bvNone);
    S->SetParent(Form);
    S->SetBounds(0, 0, W, H);
    return S;
  }
  // The palette index at (X, Y) of the DIB (rows from the top).
  static int32_t Index(TMMSpectrogram* S, int32_t X, int32_t Y) {
    // The DIB stores its bottom row first and pads each row to a multiple of 4 bytes. A width of
    // 194 gives a stride of 196, and Y = 0 at height 90 reads memory row 89.
    TMMDIBCanvas* D = S->DIBCanvas();
    const int32_t Stride = (D->Width() + 3) & ~3;
    return D->Surface()[size_t(D->Height() - 1 - Y) * size_t(Stride) + size_t(X)];
  }
};

TEST_F(MMSpectrogramTest, TheRulesOfTheSpectrogram) {
  TMMSpectrogram* S = Make(194, 100);
  struct {
    int32_t In, Out;
  } Lengths[] = {{5, 8}, {5000, 4096}, {300, 256}};
  // Lengths become powers of two within limits: 5 is raised to 8, 5000 drops to 4096, 300 to 256.
  // The last entry leaves 256 set, which the buffer size below depends on.
  for (auto& L : Lengths) {
    S->SetFFTLength(L.In);
    EXPECT_EQ(S->FFTLength(), L.Out) << L.In;
  }
  WAVEFORMATEX F = Format(16, 2, 44100);
  S->SetPCMWaveFormat(&F);
  // 256 points times 2 channels times 2 bytes.
  EXPECT_EQ(S->BufferBytes(), 1024);
  WAVEFORMATEX Bad = F;
  Bad.nChannels = 3;
  EXPECT_THROW(S->SetPCMWaveFormat(&Bad), EMMSpectrogramError);
  EXPECT_THROW(S->SetBitsPerPixel(24), EMMDIBError);
  S->SetFFTLength(1024);
  ASSERT_EQ(S->Rows(), 100);
  // 1024 points give 512 bins over 100 rows, 5.12 bins a row. The 0.01 keeps a whole product from
  // flooring one too low: row 25 starts at bin 128.
  for (int32_t I = 0; I < 100; ++I) EXPECT_EQ(S->RowFirstBin(I), int32_t(std::floor(0.01 + 5.12 * I))) << I;
  EXPECT_EQ(S->FreqDivisions(), 5);
  // Half the sample rate, 22050 Hz, in five steps of 4410 Hz, rounded to whole kHz: 8.82 shows as
  // 9 and 17.64 as 18.
  const std::vector<std::string> Labels = {"0", "4", "9", "13", "18", "22"};
  EXPECT_EQ(S->ScaleLabels(), Labels);
  S->SetFrequencyBase(30000);
  // The base is held 1000 Hz below half the sample rate: 22050 - 1000.
  EXPECT_EQ(S->FrequencyBase(), 21050);
  S->SetFrequencyBase(1000);
  EXPECT_EQ(S->ScaleLabels().front(), "1.00");
  // The readouts at the end count from zero, so the base has to go back first.
  S->SetFrequencyBase(0);
  // At FreqScale 16 with 64 points many rows share a bin: all but the lowest repeat it.
  S->SetFFTLength(64);
  S->SetFrequencyScale(16);
  int32_t Repeats = 0;
  for (int32_t I = 1; I < 100; ++I)
    if (S->RowFirstBin(I) == -1) {
      // A first bin of -1 with an end bin of 0 marks a row that repeats the nearest lower row with
      // bins of its own. This is why row 0 must have one.
      ++Repeats;
      EXPECT_EQ(S->RowEndBin(I), 0);
    }
  EXPECT_GT(Repeats, 90);
  EXPECT_NE(S->RowFirstBin(0), -1);
  // The readout at the top row at FreqScale 2.
  S->SetFrequencyScale(2);
  // Scale 2 shows half of the 22050 Hz range. Y = 100 in the next check is one past the last row,
  // and reads as zero.
  EXPECT_EQ(S->InfoText(50, 0), "11.025 KHz");
  EXPECT_EQ(S->InfoText(50, 100), "0.000 KHz") << "outside";
  S->Free();
}

TEST_F(MMSpectrogramTest, ThePalettesAndTheWindow) {
  // A TColor keeps red in its low byte, so 0xFF0000 is pure blue and 0x7FC6FF is red 255, green
  // 198, blue 127.
  struct {
    TMMSpectrogramPalette P;
    int32_t Index;
    TColor Want;  // as (red, green, blue) in a TColor
  } Cases[] = {
      {spHSV, 10, TColor(0xFF0000)},        {spHSV, 245, TColor(0x0004FF)},        {spThreshold, 12, TColor(0)},
      {spThreshold, 245, TColor(0x0004FF)}, {spBlackWhite, 127, TColor(0x7E7E7E)}, {spWhiteBlack, 10, TColor(0xFFFFFF)},
      {spCool, 10, TColor(0xFFFF00)},       {spCopper, 245, TColor(0x7FC6FF)},     {spHot, 10, TColor(0)},
      {spBone, 245, TColor(0xFEFEF4)},
  };
  for (auto& C : Cases) {
    EXPECT_EQ(SpectrogramRampColor(C.P, C.Index), C.Want) << C.P << " entry " << C.Index;
  }
  // Every entry of every ramp shows in its colour in the window: a column of the DIB
  // holding indexes 10 ... 245 in turn.
  TMMSpectrogram* S = Make(60, 236);
  S->SetBarWidth(0);
  // Walks the enumeration by number, so a palette placed outside spHSV to spHot would not be
  // tested here.
  for (int32_t P = spHSV; P <= spHot; ++P) {
    S->SetPaletteTyp(TMMSpectrogramPalette(P));
    Picture();
    struct TRampDraw {
      TMMSpectrogram* S;
      // Fills column 5 from the top and blits before EndDraw, so window pixel (5, I) should show
      // index 10 + I.
      void Draw(bool) {
        TMMDIBCanvas* D = S->DIBCanvas();
        D->BeginDraw();
        std::vector<uint8_t> Ramp(236);
        for (int32_t I = 0; I < 236; ++I) Ramp[size_t(I)] = uint8_t(10 + I);
        D->DIBVLinePixels(5, 0, Ramp.data(), 236);
        D->BlitTo(S->Canvas()->Handle(), S->DrawRect(), 0, 0);
        D->EndDraw();
      }
    } Draw{S};
    S->PaintDirect(false, TMMPaintDirectProc(&Draw, &TRampDraw::Draw));
    auto Image = vcltest::Picture(Form);
    for (int32_t I = 0; I < 236; ++I)
      ASSERT_EQ(Image.At(5, I), Rgb(SpectrogramRampColor(TMMSpectrogramPalette(P), 10 + I)))
          << "palette " << P << " entry " << 10 + I;
  }
  S->Free();
}

TEST_F(MMSpectrogramTest, SinesLightTheirRowsAsFFTWSays) {
  TMMSpectrogram* S = Make(100, 128);
  WAVEFORMATEX F = Format(16, 1, 44100);
  S->SetPCMWaveFormat(&F);
  S->SetFFTLength(256);
  S->SetBarWidth(0);
  for (bool LogAmp : {false, true})
    for (double Hz : {1000.0, 4410.0, 12000.0}) {
      SCOPED_TRACE(std::string(LogAmp ? "log" : "linear") + " " + std::to_string(Hz));
      S->SetLogAmp(LogAmp);
      // The scale acts as a percentage: 50 is the factor 0.5 and 1 the factor 0.01 in Level below.
      S->SetAmplitudeScale(LogAmp ? 50 : 1);
      Picture();
      // The frequency is given in cycles per sample, hence the division by the sample rate.
      auto B = Block(16, 1, 256, {{Amplitude(-6), Hz / 44100}});
      S->RefreshPCMData(B.data());
      // WriteColumn has already moved on after a refresh, so the column just written is the one
      // before it.
      const int32_t X = S->WriteColumn() - 1;
      // FFTW's magnitudes of the same windowed block.
      std::vector<double> Y(256);
      for (int32_t I = 0; I < 256; ++I)
        Y[size_t(I)] = double(int64_t(SampleAt(B, 16, 1, I, 0)) * S->WindowTable()[I] / 32768);
      std::vector<fftw_complex> Out(129);
      // FFTW_ESTIMATE leaves the input alone while planning. A measuring plan would overwrite Y,
      // which is already filled. A real transform of 256 points yields 129 bins.
      fftw_plan Plan = fftw_plan_dft_r2c_1d(256, Y.data(), Out.data(), FFTW_ESTIMATE);
      fftw_execute(Plan);
      fftw_destroy_plan(Plan);
      // Repeats the display's whole-number steps: parts are truncated after dividing by 128, and
      // bin 0 has no imaginary part. With Re 3000 and Im 4000, linear gives 5000 * 0.01 + 10 = 60,
      // log gives 170 + 10 = 180. The floor of 1 keeps the logarithm of zero out.
      auto Level = [&](int32_t K) {
        const double Re = std::trunc(Out[size_t(K)][0] / 128), Im = K == 0 ? 0 : std::trunc(Out[size_t(K)][1] / 128);
        const double P = Re * Re + Im * Im;
        const double L = LogAmp ? std::log(std::max(P, 1.0)) * 20 * 0.5 : std::sqrt(P) * 0.01;
        return std::clamp(int32_t(std::trunc(L)) + 10, 10, 245);
      };
      int32_t Best = -1, BestRow = -1, Group = 0;
      // Row counts from the bottom, while Index counts from the top, hence the flip below. The top
      // row is not compared.
      for (int32_t Row = 0; Row < S->Rows() - 1; ++Row) {
        // Rows marked -1 keep the group of the last row that had bins, and so expect the same
        // level.
        if (S->RowFirstBin(Row) != -1) Group = Row;
        // An end bin of 0 stands for a single bin; otherwise the end is exclusive.
        const int32_t B1 = S->RowFirstBin(Group), B2 = S->RowEndBin(Group) == 0 ? B1 + 1 : S->RowEndBin(Group);
        int32_t Want = 0;
        for (int32_t K = B1; K < B2; ++K) Want = std::max(Want, Level(K));
        const int32_t Got = Index(S, X, S->Rows() - 1 - Row);
        ASSERT_NEAR(Got, Want, 1) << "row " << Row;
        if (Got > Best) {
          Best = Got;
          // Stores the group rather than the row, because a repeating row has no bins to ask for
          // afterwards.
          BestRow = Group;
        }
      }
      // The nearest bin to the tone: 1000 Hz gives 5.8, so bin 6, and 12000 Hz gives 69.7, so bin
      // 70.
      const int32_t Bin = int32_t(std::lround(Hz * 256 / 44100));
      const int32_t B1 = S->RowFirstBin(BestRow), B2 = S->RowEndBin(BestRow) == 0 ? B1 + 1 : S->RowEndBin(BestRow);
      EXPECT_TRUE(Bin >= B1 && Bin < B2) << "brightest row " << BestRow << " holds " << B1 << "-" << B2;
    }
  S->Free();
}

TEST_F(MMSpectrogramTest, SilenceAndEmboss) {
  TMMSpectrogram* S = Make(50, 40);
  S->SetLogAmp(true);
  S->SetBarWidth(0);
  Picture();
  // 128 is the zero level of unsigned 8-bit samples. In log mode zero power counts as 1, whose
  // logarithm is 0, so the index is the ramp's lowest, 10.
  std::vector<uint8_t> Silence(size_t(S->BufferBytes()), 128);
  S->RefreshPCMData(Silence.data());
  for (int32_t Y = 0; Y < 40; ++Y) EXPECT_EQ(Index(S, 0, Y), 10) << Y;
  S->SetEmbossed(true);
  Picture();
  EXPECT_EQ(Index(S, 10, 10), 123) << "cleared to the ramp's middle";
  S->RefreshPCMData(Silence.data());
  // Embossing shows the change from the previous data. Silence at 10 after zeros lands 10 below
  // the 118 that two equal columns give, so the order of these two refreshes matters.
  for (int32_t Y = 0; Y < 40; ++Y) EXPECT_EQ(Index(S, S->WriteColumn() - 1, Y), 108) << "against zeros: " << Y;
  S->RefreshPCMData(Silence.data());
  for (int32_t Y = 0; Y < 40; ++Y) EXPECT_EQ(Index(S, S->WriteColumn() - 1, Y), 118) << Y;
  S->Free();
}

TEST_F(MMSpectrogramTest, ColumnsWrapOrScroll) {
  // A loud column among quiet ones, probed in the window.
  auto Run = [&](bool Scroll, bool Accelerate) {
    SCOPED_TRACE(std::string(Scroll ? "scroll" : "wrap") + (Accelerate ? " accelerated" : ""));
    TMMSpectrogram* S = Make(40, 30);
    S->SetPaletteTyp(spBlackWhite);
    S->SetBitLength(b16Bit);
    S->SetScroll(Scroll);
    S->SetAccelerate(Accelerate);
    S->SetBarWidth(2);
    S->SetFFTLength(64);
    Picture();
    // An impulse: every bin loud.
    std::vector<int16_t> Quiet(64, 0), Loud(64, 0);
    // The impulse sits mid-block, where a tapering window weakens it least.
    Loud[32] = 30000;
    for (int32_t I = 0; I < 5; ++I) S->RefreshPCMData(Quiet.data());
    // Read before the refresh, this is the column the loud block will go to.
    const int32_t At = S->WriteColumn();
    S->RefreshPCMData(Loud.data());
    // The palette is grey, so the low byte alone tells the brightness.
    auto Bright = [&](int32_t X) { return (Picture().At(X, 2) & 0xFF) > 200; };
    EXPECT_TRUE(Bright(At));
    EXPECT_FALSE(Bright(At + 1));
    // Once full: wrapping overwrites from the left, scrolling moves the picture left.
    if (Scroll) {
      while (S->BarColumn() < S->Columns()) S->RefreshPCMData(Quiet.data());
      S->RefreshPCMData(Quiet.data());
      int32_t Where = -1;
      for (int32_t X = 0; X < 40; ++X)
        if (Bright(X)) Where = X;
      ASSERT_GE(Where, 0);
      S->RefreshPCMData(Quiet.data());
      EXPECT_TRUE(Bright(Where - 1));
      EXPECT_FALSE(Bright(Where));
    } else {
      // 40 refreshes on a display 40 pixels wide are enough to come round to the loud column
      // again.
      for (int32_t I = 0; I < 40; ++I) S->RefreshPCMData(Quiet.data());
      EXPECT_FALSE(Bright(At)) << "overwritten by a newer column";
    }
    S->Free();
  };
  for (bool Scroll : {false, true})
    for (bool Accelerate : {true, false}) Run(Scroll, Accelerate);
}

// Its own right-button selection: the handlers hear the range while it is dragged and when
// it ends, the columns show it inverted with the outline in the selection dot colour, the
// locator line stays hidden (no operation moves it) and a locked display keeps its range.
TEST_F(MMSpectrogramTest, TheRightButtonSelectsColumnsAndShowsThem) {
  TMMSpectrogram* S = Make(60, 30);
  S->SetBarWidth(0);
  S->SetUseSelection(true);
  const TColor Dot = TColor(0x00FF00), Locator = TColor(0xFF0000);
  S->SetColor(6, Dot);
  S->SetColor(7, Locator);
  struct TLog {
    std::vector<std::string> Items;
    void Selecting(TObject*, int32_t A, int32_t B) { Items.push_back(std::to_string(A) + "-" + std::to_string(B)); }
    // The "end " prefix keeps the two events apart, so finding a plain "10-40" proves the handler
    // was called during the drag.
    void End(TObject*, int32_t A, int32_t B) { Items.push_back("end " + std::to_string(A) + "-" + std::to_string(B)); }
  } L;
  S->OnSelecting = TMMSpectrogramSelect(&L, &TLog::Selecting);
  S->OnSelectEnd = TMMSpectrogramSelect(&L, &TLog::End);
  const auto Before = Picture();
  // Packs X into the low word and a fixed Y of 10 into the high word, as mouse messages expect.
  auto Msg = [&](UINT M, WPARAM W, int32_t X) { S->Perform(M, W, LPARAM((X & 0xFFFF) | (10 << 16))); };
  Msg(WM_RBUTTONDOWN, MK_RBUTTON, 10);
  Msg(WM_MOUSEMOVE, MK_RBUTTON, 40);
  Msg(WM_RBUTTONUP, 0, 40);
  EXPECT_EQ(S->SelStart(), 10);
  EXPECT_EQ(S->SelEnd(), 40);
  ASSERT_FALSE(L.Items.empty());
  EXPECT_EQ(L.Items.back(), "end 10-40");
  EXPECT_NE(std::find(L.Items.begin(), L.Items.end(), "10-40"), L.Items.end());
  const auto After = Picture();
  int32_t Dots = 0, Lines = 0, Inverted = 0;
  for (int32_t X = 0; X < 60; ++X)
    for (int32_t Y = 0; Y < 30; ++Y) {
      Dots += After.At(X, Y) == Rgb(Dot);
      Lines += After.At(X, Y) == Rgb(Locator);
      const bool Changed = After.At(X, Y) != Before.At(X, Y);
      // One pixel on either side of 10 to 40 is left to the outline. The count below takes only
      // columns 12 to 38, 27 * 30 = 810 pixels, of which more than 500 must change.
      if (X < 9 || X > 41) {
        ASSERT_FALSE(Changed) << "outside the selection " << X << "," << Y;
      }
      Inverted += X > 11 && X < 39 && Changed;
    }
  EXPECT_GT(Dots, 0) << "the outline";
  EXPECT_EQ(Lines, 0) << "no locator line";
  EXPECT_GT(Inverted, 25 * 20) << "the columns inside are inverted";
  // The same drag at 50 to 55 must now leave the earlier range in place.
  S->SetLocked(true);
  Msg(WM_RBUTTONDOWN, MK_RBUTTON, 50);
  Msg(WM_MOUSEMOVE, MK_RBUTTON, 55);
  Msg(WM_RBUTTONUP, 0, 55);
  EXPECT_EQ(S->SelStart(), 10) << "locked";
  S->Free();
}

}  // namespace
