// The editing panels with a playback timer and a playing chain, as the cutter has them:
//  - a worker moves a marker panel's and a wave editor's locator and help locator at 25 Hz
//    on virtual time while the GUI thread drags markers, resizes and repaints: the picture
//    shows each marker at most once;
//  - an enhanced wave file plays an MP3 (made by the codec library's encoder) on a chain
//    thread that seeks and restarts now and then, while the GUI thread drags the envelope,
//    changes the play range and redraws a wave editor from the same file's display data:
//    each buffer carries the gain of one version of the envelope.
// Run under the thread sanitizer with the headless presentation.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "WaveEditorSupport.h"
#include "base/Clock.h"
#include "mpeg/dll/QuilletDLL.h"
#include "win/Threads.h"

namespace {

using namespace wetest;

class ControlsThreads : public EditorFixture {};

// Columns of a row that hold a colour.
// Inner columns of a row that hold a colour.
int32_t ColumnsWith(const mmwindows::TImage& I, TMMCustomPanel* C, int32_t Y, uint32_t Colour) {
  int32_t N = 0;
  for (int32_t X = C->GetBevelExtent(); X < C->Width() - C->GetBevelExtent(); ++X)
    N += ctltest::At(I, C, X, Y) == Colour;
  return N;
}

TEST_F(ControlsThreads, ATimerMovesTheLocatorsWhileTheGuiDragsResizesAndRepaints) {
  TVirtualClock Clock;
  WriteTone(Dir("tone.wav"), 16000, 1);
  Load(Dir("tone.wav"));
  Ed->SetDrawSolid(true);
  auto* Panel = new TMMMarkerPanel(Form);
  Panel->SetParent(Form);
  Panel->SetBounds(10, 140, 402, 40);
  Panel->SetColor(TColor(0x404040));
  Panel->SetUseMarkers(true);
  Panel->SetCorralLocator(false);
  Panel->SetMarkerA(200);
  Panel->SetMarkerB(800);
  vcltest::Pump();
  std::atomic<bool> Done{false};
  std::thread Timer([&] {
    for (int32_t Tick = 0; Tick < 120; ++Tick) {
      Sleep(40);
      Panel->SetLocator((Tick * 37) % 1000);
      Panel->SetHelpLocator((Tick * 53) % 1000);
      Ed->SetLocator((Tick * 411) % 16000);
      Ed->SetHelpLocator((Tick * 733) % 16000);
    }
    Done = true;
  });
  for (int32_t Round = 0; !Done; ++Round) {
    // A marker dragged, a size changed, a repaint.
    const int32_t From = Panel->PosToPixel(Panel->MarkerA());
    Press(Panel, From, 20);
    Move(Panel, From + 5 + Round % 7, 20);
    Release(Panel, From + 5 + Round % 7, 20);
    if (Panel->MarkerA() > 600) Panel->SetMarkerA(100);
    Ed->SetBounds(10, 10, Round % 2 ? 560 : 602, 122);
    Panel->Repaint();
    Ed->Repaint();
    Sleep(10);
  }
  Timer.join();
  vcltest::Pump();
  const auto I = Picture();
  const uint32_t Back = 0x404040;
  EXPECT_LE(ColumnsWith(I, Panel, 30, vcltest::Rgb(clLime) ^ Back), 1) << "the locator";
  EXPECT_LE(ColumnsWith(I, Panel, 30, vcltest::Rgb(clRed) ^ Back), 2) << "A and B";
  int32_t Help = 0;
  for (int32_t Y = 1; Y < 39; ++Y) Help = std::max(Help, ColumnsWith(I, Panel, Y, vcltest::Rgb(clSilver) ^ Back));
  EXPECT_LE(Help, 1) << "the help locator";
  EXPECT_LE(ColumnsWith(I, Ed, 2, vcltest::Rgb(clLime)), 1) << "the editor's locator, drawn solid";
}

// 10 s of a steady 1 kHz tone encoded by the codec library.
bool EncodeTone(const std::string& Path) {
  if (!LoadMP3EncoderDLL() || !MP3EncoderBound) return false;
  HMP3ENCODER E = mp3_EncoderOpen(44100, 2, 0);
  if (!E) return false;
  mp3_EncoderFormat F{44100, 2, 128000};
  mp3_EncoderSetFormat(E, &F);
  std::vector<int16_t> Pcm(size_t(44100) * 10 * 2);
  for (size_t I = 0; I < Pcm.size() / 2; ++I)
    Pcm[2 * I] = Pcm[2 * I + 1] = int16_t(std::lround(12000 * std::sin(2 * M_PI * 1000 * double(I) / 44100)));
  std::vector<uint8_t> Out(1 << 20), Mp3;
  const uint8_t* P = reinterpret_cast<const uint8_t*>(Pcm.data());
  int32_t Left = int32_t(Pcm.size() * 2);
  for (int32_t Guard = 0; Left > 0 && Guard < 1000000; ++Guard) {
    int32_t Consumed = 0;
    const int32_t N = mp3_Encode(E, P, std::min(Left, 65536), &Consumed, Out.data(), int32_t(Out.size()));
    if (N < 0 || (N == 0 && Consumed <= 0)) break;
    Mp3.insert(Mp3.end(), Out.begin(), Out.begin() + N);
    P += Consumed;
    Left -= Consumed;
  }
  for (int32_t I = 0; I < 64; ++I) {
    int32_t Consumed = 0;
    const int32_t N = mp3_Encode(E, nullptr, 0, &Consumed, Out.data(), int32_t(Out.size()));
    if (N <= 0) break;
    Mp3.insert(Mp3.end(), Out.begin(), Out.begin() + N);
  }
  mp3_EncoderClose(E);
  ddtest::Write(Path, Mp3);
  return Left == 0;
}

TEST_F(ControlsThreads, AChainPlaysWhileTheEnvelopeIsDraggedAndTheViewRedraws) {
  ASSERT_TRUE(EncodeTone(Dir("tone.mp3")));
  Load(Dir("tone.mp3"));
  ASSERT_EQ(Ed->DisplayFile(), Dir("tone.mp3"));
  auto* Env = new TMMEnvelope(Form);
  Env->SetParent(Form);
  Env->SetBounds(10, 140, 300, 100);
  Env->SetUseLocator(false);
  TObjectPtr<TMMEnhancedWaveFile> File(new TMMEnhancedWaveFile(nullptr));
  File->SetFileName(Dir("tone.mp3"));
  File->SetEnvelope(Env);
  Ed->SetEnvelope(Env);
  // The whole envelope in view: a new range keeps the window, as a zoom is kept.
  Env->SetDisplay(0, Env->RangeMaxX(), 0, 32768);
  vcltest::Pump();
  ASSERT_EQ(Env->PointCount(), 2);

  std::atomic<bool> Stop{false};
  std::atomic<int32_t> Buffers{0}, Mixed{0}, Quiet{0}, Loud{0};
  File->Opened();
  File->Started();
  std::thread Chain([&] {
    std::vector<int16_t> Data(4608 / 2);
    bool Fresh = true;  // the decoder starts again after a seek: its first frames are no measure
    for (int32_t K = 0; !Stop && K < 100000; ++K) {
      TMMWaveHdr H{};
      H.lpData = reinterpret_cast<char*>(Data.data());
      H.dwBufferLength = DWORD(Data.size() * 2);
      bool More = false;
      File->BufferLoad(&H, More);
      const int32_t Frames = int32_t(H.dwBytesRecorded / 4);
      if (Frames >= 1152 && !Fresh) {
        // A steady tone under one flat envelope: both halves of a buffer equally loud.
        int32_t P1 = 0, P2 = 0;
        for (int32_t I = 0; I < Frames / 2; ++I) P1 = std::max(P1, std::abs(int32_t(Data[size_t(2 * I)])));
        for (int32_t I = Frames / 2; I < Frames; ++I) P2 = std::max(P2, std::abs(int32_t(Data[size_t(2 * I)])));
        if (std::abs(P1 - P2) > std::max(P1, P2) / 8 + 64) ++Mixed;
        if (P1 < 4500) ++Quiet;
        if (P1 > 9000) ++Loud;
        ++Buffers;
      }
      Fresh = false;
      if (!More || K % 23 == 0) {
        File->SetPosition(int32_t((K * 7919) % 300000));
        Fresh = true;
      }
      if (K % 61 == 0) {
        File->Stopped();
        File->Started();
        Fresh = true;
      }
    }
  });
  const int32_t Levels[2] = {4096, 16384};
  // Until the chain has played enough under both levels: how many buffers one drag spans
  // is up to the scheduler.
  const auto Enough = [&] { return Buffers.load() >= 200 && Quiet.load() > 5 && Loud.load() > 5; };
  for (int32_t Round = 0; !Enough() && Round < 5000; ++Round) {
    // The whole envelope dragged up or down at once, so that it stays flat.
    Env->SelectAll(true);
    const int32_t X = Env->PosToPixel(Env->Points()->GetPoint(0)->X);
    const int32_t Y0 = Env->PosToPixelY(Env->Points()->GetPoint(0)->Y);
    Press(Env, X, Y0);
    Move(Env, X, Env->PosToPixelY(Levels[Round % 2]), mmpresent::pmLeft | mmpresent::pmShift);
    Release(Env, X, Env->PosToPixelY(Levels[Round % 2]), mmpresent::pmLeft, mmpresent::pmShift);
    File->Wave()->SetPlayStart(Round % 3 == 0 ? 0 : 44100);
    Ed->Repaint();
    vcltest::Pump();
  }
  Stop = true;
  Chain.join();
  File->Stopped();
  File->Closed();
  EXPECT_EQ(Mixed.load(), 0) << "of " << Buffers.load() << " buffers";
  EXPECT_GT(Quiet.load(), 5) << "the envelope's versions reached the chain";
  EXPECT_GT(Loud.load(), 5);
  EXPECT_NE(File->EnhancedWave()->EnvelopeFades()->GetFade(0).Gain, 0);
  File->SetEnvelope(nullptr);
}

}  // namespace
