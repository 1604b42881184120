/*
 * Shows the spectrum of each PCM block as dots, lines, bars or a scrolling picture. RefreshPCMData
 * transforms a block and CalcBinValues turns it into one level per bin; DrawSpectrum then has
 * CalcColumns fold the bins into screen columns and hands the resulting records to the drawing
 * routine of the current kind. The tables behind this come from CalcXScale, which maps columns to
 * bins, and from CalcAmpScale, which depends on that map, so a change of rate, length or zoom has
 * to run them in that order. Data, tables and most settings are changed under FLock, which is
 * recursive because setters, painting and handlers nest. The peak timer takes no lock: it ages the
 * peak marks through the records' atomic fields and is paused while the records are replaced.
 */
#include "MMSpectr.h"

#include <algorithm>
#include <cmath>

#include "MMDispUtl.h"
#include "rtl/TypInfo.h"
#include "vcl/Forms.h"
#include "visual/MMBmpUtl.h"
#include "wave/MMPCMSup.h"
#include "win/Threads.h"

MM_IMPLEMENT_CLASS_PUBLISHED(TMMSpectrum, P) {
  P.Integer("FFTLength", &TMMSpectrum::FFTLength, &TMMSpectrum::SetFFTLength).Default(128);
  P.Enum("Window", &TMMSpectrum::Window, &TMMSpectrum::SetWindow,
         {"fwRectangular", "fwHamming", "fwHanning", "fwBlackman", "fwGaussian", "fwWelch", "fwParzen"}, "TMMFFTWindow")
      .Default(fwHamming);
  P.Integer("SampleRate", &TMMSpectrum::SampleRate, &TMMSpectrum::SetSampleRate).Default(11025);
  P.Boolean("LogFreq", &TMMSpectrum::LogFreq, &TMMSpectrum::SetLogFreq).Default(false);
  P.Boolean("LogAmp", &TMMSpectrum::LogAmp, &TMMSpectrum::SetLogAmp).Default(false);
  P.Integer("FrequencyScale", &TMMSpectrum::FrequencyScale, &TMMSpectrum::SetFrequencyScale).Default(1);
  P.Integer("VerticalScale", &TMMSpectrum::VerticalScale, &TMMSpectrum::SetVerticalScale).Default(100);
  P.Integer("RefFreq", &TMMSpectrum::RefFreq, &TMMSpectrum::SetRefFreq).Default(1000);
  P.Enum("Gain", &TMMSpectrum::Gain, &TMMSpectrum::SetGain, {"sgNone", "sg3db", "sg6db", "sg9db", "sg12db"},
         "TMMSpectrumGain")
      .Default(sgNone);
  P.Enum("DecayMode", &TMMSpectrum::DecayMode, &TMMSpectrum::SetDecayMode,
         {"dmNone", "dmStepUp", "dmExponential", "dmUniform"}, "TMMDecayMode")
      .Default(dmNone);
  P.Integer("Decay", &TMMSpectrum::Decay, &TMMSpectrum::SetDecay).Default(1);
  P.Integer("NumPeaks", &TMMSpectrum::NumPeaks, &TMMSpectrum::SetNumPeaks).Default(1);
  P.Integer("PeakDelay", &TMMSpectrum::PeakDelay, &TMMSpectrum::SetPeakDelay).Default(20);
  P.Integer("PeakSpeed", &TMMSpectrum::PeakSpeed, &TMMSpectrum::SetPeakSpeed).Default(0);
  PublishPCMLayout(P);
  P.Enum("Kind", &TMMSpectrum::Kind, &TMMSpectrum::SetKind,
         {"skDots", "skLines", "skVLines", "skBars", "skPeaks", "skScroll"}, "TMMSpectrumKind")
      .Default(skBars);
  P.Integer("Space", &TMMSpectrum::Space, &TMMSpectrum::SetSpace).Default(1);
  P.Integer("SpotSpace", &TMMSpectrum::SpotSpace, &TMMSpectrum::SetSpotSpace).Default(1);
  P.Integer("SpotHeight", &TMMSpectrum::SpotHeight, &TMMSpectrum::SetSpotHeight).Default(1);
  P.Integer("Point1", &TMMSpectrum::Point1, &TMMSpectrum::SetPoint1).Default(50);
  P.Integer("Point2", &TMMSpectrum::Point2, &TMMSpectrum::SetPoint2).Default(85);
  P.Boolean("DrawInactive", &TMMSpectrum::DrawInactive, &TMMSpectrum::SetDrawInactive).Default(true);
  P.Boolean("InactiveDoted", &TMMSpectrum::InactiveDoted, &TMMSpectrum::SetInactiveDoted).Default(false);
  P.Boolean("ActiveDoted", &TMMSpectrum::ActiveDoted, &TMMSpectrum::SetActiveDoted).Default(false);
  P.Boolean("DrawFreqScale", &TMMSpectrum::DrawFreqScale, &TMMSpectrum::SetDrawFreqScale).Default(false);
  P.Boolean("DrawAmpScale", &TMMSpectrum::DrawAmpScale, &TMMSpectrum::SetDrawAmpScale).Default(false);
  P.Boolean("DrawGrid", &TMMSpectrum::DrawGrid, &TMMSpectrum::SetDrawGrid).Default(false);
  P.Boolean("DisplayPeak", &TMMSpectrum::DisplayPeak, &TMMSpectrum::SetDisplayPeak).Default(false);
  PublishReadoutSwitches(P, false);
}

using TGuard = std::lock_guard<std::recursive_mutex>;

namespace {

constexpr int32_t SpectrumScaleSpacing = 10;  // least pixels between grid lines; also the scale font size
constexpr double PiD = 3.14159265358979323846;

// RequestData's nesting counter: per thread, since it only stops a handler's re-entry.
thread_local int32_t RequestNesting = 0;

// The constants of the decibel scale: 1 dB in units, the top in dB, and the factor that
// turns ln(power) into units.
const float UnitsPerDB = float(819.2 * std::log(10.0) / std::log(2.0));
// The level of a full-scale 16-bit amplitude, about 90.3 dB.
const float TopDB = float(20 * std::log10(32768.0));
// With this factor a doubling of the power adds 8192 units, and 8192 units are about 3.01 dB,
// which agrees with UnitsPerDB (about 2721).
const float LnMul = float(8192 / std::log(2.0));

}  // namespace

// The data buffers are sized for the longest transform, 4096 points and 2048 bins, so SetFFTLength
// never has to reallocate them.
TMMSpectrum::TMMSpectrum(TComponent* AOwner)
    : TMMDisplayControl(AOwner), FFFTData(4096), FBinValue(2048), FBinOffset(2048) {
  // Has to exist before SetBounds below, which lays out the display only when this canvas is
  // there.
  FInactiveBars = new TMMDIBCanvas(this);
  SetColor(clBlack);
  SetCursor(crCross);
  FLogMul = LnMul;
  SetBounds(Left(), Top(), 194, 89);
  // RequestData and BuildInactiveBars return at once while this flag is set, so it is cleared only
  // after the first size has been applied.
  FCreating = false;
  SetFFTLength(128);
  if (!Designing()) FTimer.Add(&TMMSpectrum::SpectrumPeakTimer, this, true);
}

TMMSpectrum::~TMMSpectrum() {
  // The timer goes first: its callback reads the records, and those are destroyed with the other
  // members after this body.
  FTimer.Remove();
  FreeAndNil(FInactiveBars);
}

void TMMSpectrum::WndProc(TMessage& Message) {
  // The background colour is painted into the stored image of the unlit bars, so a colour change
  // makes that image stale.
  if (Message.Msg == CM_COLORCHANGED) {
    TGuard G(FLock);
    BuildInactiveBars();
  }
  inherited::WndProc(Message);
}

// --- geometry --------------------------------------------------------------------------

void TMMSpectrum::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  TGuard G(FLock);
  const int32_t B = GetBevelExtent();
  // The least size leaves room for the bevel, five pixels of picture and the scales: two amplitude
  // strips of 32 pixels and a frequency strip of 40. With a bevel extent of 2 and both scales
  // shown that is 73 by 49.
  AWidth = std::max(AWidth, 2 * B + 5 + (FDrawAmpScale ? 64 : 0));
  AHeight = std::max(AHeight, 2 * B + 5 + (FDrawFreqScale ? 40 : 0));
  inherited::SetBounds(ALeft, ATop, AWidth, AHeight);
  if (FInactiveBars) BevelChanged();
}

