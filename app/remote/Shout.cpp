/*
 * Streams sound as MP3 to a Shoutcast or Icecast server and runs the window that controls it.
 * BufferReady copies sound buffers into a ring buffer. One worker thread connects, encodes, sends,
 * and delivers title updates, each asked for by a request bit. FStreamLock guards the connection
 * and FSendLock the encoder and its buffers; where both are needed, FStreamLock is taken first.
 * Texts and timer changes from other threads reach the controls through messages posted to a
 * helper window. The first functions build the protocol texts and keep the settings in the
 * registry.
 */
#include "remote/Shout.h"

#include "net/ScktComp.h"
#include "remote/ShoutCfg.h"
#include "remote/ShoutFmt.h"
#include "remote/TrayIcon.h"
#include "rtl/SysUtils.h"
#include "rtl/Text.h"
#include "win/Registry.h"

std::string UrlEncode(const std::string& Text) {
  static const char Hex[] = "0123456789ABCDEF";
  std::string out;
  // The text becomes single Windows-1252 bytes first, so "é" gives "%E9" and not its two UTF-8
  // bytes; a character that set lacks becomes "?", which is then escaped as "%3F".
  for (unsigned char c : Utf8ToWin1252(Text, '?')) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                (c != 0 && std::string_view("*+-./:@_").find(char(c)) != std::string_view::npos);
    if (keep) {
      out += char(c);
    } else {
      out += '%';
      out += Hex[c >> 4];
      out += Hex[c & 15];
    }
  }
  return out;
}

// Groups digits by dots from the right: in 1234567 a dot goes in where 6 and then 3 digits remain,
// giving "1.234.567". The sign is put back at the end, so it never counts as a digit.
std::string FormatThousands(int64_t Value) {
  std::string digits = std::to_string(Value < 0 ? -Value : Value), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i && (digits.size() - i) % 3 == 0) out += '.';
    out += digits[i];
  }
  return Value < 0 ? "-" + out : out;
}

// Builds one protocol line. Line breaks are dropped from Value, so that a name or genre cannot
// begin a header line of its own.
std::string CastLine(const std::string& Prefix, const std::string& Value, const std::string& Suffix) {
  std::string value;
  for (char c : Value)
    if (c != '\r' && c != '\n') value += c;
  // Only the value is shortened to keep the line within CastLineSize; prefix and suffix stay
  // whole, so the ending line break survives. If those two fill the line alone, the room is 0,
  // which also keeps the unsigned subtraction from wrapping.
  size_t room = Prefix.size() + Suffix.size() >= CastLineSize ? 0 : CastLineSize - Prefix.size() - Suffix.size();
  return Prefix + Utf8Cap(value, room) + Suffix;
}

std::string ShoutcastPassword(const TCastProfile& Profile) { return CastLine("", Profile.Password, "\n"); }

// BitRate is in bits per second and is sent in thousands: 128000 gives "icy-br:128". The empty
// line at the end closes the headers.
std::string ShoutcastHeaders(const TCastProfile& Profile, const std::string& Url, int32_t BitRate) {
  return CastLine("icy-name:", Profile.StreamName, "\n") + CastLine("icy-genre:", Profile.Genre, "\n") +
         CastLine("icy-url:", Url, "\n") + "icy-pub:" + std::to_string(Profile.PubServ ? 1 : 0) + "\n" +
         "icy-br:" + std::to_string(BitRate / 1000) + "\n" + "\n";
}

// Password, mount and headers go out as one text, unlike the Shoutcast login, which waits for an
// answer between password and headers.
std::string IcecastLogin(const TCastProfile& Profile, const std::string& Url, int32_t BitRate) {
  return CastLine("SOURCE ", Profile.Password, " ") + "/" + CastMount + "\n\n" +
         CastLine("x-audiocast-name:", Profile.StreamName, "\n") + CastLine("x-audiocast-genre:", Profile.Genre, "\n") +
         CastLine("x-audiocast-url:", Url, "\n") + "x-audiocast-public:" + std::to_string(Profile.PubServ ? 1 : 0) +
         "\n" + "x-audiocast-bitrate:" + std::to_string(BitRate / 1000) + "\n" +
         CastLine("x-audiocast-description:", Profile.Description, "\n") + "\n";
}

// Title and address are sent as a GET for the server's admin page. The parameter that may be lost
// to the length limit stands last: the url for Shoutcast, the song otherwise.
std::string MetadataRequest(const TCastProfile& Profile, const std::string& Title, const std::string& Url,
                            const std::string& Host, int32_t Port) {
  const std::string tail =
      " HTTP/1.0\nHost:" + CastLine("", Host, "") + ":" + std::to_string(Port) + "\nUser-Agent:Mozilla\n\n";
  std::string query = Profile.Shoutcast
                          ? "/admin.cgi?pass=" + UrlEncode(Profile.Password) +
                                "&mode=updinfo&song=" + UrlEncode(Title) + "&url=" + UrlEncode(Url)
                          : "/admin.cgi?pass=" + UrlEncode(Profile.Password) +
                                "&mode=updinfo&mount=" + UrlEncode(CastMount) + "&song=" + UrlEncode(Title);
  // Encoded text is plain ASCII: cut anywhere but inside an escape.
  if (4 + query.size() + tail.size() > CastLineSize) {
    // The 4 is the length of "GET ". The tail is never cut, because the request needs its HTTP
    // version, host and closing empty line.
    size_t keep = CastLineSize > 4 + tail.size() ? CastLineSize - 4 - tail.size() : 0;
    query.resize(std::min(keep, query.size()));
    // An escape takes three characters. With the last "%" at 10, a query of 12 characters holds
    // only "%E" and is cut to 10; one of 13 holds the whole escape and stays.
    size_t percent = query.rfind('%');
    if (percent != std::string::npos && percent + 3 > query.size()) query.resize(percent);
  }
  return "GET " + query + tail;
}

