// The record panel on the file device at virtual time, recording the mix through the
// "mix:" input: a WAV take equals the master file's span sample for sample and holds the
// deck's tone (sox); the buttons and the lamp through monitoring, recording and stopping;
// voice activation at the first loud buffer; a cancelled save deletes the take; a missing
// record folder is made, and one that cannot be is named in the box.
#include <cstdio>

#include "RecorderTestSupport.h"
#include "controls/MMBmpBtn.h"
#include "controls/MMBmpEx.h"
#include "devices/MMWavIn.h"
#include "displays/MMLevel.h"
#include "engine/MMEngine.h"
#include "titles/Global.h"

namespace {

std::string RecShell(const std::string& Command) {
  std::string Out;
  if (FILE* P = popen(Command.c_str(), "r")) {
    char Buffer[512];
    while (fgets(Buffer, sizeof Buffer, P)) Out += Buffer;
    pclose(P);
  }
  return Out;
}

class RecorderMix : public maintest::RecorderFixture {
 protected:
  void PrepareSound() override { UseFileDevice(2); }
  bool Save(std::string& Name) override {
    if (Answer.empty()) return false;
    Name = Answer;
    return true;
  }
  // Monitor, record and stop enabled; the lamp visible, and its glyph.
  std::string State() {
    std::string S;
    for (const char* N : {"btnRecordMonitor", "btnRecord", "btnRecordStop"})
      S += dynamic_cast<TControl*>(Form->FindComponent(N))->Enabled() ? "1" : "0";
    auto* L = dynamic_cast<TMMBitmapListImage*>(Form->FindComponent("ledRecordState"));
    return S + " " + (L->Visible() ? "visible " : "hidden ") + std::to_string(L->GlyphIndex());
  }
  void PlayTitle(double Seconds) {
    SetList(0, {Line(Title("a.wav", Seconds, 440))});
    ASSERT_TRUE(Form->Services->LoadPlayer(0, 0));
    ASSERT_TRUE(Form->Desk->Decks[0]->TogglePlay());
  }
  std::string Answer;
};

TEST_F(RecorderMix, ATakeOfTheMixIsTheMasterFilesSpan) {
  EXPECT_EQ(State(), "110 hidden 0") << "idle";
  PlayTitle(6);
  Run(500);
  Form->Desk->Recorder->RecordClick(nullptr);
  EXPECT_EQ(State(), "001 visible 1") << "recording";
  // Meanwhile the display tick shows the input on the record level bars.
  auto* Left = dynamic_cast<TMMLevel*>(Form->FindComponent("Level_L_Record"));
  auto* Right = dynamic_cast<TMMLevel*>(Form->FindComponent("Level_R_Record"));
  ASSERT_TRUE(Left && Right);
  int32_t Shown[2] = {0, 0};
  for (int32_t K = 0; K < 40; ++K) {
    Run(50);
    Form->Desk->Recorder->DisplayTick();
    Shown[0] = std::max(Shown[0], Left->GetValue());
    Shown[1] = std::max(Shown[1], Right->GetValue());
  }
  EXPECT_GT(Shown[0], 0) << "the left record level";
  EXPECT_GT(Shown[1], 0) << "the right record level";
  Answer = FFolder / "take1.wav";
  Form->Desk->Recorder->RecordStopClick(nullptr);
  EXPECT_EQ(State(), "110 hidden 0") << "idle again";
  ASSERT_EQ(Dialogs.size(), 1u);
  EXPECT_EQ(Dialogs[0], RecordPath + "|Record.wav|Wave Files (*.wav)|*.wav|wav");
  EXPECT_TRUE(std::filesystem::is_empty(RecordPath)) << "the temporary take was moved";
  for (TVIRurerEngine* E :
       {Form->Desk->Mixer->PlayerEngine1, Form->Desk->Mixer->PlayerEngine2, Form->Desk->Mixer->RipperEngine})
    E->Close();

  const soundtest::TWave Take = soundtest::ReadWave(Answer);
  const soundtest::TWave Master = soundtest::LargestWave(FFolder / "out");
  ASSERT_EQ(Take.Channels, 2);
  ASSERT_EQ(Take.Rate, 44100);
  EXPECT_GT(Take.Frames(), 44100 * 18 / 10);
  EXPECT_LT(Take.Frames(), 44100 * 22 / 10);
  ASSERT_EQ(Master.Channels, 2);
  // The take sits in the master file at one place, whole.
  int64_t At = -1;
  for (int64_t F = 0; F + Take.Frames() <= Master.Frames() && At < 0; ++F)
    if (std::equal(Take.Samples.begin(), Take.Samples.end(), Master.Samples.begin() + 2 * F)) At = F;
  EXPECT_GE(At, 44100 * 4 / 10) << "the take is the master's span from the record press";
  // sox hears the deck's tone in it.
  const std::string Stat = RecShell("sox " + Answer + " -n remix 1 stat 2>&1");
  const size_t K = Stat.find("Rough   frequency:");
  ASSERT_NE(K, std::string::npos) << Stat;
  EXPECT_NEAR(std::stod(Stat.substr(K + 18)), 440, 10) << Stat;
}

TEST_F(RecorderMix, MonitoringVoiceActivationAndACancelledSave) {
  // Monitoring keeps nothing: no question, and the temporary take goes.
  Form->Desk->Recorder->RecordMonitorClick(nullptr);
  EXPECT_EQ(State(), "011 visible 0") << "monitoring";
  Run(300);
  Form->Desk->Recorder->RecordStopClick(nullptr);
  EXPECT_TRUE(Dialogs.empty());
  EXPECT_TRUE(std::filesystem::is_empty(RecordPath));

  // With voice activation, silence keeps monitoring; the deck's tone starts the recording.
  Form->Desk->Recorder->SetVoiceActivated(true);
  EXPECT_EQ(dynamic_cast<TMMBitmapListImage*>(Form->FindComponent("ledVoiceActivated"))->GlyphIndex(), 1);
  Form->Desk->Recorder->RecordMonitorClick(nullptr);
  Run(500);
  EXPECT_FALSE(Form->Desk->Recorder->RecordingOn) << "silence";
  PlayTitle(3);
  Run(1000);
  EXPECT_TRUE(Form->Desk->Recorder->RecordingOn) << "the first loud buffer";
  EXPECT_EQ(State(), "001 visible 1");
  // Cancelled: the take is deleted.
  Form->Desk->Recorder->RecordStopClick(nullptr);
  EXPECT_EQ(Dialogs.size(), 1u);
  EXPECT_TRUE(std::filesystem::is_empty(RecordPath));
  EXPECT_EQ(State(), "110 hidden 0");
}

TEST_F(RecorderMix, AMissingRecordFolderIsMadeOneThatCannotBeIsNamed) {
  // A first start: the default record folder does not exist yet; it is made and the take
  // recorded into it.
  RecordPath = FFolder / "DATA/FILES";
  Form->Desk->Recorder->RecordClick(nullptr);
  EXPECT_TRUE(Form->Desk->Recorder->RecordingOn);
  EXPECT_TRUE(std::filesystem::is_directory(RecordPath));
  EXPECT_TRUE(Messages.empty()) << Messages.front();
  Run(500);
  Answer = FFolder / "first.wav";
  Form->Desk->Recorder->RecordStopClick(nullptr);
  EXPECT_GT(soundtest::ReadWave(Answer).Frames(), 0);
  // A file where the folder should be: nothing starts, the box names the folder and why.
  FILE* Blocker = std::fopen((FFolder / "blocked").c_str(), "w");
  ASSERT_NE(Blocker, nullptr);
  std::fclose(Blocker);
  RecordPath = FFolder / "blocked/FILES";
  for (void (TMainRecorder::*Click)(TObject*) : {&TMainRecorder::RecordClick, &TMainRecorder::RecordMonitorClick}) {
    Messages.clear();
    (Form->Desk->Recorder.get()->*Click)(nullptr);
    EXPECT_EQ(State(), "110 hidden 0") << "idle";
    EXPECT_FALSE(Form->Desk->Recorder->RecordingOn);
    EXPECT_FALSE(Form->Desk->Recorder->WaveIn->IsOpen());
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].rfind("Unable to start recording !\n" + RecordPath + ": ", 0), 0u) << Messages[0];
    EXPECT_GT(Messages[0].size(), ("Unable to start recording !\n" + RecordPath + ": ").size()) << "the reason";
  }
}

}  // namespace