TRect TMMSpectrum::ScaleFreeRect() { return ClientLessScales(FDrawAmpScale, FDrawFreqScale); }

// Derives everything that depends on the size: the picture rectangle, the column tables, the
// records and both DIBs. It ends by asking for data again, because ClearData wipes the old values.
void TMMSpectrum::Geometry() {
  if (!FInactiveBars) return;
  const int32_t B = GetBevelExtent();
  TRect R = ScaleFreeRect();
  R = TRect{R.left + B, R.top + B, R.right - B, R.bottom - B};
  FDisplayRect = R;
  // The floor of 4 keeps the later divisions by columns and height valid even when the rectangle
  // is empty or negative.
  FColumns = std::max(4, R.right - R.left);
  FBarHeight = std::max(4, R.bottom - R.top);
  // The timer walks the records: replace them only while it is paused.
  FTimer.Pause();
  FX1.assign(size_t(FColumns) + 10, 0);
  FX2.assign(size_t(FColumns) + 10, 0);
  FColScale.assign(size_t(FColumns), 0);
  // One record more than there are columns: if each column starts its own bar, the end mark that
  // CalcColumns writes still needs a place.
  FRecords.reset(new TMMSpectrumRecord[size_t(FColumns) + 1]);
  FRecordCount.store(FColumns + 1, std::memory_order_relaxed);
  FTimer.Resume();
  DIBCanvas()->SetBounds(0, 0, FColumns, FBarHeight);
  FInactiveBars->SetBounds(0, 0, FColumns, FBarHeight);
  // FX1 holds only zeros at this point, so any unlit bars built in here are provisional;
  // CalcXScale builds them again once the real column table is filled.
  CalcSpectrumSpots();
  CalcBufferBytes();
  CalcXScale();
  RequestData();
}

// Used after a scale is switched on or off. The control grows if the new minimum demands it but
// never shrinks; if the size already suffices, the layout is refreshed through BevelChanged, the
// same step SetBounds ends with.
void TMMSpectrum::ApplySizeRule() {
  const int32_t B = GetBevelExtent();
  const int32_t W = std::max(Width(), 2 * B + 5 + (FDrawAmpScale ? 64 : 0));
  const int32_t H = std::max(Height(), 2 * B + 5 + (FDrawFreqScale ? 40 : 0));
  if (W != Width() || H != Height()) {
    SetBounds(Left(), Top(), W, H);
  } else {
    BevelChanged();
  }
  Invalidate();
}

void TMMSpectrum::SetBitsPerPixel(int32_t Value) {
  if (Value != 8 && Value != 24) throw EMMDIBError("Bitlength not supported yet");
  TGuard G(FLock);
  // Both canvases must keep the same depth, since DrawSpectrum copies the unlit bars straight into
  // the display DIB.
  DIBCanvas()->SetBitsPerPixel(Value);
  FInactiveBars->SetBitsPerPixel(Value);
  BuildInactiveBars();
  Invalidate();
}

void TMMSpectrum::Loaded() {
  inherited::Loaded();
  {
    TGuard G(FLock);
    // CalcXScale and RequestData do nothing while the component is loading, so the tables and the
    // first data are made up for here.
    CalcXScale();
    RequestData();
  }
  Invalidate();
}

void TMMSpectrum::SetDesigning(bool Value) {
  inherited::SetDesigning(Value);
  if (!Value) {
    // The constructor registers the timer only outside design mode; a control that leaves design
    // mode later gets it here, and the check stops a second registration.
    if (!FTimer.Added()) {
      FTimer.Add(&TMMSpectrum::SpectrumPeakTimer, this, true);
      TimerWanted();
    }
    TGuard G(FLock);
    ClearData();
  }
}

// The timer has work only while peak marks can exist, so it has to be reconsidered whenever
// Enabled or the number of peaks changes.
void TMMSpectrum::TimerWanted() { FTimer.Want(Enabled() && FNumPeaks > 0); }

// Both enums count from zero, so adding one gives bytes per sample and channels: 16-bit stereo
// with 128 points needs 2 * 2 * 128 = 512 bytes.
void TMMSpectrum::CalcBufferBytes() { FBufferBytes = (FBitLength + 1) * (FMode + 1) * FFFT.Length(); }

// --- analysis --------------------------------------------------------------------------

void TMMSpectrum::CalcFreqRange() {
  const double SR = FSampleRate, N = FFFT.Length();
  FFreqZoom = std::clamp(FFreqZoom, 1.0f, 16.0f);
  if (FLogFreq) {
    // On the logarithmic axis the right edge lies at offset * (N/2)^(1/zoom), and Hi is the offset
    // that puts this edge at half the sample rate. At zoom 1 Hi equals Lo, so the offset is pinned
    // to the frequency of one bin spacing, SR/N.
    const double Lo = SR / N, Hi = (SR / 2) / std::pow(N / 2, 1.0 / double(FFreqZoom));
    FFreqOffset = float(std::max(Lo, std::min(double(FFreqOffset), Hi)));
  } else {
    FFreqOffset = std::max(FFreqOffset, 0.0f);
    // The linear window is SR/(2 * zoom) wide. At 11025 Hz and zoom 2 it spans 2756.25 Hz, so the
    // offset can be at most 2756.25 Hz.
    if (double(FFreqOffset) + SR / (2 * double(FFreqZoom)) > SR / 2)
      FFreqOffset = float(SR / 2 - SR / (2 * double(FFreqZoom)));
  }
}

// Fills FX1 with the first bin of each column and FX2 with the bin after its last. In these tables
// -1 in FX1 means that the column continues the bar on its left, and 0 in FX2 means that the bar
// covers a single bin.
void TMMSpectrum::CalcXScale() {
  if (Loading() || FX1.empty()) return;
  CalcFreqRange();
  const int32_t N = FFFT.Length(), C = FColumns, Last = N / 2 - 1;
  std::fill(FX1.begin(), FX1.end(), 0);
  std::fill(FX2.begin(), FX2.end(), 0);
  if (OnGetXScale) {
    OnGetXScale(this, FX1.data(), FX2.data());
    // Whatever the handler wrote: bins inside the transform, −1 kept.
    for (int32_t c = 0; c < C; ++c) {
      // CalcColumns indexes the bin values with these numbers unchecked, so this clamp is what
      // keeps a handler's table within the array.
      if (FX1[size_t(c)] != -1) FX1[size_t(c)] = std::clamp(FX1[size_t(c)], 0, Last);
      FX2[size_t(c)] = std::clamp(FX2[size_t(c)], 0, Last + 1);
    }
    // BuildInactiveBars starts its first bar at column 0 without looking at FX1, so this column
    // must begin a bar and cannot continue one.
    if (FX1[0] == -1) FX1[0] = 0;
  } else {
    const double SR = FSampleRate, Zoom = FFreqZoom, Off = FFreqOffset;
    for (int32_t c = 0; c < C; ++c) {
      double B;
      if (FLogFreq) {
        // Equal steps in columns are equal ratios in frequency. With N = 128, 100 columns, zoom 1
        // and the offset at SR/N, column 50 gives 64.5^0.4955 = 7.88; adding 0.51 and flooring
        // gives 8, and subtracting one gives bin 7.
        B = std::floor(std::pow((N + 1) / 2.0, (c - 0.45) / (C * Zoom)) * N * Off / SR + 0.51) - 1;
      } else {
        // Bins advance evenly across the columns: with N = 128, 256 columns, zoom 1 and no offset,
        // column 10 gives 2.5 and so bin 2. The added 0.01 keeps a value that rounding error left
        // just under a whole number from dropping to the bin before.
        B = std::floor(double(c) / C * N * 0.5 / Zoom + Off / SR * N + 0.01);
      }
      const int32_t b = int32_t(std::clamp(B, 0.0, double(Last)));
      FX1[size_t(c)] = b;
      // A column ends where the next one begins, so its end can be written only once the next
      // column is known. The last column keeps the 0 that stands for one bin.
      if (c > 0) FX2[size_t(c) - 1] = b;
    }
  }
  TidyBinRanges(FX1, FX2, C, !OnGetXScale);
  // Must follow the column table: the linear scale weights each column by its first bin, and the
  // unlit bars take their edges from FX1.
  CalcAmpScale();
  BuildInactiveBars();
  if (!Designing()) {
    if (FDrawFreqScale) PaintDirect(true, TMMPaintDirectProc(this, &TMMSpectrum::PaintFreqScale));
  } else {
    Invalidate();
  }
}