std::string AdminUrl(const TCastProfile& Profile) {
  return "http://" + Profile.RemoteHost + ":" + Profile.RemotePort + "/admin.cgi?pass=" + UrlEncode(Profile.Password);
}

// Only the first byte of the first data received decides: "OK" in either case is a success, any
// other text a refusal. A receive error or a wait that runs out also counts as refused.
bool ReadLoginAnswer(TCustomWinSocket* Socket, uint32_t TimeoutMs) {
  char buffer[100];
  for (;;) {
    int32_t n = Socket->ReceiveBuf(buffer, sizeof buffer);
    if (n < 0) return false;
    if (n > 0) return buffer[0] == 'O' || buffer[0] == 'o';
    // Zero bytes means nothing to read yet, so the loop waits and tries again. The timeout applies
    // to each wait, not to the whole answer.
    if (!Socket->WaitForData(TimeoutMs)) return false;
  }
}

// A backslash separates registry keys, so a profile "A\B" would otherwise land in a key B below A.
// It is stored as "A_B", and loading takes the profile's name from the key.
std::string ProfileKeyName(const std::string& Name) {
  std::string s = Name;
  for (char& c : s)
    if (c == '\\') c = '_';
  return s;
}

namespace {

// A value of the expected type replaces the current one; any other leaves it.
void Read(TRegistry& Reg, const std::string& Name, int32_t& Value) {
  if (Reg.ValueExists(Name) && Reg.GetDataType(Name) == rdInteger) Value = Reg.ReadInteger(Name);
}
// Flags are stored as integers: 0 is false, any other number true.
void Read(TRegistry& Reg, const std::string& Name, bool& Value) {
  if (Reg.ValueExists(Name) && Reg.GetDataType(Name) == rdInteger) Value = Reg.ReadInteger(Name) != 0;
}
void Read(TRegistry& Reg, const std::string& Name, std::string& Value) {
  if (Reg.ValueExists(Name) && Reg.GetDataType(Name) == rdString) Value = Reg.ReadString(Name);
}

}  // namespace

// Fills in what the registry holds and leaves the rest of S as the caller set it, so S must come
// in with its defaults. Stored profiles are merged by name into those S already has.
void LoadCastSettings(const std::string& Key, TCastSettings& S) {
  // The leading backslash makes the path start at the root key, so the same registry object can
  // open one profile key after another.
  const std::string base = "\\" + Key + "\\Streaming";
  TRegistry reg;
  reg.SetRootKey(HKEY_CURRENT_USER);
  std::vector<std::string> names;
  if (reg.OpenKeyReadOnly(base)) {
    Read(reg, "Left", S.Left);
    Read(reg, "Top", S.Top);
    Read(reg, "AutoConnect", S.AutoConnect);
    Read(reg, "SampleRate", S.SampleRate);
    Read(reg, "NumChannels", S.NumChannels);
    Read(reg, "BitRate", S.BitRate);
    Read(reg, "AutoTitle", S.AutoTitle);
    Read(reg, "AutoURL", S.AutoURL);
    Read(reg, "Profile", S.Profile);
    // The names are gathered while the base key is open; the loop below then opens each subkey
    // with the same object.
    reg.GetKeyNames(names);
    reg.CloseKey();
  }
  for (const std::string& name : names) {
    if (!reg.OpenKeyReadOnly(base + "\\" + name)) continue;
    TCastProfile* p = nullptr;
    for (auto& existing : S.Profiles)
      if (existing.Name == name) p = &existing;
    if (!p) {
      // The pointer is taken after the vector has grown, since growing may move the elements.
      S.Profiles.emplace_back();
      p = &S.Profiles.back();
      p->Name = name;
    }
    Read(reg, "RemoteHost", p->RemoteHost);
    Read(reg, "RemotePort", p->RemotePort);
    Read(reg, "Password", p->Password);
    Read(reg, "Shoutcast", p->Shoutcast);
    Read(reg, "MetaInfos", p->MetaInfos);
    // The value "Name" is the stream's name as sent to the server; the profile's own name is the
    // key's.
    Read(reg, "Name", p->StreamName);
    Read(reg, "Description", p->Description);
    Read(reg, "Genre", p->Genre);
    Read(reg, "URL", p->URL);
    Read(reg, "PubServ", p->PubServ);
    reg.CloseKey();
  }
  // An index outside the list falls back to the first profile: with three profiles, 0 to 2 are
  // kept and 3 or -1 becomes 0.
  if (S.Profile < 0 || S.Profile >= int32_t(S.Profiles.size())) S.Profile = 0;
}

