/*
 * Turns blocks of PCM into a scrolling or wrapping picture of frequency against time, one column a
 * block. RefreshPCMData runs the FFT, CalcColumn turns bin powers into palette indexes, and
 * DrawToDIB writes them as a column into an 8-bit DIB and copies it to the canvas. Layout sizes
 * the row tables that map picture rows to FFT bins, and has to run before anything can be drawn.
 * FLock guards the settings and tables shared by the data and painting paths. A restart is only
 * marked as pending; the next drawing pass carries it out.
 */
#include "MMSpGram.h"

#include <algorithm>
#include <cmath>

#include "MMDispUtl.h"
#include "rtl/TypInfo.h"
#include "vcl/Forms.h"
#include "visual/MMBmpUtl.h"
#include "wave/MMPCMSup.h"
#include "win/Threads.h"

MM_IMPLEMENT_CLASS_PUBLISHED(TMMSpectrogram, P) {
  PublishReadoutSwitches(P, true);
  P.Boolean("DrawScale", &TMMSpectrogram::DrawScale, &TMMSpectrogram::SetDrawScale).Default(false);
  P.Boolean("Scroll", &TMMSpectrogram::Scroll, &TMMSpectrogram::SetScroll).Default(false);
  P.Integer("BarWidth", &TMMSpectrogram::BarWidth, &TMMSpectrogram::SetBarWidth).Default(5);
  PublishPCMLayout(P);
  P.Integer("SampleRate", &TMMSpectrogram::SampleRate, &TMMSpectrogram::SetSampleRate).Default(11025);
  P.Enum("Gain", &TMMSpectrogram::Gain, &TMMSpectrogram::SetGain, {"sgrNone", "sgr6db", "sgr12db"},
         "TMMSpectrogramGain")
      .Default(sgrNone);
  P.Integer("FFTLength", &TMMSpectrogram::FFTLength, &TMMSpectrogram::SetFFTLength).Default(128);
  P.Boolean("LogAmp", &TMMSpectrogram::LogAmp, &TMMSpectrogram::SetLogAmp).Default(false);
  P.Boolean("Embossed", &TMMSpectrogram::Embossed, &TMMSpectrogram::SetEmbossed).Default(false);
  P.Integer("AmplitudeScale", &TMMSpectrogram::AmplitudeScale, &TMMSpectrogram::SetAmplitudeScale).Default(100);
  P.Integer("FrequencyBase", &TMMSpectrogram::FrequencyBase, &TMMSpectrogram::SetFrequencyBase).Default(0);
  P.Integer("FrequencyScale", &TMMSpectrogram::FrequencyScale, &TMMSpectrogram::SetFrequencyScale).Default(1);
  P.Integer("Sensitivy", &TMMSpectrogram::Sensitivy, &TMMSpectrogram::SetSensitivy).Default(-90);
  P.Enum("PaletteTyp", &TMMSpectrogram::PaletteTyp, &TMMSpectrogram::SetPaletteTyp,
         {"spHSV", "spThreshold", "spBlackWhite", "spWhiteBlack", "spBone", "spCopper", "spCool", "spHot"},
         "TMMSpectrogramPalette")
      .Default(spThreshold);
}

using TGuard = std::lock_guard<std::recursive_mutex>;