void TMMSpectrum::CalcAmpScale() {
  if (FLogAmp) {
    CalcLogAmpScale();
  } else {
    CalcLinAmpScale();
  }
}

// Maps 60 dB onto the bar height. The floor is subtracted per bin through FBinOffset, and what
// remains is turned into pixels by one factor that is the same for all columns.
void TMMSpectrum::CalcLogAmpScale() {
  if (Loading() || FColScale.empty()) return;
  const double SR = FSampleRate, N = FFFT.Length(), K = UnitsPerDB;
  FLogMul = LnMul;
  FPixelsPerUnit = float(FBarHeight / (60 * K));
  double E = 0;
  // The gain of a first difference at the reference frequency is about 2 * pi * RefFreq / SR.
  // Lowering the floor by the matching decibels, doubled for order 2, keeps the level at RefFreq
  // in place while the filter tilts the rest. At 11025 Hz and 1000 Hz, E is about 4.9 dB.
  if (FDiffOrder == 1) E = 20 * std::log10(SR / (2 * PiD * FRefFreq));
  if (FDiffOrder == 2) E = 40 * std::log10(SR / (2 * PiD * FRefFreq));
  const double Offset = (double(TopDB) - 60 - E) * K;
  FAmpShift = 0;
  float Scaled = FPixelsPerUnit;
  // Turns the small factor into an integer of at least 4096 plus a shift, so the integer product
  // in CalcColumns keeps about twelve bits of precision. A height of 60 gives 0.000367 pixels per
  // unit, doubled 24 times to about 6165; 30 dB, or 81640 units, then comes out at about 30
  // pixels.
  while (Scaled < 4096) {
    Scaled *= 2;
    ++FAmpShift;
  }
  std::fill(FColScale.begin(), FColScale.end(), int32_t(std::floor(double(Scaled) + 0.5)));
  for (int32_t k = 0; k < FFFT.Length() / 2; ++k) {
    double O = Offset + 0.5;
    // Lowers the floor by 10 * log10(f / RefFreq), which lifts the picture by about 3 dB per
    // octave above the reference frequency and lowers it below.
    if (FTiltHalf) O -= 10 * K * std::log10((k + 1) * SR / (N * FRefFreq));
    FBinOffset[size_t(k)] = int32_t(std::floor(O));
  }
}

// Maps an amplitude of FVScale times 32768 onto the bar height. Unlike the decibel scale it puts
// the half-order tilt into the column factors, because the bins themselves stay plain magnitudes.
void TMMSpectrum::CalcLinAmpScale() {
  if (Loading() || FColScale.empty()) return;
  const double SR = FSampleRate, N = FFFT.Length(), Ref = FRefFreq;
  double S = FBarHeight / (std::sqrt(Ref) * double(FVScale) * 32768);
  // The starting shift takes out a factor of 16 carried by the bin magnitudes, the same one that
  // CalcColumns removes with 0.0625 before its logarithm.
  FAmpShift = 4;
  if (FDiffOrder == 1) S *= SR / (2 * PiD * Ref);
  if (FDiffOrder == 2) S *= SR * SR / (4 * PiD * PiD * Ref * Ref);
  if (FTiltHalf) {
    // The largest column factor belongs to half the sample rate, so the doubling is judged by that
    // one. Each column then gets sqrt(f) * S, and the sqrt(Ref) divided out above makes the result
    // neutral at RefFreq.
    while (std::sqrt(SR / 2) * S < 4096) {
      S *= 2;
      ++FAmpShift;
    }
    for (int32_t c = 0; c < FColumns; ++c)
      FColScale[size_t(c)] =
          FX1[size_t(c)] == -1 ? 0 : int32_t(Round(std::sqrt((FX1[size_t(c)] + 1) * SR / N) * S + 0.5));
  } else {
    // Without the tilt no column multiplies by sqrt(f), so the sqrt(Ref) in the divisor has to be
    // cancelled. A height of 64 at scale 1 gives 64 / 32768, doubled 21 times to 4096 with a shift
    // of 25; half of full scale, 16384 * 16, then yields 32 pixels.
    S *= std::sqrt(Ref);
    while (S < 4096) {
      S *= 2;
      ++FAmpShift;
    }
    for (int32_t c = 0; c < FColumns; ++c)
      FColScale[size_t(c)] = FX1[size_t(c)] == -1 ? 0 : int32_t(std::floor(S + 0.5));
  }
}

// What FBinValue holds depends on the settings: units above the floor for a logarithmic scale
// without decay, otherwise magnitudes. CalcColumns tests the same two settings and must stay in
// step with this method.
void TMMSpectrum::CalcBinValues() {
  const int32_t Bins = FFFT.Length() / 2;
  const int16_t* D = FFFTData.data();
  if (FLogAmp && FDecayMode == dmNone) {
    for (int32_t k = 0; k < Bins; ++k) {
      const int64_t P = BinPower(D, k);
      // An empty bin has no logarithm and becomes 0, as does anything below the floor.
      FBinValue[size_t(k)] =
          P <= 0 ? 0 : std::max(0, int32_t(std::trunc(std::log(double(P)) * double(FLogMul) - FBinOffset[size_t(k)])));
    }
    return;
  }
  BinMagnitudes(D, Bins, FBinValue.data());
  if (FDecayMode == dmNone) return;
  // The decay moves on once per block, before the bins are passed through it. It works on
  // magnitudes even on a logarithmic scale; the logarithm is then taken per bar in CalcColumns.
  FBinDecay.Advance();
  for (int32_t k = 0; k < Bins; ++k) FBinValue[size_t(k)] = FBinDecay.Apply(FDecayMode, k, FBinValue[size_t(k)]);
}

// Turns the bin values into one record per bar. A record is opened at each column whose FX1 is not
// -1 and closed when the next one opens: first bins 3, -1, -1, 4 in four columns give the bars 0
// to 3 and 3 to 4, with the ends exclusive.
void TMMSpectrum::CalcColumns() {
  const int32_t C = FColumns;
  TMMSpectrumRecord* R = FRecords.get();
  const bool LogDecay = FLogAmp && FDecayMode != dmNone;
  int32_t Rec = -1, A = 0;
  for (int32_t c = 0; c < C; ++c) {
    const int32_t B1 = FX1[size_t(c)];
    if (B1 == -1) continue;
    if (Rec >= 0) {
      R[Rec].End.store(c, std::memory_order_relaxed);
      R[Rec].Value.store(A, std::memory_order_relaxed);
    }
    ++Rec;
    R[Rec].First.store(c, std::memory_order_relaxed);
    const int32_t B2 = FX2[size_t(c)] == 0 ? B1 + 1 : FX2[size_t(c)];
    int32_t V = FBinValue[size_t(B1)], Bin = B1;
    // The strongest bin stands for the whole bar, so a narrow tone is not averaged away; on a tie
    // the lowest bin stays.
    for (int32_t b = B1 + 1; b < B2; ++b)
      if (FBinValue[size_t(b)] > V) {
        V = FBinValue[size_t(b)];
        Bin = b;
      }
    if (V <= 0) {
      A = 0;
    } else if (LogDecay) {
      // Doubling the logarithm of the magnitude gives that of the power, which the floor is based
      // on. The result is negative for a level below the floor, so users of the record have to
      // clamp it.
      A = int32_t(
          std::trunc((std::log(V * 0.0625) * 2 * double(FLogMul) - FBinOffset[size_t(Bin)]) * double(FPixelsPerUnit)));
    } else {
      // Wide enough for every bin value and column scale.
      A = int32_t(std::min<int64_t>((int64_t(V) * FColScale[size_t(c)]) >> FAmpShift, INT32_MAX));
    }
    if (A > FPeakValue) {
      FPeakValue = A;
      FPeakBin = B1;
      FPeakColumn = c;
    }
    // Reported once for each bar that reaches the top, so one loud block can call the handler
    // several times, with the lock held.
    if (A >= FBarHeight) GainOverflow();
  }
  if (Rec >= 0) {
    R[Rec].End.store(C, std::memory_order_relaxed);
    R[Rec].Value.store(A, std::memory_order_relaxed);
  }
  // The end mark: the drawing loops and the timer stop at the first record that starts at -1, so
  // stale records behind it are not visited.
  R[Rec + 1].First.store(-1, std::memory_order_relaxed);
}