// Writes the types that LoadCastSettings expects; a value stored with another type would be
// ignored there. A key that cannot be opened is skipped without an error.
void SaveCastSettings(const std::string& Key, const TCastSettings& S) {
  const std::string base = "\\" + Key + "\\Streaming";
  TRegistry reg;
  reg.SetRootKey(HKEY_CURRENT_USER);
  if (reg.OpenKey(base, true)) {
    reg.WriteInteger("Left", S.Left);
    reg.WriteInteger("Top", S.Top);
    reg.WriteBool("AutoConnect", S.AutoConnect);
    reg.WriteInteger("SampleRate", S.SampleRate);
    reg.WriteInteger("NumChannels", S.NumChannels);
    reg.WriteInteger("BitRate", S.BitRate);
    reg.WriteBool("AutoTitle", S.AutoTitle);
    reg.WriteBool("AutoURL", S.AutoURL);
    reg.WriteInteger("Profile", S.Profile);
    reg.CloseKey();
  }
  for (const TCastProfile& p : S.Profiles) {
    if (!reg.OpenKey(base + "\\" + ProfileKeyName(p.Name), true)) continue;
    reg.WriteString("RemoteHost", p.RemoteHost);
    reg.WriteString("RemotePort", p.RemotePort);
    // Kept as the protocol needs it; the registry database is the user's alone.
    reg.WriteString("Password", p.Password);
    reg.WriteBool("Shoutcast", p.Shoutcast);
    reg.WriteBool("MetaInfos", p.MetaInfos);
    reg.WriteString("Name", p.StreamName);
    reg.WriteString("Description", p.Description);
    reg.WriteString("Genre", p.Genre);
    reg.WriteString("URL", p.URL);
    reg.WriteBool("PubServ", p.PubServ);
    reg.CloseKey();
  }
}

// ---------------------------------------------------------------------------------
// The streaming window.

#include "devices/MMRingBf.h"
#include "mpeg/dll/QuilletDLL.h"
#include "titles/Localize.h"
#include "titles/RAS.h"
#include "win/Log.h"
#include "win/ShellApi.h"
#include "win/Sync.h"
#include "winmm/MMSystem.h"

namespace {

// Posted to the window from other threads: start the reconnect countdown.
inline constexpr UINT CM_CASTCOUNTDOWN = WM_USER + 0x0711;
// wParam 0 the countdown, 1 the progress; lParam on or off.
inline constexpr UINT CM_CASTTIMER = WM_USER + 0x0712;
// The status or the connect caption changed on another thread.
inline constexpr UINT CM_CASTTEXT = WM_USER + 0x0713;
// The metadata connection's waits.
inline constexpr uint32_t MetadataTimeoutMs = 5000;

}  // namespace

// The events reset themselves when a wait is satisfied and start unsignalled. FWork here is the
// wake-up event, not the form's sample buffer of the same name.
TCastThread::TCastThread(TCastForm* Form)
    : TMMThreadEx(false),
      FForm(Form),
      FWork(CreateEvent(nullptr, FALSE, FALSE, nullptr)),
      FStop(CreateEvent(nullptr, FALSE, FALSE, nullptr)),
      FDone(CreateEvent(nullptr, FALSE, FALSE, nullptr)) {}

// The thread must have ended before the handles close, as Execute waits on them.
TCastThread::~TCastThread() {
  Stop();
  CloseHandle(FWork);
  CloseHandle(FStop);
  CloseHandle(FDone);
}

// Can be called from any thread. The bits are set before the event, so a woken thread finds them;
// requests posted before it wakes merge into one round. A connect raises the priority until
// Execute picks it up.
void TCastThread::Post(uint32_t Request) {
  if (Request & rqConnect) SetPriorityIndex(tpTimeCritical);
  FRequests.fetch_or(Request);
  SetEvent(FWork);
}

// Waits until the request in progress has ended. The caller must hold neither FStreamLock nor
// FSendLock, as that request may need them and both threads would then wait forever.
void TCastThread::Stop() {
  if (Finished()) return;
  Terminate();
  SetEvent(FStop);
  WaitFor();
}

void TCastThread::Execute() {
  HANDLE handles[2] = {FStop, FWork};
  while (!Terminated()) {
    // When both events are set, the lowest index is reported, so a stop wins over waiting work.
    if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) break;
    // Takes the bits and clears them in one step. A bit posted after this sets the event again and
    // gets a round of its own; a wake-up that finds 0 does nothing.
    uint32_t requests = FRequests.exchange(0);
    try {
      if (requests & rqConnect) {
        SetPriorityIndex(tpNormal);
        FForm->Connect();
      }
      if (requests & rqMetadata) FForm->SendPendingMetadata();
      if (requests & rqDrain) FForm->DrainRingBuffer();
    } catch (const std::exception& e) {
      // Caught here so that a failed request ends only its round and the thread lives on for the
      // next one.
      LogMessage(std::string("Streaming: ") + e.what());
    }
    SetEvent(FDone);
  }
}

// The order matters: the helper window and owner thread id are needed by SetStatus, the controls
// must exist before texts are shown, and the settings are loaded before ShowSettings reads them.
TCastForm::TCastForm(TComponent* AOwner, const std::string& Key) : TForm(AOwner), FKey(Key) {
  SetName("CastForm");
  FWindow = AllocateHWnd(TWndMethod(this, &TCastForm::CastWndProc));
  FOwnerThread = GetCurrentThreadId();
  CreateControls();
  Timer = new TTimer(this);
  Timer->SetEnabled(false);
  Timer->SetInterval(1000);
  Timer->OnTimer = TNotifyEvent(this, &TCastForm::TimerTimer);
  ProgressTimer = new TTimer(this);
  ProgressTimer->SetEnabled(false);
  ProgressTimer->SetInterval(250);
  ProgressTimer->OnTimer = TNotifyEvent(this, &TCastForm::ProgressTimerTimer);
  RingBuffer = new TMMRingBuffer(this);
  RingBuffer->SetNumBuffers(100);
  TrayIcon = new TTrayIcon(this);
  TrayIcon->SetName("TrayIcon");
  TrayIcon->OnLeftBtnClick = TNotifyEvent(this, &TCastForm::TrayIconLeftBtnClick);
  OnCloseQuery = TCloseQueryEvent(this, &TCastForm::FormCloseQuery);
  LoadLanguageTexts();
  LoadCastSettings(FKey, Settings);
  SetBounds(Settings.Left, Settings.Top, Width(), Height());
  ShowSettings();
  TrayIcon->SetEnabled(true);
  // Started last, because the thread calls back into the form and needs the socket fields, locks
  // and window ready.
  FThread = TThread::Create<TCastThread>(this);
}

