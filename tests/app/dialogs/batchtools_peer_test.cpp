// The decode and normalise batches on titles made by sox and lame, on virtual time: the
// WAVs written equal mpg123's decoding, the targets' names, a cancel and a write error
// that leave an existing file whole and no temporary behind, sources that cannot be
// decoded skipped, a batch that cannot start ending by itself, the levels measured into
// the records with the batch percentage of long lists; and the windows around the jobs:
// what they show while a batch runs and when it ends, the keys that cancel, and the
// normalise window's auto-start.
#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

#include "DialogTestSupport.h"
#include "RegionTestSupport.h"
#include "base/Clock.h"
#include "controls/MMBmpBtn.h"
#include "controls/MMEGauge.h"
#include "controls/MMLblEx.h"
#include "core/MMUtils.h"
#include "dialogs/BatchForms.h"
#include "dialogs/Decode.h"
#include "dialogs/Normalize.h"
#include "platform/win/kernel_support.h"
#include "reg/VIRurerReg.h"
#include "rtl/LittleEndian.h"
#include "titles/TitleInfo.h"
#include "wave/VIRurer.h"

namespace {

using apptest::Quote;

std::string ListLine(const std::string& Path) {
  TAudioFileInfo info;
  InitFileInfo(info);
  info.FileName = Path;
  return FileInfoToListLine(info);
}

// The data chunk of a RIFF WAVE file.
std::string WavData(const std::string& Path) {
  const std::string f = ReadWholeFile(Path);
  for (size_t at = 12; at + 8 <= f.size();) {
    const uint32_t size = GetLE32(reinterpret_cast<const uint8_t*>(f.data() + at + 4));
    if (f.compare(at, 4, "data") == 0) return f.substr(at + 8, size);
    at += 8 + size + (size & 1);
  }
  return "";
}

class BatchTools : public apptest::TAppTest {
 protected:
  void SetUp() override {
    TAppTest::SetUp();
    RegisterAudioFileClasses();
  }
  std::string Sox(const std::string& Name, const std::string& Args) {
    const std::string out = Path(Name);
    EXPECT_EQ(apptest::Run("sox -D -n -r 44100 -c 2 -b 16 " + Quote(out) + " " + Args), 0);
    return out;
  }
  std::string Lame(const std::string& Name, const std::string& Args) {
    const std::string wav = Sox(Name + ".src.wav", Args), mp3 = Path(Name);
    EXPECT_EQ(apptest::Run("lame --quiet -b 128 " + Quote(wav) + " " + Quote(mp3)), 0);
    std::filesystem::remove(wav);
    return mp3;
  }
  // Runs the batch to its end on virtual time; its ModalResult.
  int32_t Run(TBatchJob& Job, const std::function<void()>& EachTick = {}) {
    Job.Start();
    for (int i = 0; i < 200000 && Job.ModalResult() == 0; ++i) {
      if (EachTick) EachTick();
      DelayMs(10, true);
    }
    return Job.ModalResult();
  }
  TWatchdog FWatchdog{300};
  TVirtualClock FClock;
};

TEST_F(BatchTools, DecodesEachTitleAsMpg123Does) {
  const std::string a = Lame("Song.mp3", "synth 3 sine 440 sine 660 vol 0.5");
  const std::string b = Lame("Other.mp3", "synth 2 square 220 vol 0.3");
  const std::string out = Path("Out");
  std::filesystem::create_directories(out);
  TDecodeJob job(nullptr);
  job.Folder = out;
  job.Lines = {ListLine(a), ListLine(Path("gone.mp3")), ListLine(b)};
  std::vector<std::string> titles;
  std::vector<int32_t> gauge;
  job.OnTitle = [&](const std::string& Name) { titles.push_back(Name); };
  job.OnProgress = [&](int32_t Percent) { gauge.push_back(Percent); };
  EXPECT_EQ(Run(job), mrBatchDone);
  EXPECT_FALSE(job.WriteError());
  EXPECT_EQ(titles.front(), "Song.mp3");
  EXPECT_EQ(titles.back(), "Other.mp3");
  EXPECT_FALSE(FileExists(out + "/gone.wav")) << "the missing title is skipped";
  // The first title's gauge rises to its end before the next title starts at 0.
  ASSERT_GE(gauge.size(), 2u);
  const auto next = std::find(gauge.begin() + 1, gauge.end(), 0);
  EXPECT_TRUE(std::is_sorted(gauge.begin(), next));
  EXPECT_EQ(*(next - 1), 100);
  for (const std::string& mp3 : {a, b}) {
    const std::string wav = DecodeTargetName(out, mp3);
    ASSERT_TRUE(FileExists(wav)) << wav;
    // Every frame decoded, the encoder's delay and padding kept, as mpg123 without gapless.
    ASSERT_EQ(apptest::Run("mpg123 -q --no-gapless -w " + Quote(Path("ref.wav")) + " " + Quote(mp3)), 0);
    std::string ours = WavData(wav);
    const std::string ref = WavData(Path("ref.wav"));
    // The audio file delivers lame's information frame as one frame of silence, which
    // mpg123 leaves out; the samples after it must agree.
    ASSERT_TRUE(ours.size() == ref.size() || ours.size() == ref.size() + 1152 * 4) << mp3;
    EXPECT_EQ(ours.find_first_not_of(std::string(1, '\0')) >= ours.size() - ref.size(), true) << mp3;
    ours.erase(0, ours.size() - ref.size());
    int32_t worst = 0;
    for (size_t i = 0; i + 1 < ours.size(); i += 2)
      worst = std::max(worst, std::abs(int16_t(GetLE16(reinterpret_cast<const uint8_t*>(ours.data() + i))) -
                                       int16_t(GetLE16(reinterpret_cast<const uint8_t*>(ref.data() + i)))));
    EXPECT_LE(worst, 1) << mp3;
    EXPECT_EQ(apptest::Output("soxi -r " + Quote(wav)), "44100\n");
  }
  EXPECT_EQ(DecodeTargetName(out, "/x/Song.mp3"), out + "/Song.wav");
  EXPECT_EQ(DecodeTargetName(out + "/", "/x/Song.mp3"), out + "/Song.wav");
}

TEST_F(BatchTools, ACancelOrAFullDiskLeavesAnExistingTargetWhole) {
  const std::string mp3 = Lame("Long.mp3", "synth 20 sine 300");
  const std::string out = Path("Out");
  std::filesystem::create_directories(out);
  const std::string target = out + "/Long.wav";
  WriteWholeFile(target, "the user's own file");
  const auto listing = [&] {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(out)) names.push_back(e.path().filename().string());
    return names;
  };
  {
    TDecodeJob job(nullptr);
    job.Folder = out;
    job.Lines = {ListLine(mp3)};
    // Cancelled while the gauge shows the title under way.
    job.OnProgress = [&](int32_t Percent) {
      if (Percent > 0) job.Cancel();
    };
    EXPECT_EQ(Run(job), mrBatchFailed);
  }
  EXPECT_EQ(ReadWholeFile(target), "the user's own file");
  EXPECT_EQ(listing(), std::vector<std::string>{"Long.wav"});

