// The record panel: the sound-card input through the record level and the level
// displays into a WAV or MP3 file, the streaming window or a visualisation plug-in;
// monitoring and recording with their buttons and lamps, voice activation, the record
// time, and the take saved under the name the user chooses.
#include <filesystem>

#include "Main.h"
#include "MainRecorder.h"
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

// The cast gives null when the window has no control of that name, or one of another class. The
// helpers here test for that, so a layout that lacks a button, lamp or label is passed over
// quietly.
TMMBitmapButton* RecButton(TMainForm* F, const char* Name) {
  return dynamic_cast<TMMBitmapButton*>(F->FindComponent(Name));
}

void EnableRecButton(TMainForm* F, const char* Name, bool On) {
  if (auto* B = RecButton(F, Name)) B->SetEnabled(On);
}

TMMBitmapListImage* RecLamp(TMainForm* F, const char* Name) {
  return dynamic_cast<TMMBitmapListImage*>(F->FindComponent(Name));
}

// A negative Glyph leaves the picture alone: StartRecorder passes -1 and shows the lamp with the
// glyph it last had. Glyph 1 stands still while recording; during monitoring RecorderTick swaps 0
// and 1, so the lamp blinks.
void ShowRecordLamp(TMainForm* F, bool Visible, int32_t Glyph) {
  if (auto* L = RecLamp(F, "ledRecordState")) {
    if (Glyph >= 0) L->SetGlyphIndex(Glyph);
    L->SetVisible(Visible);
  }
}

void SetRecLabel(TMainForm* F, const char* Name, const std::string& Text) {
  if (auto* L = dynamic_cast<TMMBitmapLabel*>(F->FindComponent(Name))) L->SetCaption(Text);
}

// Stops a recording that the file ended (a full disk) once the file's call has returned:
// that call runs for the ring buffer's thread, for which closing the input waits.
class TRecStopTimer : public TTimer {
 public:
  // The form owns the timer, and RecFileClose finds it among the form's components by the name set
  // here, so the two names must stay equal. It is created switched off and waits until
  // RecFileClose enables it.
  explicit TRecStopTimer(TMainForm* Form) : TTimer(Form), FForm(Form) {
    SetName("RecStopTimer");
    SetEnabled(false);
    SetInterval(1);
    SetOnTimer(TNotifyEvent(this, &TRecStopTimer::StopNow));
  }
  void StopNow(TObject*) {
    // Switched off first, so that it fires once per request: the stop can lead to the save dialog,
    // and a timer of one millisecond would go on firing while that is open.
    SetEnabled(false);
    FForm->StopRecording();
  }

 private:
  TMainForm* FForm;
};

// The stored MP3 format record as the file's encoder parameters.
void TakeMP3Format(TMMBinaryFile* File) {
  // Without a stored record the file keeps the encoder parameters it has. The record is read again
  // at each MP3 start, so a bit rate changed between two takes holds for the next one.
  if (!EncoderFormat) return;
  File->EncoderFormat().SampleRate = EncoderFormat->SampleRate;
  File->EncoderFormat().Channels = EncoderFormat->Channels;
  File->EncoderFormat().Bitrate = EncoderFormat->BitRate;
}

}  // namespace

std::string TMainForm::CastSettingsKey() { return SettingsKey; }