namespace {

constexpr int32_t SpGramScaleSpacing = 10;  // font height and least label spacing
// BuildPalette leaves the entries below 10 and above 245 at zero, so picture values have to stay
// inside the ramp; DrawColumn clamps them to it.
constexpr int32_t FirstIndex = 10;          // the ramp's first palette index
constexpr int32_t RampSize = 236;           // indexes 10 … 245

TMMRestartGroup& Spectrograms() {
  static TMMRestartGroup G;
  return G;
}

TColor Rgb(int32_t R, int32_t G, int32_t B) {
  // Each part keeps just its low byte, so a value above 255 wraps instead of saturating. The
  // formulas of the ramps have to stay in range themselves.
  return TColor(uint32_t(uint8_t(R)) | (uint32_t(uint8_t(G)) << 8) | (uint32_t(uint8_t(B)) << 16));
}

TColor HSV(int32_t L) {
  // Four legs of 64 steps: blue to cyan, to green, to yellow, to red. L = 0 gives (0, 0, 255), L =
  // 128 gives (2, 255, 0) and L = 255 gives (255, 0, 0).
  if (L < 64) return Rgb(0, 4 * L, 255);
  if (L < 128) return Rgb(0, 255, 510 - 4 * L);
  if (L < 192) return Rgb(4 * L - 510, 255, 0);
  return Rgb(255, 1020 - 4 * L, 0);
}

int32_t T(double V) { return int32_t(std::trunc(V)); }

}  // namespace

TColor SpectrogramRampColor(TMMSpectrogramPalette Palette, int32_t Index) {
  if (Index < FirstIndex || Index >= FirstIndex + RampSize) return 0;
  // Stretches the 236 ramp entries over 0 … 254: index 10 gives 0, index 128 gives 128 and index
  // 245 gives 254.
  const int32_t L = ((Index - FirstIndex) * 256) / RampSize;
  switch (Palette) {
    case spHSV: return HSV(L);
    // The lowest 15 entries, indexes 10 to 24, are black, so weak levels vanish into the
    // background.
    case spThreshold: return L < 16 ? Rgb(0, 0, 0) : HSV(L);
    case spBlackWhite: return Rgb(L, L, L);
    case spWhiteBlack: return Rgb(255 - L, 255 - L, 255 - L);
    case spCool: return Rgb(L, 255 - L, 255);
    case spBone:
      if (L < 96) return Rgb(T(0.88889 * L), T(0.88889 * L), T(1.2 * L));
      if (L < 192) return Rgb(T(0.88889 * L), T(1.2 * L - 29), T(0.88889 * L + 29));
      return Rgb(T(1.2 * L - 60), T(0.88889 * L + 29), T(0.88889 * L + 29));
    // Red is held at 255 from L = 208, since 1.23 * 209 is 257 and would wrap to 1 in Rgb.
    case spCopper: return Rgb(L >= 208 ? 255 : T(1.23 * L), T(0.78 * L), T(0.5 * L));
    case spHot:
      if (L < 96) return Rgb(T(2.66667 * L + 0.5), 0, 0);
      if (L < 192) return Rgb(255, T(2.66667 * L - 254), 0);
      return Rgb(255, 255, 4 * L - 766);
  }
  return 0;
}

TMMSpectrogram::TMMSpectrogram(TComponent* AOwner)
    : TMMDisplayControl(AOwner), FFFTData(4096), FEmboss(2048), FColumnValues(2048), FRestart(Spectrograms()) {
  // The buffers are made once for the longest FFT that SetFFTLength allows: 4096 values and 2048
  // bins. Raising that limit means enlarging them too.
  SetPaletteRealize(true);
  SetCursor(crCross);
  SetBounds(Left(), Top(), 194, 90);
  SetFFTLength(128);
  BuildPalette();
  if (!Designing()) FRestart.Join();
}

TMMSpectrogram::~TMMSpectrogram() = default;

void TMMSpectrogram::SetDesigning(bool Value) {
  inherited::SetDesigning(Value);
  // An instance made at design time did not join the restart group in the constructor, so it does
  // so on leaving design.
  if (!Value) FRestart.Join();
}

void TMMSpectrogram::Loaded() {
  inherited::Loaded();
  {
    TGuard G(FLock);
    // CalcFrequencyTable and BuildPalette return at once while properties are being loaded, so
    // both are made up for here, when all of the settings are known.
    CalcFrequencyTable();
    BuildPalette();
  }
  PaintDirect(true, TMMPaintDirectProc(this, &TMMSpectrogram::DrawToDIB));
}

