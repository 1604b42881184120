/*
 * Builds the page set-up panel in code and turns each control event into a write to the record
 * handed over by SetPageSetup, which is shared with the print window and not copied. Handlers
 * return early while FBusy is set or FSetup is still null, so filling the controls from the record
 * does not write back into it. Page geometry, title and grid line changes end in the print
 * window's UpdatePreview, while margin and most band handlers only store their value. Header and
 * footer share one set of handlers, told apart by the control's Tag. SetPageSetup must run before
 * the panel can edit anything.
 */
#include "dialogs/PrinterSetup.h"

#include <cmath>

#include "titles/Localize.h"

MM_IMPLEMENT_CLASS(TPrintSetup)

namespace {

// The gap kept between the table and a header or footer band.
constexpr int32_t PageSetupBandGap = 250;

}  // namespace

// Rounds to whole units because the spin edits hold integers: 2540 shows as 25 mm, 3 cm or 1 inch.
// Measurement 0, and any value without a case, shows the stored number unchanged.
int32_t PageSetupToUnit(int32_t Value, uint8_t Measurement) {
  switch (Measurement) {
    case 1: return int32_t(std::lround(Value * 0.01));
    case 2: return int32_t(std::lround(Value * 0.001));
    case 3: return int32_t(std::lround(Value * 0.01 / 25.4));
  }
  return Value;
}

// The factors are the inverse of those in PageSetupToUnit, but the round trip is not exact: 2540
// shows as 25 mm, and 25 comes back as 2500. For this reason a shown value must not be written
// back unless the user changed it.
int32_t PageSetupFromUnit(int32_t Value, uint8_t Measurement) {
  switch (Measurement) {
    case 1: return int32_t(std::lround(Value * 100.0));
    case 2: return int32_t(std::lround(Value * 1000.0));
    case 3: return int32_t(std::lround(Value * 2540.0));
  }
  return Value;
}

