// What other processes of the user can hand this one, bounded and seeded: lines to the
// window service (a table of hostile ones, then mutations), the shared atom and message
// tables, and profile files. Nothing may crash or read outside its input (the address
// sanitizer watches); a refused line gets "ERR" and the process serves on.
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <random>
#include <thread>

#include "kernel_support.h"
#include "services_support.h"
#include "win/IniFiles.h"
#include "win/Messages.h"
#include "win/Shared.h"
#include "win/Sync.h"
#include "win/Threads.h"
#include "win/Windows.h"

namespace {

// What the test window was handed: the copy-data bytes, the text set.
struct TSeen {
  // Held by the window's thread in ServiceWndProc and by the test's thread when it reads the
  // results, since both run at the same time.
  std::mutex Lock;
  std::string Text = "Service";
  std::string Copied;
  ULONG_PTR CopiedData = 0;
  int Copies = 0;
};
// ServiceWndProc gets no context pointer, so it and the tests meet in this one object. It outlives
// each test: the reply "R 3\tSer" in the first test relies on Text still being "Service", which a
// later test sets to "Night Train".
TSeen& Seen() {
  static TSeen seen;
  return seen;
}

LRESULT ServiceWndProc(HWND Wnd, UINT Msg, WPARAM W, LPARAM L) {
  TSeen& seen = Seen();
  switch (Msg) {
    case WM_SETTEXT: {
      std::lock_guard<std::mutex> guard(seen.Lock);
      seen.Text = reinterpret_cast<const char*>(L);
      return TRUE;
    }
    case WM_GETTEXT: {
      std::lock_guard<std::mutex> guard(seen.Lock);
      // With a size of 0, W - 1 below would wrap to the largest size and the terminator would go
      // into a buffer that has no room for it.
      if (W == 0) return 0;
      // W counts the terminator: for "Service" and W = 4, three characters are copied and the zero
      // goes to index 3.
      size_t n = std::min(seen.Text.size(), size_t(W - 1));
      std::memcpy(reinterpret_cast<char*>(L), seen.Text.data(), n);
      reinterpret_cast<char*>(L)[n] = '\0';
      return LRESULT(n);
    }
    case WM_COPYDATA: {
      const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(L);
      std::lock_guard<std::mutex> guard(seen.Lock);
      // The length comes from cbData, so a zero byte within the data does not end the copy.
      seen.Copied.assign(static_cast<const char*>(copy->lpData), copy->cbData);
      seen.CopiedData = copy->dwData;
      ++seen.Copies;
      // A value of its own: the tests look for it as "R 77" and as the result of SendMessage,
      // which shows that this procedure's answer reached the sender.
      return 77;
    }
    // What the values could do to the window is not the test's concern: it stays.
    case WM_CLOSE:
    case WM_SYSCOMMAND:
    case WM_QUERYENDSESSION:
    case WM_ENDSESSION: return 0;
    default: return DefWindowProc(Wnd, Msg, W, L);
  }
}

// A top-level window on a thread of its own, served to the other processes.
class TServedWindow {
 public:
  TServedWindow() {
    // A window's messages go to the thread that created it. The test's thread waits in Ask or
    // SendMessage while they are handled, so the window needs another one.
    FThread = std::thread([this] {
      WNDCLASS cls{};
      cls.lpfnWndProc = ServiceWndProc;
      cls.lpszClassName = "TServiceTest";
      RegisterClass(&cls);
      HWND window =
          CreateWindowEx(0, "TServiceTest", "Service", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
      FThreadId = GetCurrentThreadId();
      // Stored after FThreadId, because the constructor returns as soon as FWindow is set and the
      // destructor then needs the id to post to.
      FWindow = window;
      MSG m;
      while (GetMessage(&m, nullptr, 0, 0) > 0) DispatchMessage(&m);
      // Reached when WM_QUIT makes GetMessage return 0. A window can only be destroyed by the
      // thread that created it, so this happens here and not in the destructor.
      DestroyWindow(window);
    });
    while (!FWindow) std::this_thread::yield();
  }
  // Ends the message loop and waits for the thread, whose lambda uses this object's members
  // through this.
  ~TServedWindow() {
    PostThreadMessage(FThreadId, WM_QUIT, 0, 0);
    FThread.join();
  }
  HWND Window() const { return FWindow; }
  // The handle as decimal text, the form in which the request lines carry it.
  std::string Number() const { return std::to_string(reinterpret_cast<uintptr_t>(FWindow.load())); }
  // This process's window as the other processes name it.
  HWND AsRemote() const {
    // Bit 62 marks the handle as remote, the process number starts at bit 32 and the window's own
    // handle fills the low 32 bits. Process 0x1234 with window 5 gives 0x4000123400000005.
    return reinterpret_cast<HWND>((uint64_t(1) << 62) | (uint64_t(uint32_t(getpid())) << 32) |
                                  uint32_t(reinterpret_cast<uintptr_t>(FWindow.load())));
  }

 private:
  std::thread FThread;
  // Atomic because the window's thread writes them while the constructor polls in the test's
  // thread.
  std::atomic<HWND> FWindow{nullptr};
  std::atomic<DWORD> FThreadId{0};
};

// One request on a connection of its own; the reply's first line.
std::string Ask(const std::string& Request) {
  // The socket is named after the process, here this one, so the test talks to its own service as
  // another process would.
  std::string path = RuntimeFolder() + "/windows/" + std::to_string(getpid()) + ".sock";
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    // Differs from the replies listed in the tests, so a table case fails if nothing listens.
    return "(no service)";
  }
  std::string line = Request + "\n";
  for (size_t done = 0; done < line.size();) {
    // A send may take only part of a long line, hence the loop. If the service has already closed
    // the connection, MSG_NOSIGNAL turns the fatal SIGPIPE into an error result; the loop then
    // stops and a reply is still looked for.
    ssize_t n = send(fd, line.data() + done, line.size() - done, MSG_NOSIGNAL);
    if (n <= 0) break;
    done += size_t(n);
  }
  // Closes only the sending side: the service sees the end of the request, and the reply can still
  // come back.
  shutdown(fd, SHUT_WR);
  std::string reply;
  // Read byte by byte up to the newline, which is dropped. A connection that ends without a reply
  // gives an empty string, as the INFO cases with a bad handle expect.
  char c;
  while (recv(fd, &c, 1, 0) == 1 && c != '\n') reply += c;
  close(fd);
  return reply;
}

class SharedFuzz : public TServicesTest {
 protected:
  static void SetUpTestSuite() {
    // The service starts once for the process, in this folder.
    static TTempFolder runtime;
    // The static object removes the folder only when the process ends, so the sockets and tables
    // in it serve all tests of the suite.
    setenv("MM_RUNTIME_DIR", runtime.Path().c_str(), 1);
  }
  TWatchdog FWatchdog{300};
};

TEST_F(SharedFuzz, HostileServiceLinesGetAnErrorReply) {
  TServedWindow served;
  const std::string h = served.Number();
  // The address of a live object in this process. A line that got it through to a window procedure
  // as a text or data pointer would have it really read or written, where the address sanitizer
  // can see it.
  const std::string pointer = std::to_string(reinterpret_cast<uintptr_t>(&served));
  struct TCase {
    std::string Line, Reply;
  } cases[] = {
      {"", "ERR"},
      {"NOPE", "ERR"},
      {"LIST extra", "ERR"},
      {"SEND", "ERR"},
      {"SEND x 1 2 3", "ERR"},
      {"SEND " + h + " 12 0 " + pointer, "ERR"},  // a raw text address
      {"SEND " + h + " 13 100 " + pointer, "ERR"},
      {"SEND " + h + " 74 0 " + pointer, "ERR"},  // a raw copy-data address
      {"POST " + h + " 74 0 1", "ERR"},
      {"SEND " + h + " 1024 0 " + pointer, "ERR"},   // a control's own message
      {"SEND " + h + " 45104 0 " + pointer, "ERR"},  // a component message with an object
      {"SEND " + h + " 275 0 " + pointer, "ERR"},    // WM_TIMER with a procedure
      {"SEND 4611686018427387905 0 0 0", "ERR"},     // another process's window
      {"SEND 0 0 0 0", "ERR"},
      {"SEND " + h + " 4294967296 0 0", "ERR"},
      {"SEND " + h + " 0 0", "ERR"},
      {"SEND " + h + "  0 0 0", "ERR"},
      {"SEND " + h + " 0 0 0 0", "ERR"},
      {"SEND -" + h + " 0 0 0", "ERR"},
      {"SEND " + h + " +0 0 0", "ERR"},
      {"SEND " + h + " 0 0 99999999999999999999999", "ERR"},
      {"SEND " + h + " 0 -1 0", "ERR"},
      {"GETTEXT " + h + " 0", "ERR"},
      {"GETTEXT " + h + " 65537", "ERR"},
      {"GETTEXT " + h + " -1", "ERR"},
      {"SETTEXT " + h, "ERR"},
      {"SETTEXT " + h + " " + std::string(70000, 'x'), "ERR"},
      {"COPYDATA " + h + " 0 0 abc", "ERR"},
      {"COPYDATA " + h + " 0 0 zz", "ERR"},
      {"COPYDATA " + h + " 0 0 " + std::string(2 * 65537, 'a'), "ERR"},
      {"COPYDATA " + h + " 0 0", "ERR"},
      {"FG 0", "ERR"},
      {"FG 4611686018427387905", "ERR"},
      {"INFO 18446744073709551615", ""},
      {"INFO " + h + "x", ""},
      {std::string(300000, 'A'), "ERR"},
      {std::string("SEND \0 1 2 3", 12), "ERR"},
      // What is well formed is served.
      {"SEND " + h + " 0 5 -7", "R 0"},
      {"SEND " + h + " 49152 1 2", "R 0"},
      {"GETTEXT " + h + " 4", "R 3\tSer"},
      {"COPYDATA " + h + " 9 42 00ff41", "R 77"},
  };
  // Each line has a connection of its own, so a refused one leaves nothing behind for the next.
  // The message shows 80 characters at most, since some lines are many thousands long.
  for (const TCase& c : cases) EXPECT_EQ(Ask(c.Line), c.Reply) << c.Line.substr(0, 80);
  std::lock_guard<std::mutex> guard(Seen().Lock);
  // The hex text 00ff41 has become the bytes 0, 255 and 65. The length 3 is spelled out because
  // the string would otherwise end at its leading zero.
  EXPECT_EQ(Seen().Copied, std::string("\0\xff\x41", 3));
  EXPECT_EQ(Seen().CopiedData, 42u);
  EXPECT_TRUE(IsWindow(served.Window())) << "the window and the process live on";
}

// Goes through SendMessage with a remote handle that names this very process. The pointers passed
// here are the sender's, so the text and bytes behind them have to be carried over and, for
// WM_GETTEXT, back again.
TEST_F(SharedFuzz, DataMessagesTravelWithTheirData) {
  TServedWindow served;
  HWND remote = served.AsRemote();
  ASSERT_TRUE(IsRemoteWindow(remote));
  EXPECT_EQ(SendMessage(remote, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("Night Train")), TRUE);
  // Room for five characters and the terminator, so "Night Train" has to come back cut to "Night"
  // with a result of 5.
  char buffer[6] = {};
  EXPECT_EQ(SendMessage(remote, WM_GETTEXT, sizeof buffer, reinterpret_cast<LPARAM>(buffer)), 5);
  EXPECT_STREQ(buffer, "Night");
  std::string bytes("\x01\0\x02", 3);
  COPYDATASTRUCT copy{7, DWORD(bytes.size()), bytes.data()};
  EXPECT_EQ(SendMessage(remote, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy)), 77);
  {
    // The block releases the lock before more messages go out, because ServiceWndProc takes the
    // same lock for data messages.
    std::lock_guard<std::mutex> guard(Seen().Lock);
    EXPECT_EQ(Seen().Copied, bytes);
    EXPECT_EQ(Seen().CopiedData, 7u);
  }
  // A posted message is handled after the call has returned, when the sender's structure may be
  // gone.
  EXPECT_FALSE(PostMessage(remote, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy)));
  EXPECT_EQ(GetLastError(), ERROR_MESSAGE_SYNC_ONLY) << "data can only be sent";
  EXPECT_TRUE(PostMessage(remote, WM_CLOSE, 0, 0));
}