// --- layout ----------------------------------------------------------------------------

void TMMSpectrogram::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  TGuard G(FLock);
  const int32_t B = GetBevelExtent();
  // Leaves at least 5 by 5 pixels inside the bevel, and more width when the scales are shown. A
  // bevel extent of 2 gives a least width of 9, or 73 with scales.
  AWidth = std::max(AWidth, 2 * B + (FDrawScale ? 69 : 5));
  AHeight = std::max(AHeight, 2 * B + 5);
  inherited::SetBounds(ALeft, ATop, AWidth, AHeight);
  BevelChanged();
}

void TMMSpectrogram::AdjustBounds() {
  const int32_t B = GetBevelExtent();
  const int32_t W = std::max(Width(), 2 * B + (FDrawScale ? 69 : 5)), H = std::max(Height(), 2 * B + 5);
  // SetBounds ends in BevelChanged itself, so the layout notice is given on both paths, also when
  // the size already fits.
  if (W == Width() && H == Height()) {
    BevelChanged();
  } else {
    SetBounds(Left(), Top(), W, H);
  }
}

TRect TMMSpectrogram::ScaleFreeRect() { return ClientLessScales(FDrawScale, false); }

void TMMSpectrogram::Layout() {
  const int32_t B = GetBevelExtent();
  const TRect R = ScaleFreeRect();
  FDrawRect = TRect{R.left + B, R.top + B, R.right - B, R.bottom - B};
  // At least 4 rows and columns, whatever the bevel leaves, which keeps the divisions by FRows and
  // FRows - 1 valid.
  FColumns = std::max(FDrawRect.right - FDrawRect.left, 4);
  FRows = std::max(FDrawRect.bottom - FDrawRect.top, 4);
  // The tables must have their new size before CalcFrequencyTable fills them, and FRows must be
  // set before CalcFreqDivisions reads it.
  FColumnBytes.assign(size_t(FRows), 0);
  FRowFirst.assign(size_t(FRows), 0);
  FRowEnd.assign(size_t(FRows), 0);
  DIBCanvas()->SetBounds(0, 0, FColumns, FRows);
  CalcBufferBytes();
  CalcFrequencyTable();
  CalcFreqDivisions();
  Restart();
}

// Bytes in one FFT block: the enum values are bytes per sample minus one and channels minus one,
// so 16-bit stereo at length 128 gives 2 * 2 * 128 = 512.
void TMMSpectrogram::CalcBufferBytes() { FBufferBytes = (FBitLength + 1) * (FMode + 1) * FFFT.Length(); }

void TMMSpectrogram::CalcFrequencyTable() {
  if (Loading() || FRowFirst.empty()) return;
  const int32_t N = FFFT.Length(), Last = N / 2 - 1;
  const double Nyq = FSampleRate * 0.5, FS = FFreqScale;
  // The limited base is written back, so a lower sample rate can reduce it for good: 10000 Hz
  // becomes 4512.5 at a rate of 11025 and does not return with the old rate.
  FFreqBase = float(std::clamp(double(FFreqBase), 0.0, Nyq - 1000));
  const float F = float(double(FFreqBase) / FSampleRate * N);
  std::fill(FRowEnd.begin(), FRowEnd.end(), 0);
  for (int32_t I = 0; I < FRows; ++I) {
    // Row 0 is the bottom row, at the base frequency; the rows rise towards half the sample rate
    // divided by the scale. The 0.01 keeps a value just below a whole bin from rounding error out
    // of the bin beneath. With N = 128, base 0, scale 1 and 80 rows, rows 0 to 5 get bins 0, 0, 1,
    // 2, 3 and 4.
    const double B = std::floor(double(F) + 0.01 + (double(I) / FRows) * (N * 0.5 - double(F) * FS) / FS);
    const int32_t Bin = int32_t(std::clamp(B, 0.0, double(Last)));
    FRowFirst[size_t(I)] = Bin;
    // A row's range ends, exclusively, where the next row starts. The last row has no successor
    // and keeps 0 here, which DrawColumn reads as a range of one bin.
    if (I > 0) FRowEnd[size_t(I) - 1] = Bin;
  }
  TidyBinRanges(FRowFirst, FRowEnd, FRows, true);
}