TPrintSetup::TPrintSetup(TPrinterForm* AOwner) : TForm(AOwner), FForm(AOwner) {
  // Keeps the handlers quiet while controls are created and given their limits and captions.
  FBusy = true;
  SetBounds(0, 0, 330, 230);
  SetBorderStyle(bsNone);
  PageControl = new TPageControl(this);
  PageControl->SetParent(this);
  PageControl->SetBounds(0, 0, 330, 230);
  auto sheet = [this](int32_t Text) {
    auto* s = new TTabSheet(this);
    s->SetPageControl(PageControl);
    s->SetCaption(LoadLangStr(Text));
    return s;
  };
  sheetPage = sheet(6823), sheetLayout = sheet(6824), sheetHeader = sheet(6825), sheetFooter = sheet(6826);
  auto place = [](TControl* C, TWinControl* Parent, int32_t X, int32_t Y, int32_t W, int32_t H) {
    C->SetParent(Parent);
    C->SetBounds(X, Y, W, H);
  };
  auto radio = [&](TWinControl* Parent, int32_t Text, int32_t X, int32_t Y, void (TPrintSetup::*Handler)(TObject*)) {
    auto* r = new TRadioButton(this);
    place(r, Parent, X, Y, 90, 17);
    r->SetCaption(LoadLangStr(Text));
    r->OnClick = TNotifyEvent(this, Handler);
    return r;
  };
  auto check = [&](TWinControl* Parent, int32_t Text, int32_t X, int32_t Y, void (TPrintSetup::*Handler)(TObject*)) {
    auto* c = new TCheckBox(this);
    place(c, Parent, X, Y, 140, 17);
    c->SetCaption(LoadLangStr(Text));
    c->OnClick = TNotifyEvent(this, Handler);
    return c;
  };
  auto spin = [&](TWinControl* Parent, int32_t X, int32_t Y, void (TPrintSetup::*Handler)(TObject*)) {
    auto* s = new TSpinEdit(this);
    place(s, Parent, X, Y, 70, 22);
    // PagePosChange gets whatever number is typed, negative ones included; the pen spin edits
    // narrow this to 1..10 further down.
    s->SetMinValue(0), s->SetMaxValue(0);  // no limits
    s->OnChange = TNotifyEvent(this, Handler);
    return s;
  };
  auto button = [&](TWinControl* Parent, const std::string& Text, int32_t X, int32_t Y, int32_t W,
                    void (TPrintSetup::*Handler)(TObject*)) {
    auto* b = new TButton(this);
    place(b, Parent, X, Y, W, 23);
    b->SetCaption(Text);
    b->OnClick = TNotifyEvent(this, Handler);
    return b;
  };
  // A colour picker; its choice acts at once.
  auto colour = [&](TWinControl* Parent, int32_t X, int32_t Y, void (TPrintSetup::*Handler)(TObject*)) {
    auto* b = new TMMColorButton(this);
    place(b, Parent, X, Y, 43, 21);
    b->OnChange = TNotifyEvent(this, Handler);
    return b;
  };
  // Orientation and unit are two choices: each group of radio buttons has a parent of its own.
  auto group = [&](int32_t Text, int32_t Y, int32_t H) {
    auto* g = new TGroupBox(this);
    place(g, sheetPage, 4, Y, 314, H);
    g->SetCaption(LoadLangStr(Text));
    return g;
  };
  auto label = [&](TWinControl* Parent, int32_t Text, int32_t X, int32_t Y) {
    auto* l = new TLabel(this);
    place(l, Parent, X, Y, 45, 13);
    l->SetCaption(LoadLangStr(Text));
    return l;
  };
  groupOrientation = group(6827, 2, 42);
  radioPortrait = radio(groupOrientation, 6828, 10, 18, &TPrintSetup::radioOrientationClick);
  radioLandscape = radio(groupOrientation, 6829, 150, 18, &TPrintSetup::radioOrientationClick);
  groupPageSetup = group(6830, 48, 124);
  label(groupPageSetup, 6831, 10, 24);
  spinPosLeft = spin(groupPageSetup, 60, 20, &TPrintSetup::PagePosChange);
  label(groupPageSetup, 6832, 10, 50);
  spinPosTop = spin(groupPageSetup, 60, 46, &TPrintSetup::PagePosChange);
  lblWidth = label(groupPageSetup, 6833, 150, 24);
  spinWidth = spin(groupPageSetup, 200, 20, &TPrintSetup::PagePosChange);
  label(groupPageSetup, 6834, 150, 50);
  SpinHeight = spin(groupPageSetup, 200, 46, &TPrintSetup::PagePosChange);
  ckbStretch = check(groupPageSetup, 6835, 10, 74, &TPrintSetup::ckbStretchClick);
  radioUnits = radio(groupPageSetup, 6836, 10, 98, &TPrintSetup::MeasurmentChanged);
  radioMM = radio(groupPageSetup, 6837, 85, 98, &TPrintSetup::MeasurmentChanged);
  radioCM = radio(groupPageSetup, 6838, 160, 98, &TPrintSetup::MeasurmentChanged);
  radioInches = radio(groupPageSetup, 6839, 235, 98, &TPrintSetup::MeasurmentChanged);
  // The four unit buttons stand 75 apart, and at the 90 given by the radio helper each would cover
  // the start of the next one.
  for (TRadioButton* r : {radioUnits, radioMM, radioCM, radioInches}) r->SetWidth(70);

  ckbShowTitle = check(sheetLayout, 6840, 8, 8, &TPrintSetup::ckbShowTitleClick);
  btnTitleLeftAlign = button(sheetLayout, "L", 160, 6, 23, &TPrintSetup::btnTitleAlignClick);
  btnTitleCenter = button(sheetLayout, "C", 184, 6, 23, &TPrintSetup::btnTitleAlignClick);
  btnTitleRightAlign = button(sheetLayout, "R", 208, 6, 23, &TPrintSetup::btnTitleAlignClick);
  btnTitleLeftAlign->SetHint(LoadLangStr(6844));
  btnTitleRightAlign->SetHint(LoadLangStr(6845));
  btnTitleCenter->SetHint(LoadLangStr(6846));
  editTitleText = new TEdit(this);
  place(editTitleText, sheetLayout, 8, 32, 220, 21);
  editTitleText->OnExit = TNotifyEvent(this, &TPrintSetup::editTitleTextExit);
  editTitleText->OnKeyPress = TKeyPressEvent(this, &TPrintSetup::EditKeyPress);
  panelTitleFont = new TPanel(this);
  place(panelTitleFont, sheetLayout, 8, 58, 100, 30);
  panelTitleFont->SetCaption("Abc");
  btnTitleFont = button(sheetLayout, LoadLangStr(6806), 116, 62, 75, &TPrintSetup::btnTitleFontClick);
  ckbShowMargins = check(sheetLayout, 6841, 8, 96, &TPrintSetup::ckbShowMarginsClick);
  lblMarginColor = new TLabel(this);
  place(lblMarginColor, sheetLayout, 160, 98, 40, 13);
  lblMarginColor->SetCaption(LoadLangStr(6843));
  btnMarginColor = colour(sheetLayout, 204, 94, &TPrintSetup::btnMarginColorChange);
  ckbShowGridLines = check(sheetLayout, 6842, 8, 122, &TPrintSetup::ckbShowGridLinesClick);

  for (int32_t b = 0; b < 2; ++b) {
    TTabSheet* s = b == 0 ? sheetHeader : sheetFooter;
    ckbShowBand[size_t(b)] = check(s, b == 0 ? 6851 : 6853, 8, 8, &TPrintSetup::ckbShowHeaderFooterClick);
    // In button order left, centre, right; the text numbers for centre and right are not in that
    // order.
    static const int32_t alignHints[3] = {6844, 6846, 6845};
    for (int32_t a = 0; a < 3; ++a) {
      auto* btn = button(s, std::string(1, "LCR"[a]), 160 + 24 * a, 6, 23, &TPrintSetup::btnHeaderFooterAlignClick);
      btn->SetHint(LoadLangStr(alignHints[a]));
      btnBandAlign[size_t(b)][size_t(a)] = btn;
    }
    editBandText[size_t(b)] = new TEdit(this);
    place(editBandText[size_t(b)], s, 8, 32, 220, 21);
    editBandText[size_t(b)]->OnExit = TNotifyEvent(this, &TPrintSetup::editHeaderFooterExit);
    editBandText[size_t(b)]->OnKeyPress = TKeyPressEvent(this, &TPrintSetup::EditKeyPress);
    // Same order as the letters "#NDT", the hint texts from 6847 on and the entries of
    // btnBandField: page, pages, date, time. A new field has to be added to all of them.
    void (TPrintSetup::*fields[4])(TObject*) = {
        &TPrintSetup::btnHeaderFooterPageNumberClick, &TPrintSetup::btnHeaderFooterNumPagesClick,
        &TPrintSetup::btnHeaderFooterDateClick, &TPrintSetup::btnHeaderFooterTimeClick};
    // The four buttons form a two by two block: f = 3 lands at x = 232 + 24 = 256 and y = 20 + 24
    // = 44, with hint text 6850.
    for (int32_t f = 0; f < 4; ++f) {
      auto* btn = button(s, std::string(1, "#NDT"[f]), 232 + 24 * (f % 2), 20 + 24 * (f / 2), 23, fields[f]);
      btn->SetHint(LoadLangStr(6847 + f));
      btnBandField[size_t(b)][size_t(f)] = btn;
    }
    panelBandFont[size_t(b)] = new TPanel(this);
    place(panelBandFont[size_t(b)], s, 8, 58, 100, 30);
    panelBandFont[size_t(b)]->SetCaption("Abc");
    btnBandFont[size_t(b)] = button(s, LoadLangStr(6806), 116, 62, 75, &TPrintSetup::btnHeaderFooterFontClick);
    ckbShowBandLine[size_t(b)] = check(s, b == 0 ? 6852 : 6854, 8, 96, &TPrintSetup::ckbShowLineClick);
    btnBandPen[size_t(b)] = colour(s, 160, 94, &TPrintSetup::btnPenColorChange);
    shapeBandPen[size_t(b)] = new TPanel(this);
    place(shapeBandPen[size_t(b)], s, 204, 104, 40, 2);
    spinBandPen[size_t(b)] = spin(s, 250, 94, &TPrintSetup::spinPenChange);
    spinBandPen[size_t(b)]->SetMinValue(1), spinBandPen[size_t(b)]->SetMaxValue(10);
    // The shared handlers read the Tag to choose the band and the array entry. A footer control
    // left at the default Tag of 0 would edit the header.
    for (TComponent* c :
         {static_cast<TComponent*>(ckbShowBand[size_t(b)]), static_cast<TComponent*>(editBandText[size_t(b)]),
          static_cast<TComponent*>(btnBandFont[size_t(b)]), static_cast<TComponent*>(ckbShowBandLine[size_t(b)]),
          static_cast<TComponent*>(btnBandPen[size_t(b)]), static_cast<TComponent*>(spinBandPen[size_t(b)])})
      c->SetTag(b);
    for (auto* btn : btnBandAlign[size_t(b)]) btn->SetTag(b);
    for (auto* btn : btnBandField[size_t(b)]) btn->SetTag(b);
  }
  Timer = new TTimer(this);
  // Off until PagePosChange starts it, so opening the panel causes no preview update by itself.
  Timer->SetEnabled(false);
  Timer->SetInterval(2000);
  Timer->SetOnTimer(TNotifyEvent(this, &TPrintSetup::TimerTimer));
  FontDialog = new TFontDialog(this);
  // The handlers still do nothing after this, since FSetup stays null until SetPageSetup is
  // called.
  FBusy = false;
}

