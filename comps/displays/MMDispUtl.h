#pragma once
// What the PCM displays share: reading frames of the blocks they are fed, the decay of
// their values, the FFT front end of the analysers (sample pick, pre-emphasis, integer
// window, transform, scaled 16-bit store), and their client of the shared 25 ms timer.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/MMObj.h"
#include "devices/MMDSound.h"
#include "dsp/MMFFT.h"
#include "vcl/Graphics.h"

enum TMMDecayMode { dmNone, dmStepUp, dmExponential, dmUniform };

// Sets a peak-hold setting of a level bar or a meter (the hold's delay or the peak's
// speed, 0..50 timer ticks) under the display's lock, and starts the hold anew; true when
// it changed: the caller then redraws, the lock released.
template <class TSetting>
bool SetPeakHold(std::recursive_mutex& Lock, TSetting& Setting, std::atomic<int32_t>& HoldCounter, int32_t Value) {
  Value = Value < 0 ? 0 : Value > 50 ? 50 : Value;
  if (Value == Setting) return false;
  std::lock_guard<std::recursive_mutex> G(Lock);
  Setting = Value;
  HoldCounter = 0;
  return true;
}

// Sets a setting that the drawing or the data thread reads under the display's lock,
// taking the lock for the store only; true when it changed: the caller then recomputes
// and redraws, the lock released.
template <class TSetting, class TValue>
bool SetUnderLock(std::recursive_mutex& Lock, TSetting& Setting, const TValue& Value) {
  if (Value == Setting) return false;
  std::lock_guard<std::recursive_mutex> G(Lock);
  Setting = Value;
  return true;
}

// A block of PCM: 8-bit unsigned or 16-bit signed samples, Channels interleaved per
// frame. Mode codes above mStereo (four channels give 3) step by the whole frame; the
// displays take channels 0 and 1 as left and right.
struct TMMPcmFrames {
  const uint8_t* Data;
  bool Bits16;
  int32_t Channels;
  TMMPcmFrames(const void* AData, TMMBits Bits, int32_t Mode)
      : Data(static_cast<const uint8_t*>(AData)), Bits16(Bits == b16Bit), Channels(Mode + 1) {}
  // The raw sample: the byte for 8 bits, the signed value for 16.
  int32_t At(int32_t Frame, int32_t Channel) const {
    const size_t Index = size_t(Frame) * size_t(Channels) + size_t(Channel);
    if (!Bits16) return Data[Index];
    int16_t V;
    std::memcpy(&V, Data + 2 * Index, 2);
    return V;
  }
};

// The largest magnitude of a block of Frames frames, with the (negated) DC offsets
// added: the mono sample, the chosen channel, or the channels' average truncated toward
// zero; 8-bit values become (byte − 128) · 256 after the offset (and the average).
int32_t PcmBlockPeak(const void* Data, TMMBits Bits, int32_t Mode, TMMChannel Channel, int32_t Frames, int32_t OffsetL,
                     int32_t OffsetR);

// 0.0001 with its square root taken Decay times, as a single.
float DecayFactorOf(int32_t Decay);
// Value clamped to Lo … Hi (powers of two), then rounded down to a power of two.
int32_t PowerOfTwoIn(int32_t Value, int32_t Lo, int32_t Hi);
// clamp(2 · (Decay − 1), 1, 32).
int32_t DecayStepsOf(int32_t Decay);

// The bin ranges [First, End) of a display's columns or rows, tidied: with SingleBins a
// range of at most one bin keeps End 0 (its First alone is read), and a range that
// starts where the one before it starts is dropped (First −1, End 0).
void TidyBinRanges(std::vector<int32_t>& First, std::vector<int32_t>& End, int32_t Count, bool SingleBins);

// The decay of one value (level bar, meter) with its 32-entry ring.
struct TMMValueDecay {
  int32_t Ring[32] = {};
  float Factor = 0.0001f;
  int32_t Steps = 1;
  int32_t Count = 0;
  int32_t Pos = 0;
  float Value = 0;
  int32_t Sum = 0;
  void Reset();
  int32_t Apply(TMMDecayMode Mode, int32_t V);
};

// The feed of a level bar or a meter: the format of the blocks it is fed (sample width,
// channel mode, frames a block), the channel it shows, the DC offsets, and the decay and
// gain each block's peak goes through. The display owns one and guards it with its own
// lock: each setter takes Lock and says whether the value changed (the caller then
// redraws, the lock released). BufferBytes is read by the producer before it locks.
class TMMPeakFeed {
 public:
  TMMPeakFeed() { CalcBufferBytes(); }

