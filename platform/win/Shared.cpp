#include "win/Shared.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "base/Clock.h"
#include "base/Handles.h"
#include "rtl/Text.h"
#include "win/Files.h"
#include "win/Messages.h"
#include "win/Paths.h"
#include "win/Threads.h"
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
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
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

// Any process of the user can write the table, so a line counts only when it is what
// this code writes: a number of the shared range, a positive count, a name of 1 to 255
// characters; and each number once.
// A name counts characters, as every text does; a longer one is refused whole, since a
// cut path would name another file.
bool AtomNameFits(const std::string& Name) { return Name.size() <= 255 * 4 && Utf8Length(Name) <= 255; }

std::vector<TAtom> ReadAtoms(const std::string& Path) {
  std::vector<TAtom> atoms;
  std::istringstream in(ReadText(Path));
  std::string line;
  while (std::getline(in, line)) {
    unsigned number;
    int count, used = 0;
    if (std::sscanf(line.c_str(), "%4x %9d %n", &number, &count, &used) < 2 || used == 0) continue;
    std::string name = UnescapeLine(line.substr(size_t(used)));
    if (number < 0xC000 || number > 0xFFFF || count <= 0 || name.empty() || !AtomNameFits(name)) continue;
    if (std::any_of(atoms.begin(), atoms.end(), [&](const TAtom& a) { return a.Number == number; })) continue;
    atoms.push_back(TAtom{number, count, name});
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

std::string AtomName(LPCSTR Name) { return Name ? Name : ""; }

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
  if (folder.empty() || Name.empty() || !AtomNameFits(Name)) {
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
//
// Requests come from any process of the user, so none is trusted: every field is
// parsed whole and bounded, a handle names a window of this process or nothing, and
// no address of another process is ever read. The messages that carry data travel
// with their data (WM_SETTEXT, WM_GETTEXT, WM_COPYDATA, sent only); other messages go
// as plain values only where they carry no address (registered messages and the
// system messages listed in ValueMessage). Everything else gets "ERR".
//
//   LIST | INFO h | FG h | POST h msg w l | SEND h msg w l -> "OK" / "R result"
//   SETTEXT h text -> "R result" | GETTEXT h room -> "R result<TAB>text"
//   COPYDATA h w data hex -> "R result"

constexpr uint64_t RemoteTag = uint64_t(1) << 62;
constexpr size_t MaxRequest = 256 * 1024;
constexpr size_t MaxText = 65535;
constexpr size_t MaxCopyData = 65536;
constexpr int MaxClients = 32;

HWND RemoteHandle(pid_t Pid, uintptr_t Local) {
  return reinterpret_cast<HWND>(RemoteTag | (uint64_t(uint32_t(Pid)) << 32) | uint32_t(Local));
}
pid_t RemotePid(HWND Window) { return pid_t(uint32_t(reinterpret_cast<uintptr_t>(Window) >> 32) & 0x3FFFFFFF); }
HWND LocalPart(HWND Window) { return reinterpret_cast<HWND>(uintptr_t(uint32_t(reinterpret_cast<uintptr_t>(Window)))); }
std::string LocalNumber(HWND Window) { return std::to_string(reinterpret_cast<uintptr_t>(LocalPart(Window))); }

// Messages whose parameters are plain values wherever they come from.
bool ValueMessage(UINT Msg) {
  if (Msg >= 0xC000 && Msg <= 0xFFFF) return true;  // registered: numbers and atoms by agreement
  if (Msg >= WM_MOUSEMOVE && Msg <= WM_MOUSEWHEEL) return true;
  switch (Msg) {
    case WM_NULL:
    case WM_CLOSE:
    case WM_QUERYENDSESSION:
    case WM_ENDSESSION:
    case WM_GETTEXTLENGTH:
    case WM_SYSCOMMAND:
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_SYSCHAR: return true;
    default: return false;
  }
}

bool DataMessage(UINT Msg) { return Msg == WM_SETTEXT || Msg == WM_GETTEXT || Msg == WM_COPYDATA; }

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

// One line, up to a line break or the end of the stream; false when it is longer than
// the bound or nothing arrived.
bool ReadLine(int Fd, std::string& Line) {
  Line.clear();
  char buffer[4096];
  for (;;) {
    ssize_t n = recv(Fd, buffer, sizeof buffer, MSG_PEEK);
    if (n < 0 && errno == EINTR) continue;
    // The end of the stream ends the line; an error or the time limit refuses it.
    if (n <= 0) return n == 0 && !Line.empty();
    const char* end = static_cast<const char*>(std::memchr(buffer, '\n', size_t(n)));
    size_t take = end ? size_t(end - buffer) + 1 : size_t(n);
    n = recv(Fd, buffer, take, 0);
    if (n <= 0) return false;
    Line.append(buffer, size_t(n));
    if (Line.size() > MaxRequest + 1) return false;
    if (!Line.empty() && Line.back() == '\n') {
      Line.pop_back();
      return true;
    }
  }
}

std::string ReadLine(int Fd) {
  std::string line;
  return ReadLine(Fd, line) ? line : std::string();
}

// The fields of a request: single spaces apart.
std::vector<std::string> Fields(const std::string& Line, size_t MaxFields) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (fields.size() + 1 < MaxFields) {
    size_t space = Line.find(' ', start);
    if (space == std::string::npos) break;
    fields.push_back(Line.substr(start, space - start));
    start = space + 1;
  }
  fields.push_back(Line.substr(start));
  return fields;
}

// A decimal number of at most Max, all digits, optionally negative where allowed.
bool ParseNumber(const std::string& Text, uint64_t Max, uint64_t& Value, bool Signed = false) {
  bool negative = Signed && !Text.empty() && Text[0] == '-';
  std::string digits = negative ? Text.substr(1) : Text;
  if (digits.empty() || digits.size() > 20) return false;
  uint64_t v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    if (__builtin_mul_overflow(v, 10u, &v) || __builtin_add_overflow(v, uint64_t(c - '0'), &v)) return false;
  }
  if (v > Max) return false;
  Value = negative ? uint64_t(-int64_t(v)) : v;
  return true;
}

// A window of this process named by a request.
bool ParseWindow(const std::string& Text, HWND& Window) {
  uint64_t handle;
  if (!ParseNumber(Text, 0xFFFFFFFFu, handle) || handle == 0) return false;
  Window = reinterpret_cast<HWND>(uintptr_t(handle));
  return IsWindow(Window) != FALSE;
}

std::string Hex(const void* Data, size_t Bytes) {
  static const char Digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(Bytes * 2);
  for (size_t i = 0; i < Bytes; ++i) {
    unsigned char c = static_cast<const unsigned char*>(Data)[i];
    out += Digits[c >> 4];
    out += Digits[c & 15];
  }
  return out;
}

bool Unhex(const std::string& Text, std::string& Bytes) {
  if (Text.size() % 2 != 0) return false;
  Bytes.clear();
  for (size_t i = 0; i < Text.size(); i += 2) {
    int v = 0;
    for (size_t k = i; k < i + 2; ++k) {
      char c = Text[k];
      int d = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : -1;
      if (d < 0) return false;
      v = v * 16 + d;
    }
    Bytes += char(v);
  }
  return true;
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

// The reply to one request line.
std::string Answer(const std::string& Line) {
  const std::string Refused = "ERR\n";
  std::string command = Line.substr(0, Line.find(' '));
  HWND window = nullptr;
  if (command == "LIST") {
    if (Line != "LIST") return Refused;
    std::vector<HWND> windows;
    EnumThisProcessWindows(CollectLocal, reinterpret_cast<LPARAM>(&windows));
    std::string reply;
    for (HWND w : windows) {
      std::string line = WindowLine(w);
      if (!line.empty()) reply += line + "\n";
    }
    return reply + "\n";
  }
  if (command == "INFO" || command == "FG") {
    std::vector<std::string> f = Fields(Line, 3);
    if (f.size() != 2 || !ParseWindow(f[1], window)) return command == "INFO" ? "\n" : Refused;
    if (command == "INFO") return WindowLine(window) + "\n";
    return SetForegroundWindow(window) ? "OK\n" : Refused;
  }
  if (command == "POST" || command == "SEND") {
    std::vector<std::string> f = Fields(Line, 6);
    uint64_t msg, wparam, lparam;
    if (f.size() != 5 || !ParseWindow(f[1], window) || !ParseNumber(f[2], 0xFFFFFFFFu, msg) ||
        !ParseNumber(f[3], UINT64_MAX, wparam) || !ParseNumber(f[4], INT64_MAX, lparam, true) ||
        !ValueMessage(UINT(msg)))
      return Refused;
    if (command == "POST") return PostMessage(window, UINT(msg), WPARAM(wparam), LPARAM(lparam)) ? "OK\n" : Refused;
    return "R " + std::to_string(SendMessage(window, UINT(msg), WPARAM(wparam), LPARAM(lparam))) + "\n";
  }
  if (command == "SETTEXT") {
    std::vector<std::string> f = Fields(Line, 3);
    if (f.size() != 3 || !ParseWindow(f[1], window)) return Refused;
    std::string text = UnescapeLine(f[2]);
    if (text.size() > MaxText) return Refused;
    return "R " + std::to_string(SendMessage(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()))) + "\n";
  }
  if (command == "GETTEXT") {
    std::vector<std::string> f = Fields(Line, 4);
    uint64_t room;
    if (f.size() != 3 || !ParseWindow(f[1], window) || !ParseNumber(f[2], MaxText + 1, room) || room == 0)
      return Refused;
    std::vector<char> buffer(size_t(room) + 1, '\0');
    LRESULT result = SendMessage(window, WM_GETTEXT, WPARAM(room), reinterpret_cast<LPARAM>(buffer.data()));
    buffer[size_t(room) - 1] = '\0';
    return "R " + std::to_string(result) + "\t" + EscapeLine(buffer.data()) + "\n";
  }
  if (command == "COPYDATA") {
    std::vector<std::string> f = Fields(Line, 6);
    uint64_t wparam, data;
    std::string bytes;
    if (f.size() != 5 || !ParseWindow(f[1], window) || !ParseNumber(f[2], UINT64_MAX, wparam) ||
        !ParseNumber(f[3], UINT64_MAX, data) || f[4].size() > 2 * MaxCopyData || !Unhex(f[4], bytes))
      return Refused;
    COPYDATASTRUCT copy{ULONG_PTR(data), DWORD(bytes.size()), bytes.empty() ? nullptr : bytes.data()};
    return "R " + std::to_string(SendMessage(window, WM_COPYDATA, WPARAM(wparam), reinterpret_cast<LPARAM>(&copy))) +
           "\n";
  }
  return Refused;
}

std::atomic<int> ServedClients{0};

void Serve(int Client) {
  std::string line;
  WriteAll(Client, ReadLine(Client, line) ? Answer(line) : "ERR\n");
  close(Client);
  --ServedClients;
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
    // Nobody listens there: the socket of a process that ended without taking it away.
    // While that process lives the socket is left to it.
    if (errno == ECONNREFUSED && kill(Pid, 0) != 0 && errno == ESRCH) unlink(path.c_str());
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

std::string PrivateTempFolder(const std::string& Name) {
  if (Name.empty() || Name.find('/') != std::string::npos) return std::string();
  const char* temp = std::getenv("TMPDIR");
  std::string folder = std::string(temp && *temp ? temp : "/tmp");
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  folder += "/" + Name + "-" + std::to_string(getuid());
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
  std::string line = Ask(RemotePid(Window), "INFO " + LocalNumber(Window));
  return !line.empty() && ParseWindowLine(RemotePid(Window), line, Info);
}

BOOL RemotePostMessage(HWND Window, UINT Msg, WPARAM wParam, LPARAM lParam) {
  // A message that carries data can only be sent: its data must be read while the
  // sender waits.
  if (DataMessage(Msg)) {
    SetLastError(ERROR_MESSAGE_SYNC_ONLY);
    return FALSE;
  }
  std::string reply = Ask(RemotePid(Window), "POST " + LocalNumber(Window) + " " + std::to_string(Msg) + " " +
                                                 std::to_string(wParam) + " " + std::to_string(lParam));
  if (reply == "OK") return TRUE;
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return FALSE;
}

bool RemoteSendMessage(HWND Window, UINT Msg, WPARAM wParam, LPARAM lParam, LRESULT& Result) {
  Result = 0;
  // The data of the messages that carry it goes with the request.
  std::string request;
  if (Msg == WM_SETTEXT) {
    std::string text = lParam ? reinterpret_cast<const char*>(lParam) : "";
    if (text.size() > MaxText) text.resize(MaxText);
    request = "SETTEXT " + LocalNumber(Window) + " " + EscapeLine(text);
  } else if (Msg == WM_GETTEXT) {
    if (!lParam || wParam == 0) return true;
    request = "GETTEXT " + LocalNumber(Window) + " " + std::to_string(std::min<WPARAM>(wParam, MaxText + 1));
  } else if (Msg == WM_COPYDATA) {
    const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    if (!copy || copy->cbData > MaxCopyData || (copy->cbData && !copy->lpData)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    request = "COPYDATA " + LocalNumber(Window) + " " + std::to_string(wParam) + " " + std::to_string(copy->dwData) +
              " " + Hex(copy->lpData, copy->cbData);
  } else {
    request = "SEND " + LocalNumber(Window) + " " + std::to_string(Msg) + " " + std::to_string(wParam) + " " +
              std::to_string(lParam);
  }
  int fd = -1;
  Ask(RemotePid(Window), request, &fd);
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
  std::string reply;
  bool answered = ReadLine(fd, reply);
  close(fd);
  uint64_t value;
  std::vector<std::string> f = Fields(reply, 2);
  size_t tab = f.size() == 2 ? f[1].find('\t') : std::string::npos;
  if (!answered || f.size() != 2 || f[0] != "R" || !ParseNumber(f[1].substr(0, tab), INT64_MAX, value, true)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  Result = LRESULT(value);
  if (Msg == WM_GETTEXT) {
    std::string text = tab == std::string::npos ? std::string() : UnescapeLine(f[1].substr(tab + 1));
    size_t n = std::min(text.size(), size_t(wParam - 1));
    std::memcpy(reinterpret_cast<char*>(lParam), text.data(), n);
    reinterpret_cast<char*>(lParam)[n] = '\0';
    Result = LRESULT(n);
  }
  return true;
}

BOOL RemoteSetForegroundWindow(HWND Window) { return Ask(RemotePid(Window), "FG " + LocalNumber(Window)) == "OK"; }

void EnsureWindowService() {
  TService& service = Service();
  std::lock_guard<std::mutex> guard(service.Lock);
  if (service.Started) return;
  service.Started = true;
  std::string path = SocketPath(getpid());
  // The socket is made under a name of its own and takes its real name only once it
  // listens: another process never finds it refusing, and never takes it for a stale one.
  std::string making = path + ".new";
  if (path.empty() || making.size() >= sizeof(sockaddr_un::sun_path)) return;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  unlink(making.c_str());
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, making.c_str(), sizeof addr.sun_path - 1);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0 ||
      chmod(making.c_str(), 0600) != 0 || rename(making.c_str(), path.c_str()) != 0) {
    unlink(making.c_str());
    close(fd);
    return;
  }
  service.Path = path;
  std::thread([fd] {
    for (;;) {
      int client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;
      }
      // Only the user's own processes, a bounded number at once, each bounded in time:
      // a client that never finishes its line holds no thread for long.
      if (!SamePeerUser(client) || ServedClients >= MaxClients) {
        close(client);
        continue;
      }
      timeval limit{10, 0};
      setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      ++ServedClients;
      // A send waits for the window's thread: each request is served on its own.
      if (!StartDetachedThread([client] { Serve(client); })) {
        close(client);
        --ServedClients;
      }
    }
  }).detach();
}
