// The history of played titles in the play-list tree: a folder per day under the
// "PLAYED SONGS" group, saved with the archive.
#include "Main.h"
#include "MainListsPart.h"
#include "core/MMString.h"
#include "rtl/SysUtils.h"
#include "titles/Archive.h"
#include "titles/Global.h"
#include "titles/TitleInfo.h"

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

void TMainListsPane::AddPlayedHistory(const std::string& Line) {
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
    F.UpdateListStatus(liFileList);
  }
}

std::vector<std::string> TMainListsPane::PlayedHistory() {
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
