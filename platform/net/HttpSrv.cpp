/*
 * Collects each connection's bytes until the blank line that ends the request head, parses the
 * head, and answers with a file, the owner's own reply or an error status. Data hands a valid GET
 * to Request, which lets OnGetDocument choose before DocumentPath maps the URL to a file. Replies
 * built here go out through AnswerString, whose FDone flag keeps later bytes and the timer from
 * producing a second one. Connected stamps the start time that Tick measures against
 * HeadTimeoutMs.
 */
#include "net/HttpSrv.h"

#include <strings.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/Clock.h"
#include "vcl/ExtCtrls.h"

namespace {

// The carriage return counts as blank only at the end: "\t gzip \r" becomes "gzip".
std::string TrimHeader(const std::string& S) {
  size_t b = S.find_first_not_of(" \t"), e = S.find_last_not_of(" \t\r");
  return b == std::string::npos ? "" : S.substr(b, e - b + 1);
}

}  // namespace

std::string THttpConnection::RequestHeader(const std::string& Name) const {
  for (const auto& [name, value] : Headers)
    if (strcasecmp(name.c_str(), Name.c_str()) == 0) return value;
  return "";
}

bool THttpConnection::HasHeader(const std::string& Name) const {
  for (const auto& h : Headers)
    if (strcasecmp(h.first.c_str(), Name.c_str()) == 0) return true;
  return false;
}

void THttpConnection::AnswerString(const std::string& Status, const std::string& ContentType, const std::string& Header,
                                   const std::string& Body) {
  if (FDone) return;
  FDone = true;
  // Version is still empty when the request line was not parsed, as with 431 or a 408 on an
  // unfinished head, so the status line needs a fallback.
  std::string answer = (Version.empty() ? std::string("HTTP/1.0") : Version) + " " + Status + "\r\n";
  if (!ContentType.empty()) answer += "Content-Type: " + ContentType + "\r\n";
  answer += "Content-Length: " + std::to_string(Body.size()) + "\r\n";
  // Header goes in as it stands, so each of its lines must end in CR LF or it runs into the
  // Connection line.
  answer += Header;
  answer += "Connection: close\r\n\r\n";
  answer += Body;
  SendStr(answer);
  Close();
}

void THttpConnection::Data(TObject*, int32_t) {
  if (FDone) {
    // Input after the answer is read and dropped, so it neither grows FHead nor starts a second
    // parse.
    ReceiveStr();
    return;
  }
  FHead += ReceiveStr();
  auto* server = static_cast<THttpServer*>(Server()->Owner());
  size_t end = FHead.find("\r\n\r\n");
  size_t endLength = 4;
  if (end == std::string::npos) {
    end = FHead.find("\n\n");
    endLength = 2;
  }
  if (end == std::string::npos) {
    if (FHead.size() > server->MaxHead) AnswerString("431 Request Header Fields Too Large", "text/plain", "", "");
    return;
  }
  // The blank line counts too: with MaxHead 8192 and CR LF endings, end may be 8188 at most. This
  // also catches a long head that arrived complete in one read.
  if (end + endLength > server->MaxHead) {
    AnswerString("431 Request Header Fields Too Large", "text/plain", "", "");
    return;
  }
  std::string head = FHead.substr(0, end);
  std::istringstream lines(head);
  std::string line;
  std::getline(lines, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  std::istringstream first(line);
  std::string target;
  first >> Method >> target >> Version;
  if (head.find('\0') != std::string::npos || Method.empty() || target.empty() || target[0] != '/' ||
      Version.rfind("HTTP/", 0) != 0) {
    if (Version.rfind("HTTP/", 0) != 0) Version = "HTTP/1.0";
    AnswerString("400 Bad Request", "text/plain", "", "");
    return;
  }
  size_t q = target.find('?');
  // Without a "?" q is npos and substr takes the whole target; "/a?b=1" gives Path "/a" and Params
  // "b=1".
  Path = target.substr(0, q);
  Params = q == std::string::npos ? "" : target.substr(q + 1);
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    Headers.emplace_back(TrimHeader(line.substr(0, colon)), TrimHeader(line.substr(colon + 1)));
  }
  if (Method != "GET") {
    AnswerString("501 Not Implemented", "text/plain", "", "");
    return;
  }
  server->Request(this);
}