TPrintSetup::~TPrintSetup() {
  // The print window keeps a pointer to its panel, which must not outlive it. The comparison
  // leaves the pointer alone when it already names another panel.
  if (FForm && FForm->SetupPanel == this) FForm->SetupPanel = nullptr;
}

// Tag 0 is the header, any other value the footer. FSetup and its band pointers must be set; the
// handlers test FSetup before they come here.
TGmHeaderFooter& TPrintSetup::Band(int32_t Tag) { return Tag == 0 ? *FSetup->Header : *FSetup->Footer; }

// Callers set FBusy first. Otherwise SetValue would reach PagePosChange and store the rounded
// figure: 1250 in centimetres shows as 1 and would come back as 1000.
void TPrintSetup::ShowPagePos() {
  uint8_t m = FSetup->Measurement;
  spinPosLeft->SetValue(PageSetupToUnit(FSetup->Left, m));
  spinPosTop->SetValue(PageSetupToUnit(FSetup->Top, m));
  // An unstretched table shows width 0, but the record keeps its Width, so switching stretching on
  // again brings the old value back.
  spinWidth->SetValue(FSetup->Stretched ? PageSetupToUnit(FSetup->Width, m) : 0);
  SpinHeight->SetValue(PageSetupToUnit(FSetup->Height, m));
}

