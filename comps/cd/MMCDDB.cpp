/*
 * Runs CDDB exchanges as blocking calls on top of an event-driven socket. A command empties
 * FReply, raises FWaiting and pumps messages; the socket and timer handlers fill FReply and drop
 * FWaiting, while FTimedOut and FConnectFailed tell why a wait ended. Connect has to come first,
 * then Handshake, then the commands: Lookup and GetSites keep that order, the smaller public steps
 * leave it to their caller. Disc figures come from the reader's track list, and replies are cut
 * into lines and parsed into the public result fields.
 */
#include "cd/MMCDDB.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "rtl/Text.h"
#include "rtl/TypInfo.h"
#include "vcl/Forms.h"
#include "win/Messages.h"

// The defaults repeat the initial values of the fields in the class (30000, 8880, false), so a
// change to one needs the same change to the other.
MM_IMPLEMENT_CLASS_PUBLISHED(TMMCDDB, P) {
  using D = TMMCDDB;
  P.Integer("ConnectTimeOut", &D::ConnectTimeOut, &D::SetConnectTimeOut).Default(30000);
  P.String("HostName", &D::HostName, &D::SetHostName);
  P.String("AppName", &D::AppName, &D::SetAppName);
  P.String("Revision", &D::Revision, &D::SetRevision);
  P.String("Email", &D::Email, &D::SetEmail);
  P.Integer("Port", &D::Port, &D::SetPort).Default(8880);
  P.String("Server", &D::Server, &D::SetServer);
  P.Boolean("UseFirstMatch", &D::UseFirstMatch, &D::SetUseFirstMatch).Default(0);
  P.Object("CDReader", &D::CDReader, &D::SetCDReader);
}