void TMainForm::BindRecorder() {
  WaveIn = new TMMWaveIn(this);
  WaveIn->SetName("WaveIn");
  WaveIn->SetCallBackMode(cmThread);
  // No device is chosen yet; StartRecorder sets the one from the settings before each start.
  WaveIn->SetDeviceID(InvalidId);
  WaveIn->SetNumBuffers(80);
  WaveIn->SetMode(mStereo);
  WaveIn->SetBitLength(b16Bit);
  WaveIn->SetSampleRate(44100);
  WaveIn->SetTimeFormat(tfMillisecond);
  WaveIn->SetPriority(tpNormal);
  WaveIn->OnStop = TNotifyEvent(this, &TMainForm::WaveInStop);
  WaveIn->OnClose = TNotifyEvent(this, &TMainForm::WaveInClose);
  WaveIn->OnBufferReady = TMMBufferEvent(this, &TMainForm::WaveInBufferReady);
  RecVolume = new TMMVolume(this);
  RecVolume->SetName("RecVolume");
  RecConnector = new TMMConnector(this);
  RecConnector->SetName("RecConnector");
  RecConnector->SetAutoTrigger(false);
  RecConnector->SetEnterIdle(false);
  // The record level bars, left and right, show the input as the display timer
  // triggers the connector.
  const char* RecordLevels[2] = {"Level_L_Record", "Level_R_Record"};
  for (int32_t K = 0; K < 2; ++K)
    if (auto* L = dynamic_cast<TMMLevel*>(FindComponent(RecordLevels[K]))) {
      L->SetChannel(K == 0 ? chLeft : chRight);
      RecConnector->SetLevel(K, L);
    }
  RecRingBuffer = new TMMRingBuffer(this);
  RecRingBuffer->SetName("RecRingBuffer");
  RecRingBuffer->SetNumBuffers(100);
  RecRingBuffer->SetBufferSize(4096);
  RecRingBuffer->SetQueueMode(qmWrite);
  // Off except during a take: btnRecordClick and WaveInBufferReady switch it on together with
  // RecordingOn, and WaveInClose switches it off. Monitoring therefore runs with this stage
  // disabled.
  RecRingBuffer->SetEnabled(false);
  RecFile = new TMMBinaryFile(this);
  RecFile->SetName("RecFile");
  RecFile->SetFileType(ftWAV);
  // The take is written over the empty file reserved for it: when the disk fills, what
  // was recorded is kept and offered.
  RecFile->SetKeepPartial(kpAlways);
  RecFile->OnClose = TNotifyEvent(this, &TMainForm::RecFileClose);
  new TRecStopTimer(this);
  StreamingPlug = new TMMDSPInterface(this);
  StreamingPlug->SetName("StreamingPlug");
  StreamingPlug->OnBufferReady = TMMBufferEvent(this, &TMainForm::StreamingPlugBufferReady);
  VISPlugin = new TMMVISPlugin(this);
  VISPlugin->SetName("VISPlugin");
  VISPlugin->OnPlugInActivate = TNotifyEvent(this, &TMainForm::VISPluginPlugInActivate);
  VISPlugin->OnPlugInQuit = TNotifyEvent(this, &TMainForm::VISPluginQuit);
  // The path of the sound: input, record level, level displays, ring buffer, file. Streaming and
  // visualisation swap just the connector's output, so the level slider and the bars work for them
  // too.
  WaveIn->SetOutput(RecVolume);
  RecVolume->SetOutput(RecConnector);
  RecConnector->SetOutput(RecRingBuffer);
  RecRingBuffer->SetOutput(RecFile);
  // The flag is read after the load because the load decides it. The menu entries,
  // SetRecordingFormat and StartStreaming all go by this flag.
  LoadMP3EncoderDLL();
  RecordEncoderAvailable = MP3EncoderBound;

  auto Click = [&](const char* Name, void (TMainForm::*Handler)(TObject*)) {
    if (auto* C = dynamic_cast<TControl*>(FindComponent(Name))) C->OnClick = TNotifyEvent(this, Handler);
  };
  Click("btnRecordMonitor", &TMainForm::btnRecordMonitorClick);
  Click("btnRecord", &TMainForm::btnRecordClick);
  Click("btnRecordStop", &TMainForm::btnRecordStopClick);
  Click("btnVoiceActivated", &TMainForm::btnVoiceActivatedClick);
  // The lamp takes the same handler as the button, so a click on either one toggles voice
  // activation.
  Click("ledVoiceActivated", &TMainForm::btnVoiceActivatedClick);
  for (const char* Name : {"RecordVolume", "RecordPanning"})
    if (auto* S = dynamic_cast<TMMBitmapSlider*>(FindComponent(Name)))
      S->OnChange = TNotifyEvent(this, &TMainForm::RecordVolumeChange);
  EnableRecButton(this, "btnRecordStop", false);
  ShowRecordLamp(this, false, 0);
  if (auto* P = dynamic_cast<TControl*>(FindComponent("RecordPanel"))) P->SetVisible(false);

  // Comes after RecVolume exists: it writes the sliders' present positions into it and fills the
  // decibel labels, with no slider having been moved.
  ApplyRecordVolume();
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
  // SetRecordingFormat looks the entries up by these same names to move the check mark, so both
  // lists must agree in spelling and order.
  const char* Names[4] = {"menRecordWave", "menRecordMP3", "menRecordStream", "menRecordVisualization"};
  const char* Captions[4] = {"WAV", "MP3", "Streaming", "Visualization"};
  for (int32_t K = 0; K < 4; ++K) {
    auto* M = new TCoolMenuItem(this);
    M->SetName(Names[K]);
    M->SetCaption(Captions[K]);
    // The tag is the format number that menRecordingFormatClick hands on: 0 WAV, 1 MP3, 2
    // streaming, 3 visualisation.
    M->SetTag(K);
    M->SetChecked(K == RecordingFormat);
    // MP3 and streaming need the encoder.
    M->SetVisible((K != 1 && K != 2) || RecordEncoderAvailable);
    M->OnClick = TNotifyEvent(this, &TMainForm::menRecordingFormatClick);
    Formats->Add(M);
  }
  auto* Separator = new TCoolMenuItem(this);
  Separator->SetCaption("-");
  Root->Add(Separator);
}