// Keeps the pointer, so the record must live as long as the panel is in use. Its Margins, Header
// and Footer must already be set, as they are read here without a test.
void TPrintSetup::SetPageSetup(TListPageSetup* Value) {
  FSetup = Value;
  FBusy = true;
  // Clears FBusy on every way out, an exception included; a flag left set would turn off nearly
  // all handlers for good.
  struct TBusyEnd {
    bool& B;
    ~TBusyEnd() { B = false; }
  } busyEnd{FBusy};
  (FSetup->Orientation ? radioLandscape : radioPortrait)->SetChecked(true);
  ckbShowMargins->SetChecked(FSetup->Margins->Show);
  btnMarginColor->SetValue(FSetup->Margins->PenColor);
  ckbStretch->SetChecked(FSetup->Stretched);
  lblWidth->SetEnabled(FSetup->Stretched);
  spinWidth->SetEnabled(FSetup->Stretched);
  ckbShowGridLines->SetChecked(FSetup->GridLines);
  ckbShowTitle->SetChecked(FSetup->ShowTitle);
  editTitleText->SetText(FSetup->TitleText);
  GmApplyFont(panelTitleFont->Font(), FSetup->TitleFont);
  TRadioButton* units[4] = {radioUnits, radioMM, radioCM, radioInches};
  // The mask keeps the index inside the four buttons for any stored byte: 5 selects entry 1,
  // millimetres.
  units[FSetup->Measurement & 3]->SetChecked(true);
  ShowPagePos();
  for (int32_t b = 0; b < 2; ++b) {
    TGmHeaderFooter& band = Band(b);
    ckbShowBand[size_t(b)]->SetChecked(band.Visible);
    ckbShowBandLine[size_t(b)]->SetChecked(band.ShowLine);
    editBandText[size_t(b)]->SetText(band.Caption);
    GmApplyFont(panelBandFont[size_t(b)]->Font(), band.Font);
    shapeBandPen[size_t(b)]->SetColor(band.PenColor);
    btnBandPen[size_t(b)]->SetValue(band.PenColor);
    spinBandPen[size_t(b)]->SetValue(band.PenWidth);
  }
}

