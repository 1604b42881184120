#include "win/Shared.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "win/Clock.h"
#include "win/Files.h"
#include "win/Handles.h"
#include "win/Messages.h"
#include "win/Paths.h"
#include "win/Windows.h"

namespace {

// ---------------------------------------------------------------------------------
// The folder.

bool SafeFolder(const std::string& Folder) {
  if (mkdir(Folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  if (lstat(Folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return false;
  if ((st.st_mode & 0077) != 0 && chmod(Folder.c_str(), 0700) != 0) return false;
  return true;
}

std::string SubFolder(const char* Name) {
  std::string root = RuntimeFolder();
  if (root.empty()) return std::string();
  std::string folder = root + "/" + Name;
  return SafeFolder(folder) ? folder : std::string();
}

// A name as a file name: letters and digits stay, everything else is written in hex.
std::string Escape(const std::string& Name) {
  std::string out;
  char hex[4];
  for (unsigned char c : FoldNameCase(Name)) {
    if (std::isalnum(c) || c == '-' || c == '.') {
      out += char(c);
    } else {
      std::snprintf(hex, sizeof hex, "_%02X", c);
      out += hex;
    }
  }
  return out.substr(0, 200);
}

// An exclusive lock on a table's lock file for the time of one change.
class TTableLock {
 public:
  explicit TTableLock(const std::string& Path) {
    FFd = open(Path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (FFd >= 0 && flock(FFd, LOCK_EX) != 0) {
      close(FFd);
      FFd = -1;
    }
  }
  ~TTableLock() {
    if (FFd >= 0) close(FFd);
  }
  bool Held() const { return FFd >= 0; }

 private:
  int FFd = -1;
};

std::string ReadText(const std::string& Path) {
  std::string text;
  FILE* f = std::fopen(Path.c_str(), "rb");
  if (!f) return text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  std::fclose(f);
  return text;
}

bool WriteText(const std::string& Path, const std::string& Text) { return ReplaceFileContents(Path.c_str(), Text); }

// Names in a table line: "\" and line breaks escaped.
std::string EscapeLine(const std::string& Text) {
  std::string out;
  for (char c : Text) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

std::string UnescapeLine(const std::string& Text) {
  std::string out;
  for (size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] == '\\' && i + 1 < Text.size()) {
      char c = Text[++i];
      out += c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    } else {
      out += Text[i];
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------
// Atoms: "number count name" lines.

struct TAtom {
  unsigned Number;
  int Count;
  std::string Name;
};

std::vector<TAtom> ReadAtoms(const std::string& Path) {
  std::vector<TAtom> atoms;
  std::istringstream in(ReadText(Path));
  std::string line;
  while (std::getline(in, line)) {
    unsigned number;
    int count, used = 0;
    if (std::sscanf(line.c_str(), "%x %d %n", &number, &count, &used) >= 2 && used > 0)
      atoms.push_back(TAtom{number, count, UnescapeLine(line.substr(size_t(used)))});
  }
  return atoms;
}

bool WriteAtoms(const std::string& Path, const std::vector<TAtom>& Atoms) {
  std::string text;
  char head[32];
  for (const TAtom& a : Atoms) {
    std::snprintf(head, sizeof head, "%04X %d ", a.Number, a.Count);
    text += head + EscapeLine(a.Name) + "\n";
  }
  return WriteText(Path, text);
}

std::string AtomName(LPCSTR Name) {
  std::string name = Name ? Name : "";
  if (name.size() > 255) name.resize(255);
  return name;
}

// "#123": an integer atom, which is its own number.
bool IntegerAtom(const std::string& Name, ATOM& Atom) {
  if (Name.size() < 2 || Name[0] != '#') return false;
  char* end = nullptr;
  unsigned long v = std::strtoul(Name.c_str() + 1, &end, 10);
  if (*end || v == 0 || v >= 0xC000) return false;
  Atom = ATOM(v);
  return true;
}

ATOM ChangeAtom(const std::string& Name, int Delta, bool Create) {
  ATOM integer;
  if (IntegerAtom(Name, integer)) return integer;
  std::string folder = SubFolder("atoms");
  if (folder.empty() || Name.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  TTableLock lock(folder + "/lock");
  if (!lock.Held()) return 0;
  std::vector<TAtom> atoms = ReadAtoms(folder + "/table");
  std::string wanted = FoldNameCase(Name);
  for (TAtom& a : atoms)
    if (FoldNameCase(a.Name) == wanted) {
      if (Delta == 0) return ATOM(a.Number);
      a.Count += Delta;
      if (!WriteAtoms(folder + "/table", atoms)) return 0;
      return ATOM(a.Number);
    }
  if (!Create) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  unsigned number = 0xC000;
  std::vector<unsigned> used;
  for (const TAtom& a : atoms) used.push_back(a.Number);
  std::sort(used.begin(), used.end());
  for (unsigned u : used)
    if (u == number) ++number;
  if (number > 0xFFFF) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  atoms.push_back(TAtom{number, 1, Name});
  return WriteAtoms(folder + "/table", atoms) ? ATOM(number) : 0;
}

// ---------------------------------------------------------------------------------
// The window service: one request per connection, answered in text lines.

constexpr uint64_t RemoteTag = uint64_t(1) << 62;

HWND RemoteHandle(pid_t Pid, uintptr_t Local) {
  return reinterpret_cast<HWND>(RemoteTag | (uint64_t(uint32_t(Pid)) << 32) | uint32_t(Local));
}
pid_t RemotePid(HWND Window) { return pid_t(uint32_t(reinterpret_cast<uintptr_t>(Window) >> 32) & 0x3FFFFFFF); }
HWND LocalPart(HWND Window) { return reinterpret_cast<HWND>(uintptr_t(uint32_t(reinterpret_cast<uintptr_t>(Window)))); }

std::string SocketPath(pid_t Pid) {
  std::string folder = SubFolder("windows");
  return folder.empty() ? std::string() : folder + "/" + std::to_string(Pid) + ".sock";
}

bool SamePeerUser(int Fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return getsockopt(Fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

bool WriteAll(int Fd, const std::string& Text) {
  size_t done = 0;
  while (done < Text.size()) {
    ssize_t n = send(Fd, Text.data() + done, Text.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

std::string ReadLine(int Fd) {
  std::string line;
  char c;
  while (line.size() < 65536) {
    ssize_t n = recv(Fd, &c, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') break;
    line += c;
  }
  return line;
}

std::string WindowLine(HWND Window) {
  auto record = FindWindowRecord(Window);
  if (!record || !record->Class) return std::string();
  std::string text;
  {
    mmkernel::TKernelGuard guard(mmkernel::WindowLock());
    text = record->Text;
  }
  return std::to_string(reinterpret_cast<uintptr_t>(Window)) + "\t" + EscapeLine(record->Class->Name) + "\t" +
         (IsIconic(Window) ? "1" : "0") + "\t" + EscapeLine(text);
}

BOOL CollectLocal(HWND Window, LPARAM Out) {
  reinterpret_cast<std::vector<HWND>*>(Out)->push_back(Window);
  return TRUE;
}

void Serve(int Client) {
  std::istringstream request(ReadLine(Client));
  std::string command;
  request >> command;
  uintptr_t handle = 0;
  if (command == "LIST") {
    std::vector<HWND> windows;
    EnumThisProcessWindows(CollectLocal, reinterpret_cast<LPARAM>(&windows));
    std::string reply;
    for (HWND w : windows) {
      std::string line = WindowLine(w);
      if (!line.empty()) reply += line + "\n";
    }
    WriteAll(Client, reply + "\n");
  } else if (command == "INFO" && request >> handle) {
    std::string line = IsWindow(reinterpret_cast<HWND>(handle)) ? WindowLine(reinterpret_cast<HWND>(handle)) : "";
    WriteAll(Client, line + "\n");
  } else if (command == "POST" || command == "SEND") {
    unsigned long long msg = 0, wparam = 0;
    long long lparam = 0;
    request >> handle >> msg >> wparam >> lparam;
    HWND window = reinterpret_cast<HWND>(handle);
    if (!request || !IsWindow(window)) {
      WriteAll(Client, "ERR\n");
    } else if (command == "POST") {
      WriteAll(Client, PostMessage(window, UINT(msg), WPARAM(wparam), LPARAM(lparam)) ? "OK\n" : "ERR\n");
    } else {
      LRESULT result = SendMessage(window, UINT(msg), WPARAM(wparam), LPARAM(lparam));
      WriteAll(Client, "R " + std::to_string(result) + "\n");
    }
  } else if (command == "FG" && request >> handle) {
    WriteAll(Client, SetForegroundWindow(reinterpret_cast<HWND>(handle)) ? "OK\n" : "ERR\n");
  }
  close(Client);
}

struct TService {
  std::mutex Lock;
  bool Started = false;
  std::string Path;
};

TService& Service() {
  static TService* service = new TService;  // lives as long as the process
  return *service;
}

// Connects to a process's window service; -1 when it is gone (its stale socket goes).
int Connect(pid_t Pid) {
  std::string path = SocketPath(Pid);
  if (path.empty() || path.size() >= sizeof(sockaddr_un::sun_path)) return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno == ECONNREFUSED) unlink(path.c_str());
    close(fd);
    return -1;
  }
  if (!SamePeerUser(fd)) {
    close(fd);
    return -1;
  }
  return fd;
}

// One request and its first reply line; "" when the process is gone.
std::string Ask(pid_t Pid, const std::string& Request, int* KeepOpen = nullptr) {
  int fd = Connect(Pid);
  if (fd < 0) return std::string();
  if (!WriteAll(fd, Request + "\n")) {
    close(fd);
    return std::string();
  }
  if (KeepOpen) {
    *KeepOpen = fd;
    return std::string();
  }
  std::string line = ReadLine(fd);
  close(fd);
  return line;
}

bool ParseWindowLine(pid_t Pid, const std::string& Line, TRemoteWindow& Window) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    size_t tab = Line.find('\t', start);
    if (tab == std::string::npos) return false;
    parts.push_back(Line.substr(start, tab - start));
    start = tab + 1;
  }
  parts.push_back(Line.substr(start));
  Window.Handle = RemoteHandle(Pid, uintptr_t(std::strtoull(parts[0].c_str(), nullptr, 10)));
  Window.ClassName = UnescapeLine(parts[1]);
  Window.Iconic = parts[2] == "1";
  Window.Text = UnescapeLine(parts[3]);
  return true;
}

std::vector<pid_t> OtherProcesses() {
  std::vector<pid_t> pids;
  std::string folder = SubFolder("windows");
  if (folder.empty()) return pids;
  std::string listing;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* e = readdir(dir)) {
      std::string name = e->d_name;
      if (name.size() > 5 && name.compare(name.size() - 5, 5, ".sock") == 0) {
        pid_t pid = pid_t(std::atoi(name.c_str()));
        if (pid > 0 && pid != getpid()) pids.push_back(pid);
      }
    }
    closedir(dir);
  }
  std::sort(pids.begin(), pids.end());
  return pids;
}

}  // namespace

std::string RuntimeFolder() {
  std::string folder;
  if (const char* given = std::getenv("MM_RUNTIME_DIR"); given && *given) {
    folder = given;
  } else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    folder = std::string(runtime) + "/tollimar";
  } else {
    const char* temp = std::getenv("TMPDIR");
    folder = std::string(temp && *temp ? temp : "/tmp") + "/tollimar-" + std::to_string(getuid());
  }
  return SafeFolder(folder) ? folder : std::string();
}

bool TNameLock::Acquire(const std::string& Kind, const std::string& Name) {
  Release();
  std::string folder = SubFolder("objects");
  if (folder.empty()) return true;
  FFd = open((folder + "/" + Kind + "-" + Escape(Name)).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (FFd < 0) return true;
  struct flock lock {};
  lock.l_whence = SEEK_SET;
  lock.l_type = F_WRLCK;
  // Exactly one process gets the write lock at first; it then shares like the others.
  bool first = fcntl(FFd, F_OFD_SETLK, &lock) == 0;
  lock.l_type = F_RDLCK;
  while (fcntl(FFd, F_OFD_SETLKW, &lock) != 0 && errno == EINTR) {
  }
  return first;
}

void TNameLock::Release() {
  if (FFd >= 0) close(FFd);
  FFd = -1;
}

ATOM GlobalAddAtom(LPCSTR lpString) { return ChangeAtom(AtomName(lpString), +1, true); }
ATOM GlobalAddAtomA(LPCSTR lpString) { return GlobalAddAtom(lpString); }
ATOM GlobalFindAtom(LPCSTR lpString) { return ChangeAtom(AtomName(lpString), 0, false); }
ATOM GlobalFindAtomA(LPCSTR lpString) { return GlobalFindAtom(lpString); }

ATOM GlobalDeleteAtom(ATOM nAtom) {
  if (nAtom < 0xC000) return 0;
  std::string folder = SubFolder("atoms");
  if (folder.empty()) return nAtom;
  TTableLock lock(folder + "/lock");
  std::vector<TAtom> atoms = ReadAtoms(folder + "/table");
  for (size_t i = 0; i < atoms.size(); ++i)
    if (atoms[i].Number == nAtom) {
      if (--atoms[i].Count <= 0) atoms.erase(atoms.begin() + std::ptrdiff_t(i));
      WriteAtoms(folder + "/table", atoms);
      return 0;
    }
  return nAtom;
}

UINT GlobalGetAtomName(ATOM nAtom, LPSTR lpBuffer, int nSize) {
  if (!lpBuffer || nSize <= 0) return 0;
  std::string name;
  if (nAtom < 0xC000) {
    if (nAtom == 0) return 0;
    name = "#" + std::to_string(nAtom);
  } else {
    std::string folder = SubFolder("atoms");
    if (folder.empty()) return 0;
    TTableLock lock(folder + "/lock");
    for (const TAtom& a : ReadAtoms(folder + "/table"))
      if (a.Number == nAtom) name = a.Name;
    if (name.empty()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
    }
  }
  size_t n = std::min(name.size(), size_t(nSize - 1));
  std::memcpy(lpBuffer, name.data(), n);
  lpBuffer[n] = '\0';
  return UINT(n);
}

UINT GlobalGetAtomNameA(ATOM nAtom, LPSTR lpBuffer, int nSize) { return GlobalGetAtomName(nAtom, lpBuffer, nSize); }

UINT SharedWindowMessage(const std::string& Name) {
  std::string folder = SubFolder("messages");
  if (folder.empty()) return 0;
  TTableLock lock(folder + "/lock");
  if (!lock.Held()) return 0;
  std::vector<TAtom> table = ReadAtoms(folder + "/table");
  std::string wanted = FoldNameCase(Name);
  unsigned next = 0xC000;
  for (const TAtom& m : table) {
    if (FoldNameCase(m.Name) == wanted) return m.Number;
    next = std::max(next, m.Number + 1);
  }
  if (next > 0xFFFF) return 0;
  table.push_back(TAtom{next, 1, Name});
  return WriteAtoms(folder + "/table", table) ? next : 0;
}

bool IsRemoteWindow(HWND Window) { return (reinterpret_cast<uintptr_t>(Window) >> 62) == 1; }

std::vector<TRemoteWindow> RemoteTopLevelWindows() {
  std::vector<TRemoteWindow> windows;
  for (pid_t pid : OtherProcesses()) {
    int fd = -1;
    Ask(pid, "LIST", &fd);
    if (fd < 0) continue;
    for (std::string line; !(line = ReadLine(fd)).empty();) {
      TRemoteWindow w;
      if (ParseWindowLine(pid, line, w)) windows.push_back(w);
    }
    close(fd);
  }
  return windows;
}

bool RemoteWindowInfo(HWND Window, TRemoteWindow& Info) {
  std::string line =
      Ask(RemotePid(Window), "INFO " + std::to_string(reinterpret_cast<uintptr_t>(LocalPart(Window))));
  return !line.empty() && ParseWindowLine(RemotePid(Window), line, Info);
}

BOOL RemotePostMessage(HWND Window, UINT Msg, WPARAM wParam, LPARAM lParam) {
  std::string reply = Ask(RemotePid(Window), "POST " + std::to_string(reinterpret_cast<uintptr_t>(LocalPart(Window))) +
                                                 " " + std::to_string(Msg) + " " + std::to_string(wParam) + " " +
                                                 std::to_string(lParam));
  if (reply == "OK") return TRUE;
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return FALSE;
}

bool RemoteSendMessage(HWND Window, UINT Msg, WPARAM wParam, LPARAM lParam, LRESULT& Result) {
  Result = 0;
  int fd = -1;
  Ask(RemotePid(Window),
      "SEND " + std::to_string(reinterpret_cast<uintptr_t>(LocalPart(Window))) + " " + std::to_string(Msg) + " " +
          std::to_string(wParam) + " " + std::to_string(lParam),
      &fd);
  if (fd < 0) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  // While the receiver works, what is sent to this thread is handled, so that a receiver
  // that sends back does not wait for ever.
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, 10);
    if (ready > 0) break;
    if (ready < 0 && errno != EINTR) break;
    MSG msg;
    PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);
  }
  std::string reply = ReadLine(fd);
  close(fd);
  if (reply.compare(0, 2, "R ") != 0) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  Result = LRESULT(std::strtoll(reply.c_str() + 2, nullptr, 10));
  return true;
}

BOOL RemoteSetForegroundWindow(HWND Window) {
  return Ask(RemotePid(Window), "FG " + std::to_string(reinterpret_cast<uintptr_t>(LocalPart(Window)))) == "OK";
}

void EnsureWindowService() {
  TService& service = Service();
  std::lock_guard<std::mutex> guard(service.Lock);
  if (service.Started) return;
  service.Started = true;
  std::string path = SocketPath(getpid());
  if (path.empty() || path.size() >= sizeof(sockaddr_un::sun_path)) return;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  unlink(path.c_str());
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0) {
    close(fd);
    return;
  }
  chmod(path.c_str(), 0600);
  service.Path = path;
  std::thread([fd] {
    for (;;) {
      int client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;
      }
      if (!SamePeerUser(client)) {
        close(client);
        continue;
      }
      // A send waits for the window's thread: each request is served on its own.
      std::thread(Serve, client).detach();
    }
  }).detach();
}