  EXPECT_TRUE(regiontest::FailsOnFullDisk(200000, [&] {
    TDecodeJob job(nullptr);
    job.Folder = out;
    job.Lines = {ListLine(mp3)};
    return !(Run(job) == mrBatchFailed && job.WriteError());
  })) << "a full disk ends the batch with its message";
  EXPECT_EQ(ReadWholeFile(target), "the user's own file");
  EXPECT_EQ(listing(), std::vector<std::string>{"Long.wav"});
}

TEST_F(BatchTools, ABatchThatCannotStartEndsByItself) {
  const std::string wav = Sox("In.wav", "synth 1 sine 440");
  const std::string before = ReadWholeFile(wav);
  // A file where the folder should be: nothing can be created in it (whoever runs the test).
  const std::string locked = Path("locked");
  WriteWholeFile(locked, "x");
  struct {
    const char* Label;
    std::vector<std::string> Lines;
    std::string Folder;
  } cases[] = {
      {"every title missing", {ListLine(Path("a.mp3")), ListLine(Path("b.mp3"))}, Folder},
      {"a WAV into its own folder", {ListLine(wav)}, Folder},
      {"a folder that cannot be made", {ListLine(wav)}, locked},
  };
  for (const auto& c : cases) {
    TDecodeJob job(nullptr);
    job.Folder = c.Folder;
    job.Lines = c.Lines;
    int32_t lastGauge = -1;
    job.OnProgress = [&](int32_t Percent) { lastGauge = Percent; };
    EXPECT_EQ(Run(job), mrBatchFailed) << c.Label;
    EXPECT_EQ(lastGauge, 100) << c.Label;
  }
  EXPECT_EQ(ReadWholeFile(wav), before);
}

