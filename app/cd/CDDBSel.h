#pragma once
// The chooser among several matches of a CD database lookup: a header with two sections
// above a list whose rows are tab-separated columns, each drawn in the width of its
// header section. A press on a row closes the dialog with OK and keeps the row's index;
// Cancel closes it with the index -1.
#include <cstdint>
#include <string>
#include <vector>

#include "vcl/Forms.h"
#include "vcl/Headers.h"
#include "vcl/ListBoxes.h"
#include "vcl/StdCtrls.h"
#include "vcl/StdWinCtrls.h"

struct TMMCDDBMatch;

class TCDDBSelectDlg : public TForm {
  MM_DECLARE_CLASS(TCDDBSelectDlg, TForm)
 public:
  explicit TCDDBSelectDlg(TComponent* AOwner);

  THeader* Header;
  TListBox* ListBox;
  TLabel* lblSite;
  TButton* btnCancel;
  // The chosen row, -1 for none.
  int32_t Index = -1;

 private:
  void ListBoxDrawItem(TWinControl* Control, int32_t AIndex, TRect Rect, TOwnerDrawState State);
  void ListBoxMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void HeaderSized(TObject* Sender, int32_t ASection, int32_t AWidth);
};

// Where the columns of a row go: column i spans header section i, the last section out
// to the header's width; columns beyond the sections get no width. Left is the row's left.
std::vector<std::pair<int32_t, int32_t>> CDDBColumnSpans(int32_t Left, const std::vector<int32_t>& SectionWidths,
                                                         int32_t HeaderWidth, size_t Columns);

// The CD database client's choice among several matches, as the ripper window makes it:
// the progress window hides, the dialog lists artist, title, category and disc id of each
// match; Index becomes the chosen row, or stays -1. The progress window shows again when a
// row was chosen.
void CDDBSelectMatch(const std::vector<TMMCDDBMatch>& Matches, int32_t& Index);
// The client's state texts in the progress window, when it exists.
void CDDBState(const std::string& Text);
