#pragma once
// An icecast2 server on loopback for the streaming tests: its configuration written into
// the test's folder (two free ports P and P + 1, a Shoutcast mount "/stream" on P, the
// source password "s3cret"; as root it drops to nobody), started in the foreground and
// stopped with SIGTERM.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/titles/AppTestSupport.h"

namespace icecasttest {

class TIcecastServer {
 public:
  explicit TIcecastServer(const std::string& Folder) : FFolder(Folder) {
    Port = FreePort();
    std::filesystem::permissions(Folder, std::filesystem::perms::all, std::filesystem::perm_options::add);
    std::ofstream(Folder + "/icecast.xml")
        << "<icecast><limits><sources>2</sources><burst-size>200000</burst-size><source-timeout>60</source-timeout></"
           "limits>"
           "<authentication><source-password>s3cret</source-password><admin-user>admin</admin-user>"
           "<admin-password>adminpw</admin-password></authentication>"
           "<hostname>127.0.0.1</hostname>"
           "<listen-socket><port>"
        << Port
        << "</port><bind-address>127.0.0.1</bind-address>"
           "<shoutcast-mount>/stream</shoutcast-mount></listen-socket>"
           "<paths><basedir>/usr/share/icecast2</basedir><logdir>"
        << Folder
        << "</logdir>"
           "<webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot>"
           "<pidfile>"
        << Folder
        << "/icecast.pid</pidfile></paths>"
           "<logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog><loglevel>3</loglevel></logging>"
           "<security><chroot>0</chroot>"
        << (getuid() == 0 ? "<changeowner><user>nobody</user><group>nogroup</group></changeowner>" : "")
        << "</security></icecast>";
  }
  ~TIcecastServer() { Stop(); }

  // False when it ends or does not answer within 30 s (a busy machine may answer a status
  // request late: each may take 3 s).
  bool Start() {
    FPid = fork();
    if (FPid == 0) {
      execlp("icecast2", "icecast2", "-c", (FFolder + "/icecast.xml").c_str(), nullptr);
      _exit(127);
    }
    auto End = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < End) {
      if (!Status().empty()) return true;
      if (waitpid(FPid, nullptr, WNOHANG) == FPid) {
        FPid = 0;
        return false;
      }
      usleep(100000);
    }
    return false;
  }
  void Stop() {
    if (FPid <= 0) return;
    kill(FPid, SIGTERM);
    waitpid(FPid, nullptr, 0);
    FPid = 0;
  }
  std::string Status(int Seconds = 3) const {
    return apptest::Output("curl -s --max-time " + std::to_string(Seconds) +
                           " http://127.0.0.1:" + std::to_string(Port) + "/status-json.xsl");
  }
  std::string StreamUrl() const { return "http://127.0.0.1:" + std::to_string(Port) + "/stream"; }
  // The server's error log and access log, for a failed test's output.
  std::string Logs() const {
    return ReadWholeFile(FFolder + "/error.log") + "access log:\n" + ReadWholeFile(FFolder + "/access.log");
  }

  int Port = 0;

 private:
  static bool Free(int Port) {
    int Fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_port = htons(uint16_t(Port));
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool Ok = bind(Fd, reinterpret_cast<sockaddr*>(&A), sizeof A) == 0;
    close(Fd);
    return Ok;
  }
  // Two free ports in a row: the server takes P and P + 1.
  static int FreePort() {
    for (int Tries = 0; Tries < 200; ++Tries) {
      int P = 20000 + int(getpid() * 7 + Tries * 131) % 30000;
      if (Free(P) && Free(P + 1)) return P;
    }
    return 28765;
  }

  std::string FFolder;
  pid_t FPid = 0;
};

}  // namespace icecasttest
