// The recorder: its chain, the formats with the streaming and plug-in windows, monitoring
// and recording, voice activation, the record time, and the take saved or deleted when
// the input closes.
#include "Recorder.h"

#include <algorithm>

#include "MainRules.h"
#include "RecorderTakes.h"
#include "controls/MMBmpBtn.h"
#include "controls/MMBmpEx.h"
#include "controls/MMBmpLED.h"
#include "controls/MMCtrl.h"
#include "core/MMUtils.h"
#include "devices/BinFile.h"
#include "devices/MMConect.h"
#include "devices/MMRingBf.h"
#include "devices/MMVolume.h"
#include "devices/MMWavIn.h"
#include "displays/MMLevel.h"
#include "displays/MMPlugIn.h"
#include "mpeg/dll/QuilletDLL.h"
#include "remote/Shout.h"
#include "titles/Global.h"
#include "titles/Localize.h"
#include "titles/Settings.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Menus.h"
#include "wave/MMPCMSup.h"
#include "win/Log.h"
#include "win/WinMath.h"

namespace {

// Stops a recording that the file ended (a full disk) once the file's call has returned:
// that call runs for the ring buffer's thread, for which closing the input waits.
class TRecStopTimer : public TTimer {
 public:
  TRecStopTimer(TComponent* Owner, TMainRecorder& Recorder) : TTimer(Owner), FRecorder(Recorder) {
    SetName("RecStopTimer");
    SetEnabled(false);
    SetInterval(1);
    SetOnTimer(TNotifyEvent(this, &TRecStopTimer::StopNow));
  }
  void StopNow(TObject*) {
    SetEnabled(false);
    FRecorder.StopRecording();
  }

 private:
  TMainRecorder& FRecorder;
};

// The stored MP3 format record as the file's encoder parameters.
void TakeMP3Format(TMMBinaryFile* File) {
  if (!EncoderFormat) return;
  File->EncoderFormat().SampleRate = EncoderFormat->SampleRate;
  File->EncoderFormat().Channels = EncoderFormat->Channels;
  File->EncoderFormat().Bitrate = EncoderFormat->BitRate;
}

// The longest wait for a close that the input finishes after its current buffer.
constexpr int32_t CloseWaitMs = 2000;

}  // namespace

TMainRecorder::~TMainRecorder() {
  if (!WaveIn) return;
  WaveIn->OnStop = nullptr;
  WaveIn->OnClose = nullptr;
  WaveIn->OnBufferReady = nullptr;
  RecFile->OnClose = nullptr;
  StreamingPlug->OnBufferReady = nullptr;
  VISPlugin->OnPlugInActivate = nullptr;
  VISPlugin->OnPlugInQuit = nullptr;
}

