// The loop sampler: the fill in its three modes (turns without gap or repeated block, the
// selection cut to what is recorded, silence for a selection under two bytes), record and
// stop with and without a playing deck, play, the mode switch into back and forth, the
// step buttons' limits and acceleration on virtual time, the gauge and the wave view.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numeric>

#include "LoopSamplerTestSupport.h"
#include "base/Clock.h"
#include "controls/MMPanel.h"
#include "controls/MMWheel.h"
#include "platform/vcl/PictureSupport.h"

namespace {

using looptest::LoopSamplerTest;

const WAVEFORMATEX kLoopStereo16{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};

// Frames numbered 0..N-1: each frame's two 16-bit samples hold its number.
std::vector<uint8_t> LoopNumberedFrames(int32_t N) {
  std::vector<uint8_t> B(size_t(N) * 4);
  for (int32_t I = 0; I < N; ++I) {
    const int16_t V = int16_t(I);
    std::memcpy(&B[size_t(I) * 4], &V, 2);
    std::memcpy(&B[size_t(I) * 4 + 2], &V, 2);
  }
  return B;
}

// The frame numbers of an output, -1 for a silent frame that is not frame 0.
std::vector<int32_t> LoopFrameNumbers(const std::vector<uint8_t>& Out) {
  std::vector<int32_t> R;
  for (size_t I = 0; I + 4 <= Out.size(); I += 4) {
    int16_t L, Rt;
    std::memcpy(&L, &Out[I], 2);
    std::memcpy(&Rt, &Out[I + 2], 2);
    R.push_back(L == Rt ? L : -2);
  }
  return R;
}

std::vector<int32_t> LoopFillFrames(TLoopPlayState& S, const std::vector<uint8_t>& Buffer, int32_t Recorded, int32_t A,
                                    int32_t B, int32_t Frames) {
  std::vector<uint8_t> Out(size_t(Frames) * 4, 0xEE);
  LoopFill(S, Buffer.data(), Recorded, &kLoopStereo16, A, B, Out.data(), int32_t(Out.size()));
  return LoopFrameNumbers(Out);
}

TEST(LoopFill, EachModePlaysTheSelectionEndlesslyWithoutGapsOrRepeats) {
  const std::vector<uint8_t> Buffer = LoopNumberedFrames(20);
  struct TCase {
    const char* Name;
    int32_t Mode, Direction;
    std::vector<int32_t> Expected;  // two fills of 5 frames each, selection 3..7
  };
  const TCase Cases[] = {
      {"forward", 0, 0, {3, 4, 5, 6, 3, 4, 5, 6, 3, 4}},
      {"backward", 1, 0, {6, 5, 4, 3, 6, 5, 4, 3, 6, 5}},
      {"back and forth from forward", 2, 0, {3, 4, 5, 6, 6, 5, 4, 3, 3, 4}},
      {"back and forth from backward", 2, 1, {6, 5, 4, 3, 3, 4, 5, 6, 6, 5}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TLoopPlayState S;
    S.Mode = C.Mode;
    S.Direction = C.Direction;
    S.Restart = true;
    std::vector<int32_t> Got = LoopFillFrames(S, Buffer, int32_t(Buffer.size()), 3, 7, 5);
    const std::vector<int32_t> Second = LoopFillFrames(S, Buffer, int32_t(Buffer.size()), 3, 7, 5);
    Got.insert(Got.end(), Second.begin(), Second.end());
    EXPECT_EQ(Got, C.Expected);
  }
}

TEST(LoopFill, SelectionIsCutToTheRecordingAndAnEmptyOneIsSilence) {
  const std::vector<uint8_t> Buffer = LoopNumberedFrames(20);
  TLoopPlayState S;
  S.Restart = true;
  // Marker B at frame 15 while only 6 frames are recorded: frames 2..5.
  EXPECT_EQ(LoopFillFrames(S, Buffer, 6 * 4, 2, 15, 6), (std::vector<int32_t>{2, 3, 4, 5, 2, 3}));
  for (int32_t Recorded : {0, 1}) {
    TLoopPlayState E;
    E.Restart = true;
    std::vector<uint8_t> Out(16, 0xEE);
    LoopFill(E, Buffer.data(), Recorded, &kLoopStereo16, 0, 10, Out.data(), 16);
    EXPECT_EQ(Out, std::vector<uint8_t>(16, 0)) << Recorded;
  }
  // Silence of 8-bit audio is its middle value, not zero.
  const WAVEFORMATEX Mono8{WAVE_FORMAT_PCM, 1, 22050, 22050, 1, 8, 0};
  TLoopPlayState E8;
  std::vector<uint8_t> Out8(8, 0xEE);
  LoopFill(E8, Buffer.data(), 0, &Mono8, 0, 10, Out8.data(), 8);
  EXPECT_EQ(Out8, std::vector<uint8_t>(8, 0x80));
  // A selection of one frame is 4 bytes and plays.
  TLoopPlayState One;
  One.Restart = true;
  EXPECT_EQ(LoopFillFrames(One, Buffer, 80, 7, 8, 3), (std::vector<int32_t>{7, 7, 7}));
}

TEST(LoopFill, MarkersMovedUnderThePlayPositionKeepItInside) {
  const std::vector<uint8_t> Buffer = LoopNumberedFrames(20);
  TLoopPlayState S;
  S.Restart = true;
  LoopFillFrames(S, Buffer, 80, 0, 20, 15);  // position at frame 15
  EXPECT_EQ(LoopFillFrames(S, Buffer, 80, 2, 5, 4), (std::vector<int32_t>{2, 3, 4, 2}));
}

TEST_F(LoopSamplerTest, RecordOnADeckWithoutATitleDoesNothing) {
  Host.Loaded = false;
  Form->btnRecordMouseDown(Form->btnRecord, mbLeft, {}, 0, 0);
  EXPECT_EQ(Host.Buffers[0].Recording, 0);
  EXPECT_FALSE(Host.LedVisible);
}

TEST_F(LoopSamplerTest, StopOnAPlayingDeckOnlySetsTheMarkUntilASecondStop) {
  Host.Cursor = 4000;
  Form->btnRecordMouseDown(Form->btnRecord, mbLeft, {}, 0, 0);
  TLoopBufferRec& B = Host.Buffers[0];
  EXPECT_EQ(B.Recording, 1);
  EXPECT_EQ(B.StartAt, 4000);
  EXPECT_EQ(B.StopAt, -1);
  EXPECT_TRUE(Host.LedVisible);
  EXPECT_EQ(Host.LedGlyph, 0);
  EXPECT_FALSE(Form->btnSave->Enabled());

  Host.Cursor = 9000;
  Form->btnStopMouseDown(Form->btnStop, mbLeft, {}, 0, 0);
  EXPECT_EQ(B.Recording, 1);
  EXPECT_EQ(B.StopAt, 9000);

  // The recorder appended 100 frames meanwhile; the second Stop finishes at once.
  const std::vector<uint8_t> Frames = LoopNumberedFrames(100);
  std::memcpy(B.Data, Frames.data(), Frames.size());
  B.Fill = 400;
  Form->btnStopMouseDown(Form->btnStop, mbLeft, {}, 0, 0);
  EXPECT_EQ(B.Recording, 0);
  EXPECT_EQ(B.StartAt, -1);
  EXPECT_EQ(B.StopAt, -1);
  EXPECT_EQ(Form->LengthInSamples(), 100);
  EXPECT_EQ(Form->MarkerPanel->MarkerB(), 100);
  EXPECT_EQ(Form->WheelOut->Value(), 100);
  EXPECT_TRUE(Form->btnSave->Enabled());
}

TEST_F(LoopSamplerTest, PlayStartsAtTheSelectionAndNothingRecordedPlaysNothing) {
  Form->btnPlayMouseDown(Form->btnPlay, mbLeft, {}, 0, 0);
  EXPECT_FALSE(Host.LedVisible);
  std::vector<uint8_t> Silence(4 * 4, 0xEE);
  LoopSamplerFillBuffer(Form, reinterpret_cast<char*>(Silence.data()), int32_t(Silence.size()));
  EXPECT_EQ(LoopFrameNumbers(Silence), (std::vector<int32_t>{0, 0, 0, 0}));

  Record(std::string(reinterpret_cast<const char*>(LoopNumberedFrames(50).data()), 200));
  Form->WheelIn->SetValue(10);
  Form->WheelOut->SetValue(13);
  Form->btnPlayMouseDown(Form->btnPlay, mbLeft, {}, 0, 0);
  EXPECT_TRUE(Host.LedVisible);
  EXPECT_EQ(Host.LedGlyph, 1);
  std::vector<uint8_t> Out(7 * 4);
  LoopSamplerFillBuffer(Form, reinterpret_cast<char*>(Out.data()), int32_t(Out.size()));
  EXPECT_EQ(LoopFrameNumbers(Out), (std::vector<int32_t>{10, 11, 12, 10, 11, 12, 10}));
  EXPECT_EQ(Form->MarkerPanel->HelpLocator(), 11);
}

TEST_F(LoopSamplerTest, BackAndForthBeginsInTheDirectionThatWasPlaying) {
  Record(std::string(reinterpret_cast<const char*>(LoopNumberedFrames(50).data()), 200));
  Form->WheelIn->SetValue(10);
  Form->WheelOut->SetValue(13);
  // The first frames played after Play.
  auto FirstFrames = [&] {
    Form->btnPlayMouseDown(Form->btnPlay, mbLeft, {}, 0, 0);
    std::vector<uint8_t> Out(3 * 4);
    LoopSamplerFillBuffer(Form, reinterpret_cast<char*>(Out.data()), int32_t(Out.size()));
    return LoopFrameNumbers(Out);
  };
  const std::vector<int32_t> Forward{10, 11, 12}, Backward{12, 11, 10};
  Form->btnReverseClick(nullptr);
  Form->btnBothClick(nullptr);
  EXPECT_EQ(FirstFrames(), Backward);
  Form->btnNormalClick(nullptr);
  Form->btnBothClick(nullptr);
  EXPECT_EQ(FirstFrames(), Forward);
  // Pressed again it changes nothing.
  Form->btnReverseClick(nullptr);
  Form->btnBothClick(nullptr);
  Form->btnBothClick(nullptr);
  EXPECT_EQ(FirstFrames(), Backward);
}

TEST_F(LoopSamplerTest, StepButtonsKeepTheMarkersApartAndAccelerateWhileHeld) {
  Record(std::string(4000, '\0'));  // 1000 frames
  Form->WheelOut->SetValue(500);
  Form->WheelIn->SetValue(499);
  Form->btnStepMouseDown(Form->StepButtons[0], mbLeft, {}, 0, 0);  // in + 1, never past B - 1, plus 1
  EXPECT_EQ(Form->WheelIn->Value(), 500);
  Form->btnMouseUp(nullptr, mbLeft, {}, 0, 0);
  // Out from below the start: at least A + 1, plus 1.
  Form->WheelOut->SetValue(200);
  const int32_t A = Form->MarkerPanel->MarkerA();
  Form->btnStepMouseDown(Form->StepButtons[2], mbLeft, {}, 0, 0);
  EXPECT_EQ(Form->WheelOut->Value(), A + 2);
  Form->btnMouseUp(nullptr, mbLeft, {}, 0, 0);

  TVirtualClock Clock;
  Form->WheelSpeed->SetValue(0);
  Form->btnStepMouseDown(Form->StepButtons[7], mbLeft, {}, 0, 0);
  EXPECT_EQ(Form->WheelSpeed->Value(), 1);
  EXPECT_EQ(Form->StepTimer->Interval(), 500);
  // Ticks by hand as the timer would give them: 500 ms, then every 25 ms.
  int32_t Value = 1;
  std::vector<int32_t> Steps;
  Clock.Advance(500);
  for (int32_t Tick = 0; Tick < 120; ++Tick) {
    Form->StepTimerTimer(Form->StepTimer);
    Steps.push_back(Form->WheelSpeed->Value() - Value);
    Value = Form->WheelSpeed->Value();
    Clock.Advance(25);
  }
  EXPECT_EQ(Form->StepTimer->Interval(), 25);
  // Step 1 until 1 s after the first increase time (now + 500 ms), then growing.
  EXPECT_EQ(Steps.front(), 1);
  EXPECT_EQ(Steps[39], 1);
  EXPECT_EQ(Steps[45], 2);
  EXPECT_GT(Steps.back(), Steps[45]);
  Form->btnMouseUp(nullptr, mbLeft, {}, 0, 0);
  EXPECT_FALSE(Form->StepTimer->Enabled());
}

TEST_F(LoopSamplerTest, VolumeAndSpeedDigitsAndGauge) {
  Form->WheelVol->SetValue(ScaleByDB(327680, -6.0));
  EXPECT_TRUE(Form->ledVolSign->Visible());
  EXPECT_NEAR(Form->ledVol[0]->Value() + 10 * Form->ledVol[1]->Value(), 60, 1);
  Form->WheelVol->SetValue(327680);
  EXPECT_FALSE(Form->ledVolSign->Visible());
  Form->WheelSpeed->SetValue(-1234);
  EXPECT_TRUE(Form->ledSpeedSign->Visible());
  Form->WheelSpeed->SetValue(250);
  EXPECT_FALSE(Form->ledSpeedSign->Visible());

  Form->SetLevelGauge(0);
  EXPECT_EQ(Form->Gauge->GlyphIndex(), 0);
  Form->SetLevelGauge(55);
  EXPECT_EQ(Form->Gauge->GlyphIndex(), 5);
  Form->SetLevelGauge(100);
  EXPECT_EQ(Form->Gauge->GlyphIndex(), 10);
}

// Every digit the window shows reads as one digit in its cell: one row of the skin's
// strip, with no dark row across its middle.
TEST_F(LoopSamplerTest, TheDigitsReadAsOneDigitEach) {
  Form->WheelVol->SetValue(ScaleByDB(327680, -6.0));
  Form->WheelSpeed->SetValue(-1234);
  Form->Show();
  const mmwindows::TImage Shown = vcltest::Shown(Form);
  const TPoint Origin = Form->ClientToScreen(TPoint{0, 0});
  std::vector<TMMBitmapLEDDigit*> Digits(Form->ledIn.begin(), Form->ledIn.end());
  Digits.insert(Digits.end(), Form->ledOut.begin(), Form->ledOut.end());
  Digits.insert(Digits.end(), Form->ledVol.begin(), Form->ledVol.end());
  Digits.insert(Digits.end(), Form->ledSpeed.begin(), Form->ledSpeed.end());
  int32_t Seen = 0;
  for (TMMBitmapLEDDigit* D : Digits) {
    if (!D->Visible()) continue;
    ++Seen;
    const TPoint P = D->ClientToScreen(TPoint{0, 0});
    const TRect Cell{P.x - Origin.x, P.y - Origin.y, P.x - Origin.x + D->Width(), P.y - Origin.y + D->Height()};
    EXPECT_EQ(vcltest::DigitFault(Shown, Cell), "") << D->Name();
  }
  EXPECT_GT(Seen, 4) << "the units of each read-out at least";
}

// The knobs keep to their places: none covers a step button or a digit cell.
TEST_F(LoopSamplerTest, WheelsLeaveTheStepButtonsAndDigitsFree) {
  Form->Show();
  vcltest::Pump();
  if (const char* Dump = getenv("LOOPSAMPLER_PICTURE")) vcltest::SavePicture(vcltest::Shown(Form), Dump);
  std::vector<TControl*> Others(Form->StepButtons.begin(), Form->StepButtons.end());
  for (const auto* Row : {&Form->ledIn, &Form->ledOut})
    for (TMMBitmapLEDDigit* D : *Row) Others.push_back(D);
  for (TMMBitmapLEDDigit* D : Form->ledVol) Others.push_back(D);
  for (TMMBitmapLEDDigit* D : Form->ledSpeed) Others.push_back(D);
  for (TMMWheel* W : {Form->WheelIn, Form->WheelOut, Form->WheelVol, Form->WheelSpeed}) {
    const TRect R = W->BoundsRect();
    EXPECT_LE(R.right - R.left, 30) << W->Name();
    for (TControl* C : Others) {
      const TRect O = C->BoundsRect();
      const bool Overlap = R.left < O.right && O.left < R.right && R.top < O.bottom && O.top < R.bottom;
      EXPECT_FALSE(Overlap) << W->Name() << " covers " << C->Name();
    }
  }
  // Each knob is the window's background under it (the centre, where the handle never is),
  // with the handle in the handle colour on its ring.
  const auto Picture = vcltest::Shown(Form);
  TBitmap* Back = Form->loopBMPList->GetBitmap(0);
  for (TMMWheel* W : {Form->WheelIn, Form->WheelOut, Form->WheelVol, Form->WheelSpeed}) {
    const int32_t CX = W->Left() + W->Width() / 2, CY = W->Top() + W->Height() / 2;
    EXPECT_EQ(Picture.At(CX, CY), vcltest::Rgb(Back->Canvas()->Pixels(CX, CY))) << W->Name();
    const long double Rad = W->Angle() * M_PI / 180;
    const int32_t HX = int32_t(std::lround(std::cos(Rad) * W->Radius())) + CX;
    const int32_t HY = CY - int32_t(std::lround(std::sin(Rad) * W->Radius()));
    EXPECT_EQ(Picture.At(HX, HY), vcltest::Rgb(W->HandleColor())) << W->Name() << " handle";
  }
}

// Each of the eight buttons shows what it does: no two wear the same picture, and the
// monitor switch looks different once it is on.
TEST_F(LoopSamplerTest, EachButtonWearsAFaceOfItsOwn) {
  Form->Show();
  vcltest::Pump();
  auto FaceOf = [&](TControl* B) {
    const mmwindows::TImage Shown = vcltest::Shown(Form);
    std::vector<uint32_t> Face;
    for (int32_t Y = B->Top(); Y < B->Top() + B->Height(); ++Y)
      for (int32_t X = B->Left(); X < B->Left() + B->Width(); ++X) Face.push_back(Shown.At(X, Y));
    return Face;
  };
  std::vector<std::pair<std::string, std::vector<uint32_t>>> Faces;
  for (TControl* B : {Form->btnRecord, Form->btnStop, Form->btnPlay, Form->btnSave, Form->btnNormal, Form->btnReverse,
                      Form->btnBoth, Form->btnMonitor}) {
    const std::vector<uint32_t> Face = FaceOf(B);
    for (const auto& [Other, Seen] : Faces) EXPECT_NE(Face, Seen) << B->Name() << " looks like " << Other;
    Faces.emplace_back(B->Name(), Face);
  }
  const bool Enabled = AppSettings.MonitorEnabled;
  AppSettings.MonitorEnabled = true;
  Form->btnMonitorClick(Form->btnMonitor);
  vcltest::Pump();
  EXPECT_NE(FaceOf(Form->btnMonitor), Faces.back().second) << "the monitor switch on looks as it does off";
  Form->btnMonitorClick(Form->btnMonitor);
  vcltest::Pump();
  EXPECT_EQ(FaceOf(Form->btnMonitor), Faces.back().second) << "the monitor switch off again";
  AppSettings.MonitorEnabled = Enabled;
}

TEST_F(LoopSamplerTest, WaveViewComputesOnlyNewColumnsWhileRecording) {
  Form->Show();
  vcltest::Pump();
  Form->btnRecordMouseDown(Form->btnRecord, mbLeft, {}, 0, 0);
  TLoopBufferRec& B = Host.Buffers[0];
  const int32_t PerColumn = (B.Size / Form->Oscope->Width()) & ~3;
  // A square wave: every column swings from -1000 to 2000 on the left channel.
  std::vector<int16_t> Samples(size_t(B.Size / 2));
  for (size_t I = 0; I < Samples.size(); ++I) Samples[I] = (I / 2) % 8 < 4 ? int16_t(-1000) : int16_t(2000);
  std::memcpy(B.Data, Samples.data(), size_t(B.Size));
  B.Fill = PerColumn * 10 + 4;
  Form->DrawLoopWave(false, true);
  EXPECT_EQ(dialogtest::WaveColumnsShown(Form), 10);
  EXPECT_EQ(Form->Column(3)[0], -1000);
  EXPECT_EQ(Form->Column(3)[1], 2000);
  B.Fill = PerColumn * 25 + 4;
  Form->DrawLoopWave(false, true);
  EXPECT_EQ(dialogtest::WaveColumnsShown(Form), 25);
  Form->Hide();
}

TEST_F(LoopSamplerTest, EscapeHidesTheWindowAndRecordingGoesOn) {
  Form->Show();
  Host.Cursor = 100;
  Form->btnRecordMouseDown(Form->btnRecord, mbLeft, {}, 0, 0);
  WORD Key = VK_ESCAPE;
  Form->FormKeyDown(Form, Key, {});
  EXPECT_FALSE(Form->Visible());
  EXPECT_EQ(Host.Buffers[0].Recording, 1);
}

}  // namespace