namespace {

constexpr size_t MaxReply = 1024 * 1024;

// Gives 0 for text that does not start with three digits, an empty reply included, so callers can
// switch on the result without a length check.
int32_t ReplyCode(const std::string& Reply) {
  if (Reply.size() < 3 || !std::isdigit((unsigned char)Reply[0]) || !std::isdigit((unsigned char)Reply[1]) ||
      !std::isdigit((unsigned char)Reply[2]))
    return 0;
  return (Reply[0] - '0') * 100 + (Reply[1] - '0') * 10 + (Reply[2] - '0');
}

// Blank lines inside the text are kept, so indexes match the server's lines; a last line without a
// line end is kept too, but with its CR if it has one.
std::vector<std::string> Lines(const std::string& Text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : Text) {
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// For 182 the sum is 1 + 8 + 2 = 11; zero or a negative number gives 0.
int32_t DigitSum(int32_t N) {
  int32_t sum = 0;
  for (; N > 0; N /= 10) sum += N % 10;
  return sum;
}

// Handshake joins host name, application name, revision and email with blanks, so a blank inside
// one of them would shift the fields after it.
bool HasBlank(const std::string& S) { return S.find(' ') != std::string::npos; }

}  // namespace

std::string BlankFileNameChars(const std::string& Text) {
  std::string out = Text;
  // The test for c matters because strchr also finds the terminating NUL: without it a NUL in the
  // text would turn into a blank.
  for (char& c : out)
    if (std::strchr("\"*./:<>?\\|", c) && c) c = ' ';
  return out;
}

// The first "/" decides, so "A/B / C" gives the artist "A" and the title "B / C".
void CDDBSplitTitle(const std::string& DiscTitle, std::string& Artist, std::string& Title) {
  size_t slash = DiscTitle.find('/');
  if (slash != std::string::npos) {
    // The title is what follows the "/", trimmed: "Artist/Title" keeps its first letter.
    Artist = Trim(DiscTitle.substr(0, slash));
    Title = Trim(DiscTitle.substr(slash + 1));
    return;
  }
  // The dash counts only with a blank on both sides, which leaves hyphenated words whole:
  // "Semi-Final - Live" splits into "Semi-Final" and "Live".
  size_t dash = DiscTitle.find(" - ");
  if (dash != std::string::npos) {
    Artist = Trim(DiscTitle.substr(0, dash));
    Title = Trim(DiscTitle.substr(dash + 3));
    return;
  }
  Artist = Title = DiscTitle;
}

TMMCDDB::TMMCDDB(TComponent* AOwner) : TMMNonVisualComponent(AOwner) {
  TrackTitles = std::make_unique<TStringList>();
  TrackExtra = std::make_unique<TStringList>();
  // Made without an owner, since the unique_ptr frees it. It stays disabled until WaitForReply
  // starts it.
  FTimer = std::make_unique<TTimer>(nullptr);
  FTimer->SetEnabled(false);
  FTimer->SetInterval(uint32_t(FConnectTimeOut));
  FTimer->SetOnTimer(TNotifyEvent(this, &TMMCDDB::TimeoutTimer));
}

TMMCDDB::~TMMCDDB() { CloseSocket(); }

// Values outside 5000 to 65535 ms are pulled to the nearer limit, not refused.
void TMMCDDB::SetConnectTimeOut(int32_t Value) {
  FConnectTimeOut = std::clamp(Value, 5000, 65535);
  FTimer->SetInterval(uint32_t(FConnectTimeOut));
}

void TMMCDDB::SetHostName(const std::string& Value) {
  if (HasBlank(Value)) DoError("No spaces allowed in HostName");
  FHostName = Value;
}

void TMMCDDB::SetAppName(const std::string& Value) {
  if (HasBlank(Value)) DoError("No spaces allowed in AppName");
  FAppName = Value;
}

void TMMCDDB::SetRevision(const std::string& Value) {
  if (HasBlank(Value)) DoError("No spaces allowed in Revision");
  FRevision = Value;
}

void TMMCDDB::SetEmail(const std::string& Value) {
  if (HasBlank(Value))
    DoError("No spaces allowed in Email");
  else if (!Value.empty() && Value.find('@') == std::string::npos)
    DoError("Invalid Email address");
  FEmail = Value;
}

// The free notification lets Notification clear the pointer when the reader is destroyed first;
// the old reader's is withdrawn before the new one is asked.
void TMMCDDB::SetCDReader(TMMCDReader* Value) {
  if (Value == FCDReader || static_cast<TComponent*>(Value) == static_cast<TComponent*>(this)) return;
  if (FCDReader) FCDReader->RemoveFreeNotification(this);
  FCDReader = Value;
  if (FCDReader) FCDReader->FreeNotification(this);
}

void TMMCDDB::Notification(TComponent* AComponent, TOperation Operation) {
  TMMNonVisualComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FCDReader) FCDReader = nullptr;
}

// Closes the connection in either case, then throws unless an OnError handler set Handled. With a
// handler it can return, so code after a call must cope with going on.
void TMMCDDB::DoError(const std::string& Msg) {
  bool handled = false;
  if (OnError) OnError(this, Msg, handled);
  CloseSocket();
  if (!handled) throw EMMCDDBError(Msg);
}

// Reports only the text before the first CR LF, so handlers see the command without its line end.
void TMMCDDB::DoSendData(const std::string& Msg) {
  if (!OnSendData) return;
  size_t end = Msg.find("\r\n");
  OnSendData(this, end == std::string::npos ? Msg : Msg.substr(0, end));
}

// Passes on complete lines one at a time; text after the last line end is dropped.
void TMMCDDB::DoReceiveData(const std::string& Msg) {
  if (!OnReceiveData) return;
  size_t end = Msg.rfind('\n');
  if (end == std::string::npos) return;
  for (const std::string& line : Lines(Msg.substr(0, end + 1))) OnReceiveData(this, line);
}

void TMMCDDB::DoState(const std::string& Msg) {
  if (OnState) OnState(this, Msg);
}

bool TMMCDDB::Connected() const { return FSocket && FSocket->Active(); }

// Dropping FWaiting also releases a WaitForReply loop that is still running further up the call
// stack.
void TMMCDDB::CloseSocket() {
  if (FSocket) FSocket->Close();
  FWaiting = false;
}

