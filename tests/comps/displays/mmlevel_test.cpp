// The level bar on the headless presentation: its rules as a table, the lit spots of
// measured blocks probed in the window's picture on both scales, kinds and directions,
// and the peak marker and the decay modes on virtual time.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <thread>

#include "MMDisplaySupport.h"
#include "displays/MMLevel.h"
#include "displays/MMMeter.h"
#include "platform/win/kernel_support.h"

using namespace mmobjvistest;
using namespace mmdisplaytest;
using vcltest::Rgb;

namespace {

class MMLevelTest : public VisualFixture {
 protected:
  void SetUp() override { StartOn("headless"); }
  TMMLevel* Make(int32_t W = 200, int32_t H = 17) {
    auto* L = new TMMLevel(Form);
    L->Bevel()->SetBevelOuter(bvNone);
    L->SetParent(Form);
    L->SetBounds(0, 10, W, H);
    for (int32_t I = 0; I < 3; ++I) {
      L->SetColor(I, Lit[I]);
      L->SetColor(3 + I, Unlit[I]);
    }
    return L;
  }
  // The centre of spot I (1-based) in the form's picture: the spots centred along the
  // inner rectangle, one spot width and one gap apart.
  static TPoint SpotCentre(TMMLevel* L, int32_t I) {
    const int32_t P = L->SpotWidth() + L->SpotSpace();
    const int32_t Len = L->Kind() == lkHorizontal ? L->InnerRect().right - L->InnerRect().left
                                                  : L->InnerRect().bottom - L->InnerRect().top;
    const int32_t First = (Len - (P * L->NumSpots() - L->SpotSpace())) / 2;
    const int32_t Along = First + (I - 1) * P + L->SpotWidth() / 2;
    const TRect& R = L->InnerRect();
    TPoint C{(R.left + R.right) / 2, (R.top + R.bottom) / 2};
    if (L->Kind() == lkHorizontal) {
      C.x = L->Direction() == dirNormal ? R.left + Along : R.right - 1 - Along;
    } else {
      C.y = L->Direction() == dirNormal ? R.bottom - 1 - Along : R.top + Along;
    }
    return TPoint{L->Left() + C.x, L->Top() + C.y};
  }
  // The spots shown lit; each spot must show its zone's lit or unlit colour (or, with
  // Symmetric, the lit colour of LitZone).
  std::set<int32_t> LitSpots(TMMLevel* L, int32_t LitZone = -1) {
    auto Image = Picture();
    std::set<int32_t> S;
    const int32_t Z1 = L->Point1() * L->NumSpots() / 100, Z2 = L->Point2() * L->NumSpots() / 100;
    for (int32_t I = 1; I <= L->NumSpots(); ++I) {
      const int32_t Zone = I > Z2 ? 2 : I > Z1 ? 1 : 0;
      const TPoint C = SpotCentre(L, I);
      const uint32_t Px = Image.At(C.x, C.y);
      if (Px == Rgb(Lit[LitZone < 0 ? Zone : LitZone])) {
        S.insert(I);
      } else {
        EXPECT_EQ(Px, Rgb(Unlit[Zone])) << "spot " << I;
      }
    }
    return S;
  }
};

// The spot count for a measured magnitude: the gain applied, then on the decibel or the
// linear scale between the sensitivity floor and full scale, rounded.
int32_t ExpectedSpots(int64_t M, int32_t GainFactor, bool LogAmp, int32_t Sens, int32_t NumSpots) {
  const int64_t G = M * GainFactor / 8;
  if (LogAmp) {
    const float DB = float(20 * std::log10(std::max(1e-6, double(G) / 32767)));
    return int32_t(std::max<int64_t>(0, Round((double(DB) - Sens) * NumSpots / -Sens)));
  }
  const float Floor = float(32767 / std::pow(10.0, -Sens / 20.0));
  return int32_t(std::max<int64_t>(0, Round((G - double(Floor)) * NumSpots / (32767 - double(Floor)))));
}

// A display that notes whether its lock is held when it asks to be redrawn: a redraw asked
// under the lock would wait for whatever a painting thread holds.
template <class TDisplay>
class TLockProbe : public TDisplay {
 public:
  using TDisplay::TDisplay;
  int32_t Redraws = 0, UnderLock = 0;
  void Invalidate() override {
    bool Free = false;
    std::thread([&] {
      if (!this->DataLock()->try_lock()) return;
      Free = true;
      this->DataLock()->unlock();
    }).join();
    ++Redraws;
    if (!Free) ++UnderLock;
    TDisplay::Invalidate();
  }
};

// The peak hold's delay and speed, on the level bar and the meter alike: kept in 0..50,
// and the redraw asked with the lock released.
TEST_F(MMLevelTest, PeakHoldSettingsRedrawWithTheLockReleased) {
  auto* L = new TLockProbe<TMMLevel>(Form);
  auto* M = new TLockProbe<TMMMeter>(Form);
  for (TControl* C : std::initializer_list<TControl*>{L, M}) C->SetParent(Form);
  L->Redraws = M->Redraws = 0;
  L->SetPeakDelay(7);
  L->SetPeakSpeed(60);
  M->SetPeakDelay(-3);
  M->SetPeakSpeed(9);
  EXPECT_EQ(L->PeakDelay(), 7);
  EXPECT_EQ(L->PeakSpeed(), 50);
  EXPECT_EQ(M->PeakDelay(), 0);
  EXPECT_EQ(M->PeakSpeed(), 9);
  EXPECT_EQ(L->Redraws, 2);
  EXPECT_GE(M->Redraws, 2);
  EXPECT_EQ(L->UnderLock, 0);
  EXPECT_EQ(M->UnderLock, 0);
  // The same value again changes nothing.
  L->SetPeakDelay(7);
  EXPECT_EQ(L->Redraws, 2);
}

TEST_F(MMLevelTest, TheRulesOfTheBar) {
  TMMLevel* L = Make();
  EXPECT_EQ(L->NumSpots(), 100);
  EXPECT_EQ(L->InnerRect().left, 0) << "no bevel by default";
  TEvents Gain, Pcm;
  L->OnGainOverflow = Gain.Handler();
  L->OnPcmOverflow = Pcm.Handler();
  L->UpdateLevel(32767);
  EXPECT_EQ(L->CurrentSpots(), 100);
  EXPECT_EQ(Gain.Calls, 0);
  L->SetGain(8);
  L->UpdateLevel(32767);
  EXPECT_EQ(Gain.Calls, 1) << "Gain 8 doubles the level";
  EXPECT_EQ(L->CurrentSpots(), 100);
  L->SetGain(40);
  EXPECT_EQ(L->Gain(), 8) << "out of range: ignored";
  L->SetGain(0);
  L->UpdateLevel(327);
  EXPECT_EQ(L->CurrentSpots(), 0) << "about -40 dB is below -35";
  // A 16-bit block reaching -32768 measures 32768.
  L->SetBitLength(b16Bit);
  std::vector<int16_t> Block(50, 0);
  Block[7] = -32768;
  L->RefreshPCMData(Block.data());
  EXPECT_EQ(Pcm.Calls, 1);
  // 8-bit stereo, both channels: 128/128 is silence, 255/255 gives 32512.
  L->ResetData();
  L->SetBitLength(b8Bit);
  L->SetMode(mStereo);
  L->SetLogAmp(false);
  L->SetSensitivy(-90);
  std::vector<uint8_t> B8(100, 128);
  L->RefreshPCMData(B8.data());
  EXPECT_EQ(L->CurrentSpots(), 0);
  B8[20] = B8[21] = 255;
  L->RefreshPCMData(B8.data());
  EXPECT_EQ(L->CurrentSpots(), ExpectedSpots(32512, 8, false, -90, 100));
  EXPECT_EQ(L->BufferBytes(), 100);
  // An inverted bar at rest is full, also when fresh.
  TMMLevel* Inv = Make();
  Inv->SetTop(40);
  Inv->SetInverted(true);
  Inv->UpdateLevel(0);
  EXPECT_EQ(Inv->CurrentSpots(), 100);
  EXPECT_EQ(LitSpots(Inv).size(), 100u);
  Inv->UpdateLevel(32767);
  EXPECT_EQ(Inv->CurrentSpots(), 0);
  // A format check that fails changes nothing.
  WAVEFORMATEX Bad = Format(16, 2, 44100);
  Bad.wBitsPerSample = 24;
  try {
    L->SetPCMWaveFormat(&Bad);
    FAIL();
  } catch (const EMMLevelError& E) {
    EXPECT_EQ(E.Message(), "Invalid WaveFormat");
  }
  EXPECT_EQ(L->BitLength(), b8Bit);
  EXPECT_THROW(L->SetBitsPerPixel(16), EMMDIBError);
  WAVEFORMATEX Four = Format(16, 4, 48000);
  L->SetPCMWaveFormat(&Four);
  EXPECT_EQ(int32_t(L->Mode()), 3);
  EXPECT_EQ(L->BufferBytes(), 2 * 4 * 50);
}

TEST_F(MMLevelTest, ASymmetricBarDrawsFiveSpotsAroundTheLevel) {
  TMMLevel* L = Make();
  L->SetDirection(dirSymetric);
  L->SetLogAmp(false);
  L->SetNumPeaks(0);
  // Measured count 2 (one spot after halving): spots -1 ... 3, the first two cut off.
  int32_t M = 1;
  while (ExpectedSpots(M, 8, false, -35, 100) < 2) ++M;
  L->UpdateLevel(M);
  EXPECT_EQ(L->CurrentSpots(), 1);
  EXPECT_EQ(LitSpots(L, 0), (std::set<int32_t>{1, 2, 3}));
}

TEST_F(MMLevelTest, SinesLightTheSpotsOfTheirPeak) {
  struct TSignal {
    int32_t Bits, Channels;
    TMMChannel Channel;
    double LeftDB, RightDB;
    int32_t DcLeft, DcRight;
  };
  std::vector<TSignal> Signals;
  for (double DB : {0.0, -6.0, -12.0, -20.0, -30.0, -34.0, -40.0})
    for (int32_t Bits : {8, 16}) {
      Signals.push_back({Bits, 1, chBoth, DB, DB, 0, 0});
      Signals.push_back({Bits, 2, chLeft, DB, DB - 6, 0, 0});
      Signals.push_back({Bits, 2, chRight, DB - 3, DB, 0, 0});
      Signals.push_back({Bits, 2, chBoth, DB, DB - 6, 0, 0});
    }
  Signals.push_back({16, 1, chBoth, -6, -6, 3000, 0});
  Signals.push_back({16, 2, chBoth, -12, -6, -2000, 1500});
  Signals.push_back({8, 2, chRight, -6, -12, 0, 12});
  Signals.push_back({16, 4, chRight, -30, -6, 0, 0});
  struct TShape {
    TMMLevelKind Kind;
    TMMLevelDirection Dir;
    bool LogAmp;
  };
  for (TShape S : {TShape{lkHorizontal, dirNormal, true}, TShape{lkHorizontal, dirReversed, false},
                   TShape{lkVertical, dirNormal, false}, TShape{lkVertical, dirReversed, true},
                   TShape{lkHorizontal, dirSymetric, true}, TShape{lkVertical, dirSymetric, false}}) {
    TMMLevel* L = Make(S.Kind == lkHorizontal ? 150 : 12, S.Kind == lkHorizontal ? 12 : 120);
    L->SetKind(S.Kind);
    L->SetDirection(S.Dir);
    L->SetLogAmp(S.LogAmp);
    L->SetSpotWidth(2);
    L->SetNumPeaks(0);
    for (const TSignal& G : Signals) {
      SCOPED_TRACE(std::to_string(S.Kind) + "/" + std::to_string(S.Dir) + (S.LogAmp ? " dB " : " lin ") +
                   std::to_string(G.Bits) + " bits, " + std::to_string(G.Channels) + " ch " +
                   std::to_string(G.Channel) + ": " + std::to_string(G.LeftDB) + " dB");
      WAVEFORMATEX F = Format(G.Bits, G.Channels, 44100);
      L->SetPCMWaveFormat(&F);
      L->SetChannel(G.Channel);
      L->SetDCOffsetL(G.DcLeft);
      L->SetDCOffsetR(G.DcRight);
      const double Scale = G.Bits == 8 ? 1.0 / 256 : 1;
      auto Blk = Block(G.Bits, G.Channels, L->Samples(),
                       {TTone{Amplitude(G.LeftDB), 0.025, G.DcLeft / Scale, 0},
                        TTone{Amplitude(G.RightDB), 0.025, G.DcRight / Scale, 1}});
      // The block's true peak: the largest magnitude of the chosen channel (or the mean of
      // both) after the DC offset, 8-bit samples scaled to 16 bits.
      int64_t M = 0;
      for (int32_t I = 0; I < L->Samples(); ++I) {
        int32_t A = SampleAt(Blk, G.Bits, G.Channels, I, 0) - G.DcLeft;
        int32_t B = G.Channels > 1 ? SampleAt(Blk, G.Bits, G.Channels, I, 1) - G.DcRight : A;
        int32_t V = G.Channels == 1 || G.Channel == chLeft ? A : G.Channel == chRight ? B : (A + B) / 2;
        if (G.Bits == 8) V = (V - 128) * 256;
        M = std::max<int64_t>(M, std::llabs(V));
      }
      L->ResetData();
      L->RefreshPCMData(Blk.data());
      int32_t Expected = std::min(ExpectedSpots(M, 8, S.LogAmp, -35, L->NumSpots()), L->NumSpots() * 2);
      if (S.Dir == dirSymetric) Expected /= 2;
      Expected = std::min(Expected, L->NumSpots());
      ASSERT_EQ(L->CurrentSpots(), Expected);
      std::set<int32_t> Want;
      if (S.Dir != dirSymetric) {
        for (int32_t I = 1; I <= Expected; ++I) Want.insert(I);
        EXPECT_EQ(LitSpots(L), Want);
      } else {
        const int32_t C = std::clamp(Expected, 1, L->NumSpots());
        for (int32_t I = C - 2; I <= C + 2; ++I)
          if (I >= 1 && I <= L->NumSpots()) Want.insert(I);
        const int32_t Z1 = L->Point1() * L->NumSpots() / 100, Z2 = L->Point2() * L->NumSpots() / 100;
        EXPECT_EQ(LitSpots(L, C > Z2 ? 2 : C > Z1 ? 1 : 0), Want);
      }
    }
    L->Free();
  }
}

class MMLevelTime : public MMLevelTest {
 protected:
  TVirtualClock Clock;
};

TEST_F(MMLevelTime, ThePeakMarkerHoldsThenFalls) {
  TMMLevel* L = Make();
  L->SetLogAmp(false);
  L->SetSensitivy(-90);
  L->SetPeakDelay(4);
  L->SetPeakSpeed(2);
  L->SetNumPeaks(2);
  L->UpdateLevel(32767);
  EXPECT_EQ(L->PeakSpot(), 100);
  L->UpdateLevel(16384);
  const int32_t Level = L->CurrentSpots();
  // Held for 2 · 4 + 1 = 9 ticks: the ninth tick ends the hold and drops one spot.
  Clock.Advance(8 * 25);
  EXPECT_EQ(L->PeakSpot(), 100);
  Clock.Advance(25);
  EXPECT_EQ(L->PeakSpot(), 99);
  Clock.Advance(2 * 25);
  EXPECT_EQ(L->PeakSpot(), 98) << "then one spot per PeakSpeed ticks";
  Clock.Advance(10 * 25);
  EXPECT_EQ(L->PeakSpot(), 93);
  // The timer only moves the marker; the next update draws it.
  L->UpdateLevel(16384);
  std::set<int32_t> Want;
  for (int32_t I = 1; I <= Level; ++I) Want.insert(I);
  Want.insert(93);
  Want.insert(92);
  EXPECT_EQ(LitSpots(L), Want) << "two marker spots below the peak";
  // PeakSpeed 0 removes the marker when the hold ends.
  L->SetPeakSpeed(0);
  L->UpdateLevel(32767);
  Clock.Advance(9 * 25);
  EXPECT_EQ(L->PeakSpot(), 0);
  // No ticks while disabled or without peaks, whatever order they come in.
  L->SetNumPeaks(0);
  L->SetEnabled(false);
  L->SetNumPeaks(1);
  L->SetEnabled(true);
  L->UpdateLevel(32767);
  Clock.Advance(9 * 25);
  EXPECT_EQ(L->PeakSpot(), 0) << "ticking again";
}

TEST_F(MMLevelTime, TheDecayModesFollowTheirArithmetic) {
  for (TMMDecayMode Mode : {dmStepUp, dmExponential, dmUniform}) {
    SCOPED_TRACE(Mode);
    TMMLevel* L = Make();
    L->SetNumPeaks(0);
    L->SetLogAmp(false);
    L->SetDecayMode(Mode);
    L->SetDecay(3);
    // The decay worked out here step by step: the factor, the ring of the last steps and
    // its running sum.
    const float Factor = std::sqrt(std::sqrt(std::sqrt(0.0001f)));
    const int32_t Steps = 4;
    int32_t Ring[32] = {}, Pos = 0, Count = 0, Sum = 0;
    float Value = 0;
    std::vector<int32_t> Seen, Want;
    for (int32_t Step = 0; Step < 20; ++Step) {
      int32_t V = Step < 4 ? 16384 : 0;
      if (++Pos >= Steps) Pos = 0;
      if (++Count > Steps) Count = Steps;
      if (Mode == dmStepUp) {
        Value = float(double(Value) * Factor);
        if (V >= Value)
          Value = float(V);
        else
          V = int32_t(std::trunc(Value));
      } else if (Mode == dmExponential) {
        Value = float(double(Value) * Factor + (1 - double(Factor)) * V);
        V = int32_t(std::floor(Value));
      } else {
        Sum += V - Ring[Pos];
        Ring[Pos] = V;
        V = Sum / Count;
      }
      Want.push_back(ExpectedSpots(V, 8, false, -35, 100));
      L->UpdateLevel(Step < 4 ? 16384 : 0);
      Seen.push_back(L->CurrentSpots());
    }
    EXPECT_EQ(Seen, Want);
    EXPECT_GT(Seen[5], 0) << "the decay holds the level up after the step";
    L->Free();
  }
  // A new bar decays with 0.0001 until Decay is first changed.
  TMMLevel* L = Make();
  L->SetLogAmp(false);
  L->SetDecayMode(dmExponential);
  L->UpdateLevel(32767);
  EXPECT_EQ(L->CurrentSpots(), ExpectedSpots(int32_t(std::floor(float(0.9999 * 32767))), 8, false, -35, 100));
}

}  // namespace