// Clears heights and peak marks but leaves the column limits and the end mark as they are, so the
// records still describe the same bars.
void TMMSpectrum::ResetPeaks() {
  if (FRecords) {
    for (int32_t I = 0; I <= FColumns; ++I) {
      FRecords[size_t(I)].Value.store(0, std::memory_order_relaxed);
      FRecords[size_t(I)].Peak.store(0, std::memory_order_relaxed);
      FRecords[size_t(I)].Hold.store(0, std::memory_order_relaxed);
    }
  }
  FPeakValue = FPeakBin = FPeakColumn = 0;
}

void TMMSpectrum::ResetDecay() { FBinDecay.Reset(FFFT.Length() / 2); }

// Empties bins, samples, peaks and decay before the handler is asked, so that anything the handler
// feeds in starts from a clean state and is not wiped afterwards.
void TMMSpectrum::ClearData() {
  const int32_t N = FFFT.Length();
  std::fill_n(FBinValue.begin(), N / 2, 0);
  std::fill_n(FFFTData.begin(), N, int16_t(0));
  ResetPeaks();
  ResetDecay();
  // A handler that resets the display again (ResetData, a setter) clears it, but is not
  // asked again: it would call itself without end.
  if (!Enabled() || !OnNeedData || RequestNesting > 0) return;
  ++RequestNesting;
  try {
    OnNeedData(this);
  } catch (...) {
    // The count must go back down on an exception too, or this thread would never ask for data
    // again.
    --RequestNesting;
    throw;
  }
  --RequestNesting;
}

// Inside an OnNeedData handler on the same thread this does nothing, so a setter called there
// through this path does not clear the bins the handler may just have supplied.
void TMMSpectrum::RequestData() {
  if (RequestNesting > 0 || Loading() || FCreating) return;
  ClearData();
}

void TMMSpectrum::Changed() {
  // The tables come before the request, because a handler may feed a block at once and that block
  // is drawn with them.
  CalcXScale();
  RequestData();
  Invalidate();
}

void TMMSpectrum::SetPCMWaveFormat(const WAVEFORMATEX* Format) {
  if (!Format || !PcmIsValidFormat(Format)) throw EMMSpectrumError(LoadLibStr(62));
  // Held across all three setters, so no block is analysed with the new rate but the old sample
  // size or channel count.
  TGuard G(FLock);
  SetSampleRate(int32_t(Format->nSamplesPerSec));
  // The enums start at zero: 16 bits give 16 / 8 - 1 = 1, and two channels give 1 for the mode.
  SetBitLength(TMMBits(Format->wBitsPerSample / 8 - 1));
  SetMode(TMMMode(Format->nChannels - 1));
}

void TMMSpectrum::RefreshPCMData(const void* Data) {
  TGuard G(FLock);
  // The block is dropped, not kept for later, while the display is disabled, hidden or showing the
  // mouse readout.
  if (!Enabled() || !Visible() || InfoMode() || !Data) return;
  if (FFFT.Analyse(Data, FBitLength, FMode, FChannel, FDiffOrder, FFFTData.data())) PcmOverflow();
  CalcBinValues();
  PaintDirect(false, TMMPaintDirectProc(this, &TMMSpectrum::DrawSpectrum));
}

void TMMSpectrum::ResetData() {
  ResetWith([this] { ClearData(); });
}

void TMMSpectrum::UpdateScales() {
  TGuard G(FLock);
  CalcXScale();
}

// Ages the peak marks by one tick. A mark rests until its hold count runs out; then it vanishes at
// speed 0, or sinks by one step and rests again for Speed ticks. At speed 3 it therefore falls one
// step every three ticks.
void TMMSpectrum::SpectrumPeakTimer(TMMTimerClient*, void* Owner) {
  auto* S = static_cast<TMMSpectrum*>(Owner);
  if (S->FNumPeaks <= 0 || !S->FRecords || S->InfoMode()) return;
  const int32_t Speed = S->FPeakSpeed.load(std::memory_order_relaxed);
  // Leaves out the last slot, which can only hold the end mark.
  const int32_t Count = S->FRecordCount.load(std::memory_order_relaxed) - 1;
  for (int32_t I = 0; I < Count; ++I) {
    TMMSpectrumRecord& R = S->FRecords[size_t(I)];
    if (R.First.load(std::memory_order_relaxed) == -1) break;
    const int32_t Peak = R.Peak.load(std::memory_order_relaxed);
    if (Peak <= 0) continue;
    const int32_t Hold = R.Hold.load(std::memory_order_relaxed) - 1;
    if (Hold > 0) {
      R.Hold.store(Hold, std::memory_order_relaxed);
    } else if (Speed == 0) {
      R.Peak.store(0, std::memory_order_relaxed);
      R.Hold.store(0, std::memory_order_relaxed);
    } else {
      R.Peak.store(Peak - 1, std::memory_order_relaxed);
      R.Hold.store(Speed, std::memory_order_relaxed);
    }
  }
}

void TMMSpectrum::GainOverflow() {
  if (OnGainOverflow) OnGainOverflow(this);
}

void TMMSpectrum::PcmOverflow() {
  if (OnPcmOverflow) OnPcmOverflow(this);
}

// --- drawing ---------------------------------------------------------------------------

void TMMSpectrum::CalcSpectrumSpots() {
  FSpotHeight = std::max(FSpotHeight, 1);
  const int32_t BH = FBarHeight;
  // A column of n spots needs one gap fewer than spots, hence the added gap. With a height of 85,
  // spots of 3 and gaps of 1, 86 / 4 gives 21 spots; the 2 rows left over are halved, so the
  // column starts 1 row up.
  FNumSpots = std::max(1, (BH + FSpotSpace) / (FSpotHeight + FSpotSpace));
  FFirstOffset = (BH + FSpotSpace - (FSpotHeight + FSpotSpace) * FNumSpots) / 2;
  double Base = 0;
  // The zone limits are percentages of whatever the kind compares them with: spots for bars and
  // peaks, pixels for the others, and only a third of the height for the scrolling picture.
  switch (FKind) {
    case skLines:
    case skVLines: Base = BH; break;
    case skBars:
    case skPeaks: Base = FNumSpots; break;
    case skScroll: Base = BH / 3.0; break;
    case skDots: Base = BH; break;
  }
  if (FKind == skDots) {
    // Dots are compared by row, counted from the top, so the limits are turned round and FZone2 is
    // the smaller one: at a height of 100, points of 50 and 85 give rows 50 and 15.
    FZone1 = int32_t(Round(BH - FPoint1 * Base * 0.01));
    FZone2 = int32_t(Round(BH - FPoint2 * Base * 0.01));
  } else {
    FZone1 = int32_t(Round(FPoint1 * Base * 0.01));
    FZone2 = int32_t(Round(FPoint2 * Base * 0.01));
  }
  BuildInactiveBars();
  RequestData();
}

int32_t TMMSpectrum::RowOf(int32_t Value) const {
  // Row 0 is the top. The subtraction is done in 64 bits so that extreme heights cannot overflow
  // before they are clamped into the picture.
  return int32_t(std::clamp<int64_t>(int64_t(FBarHeight) - Value - BaselineLift(), 0, FBarHeight - 1));
}

// Spots count from 1 at the bottom. With 43 spots and points of 50 and 85 the limits are 22 and
// 37, so spots 1 to 22 take the first colour, 23 to 37 the second and the rest the third.
int32_t TMMSpectrum::SpotZone(int32_t Spot) const { return Spot > FZone2 ? 2 : Spot > FZone1 ? 1 : 0; }

int32_t TMMSpectrum::HeightZone(int32_t H) const { return H > FZone2 ? 2 : H > FZone1 ? 1 : 0; }

void TMMSpectrum::BarSpan(int32_t First, int32_t End, int32_t& L, int32_t& R) const {
  L = First;
  R = std::max(End, First + 1);
  // The gap is taken out of the bar, with the odd pixel on the right: a gap of 3 removes 1 on the
  // left and 2 on the right. A bar no wider than the gap keeps its full width, as it would
  // otherwise disappear.
  if (FSpace < R - L) {
    L += FSpace / 2;
    R -= FSpace - FSpace / 2;
  }
}

// An equal height also renews the hold time. The count of 2 * delay + 1 makes a delay of 20 start
// the fall on the 41st tick. H must be in the unit the kind draws in, spots or pixels.
void TMMSpectrum::UpdatePeak(TMMSpectrumRecord& Rec, int32_t H) {
  if (FNumPeaks > 0 && H > 0 && H >= Rec.Peak.load(std::memory_order_relaxed)) {
    Rec.Peak.store(H, std::memory_order_relaxed);
    Rec.Hold.store(2 * FPeakDelay + 1, std::memory_order_relaxed);
  }
}