// True for monitoring as well as recording; RecordingOn tells the two apart. Before BindRecorder
// has made the input the answer is false.
bool TMainForm::RecorderRunning() { return WaveIn && WaveIn->IsOpen(); }

// ---------------------------------------------------------------------------------
// Formats, streaming and visualisation.

void TMainForm::SetRecordingFormat(int32_t F, bool Start) {
  // Choosing the current format again changes nothing but the check marks. A real change closes
  // the input first, and as that close does not come through StopRecording, a take in progress is
  // dropped, not offered for saving.
  if (F != RecordingFormat) {
    switch (F) {
      case 0:
        WaveIn->Close();
        // Both stop calls look at RecordingFormat and return unless it is still their own, so they
        // must come before the new number is stored. Going from 2 to 0, StopStreaming puts the
        // connector back on the ring buffer and StopVisualization does nothing; with 0 stored
        // first, the route would stay on the streaming plug.
        StopStreaming();
        StopVisualization();
        RecFile->SetFileType(ftWAV);
        RecFile->SetEncodeMP3(false);
        RecordingFormat = 0;
        break;
      case 1:
        if (!RecordEncoderAvailable) break;
        WaveIn->Close();
        StopStreaming();
        StopVisualization();
        RecFile->SetFileType(ftRAW);
        RecFile->SetEncodeMP3(true);
        TakeMP3Format(RecFile);
        RecordingFormat = 1;
        break;
      case 2:
        if (!RecordEncoderAvailable) break;
        WaveIn->Close();
        StopVisualization();
        RecordingFormat = 2;
        // With Start false only the format is noted; ApplyRecorderSettings then calls
        // StartStreaming and StartVisualization itself.
        if (Start) StartStreaming();
        break;
      case 3:
        WaveIn->Close();
        StopStreaming();
        RecordingFormat = 3;
        if (Start) {
          StartVisualization();
          AutoStartVisRecording();
        }
        break;
      default: break;
    }
  }
  const char* Names[4] = {"menRecordWave", "menRecordMP3", "menRecordStream", "menRecordVisualization"};
  for (int32_t K = 0; K < 4; ++K)
    if (auto* M = dynamic_cast<TMenuItem*>(FindComponent(Names[K]))) M->SetChecked(K == F);
}

