// List files: the system's own lists of list lines, and foreign play lists of paths.
#include <algorithm>

#include "Global.h"
#include "TitleInfo.h"
#include "bpmList.h"
#include "rtl/Classes.h"
#include "rtl/SysUtils.h"
#include "rtl/Text.h"
#include "win/Files.h"
#include "win/Paths.h"
#include "win/Volumes.h"

namespace {

TListProgress& Progress() {
  // Created on first use, so it is ready even if another file's start-up code asks for it. All
  // list loading shares this one object; ListProgress hands it out by reference for callers to set
  // its callbacks.
  static TListProgress progress;
  return progress;
}

TArchiveFileFinder& ArchiveFinder() {
  static TArchiveFileFinder finder;
  return finder;
}

// Without an Aborted callback the work is never stopped.
bool Aborted() { return Progress().Aborted && Progress().Aborted(); }

void ShowProgress(const std::string& Path) {
  if (Progress().Show) Progress().Show(ExtractFileName(Path));
}

// Keeps the count and the log in step: each path counted is also logged. Callers pass a running
// total, which is only ever added to.
void CountMissing(int32_t& Missing, const std::string& Path) {
  ++Missing;
  CollectLogLine(Path);
}

// "." and ".." resolved in the text; ".." never climbs above the root.
std::string NormalisePath(const std::string& Path) {
  bool absolute = !Path.empty() && Path[0] == '/';
  std::vector<std::string> parts;
  size_t pos = 0;
  // The "<=" lets the last part through when no slash follows it; pos then becomes size + 1 and
  // ends the loop.
  while (pos <= Path.size()) {
    size_t slash = Path.find('/', pos);
    if (slash == std::string::npos) slash = Path.size();
    std::string part = Path.substr(pos, slash - pos);
    pos = slash + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // "/a/../../b" gives "/b", because at the root there is nothing left to remove. The relative
      // "a/../../b" gives "../b": a ".." with no name before it has to stay.
      if (!parts.empty() && parts.back() != "..")
        parts.pop_back();
      else if (!absolute)
        parts.push_back(part);
      continue;
    }
    parts.push_back(part);
  }
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? "/" : "") + parts[i];
  return out;
}

std::string UpperExt(const std::string& Path) { return UpperCase(ExtractFileExt(Path)); }

bool IsUrl(const std::string& Text) { return Text.find("://") != std::string::npos; }

// A foreign play list's line: "FileN=" gives its path; "TitleN=", "LengthN=" and
// "Version=" are skipped (returns false).
bool ForeignLine(std::string& Line) {
  std::string upper = UpperCase(Line);
  auto numbered = [&](const char* Prefix) {
    size_t n = std::string(Prefix).size();
    // Needs the prefix, at least one digit and then "=", so "File12=x" matches while a path such
    // as "Files/x.mp3" stays a path.
    if (upper.compare(0, n, Prefix) != 0) return false;
    size_t i = n;
    while (i < upper.size() && upper[i] >= '0' && upper[i] <= '9') ++i;
    return i > n && i < upper.size() && upper[i] == '=';
  };
  if (numbered("FILE")) {
    // Cut from the original text, not the upper-case copy, so the path keeps its case. Only the
    // first "=" separates; later ones belong to the file name.
    Line = Line.substr(Line.find('=') + 1);
    return true;
  }
  if (numbered("TITLE") || numbered("LENGTH") || upper.compare(0, 8, "VERSION=") == 0) return false;
  return true;
}

}  // namespace

TListProgress& ListProgress() { return Progress(); }
void SetArchiveFileFinder(TArchiveFileFinder Finder) { ArchiveFinder() = std::move(Finder); }

std::string ResolveListEntryPath(const std::string& Path, const std::string& BaseFolder) {
  if (Path.empty()) return Path;
  // "C:..." and "\\server\share" forms name their own drive or share, so BaseFolder plays no part
  // in them.
  if (Path.size() >= 2 && Path[1] == ':' && std::isalpha(static_cast<unsigned char>(Path[0])))
    return NativeListPath(Path);
  if (Path.size() >= 2 && Path[0] == '\\' && Path[1] == '\\') return NativeListPath(Path);
  std::string native = Path;
  std::replace(native.begin(), native.end(), '\\', '/');
  if (!Path.empty() && Path[0] == '\\') {
    // "\x": on the list's drive.
    char drive = BaseFolder.empty() ? '\0' : DriveOfPath(BaseFolder);
    std::string root = drive ? MappedDriveFolder(drive) : std::string();
    native = NormalisePath((root == "/" ? std::string() : root) + native);
  } else if (native[0] != '/') {
    // A relative entry counts from the list's folder, or from the current folder when the caller
    // gives none.
    std::string base = BaseFolder.empty() ? GetCurrentDir() : BaseFolder;
    native = NormalisePath(IncludeTrailingPathDelimiter(base) + native);
  } else {
    native = NormalisePath(native);
  }
  std::string found = FindFileIgnoringCase(native);
  // If no file matches even with case ignored, the normalised path is returned, so the caller
  // still has a name to report as missing.
  return found.empty() ? native : found;
}