void TMMSpectrogram::CalcFreqDivisions() {
  // Starts with one division per kHz, times the scale, and halves until each has 10 rows or one is
  // left. A rate of 44100 at scale 1 with 80 rows goes 22, 11, 5.
  int32_t N = std::max(1, int32_t(std::trunc(FSampleRate * 0.5 * 0.001 * double(FFreqScale))));
  while (FRows / N < 10 && N > 1) N /= 2;
  FFreqDivisions = N;
}

void TMMSpectrogram::BuildPalette() {
  if (Loading()) return;
  // LOGPALETTE already holds one entry, so 255 more make 256. The zero fill is what the entries
  // outside the ramp keep.
  std::vector<uint8_t> Block(sizeof(LOGPALETTE) + 255 * sizeof(PALETTEENTRY), 0);
  auto* P = reinterpret_cast<LOGPALETTE*>(Block.data());
  P->palVersion = 0x300;
  P->palNumEntries = 256;
  for (int32_t I = FirstIndex; I < FirstIndex + RampSize; ++I) {
    const TColor C = SpectrogramRampColor(FPaletteTyp, I);
    // A TColor has red in its lowest byte, so the parts are taken out from the low end upwards.
    P->palPalEntry[I] = PALETTEENTRY{uint8_t(C & 0xFF), uint8_t((C >> 8) & 0xFF), uint8_t((C >> 16) & 0xFF), 0};
  }
  DIBCanvas()->SetCustomPalette(P);
}

void TMMSpectrogram::Restart() {
  // Pending makes the next DrawToDIB clear the picture. The write column starts FBarWidth behind
  // the bar, so the bar runs ahead of the newest data by its own width.
  FRestart.Pending = true;
  FSel.Clear();
  FWriteColumn = -FBarWidth;
  FBarColumn = 0;
}

// --- data ------------------------------------------------------------------------------

void TMMSpectrogram::SetPCMWaveFormat(const WAVEFORMATEX* Format) {
  // The format is checked before anything is changed, so a refused one leaves the settings as they
  // were. The enum casts below depend on this check.
  if (!Format || !PcmIsValidFormat(Format)) throw EMMSpectrogramError(LoadLibStr(62));
  // The setters called here lock again, which works because the mutex is recursive.
  TGuard G(FLock);
  SetSampleRate(int32_t(Format->nSamplesPerSec));
  SetBitLength(TMMBits(Format->wBitsPerSample / 8 - 1));
  SetMode(TMMMode(Format->nChannels - 1));
}

void TMMSpectrogram::CalcColumn() {
  const int32_t Bins = FFFT.Length() / 2;
  // Sensitivy -90 gives a shift of 0 and -30 gives -60, which lowers every level by that much, or
  // by twice that with FLogAmp.
  const double Amp = FAmpFactor, Shift = -90 - FSensitivy;
  for (int32_t K = 0; K < Bins; ++K) {
    const int64_t P = BinPower(FFFTData.data(), K);
    double Level;
    if (!FLogAmp) {
      Level = std::sqrt(double(P)) * Amp + Shift;
    } else {
      // The natural logarithm is used, and powers below 1 count as 1 so that silence gives 0. At
      // factor 1 and shift 0 a power of 1000 gives 138, stored as 148.
      Level = std::log(double(std::max<int64_t>(P, 1))) * 20 * Amp + 2 * Shift;
    }
    // The limit keeps the conversion to int32_t defined and leaves room for adding FirstIndex.
    // Values are not cut to the ramp yet, because embossing works with their differences.
    FColumnValues[size_t(K)] = int32_t(std::clamp(std::trunc(Level), -1e9, 1e9)) + FirstIndex;
  }
}