// Ends the stream and then the thread before anything they use is freed. The helper window goes
// last, since the thread may post to it until it ends.
TCastForm::~TCastForm() {
  Timer->SetEnabled(false);
  ProgressTimer->SetEnabled(false);
  Disconnect(false);
  FThread->Stop();
  delete FThread;
  // Disconnect does nothing without a connection, and a connect that was under way may have
  // finished after it. With the thread gone, this closes whatever is left.
  FinishDisconnect(false);
  delete FSocket;
  FSocket = nullptr;
  Settings.Left = Left();
  Settings.Top = Top();
  SaveCastSettings(FKey, Settings);
  DeallocateHWnd(FWindow);
}

void TCastForm::CreateControls() {
  SetBorderStyle(bsDialog);
  SetCaption("Korvana MP3 streaming");
  SetClientWidth(360);
  SetClientHeight(224);
  auto label = [&](const char* Name, int32_t Left, int32_t Top, int32_t Width) {
    auto* l = new TLabel(this);
    if (*Name) l->SetName(Name);
    l->SetParent(this);
    l->SetBounds(Left, Top, Width, 16);
    return l;
  };
  auto button = [&](const char* Name, const std::string& Caption, int32_t Left, int32_t Top, int32_t Width,
                    void (TCastForm::*Click)(TObject*)) {
    auto* b = new TButton(this);
    b->SetName(Name);
    b->SetParent(this);
    b->SetCaption(Caption);
    b->SetBounds(Left, Top, Width, 25);
    b->OnClick = TNotifyEvent(this, Click);
    return b;
  };
  auto check = [&](const char* Name, const std::string& Caption, int32_t Left, int32_t Top, int32_t Width) {
    auto* c = new TCheckBox(this);
    c->SetName(Name);
    c->SetParent(this);
    c->SetCaption(Caption);
    c->SetBounds(Left, Top, Width, 17);
    c->OnClick = TNotifyEvent(this, &TCastForm::ckbAutoClick);
    return c;
  };
  auto edit = [&](const char* Name, int32_t Top) {
    auto* e = new TEdit(this);
    e->SetName(Name);
    e->SetParent(this);
    e->SetBounds(56, Top, 192, 21);
    e->SetEnabled(false);
    e->OnChange = TNotifyEvent(this, &TCastForm::editMetaChange);
    return e;
  };
  lblRemoteHost = label("lblRemoteHost", 8, 12, 240);
  btnConfig = button("btnConfig", "Server...", 256, 8, 96, &TCastForm::btnConfigClick);
  lblFormat = label("lblFormat", 8, 44, 240);
  btnFormat = button("btnFormat", "Format...", 256, 40, 96, &TCastForm::btnFormatClick);
  label("", 8, 78, 44)->SetCaption("Title");
  editTitle = edit("editTitle", 74);
  ckbAutoTitle = check("ckbAutoTitle", "Auto", 256, 76, 96);
  label("", 8, 106, 44)->SetCaption(LoadLangStr(6576));
  editURL = edit("editURL", 102);
  ckbAutoURL = check("ckbAutoURL", "Auto", 256, 104, 96);
  btnServerControl = button("btnServerControl", "Server control", 8, 132, 120, &TCastForm::btnServerControlClick);
  btnSetMeta = button("btnSetMeta", "Send title", 256, 132, 96, &TCastForm::btnSetMetaClick);
  ckbAutoConnect = check("ckbAutoConnect", "", 8, 170, 17);
  lblAutoConnect = label("lblAutoConnect", 28, 170, 200);
  btnConnect = button("btnConnect", LoadLangStr(6551), 256, 166, 96, &TCastForm::btnConnectClick);
  btnConnect->OnMouseDown = TMouseEvent(this, &TCastForm::btnConnectMouseDown);
  btnConnect->SetDefault(true);
  lblStatus = label("lblStatus", 8, 200, 344);
  // Checked only now that the controls exist: the boxes' click handler reaches the edits and the
  // send button through ShowEnabled.
  ckbAutoTitle->SetChecked(true);
  ckbAutoURL->SetChecked(true);
}

// Must run on the window's thread. The texts are copied out first, so the lock is not held while
// the controls change.
void TCastForm::ShowTexts() {
  std::string status, caption;
  {
    std::lock_guard<std::mutex> g(FTextLock);
    status = FStatus;
    caption = FConnectCaption;
  }
  lblStatus->SetCaption(status);
  btnConnect->SetCaption(caption);
}

// Field is FStatus or FConnectCaption. Another thread stores the text and only posts a message, so
// it never waits for the window; after several quick changes the window shows the latest text.
void TCastForm::SetShownText(std::string& Field, const std::string& Text) {
  {
    std::lock_guard<std::mutex> g(FTextLock);
    Field = Text;
  }
  if (GetCurrentThreadId() == FOwnerThread)
    ShowTexts();
  else
    PostMessage(FWindow, CM_CASTTEXT, 0, 0);
}

void TCastForm::SetStatus(const std::string& Text) { SetShownText(FStatus, Text); }
void TCastForm::SetConnectCaption(const std::string& Text) { SetShownText(FConnectCaption, Text); }

std::string TCastForm::StatusText() const {
  std::lock_guard<std::mutex> g(FTextLock);
  return FStatus;
}

void TCastForm::LoadLanguageTexts() {
  SetStatus(LoadLangStr(6554));
  SetConnectCaption(LoadLangStr(6551));
  lblAutoConnect->SetCaption(LoadLangStr(6565));
}