// Draws one bar out of spots: those from 1 to Count, or just the spot Only when that is positive,
// and then the peak mark above them.
void TMMSpectrum::DrawSpots(TMMDIBCanvas* DIB, int32_t L, int32_t R, int32_t Count, int32_t Only, int32_t Peak,
                            bool Inactive) {
  const int32_t Pitch = FSpotHeight + FSpotSpace;
  const int32_t Doted = (Inactive ? FInactiveDoted : FActiveDoted) ? 1 : 0;
  auto Spot = [&](int32_t I) {
    // The exclusive lower edge of the spot. With a height of 85, an offset of 1 and a pitch of 4,
    // spot 1 ends at row 84 and spot 21 at row 4, leaving one free row at the top for spots 3
    // high.
    const int32_t Bottom = FBarHeight - FFirstOffset - (I - 1) * Pitch;
    // The unlit image is built outside DrawSpectrum, which is where FPixels gets its values, so
    // here the colour itself is set.
    if (Inactive) {
      DIB->SetDrawColor(FColors[3 + SpotZone(I)]);
    } else {
      DIB->SetDrawIndex(FPixels[SpotZone(I)]);
    }
    DIB->DIBFillRectLines(TRect{L, Bottom - FSpotHeight, R, Bottom}, Doted);
  };
  if (Only > 0) {
    Spot(Only);
  } else {
    for (int32_t I = 1; I <= Count; ++I) Spot(I);
  }
  // The mark is FNumPeaks spots thick and hangs down from the peak: a peak of 10 with three marks
  // lights 10, 9 and 8. The minimum stops it at spot 1, and no mark is drawn once the bar has
  // reached it.
  if (!Inactive && FNumPeaks > 0 && Count < Peak)
    for (int32_t I = Peak; I > Peak - std::min(FNumPeaks, Peak); --I) Spot(I);
}

// Draws every bar fully unlit into its own canvas, so that a frame can start from a copy. It needs
// rebuilding after any change to the bar edges, spot sizes, zones, colours or the background.
void TMMSpectrum::BuildInactiveBars() {
  if (Loading() || FCreating || !FInactiveBars || OnDrawBar || (FKind != skBars && FKind != skPeaks) || FX1.empty())
    return;
  DrawOnDIB(FInactiveBars, [&] {
    FInactiveBars->SetDrawColor(Color());
    FInactiveBars->DIBClear();
    int32_t Start = 0;
    // Runs one step past the last column, since a bar is drawn only when the next one starts and
    // the last bar has no successor.
    for (int32_t c = 1; c <= FColumns; ++c) {
      if (c < FColumns && FX1[size_t(c)] == -1) continue;
      int32_t L, R;
      BarSpan(Start, c, L, R);
      DrawSpots(FInactiveBars, L, R, FNumSpots, 0, 0, true);
      Start = c;
    }
  });
}

// Draws one frame from the current bin values. ClearAll matters only for the scrolling kind, which
// otherwise keeps its old picture; the other kinds start from a fresh background each time.
void TMMSpectrum::DrawSpectrum(bool ClearAll) {
  if (FComponentState.Contains(csLoading) || !FRecords) return;
  // CalcColumns looks for the highest bar of this frame only, so the last maximum must not carry
  // over.
  FPeakValue = 0;
  FPeakBin = 0;
  TMMDIBCanvas* DIB = DIBCanvas();
  const bool Bars = FKind == skBars || FKind == skPeaks;
  const bool CopyInactive = Bars && FDrawInactive && !OnDrawBar;
  if (CopyInactive) {
    // The image of the unlit bars follows the DIB's size and depth once built.
    FInactiveBars->BeginDraw();
    FInactiveBars->EndDraw();
  }
  DrawOnDIB(DIB, [&] {
    for (int32_t I = 0; I < 6; ++I) FPixels[I] = DIB->NearestColor(FColors[I]);
    const TRect Whole{0, 0, FColumns, FBarHeight};
    if (FKind != skScroll || ClearAll) {
      if (OnDrawBar || FKind == skScroll) {
        if (OnClearBackground) {
          OnClearBackground(this, DIB, Whole);
        } else {
          DIB->SetDrawColor(Color());
          DIB->DIBClear();
        }
      } else if (CopyInactive) {
        DIB->DIBCopyRect(FInactiveBars->Surface(), 0, 0, FColumns, FBarHeight, 0, 0);
      } else if (OnClearBackground) {
        OnClearBackground(this, DIB, Whole);
      } else {
        DrawBackGround();
      }
    }
    if (FKind == skScroll && !ClearAll && !Designing()) {
      // The picture is moved by two rows and the two rows this frees are cleared, so each new line
      // is drawn over a history that drifts away.
      DIB->DIBCopyRect(DIB->Surface(), 0, 2, FColumns, FBarHeight - 2, 0, 0);
      DIB->SetDrawColor(Color());
      DIB->DIBFillRect(TRect{0, 0, FColumns, 2});
    }
    CalcColumns();
    if (FKind != skScroll) DrawGridLines(DIB);
    switch (FKind) {
      case skDots: DrawDots(DIB); break;
      case skLines:
      case skScroll: DrawSpectrumLines(DIB); break;
      case skVLines: DrawVLines(DIB); break;
      case skBars:
      case skPeaks: DrawBars(DIB); break;
    }
    DIB->BlitTo(FCanvas->Handle(), FDisplayRect, 0, 0);
  });
  // Written directly onto the control's canvas, so it has to come after the blit, which would
  // cover it.
  PaintPeakFrequency();
}

void TMMSpectrum::DrawGridLines(TMMDIBCanvas* DIB) {
  if (!FDrawGrid) return;
  DIB->SetDrawColor(FColors[8]);
  const int32_t BH = FBarHeight;
  if (FLogAmp) {
    const int32_t N = ScaleDivisions(6, BH, false);
    for (int32_t K = 0; K <= N; ++K) DIB->DIBHLineDotted(0, FColumns, int32_t((BH - 1) * int64_t(K) / N), 1);
  } else {
    const int32_t N = ScaleDivisions(10, BH, false);
    const double Q = double(FVScale) * 32768 / BH;
    // Using 32760 against the 32768 in Q keeps the top line inside the picture. With a height of
    // 100 and ten divisions, K = 10 gives 99.97, cut to 99 and so row 0, where 32768 would give
    // row -1. PaintAmpScale uses the same formula, which keeps its ticks level with these lines.
    for (int32_t K = 0; K <= N; ++K)
      DIB->DIBHLineDotted(0, FColumns, BH - int32_t(std::trunc(K * double(FVScale) * 32760 / N / Q)) - 1, 1);
  }
  const int32_t N = ScaleDivisions(32, FColumns, true);
  for (int32_t K = 0; K <= N; ++K) DIB->DIBVLineDotted((FColumns - 1) * K / N, 0, BH, 1);
}

void TMMSpectrum::DrawDots(TMMDIBCanvas* DIB) {
  const TMMSpectrumRecord* R = FRecords.get();
  for (int32_t I = 0; R[I].First.load(std::memory_order_relaxed) != -1; ++I) {
    const int32_t V = R[I].Value.load(std::memory_order_relaxed);
    const int32_t Y = int32_t(std::clamp<int64_t>(int64_t(FBarHeight) - V - 1, 0, FBarHeight - 1));
    if (!Enabled()) {
      DIB->SetDrawIndex(FPixels[3]);
    } else {
      // Rows grow downwards, so the highest zone is tested first with the smallest row limit.
      DIB->SetDrawIndex(FPixels[Y <= FZone2 ? 2 : Y <= FZone1 ? 1 : 0]);
    }
    DIB->DIBHLine(R[I].First.load(std::memory_order_relaxed), R[I].End.load(std::memory_order_relaxed), Y);
  }
}