  // Bytes one block takes: (BitLength + 1) · (Mode + 1) · Samples.
  int32_t BufferBytes() const { return FBufferBytes.load(std::memory_order_relaxed); }
  TMMBits BitLength() const { return FBitLength; }
  bool SetBitLength(std::recursive_mutex& Lock, TMMBits Value);
  TMMChannel Channel() const { return FChannel; }
  bool SetChannel(std::recursive_mutex& Lock, TMMChannel Value);
  // nChannels − 1 of the format (3 for four channels).
  TMMMode Mode() const { return FMode; }
  bool SetMode(std::recursive_mutex& Lock, TMMMode Value);
  // −8 … 32 in eighths above unity; other values are ignored.
  int32_t Gain() const { return FGainFactor - 8; }
  bool SetGain(std::recursive_mutex& Lock, int32_t Value);
  // Frames a block, at least 1.
  int32_t Samples() const { return FSamples; }
  bool SetSamples(std::recursive_mutex& Lock, int32_t Value);
  TMMDecayMode DecayMode() const { return FDecayMode; }
  bool SetDecayMode(std::recursive_mutex& Lock, TMMDecayMode Value);
  // 1 … 16.
  int32_t Decay() const { return FDecay; }
  bool SetDecay(std::recursive_mutex& Lock, int32_t Value);
  int32_t DCOffsetL() const { return -FOffsetL; }
  void SetDCOffsetL(std::recursive_mutex& Lock, int32_t Value);
  int32_t DCOffsetR() const { return -FOffsetR; }
  void SetDCOffsetR(std::recursive_mutex& Lock, int32_t Value);

  // The peak of one block of BufferBytes bytes (PcmBlockPeak).
  int32_t Peak(const void* Data) const {
    return PcmBlockPeak(Data, FBitLength, FMode, FChannel, FSamples, FOffsetL, FOffsetR);
  }
  // A decayed magnitude (already positive) times the gain.
  int64_t Gained(int32_t Magnitude) { return int64_t(FDecayState.Apply(FDecayMode, Magnitude)) * FGainFactor / 8; }
  void ResetDecay() { FDecayState.Reset(); }

 private:
  void CalcBufferBytes() { FBufferBytes = (FBitLength + 1) * (FMode + 1) * FSamples; }

  TMMBits FBitLength = b8Bit;
  TMMChannel FChannel = chBoth;
  TMMMode FMode = mMono;
  std::atomic<int32_t> FBufferBytes{0};
  int32_t FGainFactor = 8;
  int32_t FSamples = 50;
  TMMValueDecay FDecayState;
  int32_t FDecay = 1;
  TMMDecayMode FDecayMode = dmNone;
  int32_t FOffsetL = 0;
  int32_t FOffsetR = 0;
};

// The decay of every bin of an analyser: a value and a sum per bin and up to 32 rings.
class TMMBinDecay {
 public:
  TMMBinDecay();
  float Factor = 0.0001f;
  int32_t Steps = 1;
  // Rings obtained (DecaySteps is limited to it).
  int32_t RingCount() const { return int32_t(FRings.size()); }
  // Factor and Steps for a Decay of 1 … 16, the steps limited to the rings obtained.
  void SetDecay(int32_t Decay);
  // Zeroes positions, values, sums and rings for Bins bins.
  void Reset(int32_t Bins);
  // One step of the ring position per frame, before the bins.
  void Advance();
  int32_t Apply(TMMDecayMode Mode, int32_t Bin, int32_t M);

 private:
  std::vector<float> FValue;
  std::vector<int32_t> FSum;
  std::vector<std::vector<int32_t>> FRings;
  int32_t FCount = 0;
  int32_t FPos = 0;
};

// The analysers' front end: one value per frame (mono, the chosen channel, or the
// channels' average truncated toward zero), pre-emphasis by difference order 0, 1 or
// 2, the integer window (×W div 128 for 8 bits, div 32768 for 16), the real transform,
// and each result divided by N/2, truncated and saturated to ±32767.
class TMMDisplayFFT {
 public:
  TMMDisplayFFT();
  ~TMMDisplayFFT();
  TMMDisplayFFT(const TMMDisplayFFT&) = delete;
  TMMDisplayFFT& operator=(const TMMDisplayFFT&) = delete;