void TCastForm::ShowSettings() {
  const TCastProfile& p = Profile();
  lblRemoteHost->SetCaption(Format("Server: %s:%s", p.RemoteHost, p.RemotePort));
  // Both are whole-number divisions: 128000 and 44100 show as "128kbps 44".
  lblFormat->SetCaption(Format("Format: MP3 @ %dkbps %d", Settings.BitRate / 1000, Settings.SampleRate / 1000));
  SetCaption(LoadLangStr(6550) + " - " + p.Name);
  TrayIcon->SetHint(Caption());
  // Each box's click takes its state into the settings.
  const bool autoTitle = Settings.AutoTitle, autoURL = Settings.AutoURL;
  ckbAutoConnect->SetChecked(Settings.AutoConnect);
  // A click on either automatic box stores the state of both. Without the copies, checking the
  // first box would overwrite the loaded AutoURL with the old state of the second one.
  ckbAutoTitle->SetChecked(autoTitle);
  ckbAutoURL->SetChecked(autoURL);
  ShowEnabled();
}

void TCastForm::ShowEnabled() {
  const bool meta = Profile().MetaInfos;
  ckbAutoTitle->SetEnabled(meta);
  ckbAutoURL->SetEnabled(meta);
  // Sending by hand makes sense only if at least one of the two texts is typed by the user.
  btnSetMeta->SetEnabled(meta && !(ckbAutoTitle->Checked() && ckbAutoURL->Checked()));
  for (auto [e, box] : {std::pair{editTitle, ckbAutoTitle}, std::pair{editURL, ckbAutoURL}}) {
    e->SetEnabled(meta && !box->Checked());
    e->SetColor(e->Enabled() ? clWindow : clBtnFace);
  }
}

// The two automatic flags change under FMetaLock because StreamUrl reads AutoURL on the worker
// thread during a login.
void TCastForm::ckbAutoClick(TObject* Sender) {
  if (Sender == ckbAutoConnect) {
    Settings.AutoConnect = ckbAutoConnect->Checked();
    return;
  }
  {
    std::lock_guard<std::mutex> g(FMetaLock);
    Settings.AutoTitle = ckbAutoTitle->Checked();
    Settings.AutoURL = ckbAutoURL->Checked();
  }
  ShowEnabled();
}

// Keeps a copy of the typed text so that other threads need not read the controls. Any sender
// other than editTitle counts as the URL field.
void TCastForm::editMetaChange(TObject* Sender) {
  std::lock_guard<std::mutex> g(FMetaLock);
  (Sender == editTitle ? FTitle : FURL) = static_cast<TEdit*>(Sender)->Text();
}

// The typed address counts only when the automatic one is off and the field is not empty;
// otherwise the profile's is used. It takes FMetaLock itself, so callers must not hold that mutex.
std::string TCastForm::StreamUrl() const {
  std::string url;
  {
    std::lock_guard<std::mutex> g(FMetaLock);
    if (!Settings.AutoURL) url = FURL;
  }
  return url.empty() ? Profile().URL : url;
}

// Receives what other threads posted and does it on the thread that made the window; other
// messages get the default handling.
void TCastForm::CastWndProc(TMessage& Message) {
  if (Message.Msg == CM_CASTCOUNTDOWN) {
    StartCountdown();
    return;
  }
  if (Message.Msg == CM_CASTTEXT) {
    ShowTexts();
    return;
  }
  if (Message.Msg == CM_CASTTIMER) {
    (Message.WParam ? ProgressTimer : Timer)->SetEnabled(Message.LParam != 0);
    return;
  }
  Message.Result = DefWindowProc(FWindow, Message.Msg, Message.WParam, Message.LParam);
}

// Timers are switched on the window's thread only; from elsewhere the change is posted and takes
// effect a little later.
void TCastForm::EnableTimer(TTimer* Which, bool On) {
  if (GetCurrentThreadId() == FOwnerThread)
    Which->SetEnabled(On);
  else
    PostMessage(FWindow, CM_CASTTIMER, Which == ProgressTimer ? 1 : 0, On ? 1 : 0);
}

// With one tick a second the caption counts 5, 4, 3, 2, 1, and the fifth tick connects.
void TCastForm::StartCountdown() {
  FCountdown = 5;
  SetConnectCaption(FormatLangStr(6552, FCountdown));
  Timer->SetEnabled(true);
}

// ---------------------------------------------------------------------------------
// Connecting

void TCastForm::StartConnect() {
  // BufferReady calls this with the lock already held, so the lock must allow its owner to enter
  // again.
  TMMSectionLock lock(&FStreamLock);
  if (FConnected || FBusy) return;
  EnableTimer(Timer, false);
  EnableTimer(ProgressTimer, false);
  SetConnectCaption(LoadLangStr(6551));
  // Set before the request is posted, so buffers that arrive during the connect do not ask for
  // another one. Connect clears it.
  FBusy = true;
  FThread->Post(TCastThread::rqConnect);
}