void TMMSpectrogram::RefreshPCMData(const void* Data) {
  // Held from the analysis to the drawing, so no setter can change the FFT length or the row
  // tables in between. OnPcmOverflow therefore also runs under the lock, on the caller's thread.
  TGuard G(FLock);
  // In info mode blocks are dropped, so the picture stands still while the readout is shown.
  if (!Enabled() || !Visible() || InfoMode() || !Data) return;
  if (FFFT.Analyse(Data, FBitLength, FMode, FChannel, int32_t(FGain), FFFTData.data())) PcmOverflow();
  CalcColumn();
  PaintDirect(false, TMMPaintDirectProc(this, &TMMSpectrogram::DrawToDIB));
}

void TMMSpectrogram::ResetData() {
  ResetWith([this] { Restart(); });
}

// --- drawing ---------------------------------------------------------------------------

void TMMSpectrogram::DrawColumn(TMMDIBCanvas* DIB) {
  // Rows grouped: a row without a first bin repeats the row below.
  const int32_t Rows = FRows;
  // Group counts the rows that have bins of their own; Below is the value of the group beneath,
  // and the ramp's start for the lowest group.
  int32_t Group = -1, GroupValue = 0, Below = FirstIndex;
  std::vector<int32_t>& Values = FColumnValues;
  auto Finish = [&](int32_t V) {
    if (FEmbossed) {
      // Each slot holds the value the next lower group had in the previous column. The result is
      // the difference to that diagonal neighbour around 118: equal values give 118, old 100 and
      // new 60 give 158, old 60 and new 100 give 78.
      int16_t& Kept = FEmboss[size_t(std::min(Group, 2047))];
      const int32_t Old = Kept;
      Kept = int16_t(std::clamp(Below, -32768, 32767));
      Below = V;
      V = Old - V + 118;
    }
    return std::clamp(V, FirstIndex, FirstIndex + RampSize - 1);
  };
  int32_t Shown = FirstIndex;
  for (int32_t I = 0; I < Rows; ++I) {
    const int32_t B1 = FRowFirst[size_t(I)];
    if (B1 != -1) {
      ++Group;
      const int32_t B2 = FRowEnd[size_t(I)] == 0 ? B1 + 1 : FRowEnd[size_t(I)];
      GroupValue = Values[size_t(B1)];
      // The loudest bin of the range wins, so a narrow peak stays visible when there are more bins
      // than rows. At length 4096, base 0, scale 1 and 80 rows, the bottom row covers bins 0 to
      // 24.
      for (int32_t B = B1 + 1; B < B2; ++B) GroupValue = std::max(GroupValue, Values[size_t(B)]);
      Shown = Finish(GroupValue);
    }
    // Row I from the bottom is byte Rows - 1 - I from the top.
    FColumnBytes[size_t(Rows - 1 - I)] = uint8_t(Shown);
  }
  // The top row shows the group below it.
  if (Rows > 1) FColumnBytes[0] = FColumnBytes[1];
  DIB->DIBVLinePixels(FWriteColumn, 0, FColumnBytes.data(), Rows);
}

void TMMSpectrogram::DrawBar() {
  DrawScrollBar(FCanvas, DIBCanvas(), FAccelerate, FBarWidth, FWriteColumn, FBarColumn, FDrawRect, FRows,
                FFreqDivisions, GetBevelExtent(), FColors[2], FColors[3]);
}

