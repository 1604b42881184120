#include "ArchiveUpkeep.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "Global.h"
#include "MMBigIni.h"
#include "Settings.h"
#include "TitleInfo.h"
#include "core/MMUtils.h"
#include "rtl/SysUtils.h"
#include "vcl/Outline.h"
#include "win/Files.h"
#include "win/Log.h"
#include "win/Paths.h"

// ---------------------------------------------------------------------------------
// A title's file read again.

TTitleFileState RefreshTitleLine(std::string& Line) {
  const std::string path = ListLineNativePath(Line);
  if (path.empty() || IsCDAFile(path)) return TTitleFileState::Skipped;
  TAudioFileInfo info;
  ListLineToFileInfo(Line, info);
  if (!FileExists(path)) return info.MediaLabel.empty() ? TTitleFileState::Missing : TTitleFileState::Skipped;
  TAudioFileInfo fresh;
  if (!ReadFileInfo(path, fresh)) return TTitleFileState::Unreadable;
  TAudioFileInfo merged = info;
  merged.FileType = fresh.FileType;
  merged.Length = fresh.Length;
  merged.Layer = fresh.Layer;
  merged.BitRate = fresh.BitRate;
  // Without tags the texts came from the file name: the line's own texts stay, as does
  // every field a tag leaves empty.
  TTAGInfo tag;
  if (ReadTags(path, tag)) {
    for (auto field : {&TAudioFileInfo::Title, &TAudioFileInfo::Artist, &TAudioFileInfo::Version,
                       &TAudioFileInfo::Album, &TAudioFileInfo::Year, &TAudioFileInfo::Comment, &TAudioFileInfo::Genre})
      if (!(fresh.*field).empty()) merged.*field = fresh.*field;
    if (fresh.Track > 0) merged.Track = fresh.Track;
    if (fresh.BPM != 0) merged.BPM = fresh.BPM;
  }
  const std::string line = FileInfoToListLine(merged);
  if (line == FileInfoToListLine(info)) return TTitleFileState::Same;
  Line = line;
  return TTitleFileState::Changed;
}

// ---------------------------------------------------------------------------------
// Backups put back.

std::string DataBackupPath() { return IncludeTrailingPathDelimiter(DataPath) + "Backups/"; }

namespace {

// One part of the archive: its masks (index file first, list file second), its folder,
// and whether it is the group tree's.
struct TUpkeepPart {
  std::vector<std::string> Masks;
  std::string Folder;
  bool Groups;
};

std::vector<TUpkeepPart> UpkeepParts() {
  std::vector<TUpkeepPart> parts;
  // A part without its folder has nowhere to go (and "" must never become "/").
  if (!DataPath.empty())
    parts.push_back({std::vector<std::string>(std::begin(ArchiveBackupMasks), std::end(ArchiveBackupMasks)),
                     IncludeTrailingPathDelimiter(DataPath), true});
  if (!PlayListPath.empty())
    parts.push_back({std::vector<std::string>(std::begin(PlayListBackupMasks), std::end(PlayListBackupMasks)),
                     IncludeTrailingPathDelimiter(PlayListPath), false});
  return parts;
}

// The backup names of the index and list file, which the loader reads when those are
// missing: they must not outlive the files they stood in for.
std::vector<std::string> StandInMasks(const TUpkeepPart& Part) {
  return {BackupFileName(Part.Masks[0]), BackupFileName(Part.Masks[1])};
}

// The files (not folders) of a folder that match a mask.
std::vector<std::string> UpkeepFiles(const std::string& Folder, const std::string& Mask) {
  std::vector<std::string> names;
  TSearchRec found;
  if (FindFirst(Folder + Mask, faAnyFile & ~faDirectory, found) == 0) {
    do {
      if (!(found.Attr & faDirectory)) names.push_back(found.Name);
    } while (FindNext(found) == 0);
    FindClose(found);
  }
  return names;
}

std::string UpkeepFileIn(const std::string& Folder, const std::string& Name) {
  std::string found = FindFileIgnoringCase(Folder + Name);
  return !found.empty() && FileExists(found) ? found : std::string();
}

// Every entry of a list file names a file present in the folder; the first one that
// does not, else "".
std::string MissingListEntry(const std::string& Folder, const std::string& ListFile, bool Groups) {
  TBigIniFile ini(ListFile);
  TStringList* lines = ini.SectionLines("Groups");
  const int32_t count = ini.ReadInteger("Groups", "NumGroups", 0);
  const int32_t limit = std::min<int32_t>(count, lines ? lines->Count() : 0);
  for (int32_t n = 1; n <= limit; ++n) {
    const std::string entry = ini.ReadString("Groups", "Group" + std::to_string(n), "");
    if (entry.empty()) continue;
    const size_t slash = entry.find_last_of("/\\");
    std::string name = slash == std::string::npos ? entry : entry.substr(slash + 1);
    if (Groups) name = ChangeFileExt(name, ".GRP");
    if (UpkeepFileIn(Folder, name).empty()) return name;
  }
  return std::string();
}

}  // namespace