void TMainRecorder::Bind(TComponent* Owner) {
  FOwner = Owner;
  WaveIn = new TMMWaveIn(Owner);
  WaveIn->SetName("WaveIn");
  WaveIn->SetCallBackMode(cmThread);
  WaveIn->SetDeviceID(InvalidId);
  WaveIn->SetNumBuffers(80);
  WaveIn->SetMode(mStereo);
  WaveIn->SetBitLength(b16Bit);
  WaveIn->SetSampleRate(44100);
  WaveIn->SetTimeFormat(tfMillisecond);
  WaveIn->SetPriority(tpNormal);
  WaveIn->OnStop = TNotifyEvent(this, &TMainRecorder::WaveInStop);
  WaveIn->OnClose = TNotifyEvent(this, &TMainRecorder::WaveInClose);
  WaveIn->OnBufferReady = TMMBufferEvent(this, &TMainRecorder::WaveInBufferReady);
  RecVolume = new TMMVolume(Owner);
  RecVolume->SetName("RecVolume");
  RecConnector = new TMMConnector(Owner);
  RecConnector->SetName("RecConnector");
  RecConnector->SetAutoTrigger(false);
  RecConnector->SetEnterIdle(false);
  // The record level bars, left and right, show the input as the display timer
  // triggers the connector.
  const char* RecordLevels[2] = {"Level_L_Record", "Level_R_Record"};
  for (int32_t K = 0; K < 2; ++K)
    if (auto* L = dynamic_cast<TMMLevel*>(FWindow.MainComponent(RecordLevels[K]))) {
      L->SetChannel(K == 0 ? chLeft : chRight);
      RecConnector->SetLevel(K, L);
    }
  RecRingBuffer = new TMMRingBuffer(Owner);
  RecRingBuffer->SetName("RecRingBuffer");
  RecRingBuffer->SetNumBuffers(100);
  RecRingBuffer->SetBufferSize(4096);
  RecRingBuffer->SetQueueMode(qmWrite);
  RecRingBuffer->SetEnabled(false);
  RecFile = new TMMBinaryFile(Owner);
  RecFile->SetName("RecFile");
  RecFile->SetFileType(ftWAV);
  // The take is written over the empty file reserved for it: when the disk fills, what
  // was recorded is kept and offered.
  RecFile->SetKeepPartial(kpAlways);
  RecFile->OnClose = TNotifyEvent(this, &TMainRecorder::RecFileClose);
  FStopTimer = new TRecStopTimer(Owner, *this);
  StreamingPlug = new TMMDSPInterface(Owner);
  StreamingPlug->SetName("StreamingPlug");
  StreamingPlug->OnBufferReady = TMMBufferEvent(this, &TMainRecorder::StreamingPlugBufferReady);
  VISPlugin = new TMMVISPlugin(Owner);
  VISPlugin->SetName("VISPlugin");
  VISPlugin->OnPlugInActivate = TNotifyEvent(this, &TMainRecorder::VISPluginPlugInActivate);
  VISPlugin->OnPlugInQuit = TNotifyEvent(this, &TMainRecorder::VISPluginQuit);
  WaveIn->SetOutput(RecVolume);
  RecVolume->SetOutput(RecConnector);
  RecConnector->SetOutput(RecRingBuffer);
  RecRingBuffer->SetOutput(RecFile);
  LoadMP3EncoderDLL();
  EncoderAvailable = MP3EncoderBound;

  EnableButton("btnRecordStop", false);
  ShowRecordLamp(false, 0);
  ApplyRecordVolume();
  auto Click = [&](const char* Name, void (TMainRecorder::*Handler)(TObject*)) {
    if (auto* C = dynamic_cast<TControl*>(FWindow.MainComponent(Name))) C->OnClick = TNotifyEvent(this, Handler);
  };
  Click("btnRecordMonitor", &TMainRecorder::RecordMonitorClick);
  Click("btnRecord", &TMainRecorder::RecordClick);
  Click("btnRecordStop", &TMainRecorder::RecordStopClick);
  Click("btnVoiceActivated", &TMainRecorder::VoiceActivatedClick);
  Click("ledVoiceActivated", &TMainRecorder::VoiceActivatedClick);
  for (const char* Name : {"RecordVolume", "RecordPanning"})
    if (auto* S = dynamic_cast<TMMBitmapSlider*>(FWindow.MainComponent(Name)))
      S->OnChange = TNotifyEvent(this, &TMainRecorder::RecordVolumeChange);
}

void TMainRecorder::EnableButton(const char* Name, bool On) {
  if (auto* B = dynamic_cast<TMMBitmapButton*>(FWindow.MainComponent(Name))) B->SetEnabled(On);
}

void TMainRecorder::ShowRecordLamp(bool Visible, int32_t Glyph) {
  if (auto* L = dynamic_cast<TMMBitmapListImage*>(FWindow.MainComponent("ledRecordState"))) {
    if (Glyph >= 0) L->SetGlyphIndex(Glyph);
    L->SetVisible(Visible);
  }
}

bool TMainRecorder::Running() { return WaveIn && WaveIn->IsOpen(); }

// A close asked while the input's thread hands on a buffer is finished by a message to
// the input's window once that buffer is through: until then the input stays open, a new
// start is refused and the chain is still in use. The main thread takes its messages
// until the close is done.
void TMainRecorder::CloseInput() {
  WaveIn->Close();
  for (int32_t Waited = 0; WaveIn->IsOpen() && Waited < CloseWaitMs; Waited += 5) DelayMs(5, true);
  if (WaveIn->IsOpen()) LogMessage("The recording input did not close");
}

// ---------------------------------------------------------------------------------
// Formats, streaming and visualisation.

void TMainRecorder::SetRecordingFormat(int32_t F, bool Start) {
  if (F != Format) {
    switch (F) {
      case 0:
        CloseInput();
        StopStreaming();
        StopVisualization();
        RecFile->SetFileType(ftWAV);
        RecFile->SetEncodeMP3(false);
        Format = 0;
        break;
      case 1:
        if (!EncoderAvailable) break;
        CloseInput();
        StopStreaming();
        StopVisualization();
        RecFile->SetFileType(ftRAW);
        RecFile->SetEncodeMP3(true);
        TakeMP3Format(RecFile);
        Format = 1;
        break;
      case 2:
        if (!EncoderAvailable) break;
        CloseInput();
        StopVisualization();
        Format = 2;
        if (Start) StartStreaming();
        break;
      case 3:
        CloseInput();
        StopStreaming();
        Format = 3;
        if (Start) {
          StartVisualization();
          AutoStartVisRecording();
        }
        break;
      default: break;
    }
  }
  for (int32_t K = 0; K < 4; ++K)
    if (auto* M = dynamic_cast<TMenuItem*>(FWindow.MainComponent(RecordFormatEntries[K]))) M->SetChecked(K == F);
}

