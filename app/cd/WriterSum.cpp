// The statistics dialog of a recording.
#include "cd/WriterSum.h"

#include <algorithm>

#include "cd/FormPlace.h"
#include "core/MMUtils.h"
#include "titles/Localize.h"

// Shows a recording's totals as a table of labels, five rows by up to three value columns, for the
// user to confirm or cancel. The constructor fills the cells with dashes; then ShowDataTotals or
// ShowAudioTotals puts in the figures, the row texts and the captions and centres the form, but
// does not display it. OneColumn narrows the table for a single set of figures and is not undone,
// so a form narrowed once stays narrow.
MM_IMPLEMENT_CLASS(TWriterSumary)

namespace {

// Columns stand 90 apart and their labels are 85 wide, which leaves a gap of 5; the row texts end
// at 160, before the first column.
constexpr int32_t ColumnX[3] = {170, 260, 350};
constexpr int32_t RowY = 36, RowStep = 20;

TLabel* MakeLabel(TForm* Form, const std::string& Name, int32_t X, int32_t Y, int32_t W, const std::string& Text) {
  auto* l = new TLabel(Form);
  l->SetName(Name);
  l->SetParent(Form);
  l->SetBounds(X, Y, W, 16);
  l->SetCaption(Text);
  return l;
}

// Labels must point to five labels. Their order is that of the row texts set in ShowDataTotals, so
// a change here needs one there.
void FillColumn(TLabel* const* Labels, const TDirTreeTotals& T) {
  Labels[0]->SetCaption(std::to_string(T.Directories));
  Labels[1]->SetCaption(std::to_string(T.Depth));
  Labels[2]->SetCaption(std::to_string(T.Files));
  Labels[3]->SetCaption(SizeToStr(T.FileSize));
  Labels[4]->SetCaption(SizeToStr(T.DiscSpace));
}

}  // namespace

TWriterSumary::TWriterSumary(TComponent* AOwner) : TForm(AOwner) {
  SetName("WriterSumary");
  SetBorderStyle(bsDialog);
  SetCaption("Directory/File Statistics");
  SetClientWidth(440);
  SetClientHeight(180);
  const char* names[3] = {"Imp", "HD", "Merged"};
  // names, columns and ColumnX share the index c: c = 1 with i = 0 makes "lblHD1" at (260, 36) and
  // keeps it in lblHD[0].
  TLabel** columns[3] = {lblImp, lblHD, lblMergedV};
  for (int32_t i = 0; i < 5; ++i) {
    lblText[i] = MakeLabel(this, "lblText" + std::to_string(i + 1), 10, RowY + i * RowStep, 150, "");
    for (int32_t c = 0; c < 3; ++c)
      columns[c][i] = MakeLabel(this, "lbl" + std::string(names[c]) + std::to_string(i + 1), ColumnX[c],
                                RowY + i * RowStep, 85, "---");
  }
  lblImported = MakeLabel(this, "lblImported", ColumnX[0], 10, 85, "Imported");
  lblHardDisk = MakeLabel(this, "lblHardDisk", ColumnX[1], 10, 85, "Harddisk");
  lblMerged = MakeLabel(this, "lblMerged", ColumnX[2], 10, 85, "Merged");
  btnContinue = new TButton(this);
  btnContinue->SetName("btnContinue");
  btnContinue->SetParent(this);
  btnContinue->SetBounds(140, 145, 75, 25);
  btnContinue->SetModalResult(mrOk);
  btnContinue->SetDefault(true);
  btnContinue->SetCaption(LoadLangStr(1007));
  btnCancel = new TButton(this);
  btnCancel->SetName("btnCancel");
  btnCancel->SetParent(this);
  btnCancel->SetBounds(225, 145, 75, 25);
  btnCancel->SetModalResult(mrCancel);
  btnCancel->SetCancel(true);
  btnCancel->SetCaption(LoadLangStr(1001));
}

void TWriterSumary::OneColumn() {
  lblImported->SetVisible(false);
  lblMerged->SetVisible(false);
  // The heading left over the single column is lblHardDisk, while the values under it are the
  // lblMergedV labels; both move to x = 170.
  lblHardDisk->SetLeft(ColumnX[0]);
  for (int32_t i = 0; i < 5; ++i) {
    lblImp[i]->SetVisible(false);
    lblHD[i]->SetVisible(false);
    lblMergedV[i]->SetLeft(ColumnX[0]);
  }
}

void TWriterSumary::CenterOverOwner() { CenterFormOverOwner(this); }

void TWriterSumary::ShowDataTotals(const TDirTreeTotals* Imported, const TDirTreeTotals* HardDisk,
                                   const TDirTreeTotals* Merged) {
  // With neither source there is nothing to compare, so the merged figures stand alone. If just
  // one is missing, its column stays and keeps the dashes.
  if (!Imported && !HardDisk) OneColumn();
  if (Imported) FillColumn(lblImp, *Imported);
  if (HardDisk) FillColumn(lblHD, *HardDisk);
  if (Merged) FillColumn(lblMergedV, *Merged);
  SetCaption(LoadLangStr(6727));
  // The row texts are five consecutive strings, 6729 to 6733.
  for (int32_t i = 0; i < 5; ++i) lblText[i]->SetCaption(LoadLangStr(6729 + i));
  lblImported->SetCaption(LoadLangStr(6734));
  lblHardDisk->SetCaption(LoadLangStr(6735));
  lblMerged->SetCaption(LoadLangStr(6736));
  CenterOverOwner();
}

void TWriterSumary::ShowAudioTotals(int32_t Files, int32_t Tracks, int32_t CuePoints, uint32_t DataLength,
                                    const std::string& RunningTime) {
  // An audio disc has one set of figures. They go into the merged labels because those are the
  // values OneColumn leaves visible.
  OneColumn();
  lblMergedV[0]->SetCaption(std::to_string(Files));
  lblMergedV[1]->SetCaption(std::to_string(Tracks));
  lblMergedV[2]->SetCaption(std::to_string(CuePoints));
  lblMergedV[3]->SetCaption(SizeToStr(DataLength));
  lblMergedV[4]->SetCaption(RunningTime);
  SetCaption(LoadLangStr(6737));
  for (int32_t i = 0; i < 5; ++i) lblText[i]->SetCaption(LoadLangStr(6739 + i));
  CenterOverOwner();
}
