// The chooser among several matches of a CD database lookup.
#include "cd/CDDBSel.h"

#include <algorithm>
#include <memory>

#include "cd/CDDBPro.h"
#include "cd/MMCDDB.h"
#include "titles/Localize.h"

MM_IMPLEMENT_CLASS(TCDDBSelectDlg)

namespace {
// The fixed height of a row; the list is owner-drawn with it, and 136 pixels of list hold nine
// whole rows.
constexpr int32_t RowHeight = 14;
}  // namespace

// Walks the columns from left to right, each starting where the one before ended. With Left 0,
// sections of 200 and 200, a header of 384 and four columns the spans are 0-200, 200-384, 384-384
// and 384-384: the last section's own width is not used, and the two columns beyond it come out
// empty.
std::vector<std::pair<int32_t, int32_t>> CDDBColumnSpans(int32_t Left, const std::vector<int32_t>& SectionWidths,
                                                         int32_t HeaderWidth, size_t Columns) {
  std::vector<std::pair<int32_t, int32_t>> spans;
  int32_t x = Left;
  for (size_t i = 0; i < Columns; ++i) {
    int32_t width = 0;
    if (i + 1 < SectionWidths.size())
      width = SectionWidths[i];
    else if (i + 1 == SectionWidths.size())
      width = std::max(Left + HeaderWidth - x, 0);
    spans.emplace_back(x, x + width);
    x += width;
  }
  return spans;
}

TCDDBSelectDlg::TCDDBSelectDlg(TComponent* AOwner) : TForm(AOwner) {
  SetName("CDDBSelectDlg");
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  SetClientWidth(400);
  SetClientHeight(226);
  lblSite = new TLabel(this);
  lblSite->SetName("lblSite");
  lblSite->SetParent(this);
  lblSite->SetBounds(8, 8, 384, 16);
  Header = new THeader(this);
  Header->SetName("Header");
  Header->SetParent(this);
  Header->SetBounds(8, 28, 384, 20);
  Header->OnSized = TSectionEvent(this, &TCDDBSelectDlg::HeaderSized);
  ListBox = new TListBox(this);
  ListBox->SetName("ListBox");
  ListBox->SetParent(this);
  ListBox->SetBounds(8, 48, 384, 136);
  ListBox->SetStyle(lbOwnerDrawFixed);
  ListBox->SetItemHeight(RowHeight);
  ListBox->OnDrawItem = TDrawItemEvent(this, &TCDDBSelectDlg::ListBoxDrawItem);
  ListBox->OnMouseDown = TMouseEvent(this, &TCDDBSelectDlg::ListBoxMouseDown);
  btnCancel = new TButton(this);
  btnCancel->SetName("btnCancel");
  btnCancel->SetParent(this);
  btnCancel->SetBounds(162, 193, 75, 25);
  btnCancel->SetCaption("Cancel");
  btnCancel->SetCancel(true);
  btnCancel->SetModalResult(mrCancel);
}

// Clears the row, splits its text at the tabs and draws the parts in the spans CDDBColumnSpans
// gives them. The widths are read from the header at every drawing, so a resized section needs no
// more than a repaint.
void TCDDBSelectDlg::ListBoxDrawItem(TWinControl*, int32_t AIndex, TRect Rect, TOwnerDrawState) {
  TCanvas* canvas = ListBox->Canvas();
  canvas->FillRect(Rect);
  // The background is filled before this test, so an index without a row still leaves a clean
  // area.
  if (AIndex < 0 || AIndex >= ListBox->Items()->Count()) return;
  std::vector<std::string> columns;
  std::string row = ListBox->Items()->Strings(AIndex);
  // Each round takes the text up to the next tab, the last one the rest of the row. Two tabs side
  // by side give an empty column, and a row without tabs gives one column.
  for (size_t start = 0;;) {
    size_t tab = row.find('\t', start);
    columns.push_back(row.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  std::vector<int32_t> widths;
  for (int32_t i = 0; i < Header->Sections()->Count(); ++i) widths.push_back(Header->SectionWidth(i));
  auto spans = CDDBColumnSpans(Rect.left, widths, Header->Width(), columns.size());
  for (size_t i = 0; i < columns.size(); ++i) {
    // Category and disc id lie beyond the two header sections: they have no width and are skipped
    // here, though the row's text holds them.
    if (spans[i].second <= spans[i].first) continue;
    TRect cell = ::Rect(spans[i].first, Rect.top, spans[i].second, Rect.bottom);
    canvas->TextRect(cell, cell.left + 2, cell.top, columns[i]);
  }
}

// A press below the last row finds no item and gives -1, yet still closes the dialog with OK;
// CDDBSelectMatch therefore tests the index as well as the result.
void TCDDBSelectDlg::ListBoxMouseDown(TObject*, TMouseButton, TShiftState, int32_t X, int32_t Y) {
  Index = ListBox->ItemAtPos(Point(X, Y), true);
  SetModalResult(mrOk);
}

void TCDDBSelectDlg::HeaderSized(TObject*, int32_t, int32_t) { ListBox->Invalidate(); }

// Hides the progress window, runs the dialog and hands back the row. Hide does not pass through
// the progress window's FormClose, so the client is not aborted by it, while Show starts the gauge
// again through FormShow.
void CDDBSelectMatch(const std::vector<TMMCDDBMatch>& Matches, int32_t& Index) {
  if (CDDBProgress) CDDBProgress->Hide();
  // Kept apart from Index until the dialog is gone, so an exception leaves the caller's value
  // untouched.
  int32_t chosen = -1;
  try {
    std::unique_ptr<TCDDBSelectDlg> d(new TCDDBSelectDlg(nullptr));
    d->Header->Sections()->Add(LoadLangStr(50));
    d->Header->Sections()->Add(LoadLangStr(52));
    d->Header->SetSectionWidth(0, d->Width() / 2);
    d->Header->SetSectionWidth(1, d->Width() / 2);
    d->SetCaption(LoadLangStr(6008));
    d->lblSite->SetCaption(LoadLangStr(6009));
    for (const TMMCDDBMatch& m : Matches)
      d->ListBox->Items()->Add(m.Artist + "\t" + m.Title + "\t" + m.Category + "\t" + m.DiscID);
    if (d->ShowModal() == mrOk && d->Index >= 0) chosen = d->Index;
  } catch (...) {
    if (CDDBProgress) CDDBProgress->Show();
    throw;
  }
  Index = chosen;
  // After a cancel the progress window stays hidden.
  if (Index >= 0 && CDDBProgress) CDDBProgress->Show();
}

// Repaint draws the label at once, so the text appears even while the lookup keeps the message
// loop from running.
void CDDBState(const std::string& Text) {
  if (!CDDBProgress) return;
  CDDBProgress->Label1->SetCaption(Text);
  CDDBProgress->Label1->Repaint();
}