void TMainForm::StartStreaming() {
  if (RecordingFormat != 2 || !RecordEncoderAvailable) return;
  WaveIn->Close();
  RecConnector->SetOutput(StreamingPlug);
  // An existing window is kept; only the connector's route has been renewed.
  if (CastForm) return;
  auto* Cast = new TCastForm(this, CastSettingsKey());
  Cast->SetParentWindow(Handle());
  {
    // StreamingPlugBufferReady reads CastForm under this lock. The window is built before the lock
    // is taken and published when it is ready to be used.
    std::lock_guard<TMMCriticalSection> Lock(RecordLock);
    CastForm = Cast;
  }
  // The first playing deck gives the title: when both play, deck 0 wins. With neither playing no
  // title is set here.
  for (int32_t D = 0; D < 2; ++D)
    if (Players[D].AudioPlayer && DeckPlays(D)) {
      Cast->SetTitle(TitleText(D));
      break;
    }
}

void TMainForm::StopStreaming() {
  if (RecordingFormat != 2) return;
  WaveIn->Close();
  RecConnector->SetOutput(RecRingBuffer);
  TCastForm* Cast;
  {
    // The pointer is taken out under the lock and the window freed after it. A block being handed
    // over finishes first, and a later one finds null, so the window is not freed while
    // StreamingPlugBufferReady uses it.
    std::lock_guard<TMMCriticalSection> Lock(RecordLock);
    Cast = CastForm;
    CastForm = nullptr;
  }
  if (Cast) Cast->Free();
}

void TMainForm::StartVisualization() {
  if (RecordingFormat != 3) return;
  WaveIn->Close();
  RecConnector->SetOutput(VISPlugin);
  // The window is made once and reused until StopVisualization frees it. Where no maker is set,
  // PlugInForm stays null and the format works without a window.
  if (!PlugInForm && MakePlugInForm) PlugInForm = MakePlugInForm(this);
}

void TMainForm::StopVisualization() {
  if (RecordingFormat != 3) return;
  // The input is closed before the plug-in goes, so no more blocks are sent to it. Should freeing
  // it raise the quit event, StopRecording finds the input closed and returns.
  WaveIn->Close();
  RecConnector->SetOutput(RecRingBuffer);
  VISPlugin->FreePlugIn();
  if (PlugInForm) PlugInForm->Free();
  PlugInForm = nullptr;
}

void TMainForm::AutoStartVisRecording() {
  // Reached from the format choice, the plug-in's activation event and the settings. The
  // RecordingOn test makes repeated calls harmless; if the input is already monitoring,
  // btnRecordClick turns that into a recording.
  if (RecordingFormat == 3 && VISPlugin->ModuleActive() && AppSettings.VisPlugInAutoExec && !RecordingOn)
    btnRecordClick(nullptr);
}

// ---------------------------------------------------------------------------------
// Monitoring, recording and stopping.

bool TMainForm::StartRecorder() {
  // Clears the last take's name first. WaveInClose saves or deletes whatever file is named here,
  // so an old name left standing could cost the user an earlier take.
  RecFile->SetFileName("");
  // The take goes to a file made here for it alone; without one nothing starts.
  std::string Failure;
  const std::string Take = RecorderTempFile(RecordPath, &Failure);
  if (Take.empty()) {
    LogMessage("No recording file: " + Failure);
    ShowMainMessage(LoadLangStr(35) + "\n" + Failure, 0);
    return false;
  }
  // Only WAV and MP3 write a file. For streaming and visualisation the reserved file is removed
  // again and the name stays empty, which tells WaveInClose there is nothing to save or delete.
  if (RecordingFormat == 0 || RecordingFormat == 1) {
    RecFile->SetFileName(Take);
    if (RecordingFormat == 1 && RecordEncoderAvailable) TakeMP3Format(RecFile);
  } else {
    DeleteFile(Take.c_str());
  }
  ShowRecordLamp(this, true, -1);
  // Tag 0 means no stop has been asked for; StopRecording sets 1. A tag of 1 left from before
  // would make an unplanned end look like the user's stop.
  WaveIn->SetTag(0);
  try {
    WaveIn->SetDeviceID(AppSettings.RecordDevice);
    WaveIn->Start();
  } catch (Exception& E) {
    LogMessage("The recording input does not start: " + E.Message());
    // A start can fail with the device already open, and an input left open would make
    // RecorderRunning answer true and block the next attempt.
    if (WaveIn->IsOpen()) WaveIn->Close();
    // The reserved file is empty or unfinished at this point, so it is removed and not offered.
    if (!RecFile->FileName().empty()) DeleteFile(RecFile->FileName().c_str());
    ShowRecordLamp(this, false, 0);
    ShowMainMessage(LoadLangStr(35), 0);
    return false;
  }
  return true;
}