TEST_F(BatchTools, NormaliseMeasuresEachTitle) {
  std::vector<std::string> files;
  for (int i = 0; i < 10; ++i)
    files.push_back(
        Sox("t" + std::to_string(i) + ".wav", "synth 1 square 100 vol 0." + std::to_string(1 + i % 7) + " pad 0 0.5"));
  files[3] = Path("missing.wav");
  std::vector<TLevelStats> stats(files.size());
  TNormalizeJob job(nullptr);
  for (size_t i = 0; i < files.size(); ++i) {
    job.Lines.push_back(ListLine(files[i]));
    job.Stats.push_back(&stats[i]);
  }
  std::vector<std::string> percents;
  job.OnBatchPercent = [&](const std::string& Text) { percents.push_back(Text); };
  EXPECT_EQ(Run(job), mrBatchDone);
  EXPECT_EQ(percents,
            (std::vector<std::string>{"0 %", "10 %", "20 %", "40 %", "50 %", "60 %", "70 %", "80 %", "90 %"}));
  for (size_t i = 0; i < files.size(); ++i) {
    if (i == 3) {
      EXPECT_EQ(stats[i].Peak, -1) << "a missing title keeps its record";
      continue;
    }
    const std::string data = WavData(files[i]);
    int32_t peak = 0;
    for (size_t k = 0; k + 1 < data.size(); k += 2)
      peak = std::max(peak, std::abs(int32_t(int16_t(GetLE16(reinterpret_cast<const uint8_t*>(data.data() + k))))));
    EXPECT_EQ(stats[i].Peak, peak) << i;
    EXPECT_EQ(stats[i].Deviation, 0) << i << ": not above a minute";
    EXPECT_NEAR(stats[i].SilenceStart, 1000, 1) << i;
  }
  // Nine titles show no percentage; a list of missing titles ends by itself as done.
  TNormalizeJob nine(nullptr);
  for (int i = 0; i < 9; ++i) nine.Lines.push_back(ListLine(files[0]));
  percents.clear();
  nine.OnBatchPercent = [&](const std::string& Text) { percents.push_back(Text); };
  EXPECT_EQ(Run(nine), mrBatchDone);
  EXPECT_TRUE(percents.empty());
  TNormalizeJob none(nullptr);
  none.Lines = {ListLine(Path("x.wav"))};
  EXPECT_EQ(Run(none), mrBatchDone);
}

// On the real clock: a two-minute MP3 through each batch. The gauge follows the trigger's
// thread, and a cancel pressed after a few reports ends the batch within 100 ms, with
// nothing written and the record untouched.
class BatchToolsOnTheClock : public apptest::TAppTest {
 protected:
  void SetUp() override {
    TAppTest::SetUp();
    RegisterAudioFileClasses();
  }
  TWatchdog FWatchdog{300};
};

