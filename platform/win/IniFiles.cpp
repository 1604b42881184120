/*
 * Parses profile files into an editable list of lines and serves them in two ways. The profile
 * functions and TIniFile load the file afresh for a query or a change, while TMemIniFile keeps one
 * TIniDocument in memory between calls. Queries go through LoadProfile, which turns a bad file
 * into an empty document; changes go through ChangeProfile, which loads the file, runs a callback
 * on the document and saves the result. Both hold the single lock from ProfileLock during the file
 * access. That lock is not recursive, so a callback given to ChangeProfile must not start another
 * profile call.
 */
#include "win/IniFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include "rtl/Text.h"
#include "win/Files.h"
#include "win/Log.h"
#include "win/Paths.h"
#include "win/SysInfo.h"

// The parsed form of a profile file: its lines as they stand, each one knowing what it
// is, so that a rewrite changes only the lines that changed.
class TIniDocument {
 public:
  // Blank lines, ";" comments and lines without "=" are lkOther; they are carried along so that
  // Save can write them back.
  enum TKind { lkOther, lkSection, lkKey };
  struct TLine {
    TKind Kind = lkOther;
    std::string Text;   // the whole line as it stands
    std::string Name;   // section or key name, trimmed
    std::string Value;  // for keys, trimmed
  };

  // How a load went.
  enum TState { dsNew, dsLoaded, dsUnreadable, dsDamaged };