THttpServer::THttpServer(TComponent* AOwner) : TComponent(AOwner) {
  FServer = new TWSocketServer(this);
  // Connected and Tick cast the server's clients to THttpConnection, which relies on this factory
  // making them.
  FServer->ClientClass = [] { return new THttpConnection; };
  FServer->OnClientConnect = TWSocketClientConnectEvent(this, &THttpServer::Connected);
  FServer->BusyAnswer = "HTTP/1.0 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  FTimer = new TTimer(this);
  FTimer->SetEnabled(false);
  FTimer->SetInterval(1000);
  FTimer->OnTimer = TNotifyEvent(this, &THttpServer::Tick);
}

THttpServer::~THttpServer() { Stop(); }

void THttpServer::Start() {
  FServer->Addr = Addr;
  FServer->Port = Port;
  FServer->Listen();
  FTimer->SetEnabled(true);
}

void THttpServer::Stop() {
  FTimer->SetEnabled(false);
  FServer->Close();
}

bool THttpServer::Listening() const { return FServer->Listening(); }
int32_t THttpServer::BoundPort() const { return FServer->BoundPort(); }
int32_t THttpServer::ClientCount() const { return FServer->ClientCount(); }

void THttpServer::Connected(TObject*, TWSocketClient* Client, int32_t) {
  auto* c = static_cast<THttpConnection*>(Client);
  c->FStarted = uint32_t(ClockNow() / 1000000);
  c->OnDataAvailable = TDataAvailable(c, &THttpConnection::Data);
}

void THttpServer::Tick(TObject*) {
  const uint32_t now = uint32_t(ClockNow() / 1000000);
  for (int32_t i = 0; i < FServer->ClientCount(); ++i) {
    auto* c = static_cast<THttpConnection*>(FServer->Client(i));
    // The age runs from the connection, not the last byte, so a slow sender can't extend it.
    // Unsigned subtraction survives the 32-bit wrap: started 4294967000, now 704 gives 1000 ms.
    if (!c->FDone && now - c->FStarted >= HeadTimeoutMs) c->AnswerString("408 Request Timeout", "text/plain", "", "");
  }
}

std::string THttpServer::DocumentPath(const std::string& UrlPath) const {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path root = fs::canonical(DocDir, ec);
  if (ec || UrlPath.empty() || UrlPath[0] != '/') return "";
  // A leading slash left in place would make the join discard root; a path such as "//x" still
  // does that and is left to the checks below.
  std::string relative = UrlPath.substr(1);
  if (relative.empty() || relative.back() == '/') relative += DefaultDoc;
  fs::path full = fs::weakly_canonical(root / relative, ec);
  if (ec) return "";
  fs::path real = fs::canonical(full, ec);
  if (ec || !fs::is_regular_file(real, ec)) return "";
  // Inside the folder's real path, and nowhere else.
  auto r = real.lexically_relative(root);
  // Compared by path component: with root /srv/doc, /srv/doc2/a gives "../doc2/a" and is refused,
  // where a plain prefix test would accept it.
  if (r.empty() || r.native().rfind("..", 0) == 0) return "";
  return real.string();
}

void THttpServer::Request(THttpConnection* Client) {
  THttpGetFlag flags = hgSendDoc;
  if (OnGetDocument) OnGetDocument(this, Client, flags);
  // FDone stays false until the owner calls AnswerString, so Tick's time limit also covers a
  // deferred answer.
  if (flags == hgWillSendMySelf) return;
  if (flags == hg403) {
    Client->AnswerString("403 Forbidden", "text/html", "", "");
    return;
  }
  std::string path = flags == hgSendDoc ? DocumentPath(Client->Path) : "";
  if (path.empty()) {
    Client->AnswerString("404 Not Found", "text/html", "", "<html><body>404 Not Found</body></html>");
    return;
  }
  std::ifstream in(path, std::ios::binary);
  std::ostringstream body;
  body << in.rdbuf();
  std::string type = "application/octet-stream";
  std::string ext = std::filesystem::path(path).extension().string();
  for (char& ch : ext) ch = char(std::tolower((unsigned char)ch));
  if (ext == ".htm" || ext == ".html")
    type = "text/html";
  else if (ext == ".txt")
    type = "text/plain";
  else if (ext == ".css")
    type = "text/css";
  else if (ext == ".js")
    type = "application/javascript";
  else if (ext == ".png")
    type = "image/png";
  else if (ext == ".jpg" || ext == ".jpeg")
    type = "image/jpeg";
  else if (ext == ".gif")
    type = "image/gif";
  Client->AnswerString("200 OK", type, "", body.str());
}
