// The group tree's upkeep from its pop-up menu: the titles read again from their files,
// a data backup made now, and a backup put back in place of the archive.
#include <exception>
#include <string>
#include <vector>

#include "lists/MainLists.h"
#include "rtl/Classes.h"
#include "rtl/SysUtils.h"
#include "titles/Archive.h"
#include "titles/ArchiveUpkeep.h"
#include "titles/Localize.h"
#include "titles/Settings.h"
#include "win/Log.h"

namespace {

// The title lists of a node and of every node below it, in item order.
void CollectNodeLists(TOutlineNode* Node, std::vector<TStringList*>& Lists) {
  if (!Node) return;
  if (TStringList* lines = TArchive::NodeList(Node)) Lists.push_back(lines);
  for (int32_t i = 0; i < Node->ChildCount(); ++i) CollectNodeLists(Node->Child(i), Lists);
}

}  // namespace

// ---------------------------------------------------------------------------------
// Titles read again.

void TMainLists::UpdateGroupTitles(const std::vector<TStringList*>& Groups) {
  if (Groups.empty()) return;
  struct TMissingTitle {
    TStringList* Lines;
    std::string Line;
  };
  std::vector<TMissingTitle> missing;
  std::vector<TAudioFileInfo> changed;
  // The decks keep playing; their channels loop while the progress dialog is up.
  FHost.SetDecksLooping(true);
  FHost.SetAbortRequested(false);
  FHost.BeginAddProgress();
  try {
    bool aborted = false;
    for (TStringList* lines : Groups) {
      // One change notice per list.
      struct TUpdateBracket {
        TStringList* L;
        explicit TUpdateBracket(TStringList* Lines) : L(Lines) { L->BeginUpdate(); }
        ~TUpdateBracket() { L->EndUpdate(); }
      } bracket(lines);
      for (int32_t i = 0; i < lines->Count() && !aborted; ++i) {
        std::string line = lines->Strings(i);
        FHost.AddProgress(ExtractFileName(ListLineFileName(line)));
        switch (RefreshTitleLine(line)) {
          case TTitleFileState::Changed: {
            lines->SetStrings(i, line);
            TAudioFileInfo info;
            ListLineToFileInfo(line, info);
            changed.push_back(info);
            break;
          }
          case TTitleFileState::Missing: missing.push_back({lines, line}); break;
          default: break;
        }
        // An abort keeps what was read so far.
        aborted = FHost.AbortRequested();
      }
      if (aborted) break;
    }
  } catch (const std::exception& e) {
    LogMessage(std::string("Update: stopped: ") + e.what());
  }
  FHost.EndAddProgress();
  FHost.SetDecksLooping(false);

  // The decks and their lists show the new facts too.
  TListControl* deckLists[] = {FHost.ListControl(liDeck1), FHost.ListControl(liDeck2), FHost.ListControl(liRipper)};
  for (const TAudioFileInfo& info : changed) {
    for (int32_t d = 0; d < 3; ++d)
      if (SameListPath(ListLineFileName(FHost.DeckLine(d)), info.FileName)) UpdatePlayerLine(d, info);
    for (TListControl* l : deckLists)
      if (l) UpdateFileInfoInList(l, info, false);
  }
  if (!changed.empty())
    for (TListControl* l : deckLists)
      if (l) RefreshList(l);

  // Missing titles leave the archive only when the user says so.
  bool removed = false;
  if (!missing.empty() && FHost.ConfirmDlg(FormatLangStr(118, int32_t(missing.size())))) {
    for (const TMissingTitle& m : missing) {
      // The very line (the list's own search ignores case, and paths do not).
      TLineReader read(m.Lines);
      int32_t at = 0;
      while (at < m.Lines->Count() && read(at) != m.Line) ++at;
      if (at == m.Lines->Count()) continue;
      m.Lines->Delete(at);
      LogMessage("Update: missing file taken out of the archive: " + ListLineFileName(m.Line));
      removed = true;
    }
  }
  if (!changed.empty() || removed) StructureChanged();
  TOutlineModel& tree = FHost.Archive().GroupTree();
  if (FHost.TreeVisible(liGroupList) && tree.ItemCount() > 0) ShowGroup(liGroupList, tree.SelectedItem());
}

void TMainLists::menGroupsFileUpdateClick(int32_t PopupIndex) {
  TOutlineModel& tree = FHost.Archive().GroupTree();
  if (PopupIndex < 1 || PopupIndex > tree.ItemCount()) return;
  std::vector<TStringList*> lists;
  CollectNodeLists(tree.Items(PopupIndex), lists);
  UpdateGroupTitles(lists);
}

void TMainLists::menGroupArchivUpdateClick() {
  TOutlineModel& tree = FHost.Archive().GroupTree();
  if (tree.ItemCount() == 0 || !FHost.ConfirmDlg(LoadLangStr(115))) return;
  std::vector<TStringList*> lists;
  for (int32_t i = 0; i < tree.Root()->ChildCount(); ++i) CollectNodeLists(tree.Root()->Child(i), lists);
  UpdateGroupTitles(lists);
}

// ---------------------------------------------------------------------------------
// Backups.

void TMainLists::menGroupsSaveClick() {
  if (FHost.HasRight(rtArchiveReadOnly)) return;
  // The backup holds the archive as the user sees it: what changed is written first.
  if (!FHost.SaveArchive() || !CreateDataBackup(false)) FHost.ShowMessageText(LoadLangStr(77), 5000);
}

void TMainLists::menGroupsRestoreClick() {
  if (FHost.HasRight(rtArchiveReadOnly)) return;
  std::string folder = DataBackupPath();
  if (!FHost.ChooseBackupFolder(folder) || folder.empty()) return;
  const std::string name = ExtractFileName(ExcludeTrailingPathDelimiter(folder));
  if (!FHost.ConfirmDlg(FormatLangStr(116, name))) return;
  std::string failing;
  if (!RestoreDataBackup(folder, failing)) {
    // Nothing was changed: the archive in memory and on disk stays as it was.
    FHost.ShowMessageText(FormatLangStr(117, failing), 0);
    return;
  }
  FHost.ReloadArchive();
}