// Runs on the worker thread. The socket object is created once and kept for later attempts;
// FConnected becomes true only after the login is accepted, which is when BufferReady starts
// feeding the stream.
void TCastForm::Connect() {
  if (FConnected) {
    FBusy = false;
    return;
  }
  const TCastProfile p = Profile();
  bool ok = false;
  HRASCONN before = 0;
  if (!FSocket) {
    SetStatus(LoadLangStr(6560));
    try {
      FSocket = new TClientSocket(nullptr);
      FSocket->SetClientType(ctBlocking);
      FSocket->OnError = TSocketErrorEvent(this, &TCastForm::SocketError);
      FSocket->OnDisconnect = TSocketNotifyEvent(this, &TCastForm::SocketDisconnect);
    } catch (const std::exception&) {
      SetStatus(LoadLangStr(6561));
    }
  }
  if (FSocket) {
    SetStatus(LoadLangStr(6556));
    try {
      if (!FSocket->Active()) {
        before = GetActiveRasConnection();
        // Text that is no number becomes -1 and fails the range check; the exception ends in the
        // handler below like any other failed connect.
        int32_t port = StrToIntDef(Trim(p.RemotePort), -1);
        if (port <= 0 || port > 65535) throw Exception("Invalid port \"" + p.RemotePort + "\"");
        FSocket->SetHost(p.RemoteHost);
        // A Shoutcast server takes the source on the port after its public one: with 8000 set, the
        // stream goes to 8001. Metadata and the admin page use 8000 itself.
        FSocket->SetPort(p.Shoutcast ? port + 1 : port);
        FSocket->SetActive(true);
      }
      FConnected = FSocket->Active() && Login();
      ok = FConnected;
    } catch (const std::exception& e) {
      LogMessage(std::string("Streaming: ") + e.what());
      FConnected = false;
    }
  }
  if (ok) {
    SetStatus(LoadLangStr(6558));
    SetConnectCaption(LoadLangStr(6553));
    // Lets each connection log a stalled encoder once.
    FNoProgressLogged = false;
  } else {
    // Blocked before the failure shows, so nothing that sees the message connects again.
    FBlock = true;
    SetStatus(LoadLangStr(6557));
    SetConnectCaption(LoadLangStr(6551));
    if (FSocket) FSocket->SetActive(false);
    // With no dial-up connection open before the attempt, one found now is taken as opened by it
    // and is hung up.
    if (!before)
      if (HRASCONN now = GetActiveRasConnection()) HangUpRasConnection(now);
  }
  // Cleared after the socket is closed, so that no new attempt starts halfway through the cleanup.
  FBusy = false;
}

// Returns false when the server refuses and throws when it does not take the bytes; Connect treats
// both as a failure and closes the socket.
bool TCastForm::Login() {
  const TCastProfile& p = Profile();
  auto send = [&](const std::string& Bytes) {
    // SocketError clears the code of a send error, so a short count is the sign here that the
    // login did not get through.
    if (FSocket->Socket()->SendBuf(Bytes.data(), int32_t(Bytes.size())) != int32_t(Bytes.size()))
      throw Exception("The server did not take the login");
  };
  if (p.Shoutcast) {
    send(ShoutcastPassword(p));
    if (!ReadLoginAnswer(FSocket->Socket())) return false;
    send(ShoutcastHeaders(p, StreamUrl(), Settings.BitRate));
    return true;
  }
  send(IcecastLogin(p, StreamUrl(), Settings.BitRate));
  return ReadLoginAnswer(FSocket->Socket());
}

// Does nothing unless there is a connection or a close is still pending, so it can be called
// repeatedly.
void TCastForm::Disconnect(bool ShowStatus) {
  TMMSectionLock lock(&FStreamLock);
  if (!FConnected && !FCloseAfterDrain) return;
  // Cleared before waiting for the send lock: the drain loop checks it and stops early instead of
  // emptying the whole ring first.
  FConnected = false;
  // The send lock is taken after the stream lock, so a drain that runs ends first.
  TMMSectionLock send(&FSendLock);
  FinishDisconnect(ShowStatus);
}

// Does the cleanup without asking for the connection state. It must not be called with only
// FSendLock held, as that reverses the lock order.
void TCastForm::FinishDisconnect(bool ShowStatus) {
  TMMSectionLock lock(&FStreamLock);
  TMMSectionLock send(&FSendLock);
  // Cleared before the socket closes. If closing reports a disconnect after Disconnect or a drain
  // has cleared FConnected, the nested Disconnect finds both flags false and returns.
  FCloseAfterDrain = false;
  if (FSocket) FSocket->SetActive(false);
  if (ShowStatus) {
    SetStatus(LoadLangStr(6555));
    SetConnectCaption(LoadLangStr(6551));
  }
  {
    std::lock_guard<std::mutex> g(FMetaLock);
    // Forgotten so that the same title counts as new on the next connection.
    FLastTitle.clear();
    FLastURL.clear();
  }
  CloseEncoder();
}

// During a drain this thread holds FSendLock. Taking FStreamLock now could deadlock with a thread
// that holds it and waits for FSendLock, so the close is only marked and DrainRingBuffer does it
// later.
void TCastForm::SocketDisconnect(TObject*, TCustomWinSocket*) {
  if (FDrainThread == GetCurrentThreadId()) {
    FConnected = false;
    FCloseAfterDrain = true;
    return;
  }
  Disconnect(true);
}

// A zeroed ErrorCode marks the error as handled, so the socket raises no exception. Other kinds,
// such as a failed connect, keep their code. Only a send error starts the reconnect countdown.
void TCastForm::SocketError(TObject*, TCustomWinSocket*, TErrorEvent ErrorEvent, int32_t& ErrorCode) {
  if (ErrorEvent == eeDisconnect) {
    ErrorCode = 0;
    SocketDisconnect(nullptr, nullptr);
  } else if (ErrorEvent == eeSend) {
    ErrorCode = 0;
    if (FDrainThread == GetCurrentThreadId()) {
      // Inside a drain: only marked here; the close follows once the drain has left.
      FConnected = false;
      FCloseAfterDrain = true;
    } else {
      Disconnect(false);
    }
    SetStatus(LoadLangStr(6579));
    PostMessage(FWindow, CM_CASTCOUNTDOWN, 0, 0);
  }
}

// ---------------------------------------------------------------------------------
// Buffers

