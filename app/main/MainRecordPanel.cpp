// The record panel on the window: the recorder bound to it (its buttons and sliders are
// the recorder's), and the main menu's recorder entries.
#include "Main.h"
#include "Recorder.h"
#include "controls/MMCtrl.h"
#include "devices/MMWavIn.h"
#include "engine/MMEngine.h"
#include "titles/Settings.h"
#include "vcl/Menus.h"
#include "winmm/MMDevices.h"

void TMainForm::BindRecorder() {
  Desk->Recorder->Bind(this);
  if (auto* P = dynamic_cast<TControl*>(FindComponent("RecordPanel"))) P->SetVisible(false);
}

bool TMainForm::PlayingTitle(std::string& Title) {
  for (int32_t D = 0; D < 2; ++D)
    if (Desk->Decks[D]->Channel() && Desk->Decks[D]->Plays()) {
      Title = Desk->Decks[D]->TitleText();
      return true;
    }
  return false;
}

TForm* TMainForm::NewPlugInWindow() { return MakePlugInForm ? MakePlugInForm(this) : nullptr; }

// The input the user chose; until one is chosen, the mix of what player A plays out where
// the sound layer offers it: a take of silence is never what a fresh setup means.
int32_t TMainForm::RecordInput() {
  if (AppSettings.RecordDevice >= 0) return AppSettings.RecordDevice;
  const std::string Output = PlayerEngine1 ? PlayerEngine1->ProductName() : std::string();
  if (Output.empty()) return 0;
  // The inputs as the input will open them, not as the menu listed them.
  const UINT Count = waveInGetNumDevs();
  for (UINT K = 0; K < Count; ++K) {
    std::string Name;
    if (GetWaveInDeviceName(TMMDeviceId(K), Name) && Name == "Mix " + Output) return int32_t(K);
  }
  return 0;
}

// The main menu's recorder entries, shown when it opens on the record panel: the input
// devices (a radio item each, made with the window's menus) and the formats, then a
// separator.
void TMainForm::BuildRecorderMenu(TMenuItem* Root) {
  auto* Devices = new TCoolMenuItem(this);
  Devices->SetName("menRecordingDevice");
  Devices->SetCaption("Recording Device");
  Root->Add(Devices);
  auto* Formats = new TCoolMenuItem(this);
  Formats->SetName("menRecordingFormat");
  Formats->SetCaption("Recording Format");
  Root->Add(Formats);
  const char* Captions[4] = {"WAV", "MP3", "Streaming", "Visualization"};
  for (int32_t K = 0; K < 4; ++K) {
    auto* M = new TCoolMenuItem(this);
    M->SetName(RecordFormatEntries[K]);
    M->SetCaption(Captions[K]);
    M->SetTag(K);
    M->SetChecked(K == Desk->Recorder->Format);
    // MP3 and streaming need the encoder.
    M->SetVisible((K != 1 && K != 2) || Desk->Recorder->EncoderAvailable);
    M->OnClick = TNotifyEvent(this, &TMainForm::menRecordingFormatClick);
    Formats->Add(M);
  }
  auto* Separator = new TCoolMenuItem(this);
  Separator->SetCaption("-");
  Root->Add(Separator);
}

// The input opens on the chosen device the next time it starts; the mixer sliders take
// that device's lines at once.
void TMainForm::menRecordingDeviceClick(TObject* Sender) {
  auto* C = dynamic_cast<TComponent*>(Sender);
  if (!C) return;
  AppSettings.RecordDevice = int32_t(C->Tag());
  BindMixerLines(AppSettings.RecordDevice);
}

void TMainForm::menRecordingFormatClick(TObject* Sender) {
  auto* C = dynamic_cast<TComponent*>(Sender);
  if (!C) return;
  Desk->Recorder->SetRecordingFormat(int32_t(C->Tag()), true);
  Desk->Recorder->ShowFormatWindow(int32_t(C->Tag()));
}