void TMMSpectrogram::DrawToDIB(bool Clear) {
  // Empty row tables mean Layout has not run yet, so there is nothing to draw into.
  if (FComponentState.Contains(csLoading) || FRowFirst.empty()) return;
  TMMDIBCanvas* DIB = DIBCanvas();
  DrawOnDIB(DIB, [&] {
    // Read once, so that the whole pass acts on one answer even if another thread sets the flag
    // meanwhile.
    const bool Restarting = FRestart.Pending.load();
    if (Clear || Restarting) {
      // The background is the ramp's middle, 123, when embossed, so that relief can go both ways
      // from it; otherwise it is the lowest index.
      DIB->SetDrawIndex(FEmbossed ? (FirstIndex + RampSize) / 2 : FirstIndex);
      DIB->DIBFillRect(TRect{0, 0, FColumns, FRows});
      FWriteColumn = -FBarWidth;
      FBarColumn = 0;
      // Only a clear that began here is passed on to the group. A pass that answers a pending
      // restart does not pass it on, or the members would keep restarting each other.
      if (!Restarting) FRestart.RestartOthers();
    } else {
      DrawColumn(DIB);
    }
    // The full path redraws bar, selections and locator and copies the whole picture. The fast
    // path below copies just the new column.
    if (Clear || Restarting || !FAccelerate) {
      if (!(FScroll && FBarColumn >= FColumns)) DrawBar();
      DrawSelection(DIB, true, true, FColors[5]);
      DrawSelection(DIB, false, false, FColors[6]);
      DIB->SetDrawColor(FColors[7]);
      DIB->DIBVLine(FSel.Locator, 0, FRows);
      DIB->BlitTo(FCanvas->Handle(), FDrawRect, 0, 0);
      // Cleared only after the emptied picture has been shown.
      FRestart.Pending = false;
    } else if (FWriteColumn >= 0) {
      BlitDIBColumn(DIB, FCanvas->Handle(), FDrawRect, FWriteColumn);
    }
    if (!FScroll || FBarColumn < FColumns) {
      if (FAccelerate) DrawBar();
      ++FWriteColumn;
      ++FBarColumn;
      // Without scrolling both positions wrap separately and keep their distance around the edge.
      // With scrolling they stop once the bar reaches FColumns: at 100 columns and a bar of 5, the
      // write column stays at 95 and the picture moves left instead.
      if (!FScroll) {
        if (FWriteColumn >= FColumns) FWriteColumn = 0;
        if (FBarColumn >= FColumns) FBarColumn = 0;
      }
    } else {
      ShiftPictureLeft(DIB, FAccelerate, FBarWidth, FColumns, FRows);
    }
  });
}

// --- scales and painting ---------------------------------------------------------------

std::vector<std::string> TMMSpectrogram::ScaleLabels() const {
  std::vector<std::string> L;
  const int32_t N = FFreqDivisions;
  const double FS = FFreqScale, Base = FFreqBase;
  // The step between labels in kHz, over the range that CalcFrequencyTable puts on the rows. N
  // divisions need N + 1 labels.
  const double Step = (FSampleRate * 0.5 - FS * Base) / N / FS * 0.001;
  for (int32_t C = 0; C <= N; ++C) {
    const double V = C * Step + Base * 0.001;
    if (Base > 0 || FS > 1) {
      L.push_back(Format("%4.2f", {V}));
    } else {
      // Whole kHz are exact enough when the full range is shown: a rate of 11025 with 5 divisions
      // has steps of 1.1025 and gives the labels 0 to 5.
      L.push_back(IntToStr(Round(V - 0.05)));
    }
  }
  return L;
}