// The server's greeting, seen by the read handler, ends the wait, not the connection.
void TMMCDDB::SocketConnect(TObject*, TCustomWinSocket*) {}

void TMMCDDB::SocketDisconnect(TObject*, TCustomWinSocket*) { FWaiting = false; }

// In VCL sockets a zero ErrorCode keeps the component from raising its own exception; the failure
// reaches Connect through FConnectFailed instead.
void TMMCDDB::SocketError(TObject*, TCustomWinSocket*, TErrorEvent, int32_t& ErrorCode) {
  ErrorCode = 0;
  FConnectFailed = true;
  FWaiting = false;
}

// Scans the whole of FReply again on each call, because one line, or the final ".", may arrive
// split over several reads. A "." without its line end does not count yet.
bool TMMCDDB::ReplyComplete() const {
  size_t end = FReply.find('\n');
  if (end == std::string::npos) return false;
  int32_t code = ReplyCode(FReply);
  if (!FMultiLine && code != 210 && code != 211) return true;
  if (code != 210 && code != 211) return true;
  // The list or entry ends at the line ".".
  for (size_t at = end + 1; at < FReply.size();) {
    size_t next = FReply.find('\n', at);
    if (next == std::string::npos) return false;
    std::string line = FReply.substr(at, next - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == ".") return true;
    at = next + 1;
  }
  return false;
}

void TMMCDDB::SocketRead(TObject*, TCustomWinSocket* Socket) {
  std::string text = Socket->ReceiveText();
  size_t before = FReply.size();
  FReply += text;
  // With FTimedOut set, SendCommand returns -1 and Connect returns false, just as after the timer
  // has fired.
  if (FReply.size() > MaxReply) {
    // A reply that never ends: given up as a time-out is.
    FTimedOut = true;
    FWaiting = false;
    CloseSocket();
    return;
  }
  (void)before;
  // OnReceiveData gets the reply once, when it is complete, not piece by piece as it arrives.
  if (FWaiting && ReplyComplete()) {
    FWaiting = false;
    DoReceiveData(FReply);
  }
}

// Works as a one-shot: the timer is switched off first, then the flags end the wait and the socket
// is closed so that a late answer cannot reach the next command.
void TMMCDDB::TimeoutTimer(TObject*) {
  FTimer->SetEnabled(false);
  FTimedOut = true;
  FWaiting = false;
  CloseSocket();
}

// Switching the timer off and on restarts its interval, giving each wait the full time-out.
// Handlers run inside this loop, so user code can be entered while a command is pending.
void TMMCDDB::WaitForReply() {
  FTimer->SetEnabled(false);
  FTimer->SetEnabled(true);
  while (FWaiting && !FTimedOut && !Aborted && !Application->Terminated()) {
    // Sleeps until a message comes, but at most 50 ms, so that Aborted, which posts no message, is
    // noticed soon.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    Application->ProcessMessages();
  }
  FTimer->SetEnabled(false);
}

// Returns true once the greeting has arrived, or at once when the socket is already active. It
// does not log in; that is Handshake's part.
bool TMMCDDB::Connect() {
  if (!FSocket) {
    try {
      FSocket = std::make_unique<TClientSocket>(nullptr);
    } catch (const Exception&) {
      return false;
    }
    FSocket->OnRead = TSocketNotifyEvent(this, &TMMCDDB::SocketRead);
    FSocket->OnConnect = TSocketNotifyEvent(this, &TMMCDDB::SocketConnect);
    FSocket->OnDisconnect = TSocketNotifyEvent(this, &TMMCDDB::SocketDisconnect);
    FSocket->OnError = TSocketErrorEvent(this, &TMMCDDB::SocketError);
  }
  if (FSocket->Active()) {
    DoSendData("Socket was already open");
    return true;
  }
  DoState("Finding Host...");
  if (FServer.empty()) FServer = CDDBServerDefault;
  if (FPort == 0) FPort = CDDBPortDefault;
  try {
    FSocket->SetHost(FServer);
    FSocket->SetPort(FPort);
    // Cleared before Open so that a failure reported while opening is not wiped out afterwards.
    FConnectFailed = false;
    FSocket->Open();
    DoSendData("Connecting to: " + FServer + " Port: " + std::to_string(FPort) + "\r\n");
    FReply.clear();
    FMultiLine = false;
    FWaiting = true;
    FTimedOut = false;
    WaitForReply();
  } catch (...) {
    // Without this a half-made connection could stay active, and the next Connect would take it
    // for a usable one.
    CloseSocket();
    throw;
  }
  if (FTimedOut || Aborted || FConnectFailed || FReply.empty()) {
    CloseSocket();
    return false;
  }
  return true;
}