void TMMSpectrum::DrawZoneLine(TMMDIBCanvas* DIB, int32_t X0, int32_t Y0, int32_t X1, int32_t Y1) {
  // Bresenham, each pixel in the zone colour of its height above the baseline.
  const int32_t Base = FBarHeight - BaselineLift();
  const int32_t DX = std::abs(X1 - X0), DY = -std::abs(Y1 - Y0);
  const int32_t SX = X0 < X1 ? 1 : -1, SY = Y0 < Y1 ? 1 : -1;
  // In the scrolling picture a steep stretch leaves one pixel per column instead of a solid
  // vertical stroke.
  const bool OnePerColumn = FKind == skScroll && -DY > DX;
  int32_t Err = DX + DY, X = X0, Y = Y0, LastX = X0 - 1;
  for (;;) {
    if (!OnePerColumn || X != LastX) {
      DIB->DIBSetPixel(X, Y, FPixels[HeightZone(Base - Y)]);
      LastX = X;
    }
    // Tested after the pixel is set, so both end points are drawn and a line of length zero still
    // leaves one pixel.
    if (X == X1 && Y == Y1) break;
    const int32_t E2 = 2 * Err;
    if (E2 >= DY) {
      Err += DY;
      X += SX;
    }
    if (E2 <= DX) {
      Err += DX;
      Y += SY;
    }
  }
}

// Joins the middles of the bars with a line, starting at the left edge on the height of the first
// bar. With 8 bits the line changes colour with its height and runs on to the right edge; at other
// depths it has a single colour.
void TMMSpectrum::DrawSpectrumLines(TMMDIBCanvas* DIB) {
  TMMSpectrumRecord* R = FRecords.get();
  const bool Bits8 = DIB->BitsPerPixel() == 8;
  auto Polyline = [&](bool Peaks) {
    auto Row = [&](int32_t I) { return RowOf((Peaks ? R[I].Peak : R[I].Value).load(std::memory_order_relaxed)); };
    if (R[0].First.load(std::memory_order_relaxed) == -1) return;
    int32_t PX = 0, PY = Row(0);
    if (!Bits8) {
      DIB->SetDrawIndex(FPixels[Enabled() ? 0 : 3]);
      DIB->DIBMoveTo(PX, PY);
    }
    for (int32_t I = 0; R[I].First.load(std::memory_order_relaxed) != -1; ++I) {
      const int32_t F = R[I].First.load(std::memory_order_relaxed), E = R[I].End.load(std::memory_order_relaxed);
      const int32_t X = F + (E - F) / 2, Y = Row(I);
      if (Bits8) {
        DrawZoneLine(DIB, PX, PY, X, Y);
      } else {
        DIB->DIBLineTo(X, Y);
      }
      PX = X;
      PY = Y;
    }
    if (Bits8 && PX < FColumns) DrawZoneLine(DIB, PX, PY, FColumns, PY);
  };
  Polyline(false);
  if (FKind != skScroll && FNumPeaks > 0) {
    // The marks are raised from the clamped row, not from the raw value, so a peak cannot lie
    // outside the picture. They are all updated before the second line is drawn through them.
    for (int32_t I = 0; R[I].First.load(std::memory_order_relaxed) != -1; ++I)
      UpdatePeak(R[I], FBarHeight - BaselineLift() - RowOf(R[I].Value.load(std::memory_order_relaxed)));
    Polyline(true);
  }
}

void TMMSpectrum::DrawVLines(TMMDIBCanvas* DIB) {
  TMMSpectrumRecord* R = FRecords.get();
  const int32_t BH = FBarHeight;
  for (int32_t I = 0; R[I].First.load(std::memory_order_relaxed) != -1; ++I) {
    int32_t V = std::clamp(R[I].Value.load(std::memory_order_relaxed), 0, BH - 1);
    R[I].Value.store(V, std::memory_order_relaxed);
    // The bar is centred vertically: with a height of 100 and V = 40, H is 70 and the box covers
    // rows 29 to 70. At V = 0 a thin line remains in the middle.
    const int32_t H = (BH + V) / 2;
    int32_t L, Rt;
    BarSpan(R[I].First.load(std::memory_order_relaxed), R[I].End.load(std::memory_order_relaxed), L, Rt);
    TRect Box{L, BH - H - 1, Rt, H + 1};
    if (!Enabled()) {
      DIB->SetDrawIndex(FPixels[3]);
      DIB->DIBFillRect(Box);
      continue;
    }
    // The zones are painted from the outside in, each smaller box over the one before. With V = 90
    // and limits 50 and 85 the box from 4 to 96 gets the top colour, 6 to 94 the middle one and 23
    // to 77 the lowest.
    if (V > FZone2) {
      DIB->SetDrawIndex(FPixels[2]);
      DIB->DIBFillRect(Box);
      Box.top += (V - FZone2) / 2;
      Box.bottom -= (V - FZone2) / 2;
      V = FZone2;
    }
    if (V > FZone1) {
      DIB->SetDrawIndex(FPixels[1]);
      DIB->DIBFillRect(Box);
      Box.top += (V - FZone1) / 2;
      Box.bottom -= (V - FZone1) / 2;
    }
    DIB->SetDrawIndex(FPixels[0]);
    DIB->DIBFillRect(Box);
  }
}

void TMMSpectrum::DrawBars(TMMDIBCanvas* DIB) {
  TMMSpectrumRecord* R = FRecords.get();
  // A handler gets its heights in pixels and the column rectangle without the gap; the built-in
  // bars count in spots. The peak marks are kept in the same unit.
  const int32_t Max = OnDrawBar ? FBarHeight : FNumSpots;
  for (int32_t I = 0; R[I].First.load(std::memory_order_relaxed) != -1; ++I) {
    const int64_t V = R[I].Value.load(std::memory_order_relaxed);
    // Adding a half before rounding counts a partly reached spot as lit: V = 10 at a height of 85
    // with 43 spots gives 5.06 + 0.5 and so 6 spots.
    const int32_t A = int32_t(std::clamp<int64_t>(Round(double(V) * Max / FBarHeight + 0.5), 0, Max));
    UpdatePeak(R[I], A);
    const int32_t F = R[I].First.load(std::memory_order_relaxed), E = R[I].End.load(std::memory_order_relaxed);
    const int32_t Peak = R[I].Peak.load(std::memory_order_relaxed);
    if (OnDrawBar) {
      OnDrawBar(this, DIB, TRect{F, 0, E, FBarHeight}, A, Peak);
      continue;
    }
    int32_t L, Rt;
    BarSpan(F, E, L, Rt);
    if (FKind == skBars) {
      DrawSpots(DIB, L, Rt, A, 0, Peak, false);
    } else {
      DrawSpots(DIB, L, Rt, A, A > 0 ? A : -1, Peak, false);
    }
  }
}

// --- scales, peak text and painting ----------------------------------------------------

void TMMSpectrum::PaintFreqScale(bool) {
  if (!FDrawFreqScale) return;
  const int32_t B = GetBevelExtent(), N = FFFT.Length();
  TBitmap Bmp;
  // The strip is wider than the picture by the bevel on both sides, so tick positions only need B
  // added to line up with the columns.
  TCanvas* C = ClearScaleBitmap(Bmp, this, 2 * B + FColumns, 40, FColors[7], FColors[6]);
  const int32_t Div = ScaleDivisions(32, FColumns, true);
  // On the logarithmic axis each division multiplies the frequency by the same factor. With N =
  // 128, four divisions, zoom 1 and an offset of 86.13 Hz the labels read 86, 244, 689 and so on.
  const double Step = FLogFreq ? std::log(N / 2.0) / (Div * double(FFreqZoom))
                               : (FSampleRate / 2.0 - double(FFreqOffset)) / Div / double(FFreqZoom);
  C->MoveTo(B, 0);
  for (int32_t K = 0; K <= Div; ++K) {
    const int32_t X = B + int32_t(Round(double(FColumns - 1) * K / Div));
    C->LineTo(X, 0);
    C->LineTo(X, 3);
    C->MoveTo(X, 0);
    const double F = FLogFreq ? std::max(0.0, std::exp(K * Step) * double(FFreqOffset))
                              : std::max(0.0, K * Step + double(FFreqOffset));
    DrawRotatedText(C, X, 6, 2, SpectrumScaleSpacing, "ARIAL", Format("%.0f", {F}));
  }
  FCanvas->Draw(FDisplayRect.left - B, B + FDisplayRect.bottom + 3, &Bmp);
}