// Changing the orientation resets the table to the full area inside the margins and drops a width
// or height typed before; Left and Top stay as they are.
void TPrintSetup::radioOrientationClick(TObject*) {
  if (FBusy || !FSetup) return;
  FSetup->Orientation = radioPortrait->Checked() ? 0 : 1;
  TGmPreview* p = FForm->Preview;
  // Must come before the page size is read, since PageWidth and PageHeight are to be those of the
  // new orientation.
  p->SetOrientation(FSetup->Orientation ? gmLandscape : gmPortrait);
  TGmMargins& m = p->Margins();
  FSetup->Width = p->PageWidth() - m.Left - m.Right;
  FSetup->Height = p->PageHeight() - m.Bottom - m.Top;
  // Each visible band takes its text height plus the gap from the table. With 19000 between the
  // margins and a header text height of 400, the height becomes 19000 - 650 = 18350.
  if (FSetup->Header->Visible) FSetup->Height -= FSetup->Header->TextHeight() + PageSetupBandGap;
  if (FSetup->Footer->Visible) FSetup->Height -= FSetup->Footer->TextHeight() + PageSetupBandGap;
  FBusy = true;
  ShowPagePos();
  FBusy = false;
  FForm->UpdatePreview();
}

void TPrintSetup::PagePosChange(TObject* Sender) {
  if (FBusy || !FSetup) return;
  // Switching the timer off here and on again at the end restarts the full wait, so a run of quick
  // changes leads to a single update.
  Timer->SetEnabled(false);
  uint8_t m = FSetup->Measurement;
  // Only the field of the changed control is converted. Reading all four back would replace the
  // exact stored values of the others by their rounded display.
  if (Sender == spinPosLeft)
    FSetup->Left = PageSetupFromUnit(spinPosLeft->Value(), m);
  else if (Sender == spinPosTop)
    FSetup->Top = PageSetupFromUnit(spinPosTop->Value(), m);
  else if (Sender == spinWidth)
    FSetup->Width = PageSetupFromUnit(spinWidth->Value(), m);
  else if (Sender == SpinHeight)
    FSetup->Height = PageSetupFromUnit(SpinHeight->Value(), m);
  Timer->SetEnabled(true);
}

void TPrintSetup::TimerTimer(TObject*) {
  // A timer goes on firing until it is switched off; stopping it before the update makes it fire
  // once per run of changes.
  Timer->SetEnabled(false);
  FForm->UpdatePreview();
}