TEST_F(BatchToolsOnTheClock, ACancelIsAnsweredWithinATenthOfASecond) {
  const std::string wav = Path("Long.src.wav"), mp3 = Path("Long.mp3"), out = Path("Out");
  ASSERT_EQ(apptest::Run("sox -D -n -r 44100 -c 2 -b 16 " + Quote(wav) + " synth 120 sine 300 vol 0.5"), 0);
  ASSERT_EQ(apptest::Run("lame --quiet -b 128 " + Quote(wav) + " " + Quote(mp3)), 0);
  std::filesystem::create_directories(out);
  using Ms = std::chrono::duration<double, std::milli>;
  for (const bool decode : {true, false}) {
    SCOPED_TRACE(decode ? "decode" : "normalise");
    // The answer's time is the clock's: a machine busy with other work may hold the batch's
    // thread off the processor for a moment now and then. The quickest of three batches
    // shows whether the cancel is answered at the next block; one that waited for the
    // title's end (seconds) fails all three.
    double quickest = 1e9;
    for (int attempt = 0; attempt < 3 && quickest >= 100; ++attempt) {
      TLevelStats stats;
      std::unique_ptr<TBatchJob> job;
      if (decode) {
        auto* d = new TDecodeJob(nullptr);
        d->Folder = out;
        job.reset(d);
      } else {
        auto* n = new TNormalizeJob(nullptr);
        n->Stats = {&stats};
        job.reset(n);
      }
      job->Lines = {ListLine(mp3)};
      std::vector<int32_t> gauge;
      std::chrono::steady_clock::time_point pressed;
      job->OnProgress = [&](int32_t Percent) {
        gauge.push_back(Percent);
        if (gauge.size() == 4) {
          pressed = std::chrono::steady_clock::now();
          job->Cancel();
        }
      };
      job->Start();
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (job->ModalResult() == 0 && std::chrono::steady_clock::now() < end) DelayMs(1, true);
      const auto answered = std::chrono::steady_clock::now();
      ASSERT_EQ(job->ModalResult(), mrBatchFailed);
      ASSERT_GE(gauge.size(), 4u);
      quickest = std::min(quickest, Ms(answered - pressed).count());
      EXPECT_TRUE(std::is_sorted(gauge.begin(), gauge.end()));
      EXPECT_GT(gauge.back(), 0) << "the gauge moved";
      EXPECT_LT(gauge.back(), 100) << "the cancel came before the end";
      EXPECT_TRUE(std::filesystem::is_empty(out));
      EXPECT_EQ(stats.Peak, -1);
    }
    EXPECT_LT(quickest, 100);
  }
}

// The windows around the jobs: the program's skins and a host for the title bar.
class BatchWindows : public BatchTools {
 protected:
  void SetUp() override {
    BatchTools::SetUp();
    ASSERT_TRUE(vcltest::StartPresentationOnce("headless"));
    dialogtest::UseProgramSkins();
    SetDialogHost(&Host);
  }
  void TearDown() override {
    SetDialogHost(nullptr);
    vcltest::Pump();
    BatchTools::TearDown();
  }
  // Shows the window's batch and runs it to its end; EachTick runs between the steps.
  int32_t Run(TBatchToolForm& Form, const std::function<void()>& EachTick = {}) {
    Form.Show();
    for (int i = 0; i < 200000 && Form.ModalResult() == 0; ++i) {
      if (EachTick) EachTick();
      DelayMs(10, true);
    }
    return Form.ModalResult();
  }
  dialogtest::THost Host;
};