// A new level drawn at once shows what a whole drawing of the bar shows, and only where
// the level or the peak marker moved: a mark put on every spot before stays on the spots
// far from every spot that changed.
TEST_F(MMLevelTime, ANewLevelRedrawsOnlyTheSpotsThatChange) {
  constexpr TColor Mark = 0xFF00FF;
  const double Levels[] = {0.3, 0.5, 0.45, 0.8, 0.2, 0.21, 0.9, 0.1, 0.1, 0.6};
  for (const auto& [Direction, Peaks] : {std::pair{dirNormal, 0}, std::pair{dirNormal, 2}, std::pair{dirReversed, 1},
                                         std::pair{dirSymetric, 0}, std::pair{dirSymetric, 2}}) {
    SCOPED_TRACE(testing::Message() << "direction " << int(Direction) << ", " << Peaks << " peak spots");
    TMMLevel* L = Make();
    L->SetDirection(Direction);
    L->SetNumPeaks(Peaks);
    L->SetLogAmp(false);
    for (double Level : Levels) {
      SCOPED_TRACE(Level);
      L->Invalidate();
      const auto Before = Picture();
      HDC DC = GetDC(Form->Handle());
      for (int32_t I = 1; I <= L->NumSpots(); ++I) SetPixel(DC, SpotCentre(L, I).x, SpotCentre(L, I).y, Mark);
      ReleaseDC(Form->Handle(), DC);
      L->UpdateLevel(int32_t(Level * 32767));
      const auto Drawn = Picture();
      L->Invalidate();
      const auto Whole = Picture();
      std::vector<int32_t> Changed;
      for (int32_t I = 1; I <= L->NumSpots(); ++I) {
        const TPoint C = SpotCentre(L, I);
        if (Before.At(C.x, C.y) != Whole.At(C.x, C.y)) Changed.push_back(I);
      }
      for (int32_t I = 1; I <= L->NumSpots(); ++I) {
        const TPoint C = SpotCentre(L, I);
        const bool Near = std::any_of(Changed.begin(), Changed.end(), [&](int32_t S) { return std::abs(S - I) <= 6; });
        if (Drawn.At(C.x, C.y) == Rgb(Mark)) {
          EXPECT_TRUE(std::find(Changed.begin(), Changed.end(), I) == Changed.end()) << "spot " << I << " not drawn";
        } else {
          EXPECT_EQ(Drawn.At(C.x, C.y), Whole.At(C.x, C.y)) << "spot " << I;
          EXPECT_TRUE(Near) << "spot " << I << " drawn though nothing near it changed";
        }
      }
      // Everything else of the bar as a whole drawing has it.
      for (int32_t Y = L->Top(); Y < L->Top() + L->Height(); ++Y)
        for (int32_t X = L->Left(); X < L->Left() + L->Width(); ++X)
          if (Drawn.At(X, Y) != Rgb(Mark)) {
            ASSERT_EQ(Drawn.At(X, Y), Whole.At(X, Y)) << X << "," << Y;
          }
    }
    delete L;
  }
}