bool CheckDataBackup(const std::string& Folder, std::string& Failing) {
  const std::string backup = IncludeTrailingPathDelimiter(Folder);
  bool any = false;
  for (const TUpkeepPart& part : UpkeepParts()) {
    const std::string index = UpkeepFileIn(backup, part.Masks[0]);
    if (index.empty()) continue;
    any = true;
    try {
      TOutlineModel tree;
      tree.LoadFromFile(index);
    } catch (...) {
      Failing = part.Masks[0];
      return false;
    }
    const std::string list = UpkeepFileIn(backup, part.Masks[1]);
    if (list.empty()) {
      Failing = part.Masks[1];
      return false;
    }
    try {
      Failing = MissingListEntry(backup, list, part.Groups);
    } catch (...) {
      Failing = part.Masks[1];
    }
    if (!Failing.empty()) return false;
  }
  if (!any) Failing = ArchiveBackupMasks[0];
  return any;
}

bool RestoreDataBackup(const std::string& Folder, std::string& Failing) {
  Failing.clear();
  if (!DirectoryExists(ExcludeTrailingPathDelimiter(Folder))) {
    Failing = Folder;
    return false;
  }
  if (!CheckDataBackup(Folder, Failing)) return false;
  const std::string backup = IncludeTrailingPathDelimiter(Folder);
  const std::string tag = std::to_string(NewEntryID() & 0x7FFFFFFF);
  struct TStaged {
    TUpkeepPart Part;
    std::string Stage, Aside;
    std::vector<std::string> Names;
  };
  std::vector<TStaged> staged;
  // The copies go; a folder set aside goes only once it is empty, so that nothing of the
  // current archive is ever deleted on a failure.
  auto dropStages = [&] {
    for (const TStaged& s : staged) {
      DeleteDirTree(ExcludeTrailingPathDelimiter(s.Stage));
      RemoveDir(ExcludeTrailingPathDelimiter(s.Aside));
    }
  };
  auto fail = [&](const std::string& Name) {
    Failing = Name;
    dropStages();
    LogMessage("Restore: " + backup + " not restored (" + Name + ")");
    return false;
  };

  // The backup's files, copied beside where they go.
  for (const TUpkeepPart& part : UpkeepParts()) {
    if (UpkeepFileIn(backup, part.Masks[0]).empty()) continue;
    staged.push_back(
        TStaged{part, part.Folder + ".restore-" + tag + "/", part.Folder + ".restore-old-" + tag + "/", {}});
    TStaged& s = staged.back();
    if (!CreateDirPath(s.Stage)) return fail(s.Stage);
    for (const std::string& mask : part.Masks)
      for (const std::string& name : UpkeepFiles(backup, mask)) {
        if (!CopyFile((backup + name).c_str(), (s.Stage + name).c_str(), FALSE)) return fail(name);
        s.Names.push_back(name);
      }
  }

  // The current files aside, the copies in; every move is undone on a failure.
  std::vector<std::pair<std::string, std::string>> moves;
  auto move = [&](const std::string& From, const std::string& To) {
    if (!MoveFile(From.c_str(), To.c_str())) return false;
    moves.emplace_back(From, To);
    return true;
  };
  std::string failed;
  for (TStaged& s : staged) {
    if (!CreateDirPath(s.Aside)) {
      failed = s.Aside;
      break;
    }
    std::vector<std::string> masks = s.Part.Masks;
    for (const std::string& m : StandInMasks(s.Part)) masks.push_back(m);
    for (const std::string& mask : masks)
      for (const std::string& name : UpkeepFiles(s.Part.Folder, mask))
        if (failed.empty() && !move(s.Part.Folder + name, s.Aside + name)) failed = name;
    for (const std::string& name : s.Names)
      if (failed.empty() && !move(s.Stage + name, s.Part.Folder + name)) failed = name;
    if (!failed.empty()) break;
  }
  if (!failed.empty()) {
    for (auto it = moves.rbegin(); it != moves.rend(); ++it)
      if (!MoveFile(it->second.c_str(), it->first.c_str()))
        LogMessage("Restore: unable to move " + it->second + " back to " + it->first);
    return fail(failed);
  }
  for (const TStaged& s : staged) {
    DeleteDirTree(ExcludeTrailingPathDelimiter(s.Stage));
    DeleteDirTree(ExcludeTrailingPathDelimiter(s.Aside));
  }
  return true;
}