// Applies one to six random edits to its copy of S: replace a byte, insert a character, erase up
// to six bytes, insert a number or double a piece of up to eleven bytes. All choices come from
// Rng, so a fixed seed repeats the same inputs.
std::string Mutate(std::mt19937& Rng, std::string S) {
  int n = 1 + int(Rng() % 6);
  for (int i = 0; i < n; ++i) {
    // Chosen anew for each edit, as the length changes. An empty string takes position 0, which
    // also avoids a remainder by zero.
    size_t at = S.empty() ? 0 : Rng() % S.size();
    switch (Rng() % 5) {
      case 0:
        if (!S.empty()) S[at] = char(Rng());
        break;
      // The literal has 21 characters without its terminator: separators, digits, hex letters, the
      // minus and the backslash, which the formats under test give a meaning.
      case 1: S.insert(at, 1, " -0123456789abcdef\\\t\r"[Rng() % 21]); break;
      case 2:
        if (!S.empty()) S.erase(at, 1 + Rng() % 6);
        break;
      case 3: S.insert(at, std::to_string(int64_t(Rng()) << (Rng() % 40))); break;
      default: S.insert(at, S.substr(at, Rng() % 12)); break;
    }
  }
  return S;
}

TEST_F(SharedFuzz, MutatedServiceLines) {
  TServedWindow served;
  const std::string h = served.Number();
  const std::string seeds[] = {"LIST",
                               "INFO " + h,
                               "FG " + h,
                               "POST " + h + " 49153 3 4",
                               "SEND " + h + " 14 0 0",
                               "SEND " + h + " 258 65 0",
                               "SETTEXT " + h + " Night\\nTrain",
                               "GETTEXT " + h + " 100",
                               "COPYDATA " + h + " 1 2 0001020304"};
  std::mt19937 rng(4711);
  int replies = 0;
  for (int i = 0; i < 1500; ++i) {
    std::string line = Mutate(rng, seeds[rng() % std::size(seeds)]);
    // A newline would turn one request into several, of which Ask reads only the first reply.
    if (line.find('\n') != std::string::npos) line.resize(line.find('\n'));
    // LIST and INFO may rightly answer with an empty first line, so lines starting with them count
    // without a reply.
    if (!Ask(line).empty() || line.rfind("LIST", 0) == 0 || line.rfind("INFO", 0) == 0) ++replies;
  }
  EXPECT_GT(replies, 1000);
  EXPECT_TRUE(IsWindow(served.Window()));
  // Only the start is compared, because a mutated SETTEXT may have changed the window's text.
  EXPECT_EQ(Ask("GETTEXT " + h + " 100").substr(0, 2), "R ");
}

