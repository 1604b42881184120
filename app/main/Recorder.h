#pragma once
// The recorder: the sound-card input through the record level and the level displays
// into a WAV or MP3 file, the streaming window or a visualisation plug-in; monitoring and
// recording with their buttons and lamps, voice activation, the record time, and the take
// saved under the name the user chooses. The recorder owns its chain, its state and the
// handlers of the chain's events; it reaches the record panel's controls by name and the
// rest of the window through TRecorderHost.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "WindowPort.h"
#include "core/MMObj.h"

class TComponent;
class TMenuItem;
class TForm;
class TObject;
class TTimer;
class TCastForm;
class TMMBinaryFile;
class TMMBitmapLabel;
class TMMConnector;
class TMMDSPInterface;
class TMMRingBuffer;
class TMMVISPlugin;
class TMMVolume;
class TMMWaveIn;
struct TMMWaveHdr;

// The format menu's entries, by format.
inline constexpr const char* RecordFormatEntries[4] = {"menRecordWave", "menRecordMP3", "menRecordStream",
                                                       "menRecordVisualization"};

// What the recorder needs of the desk.
class TRecorderHost {
 public:
  virtual ~TRecorderHost() = default;
  // The title of the first deck that plays (false when none plays): the streaming
  // window's first title.
  virtual bool PlayingTitle(std::string& Title) = 0;
  // The input device the take is recorded from.
  virtual int32_t RecordInput() = 0;
};

class TMainRecorder {
 public:
  TMainRecorder(TWindowPort& Window, TRecorderHost& Host) : FWindow(Window), FHost(Host) {}
  // The chain outlives the recorder (its owner frees it): its events are let go.
  ~TMainRecorder();
  TMainRecorder(const TMainRecorder&) = delete;
  TMainRecorder& operator=(const TMainRecorder&) = delete;

  // The chain made with Owner (the window: its components are found by name, and the
  // streaming window is its child); the record panel at rest, its buttons and sliders
  // bound to the handlers below.
  void Bind(TComponent* Owner);
  // The plug-in set-up window, made for the plug-in host (the editors' part; nil
  // without it).
  std::function<TForm*()> NewPlugInWindow;
  void RecordMonitorClick(TObject*) { Monitor(); }
  void RecordClick(TObject*) { Record(); }
  void RecordStopClick(TObject*) { StopRecording(); }
  void VoiceActivatedClick(TObject*) { SetVoiceActivated(!VoiceActivated); }
  void RecordVolumeChange(TObject*) { ApplyRecordVolume(); }
  // The main menu's recorder entries below Root: the input devices' submenu (filled with
  // the window's menus) and the formats, then a separator.
  void BuildMenu(TMenuItem* Root);
  // A format entry: the format of its Tag, its window opened.
  void menRecordingFormatClick(TObject* Sender);

  // 0 WAV, 1 MP3, 2 streaming, 3 visualisation; Start opens the streaming or plug-in
  // window of the new format.
  void SetRecordingFormat(int32_t Format, bool Start);
  void StartStreaming();
  void StopStreaming();
  void StartVisualization();
  void StopVisualization();
  void AutoStartVisRecording();
  // The take's file prepared and the input started; false when nothing started.
  bool StartRecorder();
  // The record panel's buttons: monitor, record, stop.
  void Monitor();
  void Record();
  void StopRecording();
  void SetVoiceActivated(bool On);
  void ShowRecordTime(int64_t Elapsed);
  // The record sliders on the record level, its dB labels and the balance.
  void ApplyRecordVolume();
  // The format's window brought to the front (the format menu's second step).
  void ShowFormatWindow(int32_t Format);
  // The input runs (monitoring or recording).
  bool Running();
  // The slow tick: the level bars follow the mixer's switch, the lamp blinks while
  // monitoring. The display tick: the level bars and, while recording, the time.
  void SlowTick();
  void DisplayTick();
  // The input closed and the streaming and plug-in windows freed (the window closes).
  void Close();
  // The stored values put on the panel and the chain, and collected again.
  void ApplySettings();
  void CollectSettings();
  // Closes the input and returns once it is closed (at most 2 s later: a close asked
  // while the input's thread hands on a buffer is finished after that buffer).
  void CloseInput();

  // The chain's events. WaveInBufferReady and StreamingPlugBufferReady run on the input's
  // thread.
  void WaveInStop(TObject* Sender);
  void WaveInClose(TObject* Sender);
  void RecFileClose(TObject* Sender);
  void WaveInBufferReady(TObject* Sender, TMMWaveHdr* Header);
  void StreamingPlugBufferReady(TObject* Sender, TMMWaveHdr* Header);
  void VISPluginPlugInActivate(TObject* Sender);
  void VISPluginQuit(TObject* Sender);

  TMMWaveIn* WaveIn = nullptr;
  TMMVolume* RecVolume = nullptr;
  TMMConnector* RecConnector = nullptr;
  TMMRingBuffer* RecRingBuffer = nullptr;
  TMMBinaryFile* RecFile = nullptr;
  TMMDSPInterface* StreamingPlug = nullptr;
  TMMVISPlugin* VISPlugin = nullptr;
  // The streaming window and the plug-in window while they exist (RecordLock guards the
  // streaming window against the input's thread).
  TCastForm* CastForm = nullptr;
  TForm* PlugInForm = nullptr;
  TMMCriticalSection RecordLock;
  int32_t Format = 0;
  bool VoiceActivated = false;
  // The layer-3 encoder is there: MP3 and streaming are offered.
  bool EncoderAvailable = false;
  // Recording (data kept) rather than monitoring; only one path turns it on.
  std::atomic<bool> RecordingOn{false};
  std::atomic<int64_t> RecordStart{0};
  int64_t RecordWrap = 0;
  // The skinned save dialog: the initial folder, the proposed name, the filter and the
  // default extension in, the chosen path out; false when cancelled.
  std::function<bool(const std::string& Folder, std::string& FileName, const std::string& Filter,
                     const std::string& Extension)>
      RunRecordSaveDialog;

 private:
  void EnableButton(const char* Name, bool On);
  void ShowRecordLamp(bool Visible, int32_t Glyph);
  // Recording from now on: the record time counts from the input's position.
  void KeepFromNow();

  TWindowPort& FWindow;
  TRecorderHost& FHost;
  TComponent* FOwner = nullptr;
  TTimer* FStopTimer = nullptr;
};