// Returns 1 with the reply in FReply, 0 when there was no connection, no text to send or no reply,
// -1 after a time-out and -2 after an abort. It connects if needed, but without a handshake.
int32_t TMMCDDB::SendCommand(const std::string& Text, bool MultiLine) {
  if (!Connected() && !Connect()) return 0;
  if (Text.empty()) return 0;
  // The old reply must go before the text is sent, or its line end would make the new one look
  // complete.
  FReply.clear();
  FMultiLine = MultiLine;
  FWaiting = true;
  FTimedOut = false;
  DoSendData(Text);
  FSocket->Socket()->SendText(Text);
  WaitForReply();
  FMultiLine = false;
  if (FTimedOut) return -1;
  // The answer to the aborted command may still be under way; closing keeps it from being read as
  // the answer to a later one.
  if (Aborted) {
    CloseSocket();
    return -2;
  }
  return FReply.empty() ? 0 : 1;
}

// Needs an email address and throws directly, without OnError, when it is missing or has no "@".
// An empty host name is replaced by the part after the "@".
bool TMMCDDB::Handshake() {
  if (FEmail.empty()) throw EMMCDDBError("Need an email address");
  if (FEmail.find('@') == std::string::npos) throw EMMCDDBError("Invalid email address");
  DoState("Logging in...");
  if (FHostName.empty()) FHostName = FEmail.substr(FEmail.find('@') + 1);
  ProtocolLevel = 1;
  if (SendCommand("cddb hello " + FEmail + " " + FHostName + " " + FAppName + " " + FRevision + "\r\n") != 1)
    return false;
  // Level 4 counts only if the server answers 201; otherwise level 1 stays, and ReadSites parses
  // its lines in the shorter form.
  if (SendCommand("proto 4\r\n") == 1 && FReply.rfind("201", 0) == 0) ProtocolLevel = 4;
  return true;
}

// Sums the track lengths and returns them in whole seconds. Along the way it sets TrackCount and
// adds up in Digits the digits of each track's start in seconds. A reader must be set and its
// table of contents read.
int32_t TMMCDDB::TotalSeconds(int32_t& Digits) {
  TMMCDTrackList& tracks = FCDReader->Tracks();
  int32_t n = tracks.GetCount();
  uint32_t frames = 0;
  Digits = 0;
  TrackCount = 0;
  for (int32_t i = 0; i < n; ++i) {
    const TCDTrackEntry& e = tracks[i];
    Digits += DigitSum(MSFMinute(e.Start) * 60 + MSFSecond(e.Start));
    frames += MSFToFrames(e.Length);
    if (i > 0 && i == n - 2 && !tracks[i + 1].Audio) frames += 11400;
    ++TrackCount;
  }
  uint32_t msf = FramesToMSF(frames);
  return MSFMinute(msf) * 60 + MSFSecond(msf);
}