  int32_t Length() const { return FLength; }
  // A power of two from 8 to 4096: a new setup and window table.
  void SetLength(int32_t N);
  TMMFFTWindow Window() const { return FWindow; }
  void SetWindow(TMMFFTWindow Value);
  const int32_t* WindowTable() const { return FWindowTable.data(); }

  // Analyses N frames into Out (N int16: re and im of bins 0 … N/2 − 1). True when a
  // value reached the clipping threshold: 255 at 8 bits, 32767 at 16, and 32766 for
  // the 16-bit average of two channels below difference order 2.
  bool Analyse(const void* Data, TMMBits Bits, int32_t Mode, TMMChannel Channel, int32_t DiffOrder, int16_t* Out);

 private:
  TFFTRealSetup* FSetup = nullptr;
  int32_t FLength = 0;
  TMMFFTWindow FWindow = fwHamming;
  std::vector<int32_t> FWindowTable;
  std::vector<float> FWork;
  std::vector<int32_t> FSamples;
};

// trunc(√(re² + im²) · 16) of bins 0 … Bins − 1 of a 16-bit store (saturated at ±32767;
// −32768 counts as −32767).
void BinMagnitudes(const int16_t* Spectrum, int32_t Bins, int32_t* Out);

// re² + im² of bin K of a 16-bit store, in 64 bits.
inline int64_t BinPower(const int16_t* Spectrum, int32_t K) {
  const int64_t Re = Spectrum[2 * K], Im = Spectrum[2 * K + 1];
  return Re * Re + Im * Im;
}

// A display's client of the shared 25 ms timer, suspended while the display does not
// want its ticks. The wish is a state, so that any order of the settings that stop the
// ticks (disabled, no peaks) leaves the client running exactly when none of them holds.
class TMMDisplayTimer {
 public:
  ~TMMDisplayTimer() { Remove(); }
  bool Added() const { return FClient != nullptr; }
  void Add(TMMTimerProc Callback, void* Owner, bool Run);
  void Remove();
  void Want(bool Run);
  // A nested pause (the timer's client lock is taken, so a tick in progress ends first).
  void Pause() {
    if (FClient) MMTimerDisable(FClient);
  }
  void Resume() {
    if (FClient) MMTimerEnable(FClient);
  }

 private:
  TMMTimerClient* FClient = nullptr;
  bool FSuspended = false;
};

// The area of a DIB under a readout's box, saved before the box is drawn and put back
// before the next one. The bitmap is at least as large as the box it saves.
class TMMReadoutSave {
 public:
  ~TMMReadoutSave() { Free(); }
  bool Saved() const { return FSaved; }
  // Saves Box of the canvas DIB into the bitmap, made at least Least in size.
  void Save(TCanvas* DIB, const TRect& Box, TPoint Least);
  // Copies the saved area back where it was taken (nothing when none is saved).
  void Restore(TCanvas* DIB);
  void Free();

 private:
  TBitmap* FBitmap = nullptr;
  TRect FBox{};
  bool FSaved = false;
};

// A readout's box: white fill, black frame, the text centred on one line.
void DrawReadoutBox(TCanvas* C, const TRect& Box, const std::string& Text);

// Where a readout's box of TextW × TextH goes for a pointer at (X, Y) of the DIB: 15
// rows below it, 40 rows up when it would pass the bottom, left by what would pass the
// right edge, and at the top row at the least.
TRect PlaceReadoutBox(int32_t X, int32_t Y, int32_t TextW, int32_t TextH, int32_t Width, int32_t Height);

// The number of divisions for a scale or grid over Length pixels: N reduced by one
// (Halve false) or halved while above 1 and Length div N is below the spacing of 10.
int32_t ScaleDivisions(int32_t N, int32_t Length, bool Halve);

class TControl;
class TMMDIBCanvas;

// Copies what the parent window shows of the area R (client coordinates of Control)
// into the DIB at (0, 0): the picture the user sees, which a readout draws over.
void CopyScreenToDIB(TControl* Control, TMMDIBCanvas* DIB, const TRect& R);

// The displays that scroll together: a repaint of one restarts all the others. Each
// member is its restart flag.
class TMMRestartGroup {
 public:
  void Add(std::atomic<bool>* Flag);
  void Remove(std::atomic<bool>* Flag);
  void RestartOthers(std::atomic<bool>* Self);

