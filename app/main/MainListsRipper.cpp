// The ripper list as the list operations see it: the CD panel's mode decides whether it
// is the writer's list, which takes lines dragged from the other lists and files dropped
// from the desktop, or the reader's track list, which takes none; a change of its lines
// updates the writer's disc usage or the encoder's button.
#include "Main.h"
#include "MainListsPart.h"
#include "RipperSeam.h"
#include "controls/MMLstBox.h"

namespace {

int32_t RipperMode(const TMainForm& F) { return F.RipperWindow ? F.RipperWindow->GetRipperMode() : -1; }

}  // namespace

bool TMainListsPart::WriterMode() { return RipperMode(F) == 1; }
bool TMainListsPart::ReaderMode() { return RipperMode(F) == 0; }

// The ripper list takes files from the desktop only as the writer's list.
void TMainListsPart::UpdateListStatus(int32_t ListIndex) {
  if (ListIndex != liRipper) return;
  if (TMMListBox* B = Box(liRipper)) B->SetDragAccept(F.RipperListDragAccept);
}