void TCastForm::BufferReady(const WAVEFORMATEX* Format, const void* Data, int32_t Size) {
  // Held for the whole call, so the connection and the encoder cannot be closed halfway. Encoding
  // and sending are left to the worker thread.
  TMMSectionLock lock(&FStreamLock);
  try {
    if (!FConnected) {
      // The buffer that triggers a connect is not kept. FBlock stops these automatic attempts
      // after a failed one until the user clicks Connect.
      if (Settings.AutoConnect && !FBlock) StartConnect();
      return;
    }
    if (!FEncoder && !OpenEncoder(Format, Size)) return;
    if (!RingBuffer->IsFull()) {
      // The first buffer sets the size of the ring's buffers and of FWork; a longer one is cut to
      // that size.
      RingBuffer->WriteData(Data, std::min(Size, int32_t(FWork.size())));
      FThread->Post(TCastThread::rqDrain);
    } else {
      // A full ring means the network or encoder is behind. The new buffer is dropped and counted,
      // as waiting would hold up the caller.
      ++FDropouts;
    }
  } catch (const std::exception& e) {
    LogMessage(std::string("Streaming: ") + e.what());
    Disconnect(true);
  }
}

// Called by BufferReady, under FStreamLock, for the first buffer of a connection. Format describes
// the incoming sound, while the settings give the rate, channels and bit rate of the MP3.
bool TCastForm::OpenEncoder(const WAVEFORMATEX* Format, int32_t Size) {
  HMP3ENCODER encoder = nullptr;
  if (Format && Size > 0 && LoadMP3EncoderDLL() && MP3EncoderBound)
    encoder = mp3_EncoderOpen(Format->nSamplesPerSec, Format->nChannels, 0);
  if (!encoder) {
    // Disconnect writes its own status, so the error text has to follow it.
    Disconnect(true);
    SetStatus(LoadLangStr(6562));
    return false;
  }
  mp3_EncoderFormat format{uint32_t(Settings.SampleRate), uint32_t(Settings.NumChannels), uint32_t(Settings.BitRate)};
  mp3_EncoderSetFormat(encoder, &format);
  {
    // The encoder appears together with its buffers under the send lock, so a drain never sees one
    // without the others.
    TMMSectionLock send(&FSendLock);
    FEncoder = encoder;
    FOutput.assign(8192, 0);
    FWork.assign(size_t(Size), 0);
  }
  // Forced, so that a new stream gets its title even if the text has not changed.
  SendMetadata(true);
  RingBuffer->SetBufferSize(Size);
  RingBuffer->OpenQueue();
  EnableTimer(ProgressTimer, true);
  FBytesSent = 0;
  FDropouts = 0;
  return true;
}

// Holding FSendLock keeps a running drain from using the encoder or the buffers while they are
// freed. Calling it with nothing open is harmless, as queue and encoder are checked first.
void TCastForm::CloseEncoder() {
  TMMSectionLock lock(&FStreamLock);
  TMMSectionLock send(&FSendLock);
  if (RingBuffer->QueueOpen()) RingBuffer->CloseQueue();
  EnableTimer(ProgressTimer, false);
  if (FEncoder) mp3_EncoderClose(FEncoder);
  FEncoder = nullptr;
  FOutput.clear();
  FWork.clear();
  FBytesSent = 0;
  FDropouts = 0;
}

// Runs on the worker thread and reads until the ring is empty, so several drain requests merged
// into one lose nothing.
void TCastForm::DrainRingBuffer() {
  {
    TMMSectionLock send(&FSendLock);
    // Lets the socket's handlers recognise that they were called from inside this drain.
    FDrainThread = GetCurrentThreadId();
    while (FConnected && FEncoder && RingBuffer->QueueOpen() && !RingBuffer->IsEmpty()) {
      int32_t count = int32_t(FWork.size());
      uint32_t flags;
      DWORD_PTR user;
      RingBuffer->ReadData(FWork.data(), count, flags, user);
      EncodeAndSend(FWork.data(), count);
    }
    FDrainThread = 0;
  }
  // Done after the send lock is released, because FinishDisconnect takes the stream lock first.
  if (FCloseAfterDrain) FinishDisconnect(false);
}

void TCastForm::EncodeAndSend(const uint8_t* Data, int32_t Length) {
  if (!FConnected || !FEncoder) return;
  try {
    // Fewer than four bytes left of a buffer are not fed.
    const bool ok = EncodeMP3Buffer(FEncoder, Data, Length, 3, FOutput.data(), int32_t(FOutput.size()),
                                    [this](const uint8_t* Bytes, int32_t Count) {
                                      // Only blocks the socket took in full are counted. The
                                      // result tells the encoder loop whether to go on; it turns
                                      // false once a handler has cleared FConnected.
                                      if (FSocket->Socket()->SendBuf(Bytes, Count) == Count) FBytesSent += Count;
                                      return bool(FConnected);
                                    });
    // A lost connection also stops the loop, so the encoder is blamed only while the connection
    // still stands.
    if (!ok && FConnected && !FNoProgressLogged) {
      // An encoder that fails or stalls would spin: the rest of the buffer is dropped.
      LogMessage("Streaming: the encoder stopped taking input; the rest of the buffer is dropped");
      FNoProgressLogged = true;
    }
  } catch (const std::exception& e) {
    LogMessage(std::string("Streaming: ") + e.what());
    // Only marked, as in SocketDisconnect: the send lock is held here and the drain closes the
    // stream afterwards.
    FConnected = false;
    FCloseAfterDrain = true;
  }
}

// ---------------------------------------------------------------------------------
// Metadata

