#pragma once
// The remote command server: a telnet-style line server and an HTTP server, both on the
// main thread, hand their commands to one interpreter that acts on the main window the
// way its own buttons do. Anyone who reaches the ports controls the program, so both
// listen where "ListenAddress" says (loopback by default), and commands from web pages of
// other sites are refused.
#include <cstdint>
#include <string>

#include "net/HttpSrv.h"
#include "net/WSocketServer.h"
#include "remote/MainServices.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"

class TTelnetSrvClient : public TWSocketClient {};

class TServerForm : public TForm {
 public:
  TServerForm(TComponent* AOwner, TMainServices* Main);
  ~TServerForm() override;

  TWSocketServer* TelnetServer = nullptr;
  TTimer* StartTimer = nullptr;
  THttpServer* HttpServer = nullptr;
  // Answers "+OK" and "-ERR" to telnet clients; shared by them all.
  int32_t ServerResultsFlag = 1;

  // Verb is upper case; Separator is the caller's line break ("\r\n" for telnet, "<br>"
  // for HTTP, whose data values are then escaped). False when the command failed.
  bool ExecuteServerCommand(std::string Verb, std::string Params, std::string& Result, const std::string& Separator);

  static void SplitTelnetLine(const std::string& Line, std::string& Verb, std::string& Params);
  // What a telnet client is sent for one received line (with or without its line end);
  // Close tells that the connection ends after it.
  std::string ExecuteTelnetLine(const std::string& Line, bool Connected, bool& Close);
  // The answer to an HTTP GET: hgWillSendMySelf with Body, or the server's own choice.
  THttpGetFlag RouteHttpRequest(const THttpConnection& Request, std::string& Body);

  void StartServers();
  // The banner a telnet client is greeted with, prompt included.
  static std::string TelnetBanner();
  static std::string WelcomePage();
  static std::string TimePage();

 private:
  void FormCreate(TObject* Sender);
  void StartTimerTimer(TObject* Sender);
  void TelnetServerClientConnect(TObject* Sender, TWSocketClient* Client, int32_t Error);
  void TelnetServerBgException(TObject* Sender, const std::exception& E, bool& CanClose);
  void TelnetClientDataAvailable(TObject* Sender, int32_t Error);
  void TelnetClientLineTooLong(TObject* Sender);
  void TelnetClientBgException(TObject* Sender, const std::exception& E, bool& CanClose);
  void HttpServerGetDocument(TObject* Sender, THttpConnection* Client, THttpGetFlag& Flags);
  bool ForeignRequest(const THttpConnection& Request) const;

  bool PlayerCommand(int32_t Command, int32_t N, const std::string& Params, std::string& Result, bool Html);
  bool ListCommand(int32_t Command, int32_t N, const std::string& Params, std::string& Result,
                   const std::string& Separator, bool Html);
  bool SamplerCommand(int32_t Command, int32_t N, const std::string& Params, std::string& Result);

  TMainServices* FMain;
  std::string FListenAddress;
};