void TMainForm::btnRecordMonitorClick(TObject*) {
  if (RecorderRunning()) return;
  // Monitoring opens the input without a take. The record button stays enabled, so btnRecordClick
  // can go over to recording without reopening the device.
  RecordingOn = false;
  RecRingBuffer->SetEnabled(false);
  if (!StartRecorder()) return;
  EnableRecButton(this, "btnRecordMonitor", false);
  EnableRecButton(this, "btnRecord", true);
  EnableRecButton(this, "btnRecordStop", true);
}

void TMainForm::btnRecordClick(TObject*) {
  if (RecorderRunning()) {
    bool Expected = false;
    // Voice activation can start the take from the input's thread at the same moment. The exchange
    // succeeds only if RecordingOn was still false, so a click that comes second leaves the
    // running take alone.
    if (!RecordingOn.compare_exchange_strong(Expected, true)) return;
    RecordWrap = 0;
    // The input has been counting since monitoring began, so its present position becomes the zero
    // of the take. With 5000 stored here and the input later at 7500, RecorderDisplayTick passes
    // 2500 as the elapsed time.
    RecordStart = WaveIn->GetPosition64();
    RecRingBuffer->SetEnabled(true);
  } else {
    RecordStart = 0;
    RecordWrap = 0;
    // Set before the input opens, so that the first block already belongs to the take and
    // WaveInBufferReady does not try to start one by voice. The input begins afresh, hence the
    // start position 0.
    RecordingOn = true;
    RecRingBuffer->SetEnabled(true);
    if (!StartRecorder()) {
      // Nothing started: the recorder stays idle and its buttons say so.
      RecordingOn = false;
      RecRingBuffer->SetEnabled(false);
      return;
    }
  }
  EnableRecButton(this, "btnRecordMonitor", false);
  EnableRecButton(this, "btnRecord", false);
  EnableRecButton(this, "btnRecordStop", true);
  ShowRecordLamp(this, true, 1);
}

void TMainForm::StopRecording() {
  if (!RecorderRunning()) return;
  // The tag has to be set before Close: WaveInClose takes it as the sign to offer the take, and
  // RecFileClose as the sign that the file ends as intended.
  WaveIn->SetTag(1);
  WaveIn->Close();
}

void TMainForm::btnRecordStopClick(TObject*) { StopRecording(); }

void TMainForm::SetVoiceActivated(bool On) {
  VoiceActivated = On;
  AppSettings.VoiceActivated = On;
  if (auto* L = RecLamp(this, "ledVoiceActivated")) L->SetGlyphIndex(On ? 1 : 0);
}

void TMainForm::btnVoiceActivatedClick(TObject*) { SetVoiceActivated(!VoiceActivated); }

// An input that stops is closed too, so that WaveInClose resets the buttons, lamp and take
// whichever way the input ended.
void TMainForm::WaveInStop(TObject*) { WaveIn->Close(); }