void TMMSpectrogram::PaintFreqScale() {
  if (!FDrawScale) return;
  const int32_t H = Height(), B = GetBevelExtent(), N = FFreqDivisions;
  const std::vector<std::string> Labels = ScaleLabels();
  // The unit is written only beside whole-number labels, the case in which ScaleLabels uses no
  // decimals.
  const bool Unit = FFreqBase == 0 && FFreqScale == 1;
  TBitmap Bmp;
  for (bool LeftSide : {true, false}) {
    TCanvas* C = ClearScaleBitmap(Bmp, this, 32, H, FColors[1], FColors[0]);
    const int32_t Axis = LeftSide ? 31 : 0, TickEnd = LeftSide ? 28 : 3;
    C->MoveTo(Axis, H - B - 1);
    for (int32_t K = 0; K <= N; ++K) {
      // Label 0 lies on the bottom picture row and label N on the top one. The product is made in
      // 64 bits so that it cannot overflow.
      const int32_t Y = H - (B + int32_t(int64_t(K) * (FRows - 1) / N) + 1);
      C->LineTo(Axis, Y);
      C->LineTo(TickEnd, Y);
      C->MoveTo(Axis, Y);
      DrawRotatedText(C, LeftSide ? 26 : 6, Y, LeftSide ? 1 : 0, SpGramScaleSpacing, "ARIAL", Labels[size_t(K)]);
    }
    if (Unit) DrawRotatedText(C, LeftSide ? 2 : 13, H - 5, 0, SpGramScaleSpacing, "ARIAL", "KHz");
    // The outer three columns of each 32-pixel bitmap fall outside the control, which puts the
    // axes at x = 28 and x = Width - 29, equally far from both edges.
    FCanvas->Draw(LeftSide ? -3 : Width() - 29, 0, &Bmp);
  }
}

void TMMSpectrogram::Paint() {
  TGuard G(FLock);
  FillScaleMargins(FCanvas, ParentColorOf(this), Width(), Height(), FDrawScale, false);
  FBevel->PaintBevel(FCanvas, ScaleFreeRect(), true);
  PaintFreqScale();
  // Old columns are not kept over a repaint: the picture is cleared and starts again at the first
  // column, and the group restarts with it.
  DrawToDIB(true);
}

// --- readout and selection -------------------------------------------------------------

double TMMSpectrogram::FrequencyAt(int32_t X, int32_t Y) const {
  const TRect& D = FDrawRect;
  if (X < D.left || X >= D.right || Y < D.top || Y >= D.bottom) return 0;
  const int32_t DY = Y - D.top;
  const double FS = FFreqScale, Base = FFreqBase;
  // The inverse of the row table: the bottom row gives the base and the top row half the sample
  // rate divided by the scale, so 2756.25 Hz for a rate of 11025, base 0 and scale 2. Points
  // outside the picture have returned 0 already.
  return float(Base + (FSampleRate * 0.5 - FS * Base) * (FRows - DY - 1) / (FRows - 1) / FS);
}

std::string TMMSpectrogram::InfoText(int32_t X, int32_t Y) const {
  return Format("%2.3f KHz", {FrequencyAt(X, Y) / 1000});
}

void TMMSpectrogram::PcmOverflow() {
  if (OnPcmOverflow) OnPcmOverflow(this);
}

// --- properties ------------------------------------------------------------------------

void TMMSpectrogram::SetBitsPerPixel(int32_t Value) {
  // The picture is made of palette indexes, one byte a pixel, so no other depth fits the column
  // buffer.
  if (Value != 8) throw EMMDIBError("Bitlength not supported yet");
  inherited::SetBitsPerPixel(Value);
}

void TMMSpectrogram::SetEnabled(bool Value) {
  inherited::SetEnabled(Value);
  Invalidate();
}

// Published property: the programs do not use it.
void TMMSpectrogram::SetAccelerate(bool Value) {
  if (Value == FAccelerate) return;
  FAccelerate = Value;
  if (!Value && FScroll) Invalidate();
}

void TMMSpectrogram::SetScroll(bool Value) {
  if (!SetUnderLock(FLock, FScroll, Value)) return;
  // The repaint clears the picture, so the changed mode starts with an empty one and fresh column
  // positions.
  Invalidate();
}

void TMMSpectrogram::SetDrawScale(bool Value) {
  if (!SetUnderLock(FLock, FDrawScale, Value)) return;
  // The scales raise the least width, so the control may have to grow before it is painted.
  AdjustBounds();
  Invalidate();
}

