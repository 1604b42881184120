// The cutter's MP3 export of a range, on files made by sox: encoded in the stored encoder
// format (ffprobe), it decodes (mpg123) to sox's rendering of the same range, cut regions
// included, within the tolerance of the encoding; cancelled midway by Esc or the Cancel
// button it leaves no file where there was none and an old file byte for byte.
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "CutterTestSupport.h"
#include "controls/MMBmpBtn.h"
#include "controls/MMGauge.h"
#include "devices/MMTrigg.h"
#include "platform/win/kernel_support.h"
#include "titles/Global.h"
#include "win/Windows.h"

namespace {

using apptest::Quote;
using cuttertest::Cut;

class CutterMP3Peer : public cuttertest::TCutterTest {
 protected:
  // The sound goes to files, as for the playback tests that share the process.
  CutterMP3Peer() { UseFileDevice = true; }
  void TearDown() override {
    EncoderFormat.reset();
    TCutterTest::TearDown();
  }
  // Pumps until the export's gauge is gone (or Limit ms); true when it is.
  bool WaitForExport(int Limit = 120000) {
    for (int I = 0; I < Limit && Form->Busy(); ++I) DelayMs(1, true);
    return !Form->Busy();
  }
  std::vector<std::string> Names() {
    std::vector<std::string> R;
    for (const auto& E : std::filesystem::directory_iterator(Folder))
      if (E.is_regular_file()) R.push_back(E.path().filename());
    std::sort(R.begin(), R.end());
    return R;
  }
};

TEST_F(CutterMP3Peer, TheExportDecodesToSoxsRenderingOfTheRange) {
  ASSERT_TRUE(CutterEncoderBound()) << "the layer-3 encoder";
  EncoderFormat = std::make_unique<TEncoderFormat>(TEncoderFormat{44100, 2, 160000});
  const std::string Src = Path("src.wav"), Out = Path("out.mp3"), Ref = Path("ref.wav"), Dec = Path("dec.wav");
  ASSERT_EQ(apptest::Run("sox -D -V1 -r 44100 -n -b 16 -c 2 " + Quote(Src) + " synth 4 sine 440 sine 1000 vol 0.5"), 0);
  const int32_t A = 44100 / 3 + 7, B = 3 * 44100 + 13;
  Load(Src, 0, -1, {}, {Cut(44100, 44100 / 4)});
  ASSERT_TRUE(Form->ExportTo(Out, A, B));
  EXPECT_TRUE(Form->Busy()) << "the encoding runs on after the call";
  EXPECT_FALSE(Form->btnPlay->Enabled()) << "the transport waits for it";
  ASSERT_TRUE(WaitForExport());
  EXPECT_TRUE(Messages.empty());
  EXPECT_TRUE(Form->btnPlay->Enabled());
  EXPECT_EQ(apptest::Output("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,bit_rate -of "
                            "csv=p=0 " +
                            Quote(Out)),
            "mp3,44100,2,160000\n");
  ASSERT_EQ(apptest::Run("mpg123 -q -w " + Quote(Dec) + " " + Quote(Out)), 0);
  ASSERT_EQ(apptest::Run("sox -D -V1 " + Quote(Src) + " " + Quote(Ref) + " trim " + std::to_string(A) +
                         "s =" + std::to_string(B) + "s"),
            0);
  const soundtest::TWave Got = soundtest::ReadWave(Dec), Want = soundtest::ReadWave(Ref);
  ASSERT_EQ(Got.Channels, 2);
  ASSERT_EQ(Want.Frames(), B - A);
  // The decoder may keep the encoder's delay: the decoded range starts at the best lag.
  auto Error = [&](int64_t Lag, int64_t From, int64_t To) {
    double E = 0;
    for (int64_t F = From; F < To; ++F)
      for (int C = 0; C < 2; ++C) {
        const double D = double(Got.Samples[size_t(2 * (F + Lag) + C)]) - Want.Samples[size_t(2 * F + C)];
        E += D * D;
      }
    return E;
  };
  int64_t Lag = 0;
  double Best = -1;
  for (int64_t L = 0; L <= 3000 && 10000 + L < Got.Frames(); ++L) {
    const double E = Error(L, 8000, 10000);
    if (Best < 0 || E < Best) Best = E, Lag = L;
  }
  EXPECT_LE(std::llabs(Got.Frames() - Lag - Want.Frames()), 2 * 1152) << "the range's length, in whole frames";
  const int64_t End = std::min(Want.Frames(), Got.Frames() - Lag) - 2000;
  double Signal = 0;
  for (int64_t F = 2000; F < End; ++F)
    for (int C = 0; C < 2; ++C) Signal += double(Want.Samples[size_t(2 * F + C)]) * Want.Samples[size_t(2 * F + C)];
  const double Snr = 10 * std::log10(Signal / std::max(Error(Lag, 2000, End), 1.0));
  EXPECT_GT(Snr, 30) << "dB, at the lag of " << Lag << " frames";
}

TEST_F(CutterMP3Peer, ACancelledExportLeavesNoFileAndAnOldOneWhole) {
  ASSERT_TRUE(CutterEncoderBound());
  const std::string Src = Path("long.wav");
  ASSERT_EQ(apptest::Run("sox -D -V1 -r 44100 -n -b 16 -c 2 " + Quote(Src) + " synth 40 sine 300"), 0);
  Load(Src);
  const std::vector<std::string> Before = Names();
  struct TCase {
    const char* Name;
    bool Old;
    bool Escape;  // Esc, else the gauge's Cancel button
  };
  for (const TCase& C : {TCase{"new.mp3", false, true}, TCase{"old.mp3", true, false}}) {
    SCOPED_TRACE(C.Name);
    const std::string Out = Path(C.Name);
    if (C.Old) WriteWholeFile(Out, "the user's own file");
    const std::string Old = C.Old ? ReadWholeFile(Out) : "";
    ASSERT_TRUE(Form->ExportTo(Out, 0, 40 * 44100));
    for (int I = 0; I < 60000 && Form->Busy() && Form->Gauge->Progress() < 5; ++I) DelayMs(1, true);
    ASSERT_TRUE(Form->Busy()) << "cancelled midway";
    ASSERT_LT(Form->Gauge->Progress(), 100);
    if (C.Escape)
      Form->HandleKey(VK_ESCAPE);
    else
      Form->btnCancelClick(nullptr);
    // A progress report of a buffer still in flight: the gauge goes only with the export,
    // so that a new one can start once it has gone.
    Form->TriggerBufferReady(nullptr, nullptr);
    EXPECT_TRUE(Form->Busy() || Form->Trigger->State() == 0) << "the gauge went while the export ran";
    ASSERT_TRUE(WaitForExport());
    EXPECT_TRUE(Messages.empty()) << "a cancel is no error";
    EXPECT_TRUE(Form->btnPlay->Enabled());
    EXPECT_EQ(Form->ModalResult(), 0) << "the window stays";
    std::vector<std::string> Now = Names();
    if (C.Old) {
      EXPECT_TRUE(ReadWholeFile(Out) == Old) << "the old file, byte for byte";
      Now.erase(std::remove(Now.begin(), Now.end(), std::string(C.Name)), Now.end());
    }
    EXPECT_EQ(Now, Before) << "no file or temporary left";
  }
}

}  // namespace
