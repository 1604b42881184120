#pragma once
// The CD database client: looks the disc in a CD reader up in an internet CD database that
// speaks the CDDB protocol over TCP. It computes the disc id from the table of contents,
// connects, logs in, queries, lets its owner choose among several matches, reads and parses
// the entry, and can ask a server for its mirror sites. Every wait pumps the message loop
// of the calling (user-interface) thread.
//
// A reply is complete at its first line end, and one whose code is 210 or 211 (a list or
// an entry) at the line "."; a reply above 1 MiB ends the command as a time-out does.
// Reply texts are UTF-8 when they are valid UTF-8 and Windows-1252 otherwise.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cd/MMCDRead.h"
#include "core/MMObj.h"
#include "net/ScktComp.h"
#include "rtl/Classes.h"
#include "vcl/ExtCtrls.h"

MM_DECLARE_EXCEPTION(EMMCDDBError, Exception);

struct TMMCDDBSite {
  std::string Server;
  int32_t Port = 0;
  std::string Description;
};

struct TMMCDDBMatch {
  std::string Category, DiscTitle, Title, Artist, DiscID;
};

using TMMCDDBSites = std::vector<TMMCDDBSite>;
using TMMCDDBMatches = std::vector<TMMCDDBMatch>;

using TMMCDDBErrorEvent = TDelegate<void(TObject* Sender, const std::string& Msg, bool& Handled)>;
using TMMCDDBSendData = TDelegate<void(TObject* Sender, const std::string& Msg)>;
using TMMCDDBReceivedData = TDelegate<void(TObject* Sender, const std::string& Msg)>;
using TMMCDDBSelectMatch = TDelegate<void(TObject* Sender, TMMCDDBMatches& Matches, int32_t& Match)>;
using TMMCDDBState = TDelegate<void(TObject* Sender, const std::string& Msg)>;

// The default server and port; the program's settings name the server it uses.
inline constexpr const char* CDDBServerDefault = "gnudb.gnudb.org";
inline constexpr int32_t CDDBPortDefault = 8880;

class TMMCDDB : public TMMNonVisualComponent {
  MM_DECLARE_CLASS(TMMCDDB, TMMNonVisualComponent)
 public:
  explicit TMMCDDB(TComponent* AOwner);
  ~TMMCDDB() override;

  int32_t ConnectTimeOut() const { return FConnectTimeOut; }
  void SetConnectTimeOut(int32_t Value);
  const std::string& HostName() const { return FHostName; }
  void SetHostName(const std::string& Value);
  const std::string& AppName() const { return FAppName; }
  void SetAppName(const std::string& Value);
  const std::string& Revision() const { return FRevision; }
  void SetRevision(const std::string& Value);
  const std::string& Email() const { return FEmail; }
  void SetEmail(const std::string& Value);
  int32_t Port() const { return FPort; }
  void SetPort(int32_t Value) { FPort = Value; }
  const std::string& Server() const { return FServer; }
  void SetServer(const std::string& Value) { FServer = Value; }
  bool UseFirstMatch() const { return FUseFirstMatch; }
  void SetUseFirstMatch(bool Value) { FUseFirstMatch = Value; }
  TMMCDReader* CDReader() const { return FCDReader; }
  void SetCDReader(TMMCDReader* Value);

  void Lookup(const std::string& DiscID, const std::string& QueryText, bool Disconnect, std::string& Result);
  void LookupDisc(std::string& Result) { Lookup("", "", true, Result); }
  int32_t GetSites();
  bool Connect();
  int32_t SendCommand(const std::string& Text, bool MultiLine = false);
  bool Handshake();
  void CalcDiscID(std::string& DiscID);
  void BuildQuery(std::string& Query);
  void Query(const std::string& Text, std::string& Reply);
  void ReadEntry(const std::string& Category, const std::string& DiscID, std::string& Reply);
  void ReadSites(std::string& Reply);
  void ParseEntry(const std::string& Reply, std::string& Result);
  void Disconnect();
  void ClearEntry();
  bool Connected() const;

  // Results.
  std::string DiscID;
  int32_t TrackCount = 0;
  int32_t ProtocolLevel = 1;
  std::string DiscTitle, Artist, Title, Category;
  int32_t EntryRevision = 0;
  std::unique_ptr<TStringList> TrackTitles, TrackExtra;
  std::string MatchCategory, MatchDiscID, MatchTitle;
  TMMCDDBSites Sites;
  TMMCDDBMatches Matches;
  bool Aborted = false;

  TMMCDDBErrorEvent OnError;
  TMMCDDBSendData OnSendData;
  TMMCDDBReceivedData OnReceiveData;
  TMMCDDBSelectMatch OnSelectMatch;
  TMMCDDBState OnState;

 protected:
  virtual void DoError(const std::string& Msg);
  virtual void DoSendData(const std::string& Msg);
  virtual void DoReceiveData(const std::string& Msg);
  virtual void DoState(const std::string& Msg);
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  void SocketRead(TObject* Sender, TCustomWinSocket* Socket);
  void SocketConnect(TObject* Sender, TCustomWinSocket* Socket);
  void SocketDisconnect(TObject* Sender, TCustomWinSocket* Socket);
  void SocketError(TObject* Sender, TCustomWinSocket* Socket, TErrorEvent ErrorEvent, int32_t& ErrorCode);
  void TimeoutTimer(TObject* Sender);
  void WaitForReply();
  void CloseSocket();
  bool ReplyComplete() const;
  int32_t TotalSeconds(int32_t& DigitSum);

  int32_t FConnectTimeOut = 30000;
  std::string FHostName, FAppName, FRevision = "1.0", FEmail;
  int32_t FPort = CDDBPortDefault;
  std::string FServer = CDDBServerDefault;
  bool FUseFirstMatch = false;
  TMMCDReader* FCDReader = nullptr;
  std::unique_ptr<TClientSocket> FSocket;
  std::unique_ptr<TTimer> FTimer;
  std::string FReply;
  bool FWaiting = false;
  bool FTimedOut = false;
  bool FMultiLine = false;
  bool FConnectFailed = false;
};

// Splits a disc title at "/" (else " - "): the trimmed texts before and after it, or the
// whole title twice.
void CDDBSplitTitle(const std::string& DiscTitle, std::string& Artist, std::string& Title);
// Each of " * . / : < > ? \ | replaced by a blank.
std::string BlankFileNameChars(const std::string& Text);
