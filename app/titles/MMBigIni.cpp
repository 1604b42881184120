/*
 * Keeps an ini file as sections in memory, answers reads and takes writes there, and rewrites the
 * whole file after a change. Open and LoadFromFile fill FSections; the key methods go through
 * FindSection and FindKey to one "key=value" line. A change sets FModified, and UpdateFile turns
 * the sections back into text when called directly, by Open, by a wholly empty WriteString or by
 * the destructor. FLastSection and the list's FLastFound are search hints for repeated access to
 * one section; a stale one costs time, not a wrong answer.
 */
#include "MMBigIni.h"

#include "rtl/SysUtils.h"
#include "rtl/Text.h"
#include "win/Files.h"
#include "win/Log.h"
#include "win/Paths.h"

namespace {

// Folds a name for comparison; ASCII names need no decoding.
std::string Fold(const std::string& Name) { return FoldNameCase(Name); }

[[noreturn]] void RaiseInOut(const std::string& What, const std::string& FileName) {
  // The code is taken before Format or another call can replace it. A code of 0 would tell the
  // handler nothing, so ERROR_WRITE_FAULT stands in, on a failed read as well.
  DWORD code = GetLastError();
  if (code == 0) code = ERROR_WRITE_FAULT;
  throw EInOutError(int32_t(code), Format("%s %s: I/O error %d", What, FileName, int32_t(code)));
}

// Splits text at CR, LF and CR LF.
template <typename F>
void ForEachLine(const std::string& Text, F&& Take) {
  size_t start = 0;
  const size_t n = Text.size();
  while (start < n) {
    size_t end = start;
    while (end < n && Text[end] != '\r' && Text[end] != '\n') ++end;
    Take(std::string_view(Text).substr(start, end - start));
    // For "a\r\nb" the scan stops at 1; stepping over the LF puts start at 3, so CR LF counts as
    // one break instead of yielding an empty line between.
    if (end < n && Text[end] == '\r' && end + 1 < n && Text[end + 1] == '\n') ++end;
    start = end + 1;
  }
}

}  // namespace

std::string KeyOfLine(const std::string& Line) {
  size_t eq = Line.find('=');
  return eq == std::string::npos ? Line : Line.substr(0, eq);
}

// "a=b=c" has the key "a" and the value "b=c": the first "=" splits, so a value may hold "=" and a
// key may not.
std::string ValueOfKeyLine(const std::string& Line) {
  size_t eq = Line.find('=');
  return eq == std::string::npos ? std::string() : Line.substr(eq + 1);
}

bool SameName(const std::string& A, const std::string& B) { return A == B || Fold(A) == Fold(B); }

// ---------------------------------------------------------------------------------

int32_t TSectionList::Add(const std::string& Name) {
  FItems.push_back(TItem{Name, Fold(Name), TObjectPtr<TStringList>(new TStringList)});
  return int32_t(FItems.size()) - 1;
}

// Sections behind Index move down by one, so an index kept by a caller must be looked up anew. An
// index out of range is ignored.
void TSectionList::Delete(int32_t Index) {
  if (Index < 0 || Index >= Count()) return;
  FItems.erase(FItems.begin() + Index);
  if (FLastFound >= Count()) FLastFound = 0;
}

void TSectionList::Clear() {
  FItems.clear();
  FLastFound = 0;
}

int32_t TSectionList::IndexOf(const std::string& Name) {
  const int32_t n = Count();
  if (n == 0) return -1;
  std::string wanted = Fold(Name);
  // With 5 sections and a start of 3 the search order is 3, 4, 0, 1, 2. A hint out of range falls
  // back to 0.
  int32_t start = FLastFound >= 0 && FLastFound < n ? FLastFound : 0;
  for (int32_t k = 0; k < n; ++k) {
    int32_t i = (start + k) % n;
    if (FItems[size_t(i)].Folded == wanted) {
      FLastFound = i;
      return i;
    }
  }
  return -1;
}

// ---------------------------------------------------------------------------------

TBigIniFile::TBigIniFile(const std::string& FileName) { Open(FileName); }