void TMMSpectrum::PaintAmpScale() {
  if (!FDrawAmpScale) return;
  const int32_t B = GetBevelExtent(), BH = FBarHeight;
  const int32_t H = Height() - (FDrawFreqScale ? 40 : 0);
  TBitmap Left, Right;
  for (TBitmap* Bmp : {&Left, &Right}) {
    TCanvas* C = ClearScaleBitmap(*Bmp, this, 32, H, FColors[7], FColors[6]);
    // The axis lies on the edge next to the picture: the right edge of the left strip and the left
    // edge of the right one.
    const int32_t AxisX = Bmp == &Left ? 31 : 0;
    C->MoveTo(AxisX, B);
    C->LineTo(AxisX, B + BH);
  }
  auto Tick = [&](int32_t Y, const std::string& LeftText, const std::string& RightText) {
    Left.Canvas()->MoveTo(31, Y);
    Left.Canvas()->LineTo(28, Y);
    Right.Canvas()->MoveTo(0, Y);
    Right.Canvas()->LineTo(3, Y);
    DrawRotatedText(Left.Canvas(), 27, Y, 1, SpectrumScaleSpacing, "ARIAL", LeftText);
    DrawRotatedText(Right.Canvas(), 6, Y, 0, SpectrumScaleSpacing, "ARIAL", RightText);
  };
  if (FLogAmp) {
    const int32_t N = ScaleDivisions(6, BH, false);
    for (int32_t K = 0; K <= N; ++K) {
      const int32_t Y = B + int32_t((BH - 1) * int64_t(K) / N);
      // The labels run from 0 dB at the top to -60 at the bottom, whatever the number of
      // divisions; of six divisions the third reads -30.
      const int32_t DB = int32_t(Round((6.0 / N * K) * -10));
      Tick(Y, Format("%d", {DB}), Format("%2.d", {DB}));
    }
  } else {
    const int32_t N = ScaleDivisions(10, BH, false);
    const double Q = double(FVScale) * 32768 / BH;
    for (int32_t K = 0; K <= N; ++K) {
      const int32_t Y = B + BH - int32_t(std::trunc(K * double(FVScale) * 32760 / N / Q)) - 1;
      const double V = double(FVScale) * (10.0 / N * K) * 0.1;
      // A vertical scale below 10 percent gets a third decimal, since its labels would otherwise
      // be too coarse; InfoText makes the same choice.
      const std::string T = Format(double(FVScale) <= 0.095 ? "%5.3f" : "%4.2f", {V});
      Tick(Y, T, T);
    }
  }
  FCanvas->Draw(-3, 0, &Left);
  FCanvas->Draw(Width() - 29, 0, &Right);
}

std::string TMMSpectrum::PeakFrequencyText() const {
  const double SR = FSampleRate, N = FFFT.Length();
  double F;
  if (!FLogFreq) {
    // Names the middle of the bin: bin 10 at 11025 Hz and 128 points gives 10.5 * 86.13, about
    // 904.4 Hz.
    F = (FPeakBin + 0.5) * SR / N;
  } else {
    F = (FPeakBin <= 1 ? FPeakBin + 0.25 : FPeakBin) * SR / N;
  }
  return Trim(Format("%7.1f Hz", {F}));
}

void TMMSpectrum::PaintPeakFrequency() {
  // A peak of five pixels or less is not labelled, so near silence no frequency flickers over the
  // picture.
  if (Designing() || !FDisplayPeak || FPeakValue <= 5) return;
  const std::string Text = PeakFrequencyText();
  TFont* Font = FCanvas->Font();
  const TFontStyles OldStyle = Font->Style();
  Font->SetName("MS Sans Serif");
  Font->SetSize(8);
  Font->SetStyle(TFontStyles{fsBold});
  Font->SetColor(clWhite);
  FCanvas->Brush()->SetStyle(bsClear);
  const int32_t W = FCanvas->TextWidth(Text), TH = FCanvas->TextHeight(Text);
  // Moves the label left when it would run past the right edge.
  if (FPeakColumn + W > FColumns) FPeakColumn = FColumns - W - 1;
  const int32_t B = GetBevelExtent();
  const int32_t X = B + (FDrawAmpScale ? 32 : 0) + FPeakColumn;
  // The label stands just above its bar, but not higher than the top of the picture.
  const int32_t Y = B + std::max(0, FBarHeight - FPeakValue - BaselineLift() - TH);
  FCanvas->TextOut(X, Y, Text);
  Font->SetStyle(OldStyle);
  FCanvas->Brush()->SetStyle(bsSolid);
}

void TMMSpectrum::Paint() {
  TGuard G(FLock);
  const int32_t W = Width(), H = Height();
  FillScaleMargins(FCanvas, ParentColorOf(this), W, H, FDrawAmpScale, FDrawFreqScale);
  if (FDrawAmpScale && FDrawFreqScale) {
    FCanvas->Font()->SetColor(FColors[6]);
    FCanvas->Brush()->SetStyle(bsClear);
    const std::string Unit = FLogAmp ? "db" : "V";
    DrawRotatedText(FCanvas, FLogAmp ? 23 : 16, H - 32, 1, SpectrumScaleSpacing, "ARIAL", Unit);
    DrawRotatedText(FCanvas, W - 20, H - 32, 0, SpectrumScaleSpacing, "ARIAL", Unit);
    DrawRotatedText(FCanvas, W - 30, H - 20, 0, SpectrumScaleSpacing, "ARIAL", "Hz");
    FCanvas->Brush()->SetStyle(bsSolid);
  }
  FBevel->PaintBevel(FCanvas, ScaleFreeRect(), true);
  PaintAmpScale();
  PaintFreqScale(true);
  // A full repaint redraws the last block from the stored bin values. For the scrolling kind it
  // also clears the history, because ClearAll is set.
  DrawSpectrum(true);
}

// --- the mouse readout -----------------------------------------------------------------

double TMMSpectrum::PointToFrequency(int32_t X, int32_t Y) const {
  const TRect& D = FDisplayRect;
  if (X < D.left || X >= D.right || Y < D.top || Y >= D.bottom) return 0;
  const double DX = X - D.left, Z = FFreqZoom, Off = FFreqOffset;
  const int32_t C1 = std::max(FColumns - 1, 1);
  // Uses the same law as PaintFreqScale, so the readout agrees with the labels: the first column
  // gives the offset and the last one offset * (N/2)^(1/zoom).
  if (FLogFreq) return std::max(0.0, std::exp(DX * std::log(FFFT.Length() / 2.0) / (C1 * Z)) * Off);
  return std::max(0.0, DX * (FSampleRate / 2.0 - Off) / C1 / Z + Off);
}

double TMMSpectrum::PointToAmplitude(int32_t X, int32_t Y) const {
  const TRect& D = FDisplayRect;
  if (X < D.left || X >= D.right || Y < D.top || Y >= D.bottom) return 0;
  const double DY = Y - D.top, H1 = std::max(FBarHeight - 1, 1);
  // Row 0 reads 0 dB and the last row -60; in a picture 101 rows high, row 50 reads -30 dB.
  if (FLogAmp) return -10 * (6 * DY / H1);
  return double(FVScale) * (FBarHeight - DY - 1) / H1;
}

std::string TMMSpectrum::InfoText(int32_t X, int32_t Y) const {
  std::string T = Format("%2.3f KHz", {PointToFrequency(X, Y) / 1000});
  // The scrolling picture has no fixed amplitude axis, so only the frequency is shown.
  if (FKind == skScroll) return T;
  const double A = PointToAmplitude(X, Y);
  if (FLogAmp) return T + Format(" %2.1f dB", {A});
  return T + Format(VerticalScale() < 10 ? " %5.3f V" : " %4.2f V", {A});
}

// --- properties ------------------------------------------------------------------------

void TMMSpectrum::SetEnabled(bool Value) {
  if (Value == Enabled()) return;
  // The state is changed before the data is requested, because ClearData calls the handler only
  // while the display is enabled.
  inherited::SetEnabled(Value);
  if (Value) {
    TGuard G(FLock);
    RequestData();
  } else {
    ResetData();
  }
  TimerWanted();
  Invalidate();
}

void TMMSpectrum::SetOnNeedData(const TNotifyEvent& Value) {
  // ClearData and the drawing use the handlers under this lock, so one must not be exchanged while
  // another thread is calling it.
  TGuard G(FLock);
  OnNeedData = Value;
}

void TMMSpectrum::SetOnGetXScale(const TMMSpectrumGetXScale& Value) {
  TGuard G(FLock);
  OnGetXScale = Value;
  CalcXScale();
  Invalidate();
}

void TMMSpectrum::SetOnDrawBar(const TMMSpectrumDrawBar& Value) {
  TGuard G(FLock);
  const bool Removed = OnDrawBar && !Value;
  OnDrawBar = Value;
  // While a draw handler is set, changes do not update the unlit image, so it may be out of date
  // when the built-in bars return.
  if (Removed) BuildInactiveBars();
  Invalidate();
}