 private:
  std::mutex FLock;
  std::vector<std::atomic<bool>*> FMembers;
};

// A display's place in a restart group: its flag, joined once the display runs outside
// the designer and left at its end.
class TMMRestartMember {
 public:
  explicit TMMRestartMember(TMMRestartGroup& Group) : FGroup(Group) {}
  ~TMMRestartMember() {
    if (FJoined) FGroup.Remove(&Pending);
  }
  TMMRestartMember(const TMMRestartMember&) = delete;
  TMMRestartMember& operator=(const TMMRestartMember&) = delete;
  void Join() {
    if (!FJoined) FGroup.Add(&Pending);
    FJoined = true;
  }
  void RestartOthers() { FGroup.RestartOthers(&Pending); }

  std::atomic<bool> Pending{false};

 private:
  TMMRestartGroup& FGroup;
  bool FJoined = false;
};

// A column range chosen with the right mouse button on a display, the locator column,
// and the drag that changes them. Columns are DIB columns; mouse X becomes a column by
// subtracting Left, the drawing area's left edge in the control.
class TMMColumnSelection {
 public:
  // The control's reactions: the range while dragging and when done.
  struct THost {
    virtual ~THost() = default;
    virtual void Selecting(int32_t Min, int32_t Max) = 0;
    virtual void SelectEnd(int32_t Min, int32_t Max) = 0;
  };
  int32_t SelStart = -1;
  int32_t SelEnd = -1;
  int32_t Locator = -1;
  bool Dragging = false;

  void Clear() { SelStart = SelEnd = Locator = -1; }
  // Stores a new range clamped to Columns, swapped when reversed, removed when empty;
  // true when it changed.
  bool Set(int32_t Start, int32_t End, int32_t Columns);
  bool HitStart(int32_t X, int32_t Left, int32_t Width) const;
  bool HitEnd(int32_t X, int32_t Left, int32_t Width) const;
  bool HitInside(int32_t X, int32_t Left, int32_t Width) const;
  // The right button pressed at X inside the drawing area: start a drag.
  void Down(TControl* C, THost& Host, int32_t X, int32_t Left, int32_t Columns);
  // A move while dragging; gives the X the control's own handler gets.
  int32_t Drag(TControl* C, THost& Host, int32_t X, int32_t Left, int32_t Columns);
  // A move without a drag: the cursor over the range's edges and inside it.
  void Hover(TControl* C, int32_t X, int32_t Left, bool Active);
  // The right button released.
  void Up(TControl* C, THost& Host);

 private:
  int32_t FAnchor = 0;
  bool FMove = false;
  int32_t FMinShift = 0;
  int32_t FMaxShift = 0;
};

// The bar of a scrolling display at BarColumn (nothing for a BarWidth of 0). With
// Accelerate a line of Bar on Surface at DrawRect.left + BarColumn with a Tick pixel per
// division; without, on the DIB the columns WriteColumn + 1 … BarColumn filled with Bar
// and crossed by a Tick line per division.
void DrawScrollBar(TCanvas* Surface, TMMDIBCanvas* DIB, bool Accelerate, int32_t BarWidth, int32_t WriteColumn,
                   int32_t BarColumn, const TRect& DrawRect, int32_t Rows, int32_t Divisions, int32_t Bevel, TColor Bar,
                   TColor Tick);

// Fills a display's scale margins with the parent's colour: the strips beside the
// amplitude (or frequency) scales, and with a time scale below, the strip above it and
// its corners.
void FillScaleMargins(TCanvas* C, TColor ParentColor, int32_t Width, int32_t Height, bool SideScales, bool BottomScale);

// The colour of the control's parent (its own without one).
TColor ParentColorOf(TControl* C);

// Readies a scale's bitmap of Width × Height (24 bits): filled with the colour of the
// control's parent, the pen in the scale's line colour, the font in its text colour and
// a clear brush for the labels. The canvas to draw the scale on.
TCanvas* ClearScaleBitmap(TBitmap& Bmp, TControl* Control, int32_t Width, int32_t Height, TColor Line, TColor Text);

// Copies the one column Column of the DIB to its place in DrawRect on DC.
void BlitDIBColumn(TMMDIBCanvas* DIB, HDC DC, const TRect& DrawRect, int32_t Column);
