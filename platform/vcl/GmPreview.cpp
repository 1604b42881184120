/*
 * Drawing calls are recorded as steps in hundredths of a millimetre on the current page, and later
 * replayed either on screen at the zoom or by the printer. Painting and printing each work on a
 * copy of the page and append the header and footer there, so the recorded pages hold no bands.
 * Page changes and zooming ask for a repaint unless an update is open; the outermost EndUpdate
 * then makes up for it. Text widths and heights come from one shared scratch bitmap. The print
 * dialog at the end picks the printer and the page range, from a preset answer or from a window.
 */
#include "vcl/GmPreview.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <mutex>

#include "rtl/SysUtils.h"
#include "vcl/Forms.h"
#include "vcl/Printers.h"
#include "vcl/StdCtrls.h"
#include "vcl/StdWinCtrls.h"
#include "win/Windows.h"

MM_IMPLEMENT_CLASS(TGmPreview)

namespace {

// Text is measured at 254 pixels per inch (a pixel is 0.1 mm) and scaled to hundredths.
constexpr double GmMeasureUnitsPerPixel = 10.0;

// The font's em height in hundredths of a millimetre: its points at the screen's
// resolution, scaled by the font's own resolution (a font at half the screen's
// resolution draws twice as large on the page).
double GmEmHeight(const TGmFontRecord& Font) {
  // A resolution of zero or less counts as the screen's. Ten points at the screen's resolution
  // give 10 / 72 * 2540 = 352.8, about 3.5 mm; at half that resolution, 705.6.
  int32_t ppi = Font.PixelsPerInch > 0 ? Font.PixelsPerInch : ScreenPixelsPerInch;
  return std::abs(Font.Size) / 72.0 * 2540.0 * ScreenPixelsPerInch / ppi;
}

TSize GmMeasure(const TGmFontRecord& Font, const std::string& Text) {
  // The bitmap and its font are shared by all measurements, so the lock is held from setting the
  // font until the extent is read. The bitmap is made on first use and kept.
  static std::mutex lock;
  static TBitmap* bitmap = nullptr;
  std::lock_guard<std::mutex> guard(lock);
  if (!bitmap) {
    bitmap = new TBitmap();
    bitmap->SetWidth(1), bitmap->SetHeight(1);
  }
  TFont* f = bitmap->Canvas()->Font();
  f->SetName(Font.Name);
  f->SetStyle(Font.Style);
  // A 352.8 em becomes 35 pixels, so sizes come out as multiples of ten hundredths. At least one
  // pixel is asked for, because GDI takes a height of 0 as its default size; the minus sign asks
  // for em height, not cell height.
  int32_t px = std::max(1, int32_t(std::lround(GmEmHeight(Font) / GmMeasureUnitsPerPixel)));
  f->SetHeight(-px);
  TSize s = bitmap->Canvas()->TextExtent(Text);
  return TSize{int32_t(std::lround(s.cx * GmMeasureUnitsPerPixel)),
               int32_t(std::lround(s.cy * GmMeasureUnitsPerPixel))};
}

void GmDrawBand(TGmPage& Page, const TGmPreview& Preview, const TGmHeaderFooter& Band, bool IsHeader, int32_t PageNo,
                int32_t NumPages) {
  // The band's steps go to the end of the page's list, so the band is drawn over the page's own
  // contents. Callers pass a copy of the page, or repeated painting would pile bands up.
  if (!Band.Visible) return;
  auto& m = const_cast<TGmPreview&>(Preview).Margins();
  int32_t left = m.Left, right = Preview.PageWidth() - m.Right;
  int32_t h = Band.TextHeight();
  // The band lies inside the margins. In portrait with the default bottom margin, a footer 600
  // high starts at 29700 - 2500 - 600 = 26600.
  int32_t top = IsHeader ? m.Top : Preview.PageHeight() - m.Bottom - h;
  std::string text = GmExpandFields(Band.Caption, PageNo, NumPages);
  int32_t w = GmTextWidth(Band.Font, text);
  // Between 1500 and 19500, a text 4000 wide starts at 1500 left-justified, 15500 right-justified
  // and 8500 centred. A text wider than the band is cut by the clip rectangle.
  int32_t x = Band.Alignment == gmLeftJustify    ? left
              : Band.Alignment == gmRightJustify ? right - w
                                                 : left + (right - left - w) / 2;
  TGmDrawOp t;
  t.Kind = TGmDrawOp::TextBox;
  t.Rect = TRect{left, top, right, top + h};
  t.X = x, t.Y = top;
  t.Text = text;
  t.Font = std::make_shared<const TGmFontRecord>(Band.Font);
  Page.Ops.push_back(t);
  if (Band.ShowLine) {
    TGmDrawOp l;
    l.Kind = TGmDrawOp::Line;
    // The line runs along the edge that faces the page's body: below the header, above the footer.
    int32_t y = IsHeader ? top + h : top;
    l.Rect = TRect{left, y, right, y};
    l.PenColor = Band.PenColor;
    Page.Ops.push_back(l);
  }
}

}  // namespace

