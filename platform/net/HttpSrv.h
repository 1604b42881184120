#pragma once
// The HTTP server of the socket pack: GET requests answered with a document of the
// document folder, an answer of the owner's, or 404. Every answer closes its connection.
// Other methods get 501 (so a HEAD never runs the owner's handler). A request head must
// be complete within 8 KB and 10 s (431 and 408 otherwise).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "net/WSocketServer.h"

class TTimer;
class THttpServer;

enum THttpGetFlag { hgSendDoc, hgWillSendMySelf, hg404, hg403 };

class THttpConnection : public TWSocketClient {
 public:
  std::string Method;
  std::string Path;     // without the query
  std::string Params;   // after "?"
  std::string Version;  // "HTTP/1.0", "HTTP/1.1"
  std::vector<std::pair<std::string, std::string>> Headers;
  // The first header of that name (compared without case); "" when absent.
  std::string RequestHeader(const std::string& Name) const;
  bool HasHeader(const std::string& Name) const;

  // Sends a whole answer with the request's version: the status ("200 OK"), the content
  // type, Header (complete lines, may be empty) and Body; then closes.
  void AnswerString(const std::string& Status, const std::string& ContentType, const std::string& Header,
                    const std::string& Body);

 private:
  friend class THttpServer;
  void Data(TObject* Sender, int32_t Error);
  std::string FHead;
  uint32_t FStarted = 0;
  bool FDone = false;
};

using THttpGetEvent = TDelegate<void(TObject* Sender, THttpConnection* Client, THttpGetFlag& Flags)>;

class THttpServer : public TComponent {
 public:
  explicit THttpServer(TComponent* AOwner);
  ~THttpServer() override;

  std::string Addr = "0.0.0.0";
  std::string Port = "80";
  std::string DocDir;
  std::string DefaultDoc = "index.html";
  // Bounds of a request head.
  size_t MaxHead = 8192;
  uint32_t HeadTimeoutMs = 10000;

  void Start();
  void Stop();
  bool Listening() const;
  int32_t BoundPort() const;
  int32_t ClientCount() const;

  THttpGetEvent OnGetDocument;

  // The real path of a document under the document folder, or "" unless it is a
  // regular file inside that folder's real path (symbolic links resolved).
  std::string DocumentPath(const std::string& UrlPath) const;

 private:
  friend class THttpConnection;
  void Request(THttpConnection* Client);
  void Connected(TObject* Sender, TWSocketClient* Client, int32_t Error);
  void Tick(TObject* Sender);

  TWSocketServer* FServer = nullptr;
  TTimer* FTimer = nullptr;
};