TBigIniFile::~TBigIniFile() {
  try {
    // In a destructor the virtual call reaches this class's UpdateFile, not an override. The
    // exception has to end here, since one that leaves a destructor ends the program.
    UpdateFile();
  } catch (const Exception& e) {
    LogMessage("TBigIniFile: " + e.Message());
  }
}

void TBigIniFile::Open(const std::string& FileName) {
  // Pending changes go to the old file before the sections are cleared and the name is replaced.
  // On construction the name is still empty and nothing is written.
  UpdateFile();
  FSections.Clear();
  FLastSection = 0;
  FFileName = FileName;
  if (!FFileName.empty()) LoadFromFile(FFileName);
  // Cleared last, because dropping duplicates during the load sets it; opening a file does not by
  // itself lead to a rewrite.
  FModified = false;
}

// Adds to the sections already held, which is why Open clears them first. A missing file or folder
// counts as an empty file; other read errors raise.
void TBigIniFile::LoadFromFile(const std::string& FileName) {
  FLastSection = 0;
  std::string bytes;
  if (!ReadFileContents(FileName.c_str(), bytes)) {
    DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return;
    RaiseInOut("Unable to read", FileName);
  }
  std::string text = DecodeFileText(bytes);
  bytes.clear();
  bytes.shrink_to_fit();
  TStringList* current = nullptr;
  ForEachLine(text, [&](std::string_view line) {
    if (line.empty() || (line.size() == 1 && line[0] == '\x1A')) return;
    if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
      current = FSections.Lines(FSections.Add(std::string(line.substr(1, line.size() - 2))));
      return;
    }
    if (current) current->Add(std::string(line));
  });
  // Sections of one name: the first survives unless the handler prefers the later.
  for (int32_t i = 0; i < FSections.Count(); ++i) {
    std::string folded = Fold(FSections.Name(i));
    for (int32_t j = i + 1; j < FSections.Count();) {
      if (Fold(FSections.Name(j)) != folded) {
        ++j;
        continue;
      }
      bool dropLater = true;
      if (OnDuplicateSection) dropLater = OnDuplicateSection(FSections.Name(i), FSections.Lines(i), FSections.Lines(j));
      FModified = true;
      if (dropLater) {
        FSections.Delete(j);
      } else {
        // With sections A, B, a and the later one preferred, deleting index 0 leaves B, a. Index i
        // now holds another section, so its name is folded anew and the comparison restarts behind
        // it.
        FSections.Delete(i);
        folded = Fold(FSections.Name(i));
        j = i + 1;
      }
    }
  }
  FSections.SetLastFound(0);
}