TGmFontRecord GmFontRecordOf(const TFont* Font) {
  TGmFontRecord f;
  // The record's PixelsPerInch keeps its default, since Size is already in points.
  f.Name = Font->Name();
  f.Size = Font->Size();
  f.Color = Font->Color();
  f.Style = Font->Style();
  return f;
}

void GmApplyFont(TFont* Font, const TGmFontRecord& Record) {
  Font->SetName(Record.Name);
  Font->SetSize(Record.Size);
  Font->SetColor(Record.Color);
  Font->SetStyle(Record.Style);
}

int32_t GmTextWidth(const TGmFontRecord& Font, const std::string& Text) { return GmMeasure(Font, Text).cx; }

int32_t GmTextHeight(const TGmFontRecord& Font, const std::string& Text) {
  // An empty text is measured as a blank, so it still has the height of a line.
  return GmMeasure(Font, Text.empty() ? std::string(" ") : Text).cy;
}

std::string GmExpandFields(const std::string& Caption, int32_t Page, int32_t NumPages) {
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // One pass from left to right: inserted values are not searched for fields again, and anything
  // that is not a known field, such as "{page}" in lower case, is copied character by character.
  // "{PAGE}/{NUMPAGES}" on page 2 of 5 gives "2/5".
  std::string out;
  size_t i = 0;
  while (i < Caption.size()) {
    // Moves i past the field only on a match, so the failed tries before it in the chain leave the
    // position alone.
    auto take = [&](const char* field) {
      size_t n = std::char_traits<char>::length(field);
      if (Caption.compare(i, n, field) != 0) return false;
      i += n;
      return true;
    };
    if (take("{PAGE}")) {
      out += std::to_string(Page);
    } else if (take("{NUMPAGES}")) {
      out += std::to_string(NumPages);
    } else if (take("{DATE}")) {
      uint16_t y, m, d;
      DecodeDate(Now(), y, m, d);
      char buf[32];
      // January is 1 and (1 + 11) % 12 = 0; December gives 11. The remainder also keeps the index
      // inside the table.
      std::snprintf(buf, sizeof buf, "%02u-%s-%04u", unsigned(d), months[(m + 11) % 12], unsigned(y));
      out += buf;
    } else if (take("{TIME}")) {
      uint16_t h, n, s, ms;
      DecodeTime(Now(), h, n, s, ms);
      char buf[16];
      std::snprintf(buf, sizeof buf, "%02u:%02u", unsigned(h), unsigned(n));
      out += buf;
    } else {
      out += Caption[i++];
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------
// The canvas.

void TGmCanvas::Record(TGmDrawOp Op) {
  // Drawing before any NewPage starts the first page. FCurrent is a valid index whenever there are
  // pages. Recording asks for no repaint, so drawing is best wrapped in BeginUpdate and EndUpdate.
  if (FOwner->FPages.empty()) FOwner->NewPage();
  FOwner->FPages[size_t(FOwner->FCurrent)].Ops.push_back(std::move(Op));
}

std::shared_ptr<const TGmFontRecord> TGmCanvas::SharedFont() {
  // Callers change FFont through the reference that Font() returns, without any notice, so the
  // record is compared by value at each text step. A changed font gets a new record; earlier steps
  // keep the old one.
  if (!FShared || !(*FShared == FFont)) FShared = std::make_shared<const TGmFontRecord>(FFont);
  return FShared;
}

void TGmCanvas::FillRect(const TRect& R) {
  TGmDrawOp op;
  op.Kind = TGmDrawOp::FillRect;
  op.Rect = R;
  // Colours are copied into the step, so setting new ones later does not alter what is already
  // recorded.
  op.PenColor = FPenColor;
  op.BrushColor = FBrushColor;
  Record(std::move(op));
}

void TGmCanvas::Line(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  TGmDrawOp op;
  op.Kind = TGmDrawOp::Line;
  op.Rect = TRect{X1, Y1, X2, Y2};
  op.PenColor = FPenColor;
  Record(std::move(op));
}

void TGmCanvas::TextOut(int32_t X, int32_t Y, const std::string& Text) {
  TGmDrawOp op;
  op.Kind = TGmDrawOp::TextOut;
  op.X = X, op.Y = Y;
  op.Text = Text;
  op.Font = SharedFont();
  Record(std::move(op));
}

void TGmCanvas::TextBox(const TRect& R, int32_t X, int32_t Y, const std::string& Text) {
  TGmDrawOp op;
  op.Kind = TGmDrawOp::TextBox;
  op.Rect = R;
  op.X = X, op.Y = Y;
  op.Text = Text;
  op.Font = SharedFont();
  Record(std::move(op));
}

// ---------------------------------------------------------------------------------
// The preview.

TGmPreview::TGmPreview(TComponent* AOwner) : TCustomControl(AOwner) {
  FColor = clGray;
  FParentColor = false;
}

TGmPreview::~TGmPreview() = default;

void TGmPreview::Clear() {
  FPages.clear();
  // -1 stands for no page: CurrentPage() then gives 0 and Paint stops after the background.
  FCurrent = -1;
  if (!Updating()) Invalidate();
}

void TGmPreview::NewPage() {
  // Growing the list may move the pages, so references obtained from Page() do not survive this
  // call. Neither a repaint nor OnPageChange follows from here; EndUpdate supplies both.
  FPages.emplace_back();
  FCurrent = int32_t(FPages.size()) - 1;
}

void TGmPreview::SetCurrentPage(int32_t Value) {
  // Without pages the upper limit below would be 0, under the lower limit of 1, which std::clamp
  // does not allow.
  if (FPages.empty()) return;
  Value = std::clamp(Value, 1, NumPages());
  // Stepping before the first or past the last page ends here without an event.
  if (Value - 1 == FCurrent) return;
  FCurrent = Value - 1;
  if (!Updating()) Invalidate();
  // The event comes after FCurrent is set, and is sent at once even while an update holds back the
  // repaint.
  if (OnPageChange) OnPageChange(this, CurrentPage());
}

void TGmPreview::SetOrientation(TGmOrientation Value) {
  // The paper and the bands follow the new orientation; recorded steps keep their coordinates.
  FOrientation = Value;
  if (!Updating()) Invalidate();
}

void TGmPreview::SetZoom(int32_t Value) {
  // Clamping comes before the comparison, so zooming in at 400 sends no event.
  Value = std::clamp(Value, 20, 400);
  if (Value == FZoom) return;
  FZoom = Value;
  if (!Updating()) Invalidate();
  if (OnZoom) OnZoom(this, FZoom);
}

// The page at 100 % is as large as on a screen of the control's resolution.
void TGmPreview::FitToPage() {
  // The 20 pixels are the 10-pixel offset that Paint leaves at the left and top, counted on both
  // sides.
  double sx = (Width() - 20) / (PageWidth() / 2540.0 * ScreenPixelsPerInch);
  double sy = (Height() - 20) / (PageHeight() / 2540.0 * ScreenPixelsPerInch);
  // The smaller ratio lets both directions fit, and the fraction is cut off. At 96 pixels per inch
  // a portrait page is 793.7 pixels wide, so a control 417 wide gives 397 / 793.7, or 50 percent.
  // SetZoom's lower limit can still leave the page larger than a small control.
  SetZoom(int32_t(std::min(sx, sy) * 100));
}

void TGmPreview::FitToWidth() { SetZoom(int32_t((Width() - 20) / (PageWidth() / 2540.0 * ScreenPixelsPerInch) * 100)); }

void TGmPreview::EndUpdate() {
  // Surplus calls are ignored, so the count does not go below zero. The event is sent even if the
  // page is the same, because NewPage reports nothing itself.
  if (FUpdating > 0 && --FUpdating == 0) {
    Invalidate();
    if (OnPageChange && !FPages.empty()) OnPageChange(this, CurrentPage());
  }
}

void TGmPreview::Print() { PrintRange(1, NumPages()); }

void TGmPreview::PrintRange(int32_t From, int32_t To) {
  TPrintJob job;
  job.Title = FTitle;
  job.Orientation = FOrientation;
  From = std::max(From, 1);
  // A range that ends before it starts leaves the loop without pages, and the empty job still goes
  // to the printer.
  To = std::min(To, NumPages());
  for (int32_t p = From; p <= To; ++p) {
    TGmPage page = FPages[size_t(p - 1)];
    // Bands carry the page's number and the total of the whole document: printing pages 3 to 4 of
    // 10 gives "3" and "4" of "10".
    GmDrawBand(page, *this, FHeader, true, p, NumPages());
    GmDrawBand(page, *this, FFooter, false, p, NumPages());
    job.PageNumbers.push_back(p);
    job.Pages.push_back(std::move(page));
  }
  if (!Printer()->Print(std::move(job))) throw Exception(Printer()->LastError());
}

void TGmPreview::Paint() {
  // The qualified name is needed because TGmPreview::Canvas() hides it and returns the recording
  // canvas.
  TCanvas* c = TCustomControl::Canvas();
  TRect client = ClientRect();
  c->Brush()->SetColor(Color());
  c->FillRect(client);
  if (FCurrent < 0) return;
  // Hundredths of a millimetre to pixels at the zoom.
  const double k = FZoom / 100.0 * ScreenPixelsPerInch / 2540.0;
  const int32_t ox = 10, oy = 10;
  // Each coordinate is scaled from the page's origin and then rounded, so shapes sharing an edge
  // meet on the same pixel. At 100 percent and 96 pixels per inch, 1500 becomes 57, plus the
  // offset of 10.
  auto px = [&](int32_t v, int32_t o) { return o + int32_t(std::lround(v * k)); };
  c->Brush()->SetColor(clWhite);
  c->FillRect(TRect{ox, oy, px(PageWidth(), ox), px(PageHeight(), oy)});
  TGmPage page = FPages[size_t(FCurrent)];
  GmDrawBand(page, *this, FHeader, true, CurrentPage(), NumPages());
  GmDrawBand(page, *this, FFooter, false, CurrentPage(), NumPages());
  for (const TGmDrawOp& op : page.Ops) {
    TRect r{px(op.Rect.left, ox), px(op.Rect.top, oy), px(op.Rect.right, ox), px(op.Rect.bottom, oy)};
    switch (op.Kind) {
      case TGmDrawOp::FillRect:
        c->Brush()->SetColor(op.BrushColor);
        c->FillRect(r);
        break;
      case TGmDrawOp::Line:
        c->Pen()->SetColor(op.PenColor);
        c->MoveTo(r.left, r.top), c->LineTo(r.right, r.bottom);
        break;
      case TGmDrawOp::TextOut:
      case TGmDrawOp::TextBox: {
        // A clear brush makes the text background transparent. Setting a brush colour would turn
        // the brush solid again, so none is set before the text is drawn.
        c->Brush()->SetStyle(bsClear);
        c->Font()->SetName(op.Font->Name);
        c->Font()->SetStyle(op.Font->Style);
        c->Font()->SetColor(op.Font->Color);
        // The height is set in pixels because SetSize knows nothing of the zoom. Ten points at 100
        // percent and 96 pixels per inch give -13.
        c->Font()->SetHeight(-std::max(1, int32_t(std::lround(GmEmHeight(*op.Font) * k))));
        if (op.Kind == TGmDrawOp::TextOut)
          c->TextOut(px(op.X, ox), px(op.Y, oy), op.Text);
        else
          c->TextRect(r, px(op.X, ox), px(op.Y, oy), op.Text);
        c->Brush()->SetStyle(bsSolid);
        break;
      }
    }
  }
  // Margin guides are drawn last, over the contents, and on screen only: PrintRange does not add
  // them.
  if (FMargins.Show) {
    c->Pen()->SetColor(FMargins.PenColor);
    c->Pen()->SetStyle(FMargins.PenStyle);
    int32_t l = px(FMargins.Left, ox), t = px(FMargins.Top, oy);
    int32_t rr = px(PageWidth() - FMargins.Right, ox), b = px(PageHeight() - FMargins.Bottom, oy);
    c->MoveTo(l, oy), c->LineTo(l, px(PageHeight(), oy));
    c->MoveTo(rr, oy), c->LineTo(rr, px(PageHeight(), oy));
    c->MoveTo(ox, t), c->LineTo(px(PageWidth(), ox), t);
    c->MoveTo(ox, b), c->LineTo(px(PageWidth(), ox), b);
    // Recorded lines set just the pen's colour, so a dotted style left here would show in the next
    // painting.
    c->Pen()->SetStyle(psSolid);
  }
}

MM_IMPLEMENT_CLASS(TPrintDialog)

namespace {
// Holds at most one answer, which the next Execute that finds a printer uses up.
std::vector<TPrintDialog::TAnswer> GmPrintAnswers;
}

void TPrintDialog::SetHeadlessAnswer(const TAnswer* Answer) {
  GmPrintAnswers.clear();
  if (Answer) GmPrintAnswers.push_back(*Answer);
}

namespace {

// The print window: the printers with the chosen one selected, all pages or a range (when
// the caller allows one), OK and Cancel. False when the user cancels.
bool GmAskPrint(const std::vector<std::string>& Printers, const TPrintDialog& Dialog, TPrintDialog::TAnswer& Answer) {
  // The form owns the controls created with it as owner and frees them when it goes out of scope.
  TForm form(nullptr);
  form.SetName("PrintDialogForm");
  form.SetBorderStyle(bsDialog);
  form.SetPosition(poScreenCenter);
  form.SetCaption("Print");
  form.SetClientWidth(330);
  form.SetClientHeight(140);
  auto place = [&form](TControl* Control, const char* Name, int32_t X, int32_t Y, int32_t W, int32_t H) {
    Control->SetName(Name);
    Control->SetParent(&form);
    Control->SetBounds(X, Y, W, H);
  };
  auto* lblPrinter = new TLabel(&form);
  place(lblPrinter, "lblPrinter", 10, 14, 60, 16);
  lblPrinter->SetCaption("Printer:");
  auto* comboPrinter = new TComboBox(&form);
  place(comboPrinter, "comboPrinter", 75, 10, 245, 24);
  comboPrinter->SetStyle(csDropDownList);
  for (const std::string& p : Printers) comboPrinter->Items()->Add(p);
  // The list keeps the order of the printers, so the item index chosen below serves directly as
  // the printer index.
  comboPrinter->SetItemIndex(Printer()->PrinterIndex());
  auto* radioAll = new TRadioButton(&form);
  place(radioAll, "radioAll", 10, 46, 120, 20);
  radioAll->SetCaption("All pages");
  radioAll->SetChecked(true);
  auto* radioPages = new TRadioButton(&form);
  place(radioPages, "radioPages", 10, 72, 70, 20);
  radioPages->SetCaption("Pages");
  auto* editFrom = new TEdit(&form);
  place(editFrom, "editFrom", 85, 70, 50, 22);
  editFrom->SetText(std::to_string(Dialog.FromPage));
  auto* lblTo = new TLabel(&form);
  place(lblTo, "lblTo", 142, 74, 20, 16);
  lblTo->SetCaption("to");
  auto* editTo = new TEdit(&form);
  place(editTo, "editTo", 165, 70, 50, 22);
  editTo->SetText(std::to_string(Dialog.ToPage));
  const bool ranges = Dialog.Options.Contains(poPageNums);
  for (TControl* c : std::initializer_list<TControl*>{radioPages, editFrom, lblTo, editTo}) c->SetEnabled(ranges);
  auto* btnOK = new TButton(&form);
  place(btnOK, "btnOK", 150, 106, 80, 25);
  btnOK->SetCaption("OK");
  btnOK->SetDefault(true);
  btnOK->SetModalResult(mrOk);
  auto* btnCancel = new TButton(&form);
  place(btnCancel, "btnCancel", 240, 106, 80, 25);
  btnCancel->SetCaption("Cancel");
  btnCancel->SetCancel(true);
  btnCancel->SetModalResult(mrCancel);
  // Any other way of closing counts as cancelling, and Answer stays untouched.
  if (form.ShowModal() != mrOk) return false;
  Answer.Printer = comboPrinter->ItemIndex();
  Answer.Range = ranges && radioPages->Checked() ? prPageNums : prAllPages;
  // Text that is not a number falls back to the dialog's own value; limits are applied in Execute.
  Answer.FromPage = StrToIntDef(Trim(editFrom->Text()), Dialog.FromPage);
  Answer.ToPage = StrToIntDef(Trim(editTo->Text()), Dialog.ToPage);
  return true;
}

}  // namespace

bool TPrintDialog::Execute() {
  const std::vector<std::string> printers = Printer()->Printers();
  if (printers.empty()) return false;
  TAnswer a;
  if (!GmPrintAnswers.empty()) {
    a = GmPrintAnswers.front();
    // Taken out once used, so a later call asks the user.
    GmPrintAnswers.erase(GmPrintAnswers.begin());
  } else if (!GmAskPrint(printers, *this, a)) {
    return false;
  }
  // A negative index keeps the printer already chosen.
  if (a.Printer >= 0) Printer()->SetPrinterIndex(a.Printer);
  PrintRange = a.Range;
  if (a.Range == prPageNums) {
    FromPage = std::clamp(a.FromPage, MinPage, MaxPage);
    // The lower limit is the page just clamped, so the range cannot run backwards: with pages 1 to
    // 10, an entry of 8 to 3 becomes 8 to 8.
    ToPage = std::clamp(a.ToPage, FromPage, MaxPage);
  }
  return true;
}
