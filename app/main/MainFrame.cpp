// The main window's own frame: the switch buttons' state and glyphs, the title bar with
// its drag and the active-program glyph, the minimize and close buttons with the close
// asks, the clock's tick, the archive's reload and the settings saved at once.
#include "Main.h"
#include "MainListsPane.h"
#include "MainUnit.h"
#include "controls/MMBmpBtn.h"
#include "controls/MMClock.h"
#include "controls/MMCtrl.h"
#include "titles/Global.h"
#include "titles/Localize.h"
#include "titles/Notify.h"
#include "titles/Settings.h"
#include "titles/users.h"
#include "visual/MMBmpLst.h"
#include "win/Messages.h"

namespace {

// The user rights these operations test.
constexpr int32_t RightClose = 0x10;

// The form a control sits on.
TForm* FormOf(TControl* C) {
  for (TControl* P = C; P; P = P->Parent())
    if (auto* F = dynamic_cast<TForm*>(P)) return F;
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------
// Switch buttons.

void TMainForm::SetSwitch(TMMBitmapButton* Button, bool On) {
  if (!Button) return;
  SetTag2(Button, On ? 1 : 0);
  Button->Repaint();
}

void TMainForm::ToggleState(TMMBitmapButton* Button) {
  if (Button) SetSwitch(Button, Tag2(Button) == 0);
}

void TMainForm::btnCueGetGlyphIndex(TObject*, bool, int32_t& Glyph) { Glyph = 0; }

void TMainForm::LittleSliderGetThumbGlyphIndex(TObject* Sender, bool, int32_t& Glyph) {
  auto* S = dynamic_cast<TMMBitmapSlider*>(Sender);
  if (!S) return;
  const int32_t T = (S->MaxValue() - S->MinValue()) / 3;
  const int32_t P = S->Position();
  Glyph = P < T ? 0 : P > 2 * T ? 2 : 1;
}

void TMainForm::SwitchButtonGetGlyphIndex(TObject* Sender, bool Pressed, int32_t& Glyph) {
  auto* B = dynamic_cast<TMMBitmapButton*>(Sender);
  if (!B) return;
  if (!B->Enabled() && B->NumGlyphs() >= 5) {
    Glyph = 4;
    return;
  }
  Glyph = Tag2(B) != 0 ? (Pressed ? 3 : 2) : (Pressed ? 1 : 0);
}

void TMainForm::UpdateClock() {
  if (auto* Clock = dynamic_cast<TMMClock*>(FindComponent("Clock"))) Clock->UpdateTime();
}

// ---------------------------------------------------------------------------------
// The title-image drag and the window.

void TMainForm::imgMainMouseDown(TObject* Sender, TMouseButton Button, TShiftState, int32_t X, int32_t Y) {
  if (Button != mbLeft) return;
  auto* C = dynamic_cast<TControl*>(Sender);
  if (!C) return;
  if (AppSettings.LockMain && FormOf(C) == this) return;
  TitleDragging = 1;
  DragPoint = C->ClientToScreen(TPoint{X, Y});
}

void TMainForm::imgMainMouseMove(TObject* Sender, TShiftState, int32_t X, int32_t Y) {
  if (!TitleDragging) return;
  auto* C = dynamic_cast<TControl*>(Sender);
  TForm* F = C ? FormOf(C) : nullptr;
  if (!F) return;
  const TPoint P = C->ClientToScreen(TPoint{X, Y});
  const int32_t DX = P.x - DragPoint.x, DY = P.y - DragPoint.y;
  F->SetBounds(F->Left() + DX, F->Top() + DY, F->Width(), F->Height());
  DragPoint.x += DX;
  DragPoint.y += DY;
}

void TMainForm::imgMainMouseUp(TObject*, TMouseButton Button, TShiftState, int32_t, int32_t) {
  if (Button == mbLeft) TitleDragging = 0;
}

void TMainForm::btnMinimizeClick(TObject*) { Application->Minimize(); }

void TMainForm::ImgTitleBarPaint(TObject* Sender, TCanvas* Canvas, TRect DstRect, TRect SrcRect) {
  auto* Bar = static_cast<TMMBitmapListImage*>(Sender);
  Canvas->SetCopyMode(cmSrcCopy);
  Canvas->CopyRect(DstRect, Bar->GetBitmap()->Canvas(), SrcRect);
  // The name beside the system button, in the skin's label colour.
  const auto* System = dynamic_cast<TControl*>(FindComponent("btnSystem"));
  const int32_t X = System ? System->Left() + System->Width() + 6 - Bar->Left() : 6;
  Canvas->Brush()->SetStyle(bsClear);
  Canvas->Font()->SetName("Arial");
  Canvas->Font()->SetHeight(-11);
  Canvas->Font()->SetStyle(TFontStyles{fsBold});
  Canvas->Font()->SetColor(LabelColor);
  Canvas->TextOut(X, (DstRect.bottom - DstRect.top - Canvas->TextHeight("Ag")) / 2, Caption());
}

void TMainForm::WndProc(TMessage& Message) {
  TForm::WndProc(Message);
  if (Message.Msg != WM_ACTIVATEAPP) return;
  auto* Bar = dynamic_cast<TMMBitmapListImage*>(FindComponent("ImgTitleBar"));
  if (!Bar || Bar->GlyphIndex() == (Message.WParam ? 0 : 1)) return;
  // The bar draws itself at once, over the buttons lying on it: its place is painted
  // again, the buttons with it.
  Bar->SetGlyphIndex(Message.WParam ? 0 : 1);
  Bar->Invalidate();
}

// ---------------------------------------------------------------------------------
// The settings saved at once, the archive reloaded and the close button.

void TMainForm::SaveSettingsNow(bool ReportErrors) {
  const TCursor Old = Screen->Cursor();
  Screen->SetCursor(crHourGlass);
  try {
    // What the window shows (sliders, deck modes, panels) is the settings' newest state.
    CollectSettings();
    SaveSettings(ReportErrors);
    NotifyArchiveChanged();
  } catch (...) {
    Screen->SetCursor(Old);
    throw;
  }
  Screen->SetCursor(Old);
}

void TMainForm::ReloadArchive() {
  if (ListsPane) ListsPane->ReloadArchive();
}

void TMainForm::btnCloseClick(TObject*) {
  struct Nest {
    int32_t& N;
    explicit Nest(int32_t& C) : N(C) { ++N; }
    ~Nest() { --N; }
  } Guard(CloseNesting);
  if (CloseNesting > 1) return;
  bool Allowed = true;
  if (Slow->StartupDone) {
    if (UserHasRight(RightClose)) {
      if (!RebootRequired && ConfirmClose) Allowed = AskClose ? AskClose(LoadLangStr(88)) : true;
    } else {
      const TUserRecord* First = Users && Users->Count() > 0 ? &Users->GetUser(0) : nullptr;
      const bool HasPassword = (First && !First->PasswordHash.empty()) || !LogOutPasswordHash.empty();
      if (HasPassword) Allowed = PasswordDialog ? PasswordDialog() : false;
    }
  }
  if (!Allowed) {
    ShutDownWindows = false;
    return;
  }
  // "SYSTEM.INI" does not exist here: the program never runs as the system's shell.
  if (CloseWindow)
    CloseWindow();
  else
    Close();
}

// With no users set up, the rights of the built-in administrator: every right except
// the ones that restrict (the archive and the play lists read-only, the administrator's
// cue points).
bool CurrentUserHasRight(int32_t Right) {
  if (!Users || Users->Count() == 0) return (AdministratorRights & Right) == Right;
  return Users->HasRight(Right);
}