void TMMCDDB::CalcDiscID(std::string& Out) {
  if (!FCDReader) throw EMMCDDBError("Not connected to CDReader");
  if (!FCDReader->MediaPresent()) DoError("Device is not ready");
  if (!FCDReader->ReadTOC()) DoError("Unable to read CD directory");
  int32_t digits = 0;
  int32_t seconds = TotalSeconds(digits);
  // Top byte: digit sum modulo 255; middle 16 bits: seconds; low byte: track count. Two tracks
  // starting at 0:02 and 4:26 (266 s) give 2 + 14 = 16, and with 400 seconds the id is 10019002.
  uint32_t id = (uint32_t(digits % 255) << 24) ^ (uint32_t(seconds) << 8) ^ uint32_t(TrackCount);
  char text[16];
  std::snprintf(text, sizeof text, "%08X", id);
  DiscID = text;
  Out = DiscID;
}

// An id already in DiscID is kept, so a caller's own id goes into the query. The line holds the
// id, the track count, each track's start in frames and the total seconds, without a line end;
// Query adds that.
void TMMCDDB::BuildQuery(std::string& Out) {
  if (DiscID.empty()) {
    std::string id;
    CalcDiscID(id);
  }
  int32_t digits = 0;
  int32_t seconds = TotalSeconds(digits);
  std::string q = "cddb query " + DiscID + " " + std::to_string(TrackCount);
  TMMCDTrackList& tracks = FCDReader->Tracks();
  for (int32_t i = 0; i < tracks.GetCount(); ++i) q += " " + std::to_string(MSFToFrames(tracks[i].Start));
  q += " " + std::to_string(seconds);
  Out = q;
}

// Time-out and abort become texts with the codes 600 and 700, so callers read them like server
// replies; without any reply the text stays empty.
void TMMCDDB::Query(const std::string& Text, std::string& Reply) {
  Reply.clear();
  if (Text.empty()) return;
  DoState("Querying database...");
  switch (SendCommand(Text + "\r\n")) {
    case -1: Reply = "600 Timeout"; break;
    case -2: Reply = "700 Abort"; break;
    case 1: Reply = FReply; break;
  }
}

void TMMCDDB::ReadEntry(const std::string& Cat, const std::string& Id, std::string& Reply) {
  Reply.clear();
  if (Cat.empty() && Id.empty()) return;
  DoState("Retrieving data...");
  switch (SendCommand("cddb read " + Cat + " " + Id + "\r\n", true)) {
    case -1: Reply = "600 Timeout"; break;
    case -2: Reply = "700 Abort"; break;
    default: Reply = FReply; break;
  }
}

// Fills Sites and shortens Reply to a status line, whose leading "210" is GetSites' sign of
// success.
void TMMCDDB::ReadSites(std::string& Reply) {
  Sites.clear();
  DoState("Asking for server list...");
  int32_t r = SendCommand("sites\r\n", true);
  if (r == -1) {
    Reply = "600 Timeout";
    return;
  }
  if (r == -2) {
    Reply = "700 Abort";
    return;
  }
  Reply = FReply;
  int32_t code = ReplyCode(Reply);
  if (code == 210) {
    std::vector<std::string> lines = Lines(DecodeFileText(Reply));
    for (size_t i = 1; i < lines.size() && (lines[i].empty() || lines[i][0] != '.'); ++i) {
      std::istringstream in(lines[i]);
      TMMCDDBSite site;
      std::string protocol, word;
      in >> site.Server;
      if (ProtocolLevel > 2) in >> protocol;
      in >> word;
      site.Port = std::atoi(word.c_str());
      // Above level 2, "host1 cddbp 8880 - N000 W000 Some Town" gives server host1 and port 8880,
      // skips three words and leaves "Some Town" as the description. Lower levels have neither
      // protocol nor address.
      int skip = ProtocolLevel > 2 ? 3 : 2;  // address, latitude, longitude (or the last two)
      for (int k = 0; k < skip; ++k) in >> word;
      std::getline(in, site.Description);
      site.Description = Trim(site.Description);
      if (ProtocolLevel > 2 && protocol != "cddbp") continue;
      Sites.push_back(site);
    }
    Reply = "210 Ok, site information follows.";
  } else if (code == 401) {
    Reply = "401 No site information available.";
  }
}

