// The cutter with real files made by sox: the WAV export of a range holds exactly the
// samples sox's trim gives (cut regions exported like the rest) in the source's format as
// ffprobe reads it, and the play list, played through the file device, is the range less
// its cuts.
#include <algorithm>
#include <filesystem>

#include "CutterTestSupport.h"
#include "controls/MMBmpBtn.h"
#include "controls/MMDispData.h"
#include "devices/MMDSOut.h"
#include "platform/win/kernel_support.h"

namespace {

using apptest::Output;
using apptest::Quote;
using cuttertest::Cut;

// The bytes of a WAV file's data chunk.
std::string DataChunk(const std::string& Wav) {
  size_t At = 12;
  while (At + 8 <= Wav.size()) {
    const uint32_t Size = soundtest::Le32(Wav, At + 4);
    if (Wav.compare(At, 4, "data") == 0) return Wav.substr(At + 8, std::min<size_t>(Size, Wav.size() - At - 8));
    At += 8 + Size + (Size & 1);
  }
  return "";
}

struct TFormatCase {
  const char* Name;
  const char* SoxFormat;  // sox's output options
  int32_t Rate;
  const char* Probe;  // what ffprobe shows of the stream
};

class CutterExportPeer : public cuttertest::TCutterTest, public ::testing::WithParamInterface<TFormatCase> {};

TEST_P(CutterExportPeer, WaveExportEqualsSoxTrim) {
  const TFormatCase& C = GetParam();
  const std::string Src = Path("src.wav"), Out = Path("out.wav"), Ref = Path("ref.wav");
  ASSERT_EQ(apptest::Run("sox -D -V1 -r " + std::to_string(C.Rate) + " -n " + C.SoxFormat + " " + Quote(Src) +
                         " synth 3 whitenoise vol 0.5"),
            0);
  const int32_t A = C.Rate / 3 + 7, B = 2 * C.Rate + 13;
  Load(Src, 0, -1, {}, {Cut(C.Rate, C.Rate / 4)});
  ASSERT_EQ(Form->CutRegions->Count(), 1);
  ASSERT_TRUE(Form->ExportTo(Out, A, B));
  EXPECT_TRUE(Messages.empty());
  ASSERT_EQ(apptest::Run("sox -D -V1 " + Quote(Src) + " " + Quote(Ref) + " trim " + std::to_string(A) +
                         "s =" + std::to_string(B) + "s"),
            0);
  const std::string Got = DataChunk(ReadWholeFile(Out)), Want = DataChunk(ReadWholeFile(Ref));
  ASSERT_FALSE(Want.empty());
  EXPECT_EQ(Got.size(), Want.size());
  EXPECT_TRUE(Got == Want) << "the exported samples differ from sox's";
  const auto probe = [](const std::string& File) {
    return Output(
        "ffprobe -v error -show_entries stream=sample_rate,channels,sample_fmt,bits_per_sample -of "
        "default=nw=1 " +
        Quote(File));
  };
  EXPECT_EQ(probe(Out), probe(Src));
  EXPECT_NE(probe(Out).find(C.Probe), std::string::npos) << probe(Out);
  // No temporary is left beside it.
  for (const auto& E : std::filesystem::directory_iterator(Folder)) {
    const std::string Name = E.path().filename();
    EXPECT_TRUE(!E.is_regular_file() || Name == "src.wav" || Name == "out.wav" || Name == "ref.wav" ||
                E.path() == GetDisplayDataFileName(Src))
        << Name;
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, CutterExportPeer,
                         ::testing::Values(TFormatCase{"Stereo16", "-b 16 -c 2", 44100, "sample_fmt=s16"},
                                           TFormatCase{"Mono8", "-b 8 -c 1", 22050, "sample_fmt=u8"},
                                           TFormatCase{"Stereo24", "-b 24 -c 2", 48000, "bits_per_sample=24"}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

class CutterPlayPeer : public cuttertest::TCutterTest {
 protected:
  CutterPlayPeer() { UseFileDevice = true; }
};

TEST_F(CutterPlayPeer, ThePlayListPlaysTheRangeLessItsCuts) {
  const std::string Src = Path("src.wav");
  ASSERT_EQ(apptest::Run("sox -D -V1 -r 44100 -n -b 16 -c 2 " + Quote(Src) + " synth 2 whitenoise vol 0.5"), 0);
  const int32_t A = 4410, B = 66150, CutStart = 22050, CutLength = 4410;
  TWatchdog Watchdog;
  Load(Src, A, B, {}, {Cut(CutStart, CutLength)});
  Form->SetPitch(0);  // as the main window does after loading
  EXPECT_EQ(Form->WaveOut->GetPlaybackRate(), 44100);
  ASSERT_TRUE(Form->btnPlay->Enabled());
  Form->btnPlayClick(nullptr);
  EXPECT_TRUE(Form->btnPlay->Down());
  // A generous guard: a loaded machine may play the 1.4 s range far slower than its time.
  for (int I = 0; I < 6000 && Form->btnPlay->Down(); ++I) DelayMs(10, true);
  ASSERT_FALSE(Form->btnPlay->Down()) << "playback did not end";
  // Back at its start when it stops.
  EXPECT_EQ(Form->LocatorPanel->Locator(), A);
  Form.reset();

  const soundtest::TWave Played = soundtest::LargestWave(Path("out"));
  const soundtest::TWave Source = soundtest::ReadWave(Src);
  ASSERT_EQ(Played.Channels, 2);
  std::vector<int16_t> Want(Source.Samples.begin() + 2 * A, Source.Samples.begin() + 2 * CutStart);
  Want.insert(Want.end(), Source.Samples.begin() + 2 * (CutStart + CutLength), Source.Samples.begin() + 2 * B);
  const auto& P = Played.Samples;
  auto At = std::search(P.begin(), P.end(), Want.begin(), Want.begin() + 2048);
  ASSERT_NE(At, P.end()) << "the range's start was not played";
  ASSERT_GE(size_t(P.end() - At), Want.size());
  EXPECT_TRUE(std::equal(Want.begin(), Want.end(), At)) << "the played samples are not the range less its cut";
}

// With Loop on and playback restarted inside the range (as a cue key, Rewind or a scrub
// does), the sound goes on at the restart point after the range's end, where the locator
// goes: played through the file device, the range's last samples are followed by those at
// the restart point.
TEST_F(CutterPlayPeer, AfterARestartTheLoopPlaysFromWhereTheLocatorGoes) {
  const std::string Src = Path("src.wav");
  ASSERT_EQ(apptest::Run("sox -D -V1 -r 44100 -n -b 16 -c 2 " + Quote(Src) + " synth 2 whitenoise vol 0.5"), 0);
  const int32_t A = 4410, B = 30870, P = 22050;
  TWatchdog Watchdog;
  Load(Src, A, B);
  Form->SetPitch(0);
  Form->btnLoop->SetDown(true);
  Form->btnPlayClick(nullptr);
  ASSERT_TRUE(Form->btnPlay->Down());
  for (int I = 0; I < 500 && Form->LocatorPanel->Locator() < A + 2205; ++I) DelayMs(10, true);
  Form->RestartAt(P);
  // Rounds of the loop P..B.
  int32_t Loops = 0, Last = P;
  for (int I = 0; I < 3000 && Loops < 3; ++I) {
    DelayMs(10, true);
    const int32_t Now = Form->LocatorPanel->Locator();
    Loops += Now < Last;
    Last = Now;
  }
  ASSERT_EQ(Loops, 3) << "the locator did not loop";
  DelayMs(300, true);
  Form->btnStopClick(nullptr);
  for (int I = 0; I < 500 && Form->btnPlay->Down(); ++I) DelayMs(10, true);
  Form.reset();

  const soundtest::TWave Played = soundtest::LargestWave(Path("out"));
  const soundtest::TWave Source = soundtest::ReadWave(Src);
  const auto& S = Source.Samples;
  const auto& W = Played.Samples;
  const std::vector<int16_t> End(S.begin() + 2 * (B - 1024), S.begin() + 2 * B);
  // What follows each time the range's end was heard: the first may be the range's start
  // (buffered before the restart), every later one is the restart point.
  std::vector<std::string> Next;
  for (auto At = std::search(W.begin(), W.end(), End.begin(), End.end()); At != W.end();
       At = std::search(At + 1, W.end(), End.begin(), End.end())) {
    const auto After = At + std::ptrdiff_t(End.size());
    if (W.end() - After < 2048) break;
    Next.push_back(std::equal(After, After + 2048, S.begin() + 2 * P)   ? "P"
                   : std::equal(After, After + 2048, S.begin() + 2 * A) ? "A"
                                                                        : "?");
  }
  ASSERT_GE(Next.size(), 2u) << "the loop's end was not heard twice";
  for (size_t I = 1; I < Next.size(); ++I) EXPECT_EQ(Next[I], "P") << "after the range's end, time " << I;
}

}  // namespace