void TCastForm::SetTitle(const std::string& Text) {
  // With the automatic title off, the typed text stays and the new one is ignored. This works on
  // the controls directly, so it belongs on the window's thread.
  if (!ckbAutoTitle->Checked()) return;
  // Set outside FMetaLock, because the edit's change handler takes that mutex itself.
  editTitle->SetText(Text);
  {
    std::lock_guard<std::mutex> g(FMetaLock);
    FTitle = Text;
  }
  SendMetadata(false);
}

// True means the text was queued or had already been sent, not that the server took it; false
// means no connection or a profile without metadata. Force sends an unchanged text again.
bool TCastForm::SendMetadata(bool Force) {
  const TCastProfile& p = Profile();
  if (!FConnected || !p.MetaInfos) return false;
  // Fetched before the lock below, since StreamUrl locks the same mutex and would block on itself.
  std::string url = StreamUrl();
  if (url.find("http://") != std::string::npos) url.erase(0, 7);
  std::lock_guard<std::mutex> g(FMetaLock);
  const std::string title = FTitle;
  if (!Force && title == FLastTitle && url == FLastURL) return true;
  // The thread sends it: neither the recorder nor the window waits on the network.
  FLastTitle = title;
  FLastURL = url;
  FMetaHost = p.RemoteHost;
  FMetaPort = StrToIntDef(Trim(p.RemotePort), -1);
  // There is room for one request: a newer title replaces one the thread has not picked up, so the
  // server gets the latest.
  FMetaRequest = MetadataRequest(p, title, url, p.RemoteHost, FMetaPort);
  FThread->Post(TCastThread::rqMetadata);
  return true;
}

// Uses a short connection of its own, as the stream's socket carries only sound after the login. A
// failure is logged and leaves the stream alone.
void TCastForm::SendPendingMetadata() {
  std::string request, host;
  int32_t port;
  {
    std::lock_guard<std::mutex> g(FMetaLock);
    // The swap empties the slot, so a later wake-up does not send the same request twice. The lock
    // ends before the network is used, so title changes need not wait for it.
    request.swap(FMetaRequest);
    host = FMetaHost;
    port = FMetaPort;
  }
  if (request.empty() || port <= 0) return;
  HRASCONN before = GetActiveRasConnection();
  try {
    TClientSocket socket(nullptr);
    socket.SetClientType(ctBlocking);
    socket.ConnectTimeoutMs = MetadataTimeoutMs;
    socket.SetHost(host);
    socket.SetPort(port);
    socket.SetActive(true);
    if (socket.Active()) socket.Socket()->SendBuf(request.data(), int32_t(request.size()));
  } catch (const std::exception& e) {
    LogMessage(std::string("Streaming: metadata not sent: ") + e.what());
  }
  // Hung up even after a success if no dial-up connection was open before the request.
  if (!before)
    if (HRASCONN now = GetActiveRasConnection()) HangUpRasConnection(now);
}

// ---------------------------------------------------------------------------------
// Buttons and timers

void TCastForm::btnConnectClick(TObject*) {
  if (FBusy) return;
  if (FConnected) {
    Disconnect(true);
    return;
  }
  // An explicit click permits automatic connects again after a failure.
  FBlock = false;
  StartConnect();
}

// Pressing the button during the countdown cancels it. Released on the button, the click then
// connects at once; released elsewhere, the countdown stays cancelled.
void TCastForm::btnConnectMouseDown(TObject*, TMouseButton, TShiftState, int32_t, int32_t) {
  if (!Timer->Enabled()) return;
  Timer->SetEnabled(false);
  SetConnectCaption(LoadLangStr(6551));
  SetStatus(LoadLangStr(6554));
}

void TCastForm::btnSetMetaClick(TObject*) { SendMetadata(true); }

void TCastForm::btnServerControlClick(TObject*) {
  ShellExecute(nullptr, "open", AdminUrl(Profile()).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// Refused while connecting, because the worker thread is reading the settings. The countdown stops
// so that no connect starts while the dialog is open, and it does not resume if the dialog is
// cancelled.
void TCastForm::btnConfigClick(TObject*) {
  if (FBusy) return;
  Timer->SetEnabled(false);
  if (ExecuteCastConfig(this, Settings)) SettingsChanged();
}

void TCastForm::btnFormatClick(TObject*) {
  if (FBusy) return;
  Timer->SetEnabled(false);
  if (ExecuteCastFormat(this, Settings.SampleRate, Settings.NumChannels, Settings.BitRate)) SettingsChanged();
}

// New settings take effect only with a new login, so a running stream is closed. The countdown
// starts in either case, even if nothing was connected before.
void TCastForm::SettingsChanged() {
  ShowSettings();
  if (FConnected) {
    Disconnect(false);
    SetStatus(LoadLangStr(6559));
  }
  StartCountdown();
}

void TCastForm::TimerTimer(TObject*) {
  if (--FCountdown <= 0) {
    Timer->SetEnabled(false);
    StartConnect();
  } else {
    SetConnectCaption(FormatLangStr(6552, FCountdown));
  }
}

void TCastForm::TrayIconLeftBtnClick(TObject*) { Show(); }

// The window cannot close while a connect is under way on the worker thread.
void TCastForm::FormCloseQuery(TObject*, bool& CanClose) { CanClose = !FBusy; }

// Shows the bytes sent, for example "1.234.567" and its unit text, and adds the dropped buffers
// only if there are some. A hidden window is not updated.
void TCastForm::ProgressTimerTimer(TObject*) {
  if (!Visible()) return;
  std::string s = FormatThousands(FBytesSent) + LoadLangStr(6563);
  if (FDropouts) s += FormatLangStr(6564, FDropouts.load());
  SetStatus(s);
}