void TMainRecorder::StartStreaming() {
  if (Format != 2 || !EncoderAvailable) return;
  CloseInput();
  RecConnector->SetOutput(StreamingPlug);
  if (CastForm) return;
  auto* Cast = new TCastForm(FOwner, SettingsKey);
  if (auto* Window = dynamic_cast<TWinControl*>(FOwner)) Cast->SetParentWindow(Window->Handle());
  {
    std::lock_guard<TMMCriticalSection> Lock(RecordLock);
    CastForm = Cast;
  }
  std::string Title;
  if (FHost.PlayingTitle(Title)) Cast->SetTitle(Title);
}

void TMainRecorder::StopStreaming() {
  if (Format != 2) return;
  CloseInput();
  RecConnector->SetOutput(RecRingBuffer);
  TCastForm* Cast;
  {
    std::lock_guard<TMMCriticalSection> Lock(RecordLock);
    Cast = CastForm;
    CastForm = nullptr;
  }
  if (Cast) Cast->Free();
}

void TMainRecorder::StartVisualization() {
  if (Format != 3) return;
  CloseInput();
  RecConnector->SetOutput(VISPlugin);
  if (!PlugInForm && NewPlugInWindow) PlugInForm = NewPlugInWindow();
}

void TMainRecorder::StopVisualization() {
  if (Format != 3) return;
  CloseInput();
  RecConnector->SetOutput(RecRingBuffer);
  VISPlugin->FreePlugIn();
  if (PlugInForm) PlugInForm->Free();
  PlugInForm = nullptr;
}

void TMainRecorder::AutoStartVisRecording() {
  if (Format == 3 && VISPlugin->ModuleActive() && AppSettings.VisPlugInAutoExec && !RecordingOn) Record();
}

void TMainRecorder::ShowFormatWindow(int32_t F) {
  if (F == 2) {
    std::lock_guard<TMMCriticalSection> Lock(RecordLock);
    if (CastForm) {
      CastForm->Show();
      CastForm->BringToFront();
    }
  } else if (F == 3 && PlugInForm) {
    PlugInForm->Show();
    PlugInForm->BringToFront();
  }
}

// ---------------------------------------------------------------------------------
// Monitoring, recording and stopping.

bool TMainRecorder::StartRecorder() {
  RecFile->SetFileName("");
  // The take goes to a file made here for it alone; without one nothing starts.
  std::string Failure;
  const std::string Take = RecorderTempFile(RecordPath, &Failure);
  if (Take.empty()) {
    LogMessage("No recording file: " + Failure);
    ShowMainMessage(LoadLangStr(35) + "\n" + Failure, 0);
    return false;
  }
  if (Format == 0 || Format == 1) {
    RecFile->SetFileName(Take);
    if (Format == 1 && EncoderAvailable) TakeMP3Format(RecFile);
  } else {
    DeleteFile(Take.c_str());
  }
  ShowRecordLamp(true, -1);
  WaveIn->SetTag(0);
  try {
    WaveIn->SetDeviceID(FHost.RecordInput());
    WaveIn->Start();
  } catch (Exception& E) {
    LogMessage("The recording input does not start: " + E.Message());
    if (WaveIn->IsOpen()) CloseInput();
    if (!RecFile->FileName().empty()) DeleteFile(RecFile->FileName().c_str());
    ShowRecordLamp(false, 0);
    ShowMainMessage(LoadLangStr(35), 0);
    return false;
  }
  // After a start in the streaming format its window is still hidden: what is sent, and
  // the Connect button, show as the input starts.
  if (Format == 2) ShowFormatWindow(2);
  return true;
}

void TMainRecorder::Monitor() {
  if (Running()) return;
  RecordingOn = false;
  RecRingBuffer->SetEnabled(false);
  if (!StartRecorder()) return;
  EnableButton("btnRecordMonitor", false);
  EnableButton("btnRecord", true);
  EnableButton("btnRecordStop", true);
}

void TMainRecorder::KeepFromNow() {
  RecordWrap = 0;
  RecordStart = WaveIn->GetPosition64();
  RecRingBuffer->SetEnabled(true);
}

