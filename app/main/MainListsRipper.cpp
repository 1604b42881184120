// The ripper list as the list operations see it: the CD panel's mode decides whether it
// is the writer's list, which takes lines dragged from the other lists and files dropped
// from the desktop, or the reader's track list, which takes none; a change of its lines
// updates the writer's disc usage or the encoder's button. In writer mode a vertical
// header over the list's left edge names the disc's kind and the compilation's size.
#include "Main.h"
#include "MainListsPart.h"
#include "RipperSeam.h"
#include "controls/MMLstBox.h"
#include "core/MMString.h"
#include "titles/Archive.h"
#include "titles/Settings.h"
#include "titles/TitleInfo.h"
#include "vcl/ExtCtrls.h"

namespace {

int32_t RipperMode(const TMainForm& F) { return F.RipperWindow ? F.RipperWindow->GetRipperMode() : -1; }

// The writer's header: a window of its own, so that it lies over the list's left edge
// (the list leaves that strip to it, its columns start right of it).
class TWriterBorderBox : public TCustomControl {
 public:
  explicit TWriterBorderBox(TComponent* AOwner) : TCustomControl(AOwner) {}
  TNotifyEvent OnPaint;

 protected:
  void Paint() override {
    if (OnPaint) OnPaint(this);
  }
};

// Its width in the 800 design (the layout scales it with the list).
constexpr int32_t WriterBorderWidth = 16;

}  // namespace

bool TMainListsPane::WriterMode() { return RipperMode(F) == 1; }
bool TMainListsPane::ReaderMode() { return RipperMode(F) == 0; }

// The ripper list takes files from the desktop only as the writer's list; the writer's
// header shows with the writer's list.
void TMainListsPane::UpdateListStatus(int32_t ListIndex) {
  F.UpdateListStatus(ListIndex);
  if (ListIndex != liRipper) return;
  TMMListBox* B = Box(liRipper);
  if (B) B->SetDragAccept(F.RipperListDragAccept);
  if (FWriterBorder) {
    FWriterBorder->SetVisible(B && B->Visible() && WriterMode());
    FWriterBorder->Invalidate();
  }
}

void TMainListsPane::MakeWriterBorder() {
  TMMListBox* B = Box(liRipper);
  TPaintBox* Header = HeaderBox(liRipper);
  if (!B || !Header) return;
  auto* Border = new TWriterBorderBox(&F);
  Border->SetName("WriterBorder");
  Border->SetTag(liRipper);
  Border->SetParent(B->Parent());
  // From the header's top to the list's bottom, whether the columns show or not.
  Border->SetBounds(B->Left(), Header->Top(), WriterBorderWidth, B->Top() + B->Height() - Header->Top());
  Border->Font()->SetHeight(FViews->FontHeight());
  Border->OnPaint = TNotifyEvent(this, &TMainListsPane::WriterBorderPaint);
  Border->SetVisible(false);
  FWriterBorder = Border;
}

void TMainListsPane::WriterBorderPaint(TObject*) {
  if (FWriterBorder)
    FViews->WriterBorderPaint(FWriterBorder->Canvas(), FWriterBorder->Width(), FWriterBorder->Height());
}

TControl* TMainListsPane::WriterBorder() { return FWriterBorder; }

bool TMainListsPane::CopyCDTracks(int32_t ListIndex, const std::vector<int32_t>& Entries, const std::string& Folder) {
  return ListIndex == liRipper && ReaderMode() && F.RipperWindow && F.RipperWindow->CopyTracks(Entries, Folder);
}

bool TMainListsPane::WriterCompilation(int32_t& DiscMode, int64_t& Ms, int64_t& Bytes) {
  if (!F.RipperWindow) return false;
  DiscMode = AppSettings.CDWDiscMode;
  Ms = Bytes = 0;
  F.RipperWindow->Compilation(Ms, Bytes);
  return true;
}
