// The disc-format choice of a new writer list.
#include "cd/WriterSelect.h"

#include <algorithm>

#include "cd/FormPlace.h"
#include "titles/Localize.h"

// Asks for a data or an audio disc with two radio buttons, each under a disc drawn by
// TDiscPicture. SetAudioCD keeps the buttons opposite to each other; the constructor and both
// click handlers go through it, so the audio button alone tells the answer.
MM_IMPLEMENT_CLASS(TDiscPicture)
MM_IMPLEMENT_CLASS(TWriterFormatSelection)

namespace {

// The pictures' colours: a silver disc with a dark hole, its label in blue.
constexpr TColor DiscColor = TColor(0x00C8C8C8);
constexpr TColor DiscEdge = TColor(0x00707070);
constexpr TColor HoleColor = TColor(0x00404040);
constexpr TColor MarkColor = TColor(0x00A05000);

}  // namespace

void TDiscPicture::Paint() {
  TCanvas* c = Canvas();
  // The diameter is the shorter side less 2, which leaves a pixel free around the disc: a 72 by 72
  // control gives d = 70 and x = y = 1.
  const int32_t w = Width(), h = Height(), d = std::min(w, h) - 2;
  const int32_t x = (w - d) / 2, y = (h - d) / 2;
  c->Brush()->SetColor(clBtnFace);
  c->FillRect(TRect(0, 0, w, h));
  c->Pen()->SetColor(DiscEdge);
  c->Brush()->SetColor(DiscColor);
  c->Ellipse(x, y, x + d, y + d);
  const int32_t hole = d / 6;
  c->Brush()->SetColor(HoleColor);
  // With d = 70 the hole is 11 and the centre 36; half of 11 rounds down to 5, so the ellipse runs
  // from 31 to 41.
  c->Ellipse(x + d / 2 - hole / 2, y + d / 2 - hole / 2, x + d / 2 + hole / 2, y + d / 2 + hole / 2);
  c->Pen()->SetColor(MarkColor);
  c->Brush()->SetColor(MarkColor);
  if (FAudio) {
    // A quaver in the disc's upper half.
    const int32_t nx = x + d / 2 - d / 8, ny = y + d / 6;
    // With d = 70 the head spans (28, 26) to (36, 33). The stem stands on its right edge, 2 wide,
    // from 12 down to 29, and the flag runs from its top to x = 43.
    c->Ellipse(nx, ny + d / 5, nx + d / 8, ny + d / 5 + d / 10);
    c->FillRect(TRect(nx + d / 8 - 2, ny, nx + d / 8, ny + d / 5 + d / 20));
    c->FillRect(TRect(nx + d / 8 - 2, ny, nx + d / 8 + d / 10, ny + 3));
  } else {
    // Three lines of a document in the disc's upper half.
    for (int32_t i = 0; i < 3; ++i) {
      // With d = 70 the lines start at y = 12, 17 and 22, each 3 high, and run from x = 24 to 47.
      const int32_t ly = y + d / 6 + i * (d / 12);
      c->FillRect(TRect(x + d / 3, ly, x + 2 * d / 3, ly + 3));
    }
  }
}

TWriterFormatSelection::TWriterFormatSelection(TComponent* AOwner) : TForm(AOwner) {
  SetName("WriterFormatSelection");
  SetBorderStyle(bsDialog);
  // The form keeps the place that CenterFormOverOwner gives it at the end; poScreenCenter would
  // move it again when it is shown.
  SetPosition(poDesigned);
  SetClientWidth(300);
  SetClientHeight(190);
  lblMsg = PlaceOnForm<TLabel>(this, "lblMsg", 10, 10, 280, 16);
  imageDataCD = new TDiscPicture(this, false);
  imageDataCD->SetName("imageDataCD");
  imageDataCD->SetParent(this);
  imageDataCD->SetBounds(40, 36, 72, 72);
  imageAudioCD = new TDiscPicture(this, true);
  imageAudioCD->SetName("imageAudioCD");
  imageAudioCD->SetParent(this);
  imageAudioCD->SetBounds(188, 36, 72, 72);
  radioDataCD = PlaceOnForm<TRadioButton>(this, "radioDataCD", 30, 116, 110, 20);
  radioAudioCD = PlaceOnForm<TRadioButton>(this, "radioAudioCD", 178, 116, 110, 20);
  radioAudioCD->SetTag(1);
  radioDataCD->OnClick = TNotifyEvent(this, &TWriterFormatSelection::RadioClick);
  radioAudioCD->OnClick = TNotifyEvent(this, &TWriterFormatSelection::RadioClick);
  btnOK = PlaceOnForm<TButton>(this, "btnOK", 65, 152, 75, 25);
  btnOK->SetModalResult(mrOk);
  btnOK->SetDefault(true);
  btnCancel = PlaceOnForm<TButton>(this, "btnCancel", 160, 152, 75, 25);
  btnCancel->SetModalResult(mrCancel);
  btnCancel->SetCancel(true);
  btnOK->SetCaption(LoadLangStr(1000));
  btnCancel->SetCaption(LoadLangStr(1001));
  SetCaption(LoadLangStr(6723));
  lblMsg->SetCaption(LoadLangStr(6724));
  radioDataCD->SetCaption(LoadLangStr(6725));
  radioAudioCD->SetCaption(LoadLangStr(6726));
  SetAudioCD(false);
  CenterFormOverOwner(this);
}

void TWriterFormatSelection::SetAudioCD(bool Value) {
  radioAudioCD->SetChecked(Value);
  radioDataCD->SetChecked(!Value);
}

// Turns a click on either button into the audio state: a checked data button means false, a
// checked audio button true. The cast holds because only the two radio buttons are wired to this
// handler.
void TWriterFormatSelection::RadioClick(TObject* Sender) {
  auto* clicked = static_cast<TRadioButton*>(Sender);
  const bool checked = clicked->Checked();
  SetAudioCD(clicked == radioAudioCD ? checked : !checked);
}