void TPrintSetup::ckbStretchClick(TObject*) {
  if (!FSetup) return;
  // Done before the FBusy test, so the width controls follow the box even when SetPageSetup sets
  // it.
  lblWidth->SetEnabled(ckbStretch->Checked());
  spinWidth->SetEnabled(ckbStretch->Checked());
  if (FBusy) return;
  FSetup->Stretched = ckbStretch->Checked();
  // Filling in the width, or 0, must not reach PagePosChange, which would store that 0 as the new
  // Width.
  FBusy = true;
  spinWidth->SetValue(FSetup->Stretched ? PageSetupToUnit(FSetup->Width, FSetup->Measurement) : 0);
  FBusy = false;
  FForm->UpdatePreview();
}

// Only the display changes: the record's lengths stay as they are, so the preview needs no update
// and switching units back and forth loses nothing.
void TPrintSetup::MeasurmentChanged(TObject*) {
  if (FBusy || !FSetup) return;
  FSetup->Measurement = radioUnits->Checked() ? 0 : radioMM->Checked() ? 1 : radioCM->Checked() ? 2 : 3;
  FBusy = true;
  ShowPagePos();
  FBusy = false;
}

void TPrintSetup::ckbShowHeaderFooterClick(TObject* Sender) {
  if (FBusy || !FSetup) return;
  int32_t tag = int32_t(static_cast<TComponent*>(Sender)->Tag());
  TGmHeaderFooter& band = Band(tag);
  bool shown = ckbShowBand[size_t(tag)]->Checked();
  // The shift below is relative, so running it twice for the same state would move the table
  // twice.
  if (shown == band.Visible) return;
  band.Visible = shown;
  int32_t d = band.TextHeight() + PageSetupBandGap;
  // Showing a header moves the top down and shortens the table by the same amount, so its lower
  // edge stays put: with a text height of 400, Top grows by 650 and Height shrinks by 650. A
  // footer only changes the height. Hiding reverses the step.
  if (tag == 0) {
    FSetup->Top += shown ? d : -d;
    FSetup->Height += shown ? -d : d;
  } else {
    FSetup->Height += shown ? -d : d;
  }
  FBusy = true;
  ShowPagePos();
  FBusy = false;
  FForm->UpdatePreview();
}

void TPrintSetup::btnHeaderFooterAlignClick(TObject* Sender) {
  if (FBusy || !FSetup) return;
  int32_t tag = int32_t(static_cast<TComponent*>(Sender)->Tag());
  auto& buttons = btnBandAlign[size_t(tag)];
  Band(tag).Alignment = Sender == buttons[0] ? gmLeftJustify : Sender == buttons[1] ? gmCenter : gmRightJustify;
}

void TPrintSetup::editHeaderFooterExit(TObject* Sender) {
  if (FBusy || !FSetup) return;
  int32_t tag = int32_t(static_cast<TComponent*>(Sender)->Tag());
  Band(tag).Caption = editBandText[size_t(tag)]->Text();
}

void TPrintSetup::EditKeyPress(TObject* Sender, char& Key) {
  if (Key != '\r') return;
  // Takes the Enter key away from the edit control; the text is then stored just as if the field
  // had been left.
  Key = 0;
  if (Sender == editTitleText)
    editTitleTextExit(Sender);
  else
    editHeaderFooterExit(Sender);
}

void TPrintSetup::InsertField(TObject* Sender, const char* Field) {
  if (FBusy || !FSetup) return;
  int32_t tag = int32_t(static_cast<TComponent*>(Sender)->Tag());
  // Replaces the selection or inserts at the caret. The band's Caption changes only when
  // editHeaderFooterExit next runs for this field.
  editBandText[size_t(tag)]->SetSelText(Field);
}

void TPrintSetup::btnHeaderFooterPageNumberClick(TObject* Sender) { InsertField(Sender, "{PAGE}"); }
void TPrintSetup::btnHeaderFooterNumPagesClick(TObject* Sender) { InsertField(Sender, "{NUMPAGES}"); }
void TPrintSetup::btnHeaderFooterDateClick(TObject* Sender) { InsertField(Sender, "{DATE}"); }
void TPrintSetup::btnHeaderFooterTimeClick(TObject* Sender) { InsertField(Sender, "{TIME}"); }

