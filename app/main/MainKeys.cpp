// The window's keyboard: its keys reach the desk's dispatcher (Commands.cpp) as one command
// word, which asks the window's side of the key map (WindowCommands.cpp).
#include <algorithm>

#include "Main.h"
#include "MainListsPane.h"
#include "lists/MainLists.h"
#include "titles/Settings.h"
#include "vcl/Forms.h"
#include "win/Windows.h"

// ---------------------------------------------------------------------------------
// The keyboard.

void TMainForm::FormKeyDown(TObject*, WORD& Key, TShiftState Shift) {
  if (Key == VK_APPS && Shift.Empty()) {
    ContextKeyHook(Point(0, 0));
    return;
  }
  if (Desk->Commands->KeyDown(Key)) Key = 0;
}

void TMainForm::FormKeyUp(TObject*, WORD& Key, TShiftState) {
  if (Desk->Commands->KeyUp(Key)) Key = 0;
}

void TMainForm::FormKeyPress(TObject*, char& Key) {
  if (!Desk->Commands->KeepsCharacter()) Key = 0;
}

// The context-menu key is left to the focused control: the hook answers no.
bool TMainForm::ContextKeyHook(TPoint) { return false; }

// ---------------------------------------------------------------------------------
// The wait cursor of the window's long steps, and the load key on the lists.

void TMainForm::SetWaitCursor(bool On) {
  // Nested waits keep the hourglass until the outermost ends.
  WaitCursorDepth = On ? WaitCursorDepth + 1 : std::max(WaitCursorDepth - 1, 0);
  if (Screen) Screen->SetCursor(WaitCursorDepth > 0 ? crHourGlass : crDefault);
}

bool TMainForm::ListLoadKey() {
  if (!ListsPane) return false;
  const int32_t List = ListsPane->FocusedList();
  const bool GroupTree = ListsPane->TreeFocused(4);
  if (List < 0 && !GroupTree) return false;
  if (List == 0 || List == 1)
    ListsPane->Lists().btnListLoadClick(List, false);
  else if (List == 2 && AppSettings.CDAMode != 0)
    ListsPane->Views().btnPlayListAddClick(List);
  else if (List == 3 || GroupTree)
    ListsPane->Lists().btnFileListAddFileClick();
  return true;
}

// ---------------------------------------------------------------------------------

void TMainForm::SetUpCommands() {
  Desk->MakeCommands(*WindowCommands);
  // Every key passes the dispatcher before the focused control.
  SetKeyPreview(true);
  OnKeyDown = TKeyEvent(this, &TMainForm::FormKeyDown);
  OnKeyUp = TKeyEvent(this, &TMainForm::FormKeyUp);
  OnKeyPress = TKeyPressEvent(this, &TMainForm::FormKeyPress);
  OnDeactivate = TNotifyEvent(this, &TMainForm::FormDeactivate);
  Wheels->Bind(this, MakeShownGroupTree(*this));
  Desk->Auto->SetUp(this);
  SetUpSlowParts();
}