void TBigIniFile::UpdateFile() {
  if (!FModified || FFileName.empty()) return;
  std::string text;
  for (int32_t i = 0; i < FSections.Count(); ++i) {
    text += "[" + FSections.Name(i) + "]\r\n";
    TStringList* lines = FSections.Lines(i);
    for (int32_t k = 0; k < lines->Count(); ++k) {
      text += lines->Strings(k);
      text += "\r\n";
    }
    // Loading drops this blank line again, so repeated rewrites do not pile up blank lines.
    text += "\r\n";
  }
  // A read-only file is made writable for the rewrite, as the system always did.
  DWORD attributes = GetFileAttributes(FFileName.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
    SetFileAttributes(FFileName.c_str(), (attributes & ~FILE_ATTRIBUTE_READONLY) | FILE_ATTRIBUTE_ARCHIVE);
  if (!ReplaceFileContents(FFileName.c_str(), text)) RaiseInOut("Unable to write", FFileName);
  // Reached after a successful replacement only; after an exception the flag stays set, and a
  // later UpdateFile or the destructor tries again.
  FModified = false;
}

int32_t TBigIniFile::FindSection(const std::string& Section, bool Create) {
  FSections.SetLastFound(FLastSection);
  int32_t i = FSections.IndexOf(Section);
  if (i >= 0) return FLastSection = i;
  if (!Create) return -1;
  FLastSection = FSections.Add(Section);
  return FLastSection;
}

int32_t TBigIniFile::FindKey(TStringList* Lines, const std::string& Key) {
  std::string wanted = Fold(Key);
  for (int32_t i = 0; i < Lines->Count(); ++i) {
    std::string line = Lines->Strings(i);
    size_t eq = line.find('=');
    std::string key = eq == std::string::npos ? line : line.substr(0, eq);
    // Equal lengths allow a cheap exact test before folding. Unequal lengths are folded too, as
    // the two cases of a letter can differ in UTF-8 length. The first match wins.
    if (key.size() == Key.size() ? (key == Key || Fold(key) == wanted) : Fold(key) == wanted) return i;
  }
  return -1;
}

TStringList* TBigIniFile::SectionLines(const std::string& Section) {
  int32_t i = FindSection(Section, false);
  return i < 0 ? nullptr : FSections.Lines(i);
}

std::string TBigIniFile::ReadString(const std::string& Section, const std::string& Key, const std::string& Default) {
  TStringList* lines = SectionLines(Section);
  if (!lines) return Default;
  int32_t k = FindKey(lines, Key);
  if (k < 0) return Default;
  // A line without "=" counts as found and gives an empty text, not Default.
  return ValueOfKeyLine(lines->Strings(k));
}

void TBigIniFile::WriteString(const std::string& Section, const std::string& Key, const std::string& Value) {
  if (Key.empty()) {
    // An empty Key erases the section when Section or Value is given; with all three empty the
    // call just writes pending changes.
    if (!Section.empty() || !Value.empty())
      EraseSection(Section);
    else
      UpdateFile();
    return;
  }
  TStringList* lines = FSections.Lines(FindSection(Section, true));
  std::string line = Key + "=" + Value;
  int32_t k = FindKey(lines, Key);
  if (k < 0) {
    lines->Add(line);
    FModified = true;
  } else if (lines->Strings(k) != line) {
    // An equal line does not get here, so storing the same value again causes no rewrite. The
    // spelling of Key replaces the one in the file too.
    lines->SetStrings(k, line);
    FModified = true;
  }
}

int32_t TBigIniFile::ReadInteger(const std::string& Section, const std::string& Key, int32_t Default) {
  std::string text = ReadString(Section, Key, std::string());
  // "0x1F" becomes "$1F", the hexadecimal form TryStrToInt takes; a bare "0x" is too short for
  // this and is passed on as it stands.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text = "$" + text.substr(2, 255);
  int32_t value;
  return TryStrToInt(text, value) ? value : Default;
}

void TBigIniFile::WriteInteger(const std::string& Section, const std::string& Key, int32_t Value) {
  WriteString(Section, Key, IntToStr(Value));
}

bool TBigIniFile::ReadBool(const std::string& Section, const std::string& Key, bool Default) {
  return ReadInteger(Section, Key, Default ? 1 : 0) != 0;
}

void TBigIniFile::WriteBool(const std::string& Section, const std::string& Key, bool Value) {
  WriteString(Section, Key, Value ? "1" : "0");
}

void TBigIniFile::ReadSection(const std::string& Section, TStrings* Target) {
  TStringList* lines = SectionLines(Section);
  if (!lines) return;
  for (int32_t i = 0; i < lines->Count(); ++i) Target->Add(KeyOfLine(lines->Strings(i)));
}

void TBigIniFile::ReadSections(TStrings* Target) {
  Target->BeginUpdate();
  Target->Clear();
  for (int32_t i = 0; i < FSections.Count(); ++i) Target->Add(FSections.Name(i));
  Target->EndUpdate();
}

void TBigIniFile::ReadSectionValues(const std::string& Section, TStrings* Target) {
  TStringList* lines = SectionLines(Section);
  if (!lines) return;
  for (int32_t i = 0; i < lines->Count(); ++i) Target->Add(lines->Strings(i));
}

void TBigIniFile::EraseSection(const std::string& Section) {
  int32_t i = FindSection(Section, false);
  if (i >= 0) FSections.Delete(i);
  FModified = true;
  FSections.SetLastFound(0);
  if (FLastSection >= FSections.Count()) FLastSection = 0;
}

void TBigIniFile::DeleteKey(const std::string& Section, const std::string& Key) {
  TStringList* lines = FSections.Lines(FindSection(Section, true));
  int32_t k = FindKey(lines, Key);
  if (k < 0) return;
  lines->Delete(k);
  FModified = true;
}