void TMainRecorder::Record() {
  if (Running()) {
    bool Expected = false;
    if (!RecordingOn.compare_exchange_strong(Expected, true)) return;
    KeepFromNow();
  } else {
    RecordStart = 0;
    RecordWrap = 0;
    RecordingOn = true;
    RecRingBuffer->SetEnabled(true);
    if (!StartRecorder()) {
      // Nothing started: the recorder stays idle and its buttons say so.
      RecordingOn = false;
      RecRingBuffer->SetEnabled(false);
      return;
    }
  }
  EnableButton("btnRecordMonitor", false);
  EnableButton("btnRecord", false);
  EnableButton("btnRecordStop", true);
  ShowRecordLamp(true, 1);
}

void TMainRecorder::StopRecording() {
  if (!Running()) return;
  WaveIn->SetTag(1);
  CloseInput();
}

void TMainRecorder::SetVoiceActivated(bool On) {
  VoiceActivated = On;
  AppSettings.VoiceActivated = On;
  if (auto* L = dynamic_cast<TMMBitmapListImage*>(FWindow.MainComponent("ledVoiceActivated")))
    L->SetGlyphIndex(On ? 1 : 0);
}

// The input's own stop (inside its stop, so the close it asks for is not waited on).
void TMainRecorder::WaveInStop(TObject*) { WaveIn->Close(); }

void TMainRecorder::WaveInClose(TObject*) {
  EnableButton("btnRecordMonitor", true);
  EnableButton("btnRecord", true);
  EnableButton("btnRecordStop", false);
  ShowRecordTime(0);
  ShowRecordLamp(false, 0);
  const std::string Take = RecFile->FileName();
  const bool UserStop = WaveIn->Tag() == 1;
  const bool Kept = RecordingOn.exchange(false);
  RecRingBuffer->SetEnabled(false);
  if (UserStop && Kept && (Format == 0 || Format == 1) && !Take.empty()) {
    WaveIn->SetTag(0);
    const bool Mp3 = Format == 1;
    const std::string Filter = LoadLangStr(Mp3 ? 85 : 40), Extension = Mp3 ? "mp3" : "wav";
    SaveTakeLoop(
        Take,
        [&](std::string& Target) {
          std::string Name = Mp3 ? "Record.mp3" : "Record.wav";
          if (!RunRecordSaveDialog || !RunRecordSaveDialog(RecordPath, Name, Filter, Extension)) return false;
          Target = Name;
          return true;
        },
        [](const std::string& Text) { ShowMainMessage(Text, 0); });
    return;
  }
  // A monitored or interrupted take is not kept.
  if (!Take.empty()) DeleteFile(Take.c_str());
}

void TMainRecorder::RecFileClose(TObject*) {
  // The file ended while the input still records: the disk is full or gone. What was
  // written is offered as a stopped take.
  if (Running() && RecordingOn && WaveIn->Tag() != 1) {
    ShowMainMessage(LoadLangStr(77), 0);
    FStopTimer->SetEnabled(true);
  }
}

// ---------------------------------------------------------------------------------
// The input's thread.

void TMainRecorder::WaveInBufferReady(TObject*, TMMWaveHdr* Header) {
  if (!VoiceActivated || RecordingOn || !Header || Header->dwBytesRecorded == 0) return;
  int16_t Left = 0, Right = 0;
  PcmGetPeak(WaveIn->PWaveFormat(), Header->lpData, int32_t(Header->dwBytesRecorded), Left, Right);
  if (!VoiceStartsRecording(RecordingOn, Left, Right)) return;
  KeepFromNow();
  EnableButton("btnRecord", false);
  ShowRecordLamp(true, 1);
}

void TMainRecorder::StreamingPlugBufferReady(TObject*, TMMWaveHdr* Header) {
  std::lock_guard<TMMCriticalSection> Lock(RecordLock);
  if (RecordingOn && CastForm && Header)
    CastForm->BufferReady(WaveIn->PWaveFormat(), Header->lpData, int32_t(Header->dwBytesRecorded));
}

void TMainRecorder::VISPluginPlugInActivate(TObject*) { AutoStartVisRecording(); }
void TMainRecorder::VISPluginQuit(TObject*) { StopRecording(); }

// ---------------------------------------------------------------------------------
// Read-outs, level, ticks and settings.

void TMainRecorder::ShowRecordTime(int64_t Elapsed) {
  const TRecordTimeTexts T = RecordTimeTexts(Elapsed, RecordWrap);
  const std::pair<const char*, const std::string*> Labels[4] = {
      {"ledRecTimeHour", &T.Hour}, {"ledRecTimeMin", &T.Min}, {"ledRecTimeSec", &T.Sec}, {"ledRecTimeMSec", &T.Tenth}};
  for (const auto& [Name, Text] : Labels)
    if (auto* L = dynamic_cast<TMMBitmapLabel*>(FWindow.MainComponent(Name))) L->SetCaption(*Text);
}