// A bar its handler draws is drawn whole on its DIB, and only the pixels that changed
// reach the window: a mark over the whole bar stays outside the rectangle of the pixels a
// whole drawing changes, and inside it the window shows the whole drawing.
TEST_F(MMLevelTime, ABarDrawnByItsHandlerCopiesOnlyWhatChanged) {
  constexpr TColor Mark = 0xFF00FF;
  TMMLevel* L = Make();
  L->SetLogAmp(false);
  struct THandler {
    void Draw(TObject*, TMMDIBCanvas* DIB, TRect& R, int32_t Lit, int32_t Peak) {
      DIB->SetDrawColor(clBlack);
      DIB->DIBFillRect(R);
      DIB->SetDrawColor(clLime);
      DIB->DIBFillRect(TRect{R.left, R.top + 2, R.left + 2 * Lit, R.bottom - 2});
      DIB->SetDrawColor(clRed);
      if (Peak > Lit) DIB->DIBFillRect(TRect{R.left + 2 * Peak - 2, R.top, R.left + 2 * Peak, R.bottom});
    }
  } Handler;
  L->SetOnDrawBar(TMMLevelDrawBar(&Handler, &THandler::Draw));
  for (double Level : {0.3, 0.5, 0.45, 0.8, 0.2, 0.2, 0.9}) {
    SCOPED_TRACE(Level);
    L->Invalidate();
    const auto Before = Picture();
    HDC DC = GetDC(Form->Handle());
    for (int32_t Y = L->Top(); Y < L->Top() + L->Height(); ++Y)
      for (int32_t X = L->Left(); X < L->Left() + L->Width(); ++X) SetPixel(DC, X, Y, Mark);
    ReleaseDC(Form->Handle(), DC);
    L->UpdateLevel(int32_t(Level * 32767));
    const auto Drawn = Picture();
    L->Invalidate();
    const auto Whole = Picture();
    TRect Changed{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (int32_t Y = L->Top(); Y < L->Top() + L->Height(); ++Y)
      for (int32_t X = L->Left(); X < L->Left() + L->Width(); ++X)
        if (Before.At(X, Y) != Whole.At(X, Y))
          Changed = TRect{std::min(Changed.left, X), std::min(Changed.top, Y), std::max(Changed.right, X + 1),
                          std::max(Changed.bottom, Y + 1)};
    for (int32_t Y = L->Top(); Y < L->Top() + L->Height(); ++Y)
      for (int32_t X = L->Left(); X < L->Left() + L->Width(); ++X) {
        const bool Inside = X >= Changed.left && X < Changed.right && Y >= Changed.top && Y < Changed.bottom;
        ASSERT_EQ(Drawn.At(X, Y), Inside ? Whole.At(X, Y) : Rgb(Mark)) << X << "," << Y;
      }
  }
}