namespace {

// Whether the text begins with the upper-case ASCII prefix, a-z read as A-Z (UpperCase's
// rule) without making the upper-case copy.
bool BeginsWithAsciiText(std::string_view Text, std::string_view Prefix) {
  auto upper = [](char C) { return C >= 'a' && C <= 'z' ? char(C - 32) : C; };
  return Text.size() >= Prefix.size() &&
         std::equal(Prefix.begin(), Prefix.end(), Text.begin(), [&](char P, char T) { return upper(T) == P; });
}

}  // namespace

// Takes one of three routes. Archive mode stores the upgraded line; a bare path or CheckFiles
// hands the path to AddFileToList; a full line otherwise has its file searched for if need be, is
// upgraded and gets a tempo. Missing is added to and never reset, so one counter can serve a whole
// file.
bool ImportListLine(const std::string& Line, TStrings* List, bool ArchiveMode, int32_t& Missing, bool CheckFiles,
                    const std::string& BaseFolder) {
  if (Line.empty() || !List) return false;
  // A play list's head, count and comment lines, known by their start: a title whose
  // path holds "[Playlist]" or "NumberOfEntries=" is read like any other.
  const std::string_view head = TrimListText(Line);
  // Head and comment lines are skipped without counting as missing.
  if (head.empty() || head[0] == '#' || head[0] == '[' || BeginsWithAsciiText(head, "NUMBEROFENTRIES=")) return false;
  bool full = Line.find("|TAG|") != std::string::npos;
  std::string line = full ? UpperCaseListLine(Line) : Line;
  if (!full && !ForeignLine(line)) return false;
  std::string path = full ? ListLineFileName(line) : Trim(line);
  // A zero byte or a web address can't be a file path here; the entry is counted as missing and
  // dropped.
  if (line.find('\0') != std::string::npos || IsUrl(path)) {
    CountMissing(Missing, path);
    return false;
  }
  // An entry with a media label may stay in the list although its file isn't there now; the
  // existence tests below ask for an empty label first.
  std::string label = full ? ListLineMediaLabel(line) : std::string();
  if (full && IsWindowsFormPath(path)) {
    // Paths written on Windows arrive in Windows form: made native here.
    std::string native = ResolveListEntryPath(path, BaseFolder);
    if (native != path) {
      // A full line begins with its path, so cutting path.size() characters leaves "|TAG|" and the
      // fields to join to the new path. It must happen before path itself is changed.
      line = native + line.substr(path.size());
      path = native;
    }
  }
  if (ArchiveMode) {
    if (CheckFiles && !FileExists(path) && label.empty()) {
      CountMissing(Missing, path);
      return false;
    }
    ShowProgress(path);
    if (full && UpgradeListLine(line)) {
      List->Add(line);
      return true;
    }
    // A bare path has no fields to archive, so it is reported here as well.
    CountMissing(Missing, full ? path : Trim(Line));
    return false;
  }
  if (!full || CheckFiles) {
    if (!full) path = ResolveListEntryPath(path, BaseFolder);
    ShowProgress(path);
    // A list filled in the background has each file checked as it is listed.
    if ((ListFillActive(List) || FileExists(path)) && AddFileToList(path, List)) return true;
    CountMissing(Missing, path);
    return false;
  }
  ShowProgress(path);
  if (label.empty() && !FileExists(path)) {
    // Looked for in two steps: LocateAudioFile first, then the archive finder, if one is set, by
    // file name alone. Only a result that exists replaces the path in the line.
    std::string found = LocateAudioFile(path);
    if (!FileExists(found) && ArchiveFinder()) found = ArchiveFinder()(ExtractFileName(path));
    if (!found.empty() && FileExists(found)) {
      line = found + line.substr(path.size());
      path = found;
    }
  }
  if (label.empty() && !FileExists(path)) {
    CountMissing(Missing, path);
    return false;
  }
  // Comes after the search, since the upgrade may read the media label from the path, and before
  // the fields are read, since their meaning depends on the version.
  if (!UpgradeListLine(line)) {
    CountMissing(Missing, path);
    return false;
  }
  TAudioFileInfo info;
  ListLineToFileInfo(line, info);
  // A line with a tempo feeds the BPM list; one without asks it, and is rebuilt only if that gave
  // a tempo.
  if (info.BPM != 0) {
    BPMListAdd(info);
  } else {
    BPMListLookup(info);
    if (info.BPM != 0) line = FileInfoToListLine(info);
  }
  List->Add(line);
  return true;
}