void TMMCDDB::ClearEntry() {
  DiscTitle.clear();
  Artist.clear();
  Title.clear();
  Category.clear();
  EntryRevision = 0;
  TrackTitles->Clear();
  TrackExtra->Clear();
  MatchCategory.clear();
  MatchDiscID.clear();
  MatchTitle.clear();
}

// Fills the entry fields and returns in Result the disc title, the number of titles and the
// titles, one per line. Titles are appended, so ClearEntry has to run before a new entry is
// parsed.
void TMMCDDB::ParseEntry(const std::string& RawReply, std::string& Result) {
  Result.clear();
  if (RawReply.rfind("600", 0) == 0) {
    Result = "600 Timeout";
    return;
  }
  if (RawReply.rfind("700", 0) == 0) {
    Result = "700 Abort";
    return;
  }
  std::string reply = DecodeFileText(RawReply);
  std::vector<std::string> lines = Lines(reply);
  if (lines.empty()) return;
  {
    std::istringstream in(lines[0].size() > 4 ? lines[0].substr(4) : "");
    in >> Category;
  }
  size_t cursor = 1;
  // The values of a key in the record's order: every line from the cursor on that holds
  // it, joined; the cursor moves past the last line used.
  auto extract = [&](const std::string& Key, bool& Found) {
    std::string value;
    Found = false;
    size_t last = cursor;
    for (size_t i = cursor; i < lines.size(); ++i) {
      // The key may stand anywhere in the line. A long value is spread over lines with the same
      // key: "DTITLE=Artist / A Lo" and "DTITLE=ng Title" join to "Artist / A Long Title".
      size_t at = lines[i].find(Key);
      if (at == std::string::npos) continue;
      value += lines[i].substr(at + Key.size());
      Found = true;
      last = i + 1;
    }
    if (Found) cursor = last;
    return value;
  };
  bool found = false;
  std::string revision = extract("# Revision:", found);
  EntryRevision = std::atoi(Trim(revision).c_str());
  DiscTitle = extract("DTITLE=", found);
  // Track numbers must run from 0 without a gap: the first missing one ends the list.
  for (int32_t n = 0; n < 100000; ++n) {
    std::string title = extract("TTITLE" + std::to_string(n) + "=", found);
    if (!found) break;
    size_t cr = title.find('\r');
    if (cr != std::string::npos) title.erase(cr, 1);
    TrackTitles->Add(BlankFileNameChars(title));
  }
  // The value is not used; the call only moves the cursor past the disc's extra text to the track
  // texts.
  extract("EXTD=", found);
  for (int32_t n = 0; n < 100000; ++n) {
    std::string extra = extract("EXTT" + std::to_string(n) + "=", found);
    if (!found) break;
    size_t cr = extra.find('\r');
    if (cr != std::string::npos) extra.erase(cr, 1);
    TrackExtra->Add(BlankFileNameChars(extra));
  }
  // Has to come before the blanking below, which would remove the "/" the split looks for.
  CDDBSplitTitle(DiscTitle, Artist, Title);
  Artist = BlankFileNameChars(Artist);
  Title = BlankFileNameChars(Title);
  Result = DiscTitle + "\r\n" + std::to_string(TrackTitles->Count());
  for (int32_t i = 0; i < TrackTitles->Count(); ++i) Result += "\r\n" + TrackTitles->Strings(i);
}

// Sends "quit" and closes without waiting for the answer.
void TMMCDDB::Disconnect() {
  if (!Connected()) return;
  DoState("Disconnecting...");
  FSocket->Socket()->SendText("quit\r\n");
  FReply.clear();
  CloseSocket();
}