TEST_F(SharedFuzz, DamagedAtomAndMessageTables) {
  const std::string atoms = RuntimeFolder() + "/atoms/table", messages = RuntimeFolder() + "/messages/table";
  ASSERT_NE(GlobalAddAtom("Seed Atom"), 0);
  ASSERT_NE(SharedWindowMessage("SEED_MESSAGE"), 0u);
  // The second name holds a backslash and an n, the escaped form of the newline in the name that
  // GlobalFindAtom looks for below.
  const std::string seed = "C000 1 Seed Atom\nC001 2 Other\\nName\nFFFF 3 Last\n";
  std::mt19937 rng(99);
  for (int i = 0; i < 150; ++i) {
    std::string table = Mutate(rng, seed);
    // Every fifth round drops the mutated table for up to 199 random bytes, which may include
    // zeros and newlines.
    if (i % 5 == 0) {
      table.assign(rng() % 200, '\0');
      for (char& c : table) c = char(rng());
    }
    WriteWholeFile(atoms, table);
    WriteWholeFile(messages, table);
    ATOM atom = GlobalAddAtom("Seed Atom");
    // String atoms start at 0xC000. Failing with 0 is allowed on a damaged table, and the calls
    // below then have to cope with atom 0.
    EXPECT_TRUE(atom == 0 || atom >= 0xC000) << i;
    char name[300];
    UINT n = GlobalGetAtomName(atom, name, sizeof name);
    EXPECT_LE(n, 255u);
    GlobalDeleteAtom(atom);
    GlobalFindAtom("Other\nName");
    UINT message = SharedWindowMessage("Last");
    EXPECT_TRUE(message == 0 || (message >= 0xC000 && message <= 0xFFFF)) << i;
  }
  // A line naming a system message never makes a registered one.
  WriteWholeFile(messages, "000C 1 MM_FILE\n");
  // 000C is 12, the number of WM_SETTEXT; using it would mix up a registered message with a system
  // one.
  EXPECT_GE(SharedWindowMessage("MM_FILE"), 0xC000u);
}

