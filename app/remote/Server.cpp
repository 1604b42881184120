/*
 * Takes text commands over telnet and HTTP and carries them out on the main window's decks, lists
 * and sampler pads. A telnet line passes through ExecuteTelnetLine and an HTTP path through
 * RouteHttpRequest; both hand a verb and its parameter text to ExecuteServerCommand. That strips a
 * trailing digit as the target number, looks the verb up in one of three tables and passes its
 * index to PlayerCommand, ListCommand or SamplerCommand. The listeners start from a one-shot timer
 * after the form is built, and the listen address stored then also decides which HTTP Host names
 * are accepted.
 */
#include "remote/Server.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <initializer_list>

#include "core/MMMulDiv.h"
#include "core/MMUtils.h"
#include "rtl/SysUtils.h"
#include "rtl/Text.h"
#include "titles/Global.h"
#include "titles/MMDebug.h"
#include "titles/Settings.h"
#include "titles/TitleInfo.h"
#include "win/Log.h"
#include "win/Paths.h"
#include "win/SysInfo.h"

// Starts null, and the load, free and clear bank verbs fail for as long as it is null.
TSampleBank* SampleBank = nullptr;

namespace {

// clang-format off
const char* const PlayerCommands[] = {
    "GETVERSION", "PLAY", "PAUSE", "STOP", "CUE", "CUP", "PREV", "NEXT", "CLOSE", "GETPLAYSTATE",
    "GETPLAYTIME", "GETCURTIME", "JUMPTOTIME", "GETINFO", "GETTIMEMODE", "SETTIMEMODE", "FADEOUT", "SETSHUFFLE",
    "GETSHUFFLE", "SETREPEAT", "GETREPEAT", "SETSINGLE", "GETSINGLE", "SETPITCH", "GETPITCH", "BENDDOWNON",
    "BENDDOWNOFF", "BENDUPON", "BENDUPOFF", "SETPITCHMODE", "GETPITCHMODE", "MATCH", "SETBPMDISPLAY",
    "GETBPMDISPLAY", "GETPITCHRANGE", "GETTEMPORANGE", "SETSPEED", "GETSPEED", "SEEKFORW", "SEEKBACK", "SEEKSTOP",
    "SETAUTO", "GETAUTO", "FADENOW", "SETWAITLIST", "GETWAITLIST", "SETFADETIME", "GETFADETIME", "SETCROSSFADE",
    "GETCROSSFADE", "SETFADEPRESET", "SETVOLUME_PLAYER", "GETVOLUME_PLAYER", "SETVOLUME_SAMPLER",
    "GETVOLUME_SAMPLER", "SETVOLUME_MONITOR", "GETVOLUME_MONITOR", "SETVOLUME_MASTER", "GETVOLUME_MASTER",
    "SETMUTE_PLAYER", "GETMUTE_PLAYER", "SETMUTE_SAMPLER", "GETMUTE_SAMPLER", "SETMUTE_MONITOR",
    "GETMUTE_MONITOR", "SETMUTE_MASTER", "GETMUTE_MASTER", "PLAYER_LOADFILE", "PLAYER_LOADTRACK", "GETGROUPS",
    "SELECTGROUP"};
// The position of a verb here is its TListCommand value, so a new verb must go in at the same
// place in both.
const char* const ListCommands[] = {"LIST_CLEAR",     "LIST_GETCOUNT",   "LIST_ADDFILE",  "LIST_REMOVE",
                                    "LIST_LOAD",      "LIST_SAVE",       "LIST_COPY",     "LIST_MOVE",
                                    "LIST_GETFILE",   "LIST_GETARTIST",  "LIST_GETTITLE", "LIST_GETVERSION",
                                    "LIST_GETALBUM",  "LIST_GETGENRE",   "LIST_GETCOMMENT", "LIST_GETYEAR",
                                    "LIST_GETBPM",    "LIST_GETTIME"};
// clang-format on
const char* const SamplerCommands[] = {"SMP_PLAY", "SMP_STOP",      "SMP_GETLOOP",   "SMP_SETLOOP", "SMP_LOAD",
                                       "SMP_FREE", "SMP_LOAD_BANK", "SMP_FREE_BANK", "SMP_CLEAR"};

// clang-format off
enum TPlayerCommand {
  // Same order as PlayerCommands, because the index FindCommand returns is switched on as one of
  // these values: "CUE" is entry 4 and so is pcCue. An entry added to only one of the two shifts
  // the verbs after it onto the wrong case.
  pcGetVersion, pcPlay, pcPause, pcStop, pcCue, pcCup, pcPrev, pcNext, pcClose, pcGetPlayState,
  pcGetPlayTime, pcGetCurTime, pcJumpToTime, pcGetInfo, pcGetTimeMode, pcSetTimeMode, pcFadeOut, pcSetShuffle,
  pcGetShuffle, pcSetRepeat, pcGetRepeat, pcSetSingle, pcGetSingle, pcSetPitch, pcGetPitch, pcBendDownOn,
  pcBendDownOff, pcBendUpOn, pcBendUpOff, pcSetPitchMode, pcGetPitchMode, pcMatch, pcSetBPMDisplay,
  pcGetBPMDisplay, pcGetPitchRange, pcGetTempoRange, pcSetSpeed, pcGetSpeed, pcSeekForw, pcSeekBack, pcSeekStop,
  pcSetAuto, pcGetAuto, pcFadeNow, pcSetWaitList, pcGetWaitList, pcSetFadeTime, pcGetFadeTime, pcSetCrossFade,
  pcGetCrossFade, pcSetFadePreset, pcSetVolumePlayer, pcGetVolumePlayer, pcSetVolumeSampler,
  pcGetVolumeSampler, pcSetVolumeMonitor, pcGetVolumeMonitor, pcSetVolumeMaster, pcGetVolumeMaster,
  pcSetMutePlayer, pcGetMutePlayer, pcSetMuteSampler, pcGetMuteSampler, pcSetMuteMonitor, pcGetMuteMonitor,
  pcSetMuteMaster, pcGetMuteMaster, pcPlayerLoadFile, pcPlayerLoadTrack, pcGetGroups, pcSelectGroup
};
// clang-format on
// clang-format off
enum TListCommand {
  // Same order as ListCommands. The values from lcGetFile on have no case of their own in
  // ListCommand's main switch; they fall through to the field readers.
  lcClear, lcGetCount, lcAddFile, lcRemove, lcLoad, lcSave, lcCopy, lcMove, lcGetFile, lcGetArtist, lcGetTitle,
  lcGetVersion, lcGetAlbum, lcGetGenre, lcGetComment, lcGetYear, lcGetBPM, lcGetTime
};
// clang-format on
enum TSamplerCommand { scPlay, scStop, scGetLoop, scSetLoop, scLoad, scFree, scLoadBank, scFreeBank, scClear };

// Compares whole strings with case, so callers pass the verb in upper case and already without its
// target digit. The result is the table index, or -1 for an unknown verb.
template <size_t N>
int32_t FindCommand(const char* const (&Table)[N], const std::string& Verb) {
  for (size_t i = 0; i < N; ++i)
    if (Verb == Table[i]) return int32_t(i);
  return -1;
}

// Turns StrToInt's exception into a false result. Value is not assigned when the text is no
// number, so callers must test the result before using it.
bool IsNumber(const std::string& S, int32_t& Value) {
  try {
    Value = StrToInt(S);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

// The search resumes behind the inserted text, so a To that contains From is not replaced again.
// From must not be empty: an empty string is found at every position and the loop would not end.
std::string ReplaceAll(std::string S, const std::string& From, const std::string& To) {
  for (size_t p = S.find(From); p != std::string::npos; p = S.find(From, p + To.size())) S.replace(p, From.size(), To);
  return S;
}

// Data values inside an HTML answer; the answer's own markup stays.
std::string HtmlEscape(const std::string& S) {
  // Works character by character into a new string, so the ampersands it adds are not escaped a
  // second time: "<A&B>" becomes "&lt;A&amp;B&gt;".
  std::string out;
  for (char c : S) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Incoming text: UTF-8 when it is, else the Western code page's 8-bit text.
std::string ReceivedText(const std::string& Bytes) { return IsValidUtf8(Bytes) ? Bytes : Win1252ToUtf8(Bytes); }

// A path parameter in Windows or native form; "" when it cannot name a file: empty, with
// a ".." step, or on a drive the drive map does not know.
std::string ParamPath(const std::string& Params) {
  std::string p = Trim(Params);
  if (p.empty()) return "";
  // This copy with forward slashes serves only the drive test, which asks the drive map about the
  // letter before the conversion. The conversion below works on the trimmed text itself.
  std::string slashed = ReplaceAll(p, "\\", "/");
  if (slashed.size() >= 2 && slashed[1] == ':' && std::isalpha((unsigned char)slashed[0]) &&
      MappedDriveFolder(slashed[0]).empty())
    return "";
  std::string path = WinPathToNative(p);
  size_t start = 0;
  // Looks at each step between slashes. A step must be exactly ".." to be refused, so a name such
  // as "a..b" passes. Running up to and including size() also handles the last step, as in "a/..".
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (path.compare(start, end - start, "..") == 0 && end - start == 2) return "";
    start = end + 1;
  }
  return path;
}

// The list files the program reads and writes itself.
const std::initializer_list<const char*> ListFileTypes = {".LST", ".M3U", ".PLS"};

// Whether Path lies in Folder or below it; both resolved, Folder with or without its "/".
bool InsideFolder(const std::filesystem::path& Path, const std::string& Folder) {
  // An unset folder contains nothing; without this test canonical would be asked to resolve an
  // empty name.
  if (Folder.empty()) return false;
  std::error_code error;
  const std::filesystem::path root = std::filesystem::canonical(Folder, error);
  if (error) return false;
  const std::string r = root.string(), p = Path.string();
  // The character after the folder's name must be a slash, so "/data/lists2/x" does not count as
  // inside "/data/lists". The root folder already ends in its slash and is let through separately.
  // The folder itself does not count as lying inside itself.
  return p.size() > r.size() && p.compare(0, r.size(), r) == 0 && (r == "/" || p[r.size()] == '/');
}

// A file of the program's own (a list, a sample bank) that a client names for reading or
// writing: one of the given types, in the data folder or the list folder or below them,
// named without a link and, where it exists, a plain file. Anyone who reaches the ports
// may send these verbs, so nothing else of the user's is read or written through them.
// "" when the client may not touch it.
std::string OwnFile(const std::string& Params, std::initializer_list<const char*> Types) {
  const std::string path = ParamPath(Params);
  if (path.empty()) return "";
  // The type is compared in upper case, so "mix.m3u" matches ".M3U".
  const std::string type = UpperCase(ExtractFileExt(path));
  if (std::none_of(Types.begin(), Types.end(), [&](const char* T) { return type == T; })) return "";
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path given(path);
  // Only the parent folder is resolved, since the file may not exist yet when a list or bank is
  // about to be written. Links in the folder part are followed here, so the folder test below sees
  // the real location. A parent that does not exist gives "".
  const fs::path folder = fs::canonical(given.parent_path().empty() ? fs::path("/") : given.parent_path(), error);
  if (error || !fs::is_directory(folder, error)) return "";
  const fs::path file = folder / given.filename();
  // symlink_status does not follow a link, so a link as the last step shows up as a link and fails
  // the regular-file test. A name that does not exist yet passes.
  const fs::file_status status = fs::symlink_status(file, error);
  if (fs::exists(status) && !fs::is_regular_file(status)) return "";
  if (!InsideFolder(file, DataPath) && !InsideFolder(file, PlayListPath)) return "";
  return file.string();
}

// Accepts a host with or without a port. "[::1]:80" is cut to "::1" at the bracket and
// "localhost:8080" at its single colon, while a bare "::1" has more than one colon and stays
// whole. A final dot, as in "localhost.", is dropped before the comparison.
bool IsLoopbackHost(std::string Host) {
  Host = LowerCase(Host);
  if (!Host.empty() && Host.front() == '[') {
    size_t close = Host.find(']');
    Host = Host.substr(1, close == std::string::npos ? std::string::npos : close - 1);
  } else if (std::count(Host.begin(), Host.end(), ':') == 1) {
    Host = Host.substr(0, Host.find(':'));
  }
  if (!Host.empty() && Host.back() == '.') Host.pop_back();
  if (Host == "localhost" || Host == "::1" || Host == "0:0:0:0:0:0:0:1") return true;
  if (Host.size() > 10 && Host.compare(Host.size() - 10, 10, ".localhost") == 0) return true;
  // 127.0.0.0/8 in dotted form.
  int a, b, c, d;
  char tail;
  return std::sscanf(Host.c_str(), "%d.%d.%d.%d%c", &a, &b, &c, &d, &tail) == 4 && a == 127 && b >= 0 && b < 256 &&
         c >= 0 && c < 256 && d >= 0 && d < 256;
}

// "host:port" of an authority, with the scheme's port when it names none.
std::string Authority(std::string Text, const std::string& Scheme) {
  // A colon counts as a port separator only when it comes after any closing bracket. So "[::1]"
  // becomes "[::1]:80" with scheme "http", while "[::1]:8080" is left alone. Lower case and an
  // explicit port let ForeignRequest compare two authorities as plain strings.
  Text = LowerCase(Text);
  bool hasPort = !Text.empty() && Text.back() != ']' && Text.rfind(':') != std::string::npos &&
                 (Text.front() != '[' || Text.rfind(':') > Text.find(']'));
  return hasPort ? Text : Text + (Scheme == "https" ? ":443" : ":80");
}

const char* const Banner[] = {
    "********************************", "*                              *", "*  Tollimar Telnet Host        *",
    "*  Remote command service      *", "*                              *", "*  (c) Drennic                 *",
    "*                              *", "*  Type HELP for the commands, *", "*  EXIT to log off.            *",
    "*                              *", "********************************"};

}  // namespace

// Creates both servers and the timer with this form as owner and binds their handlers, but opens
// no port. FormCreate is called last because it switches on StartTimer, which must exist by then.
TServerForm::TServerForm(TComponent* AOwner, TMainServices* Main) : TForm(AOwner), FMain(Main) {
  SetName("ServerForm");
  SetCaption("TServerForm");
  TelnetServer = new TWSocketServer(this);
  TelnetServer->SetName("TelnetServer");
  TelnetServer->Proto = "tcp";
  TelnetServer->OnBgException = TBgExceptionEvent(this, &TServerForm::TelnetServerBgException);
  TelnetServer->OnClientConnect = TWSocketClientConnectEvent(this, &TServerForm::TelnetServerClientConnect);
  StartTimer = new TTimer(this);
  StartTimer->SetName("StartTimer");
  StartTimer->SetEnabled(false);
  StartTimer->SetInterval(1000);
  StartTimer->OnTimer = TNotifyEvent(this, &TServerForm::StartTimerTimer);
  HttpServer = new THttpServer(this);
  HttpServer->SetName("HttpServer");
  HttpServer->DefaultDoc = "index.html";
  HttpServer->OnGetDocument = THttpGetEvent(this, &TServerForm::HttpServerGetDocument);
  FormCreate(this);
}

// The timer goes off first so that it cannot start the servers again during teardown. Both servers
// are then stopped while the form their handlers point to is still there.
TServerForm::~TServerForm() {
  StartTimer->SetEnabled(false);
  HttpServer->Stop();
  TelnetServer->Close();
}

// Turns status lines on and starts the countdown to StartServers. ServerResultsFlag belongs to the
// form and not to a connection, so a RESULTS command from one telnet client changes the +OK and
// -ERR lines for all of them.
void TServerForm::FormCreate(TObject*) {
  ServerResultsFlag = 1;
  StartTimer->SetEnabled(true);
}

// A TTimer keeps firing until it is disabled, so it is switched off before the servers start;
// otherwise StartServers would run again every second.
void TServerForm::StartTimerTimer(TObject*) {
  StartTimer->SetEnabled(false);
  StartServers();
}

void TServerForm::StartServers() {
  // An empty setting means loopback only. The field is kept because RouteHttpRequest uses it to
  // decide on Host names and ForeignRequest uses it in place of a missing Host header.
  FListenAddress = Trim(AppSettings.ListenAddress);
  if (FListenAddress.empty()) FListenAddress = "127.0.0.1";
  // Each server that cannot listen is logged, and the other starts all the same.
  TelnetServer->Proto = "tcp";
  TelnetServer->Port = Trim(AppSettings.TelenetPort);
  TelnetServer->Addr = FListenAddress;
  TelnetServer->ClientClass = [] { return new TTelnetSrvClient; };
  try {
    TelnetServer->Listen();
    // Logs the port actually bound, not the text of the setting.
    LogMessage("Command server: telnet on " + FListenAddress + ":" + std::to_string(TelnetServer->BoundPort()));
  } catch (const std::exception& e) {
    LogMessage(std::string("Command server: telnet not started: ") + e.what());
  }
  std::string dir = Trim(AppSettings.HttpDocDir);
  // Only a folder that looks like a Windows path, with a backslash or a drive letter, is
  // converted; a native path is left as it is. Trailing slashes are then removed, except from "/"
  // alone, so "WEB/" ends up as "WEB" beside the program.
  if (dir.find('\\') != std::string::npos || (dir.size() >= 2 && dir[1] == ':')) dir = WinPathToNative(dir);
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  // A relative folder ("WEB") lies beside the program.
  if (dir.empty() || dir.front() != '/') dir = ExtractFilePath(ParamStr(0)) + dir;
  HttpServer->DocDir = dir;
  // Replaces the "index.html" set in the constructor, even when the setting is empty.
  HttpServer->DefaultDoc = Trim(AppSettings.HttpDocDefault);
  HttpServer->Port = Trim(AppSettings.HttpPort);
  HttpServer->Addr = FListenAddress;
  try {
    HttpServer->Start();
    LogMessage("Command server: HTTP on " + FListenAddress + ":" + std::to_string(HttpServer->BoundPort()));
  } catch (const std::exception& e) {
    LogMessage(std::string("Command server: HTTP not started: ") + e.what());
  }
}

// ---------------------------------------------------------------------------------
// Telnet

std::string TServerForm::TelnetBanner() {
  // Ends with the "=>" prompt and no line break, the same way ExecuteTelnetLine ends its answers,
  // so the client's input follows the prompt.
  std::string s;
  for (const char* line : Banner) s += std::string(line) + "\r\n";
  return s + "=>";
}

// Sets up a new connection before anything is read from it. Line mode matters most:
// TelnetClientDataAvailable treats what it receives as one complete command line.
void TServerForm::TelnetServerClientConnect(TObject*, TWSocketClient* Client, int32_t) {
  Client->LineMode = true;
  Client->LineEdit = true;
  Client->LineEcho = true;
  Client->OnDataAvailable = TDataAvailable(this, &TServerForm::TelnetClientDataAvailable);
  Client->OnBgException = TBgExceptionEvent(this, &TServerForm::TelnetClientBgException);
  Client->OnLineTooLong = TNotifyEvent(this, &TServerForm::TelnetClientLineTooLong);
  Client->SendStr(TelnetBanner());
}

void TServerForm::TelnetServerBgException(TObject*, const std::exception& E, bool&) {
  LogMessage(std::string("Command server: ") + E.what());
}

// Setting CanClose ends only the connection that failed; the listening server goes on.
void TServerForm::TelnetClientBgException(TObject*, const std::exception& E, bool& CanClose) {
  LogMessage(std::string("Command server: client closed: ") + E.what());
  CanClose = true;
}

// The line is not executed. The client gets the same answer as for a failed command, and just the
// prompt when status lines are off.
void TServerForm::TelnetClientLineTooLong(TObject* Sender) {
  auto* client = static_cast<TWSocketClient*>(Sender);
  client->SendStr(ServerResultsFlag ? "-ERR\r\n=>" : "=>");
}

// The answer is sent before the connection is closed, so that "+BYE" goes out after EXIT.
void TServerForm::TelnetClientDataAvailable(TObject* Sender, int32_t) {
  auto* client = static_cast<TWSocketClient*>(Sender);
  bool close = false;
  std::string answer = ExecuteTelnetLine(client->ReceiveStr(), true, close);
  client->SendStr(answer);
  if (close) client->Close();
}

// Cuts at the first space, tab or equals sign after any leading blanks: "setvolume_player2=50"
// gives the verb "SETVOLUME_PLAYER2" and the parameter "50". Only that one separator is dropped,
// and the parameter keeps its case and blanks, since it may be a file name. A blank line gives an
// empty verb.
void TServerForm::SplitTelnetLine(const std::string& Line, std::string& Verb, std::string& Params) {
  size_t i = 0;
  while (i < Line.size() && (Line[i] == ' ' || Line[i] == '\t')) ++i;
  size_t end = Line.find_first_of(" \t=", i);
  if (end == std::string::npos) {
    Verb = Line.substr(i);
    Params.clear();
  } else {
    Verb = Line.substr(i, end - i);
    Params = Line.substr(end + 1);
  }
  Verb = UpperCase(Verb);
}

// Returns the complete text to send back, prompt included. EXIT and QUIT are the exception: they
// set Close and return without a prompt. With Connected false, only the verbs handled here work
// and others get just a prompt.
std::string TServerForm::ExecuteTelnetLine(const std::string& Line, bool Connected, bool& Close) {
  Close = false;
  std::string line = Line;
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  std::string verb, params;
  // A NUL byte cannot be part of a command: the line fails.
  bool broken = line.find('\0') != std::string::npos;
  SplitTelnetLine(ReceivedText(line), verb, params);
  std::string answer;
  if (broken) {
    if (ServerResultsFlag) answer += "-ERR\r\n";
  } else if (verb.empty()) {
  } else if (verb == "EXIT" || verb == "QUIT") {
    Close = true;
    return "+BYE\r\n";
  } else if (verb == "HELP") {
    answer += "List of commands:\r\n    Exit      logoff from server\r\n    Help      show this help screen\r\n+OK\r\n";
  } else if (verb == "RESULTS" && !params.empty()) {
    int32_t v;
    if (IsNumber(Trim(params), v)) ServerResultsFlag = v;
  } else if (Connected) {
    std::string result;
    // A successful LIST_GETCOUNT on a list of 12 lines answers "12", then "+OK", then the prompt.
    // With the status lines off, a failed command looks the same as one that has no result.
    if (ExecuteServerCommand(verb, params, result, "\r\n")) {
      if (!result.empty()) answer += result + "\r\n";
      if (ServerResultsFlag) answer += "+OK\r\n";
    } else if (ServerResultsFlag) {
      answer += "-ERR\r\n";
    }
  }
  return answer + "=>";
}

// ---------------------------------------------------------------------------------
// HTTP

std::string TServerForm::TimePage() {
  return "<HTML><HEAD><TITLE>Drennic HTTP WebServer</TITLE></HEAD>\r\n<BODY><H2>Time at server side:</H2>\r\n<P>" +
         DateTimeToStr(Now()) + "</P>" + "\r\n" + "</BODY>" + "</HTML>" + "\r\n";
}

std::string TServerForm::WelcomePage() {
  return "<html><head><title>Drennic HTTP WebServer</title></head>\r\n"
         "<body><h2>Drennic HTTP WebServer</h2>\r\n"
         "<p>This is the command server of Tollimar.</p>\r\n"
         "<p>The commands it understands are described in <a href=\"cmds.html\">cmds.html</a>.</p>\r\n"
         "</body></html>\r\n";
}

bool TServerForm::ForeignRequest(const THttpConnection& Request) const {
  // A command from a web page of another site, which a browser on this machine would send
  // on the page's behalf.
  std::string site = LowerCase(Trim(Request.RequestHeader("Sec-Fetch-Site")));
  // "same-origin" and "none" go on to the Origin test, and so does a missing header. A request
  // with neither header counts as not foreign, so programs other than browsers can send commands.
  if (site == "cross-site" || site == "same-site") return true;
  if (Request.HasHeader("Origin")) {
    std::string origin = Trim(Request.RequestHeader("Origin"));
    size_t scheme = origin.find("://");
    if (scheme == std::string::npos) return true;  // "null" and the like
    std::string authority = origin.substr(scheme + 3);
    authority = authority.substr(0, authority.find('/'));
    std::string host = Trim(Request.RequestHeader("Host"));
    // Without a Host header, the address and port this server listens on stand in for it.
    if (host.empty()) host = FListenAddress + ":" + std::to_string(HttpServer->BoundPort());
    if (Authority(authority, LowerCase(origin.substr(0, scheme))) != Authority(host, "http")) return true;
  }
  return false;
}

// Decides what to send, and the order of the tests matters: Host check, time page, refused paths,
// existing documents, commands, and last the welcome page. Body is filled only when the result is
// hgWillSendMySelf.
THttpGetFlag TServerForm::RouteHttpRequest(const THttpConnection& Request, std::string& Body) {
  const std::string path = ReceivedText(Request.Path);
  // Only loopback names reach a server on loopback: a page whose name was re-pointed at
  // this machine cannot.
  std::string host = Trim(Request.RequestHeader("Host"));
  // An empty listen address counts as loopback, matching the default in StartServers. A request
  // without a Host header is let through, and a server on another address skips this test.
  if (IsLoopbackHost(FListenAddress.empty() ? "127.0.0.1" : FListenAddress) && !host.empty() && !IsLoopbackHost(host))
    return hg403;
  if (UpperCase(path) == "/TIME.HTM") {
    Body = TimePage();
    return hgWillSendMySelf;
  }
  if (path.size() > 1 && path[1] == '.') return hg404;
  // The added slash lets the searches below match the last step as well: "/docs/con" becomes
  // "/DOCS/CON/" and is caught by "/CON/", while "/docs/control" is not.
  const std::string upper = UpperCase(path + "/");
  // A step out of a folder anywhere in the path is a path trick, never a command.
  if (upper.find("/../") != std::string::npos) return hg404;
  for (const char* device : {"/CON/", "/LPT/", "/PRN/", "/SER/"})
    if (upper.find(device) != std::string::npos) return hg404;
  // A file in the document folder wins over a command of the same name. Documents are sent without
  // the ForeignRequest test, which applies only to commands.
  if (!HttpServer->DocumentPath(Request.Path).empty()) return hgSendDoc;
  const std::string document = path.empty() ? path : path.substr(1);
  // A path containing ".htm" is taken for a page that does not exist and gets the welcome page
  // instead of being tried as a command.
  if (document.find(".htm") == std::string::npos) {
    size_t equals = document.find('=');
    std::string command = UpperCase(document.substr(0, equals));
    // Slashes in the parameter become backslashes, so "C:/Music/a.mp3" reaches the command as a
    // Windows path. ParamPath turns it into the native form again.
    std::string params = equals == std::string::npos ? "" : ReplaceAll(document.substr(equals + 1), "/", "\\");
    if (!command.empty()) {
      if (ForeignRequest(Request)) return hg403;
      std::string result;
      // A command with no text of its own answers "1" when it worked and "0" when it failed. Both
      // go out as "200 OK", so a client has to read the body.
      if (ExecuteServerCommand(command, params, result, "<br>"))
        Body = result.empty() ? "1" : result;
      else
        Body = "0";
      return hgWillSendMySelf;
    }
  }
  Body = WelcomePage();
  return hgWillSendMySelf;
}

// Writes the answer only for hgWillSendMySelf; for the other results the flag tells the HTTP
// server what to do.
void TServerForm::HttpServerGetDocument(TObject*, THttpConnection* Client, THttpGetFlag& Flags) {
  std::string body;
  Flags = RouteHttpRequest(*Client, body);
  if (Flags == hgWillSendMySelf) Client->AnswerString("200 OK", "text/html", "", body);
}

// ---------------------------------------------------------------------------------
// Commands

bool TServerForm::ExecuteServerCommand(std::string Verb, std::string Params, std::string& Result,
                                       const std::string& Separator) {
  Result.clear();
  int32_t n = 0;
  // The last digit names the deck, list or pad and is turned into a zero-based number: "PLAY2"
  // becomes "PLAY" with n = 1, and a verb without a digit means n = 0. A zero is not stripped, so
  // "PLAY0" matches no table entry.
  if (!Verb.empty() && Verb.back() >= '1' && Verb.back() <= '9') {
    n = Verb.back() - '1';
    Verb.pop_back();
  }
  Params = ReplaceAll(Params, "%20", " ");
  // The separator also selects the output form: "<br>" means the answer goes into a page and its
  // values are escaped.
  const bool html = Separator == "<br>";
  try {
    // The prefix picks the table, and each table has its own limit for n: nine pads, four lists
    // and three decks. "PLAY4" gives n = 3 and fails here, before any deck is touched.
    if (Verb.find("SMP_") != std::string::npos) {
      int32_t c = FindCommand(SamplerCommands, Verb);
      return c >= 0 && n <= 8 && SamplerCommand(c, n, Params, Result);
    }
    if (Verb.find("LIST_") != std::string::npos) {
      int32_t c = FindCommand(ListCommands, Verb);
      return c >= 0 && n <= 3 && ListCommand(c, n, Params, Result, Separator, html);
    }
    int32_t c = FindCommand(PlayerCommands, Verb);
    return c >= 0 && n <= 2 && PlayerCommand(c, n, Params, Result, html);
  } catch (const std::exception& e) {
    // The main window refused (a list index it does not have, a tree it cannot show).
    DebugLogLn(1, "Server command " + Verb + " failed: " + e.what());
    // Drops text collected before the exception, so a failed command leaves no partial answer
    // behind.
    Result.clear();
    return false;
  }
}

// Carries out one deck or mixer command for the zero-based deck N. The deck state is read once at
// the start, so the cases below work on that snapshot and not on changes they cause themselves.
// False becomes "-ERR" on telnet and "0" over HTTP.
bool TServerForm::PlayerCommand(int32_t Command, int32_t N, const std::string& Params, std::string& Result, bool Html) {
  TMainServices& m = *FMain;
  const std::string deck = std::to_string(N + 1);
  const TDeckState state = m.DeckState(N);
  const bool playing = state.Playing && !state.Paused && !state.CuePlaying;
  const std::string params = Trim(Params);
  // The parameter as a number: Default when it is not one; a command that needs one fails
  // without it, except those that take a missing one as 0.
  bool missing = params.empty();
  // Many setters pass the current value as Default, so text that is not a number leaves the
  // setting as it is while the command still succeeds.
  auto number = [&](int32_t Default) {
    int32_t v;
    return IsNumber(params, v) ? v : Default;
  };
  auto component = [&](const std::string& Name) { return m.MainComponent(Name + deck); };
  // Limits the value to Low..High first and then maps it to the slider's own range, so clients can
  // use 0 to 100 whatever positions the slider has. A volume of 150 is treated as 100. A slider
  // without a range makes the command fail.
  auto sliderSet = [&](const std::string& Name, int32_t Value, int32_t Low, int32_t High) {
    int32_t min, max;
    if (!m.SliderRange(Name, min, max)) return false;
    m.SetSliderPosition(Name, InterpolateInt(LimitLong(Value, Low, High), Low, High, min, max));
    return true;
  };
  auto sliderGet = [&](const std::string& Name, int32_t Low, int32_t High) {
    int32_t min, max;
    if (!m.SliderRange(Name, min, max)) return false;
    Result = IntToStr(InterpolateInt(m.SliderPosition(Name), min, max, Low, High));
    return true;
  };
  auto answer = [&](int64_t Value) {
    Result = std::to_string(Value);
    return true;
  };
  // Buttons pressed as a click would: the handlers bound to the button run, with the
  // button as Sender.
  enum TPress { Down = 1, Up = 2, Click = Down | Up };
  // The deck number is appended to the name, so "btnPlay" on deck 1 finds "btnPlay2". A name that
  // is missing or is not a control fails without firing anything.
  auto press = [&](const std::string& Name, int32_t How) {
    TComponent* button = component(Name);
    if (!dynamic_cast<TControl*>(button)) return false;
    if (How & Down) FireMouseDown(button, mbLeft, 0);
    if (How & Up) FireMouseUp(button, mbLeft);
    return true;
  };
  // Sorts out missing parameters before anything is changed. The first group takes a missing value
  // as 0 through number(0), the second fails at once, and the remaining commands ignore the
  // parameter.
  switch (Command) {
    case pcSetFadePreset:
    case pcSetVolumePlayer:
    case pcSetVolumeSampler:
    case pcSetVolumeMonitor:
    case pcSetVolumeMaster:
    case pcSetMutePlayer:
    case pcSetMuteSampler:
    case pcSetMuteMonitor:
    case pcSetMuteMaster: missing = false; break;
    case pcJumpToTime:
    case pcGetInfo:
    case pcSetTimeMode:
    case pcFadeOut:
    case pcSetShuffle:
    case pcSetRepeat:
    case pcSetSingle:
    case pcSetPitch:
    case pcSetPitchMode:
    case pcSetBPMDisplay:
    case pcSetSpeed:
    case pcSetAuto:
    case pcSetWaitList:
    case pcSetFadeTime:
    case pcSetCrossFade:
    case pcPlayerLoadFile:
    case pcPlayerLoadTrack:
    case pcSelectGroup:
      if (missing) return false;
      break;
    default: break;
  }

  switch (Command) {
    case pcGetVersion:
      Result = GetFileVersionStr(ParamStr(0));
      if (Html) Result = HtmlEscape(Result);
      return true;
    // PLAY and PAUSE press the same button, which switches between the two. Testing the state
    // first keeps a repeated PLAY from pausing the deck. An empty deck counts as success with
    // nothing done.
    case pcPlay: return !state.Loaded || playing || press("btnPlay", Down);
    case pcPause: return !state.Loaded || !playing || press("btnPlay", Down);
    case pcStop:
    case pcCue: return !state.Loaded || press("btnCue", Click);
    case pcCup: return !state.Loaded || press("btnCuePlay", Click);
    case pcPrev: return press("btnTrackBackward", Click);
    case pcNext: return press("btnTrackForward", Click);
    case pcClose:
      // Must come before the click, so that closing does not wait for a confirmation nobody at the
      // remote end can give.
      m.SetConfirmClose(false);
      m.btnCloseClick(m.MainComponent("btnClose"));
      return true;
    // Cue play is tested first, then pause, because those flags take precedence over Playing: 3 is
    // cue play, 2 paused, 1 playing and 0 stopped.
    case pcGetPlayState: return answer(state.CuePlaying ? 3 : state.Paused ? 2 : state.Playing ? 1 : 0);
    case pcGetPlayTime: return answer(state.Loaded ? state.RangeLength : -1);
    case pcGetCurTime: return answer(state.Loaded ? state.PositionTime : -1);
    case pcJumpToTime: {
      if (!state.Loaded) return true;
      TComponent* slider = component("PosSlider");
      if (!slider) return false;
      // As a drag of the slider would.
      m.PosSliderTrack(slider);
      m.SetSliderPosition("PosSlider" + deck, number(m.SliderPosition("PosSlider" + deck)));
      m.PosSliderTrackEnd(slider);
      return true;
    }
    case pcGetInfo: {
      int32_t what;
      if (!state.Loaded || !IsNumber(params, what)) return false;
      switch (what) {
        case 0: return answer(state.SampleRate);
        case 1: return answer(state.BitRate);
        case 2: return answer(state.Channels);
        case 3: {
          double bpm = m.PlayerBPM(N);
          // The slider counts tenths of a percent, with negative positions being faster. At 120
          // BPM and position -50 this gives 120 * (100 + 5) / 100 = "126.0".
          if (state.PitchOn) bpm = bpm * (100.0 - m.SliderPosition("PitchSlider" + deck) * 0.1) / 100.0;
          Result = Format("%.1f", bpm);
          return true;
        }
        case 4: {
          int32_t i = m.FindListLine(N, ListLineFileName(state.FileLine));
          // The list position is reported counting from 1, and -1 means the loaded file is not in
          // this deck's list. PLAYER_LOADTRACK, in contrast, counts from 0.
          return answer(i >= 0 ? i + 1 : -1);
        }
        default: return false;
      }
    }
    // The main window counts its time modes the other way round.
    case pcGetTimeMode: {
      const int32_t mode = state.TimeMode;
      return answer(mode == 0 ? 1 : mode == 1 ? 0 : mode);
    }
    case pcSetTimeMode: {
      int32_t v;
      if (!IsNumber(params, v) || (v != 0 && v != 1)) return false;
      // The reverse of the swap in pcGetTimeMode, so a mode that was set reads back with the same
      // number.
      m.SetTimeMode(N, 1 - v);
      return true;
    }
    case pcFadeOut: {
      // Text that is not a number gives a fade of 2000 ms. A negative time, or a deck that is not
      // playing, does nothing but still succeeds.
      int32_t ms = number(2000);
      if (playing && ms >= 0) m.DeckFadeOut(N, ms);
      return true;
    }
    case pcSetShuffle: m.SetShuffle(N, number(state.Shuffle)); return true;
    case pcGetShuffle: return answer(state.Shuffle);
    case pcSetRepeat: m.SetLoopPlay(N, number(state.LoopPlay)); return true;
    case pcGetRepeat: return answer(state.LoopPlay);
    case pcSetSingle: m.SetSinglePlay(N, number(state.SinglePlay)); return true;
    case pcGetSingle: return answer(state.SinglePlay);
    case pcSetPitch: m.SetPitchOn(N, number(state.PitchOn) != 0); return true;
    case pcGetPitch: return answer(state.PitchOn);
    case pcBendDownOn: return !state.Loaded || press("btnPitchBendDown", Down);
    case pcBendDownOff: return !state.Loaded || press("btnPitchBendDown", Up);
    case pcBendUpOn: return !state.Loaded || press("btnPitchBendUp", Down);
    case pcBendUpOff: return !state.Loaded || press("btnPitchBendUp", Up);
    case pcSetPitchMode:
    case pcSetBPMDisplay: {
      int32_t v;
      // Unlike the on/off setters above, these accept only 0 or 1 and fail on anything else.
      if (!IsNumber(params, v) || (v != 0 && v != 1)) return false;
      if (Command == pcSetPitchMode)
        m.SetPitchMode(N, v, true);
      else
        m.SetBPMDisplay(N, v);
      return true;
    }
    case pcGetPitchMode: return answer(state.TempoMode);
    case pcGetBPMDisplay: return answer(state.BPMMode);
    case pcMatch: return !state.Loaded || press("btnPitchTo", Down);
    case pcGetPitchRange: return answer(int64_t(state.PitchScale) * 4);
    case pcGetTempoRange: return answer(int64_t(state.TempoScale) * m.TempoRangeUnit());
    case pcSetSpeed: {
      const std::string slider = "PitchSlider" + deck;
      // The speed a client sees has the opposite sign of the slider, so a speed of 30 sets
      // position -30. The default is negated as well; the two signs cancel and text that is not a
      // number leaves the slider where it was.
      m.SetSliderPosition(slider, -number(-m.SliderPosition(slider)));
      return true;
    }
    // Reports 0 while pitch is off, wherever the slider stands.
    case pcGetSpeed: return answer(state.PitchOn ? -int64_t(m.SliderPosition("PitchSlider" + deck)) : 0);
    case pcSeekForw: return press("btnSeekForward", Down);
    case pcSeekBack: return press("btnSeekBackward", Down);
    case pcSeekStop: return press("btnSeekForward", Up);
    // Auto Play Mode as its button and keys switch it: continuous, not a single fade now.
    case pcSetAuto: m.SetAutoPlayMode(number(m.AutoPlayMode()) != 0, false); return true;
    case pcGetAuto: return answer(m.AutoPlayMode());
    case pcFadeNow: m.btnStartFadeClick(m.MainComponent("btnStartFade")); return true;
    case pcSetWaitList: m.SetWaitList(number(m.WaitList()) != 0); return true;
    case pcGetWaitList: return answer(m.WaitList());
    case pcSetFadeTime: {
      int32_t ms = number(m.SliderPosition("SliderFadeTime"));
      if (ms >= 0) m.SetFadeTime(ms);
      return true;
    }
    case pcGetFadeTime: return answer(m.SliderPosition("SliderFadeTime"));
    case pcSetCrossFade: return sliderSet("SliderManualFade", number(0), -100, 100);
    case pcGetCrossFade: return sliderGet("SliderManualFade", -100, 100);
    case pcSetFadePreset: {
      int32_t v = number(0);
      if (v < 0 || v > 6) return false;
      m.SetFadePreset(v);
      return true;
    }
    case pcSetVolumePlayer: return sliderSet("VolumeSlider" + deck, number(0), 0, 100);
    case pcGetVolumePlayer: return sliderGet("VolumeSlider" + deck, 0, 100);
    case pcSetVolumeSampler: return sliderSet("SampleVolume", number(0), 0, 100);
    case pcGetVolumeSampler: return sliderGet("SampleVolume", 0, 100);
    case pcSetVolumeMonitor: return sliderSet("MonitorVolume", number(0), 0, 100);
    case pcGetVolumeMonitor: return sliderGet("MonitorVolume", 0, 100);
    case pcSetVolumeMaster: return sliderSet("MasterVolume", number(0), 0, 100);
    case pcGetVolumeMaster: return sliderGet("MasterVolume", 0, 100);
    case pcSetMutePlayer: m.SetMuted(N, number(0) != 0); return true;
    case pcGetMutePlayer: return answer(state.Muted);
    // Mute channels 0 to 2 are the decks, so the sampler, master and monitor follow as 3, 4 and 5.
    case pcSetMuteSampler: m.SetMuted(3, number(0) != 0); return true;
    case pcSetMuteMaster: m.SetMuted(4, number(0) != 0); return true;
    case pcSetMuteMonitor: m.SetMuted(5, number(0) != 0); return true;
    case pcGetMuteSampler: return answer(m.ButtonState("btnMuteSampler"));
    case pcGetMuteMonitor: return answer(m.ButtonState("btnMuteMonitor"));
    case pcGetMuteMaster: return answer(m.ButtonState("btnMuteMaster"));
    case pcPlayerLoadFile: {
      std::string path = ParamPath(Params);
      if (N > 1 || path.empty() || !FileExists(path)) return false;
      TStrings* list = m.GetListBox(N);
      if (!AddFileToList(path, list)) return false;
      if (list->Count() > 1) m.MoveListLine(N, list->Count() - 1, 0);
      m.SelectListItem(N, 0);
      m.LoadPlayer(N, 0);
      return true;
    }
    case pcPlayerLoadTrack: {
      int32_t i;
      TStrings* list = m.GetListBox(N);
      if (!IsNumber(params, i) || i < 0 || i >= list->Count()) return false;
      m.LoadPlayer(N, i);
      return true;
    }
    case pcGetGroups: {
      const std::string sep = Html ? "<br>" : "\r\n";
      for (const std::string& line : m.GroupTreeLines(m.GetActiveGroupTree())) {
        size_t tabs = line.find_first_not_of('\t');
        // A line made up only of tabs, or an empty one, has no first other character; its whole
        // length then counts as depth and the name is empty.
        if (tabs == std::string::npos) tabs = line.size();
        std::string node = line.substr(tabs);
        if (!Result.empty()) Result += sep;
        for (size_t t = 0; t < tabs; ++t) Result += "&nbsp;&nbsp;&nbsp;&nbsp;";
        Result += Html ? HtmlEscape(node) : node;
      }
      Result += sep + sep;
      return true;
    }
    case pcSelectGroup: m.ShowGroupByName(m.GetActiveGroupTree(), Params); return true;
  }
  return false;
}

bool TServerForm::ListCommand(int32_t Command, int32_t N, const std::string& Params, std::string& Result,
                              const std::string& Separator, bool Html) {
  TMainServices& m = *FMain;
  TStrings* list = m.GetListBox(N);
  if (!list) return false;
  const std::string params = Trim(Params);
  // "target,source,index": three numbers 0 to 3.
  auto triple = [&](int32_t& A, int32_t& B, int32_t& C) {
    // Splits at commas and refuses the text at the first piece that is no number or is out of
    // range. The loop also visits an empty piece after a final comma, so "1,2,3," fails. The
    // outputs are set only when all three numbers are good.
    std::vector<int32_t> v;
    size_t start = 0;
    while (start <= params.size()) {
      size_t comma = params.find(',', start);
      if (comma == std::string::npos) comma = params.size();
      int32_t x;
      if (!IsNumber(Trim(params.substr(start, comma - start)), x) || x < 0 || x > 3) return false;
      v.push_back(x);
      start = comma + 1;
    }
    if (v.size() != 3) return false;
    A = v[0], B = v[1], C = v[2];
    return true;
  };
  switch (Command) {
    case lcClear: m.ClearList(N); return true;
    case lcGetCount: Result = IntToStr(list->Count()); return true;
    case lcAddFile: {
      std::string path = ParamPath(Params);
      return N != 2 && !path.empty() && FileExists(path) && AddFileToList(path, list);
    }
    case lcRemove: {
      int32_t i;
      if (N == 2 || !IsNumber(params, i) || i < 0 || i >= list->Count()) return false;
      m.RemoveListLine(N, i, false);
      return true;
    }
    case lcLoad: {
      std::string path = OwnFile(Params, ListFileTypes);
      if (N > 1 || path.empty() || !FileExists(path)) return false;
      m.SetWaitCursor(true);
      bool ok = false;
      try {
        // A fill still running on this list is cancelled before the list is cleared, so it cannot
        // add old lines to the new content. From here on the previous list is gone, even if
        // loading then fails.
        CancelListFill(list);
        m.ClearList(N);
        int32_t missing = 0;
        {
          // The inner block ends the fill before the entry ids are assigned and the list is
          // redrawn and shuffled; those steps need the finished list.
          TListFill fill(list);
          ok = LoadListFile(list, path, false, missing, true);
        }
        AssignEntryIds(list);
        m.RefreshList(N);
        m.ShufflePlayList(N);
      } catch (...) {
        // Restores the cursor before passing the exception on to ExecuteServerCommand, which
        // reports the command as failed.
        m.SetWaitCursor(false);
        throw;
      }
      m.SetWaitCursor(false);
      return ok;
    }
    case lcSave: {
      // An empty list writes nothing: the list writer would remove the file.
      std::string path = OwnFile(Params, ListFileTypes);
      return N <= 1 && !path.empty() && list->Count() > 0 && SaveListFile(list, path);
    }
    case lcCopy: {
      int32_t target, source, index;
      if (!triple(target, source, index) || target - 1 < 0 || source >= list->Count()) return false;
      m.CopyListLines(N, source, target - 1, index);
      return true;
    }
    case lcMove: {
      int32_t target, source, index;
      if (!triple(target, source, index) || source >= list->Count()) return false;
      if (target == N) {
        // Only play lists reorder their own lines.
        if (N <= 1) m.MoveListLine(N, source, index);
        return true;
      }
      // The line is copied before it is removed, so the source index is still valid for the copy.
      // Only a move between the two play lists removes the original; with another list involved,
      // the move leaves the source line in place.
      m.CopyListLines(N, source, target, index);
      if (N <= 1 && target <= 1) m.RemoveListLine(N, source, false);
      return true;
    }
    default: break;
  }
  // The field readers.
  auto field = [&](const std::string& Line) -> std::string {
    switch (Command) {
      case lcGetFile: return ListLineFileName(Line);
      case lcGetArtist: return ListLineArtist(Line);
      case lcGetTitle: return ListLineTitle(Line);
      case lcGetVersion: return ListLineVersion(Line);
      case lcGetAlbum: return ListLineAlbum(Line);
      case lcGetGenre: return ListLineGenre(Line);
      case lcGetComment: return ListLineComment(Line);
      case lcGetYear: {
        std::string y = ListLineYear(Line);
        // A year of "0000" stands for none and is answered as empty text, just as a BPM that
        // rounds to 0 is below.
        return y == "0000" ? "" : y;
      }
      case lcGetBPM: {
        long bpm = std::lround(ListLineBPM(Line));
        return bpm == 0 ? "" : std::to_string(bpm);
      }
      case lcGetTime: {
        int32_t end = ListLineEndPos(Line);
        // Without an end position the whole length counts. The start is then taken off and the
        // result kept from going negative: an end of 200000 and a start of 15000 give 185000 ms,
        // shown as "3:05".
        if (end <= 0) end = ListLineLength(Line);
        int32_t ms = std::max(0, end - ListLineStartPos(Line));
        return Format("%d:%2.2d", ms / 60000, ms / 1000 % 60);
      }
    }
    return "";
  };
  auto value = [&](const std::string& Line) {
    std::string s = field(Line);
    return Html ? HtmlEscape(s) : s;
  };
  int32_t index;
  // A missing parameter, text that is not a number, and "-1" all ask for every line. Other
  // negative numbers fail further down.
  if (!IsNumber(params, index)) index = -1;
  if (index == -1) {
    for (int32_t i = 0; i < list->Count(); ++i) {
      std::string s = value(list->Strings(i));
      // An empty value is sent as one blank, so a client splitting at the separator still finds
      // one entry for each list line. The extra separator after the loop marks the end.
      Result += (s.empty() ? " " : s) + Separator;
    }
    Result += Separator;
    return true;
  }
  if (index < 0 || index >= list->Count()) return false;
  Result = value(list->Strings(index)) + Separator;
  return true;
}

// Carries out one command for the zero-based pad N; the bank commands ignore N.
bool TServerForm::SamplerCommand(int32_t Command, int32_t N, const std::string& Params, std::string& Result) {
  TMainServices& m = *FMain;
  const std::string params = Trim(Params);
  switch (Command) {
    case scPlay:
      if (!m.PadLoaded(N) || !m.EngineOpened()) return false;
      // A pad that is already playing jumps back to its start instead of being started again. The
      // button is then set from the pad's real state, so it does not stay down if the pad did not
      // start.
      if (m.PadPlaying(N))
        m.PadSetPosition(N, 0);
      else
        m.PadPlay(N);
      m.SetPadButtonDown(N, m.PadPlaying(N));
      return true;
    case scStop:
      if (!m.PadPlaying(N)) return false;
      m.PadStop(N);
      m.SetPadButtonDown(N, false);
      return true;
    case scGetLoop: Result = m.PadLooping(N) ? "1" : "0"; return true;
    case scSetLoop: {
      int32_t v;
      if (params.empty()) return false;
      // Text that is not a number keeps the current loop setting, while a missing parameter fails
      // above.
      m.SetPadLooping(N, (IsNumber(params, v) ? v : int32_t(m.PadLooping(N))) != 0);
      return true;
    }
    case scLoad: {
      std::string path = ParamPath(Params);
      if (path.empty() || !FileExists(path)) return false;
      // An empty line means no list entry could be made from the file, and the pad is then left as
      // it was.
      std::string line = MakeListLine(path);
      return !line.empty() && m.LoadSamplerPad(N, line, 0);
    }
    case scFree: m.ClearSamplerPad(N); return true;
    case scLoadBank: {
      std::string path = OwnFile(Params, {".SMP"});
      // OwnFile limits the name to ".SMP" files in the program's own folders, whereas scLoad above
      // takes a sample from other folders too.
      return SampleBank && !path.empty() && SampleBank->LoadSampleBank(path);
    }
    // Writes the bank to the file, as the sampler's own "free bank" does.
    case scFreeBank: {
      std::string path = OwnFile(Params, {".SMP"});
      return SampleBank && !path.empty() && SampleBank->SaveSampleBank(path);
    }
    case scClear:
      if (!SampleBank) return false;
      SampleBank->ClearSampleBank();
      return true;
  }
  return false;
}