void TMainForm::WaveInClose(TObject*) {
  // The single clean-up for user stops, format changes, failed starts and the end of the program.
  // It returns the panel to idle before it deals with the file, so the buttons are right while the
  // save dialog is open.
  EnableRecButton(this, "btnRecordMonitor", true);
  EnableRecButton(this, "btnRecord", true);
  EnableRecButton(this, "btnRecordStop", false);
  ShowRecordTime(0);
  ShowRecordLamp(this, false, 0);
  const std::string Take = RecFile->FileName();
  const bool UserStop = WaveIn->Tag() == 1;
  // Reads and clears the flag in one step. Kept is true when a take was running and false after
  // mere monitoring: pressing stop then gives UserStop true but Kept false, and the file is
  // deleted.
  const bool Kept = RecordingOn.exchange(false);
  RecRingBuffer->SetEnabled(false);
  if (UserStop && Kept && (RecordingFormat == 0 || RecordingFormat == 1) && !Take.empty()) {
    WaveIn->SetTag(0);
    const bool Mp3 = RecordingFormat == 1;
    const std::string Filter = LoadLangStr(Mp3 ? 85 : 40), Extension = Mp3 ? "mp3" : "wav";
    SaveTakeLoop(
        Take,
        [&](std::string& Target) {
          std::string Name = Mp3 ? "Record.mp3" : "Record.wav";
          // False tells the loop that no target was chosen: no dialog is bound, or the dialog
          // itself returned false. Otherwise the name goes back through Target.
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

void TMainForm::RecFileClose(TObject*) {
  // The file ended while the input still records: the disk is full or gone. What was
  // written is offered as a stopped take.
  if (RecorderRunning() && RecordingOn && WaveIn->Tag() != 1) {
    ShowMainMessage(LoadLangStr(77), 0);
    // RecordingOn stays true and the timer goes through StopRecording, which sets the tag to 1.
    // WaveInClose thus sees a user's stop of a running take and offers what was written.
    if (auto* Stop = dynamic_cast<TRecStopTimer*>(FindComponent("RecStopTimer"))) Stop->SetEnabled(true);
  }
}

// ---------------------------------------------------------------------------------
// The input's thread.

void TMainForm::WaveInBufferReady(TObject*, PWaveHdr Header) {
  // Voice activation works only while the input is monitoring: a running take needs no start, and
  // an empty block has no peak to measure.
  if (!VoiceActivated || RecordingOn || !Header || Header->dwBytesRecorded == 0) return;
  int16_t Left = 0, Right = 0;
  PcmGetPeak(WaveIn->PWaveFormat(), Header->lpData, int32_t(Header->dwBytesRecorded), Left, Right);
  if (!VoiceStartsRecording(RecordingOn, Left, Right)) return;
  RecordWrap = 0;
  RecordStart = WaveIn->GetPosition64();
  RecRingBuffer->SetEnabled(true);
  EnableRecButton(this, "btnRecord", false);
  ShowRecordLamp(this, true, 1);
}

void TMainForm::StreamingPlugBufferReady(TObject*, PWaveHdr Header) {
  // The lock is held through the whole call into the window, which is what makes StopStreaming
  // wait. While only monitoring, RecordingOn is false and nothing is sent.
  std::lock_guard<TMMCriticalSection> Lock(RecordLock);
  if (RecordingOn && CastForm && Header)
    CastForm->BufferReady(WaveIn->PWaveFormat(), Header->lpData, int32_t(Header->dwBytesRecorded));
}

void TMainForm::VISPluginPlugInActivate(TObject*) { AutoStartVisRecording(); }
void TMainForm::VISPluginQuit(TObject*) { StopRecording(); }

// ---------------------------------------------------------------------------------
// Read-outs, level and menus.

void TMainForm::ShowRecordTime(int64_t Elapsed) {
  const TRecordTimeTexts T = RecordTimeTexts(Elapsed, RecordWrap);
  SetRecLabel(this, "ledRecTimeHour", T.Hour);
  SetRecLabel(this, "ledRecTimeMin", T.Min);
  SetRecLabel(this, "ledRecTimeSec", T.Sec);
  SetRecLabel(this, "ledRecTimeMSec", T.Tenth);
}

void TMainForm::RecorderTick() {
  if (!RecorderRunning()) return;
  // Set again at each tick, so a change of the level setting reaches the bars while the input
  // runs.
  RecConnector->SetEnabled(AppSettings.ShowMixerLevels);
  if (!RecordingOn)
    if (auto* L = RecLamp(this, "ledRecordState")) L->SetGlyphIndex(L->GlyphIndex() == 0 ? 1 : 0);
}

void TMainForm::ApplyRecordVolume() {
  auto* Volume = dynamic_cast<TMMBitmapSlider*>(FindComponent("RecordVolume"));
  auto* Panning = dynamic_cast<TMMBitmapSlider*>(FindComponent("RecordPanning"));
  // A layout without the slider records at full level, and one without the panning slider records
  // centred.
  const int32_t V = Volume ? Volume->Position() : VolumeFull;
  ShowDBLabels(Label("labelVolumeIntRecord"), Label("labelVolumeFloatRecord"), ValueToDB(V, VolumeFull));
  // Scales the slider to the volume stage, where 16384 stands for full: a slider at half of
  // VolumeFull gives 8192.
  RecVolume->SetVolume(MulDiv(16384, V, VolumeFull));
  RecVolume->SetPanning(Panning ? Panning->Position() : 0);
}

void TMainForm::RecordVolumeChange(TObject*) { ApplyRecordVolume(); }

// The input opens on the chosen device the next time it starts; the mixer sliders take
// that device's lines at once.
void TMainForm::menRecordingDeviceClick(TObject* Sender) {
  if (auto* C = dynamic_cast<TComponent*>(Sender)) BindMixerLines(int32_t(C->Tag()));
}

void TMainForm::menRecordingFormatClick(TObject* Sender) {
  auto* C = dynamic_cast<TComponent*>(Sender);
  if (!C) return;
  // Comes first because it creates the window that is shown below. Choosing the same format again
  // changes nothing there but still brings its window to the front; without the encoder CastForm
  // is null and nothing opens.
  SetRecordingFormat(C->Tag(), true);
  if (C->Tag() == 2) {
    std::lock_guard<TMMCriticalSection> Lock(RecordLock);
    if (CastForm) {
      CastForm->Show();
      CastForm->BringToFront();
    }
  } else if (C->Tag() == 3 && PlugInForm) {
    PlugInForm->Show();
    PlugInForm->BringToFront();
  }
}

void TMainForm::RecorderDisplayTick() {
  // The connector does not trigger itself, so the level bars move only through this call. The time
  // is shown just for a take; in monitoring the labels stay as they are.
  if (!WaveIn || !WaveIn->IsStarted()) return;
  RecConnector->TriggerDisplays();
  if (RecordingOn) ShowRecordTime(WaveIn->GetPosition64() - RecordStart);
}

void TMainForm::CloseRecorder() {
  if (!WaveIn) return;
  // No save question at the end: an unsaved take is dropped like a monitored one.
  WaveIn->SetTag(0);
  // Closed before the two stops, while the tag is 0. The stops then put the connector's route back
  // and free the streaming or plug-in window, whichever format is active.
  WaveIn->Close();
  StopStreaming();
  StopVisualization();
}

void TMainForm::ApplyRecorderSettings() {
  TAppSettings& S = AppSettings;
  // The slider is set before ApplyRecordVolume, which reads its position. The clamp keeps a stored
  // value within the range: 20000 becomes 16384.
  SetSliderPosition("RecordPanning", std::clamp(S.RecordPanning, -16384, 16384));
  ApplyRecordVolume();
  SetVoiceActivated(S.VoiceActivated);
  // A stored format that is none of the four, or that needs the missing encoder, leaves WAV.
  SetRecordingFormat(S.RecordFormat >= 0 && S.RecordFormat <= 3 ? S.RecordFormat : 0, false);
  // Both are called without a test, as each returns at once unless RecordingFormat is its own.
  StartStreaming();
  StartVisualization();
  // The stored module index counts within the stored plug-in file, so the file must be selected
  // first, and the module activated last. If the selection fails, no recording starts here.
  if (RecordingFormat == 3 && S.VisPlugInActive && S.VisPlugInAutoExec && VISPlugin->SelectPlugIn(S.VisPlugInFile)) {
    VISPlugin->SetModuleIndex(S.VisPlugInIndex);
    VISPlugin->ActivateModule();
    // If the activation event has already started the recording, this call finds RecordingOn set
    // and does nothing.
    AutoStartVisRecording();
  }
}

void TMainForm::CollectRecorderSettings() {
  TAppSettings& S = AppSettings;
  S.RecordFormat = RecordingFormat;
  S.VoiceActivated = VoiceActivated;
  S.RecordPanning = SliderPosition("RecordPanning");
  // The plug-in stage is null until BindRecorder has run; the state is then stored as inactive.
  S.VisPlugInActive = VISPlugin && VISPlugin->ModuleActive();
}