void TMMSpectrogram::SetColor(int32_t Index, TColor Value) {
  // Indexes outside 0 … 7 are ignored. The drawing code uses 0 and 1 for the scales, 2 and 3 for
  // the bar, 5 and 6 for the selections and 7 for the locator.
  if (Index < 0 || Index > 7 || FColors[Index] == Value) return;
  {
    TGuard G(FLock);
    FColors[Index] = Value;
  }
  Invalidate();
}

void TMMSpectrogram::SetBarWidth(int32_t Value) {
  if (Value == FBarWidth) return;
  {
    TGuard G(FLock);
    FBarWidth = std::max(Value, 0);
  }
  // The repaint sets the write column again from the new width; without it the gap to the bar
  // would keep its old size.
  Invalidate();
}

MM_DISPLAY_PCM_SETTERS(TMMSpectrogram, Invalidate())

void TMMSpectrogram::SetSampleRate(int32_t Value) {
  if (Value == FSampleRate) return;
  TGuard G(FLock);
  // The lower limit also keeps half the rate above 1000, which the clamp of the base in
  // CalcFrequencyTable needs for a valid range.
  FSampleRate = std::clamp(Value, 8000, 100000);
  CalcFrequencyTable();
  CalcFreqDivisions();
  Invalidate();
}

void TMMSpectrogram::SetGain(TMMSpectrogramGain Value) {
  TGuard G(FLock);
  // No repaint is needed: the gain is handed to the FFT with the next block, and columns already
  // drawn stay.
  FGain = Value;
}

void TMMSpectrogram::SetFFTLength(int32_t Value) {
  // The upper limit matches the buffers made in the constructor.
  const int32_t P = PowerOfTwoIn(Value, 8, 4096);
  TGuard G(FLock);
  if (P == FFFT.Length()) return;
  FFFT.SetLength(P);
  CalcFrequencyTable();
  CalcBufferBytes();
  Invalidate();
}

void TMMSpectrogram::SetWindow(TMMFFTWindow Value) {
  TGuard G(FLock);
  if (Value != FFFT.Window()) FFFT.SetWindow(Value);
}

void TMMSpectrogram::SetEmbossed(bool Value) {
  TGuard G(FLock);
  // The repaint is needed because the background index differs between the two modes.
  FEmbossed = Value;
  Invalidate();
}

void TMMSpectrogram::SetAmplitudeScale(int32_t Value) {
  TGuard G(FLock);
  // Percent to factor: 100 gives 1.0, 250 gives 2.5, and the limit of 1000 gives 10.
  FAmpFactor = float(std::clamp(Value, 0, 1000) / 100.0);
}

void TMMSpectrogram::SetFrequencyBase(int32_t Value) {
  const float V = float(std::max(Value, 0));
  if (V == FFreqBase) return;
  TGuard G(FLock);
  FFreqBase = V;
  // May lower the base just stored, so the value in force can be less than the one asked for: 5000
  // becomes 4512.5 at a rate of 11025.
  CalcFrequencyTable();
  CalcFreqDivisions();
  Invalidate();
}

void TMMSpectrogram::SetFrequencyScale(int32_t Value) {
  // The scale divides the upper end of the range: at a rate of 11025, scale 16 shows 0 to about
  // 344.5 Hz.
  const float V = float(std::clamp(Value, 1, 16));
  if (V == FFreqScale) return;
  TGuard G(FLock);
  FFreqScale = V;
  CalcFrequencyTable();
  CalcFreqDivisions();
  Invalidate();
}

void TMMSpectrogram::SetSensitivy(int32_t Value) {
  TGuard G(FLock);
  FSensitivy = std::clamp(Value, -90, -9);
}

void TMMSpectrogram::SetPaletteTyp(TMMSpectrogramPalette Value) {
  {
    TGuard G(FLock);
    FPaletteTyp = Value;
    // While loading only the value is kept, and Loaded builds the palette from it later.
    if (Loading()) return;
  }
  Refresh();
  {
    TGuard G(FLock);
    BuildPalette();
  }
  Invalidate();
}