TEST_F(SharedFuzz, DamagedProfileFiles) {
  // Packs the special cases into one file: a byte-order mark, a hex number, a comment, a quoted
  // value with spaces around the equals sign, and one section twice in different case.
  const std::string seed =
      "\xEF\xBB\xBF[Groups]\r\nNumGroups=0x10\r\n; note\r\nGroup1 = \"A.GRP\"\r\n[groups]\r\nx=1\r\n";
  std::mt19937 rng(1234);
  for (int i = 0; i < 200; ++i) {
    // Three names in turn, so each file is rewritten from outside many times after this process
    // has read and changed it.
    std::string file = FFolder / ("p" + std::to_string(i % 3) + ".ini");
    std::string text = Mutate(rng, seed);
    if (i % 7 == 0) {
      text.assign(rng() % 400, '\0');
      for (char& c : text) c = char(rng());
    }
    WriteWholeFile(file, text);
    char buffer[64];
    GetPrivateProfileString("Groups", "Group1", "", buffer, sizeof buffer, file.c_str());
    EXPECT_LT(std::strlen(buffer), sizeof buffer);
    GetPrivateProfileInt("GROUPS", "NumGroups", 0, file.c_str());
    char names[128];
    // Without a section the call lists the section names, and with a section but no key it lists
    // that section's keys.
    GetPrivateProfileString(nullptr, nullptr, "", names, sizeof names, file.c_str());
    GetPrivateProfileString("Groups", nullptr, "", names, sizeof names, file.c_str());
    WritePrivateProfileString("Groups", "Added", "v", file.c_str());
    char back[8];
    GetPrivateProfileString("Groups", "Added", "", back, sizeof back, file.c_str());
    // However damaged the file is, a value just written must be found again.
    EXPECT_STREQ(back, "v") << i;
    TMemIniFile ini(file);
    TStringList keys;
    ini.ReadSectionValues("groups", &keys);
  }
}

