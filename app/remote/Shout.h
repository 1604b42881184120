#pragma once
// The MP3 streaming client's protocol side: server profiles and their settings, the
// source logins of both protocols, the metadata request, the login answer, and the texts
// the streaming window shows. Every line is built into a 1024-byte buffer: a value that
// would not fit is cut at a character boundary, and CR and LF inside values are dropped so
// that no value can add a header.
#include <cstdint>
#include <string>
#include <vector>

class TCustomWinSocket;

struct TCastProfile {
  std::string Name = "Default";
  std::string RemoteHost = "localhost";
  std::string RemotePort = "8000";
  // None by default: a server refuses a source without the right one.
  std::string Password;
  bool Shoutcast = true;
  bool PubServ = true;
  bool MetaInfos = true;
  std::string StreamName = "Unnamed";
  std::string Description = "Unnamed Server";
  std::string Genre = "Unknown Genre";
  std::string URL = "http://localhost/";
};

// The streaming window's own settings, beside its profiles.
struct TCastSettings {
  int32_t Left = 0, Top = 0;
  bool AutoConnect = false;
  int32_t SampleRate = 22050, NumChannels = 1, BitRate = 24000;
  bool AutoTitle = true, AutoURL = true;
  int32_t Profile = 0;
  std::vector<TCastProfile> Profiles{TCastProfile()};
};

inline constexpr size_t CastLineSize = 1024;
// The mount of an Icecast source.
inline constexpr const char* CastMount = "Korvana";

// Letters, digits and * + - . / : @ _ stay; every other character becomes "%" and the two
// upper-case hex digits of its Windows-1252 code ("?" for a character the code page lacks).
std::string UrlEncode(const std::string& Text);
// 1234567 -> "1.234.567".
std::string FormatThousands(int64_t Value);
// Prefix + Value + Suffix within CastLineSize bytes.
std::string CastLine(const std::string& Prefix, const std::string& Value, const std::string& Suffix);

// What a source sends before its answer (Shoutcast: the password line; Icecast: the whole
// login) and after it (Shoutcast: the stream's headers).
std::string ShoutcastPassword(const TCastProfile& Profile);
std::string ShoutcastHeaders(const TCastProfile& Profile, const std::string& Url, int32_t BitRate);
std::string IcecastLogin(const TCastProfile& Profile, const std::string& Url, int32_t BitRate);
// The metadata request on its own connection. The password is URL-encoded like the
// other values.
std::string MetadataRequest(const TCastProfile& Profile, const std::string& Title, const std::string& Url,
                            const std::string& Host, int32_t Port);
// The URL the admin page of the server opens with.
std::string AdminUrl(const TCastProfile& Profile);
// Waits for the server's answer (at most TimeoutMs without data): true when its first
// character is "O" or "o".
bool ReadLoginAnswer(TCustomWinSocket* Socket, uint32_t TimeoutMs = 10000);

// Under HKEY_CURRENT_USER, Key + "\Streaming": every value that exists is read with its own
// type (one of another type leaves the current value); each sub-key is a profile of that
// name, updating one of the same name or added. An index beyond the list becomes 0.
void LoadCastSettings(const std::string& Key, TCastSettings& Settings);
void SaveCastSettings(const std::string& Key, const TCastSettings& Settings);
// A profile name as a registry key: "\" would nest keys.
std::string ProfileKeyName(const std::string& Name);

// ---------------------------------------------------------------------------------
// The streaming window.

#include <atomic>
#include <memory>
#include <mutex>

#include "codec/Quillet.h"
#include "core/MMObj.h"
#include "net/ScktComp.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"
#include "win/Messages.h"

class TMMRingBuffer;
class TCastForm;
class TTrayIcon;
#include "winmm/MMSystem.h"

// The streaming thread: connects, sends metadata and drains the ring, each on request.
class TCastThread : public TMMThreadEx {
 public:
  enum : uint32_t { rqConnect = 1, rqDrain = 2, rqMetadata = 4 };
  explicit TCastThread(TCastForm* Form);
  ~TCastThread() override;
  void Post(uint32_t Request);
  // Ends the thread and waits for it.
  void Stop();

 protected:
  void Execute() override;

 private:
  TCastForm* FForm;
  HANDLE FWork, FStop, FDone;
  std::atomic<uint32_t> FRequests{0};
};

class TCastForm : public TForm {
 public:
  // Key: the program's settings key under HKEY_CURRENT_USER.
  TCastForm(TComponent* AOwner, const std::string& Key);
  ~TCastForm() override;