void TMMSpectrum::SetFFTLength(int32_t Value) {
  // Any length is brought to a power of two from 8 to 4096, the limit the buffers were sized for.
  const int32_t P = PowerOfTwoIn(Value, 8, 4096);
  TGuard G(FLock);
  if (P == FFFT.Length()) return;
  FFFT.SetLength(P);
  CalcXScale();
  // The block size follows the length, so a producer has to read it again after this call.
  CalcBufferBytes();
  RequestData();
  Invalidate();
}

void TMMSpectrum::SetWindow(TMMFFTWindow Value) {
  TGuard G(FLock);
  if (Value == FFFT.Window()) return;
  // The new window shows from the next block on; the picture already drawn stays.
  FFFT.SetWindow(Value);
}

void TMMSpectrum::SetSampleRate(int32_t Value) {
  if (Value == FSampleRate) return;
  TGuard G(FLock);
  FSampleRate = std::clamp(Value, 8000, 100000);
  Changed();
}

void TMMSpectrum::SetLogFreq(bool Value) {
  if (Value == FLogFreq) return;
  TGuard G(FLock);
  FLogFreq = Value;
  Changed();
}

void TMMSpectrum::SetLogAmp(bool Value) {
  if (Value == FLogAmp) return;
  TGuard G(FLock);
  FLogAmp = Value;
  CalcAmpScale();
  // The bins hold units for one scale and magnitudes for the other, so the old values cannot be
  // reused after the switch.
  RequestData();
  Invalidate();
}

void TMMSpectrum::SetFrequencyScale(int32_t Value) {
  const int32_t P = PowerOfTwoIn(Value, 1, 16);
  if (float(P) == FFreqZoom) return;
  TGuard G(FLock);
  FFreqZoom = float(P);
  Changed();
}

void TMMSpectrum::SetVerticalScale(int32_t Value) {
  Value = std::clamp(Value, 1, 500);
  if (Value == VerticalScale()) return;
  TGuard G(FLock);
  // The setting is a percentage of full scale: at 50 half the amplitude already fills the height
  // of the linear display.
  FVScale = float(Value * 0.01);
  CalcAmpScale();
  ResetPeaks();
  Invalidate();
}

void TMMSpectrum::SetRefFreq(int32_t Value) {
  Value = std::clamp(Value, 1, 44100);
  if (Value == FRefFreq) return;
  TGuard G(FLock);
  FRefFreq = Value;
  CalcAmpScale();
  ResetPeaks();
  Invalidate();
}

void TMMSpectrum::SetGain(TMMSpectrumGain Value) {
  if (Value == FGain) return;
  TGuard G(FLock);
  FGain = Value;
  // Each gain step is worth 3 dB per octave: a filter order covers two steps and the tilt the odd
  // one. Step 3, sg9db, becomes order 1 plus the tilt.
  FDiffOrder = int32_t(Value) / 2;
  FTiltHalf = int32_t(Value) % 2;
  CalcAmpScale();
  ResetPeaks();
  Invalidate();
}

void TMMSpectrum::SetDecayMode(TMMDecayMode Value) {
  if (Value == FDecayMode) return;
  TGuard G(FLock);
  FDecayMode = Value;
  // The stored history belongs to the old mode and would distort the first blocks of the new one.
  ResetDecay();
}

void TMMSpectrum::SetDecay(int32_t Value) {
  Value = std::clamp(Value, 1, 16);
  if (Value == FDecay) return;
  TGuard G(FLock);
  FDecay = Value;
  FBinDecay.SetDecay(Value);
  if (FDecayMode == dmUniform) ResetDecay();
}

void TMMSpectrum::SetNumPeaks(int32_t Value) {
  // Values out of range are ignored here, not clamped; the other peak and spot setters do the
  // same.
  if (Value < 0 || Value > 5 || Value == FNumPeaks) return;
  {
    TGuard G(FLock);
    FNumPeaks = Value;
    ResetPeaks();
  }
  TimerWanted();
  Invalidate();
}

void TMMSpectrum::SetPeakDelay(int32_t Value) {
  if (Value < 0 || Value > 50 || Value == FPeakDelay) return;
  TGuard G(FLock);
  FPeakDelay = Value;
  ResetPeaks();
  Invalidate();
}

void TMMSpectrum::SetPeakSpeed(int32_t Value) {
  if (Value < 0 || Value > 50 || Value == PeakSpeed()) return;
  TGuard G(FLock);
  FPeakSpeed = Value;
  ResetPeaks();
  Invalidate();
}

MM_DISPLAY_PCM_SETTERS(TMMSpectrum, Invalidate())

void TMMSpectrum::SetKind(TMMSpectrumKind Value) {
  if (Value == FKind) return;
  TGuard G(FLock);
  FKind = Value;
  // Zone limits depend on the kind, and peak marks are kept in spots for some kinds and pixels for
  // others, so both have to be renewed.
  CalcSpectrumSpots();
  ResetPeaks();
  Invalidate();
}

void TMMSpectrum::SetSpace(int32_t Value) {
  if (Value < 0 || Value > 5 || Value == FSpace) return;
  TGuard G(FLock);
  FSpace = Value;
  ResetPeaks();
  BuildInactiveBars();
  Invalidate();
}

void TMMSpectrum::SetSpotSpace(int32_t Value) {
  if (Value < 0 || Value > 10 || Value == FSpotSpace) return;
  TGuard G(FLock);
  FSpotSpace = Value;
  CalcSpectrumSpots();
  ResetPeaks();
  Invalidate();
}

void TMMSpectrum::SetSpotHeight(int32_t Value) {
  // The limit depends on the current height, so a value refused by a small control may be accepted
  // once it has grown.
  if (Value <= 0 || Value > FBarHeight / 3 || Value == FSpotHeight) return;
  TGuard G(FLock);
  FSpotHeight = Value;
  CalcSpectrumSpots();
  ResetPeaks();
  Invalidate();
}

void TMMSpectrum::SetColor(int32_t Index, TColor Value) {
  // Entries 0 to 2 colour the lit zones and 3 to 5 the unlit ones, with 3 also serving a disabled
  // display; 6 and 7 go to the scales and 8 to the grid.
  if (Index < 0 || Index > 8 || FColors[Index] == Value) return;
  TGuard G(FLock);
  FColors[Index] = Value;
  BuildInactiveBars();
  Invalidate();
}

void TMMSpectrum::SetPoint1(int32_t Value) {
  if (Value < 1 || Value > 100 || Value == FPoint1) return;
  TGuard G(FLock);
  FPoint1 = Value;
  CalcSpectrumSpots();
  Invalidate();
}

void TMMSpectrum::SetPoint2(int32_t Value) {
  if (Value < 1 || Value > 100 || Value == FPoint2) return;
  TGuard G(FLock);
  FPoint2 = Value;
  CalcSpectrumSpots();
  Invalidate();
}

void TMMSpectrum::SetDrawInactive(bool Value) {
  if (Value == FDrawInactive) return;
  TGuard G(FLock);
  // The unlit image itself is untouched; the flag only decides whether DrawSpectrum starts from
  // it.
  FDrawInactive = Value;
  Invalidate();
}

void TMMSpectrum::SetInactiveDoted(bool Value) {
  if (Value == FInactiveDoted) return;
  TGuard G(FLock);
  FInactiveDoted = Value;
  // The dotting is part of the stored image, unlike that of the lit spots, which is read anew for
  // each frame.
  BuildInactiveBars();
  Invalidate();
}

void TMMSpectrum::SetActiveDoted(bool Value) {
  if (Value == FActiveDoted) return;
  TGuard G(FLock);
  FActiveDoted = Value;
  Invalidate();
}

void TMMSpectrum::SetDrawFreqScale(bool Value) {
  if (!SetUnderLock(FLock, FDrawFreqScale, Value)) return;
  ApplySizeRule();
}

void TMMSpectrum::SetDrawAmpScale(bool Value) {
  if (!SetUnderLock(FLock, FDrawAmpScale, Value)) return;
  ApplySizeRule();
}

void TMMSpectrum::SetDrawGrid(bool Value) {
  if (Value == FDrawGrid) return;
  FDrawGrid = Value;
  Invalidate();
}

void TMMSpectrum::SetDisplayPeak(bool Value) {
  if (Value == FDisplayPeak) return;
  FDisplayPeak = Value;
  Invalidate();
}