bool LoadListFile(TStrings* List, const std::string& Path, bool ArchiveMode, int32_t& Missing, bool CheckFiles) {
  if (!List || Path.empty() || !FileExists(Path)) return false;
  std::string bytes;
  if (!ReadFileContents(Path.c_str(), bytes)) return false;
  // An .M3U8 list is UTF-8 by definition, so its bytes are taken as they are; for other lists
  // DecodeFileText handles the encoding.
  std::string text = UpperExt(Path) == ".M3U8" ? std::string(bytes) : DecodeFileText(bytes);
  // A byte order mark left in place would become part of the first entry's path.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  bytes.clear();
  // Made absolute first, so that relative entries resolve against the list's own folder even when
  // Path is relative.
  std::string base = ExtractFilePath(ExpandFileName(Path));
  TListPathScope scope;
  TListDuplicateIndex duplicates(List);
  bool any = false;
  List->BeginUpdate();
  try {
    size_t start = 0;
    // The abort request is polled before each line; entries already added stay in the list.
    while (start < text.size() && !Aborted()) {
      size_t end = text.find_first_of("\r\n", start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      // Takes "\r\n" as one break; a lone "\r" or "\n" ends a line as well.
      if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
      start = end + 1;
      if (ImportListLine(line, List, ArchiveMode, Missing, CheckFiles, base)) any = true;
    }
  } catch (...) {
  }
  // Reached after an exception too, because the handler above ends the reading without passing it
  // on. BeginUpdate therefore always gets its match, and the lines read so far count.
  List->EndUpdate();
  return any;
}

bool SaveListFile(TStrings* List, const std::string& Path, bool ReadFirst) {
  if (!List || Path.empty()) return false;
  if (ReadFirst) CompleteListFill(List);
  if (List->Count() == 0) {
    // Saving an empty list removes the file instead of writing an empty one, and returns false.
    DeleteFile(Path.c_str());
    return false;
  }
  std::string ext = UpperExt(Path);
  bool pathsOnly = ext == ".PLS" || ext == ".M3U" || ext == ".M3U8" || ext == ".TXT";
  std::string text;
  if (ext == ".PLS") text += "[playlist]\r\n";
  int32_t written = 0;
  for (int32_t i = 0; i < List->Count(); ++i) {
    std::string line = List->Strings(i);
    // Without ReadFirst some titles may not have been read yet. They are saved as a bare path,
    // which ImportListLine later takes as a file to add afresh.
    const bool unread = !ReadFirst && ListTitleUnread(List, ListLineEntryID(line));
    std::string entry = pathsOnly || unread ? ListLineFileName(line) : line;
    // A line without "|TAG|" is itself the path, although ListLineFileName returns nothing for it.
    if (pathsOnly && entry.empty() && line.find("|TAG|") == std::string::npos) entry = line;
    if (entry.empty()) continue;
    // Counted only after empty entries are skipped, so the numbers run from File1 without gaps and
    // the last one equals NumberOfEntries.
    ++written;
    text += ext == ".PLS" ? "File" + std::to_string(written) + "=" + entry : entry;
    text += "\r\n";
  }
  if (ext == ".PLS") text += "NumberOfEntries=" + std::to_string(written) + "\r\nVersion=2\r\n";
  return ReplaceFileContents(Path.c_str(), text) != FALSE;
}

void AssignEntryIds(TStrings* List) {
  if (!List) return;
  bool updating = false;
  for (int32_t i = 0; i < List->Count(); ++i) {
    std::string line = List->Strings(i);
    if (ListLineEntryID(line) != -1) continue;
    // The update starts with the first line that needs an id, so a list whose entries all have one
    // is left undisturbed.
    if (!updating) {
      List->BeginUpdate();
      updating = true;
    }
    TAudioFileInfo info;
    ListLineToFileInfo(line, info);
    info.EntryID = NewEntryID();
    // The line is rebuilt from the whole record, so the other fields, cues and fades are carried
    // over along with the new id.
    List->SetStrings(i, FileInfoToListLine(info));
  }
  if (updating) List->EndUpdate();
}