  // Fills the document from the file and tells how it went. A missing file is dsNew and is not
  // reported, since a first write will create it. The bad states return before a line is parsed,
  // so the document is then empty.
  TState Load(const std::string& Path) {
    FLines.clear();
    FBom = false;
    FCrLf = false;
    int fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      FError = errno;
      return FError == ENOENT ? dsNew : Report(Path, dsUnreadable, strerror(FError));
    }
    struct stat st;
    // The check is made on the open descriptor, so it concerns the very file that is read below,
    // even if the path is replaced meanwhile.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      close(fd);
      FError = EISDIR;
      return Report(Path, dsUnreadable, "not a file");
    }
    // Exactly 64 MB (67108864 bytes) is still accepted; one byte more is damaged.
    if (st.st_size > (64 << 20)) {
      close(fd);
      return Report(Path, dsDamaged, "larger than 64 MB");
    }
    std::string text(size_t(st.st_size), '\0');
    size_t done = 0;
    while (done < text.size()) {
      ssize_t n = read(fd, text.data() + done, text.size() - done);
      // A signal may interrupt read before it has delivered anything; that is no error, so the
      // same part is asked for again.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += size_t(n);
    }
    // Taken before close, which may overwrite errno.
    int readError = errno;
    close(fd);
    if (done < text.size()) {
      FError = readError ? readError : EIO;
      return Report(Path, dsUnreadable, "read error");
    }
    // Plain text has no zero bytes. A UTF-16 file with Latin letters does have them, so it counts
    // as damaged too.
    if (text.find('\0') != std::string::npos) return Report(Path, dsDamaged, "binary data");
    // The byte order mark has to go before parsing, or a first line "[Main]" would not begin with
    // "[". FBom makes Save put it back.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
      FBom = true;
      text.erase(0, 3);
    }
    // The lines are held as UTF-8 from here on, so a Windows-1252 file becomes UTF-8 with its
    // first saved change.
    if (!IsUtf8(text)) text = Win1252ToUtf8(text);
    // One CR LF anywhere decides for the whole file: Save ends every line the same way, so mixed
    // line ends become uniform.
    FCrLf = text.find("\r\n") != std::string::npos;
    size_t start = 0;
    // A final line break does not produce an extra empty line: for "a\nb\n" start goes 0, 2, 4 and
    // the loop ends with two lines. A last line without a break gets one when saved.
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      FLines.push_back(Parse(line));
      start = end + 1;
    }
    return dsLoaded;
  }

  int Error() const { return FError; }

  // Writes the document in place of the file at once. FALSE with GetLastError on failure.
  BOOL Save(const std::string& Path) const {
    std::string text = FBom ? "\xEF\xBB\xBF" : "";
    const char* eol = FCrLf ? "\r\n" : "\n";
    for (const TLine& line : FLines) text += line.Text + eol;
    return ReplaceFileContents(Path.c_str(), text);
  }

  // The index of the first section of that name, -1 when there is none.
  int FindSection(const std::string& Section) const {
    // Only the first section of a name is ever found, so the keys under a later section of the
    // same name are out of reach for reads and writes.
    std::string wanted = FoldNameCase(Section);
    for (size_t i = 0; i < FLines.size(); ++i)
      if (FLines[i].Kind == lkSection && FoldNameCase(FLines[i].Name) == wanted) return int(i);
    return -1;
  }

  // One past the last line of the section that starts at Header.
  size_t SectionEnd(int Header) const {
    // A section runs to the next header of whatever name, or to the end of the file. Comments and
    // blank lines before that header therefore belong to the section above it.
    size_t i = size_t(Header) + 1;
    while (i < FLines.size() && FLines[i].Kind != lkSection) ++i;
    return i;
  }

  // The returned index is a position in FLines and holds only until a line is inserted or erased.
  int FindKey(const std::string& Section, const std::string& Key) const {
    int header = FindSection(Section);
    if (header < 0) return -1;
    std::string wanted = FoldNameCase(Key);
    for (size_t i = size_t(header) + 1, end = SectionEnd(header); i < end; ++i)
      if (FLines[i].Kind == lkKey && FoldNameCase(FLines[i].Name) == wanted) return int(i);
    return -1;
  }

  // Value is left untouched when the key is missing. Quotes are still on it; removing them is up
  // to the caller.
  bool Read(const std::string& Section, const std::string& Key, std::string& Value) const {
    int line = FindKey(Section, Key);
    if (line < 0) return false;
    Value = FLines[size_t(line)].Value;
    return true;
  }

  std::vector<std::string> Sections() const {
    std::vector<std::string> names;
    // Holds the folded names, so "[Main]" and "[MAIN]" are listed once, in the spelling that comes
    // first in the file.
    std::set<std::string> seen;
    for (const TLine& line : FLines)
      if (line.Kind == lkSection && seen.insert(FoldNameCase(line.Name)).second) names.push_back(line.Name);
    return names;
  }

  std::vector<std::string> Keys(const std::string& Section) const {
    std::vector<std::string> names;
    int header = FindSection(Section);
    if (header < 0) return names;
    std::set<std::string> seen;
    for (size_t i = size_t(header) + 1, end = SectionEnd(header); i < end; ++i)
      if (FLines[i].Kind == lkKey && seen.insert(FoldNameCase(FLines[i].Name)).second) names.push_back(FLines[i].Name);
    return names;
  }

  // True when the document changed.
  bool Write(const std::string& Section, const std::string& Key, const std::string& Value) {
    int found = FindKey(Section, Key);
    if (found >= 0) {
      TLine& line = FLines[size_t(found)];
      // The name keeps the spelling it has in the file, but blanks around "=" are dropped: writing
      // 1 over "Size = 1" gives "Size=1" and counts as a change, while over "Size=1" it does not.
      std::string text = line.Name + "=" + Value;
      if (line.Text == text) return false;
      line = Parse(text);
      return true;
    }
    int header = FindSection(Section);
    if (header < 0) {
      // Sets the new section apart with an empty line, unless the file is empty or already ends
      // with a blank one.
      if (!FLines.empty() && !Trim(FLines.back().Text).empty()) FLines.push_back(Parse(""));
      FLines.push_back(Parse("[" + Section + "]"));
      FLines.push_back(Parse(Key + "=" + Value));
      return true;
    }
    // Starts right below the header, for a section without keys, and moves past each key found.
    // With the header at index 4, keys at 5 and 7 and a blank line at 8, the new key goes in at 8
    // and the blank line stays below it.
    size_t at = size_t(header) + 1;
    for (size_t i = at, end = SectionEnd(header); i < end; ++i)
      if (FLines[i].Kind == lkKey) at = i + 1;
    FLines.insert(FLines.begin() + long(at), Parse(Key + "=" + Value));
    return true;
  }

  bool DeleteKey(const std::string& Section, const std::string& Key) {
    int found = FindKey(Section, Key);
    if (found < 0) return false;
    // Takes out the first line of that name; a later duplicate in the section becomes the one that
    // reads find.
    FLines.erase(FLines.begin() + found);
    return true;
  }

  bool EraseSection(const std::string& Section) {
    int header = FindSection(Section);
    if (header < 0) return false;
    // Removes the header and all up to the next one, comments included.
    FLines.erase(FLines.begin() + header, FLines.begin() + long(SectionEnd(header)));
    return true;
  }

 private:
  // Strips blanks and tabs only; line ends were already removed by Load.
  static std::string Trim(const std::string& S) {
    size_t first = S.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    size_t last = S.find_last_not_of(" \t");
    return S.substr(first, last - first + 1);
  }

  // Derives kind, name and value from a line while Text keeps it unaltered. Load and Write both
  // build their lines here, so a written line reads back by the same rules as one from the file.
  static TLine Parse(const std::string& Text) {
    TLine line;
    line.Text = Text;
    std::string trimmed = Trim(Text);
    if (trimmed.empty() || trimmed[0] == ';') return line;
    if (trimmed[0] == '[') {
      // For "[Main] x" close is 5, so four characters from index 1 give "Main" and the rest is
      // ignored. Without a "]" everything after the bracket is the name.
      size_t close = trimmed.find(']');
      line.Kind = lkSection;
      line.Name = Trim(trimmed.substr(1, close == std::string::npos ? std::string::npos : close - 1));
      return line;
    }
    // The first "=" divides the line: "a = b=c" has the name "a" and the value "b=c". A ";"
    // further along in the line stays part of the value.
    size_t eq = trimmed.find('=');
    if (eq == std::string::npos) return line;
    line.Kind = lkKey;
    line.Name = Trim(trimmed.substr(0, eq));
    line.Value = Trim(trimmed.substr(eq + 1));
    return line;
  }

  static bool IsUtf8(const std::string& Text) {
    size_t pos = 0;
    while (pos < Text.size()) {
      if (static_cast<unsigned char>(Text[pos]) < 0x80) {
        ++pos;
        continue;
      }
      size_t start = pos;
      // A replacement character truly present in the text takes three bytes in UTF-8, so only one
      // that used up a single byte marks a malformed sequence.
      if (DecodeUtf8(Text, pos) == ReplacementCodePoint && pos - start == 1) return false;
    }
    return true;
  }

  // Reported once per file and state, so that a program reading value after value
  // from a bad file writes one line, not hundreds.
  static TState Report(const std::string& Path, TState State, const std::string& Why) {
    static std::mutex lock;
    static std::set<std::string> reported;
    std::lock_guard<std::mutex> guard(lock);
    if (reported.insert(Path + (State == dsDamaged ? "#damaged" : "#unreadable")).second)
      LogMessage("INI file " + Path + (State == dsDamaged ? " is damaged (" : " cannot be read (") + Why +
                 "); its values read as the defaults");
    return State;
  }

  // Lines in file order; a section owns its keys by position alone, there is no separate index to
  // keep in step.
  std::vector<TLine> FLines;
  bool FBom = false;
  bool FCrLf = false;
  // The errno value of a failed Load; ChangeProfile turns it into the last error for an unreadable
  // file.
  int FError = 0;
};

