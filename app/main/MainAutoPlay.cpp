// Automatic play's shuffle of a deck list, which the lists' pane does.
#include "Main.h"
#include "MainListsPane.h"

void TMainForm::ShuffleList(int32_t List, bool KeepCurrent) {
  if (ListsPane) ListsPane->Lists().ShufflePlayList(List, KeepCurrent);
}