  // The recorder's PCM buffers, on its thread under its lock.
  void BufferReady(const WAVEFORMATEX* Format, const void* Data, int32_t Size);
  void SetTitle(const std::string& Text);
  // Sends what the ring holds; the streaming thread's work, or a deck's load thread's.
  void DrainRingBuffer();
  void LoadLanguageTexts();
  void ShowSettings();
  // The buttons.
  void btnConnectClick(TObject* Sender);
  void btnConnectMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void btnSetMetaClick(TObject* Sender);
  void btnServerControlClick(TObject* Sender);
  // The profile and the format dialog, while no connect runs; the countdown waits meanwhile.
  void btnConfigClick(TObject* Sender);
  void btnFormatClick(TObject* Sender);
  // After the profile or format dialog closed with OK: the settings shown, a connected
  // stream let go, and a connect in 5 seconds.
  void SettingsChanged();

  void StartConnect();
  void Disconnect(bool ShowStatus);
  bool SendMetadata(bool Force);

  const TCastProfile& Profile() const { return Settings.Profiles[size_t(Settings.Profile)]; }
  bool Connected() const { return FConnected.load(); }
  bool Busy() const { return FBusy.load(); }
  bool AutoConnectBlocked() const { return FBlock.load(); }
  int64_t BytesSent() const { return FBytesSent.load(); }
  int32_t Dropouts() const { return FDropouts.load(); }
  int32_t Countdown() const { return FCountdown; }

  // The status as last set, by whichever thread; the window's thread puts it on
  // lblStatus, and the connect caption on btnConnect.
  std::string StatusText() const;

  TLabel *lblRemoteHost, *lblFormat, *lblStatus, *lblAutoConnect;
  TButton *btnConfig, *btnFormat, *btnServerControl, *btnConnect, *btnSetMeta;
  TCheckBox *ckbAutoTitle, *ckbAutoURL, *ckbAutoConnect;
  TEdit *editTitle, *editURL;

  TCastSettings Settings;
  TTimer* Timer = nullptr;          // the reconnect countdown
  TTimer* ProgressTimer = nullptr;  // bytes sent
  TMMRingBuffer* RingBuffer = nullptr;
  // Its tip is the window's caption; a left click on it shows the window.
  TTrayIcon* TrayIcon = nullptr;

 private:
  friend class TCastThread;
  void Connect();
  bool Login();
  void SendPendingMetadata();
  bool OpenEncoder(const WAVEFORMATEX* Format, int32_t Size);
  void CloseEncoder();
  void EncodeAndSend(const uint8_t* Data, int32_t Length);
  void FinishDisconnect(bool ShowStatus);
  void SocketError(TObject* Sender, TCustomWinSocket* Socket, TErrorEvent ErrorEvent, int32_t& ErrorCode);
  void SocketDisconnect(TObject* Sender, TCustomWinSocket* Socket);
  void TimerTimer(TObject* Sender);
  void ProgressTimerTimer(TObject* Sender);
  void TrayIconLeftBtnClick(TObject* Sender);
  // The window stays while a connect runs.
  void FormCloseQuery(TObject* Sender, bool& CanClose);
  // The hidden window the other threads post to.
  void CastWndProc(TMessage& Message);
  void CreateControls();
  // lblStatus and btnConnect take the texts; the window's thread only.
  void ShowTexts();
  void ShowEnabled();
  void ckbAutoClick(TObject* Sender);
  void editMetaChange(TObject* Sender);
  // Sets a text under the lock; the window's thread shows it at once, another asks it to.
  void SetShownText(std::string& Field, const std::string& Text);
  void SetStatus(const std::string& Text);
  void SetConnectCaption(const std::string& Text);
  std::string StreamUrl() const;
  void StartCountdown();
  // Timers belong to the window's thread: other threads ask it.
  void EnableTimer(TTimer* Which, bool On);
  DWORD FOwnerThread = 0;

  std::string FKey;
  HWND FWindow = nullptr;
  TMMCriticalSection FStreamLock, FSendLock;
  mutable std::mutex FTextLock;
  std::string FStatus, FConnectCaption;
  std::atomic<bool> FConnected{false}, FBusy{false}, FBlock{false};
  // Set when a send failed inside a drain: the close finishes after it.
  std::atomic<bool> FCloseAfterDrain{false};
  std::atomic<DWORD> FDrainThread{0};
  int32_t FCountdown = 0;
  TClientSocket* FSocket = nullptr;
  HMP3ENCODER FEncoder = nullptr;
  std::vector<uint8_t> FOutput, FWork;
  std::atomic<int64_t> FBytesSent{0};
  std::atomic<int32_t> FDropouts{0};
  bool FNoProgressLogged = false;
  std::string FLastTitle, FLastURL;
  // editTitle's and editURL's texts, for the threads that log in and send metadata.
  std::string FTitle, FURL;
  // The metadata the thread sends next.
  mutable std::mutex FMetaLock;
  std::string FMetaRequest, FMetaHost;
  int32_t FMetaPort = 0;
  TCastThread* FThread = nullptr;
};