void TMainRecorder::ApplyRecordVolume() {
  auto* Volume = dynamic_cast<TMMBitmapSlider*>(FWindow.MainComponent("RecordVolume"));
  const int32_t V = Volume ? Volume->Position() : VolumeFull;
  FWindow.ShowDBLabels(dynamic_cast<TMMBitmapLabel*>(FWindow.MainComponent("labelVolumeIntRecord")),
                       dynamic_cast<TMMBitmapLabel*>(FWindow.MainComponent("labelVolumeFloatRecord")),
                       ValueToDB(V, VolumeFull));
  RecVolume->SetVolume(MulDiv(16384, V, VolumeFull));
  RecVolume->SetPanning(FWindow.SliderPosition("RecordPanning"));
}

void TMainRecorder::SlowTick() {
  if (!Running()) return;
  RecConnector->SetEnabled(AppSettings.ShowMixerLevels);
  if (!RecordingOn)
    if (auto* L = dynamic_cast<TMMBitmapListImage*>(FWindow.MainComponent("ledRecordState")))
      L->SetGlyphIndex(L->GlyphIndex() == 0 ? 1 : 0);
}

void TMainRecorder::DisplayTick() {
  if (!WaveIn || !WaveIn->IsStarted()) return;
  RecConnector->TriggerDisplays();
  if (RecordingOn) ShowRecordTime(WaveIn->GetPosition64() - RecordStart);
}

void TMainRecorder::Close() {
  if (!WaveIn) return;
  // No save question at the end: an unsaved take is dropped like a monitored one.
  WaveIn->SetTag(0);
  CloseInput();
  StopStreaming();
  StopVisualization();
}

void TMainRecorder::ApplySettings() {
  TAppSettings& S = AppSettings;
  FWindow.SetSliderPosition("RecordPanning", std::clamp(S.RecordPanning, -16384, 16384));
  ApplyRecordVolume();
  SetVoiceActivated(S.VoiceActivated);
  // A stored format that is none of the four, or that needs the missing encoder, leaves WAV.
  SetRecordingFormat(S.RecordFormat >= 0 && S.RecordFormat <= 3 ? S.RecordFormat : 0, false);
  StartStreaming();
  StartVisualization();
  if (Format == 3 && S.VisPlugInActive && S.VisPlugInAutoExec && VISPlugin->SelectPlugIn(S.VisPlugInFile)) {
    VISPlugin->SetModuleIndex(S.VisPlugInIndex);
    VISPlugin->ActivateModule();
    AutoStartVisRecording();
  }
}

void TMainRecorder::CollectSettings() {
  TAppSettings& S = AppSettings;
  S.RecordFormat = Format;
  S.VoiceActivated = VoiceActivated;
  S.RecordPanning = FWindow.SliderPosition("RecordPanning");
  S.VisPlugInActive = VISPlugin && VISPlugin->ModuleActive();
}

// The main menu's recorder entries, shown when it opens on the record panel: the input
// devices (a radio item each, made with the window's menus) and the formats, then a
// separator.
void TMainRecorder::BuildMenu(TMenuItem* Root) {
  auto* Devices = new TCoolMenuItem(FOwner);
  Devices->SetName("menRecordingDevice");
  Devices->SetCaption("Recording Device");
  Root->Add(Devices);
  auto* Formats = new TCoolMenuItem(FOwner);
  Formats->SetName("menRecordingFormat");
  Formats->SetCaption("Recording Format");
  Root->Add(Formats);
  const char* Captions[4] = {"WAV", "MP3", "Streaming", "Visualization"};
  for (int32_t K = 0; K < 4; ++K) {
    auto* M = new TCoolMenuItem(FOwner);
    M->SetName(RecordFormatEntries[K]);
    M->SetCaption(Captions[K]);
    M->SetTag(K);
    M->SetChecked(K == Format);
    // MP3 and streaming need the encoder.
    M->SetVisible((K != 1 && K != 2) || EncoderAvailable);
    M->OnClick = TNotifyEvent(this, &TMainRecorder::menRecordingFormatClick);
    Formats->Add(M);
  }
  auto* Separator = new TCoolMenuItem(FOwner);
  Separator->SetCaption("-");
  Root->Add(Separator);
}

void TMainRecorder::menRecordingFormatClick(TObject* Sender) {
  auto* C = dynamic_cast<TComponent*>(Sender);
  if (!C) return;
  SetRecordingFormat(int32_t(C->Tag()), true);
  ShowFormatWindow(int32_t(C->Tag()));
}