void TPrintSetup::btnHeaderFooterFontClick(TObject* Sender) {
  if (FBusy || !FSetup) return;
  int32_t tag = int32_t(static_cast<TComponent*>(Sender)->Tag());
  // The dialog starts from the sample panel's font, which SetPageSetup set from the record.
  // Cancelling leaves both sample and record unchanged.
  FontDialog->SetFont(panelBandFont[size_t(tag)]->Font());
  if (!FontDialog->Execute()) return;
  panelBandFont[size_t(tag)]->Font()->Assign(FontDialog->Font());
  Band(tag).Font = GmFontRecordOf(FontDialog->Font());
}

void TPrintSetup::ckbShowLineClick(TObject* Sender) {
  if (FBusy || !FSetup) return;
  int32_t tag = int32_t(static_cast<TComponent*>(Sender)->Tag());
  Band(tag).ShowLine = ckbShowBandLine[size_t(tag)]->Checked();
}

void TPrintSetup::spinPenChange(TObject* Sender) {
  if (FBusy || !FSetup) return;
  int32_t tag = int32_t(static_cast<TComponent*>(Sender)->Tag());
  // The record gets a width from 1 to 10 whatever number the spin edit reports.
  Band(tag).PenWidth = std::clamp(spinBandPen[size_t(tag)]->Value(), 1, 10);
}

void TPrintSetup::btnPenColorChange(TObject* Sender) {
  if (FBusy || !FSetup) return;
  int32_t tag = int32_t(static_cast<TComponent*>(Sender)->Tag());
  Band(tag).PenColor = btnBandPen[size_t(tag)]->Value();
  // The sample line takes its colour from the record, so it shows what was stored.
  shapeBandPen[size_t(tag)]->SetColor(Band(tag).PenColor);
}

void TPrintSetup::ckbShowMarginsClick(TObject*) {
  if (FBusy || !FSetup) return;
  FSetup->Margins->Show = ckbShowMargins->Checked();
}

void TPrintSetup::btnMarginColorChange(TObject*) {
  if (FBusy || !FSetup) return;
  FSetup->Margins->PenColor = btnMarginColor->Value();
}

void TPrintSetup::ckbShowTitleClick(TObject*) {
  if (FBusy || !FSetup) return;
  FSetup->ShowTitle = ckbShowTitle->Checked();
  FForm->UpdatePreview();
}

void TPrintSetup::btnTitleAlignClick(TObject* Sender) {
  if (FBusy || !FSetup) return;
  // The stored codes do not follow the button order L, C, R: centre is 2 and right is 1.
  FSetup->TitleAlignment = Sender == btnTitleLeftAlign ? 0 : Sender == btnTitleCenter ? 2 : 1;
  FForm->UpdatePreview();
}

void TPrintSetup::editTitleTextExit(TObject*) {
  if (FBusy || !FSetup) return;
  // Leaving the field without a change must not cost a preview update.
  if (editTitleText->Text() == FSetup->TitleText) return;
  FSetup->TitleText = editTitleText->Text();
  FForm->UpdatePreview();
}

void TPrintSetup::btnTitleFontClick(TObject*) {
  if (FBusy || !FSetup) return;
  FontDialog->SetFont(panelTitleFont->Font());
  if (!FontDialog->Execute()) return;
  panelTitleFont->Font()->Assign(FontDialog->Font());
  // The sample panel and the record are set from the same dialog font, so the next opening of the
  // dialog starts from the stored choice.
  FSetup->TitleFont = GmFontRecordOf(FontDialog->Font());
  FForm->UpdatePreview();
}

void TPrintSetup::ckbShowGridLinesClick(TObject*) {
  if (FBusy || !FSetup) return;
  FSetup->GridLines = ckbShowGridLines->Checked();
  FForm->UpdatePreview();
}