// Sockets in the windows folder that nobody listens on: the one of a process that still
// lives (one starting its service) stays for it, the one of an ended process goes.
TEST_F(SharedFuzz, ARefusingSocketGoesOnlyWithItsProcess) {
  TServedWindow served;  // the folder and this process's own service
  const std::string folder = RuntimeFolder() + "/windows/";
  pid_t ended = fork();
  // _exit skips the destructors of static objects. A normal exit of the child would remove the
  // suite's runtime folder, which the parent still uses.
  if (ended == 0) _exit(0);
  ASSERT_GT(ended, 0);
  // An ended child keeps its process number until it is waited for; only after this does the
  // number belong to no process.
  ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
  struct TCase {
    pid_t Pid;
    bool Stays;
  } cases[] = {{getppid(), true}, {ended, false}};
  for (const TCase& c : cases) {
    const std::string path = folder + std::to_string(c.Pid) + ".sock";
    // Bound, not yet listening: a connect is refused.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << path;
    // Called for its effect on the folder: looking for other processes' windows is what clears
    // away the sockets of ended ones.
    RemoteTopLevelWindows();
    EXPECT_EQ(access(path.c_str(), F_OK) == 0, c.Stays) << c.Pid;
    EXPECT_FALSE(Ask("LIST").empty()) << "this process's own service stays";
    close(fd);
    // Closing a bound socket leaves its file in place, so it is removed here; for the ended
    // process it is already gone.
    unlink(path.c_str());
  }
}

}  // namespace