void TMMCDDB::Lookup(const std::string& GivenID, const std::string& GivenQuery, bool DoDisconnect,
                     std::string& Result) {
  Aborted = false;
  ClearEntry();
  Result.clear();
  // Its destructor runs on each way out, exceptions included, so a requested disconnect is not
  // missed; Disconnect does nothing if the socket is already closed.
  struct TEnd {
    TMMCDDB* Self;
    bool DoDisconnect;
    ~TEnd() {
      if (DoDisconnect) Self->Disconnect();
    }
  } end{this, DoDisconnect};
  if (!GivenID.empty())
    DiscID = GivenID;
  else
    CalcDiscID(DiscID);
  // A connection that was already open is taken to be logged in, so the handshake is sent only on
  // a new one.
  bool wasOpen = Connected();
  if (!wasOpen && !Connect()) {
    if (!Aborted) DoError("000 Failure to Connect");
    Result = Aborted ? "700 Abort" : "000 Failure to Connect";
    return;
  }
  if (!wasOpen && !Handshake()) {
    Result = Aborted ? "700 User Abort" : "431 Handshake not successful, closing connection";
    return;
  }
  std::string query = GivenQuery;
  if (query.empty()) BuildQuery(query);
  std::string reply;
  Query(query, reply);
  switch (ReplyCode(reply)) {
    case 200: {
      // "200 rock 10019002 Artist / Title" gives the category "rock", the id "10019002" and the
      // rest as the title; those two words then fetch the entry.
      std::istringstream in(Lines(DecodeFileText(reply)).front().substr(4));
      in >> MatchCategory >> MatchDiscID;
      std::getline(in, MatchTitle);
      MatchTitle = Trim(MatchTitle);
      std::string entry;
      ReadEntry(MatchCategory, MatchDiscID, entry);
      ParseEntry(entry, Result);
      break;
    }
    case 202: Result = "202 No exact match"; break;
    case 210:
    case 211: {
      Matches.clear();
      std::vector<std::string> lines = Lines(DecodeFileText(reply));
      for (size_t i = 1; i < lines.size() && lines[i] != "."; ++i) {
        std::istringstream in(lines[i]);
        TMMCDDBMatch m;
        in >> m.Category >> m.DiscID;
        std::getline(in, m.DiscTitle);
        m.DiscTitle = Trim(m.DiscTitle);
        if (m.Category.empty()) continue;
        CDDBSplitTitle(m.DiscTitle, m.Artist, m.Title);
        Matches.push_back(m);
      }
      if (Matches.empty()) {
        Result = "202 No exact match";
        break;
      }
      // Without a handler, or with UseFirstMatch, the first match is taken. A handler starts from
      // -1, so leaving the index alone means no choice.
      int32_t index = 0;
      if (!FUseFirstMatch && OnSelectMatch) {
        index = -1;
        OnSelectMatch(this, Matches, index);
      }
      // The handler gets the list itself and may change it, so the index is checked against the
      // size afterwards. With no valid choice Result stays empty.
      if (index < 0 || index >= int32_t(Matches.size())) {
        Matches.clear();
        break;
      }
      MatchCategory = Matches[size_t(index)].Category;
      MatchDiscID = Matches[size_t(index)].DiscID;
      MatchTitle = Matches[size_t(index)].DiscTitle;
      std::string entry;
      ReadEntry(MatchCategory, MatchDiscID, entry);
      ParseEntry(entry, Result);
      Matches.clear();
      break;
    }
    case 403: Result = "403 Database entry Is corrupt"; break;
    case 409: Result = "409 No handshake"; break;
    case 417: Result = "417 No handshake"; break;
    // Query itself makes this code after a time-out. Result is set first, as DoError throws unless
    // a handler takes the error.
    case 600:
      Result = "600 Timeout";
      DoError("Timeout");
      break;
    // An abort during the query (700) and an empty reply (code 0) end here, leaving Result empty.
    default: break;
  }
}

// Returns the number of sites kept, or 0 on failure, and closes the connection after asking.
int32_t TMMCDDB::GetSites() {
  Aborted = false;
  Sites.clear();
  if (!Connect()) {
    if (!Aborted) DoError("000 Failure to Connect");
    return 0;
  }
  if (!Handshake()) {
    if (!Aborted) DoError("431 Handshake not successful, closing connection");
    return 0;
  }
  std::string reply;
  ReadSites(reply);
  int32_t count = reply.rfind("210", 0) == 0 ? int32_t(Sites.size()) : 0;
  Disconnect();
  return count;
}
