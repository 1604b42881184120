// The client socket against a python3 echo server on 127.0.0.1: events on the thread that
// made the socket, a peer that closes, a refused port, a host that cannot be resolved.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../../TestFolder.h"
#include "net/ScktComp.h"
#include "vcl/Forms.h"
#include "win/Messages.h"
#include "win/Threads.h"

namespace {

// An echo server that closes the connection after echoing "bye".
const char* const Echo =
    "import socket,sys,os\n"
    "s=socket.socket(); s.bind(('127.0.0.1',0)); s.listen(2)\n"
    "open(sys.argv[1]+'.new','w').write(str(s.getsockname()[1])); os.rename(sys.argv[1]+'.new',sys.argv[1])\n"
    "s.settimeout(30)\n"
    "c,_=s.accept(); c.settimeout(30)\n"
    "while True:\n"
    "  d=c.recv(4096)\n"
    "  if not d: break\n"
    "  c.sendall(d)\n"
    "  if d.endswith(b'bye'): break\n"
    "c.close()\n";

// Collects what the socket reports. Each phase of the test uses a fresh one for its errors, so a
// wait for the first event cannot be met by an earlier one.
struct TRecorder : TObject {
  std::vector<std::string> Events;
  std::string Data;
  DWORD Thread = 0;
  int32_t Error = -1;
  void Connect(TObject*, TCustomWinSocket*) { Events.push_back("connect"); }
  // TCP may deliver the text in pieces, so Data gathers them and the test compares the whole, not
  // the number of reads.
  void Read(TObject*, TCustomWinSocket* S) {
    Events.push_back("read");
    Thread = GetCurrentThreadId();
    Data += S->ReceiveText();
  }
  void Disconnect(TObject*, TCustomWinSocket*) { Events.push_back("disconnect"); }
  // Every kind but eeLookup is noted as a connect error. The code is copied before it is set to 0,
  // which marks the error handled and keeps it from being raised.
  void Failed(TObject*, TCustomWinSocket*, TErrorEvent E, int32_t& Code) {
    Events.push_back(E == eeLookup ? "lookup error" : "connect error");
    Error = Code;
    Code = 0;
  }
};

// Up to 1000 rounds that wait at most 10 ms each, about ten seconds when idle. Done is asked once
// more at the end, so a condition met in the last round still counts.
template <typename F>
bool PumpUntil(F Done) {
  for (int i = 0; i < 1000 && !Done(); ++i) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    Application->ProcessMessages();
  }
  return Done();
}

}  // namespace

TEST(ClientSocket, EventsArriveOnTheOwnersThread) {
  std::string folder = MakeTestFolder("mm-socket-").string();
  std::string portFile = folder + "/port";
  std::ofstream(folder + "/echo.py") << Echo;
  pid_t server = fork();
  if (server == 0) {
    execl("/usr/bin/python3", "python3", (folder + "/echo.py").c_str(), portFile.c_str(), nullptr);
    // Reached only if execl fails; _exit leaves without running the exit handlers the child
    // inherited from the test.
    _exit(127);
  }
  // Waits up to 5 s. The script renames the file into place after writing it, so once it exists
  // the port number is complete.
  for (int i = 0; i < 500 && !std::filesystem::exists(portFile); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream portIn(portFile);
  int port = 0;
  portIn >> port;
  // Declared before the socket and so destroyed after it, since the socket's handlers point to it.
  TRecorder r;
  TClientSocket socket(nullptr);
  socket.OnConnect = TSocketNotifyEvent(&r, &TRecorder::Connect);
  socket.OnRead = TSocketNotifyEvent(&r, &TRecorder::Read);
  socket.OnDisconnect = TSocketNotifyEvent(&r, &TRecorder::Disconnect);
  socket.OnError = TSocketErrorEvent(&r, &TRecorder::Failed);
  socket.SetHost("localhost");
  socket.SetPort(port);
  socket.Open();
  ASSERT_TRUE(PumpUntil([&] { return socket.Socket()->Connected(); }));
  EXPECT_EQ(socket.Socket()->SendText("hello "), 6);
  ASSERT_TRUE(PumpUntil([&] { return r.Data == "hello "; }));
  EXPECT_EQ(r.Thread, GetCurrentThreadId());
  // The script echoes this and then closes, so the socket turns inactive through the peer, not
  // through a call here.
  socket.Socket()->SendText("bye");
  ASSERT_TRUE(PumpUntil([&] { return !socket.Active(); }));
  EXPECT_EQ(r.Data, "hello bye");
  EXPECT_EQ(r.Events.front(), "connect");
  EXPECT_EQ(r.Events.back(), "disconnect");
  // Once the script has exited its listening socket is gone, so the next Open surely meets a
  // refused port.
  waitpid(server, nullptr, 0);
  // Nobody listens there any more.
  TRecorder refused;
  socket.OnError = TSocketErrorEvent(&refused, &TRecorder::Failed);
  socket.Open();
  ASSERT_TRUE(PumpUntil([&] { return !refused.Events.empty(); }));
  EXPECT_EQ(refused.Events.front(), "connect error");
  EXPECT_NE(refused.Error, 0);
  EXPECT_FALSE(socket.Active());
  // A host that cannot be resolved.
  TRecorder lookup;
  socket.OnError = TSocketErrorEvent(&lookup, &TRecorder::Failed);
  socket.SetHost("no-such-host.invalid");
  socket.Open();
  ASSERT_TRUE(PumpUntil([&] { return !lookup.Events.empty(); }));
  EXPECT_EQ(lookup.Events.front(), "lookup error");
  // Without a handler that clears the code, the error is raised.
  socket.OnError = TSocketErrorEvent();
  socket.Open();
  // The lookup's failure arrives while messages are processed, so the exception comes out of the
  // pump and not out of Open.
  EXPECT_THROW(PumpUntil([&] { return !socket.Active(); }), ESocketError);
  std::filesystem::remove_all(folder);
}