namespace {

std::mutex& ProfileLock() {
  static std::mutex* lock = new std::mutex;  // outlives every static destructor
  return *lock;
}

// Null counts as having no break, so the optional arguments of WritePrivateProfileString can be
// passed in unchecked.
bool HasLineBreak(LPCSTR Text) { return Text && std::strpbrk(Text, "\r\n") != nullptr; }

// Makes each parent in turn: "/a/b" gives mkdir of "/a", then of "/a/b". Results are ignored
// because most folders usually exist already; if one is really missing, the save that follows
// fails.
void MakeIniFolders(const std::string& Folder) {
  for (size_t pos = 1; pos <= Folder.size(); ++pos)
    if (pos == Folder.size() || Folder[pos] == '/') mkdir(Folder.substr(0, pos).c_str(), 0777);
}

// Keeps a damaged file under another name, so that writing a fresh one loses nothing.
bool SetDamagedAside(const std::string& Path) {
  char stamp[32];
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(stamp, sizeof(stamp), "%Y%m%d-%H%M%S", &local);
  std::string aside = Path + ".damaged-" + stamp;
  // The stamp is exact to a second, so a second damaged copy within it gets "-2", the next "-3".
  // Without this, rename would silently replace the earlier copy.
  for (int n = 2; access(aside.c_str(), F_OK) == 0; ++n) aside = Path + ".damaged-" + stamp + "-" + std::to_string(n);
  if (rename(Path.c_str(), aside.c_str()) != 0) return false;
  LogMessage("INI file " + Path + " is damaged; it was kept as " + aside + " and written anew");
  return true;
}

// Loads, changes and writes back a file under the process's profile lock.
template <typename TChange>
BOOL ChangeProfile(const std::string& FileName, TChange Change) {
  std::string path = ProfileFilePath(FileName);
  std::lock_guard<std::mutex> guard(ProfileLock());
  // Loading happens under the same lock as saving. Two threads that change different keys would
  // otherwise both start from the old file, and the later save would drop the other's change.
  TIniDocument doc;
  TIniDocument::TState state = doc.Load(path);
  // Going on with an empty document here would replace contents that could not be read, so the
  // write is refused.
  if (state == TIniDocument::dsUnreadable) {
    SetLastError(ErrorFromErrno(doc.Error()));
    return FALSE;
  }
  if (state == TIniDocument::dsDamaged) {
    if (!SetDamagedAside(path)) {
      SetLastError(ErrorFromErrno(errno));
      return FALSE;
    }
    doc = TIniDocument();
  }
  // The callback returns false when there is nothing to alter, such as a value that already stands
  // there or a key that is not found. That is success, and the save is skipped.
  if (!Change(doc)) return TRUE;
  // Only the Windows folder is made on demand; this is not done for a folder named by the caller.
  if (FileName.find('/') == std::string::npos) MakeIniFolders(WindowsFolder());
  return doc.Save(path);
}

// Reads a file for a query; a bad file reads as an empty one (Readable false).
TIniDocument LoadProfile(const std::string& FileName, bool* Readable = nullptr) {
  TIniDocument doc;
  // Needed only while loading: the caller gets a document of its own and can query it without the
  // lock.
  std::lock_guard<std::mutex> guard(ProfileLock());
  // Depends on the order of TState: dsNew and dsLoaded stand before the two bad states, so a
  // missing file still counts as readable.
  const bool readable = doc.Load(ProfileFilePath(FileName)) <= TIniDocument::dsLoaded;
  if (!readable) doc = TIniDocument();
  if (Readable) *Readable = readable;
  return doc;
}

std::string Unquote(const std::string& Value) {
  // Removes one matching pair, so quotes can protect outer blanks from trimming. The length test
  // keeps a lone quote from being taken for both ends; 'a" stays as it is.
  if (Value.size() >= 2 && (Value.front() == '"' || Value.front() == '\'') && Value.back() == Value.front())
    return Value.substr(1, Value.size() - 2);
  return Value;
}

// Copies a list of texts, each ending with a zero, the list with one more.
DWORD CopyList(const std::vector<std::string>& Names, LPSTR Buffer, DWORD Size) {
  // The two closing zeros do not fit, so no name is copied; a buffer of one byte gets an empty
  // text and one of zero bytes is not touched.
  if (Size < 2) {
    if (Size == 1) Buffer[0] = 0;
    return 0;
  }
  DWORD at = 0;
  for (const std::string& name : Names) {
    if (at + name.size() + 2 > Size) {
      std::string cut = Utf8Cap(name, Size - 2 - at);
      std::memcpy(Buffer + at, cut.data(), cut.size());
      at += DWORD(cut.size());
      Buffer[at] = 0;
      Buffer[at + 1] = 0;
      return Size - 2;
    }
    std::memcpy(Buffer + at, name.c_str(), name.size() + 1);
    at += DWORD(name.size() + 1);
  }
  // The count includes the zero after each name but not this last one: "ab" and "c" in a large
  // buffer move at to 3 and then 5, the final zero goes to index 5, and 5 is returned.
  Buffer[at] = 0;
  if (at == 0) Buffer[1] = 0;  // an empty list is still ended by two zeros
  return at;
}

// Takes a finished list, so an exception while the file is read leaves Strings as it was.
// EndUpdate must run on both ways out, or the BeginUpdate would stay open.
void Fill(TStrings* Strings, const std::vector<std::string>& Items) {
  Strings->BeginUpdate();
  try {
    Strings->Clear();
    for (const std::string& item : Items) Strings->Add(item);
  } catch (...) {
    Strings->EndUpdate();
    throw;
  }
  Strings->EndUpdate();
}

}  // namespace