TEST_F(BatchWindows, TheDecodeWindowShowsTheTitleAndItsProgress) {
  const std::string wav = Sox("Song.wav", "synth 3 sine 440");
  const std::string out = Path("Out");
  std::filesystem::create_directories(out);
  TDecodeForm form(nullptr);
  EXPECT_EQ(form.Caption(), "Decode");
  form.Job->Folder = out;
  form.Job->Lines = {ListLine(wav)};
  std::string title;
  bool cancelEnabled = false;
  EXPECT_EQ(Run(form,
                [&] {
                  if (form.Label1->Visible()) title = form.Label1->Caption();
                  cancelEnabled = cancelEnabled || form.btnCancel->Enabled();
                }),
            mrOk);
  EXPECT_EQ(title, "Song.wav");
  EXPECT_TRUE(cancelEnabled);
  EXPECT_GE(form.Gauge->Progress(), 90) << "the gauge followed the title to its end";
  EXPECT_TRUE(std::filesystem::exists(out + "/Song.wav"));
  // The end: the title and the gauge hidden, Cancel disabled.
  EXPECT_FALSE(form.Label1->Visible());
  EXPECT_FALSE(form.Gauge->Visible());
  EXPECT_FALSE(form.btnCancel->Enabled());
}

TEST_F(BatchWindows, CtrlBreakEnterAndEscapeCancel) {
  const std::string wav = Sox("Long.wav", "synth 30 sine 300");
  const std::string out = Path("Out");
  std::filesystem::create_directories(out);
  for (WORD key : {WORD(VK_CANCEL), WORD(VK_RETURN), WORD(VK_ESCAPE)}) {
    TDecodeForm form(nullptr);
    form.Job->Folder = out;
    form.Job->Lines = {ListLine(wav)};
    // The key comes while the gauge shows the title under way.
    WORD swallowed = key;
    const auto shown = form.Job->OnProgress;
    form.Job->OnProgress = [&](int32_t Percent) {
      shown(Percent);
      if (Percent > 0 && swallowed) form.FormKeyDown(&form, swallowed, TShiftState{});
    };
    EXPECT_EQ(Run(form), mrCancel) << key;
    EXPECT_EQ(swallowed, 0) << key;
    EXPECT_FALSE(std::filesystem::exists(out + "/Long.wav")) << key;
  }
}

TEST_F(BatchWindows, TheNormaliseWindowShowsTheBatchPercentOfLongLists) {
  const std::string wav = Sox("Short.wav", "synth 0.2 sine 440");
  for (size_t count : {9u, 10u}) {
    TNormalizeForm form(nullptr);
    EXPECT_EQ(form.Caption(), "Normalize");
    std::vector<TLevelStats> stats(count);
    for (size_t i = 0; i < count; ++i) {
      form.Job->Lines.push_back(ListLine(wav));
      form.Job->Stats.push_back(&stats[i]);
    }
    std::vector<std::string> shown;
    EXPECT_EQ(Run(form,
                  [&] {
                    if (form.Label2->Visible() && (shown.empty() || shown.back() != form.Label2->Caption()))
                      shown.push_back(form.Label2->Caption());
                  }),
              mrOk);
    if (count == 9) {
      EXPECT_TRUE(shown.empty());
    } else {
      ASSERT_FALSE(shown.empty());
      EXPECT_EQ(shown.front(), "0 %");
      EXPECT_TRUE(form.Label2->Visible());
      EXPECT_EQ(form.Label2->Caption(), "90 %") << "the last title's share";
    }
    EXPECT_GT(stats.back().Peak, 0) << count;
  }
}

TEST_F(BatchWindows, WithoutAutoStartTheNormaliseWindowWaits) {
  const std::string wav = Sox("Short.wav", "synth 0.2 sine 440");
  TNormalizeForm form(nullptr);
  TLevelStats stats;
  form.Job->Lines = {ListLine(wav)};
  form.Job->Stats = {&stats};
  form.AutoStart = false;
  form.Show();
  DelayMs(100, true);
  EXPECT_FALSE(form.Job->Running());
  EXPECT_EQ(form.ModalResult(), 0);
  EXPECT_EQ(stats.Peak, -1);
  form.Hide();
  form.AutoStart = true;
  EXPECT_EQ(Run(form), mrOk);
  EXPECT_GT(stats.Peak, 0);
}

}  // namespace
