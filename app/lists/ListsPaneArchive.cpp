// The archive's files in the data folder: read at start, written back when changed,
// read anew; a new title of the ripper kept in its group; and the history of played
// titles in the play-list tree, a folder per day under the "PLAYED SONGS" group, saved
// with the archive.
#include "core/MMString.h"
#include "lists/ListsPane.h"
#include "rtl/SysUtils.h"
#include "titles/Archive.h"
#include "titles/Global.h"
#include "titles/TitleInfo.h"
#include "win/Log.h"

namespace {

std::string PlayedSongsGroup() {
  return UsedGroupNames[sgPlayedSongs].empty() ? std::string("PLAYED SONGS") : UsedGroupNames[sgPlayedSongs];
}

// The day's folder: one name for the whole run, so that a run over midnight keeps one.
const std::string& HistoryFolderName() {
  static const std::string Name = DateToStr(Date());
  return Name;
}

}  // namespace

void TListsPane::ReadArchive() {
  if (DataPath.empty()) return;
  FArchive.LoadArchive(DataPath, false, true);
  FArchiveRead = true;
  FLists->EnsureDefaultGroup();
  FLists->EnsurePlayedSongsList();
  // The shown tree's selected node in the file list.
  const int32_t Shown = FArchive.ActiveListIndex();
  if (Shown == liArchivList && FArchive.ArchiveTreeStale) FArchive.BuildArchiveTree(ArchiveByAlbum, false);
  FLists->ShowGroup(Shown, FArchive.GetGroupTree(Shown)->SelectedItem());
}

void TListsPane::ReloadArchive() {
  ReadArchive();
  for (int32_t T = liGroupList; T <= liPlayLists; ++T) RepaintTree(T);
}

bool TListsPane::SaveArchive() {
  if (!FArchiveRead || DataPath.empty() || !FArchive.Modified) return true;
  if (!FArchive.SaveArchive(DataPath, true)) {
    LogMessage("The archive was not saved");
    return false;
  }
  FArchive.Modified = false;
  return true;
}

void TListsPane::AddArchiveTitle(const std::string& Group, const std::string& SubGroup, const std::string& Line) {
  if (DataPath.empty()) return;
  // Saving an archive never read would replace the one on disk.
  if (!FArchiveRead) ReadArchive();
  if (!FArchive.FindOrAddGroup(Group)) return;
  const int32_t Parent = FArchive.GroupTree().GetTextItem(UpperCaseUmlaut(Group));
  TStringList* Titles = FArchive.FindOrAddSubGroup(Parent, SubGroup);
  if (!Titles) return;
  const std::string Path = ListLineFileName(Line);
  int32_t At = -1;
  for (int32_t I = 0; I < Titles->Count() && At < 0; ++I)
    if (SameListPath(ListLineFileName(Titles->Strings(I)), Path)) At = I;
  At < 0 ? (void)Titles->Add(Line) : Titles->SetStrings(At, Line);
  FArchive.Modified = true;
  SaveArchive();
  ReloadArchive();
}

void TListsPane::AddPlayedHistory(const std::string& Line) {
  if (DataPath.empty()) return;
  // Saving an archive never read would replace the one on disk.
  if (!FArchiveRead) ReadArchive();
  const std::string Group = PlayedSongsGroup();
  FLists->FindOrAddGroup(liPlayLists, 0, Group);
  TOutlineModel& Tree = FArchive.PlayListTree();
  const int32_t Parent = Tree.GetTextItem(UpperCaseUmlaut(Group));
  if (Parent < 1) return;
  TStringList* Titles = FLists->FindOrAddSubGroup(liPlayLists, Parent, HistoryFolderName());
  if (!Titles) return;
  TAudioFileInfo Info;
  ListLineToFileInfo(Line, Info);
  Info.EntryID = NewEntryID();
  Titles->Add(FileInfoToListLine(Info));
  FArchive.Modified = true;
  // The file list follows when it shows the folder.
  if (TreeVisible(liPlayLists) && TArchive::NodeList(Tree.SelectedNode()) == Titles) {
    FLists->ShowGroup(liPlayLists, Tree.SelectedItem());
    UpdateListStatus(liFileList);
  }
}

std::vector<std::string> TListsPane::PlayedHistory() {
  std::vector<std::string> Lines;
  if (DataPath.empty()) return Lines;
  if (!FArchiveRead) ReadArchive();
  TOutlineModel& Tree = FArchive.PlayListTree();
  const int32_t Parent = Tree.GetTextItem(UpperCaseUmlaut(PlayedSongsGroup()));
  if (Parent < 1) return Lines;
  for (TOutlineNode* Day = Tree.Items(Parent)->GetFirstChild(); Day; Day = Tree.Items(Parent)->GetNextChild(Day))
    if (SameText(Day->Text(), HistoryFolderName()))
      if (TStringList* Titles = TArchive::NodeList(Day))
        for (int32_t I = 0; I < Titles->Count(); ++I) Lines.push_back(Titles->Strings(I));
  return Lines;
}