std::string ProfileFilePath(const std::string& FileName) {
  std::string path = FileName.find('/') == std::string::npos ? WindowsFolder() + "/" + FileName : FileName;
  std::string found = FindFileIgnoringCase(path);
  // When no file matches in any case, the path is returned as given, which is the name a first
  // write will create.
  return found.empty() ? path : found;
}

DWORD GetPrivateProfileString(LPCSTR Section, LPCSTR Key, LPCSTR Default, LPSTR ReturnedString, DWORD Size,
                              LPCSTR FileName) {
  if (!ReturnedString || Size == 0 || !FileName || !*FileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  TIniDocument doc = LoadProfile(FileName);
  if (!Section) return CopyList(doc.Sections(), ReturnedString, Size);
  if (!Key) return CopyList(doc.Keys(Section), ReturnedString, Size);
  std::string value;
  if (doc.Read(Section, Key, value)) {
    value = Unquote(value);
  } else {
    value = Default ? Default : "";
    // Drops trailing blanks of the default: "ab  " is cut at 2. If it is all blanks, the search
    // gives npos, and npos + 1 wraps to 0, which empties it.
    value.erase(value.find_last_not_of(' ') + 1);
  }
  // One byte is kept for the final zero; Size is at least 1 after the check above.
  std::string cut = Utf8Cap(value, Size - 1);
  std::memcpy(ReturnedString, cut.c_str(), cut.size() + 1);
  return DWORD(cut.size());
}

DWORD GetPrivateProfileStringA(LPCSTR Section, LPCSTR Key, LPCSTR Default, LPSTR ReturnedString, DWORD Size,
                               LPCSTR FileName) {
  return GetPrivateProfileString(Section, Key, Default, ReturnedString, Size, FileName);
}

UINT GetPrivateProfileInt(LPCSTR Section, LPCSTR Key, INT Default, LPCSTR FileName) {
  // A negative Default comes back as its unsigned form, -1 as 4294967295, and a caller can cast it
  // back.
  if (!Section || !Key || !FileName || !*FileName) return UINT(Default);
  std::string value;
  if (!LoadProfile(FileName).Read(Section, Key, value)) return UINT(Default);
  value = Unquote(value);
  const char* p = value.c_str();
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  int base = 10;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    base = 16;
    p += 2;
  }
  uint64_t result = 0;
  for (; *p; ++p) {
    int digit = *p >= '0' && *p <= '9'                 ? *p - '0'
                : base == 16 && *p >= 'a' && *p <= 'f' ? *p - 'a' + 10
                : base == 16 && *p >= 'A' && *p <= 'F' ? *p - 'A' + 10
                                                       : -1;
    // Stops at the first character that is no digit: "12 px" gives 12, and "0x1F" gives 1 * 16 +
    // 15 = 31. A value with no digits gives 0, not Default.
    if (digit < 0) break;
    // Capped at every step, so the 64-bit product cannot overflow however long the number is;
    // "4294967296" ends as 4294967295.
    result = std::min<uint64_t>(result * uint64_t(base) + uint64_t(digit), UINT_MAX);
  }
  return negative ? 0 : UINT(result);
}