namespace {

TEST_F(RecorderMix, AnMp3TakeInTheStoredFormat) {
  ASSERT_TRUE(Form->Desk->Recorder->EncoderAvailable) << "the layer-3 encoder";
  EncoderFormat = std::make_unique<TEncoderFormat>(TEncoderFormat{44100, 2, 128000});
  Form->Desk->Recorder->menRecordingFormatClick(Form->FindComponent("menRecordMP3"));
  ASSERT_EQ(Form->Desk->Recorder->Format, 1);
  PlayTitle(6);
  Run(300);
  Form->Desk->Recorder->RecordClick(nullptr);
  Run(3000);
  Answer = FFolder / "take1.mp3";
  Form->Desk->Recorder->RecordStopClick(nullptr);
  ASSERT_EQ(Dialogs.size(), 1u);
  EXPECT_EQ(Dialogs[0], RecordPath + "|Record.mp3|MP3 Files (*.mp3)|*.mp3|mp3");
  EXPECT_EQ(
      RecShell("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,bit_rate -of csv=p=0 " + Answer),
      "mp3,44100,2,128000\n");
  ASSERT_EQ(RecShell("mpg123 -q -w " + (FFolder / "take1.wav") + " " + Answer + " 2>&1; echo $?"), "0\n");
  const std::string Stat = RecShell("sox " + (FFolder / "take1.wav") + " -n remix 1 stat 2>&1");
  const size_t K = Stat.find("Rough   frequency:");
  ASSERT_NE(K, std::string::npos) << Stat;
  EXPECT_NEAR(std::stod(Stat.substr(K + 18)), 440, 10) << Stat;
  EncoderFormat.reset();
}

}  // namespace