UINT GetPrivateProfileIntA(LPCSTR Section, LPCSTR Key, INT Default, LPCSTR FileName) {
  return GetPrivateProfileInt(Section, Key, Default, FileName);
}

BOOL WritePrivateProfileString(LPCSTR Section, LPCSTR Key, LPCSTR String, LPCSTR FileName) {
  if (!FileName || !*FileName || !Section || HasLineBreak(Section) || HasLineBreak(Key) || HasLineBreak(String)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string section = Section;
  return ChangeProfile(FileName, [&](TIniDocument& Doc) {
    // Key is tested before String, so a null Key erases the section whatever String holds.
    if (!Key) return Doc.EraseSection(section);
    if (!String) return Doc.DeleteKey(section, Key);
    return Doc.Write(section, Key, String);
  });
}

BOOL WritePrivateProfileStringA(LPCSTR Section, LPCSTR Key, LPCSTR String, LPCSTR FileName) {
  return WritePrivateProfileString(Section, Key, String, FileName);
}

// ---------------------------------------------------------------------------------

int32_t TCustomIniFile::ReadInteger(const std::string& Section, const std::string& Ident, int32_t Default) {
  return StrToIntDef(ReadString(Section, Ident, ""), Default);
}

void TCustomIniFile::WriteInteger(const std::string& Section, const std::string& Ident, int32_t Value) {
  WriteString(Section, Ident, std::to_string(Value));
}

bool TCustomIniFile::ReadBool(const std::string& Section, const std::string& Ident, bool Default) {
  // Text that is not a number, such as "yes", gives Default, because the value is read as an
  // integer.
  return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(const std::string& Section, const std::string& Ident, bool Value) {
  WriteString(Section, Ident, Value ? "1" : "0");
}

bool TCustomIniFile::SectionExists(const std::string& Section) {
  TStringList keys;
  ReadSection(Section, &keys);
  return keys.Count() > 0;
}

bool TCustomIniFile::ValueExists(const std::string& Section, const std::string& Ident) {
  TStringList keys;
  ReadSection(Section, &keys);
  return keys.IndexOf(Ident) >= 0;
}

std::string TIniFile::ReadString(const std::string& Section, const std::string& Ident, const std::string& Default) {
  std::string value;
  if (!LoadProfile(FileName()).Read(Section, Ident, value)) return Default;
  // The default is returned as given; only a value from the file loses its quotes.
  return Unquote(value);
}

void TIniFile::WriteString(const std::string& Section, const std::string& Ident, const std::string& Value) {
  if (!WritePrivateProfileString(Section.c_str(), Ident.c_str(), Value.c_str(), FileName().c_str()))
    throw EIniFileException(SIniFileWriteError, FileName());
}

void TIniFile::ReadSection(const std::string& Section, TStrings* Strings) {
  Fill(Strings, LoadProfile(FileName()).Keys(Section));
}

void TIniFile::ReadSections(TStrings* Strings) { Fill(Strings, LoadProfile(FileName()).Sections()); }

void TIniFile::ReadSectionValues(const std::string& Section, TStrings* Strings) {
  // One load serves the names and the values, so the list cannot mix two states of the file.
  TIniDocument doc = LoadProfile(FileName());
  std::vector<std::string> lines;
  for (const std::string& key : doc.Keys(Section)) {
    std::string value;
    // The result needs no check: the key was just listed from this same document.
    doc.Read(Section, key, value);
    lines.push_back(key + "=" + Unquote(value));
  }
  Fill(Strings, lines);
}

void TIniFile::EraseSection(const std::string& Section) {
  if (!WritePrivateProfileString(Section.c_str(), nullptr, nullptr, FileName().c_str()))
    throw EIniFileException(SIniFileWriteError, FileName());
}

void TIniFile::DeleteKey(const std::string& Section, const std::string& Ident) {
  WritePrivateProfileString(Section.c_str(), Ident.c_str(), nullptr, FileName().c_str());
}

// FDocument is given an object before the load, and no method resets the pointer, so the others
// use it without a null check. LoadProfile sets FReadable for this one load; it is not updated
// later.
TMemIniFile::TMemIniFile(const std::string& FileName)
    : TCustomIniFile(FileName), FDocument(std::make_unique<TIniDocument>()) {
  *FDocument = LoadProfile(FileName, &FReadable);
}

// A fresh document also forgets the byte order mark and the CR LF line ends, so the next
// UpdateFile writes plain UTF-8 with LF.
void TMemIniFile::Clear() { *FDocument = TIniDocument(); }

// Defined here because TIniDocument is incomplete in the header, and unique_ptr needs the full
// type to delete it.
TMemIniFile::~TMemIniFile() = default;

std::string TMemIniFile::ReadString(const std::string& Section, const std::string& Ident, const std::string& Default) {
  std::string value;
  return FDocument->Read(Section, Ident, value) ? value : Default;
}

void TMemIniFile::WriteString(const std::string& Section, const std::string& Ident, const std::string& Value) {
  // Checked at once, because the document holds one line per entry: a break inside would split
  // into several lines when the saved file is loaded again.
  if (HasLineBreak(Section.c_str()) || HasLineBreak(Ident.c_str()) || HasLineBreak(Value.c_str()))
    throw EIniFileException(SIniFileWriteError, FileName());
  FDocument->Write(Section, Ident, Value);
}

void TMemIniFile::ReadSection(const std::string& Section, TStrings* Strings) {
  Fill(Strings, FDocument->Keys(Section));
}

void TMemIniFile::ReadSections(TStrings* Strings) { Fill(Strings, FDocument->Sections()); }

void TMemIniFile::ReadSectionValues(const std::string& Section, TStrings* Strings) {
  std::vector<std::string> lines;
  for (const std::string& key : FDocument->Keys(Section)) {
    std::string value;
    FDocument->Read(Section, key, value);
    lines.push_back(key + "=" + value);
  }
  Fill(Strings, lines);
}

void TMemIniFile::EraseSection(const std::string& Section) { FDocument->EraseSection(Section); }

void TMemIniFile::DeleteKey(const std::string& Section, const std::string& Ident) {
  FDocument->DeleteKey(Section, Ident);
}

// Puts the whole document in place of what is on disk, so changes made to the file since it was
// loaded are overwritten. The callback returns true in every case, so the file is written even if
// nothing was changed. An unreadable file still makes it fail, and a damaged one is set aside
// first.
void TMemIniFile::UpdateFile() {
  TIniDocument doc = *FDocument;
  if (!ChangeProfile(FileName(), [&](TIniDocument& Current) {
        Current = doc;
        return true;
      }))
    throw EIniFileException(SIniFileWriteError, FileName());
}
