// The main window's panel places and modes, the single wait list, the switch buttons'
// glyphs, the title-image drag, the collapsible popup menus and the close button.
#include <algorithm>

#include "Main.h"
#include "MainDress.h"
#include "MainListsPane.h"
#include "MainUnit.h"
#include "RipperSeam.h"
#include "controls/MMBmpBtn.h"
#include "controls/MMClock.h"
#include "controls/MMCtrl.h"
#include "skins/Skins.h"
#include "titles/Global.h"
#include "titles/Localize.h"
#include "titles/Notify.h"
#include "titles/Settings.h"
#include "titles/users.h"
#include "vcl/Menus.h"
#include "visual/MMBmpLst.h"
#include "win/Messages.h"
#include "win/ShellApi.h"

namespace {

// The project's home page, opened by the web buttons.
constexpr const char* HomePage = "https://tollimar.invalid/";

// The user rights these operations test.
constexpr int32_t RightClose = 0x10, RightRecorder = 0x400, RightOptions = 0x800, RightMixer = 0x2000;

TControl* Ctl(TMainForm* F, const char* Name) { return dynamic_cast<TControl*>(F->FindComponent(Name)); }
bool Shown(TMainForm* F, const char* Name) {
  TControl* C = Ctl(F, Name);
  return C && C->Visible();
}
void ShowPart(TMainForm* F, const char* Name, bool V) {
  if (TControl* C = Ctl(F, Name)) C->SetVisible(V);
}
// The form a control sits on.
TForm* FormOf(TControl* C) {
  for (TControl* P = C; P; P = P->Parent())
    if (auto* F = dynamic_cast<TForm*>(P)) return F;
  return nullptr;
}
void Grow(TMainForm* F, const char* Name, int32_t D) {
  if (TControl* C = Ctl(F, Name)) C->SetHeight(C->Height() + D);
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

// ---------------------------------------------------------------------------------
// Panel places.

void TMainForm::ShowGroups(bool V) {
  AppSettings.GroupsVisible = V;
  const char* Tree = AppSettings.GroupsSorted ? "ArchivList" : "GroupList";
  if (V && !Shown(this, Tree)) {
    if (ListsPane) {
      ListsPane->ShowTree(AppSettings.GroupsSorted ? 5 : 4);
    } else {
      ShowPart(this, "PlayLists", false);
      ShowPart(this, Tree, true);
    }
    if (TControl* H = Ctl(this, "GroupListHeader")) H->Repaint();
    if (TControl* B = Ctl(this, "btnFileSortArchive")) B->SetEnabled(true);
    for (int32_t D = 0; D < 2; ++D)
      if (Desk->Decks[D]->View().WheelMode != 1) {
        Desk->Decks[D]->View().WheelMode = 2;
        Desk->Mirror->ShowWheelMode(D, true);
      }
  } else if (!V && Shown(this, Tree)) {
    if (ListsPane) {
      ListsPane->ShowTree(6);
    } else {
      ShowPart(this, Tree, false);
      ShowPart(this, "PlayLists", true);
    }
    if (TControl* H = Ctl(this, "GroupListHeader")) H->Repaint();
    if (TControl* B = Ctl(this, "btnFileSortArchive")) B->SetEnabled(false);
    for (int32_t D = 0; D < 2; ++D)
      if (Desk->Decks[D]->View().WheelMode != 1) {
        Desk->Decks[D]->View().WheelMode = 3;
        Desk->Mirror->ShowWheelMode(D, true);
      }
  }
  SetSwitch(dynamic_cast<TMMBitmapButton*>(FindComponent("btnGroups")), V);
}

namespace {

// A control's top on the window.
int32_t TopOnWindow(TMainForm* F, TControl* C) {
  int32_t Y = 0;
  for (; C && C != F; C = C->Parent()) Y += C->Top();
  return Y;
}

// The explorer takes a new height: its lists, trees and their sliders grow or shrink
// with it, the trees not shown take the shown tree's height, and its button row and the
// file list's down button keep to its bottom. Where it stands above the lower place, it
// covers that place while it is taller than its normal height.
void SizeExplorer(TMainForm* F, TControl* E, int32_t Height) {
  const int32_t D = Height - E->Height();
  if (D == 0) return;
  E->SetHeight(Height);
  for (const char* N : {"FileList", "GroupList", "SliderFileList", "SliderGroupList"}) Grow(F, N, D);
  if (TControl* G = Ctl(F, "GroupList"))
    for (const char* N : {"ArchivList", "PlayLists"})
      if (TControl* C = Ctl(F, N)) C->SetHeight(G->Height());
  for (const char* N : {"ButtonClientPanel3", "btnListScroll2"})
    if (TControl* C = Ctl(F, N)) C->SetTop(C->Top() + D);
  if (F->ExplorerAboveLowerPlace()) ShowPart(F, "LowerPanel", Height <= F->ExplorerHeight);
}

// The explorer back to its normal height.
void ExplorerToNormal(TMainForm* F) {
  TControl* E = Ctl(F, "ExplorerPanel");
  if (!E || E->Height() <= F->ExplorerHeight) return;
  SizeExplorer(F, E, F->ExplorerHeight);
  ShowPart(F, "imgResizeCorner", false);
}

// The enlarged explorer's height: down to the lower place's bottom where it stands above
// that place, else twice its height less the overlap of the two places.
int32_t EnlargedExplorerHeight(TMainForm* F, TControl* E) {
  if (TControl* L = Ctl(F, "MixerClientPanel"); L && F->ExplorerAboveLowerPlace())
    return TopOnWindow(F, L) + L->Height() - TopOnWindow(F, E);
  return 2 * E->Height() - ScaleValue(6, F->ScaleY);
}

// In the tall window a lower panel goes below the explorer, which stays in view.
void PlaceBelowExplorer(TMainForm* F, const char* Panel) {
  ExplorerToNormal(F);
  ShowPart(F, "imgResizeCorner", false);
  // Where the lower place lies below the explorer its panels stay in it.
  if (F->ExplorerAboveLowerPlace()) return;
  TControl* E = Ctl(F, "ExplorerPanel");
  if (TControl* P = Ctl(F, Panel))
    if (E) P->SetTop(E->Top() + E->Height() - ScaleValue(6, F->ScaleY));
  if (E) E->SendToBack();
}

void SetButtonBitmap(TMainForm* F, int32_t Index) {
  if (auto* B = dynamic_cast<TMMCustomBitmapListControl*>(F->FindComponent("ButtonClientPanel3")))
    B->SetBitmapIndex(Index);
}

// In the tall window the explorer fills the lower place when that shows no panel, so the
// window never shows an empty band.
void FillLowerPlace(TMainForm* F) {
  if (F->TallWindow && !Shown(F, "MixerClientPanel") && !Shown(F, "RipperPanel")) F->ShowFiles(true);
}

// In the short window a panel of the lower place shows instead of the explorer: the
// explorer hides, and while a remote unit is connected each deck's jog wheel goes back to
// its mode 1, ending a browse of the lists or groups.
void HideExplorerForPanel(TMainForm* F) {
  ShowPart(F, "ExplorerPanel", false);
  F->SetAllWheelModes(1);
}

}  // namespace

bool TMainForm::ExplorerAboveLowerPlace() {
  TControl* E = Ctl(this, "ExplorerPanel");
  TControl* L = Ctl(this, "MixerClientPanel");
  return E && L && TopOnWindow(this, E) + ExplorerHeight <= TopOnWindow(this, L);
}

void TMainForm::ShowFiles(bool V) {
  AppSettings.ExplorerFullSize = V;
  TControl* E = Ctl(this, "ExplorerPanel");
  if (V) {
    ShowMixer(false);
    ShowRipper(false);
    if (!E || E->Height() > ExplorerHeight) return;
    if (TallWindow) SetButtonBitmap(this, 11);
    ShowPart(this, "imgResizeCorner", true);
    SizeExplorer(this, E, EnlargedExplorerHeight(this, E));
  } else {
    if (!E || E->Height() <= ExplorerHeight) return;
    if (TallWindow) SetButtonBitmap(this, 12);
    ExplorerToNormal(this);
    // The lower place shows its panel again: the mixer, or the ripper where the user may
    // not use the mixer.
    if (TallWindow && !Shown(this, "MixerClientPanel") && !Shown(this, "RipperPanel")) {
      ShowMixer(true);
      if (!AppSettings.MixerVisible) ShowRipper(true);
    }
  }
}

void TMainForm::ShowMixer(bool V) {
  AppSettings.MixerVisible = V && UserHasRight(RightMixer);
  if (AppSettings.MixerVisible) {
    if (Shown(this, "MixerClientPanel")) {
      // Shown since the window was made: the button row shows the explorer above it.
      if (TallWindow) SetButtonBitmap(this, 12);
      return;
    }
    UpdateLevelMeters();
    if (TallWindow) {
      SetButtonBitmap(this, 12);
      PlaceBelowExplorer(this, "MixerClientPanel");
    } else {
      HideExplorerForPanel(this);
    }
    AppSettings.ExplorerFullSize = false;
    ShowPart(this, "RipperPanel", false);
    AppSettings.RipperVisible = RipperVisible = false;
    ShowPart(this, "MixerClientPanel", true);
    ResetVisuals(2);
  } else if (Shown(this, "MixerClientPanel")) {
    if (TallWindow) SetButtonBitmap(this, 11);
    ShowPart(this, "MixerClientPanel", false);
    ShowPart(this, "RipperPanel", false);
    AppSettings.RipperVisible = RipperVisible = false;
    ShowPart(this, "ExplorerPanel", true);
    UpdateLevelMeters();
    FillLowerPlace(this);
  }
}

void TMainForm::ShowRipper(bool V) {
  AppSettings.RipperVisible = RipperVisible = V;
  if (V) {
    if (Shown(this, "RipperPanel")) {
      // Shown since the window was made: the button row shows the explorer above it.
      if (TallWindow) SetButtonBitmap(this, 12);
      return;
    }
    if (TallWindow) {
      PlaceBelowExplorer(this, "RipperPanel");
    } else {
      HideExplorerForPanel(this);
    }
    AppSettings.ExplorerFullSize = false;
    ShowPart(this, "MixerClientPanel", false);
    AppSettings.MixerVisible = false;
    ShowPart(this, "RipperPanel", true);
    // Shown after the start for the first time: the ripper window comes with it.
    if (!RipperWindow && StartupDone) {
      CreateRipperWindow();
      SetRipperMode(AppSettings.CDAMode);
    }
    if (RipperWindow) RipperWindow->ActivateDevices();
  } else if (Shown(this, "RipperPanel")) {
    if (TallWindow) SetButtonBitmap(this, 11);
    ShowPart(this, "RipperPanel", false);
    ShowPart(this, "MixerClientPanel", false);
    AppSettings.MixerVisible = false;
    ShowPart(this, "ExplorerPanel", true);
    ResetVisuals(2);
    FillLowerPlace(this);
  }
}

// The lower panel's state as the settings keep it: the mixer shown, and the dynamics
// panel in the mixer's place.
bool TMainForm::MixerVisible() { return AppSettings.MixerVisible; }
bool TMainForm::DynamicsVisible() { return AppSettings.DynamicsVisible; }

void TMainForm::ShowDynamics(bool V) {
  AppSettings.DynamicsVisible = V;
  if (V && !Shown(this, "DynamicsPanel")) {
    UpdateLevelMeters();
    ShowPart(this, "MixerPanel", false);
    ShowPart(this, "DynamicsPanel", true);
  } else if (!V && Shown(this, "DynamicsPanel")) {
    UpdateLevelMeters();
    ShowPart(this, "DynamicsPanel", false);
    ShowPart(this, "MixerPanel", true);
    ResetVisuals(2);
  }
}

void TMainForm::ShowRecorder(bool V) {
  AppSettings.RecorderVisible = V;
  if (V && UserHasRight(RightRecorder)) {
    if (!Shown(this, "RecordPanel")) {
      ShowPart(this, "EQPanel", false);
      ShowPart(this, "RecordPanel", true);
    }
  } else if (Shown(this, "RecordPanel")) {
    ShowPart(this, "RecordPanel", false);
    ShowPart(this, "EQPanel", true);
  }
}

void TMainForm::ShowClock(bool V) {
  AppSettings.ClockVisible = V;
  ShowPart(this, "Clock", V);
  for (const char* N : {"FadeTimes", "DragTargetFadeTimes", "ledFadeSec2", "ledFadeSec", "ledSeparator4", "ledFadeMSec",
                        "ledFadeVolume1", "ledFadeVolume2"})
    ShowPart(this, N, !V);
  ShowPart(this, "ledAutoPilot", false);
  if (!V) SetFadeTime(Desk->Auto->FadeTimes.FadeTime);
  if (auto* L = dynamic_cast<TMMBitmapListImage*>(FindComponent("imgCrossFade"))) L->SetGlyphIndex(V ? 1 : 0);
}

void TMainForm::btnGroupsClick(TObject*) { ShowGroups(!AppSettings.GroupsVisible); }

void TMainForm::btnFilesClick(TObject* Sender) {
  if (TallWindow)
    ShowFiles(!AppSettings.ExplorerFullSize);
  else if (Tag2(dynamic_cast<TComponent*>(Sender)) == 1)
    btnRipperClick(Sender);
  else
    btnMixerClick(Sender);
}

void TMainForm::btnMixerClick(TObject*) {
  if (TallWindow && AppSettings.MixerVisible && Shown(this, "MixerClientPanel")) return;
  ShowMixer(!AppSettings.MixerVisible);
}

void TMainForm::btnRipperClick(TObject*) {
  if (TallWindow && AppSettings.RipperVisible && Shown(this, "RipperPanel")) return;
  ShowRipper(!AppSettings.RipperVisible);
}

void TMainForm::btnEQRecordClick(TObject*) { ShowRecorder(!AppSettings.RecorderVisible); }
void TMainForm::btnEnableDynamicsClick(TObject*) { ShowDynamics(true); }
void TMainForm::btnDynamicsMixerClick(TObject*) { ShowDynamics(false); }
void TMainForm::btnShowWaitListClick(TObject*) { SetWaitList(!AppSettings.ShowWaitList); }
void TMainForm::menShowClockClick(TObject*) { ShowClock(true); }

void TMainForm::UpdateClock() {
  if (auto* Clock = dynamic_cast<TMMClock*>(FindComponent("Clock"))) Clock->UpdateTime();
}

void TMainForm::menShowFadesClick(TObject*) { ShowClock(false); }

void TMainForm::btnWEBClick(TObject*) { ShellExecute(Handle(), "open", HomePage, nullptr, nullptr, SW_SHOWDEFAULT); }

// ---------------------------------------------------------------------------------
// The single wait list.

void TMainForm::SetWaitList(bool On) {
  if (On == AppSettings.ShowWaitList) return;
  if (On) {
    LayoutWaitList(true);
    MergeDeckLists();
  } else {
    LayoutWaitList(false);
    SplitDeckLists();
  }
}

void TMainForm::LayoutWaitList(bool On) {
  AppSettings.ShowWaitList = On;
  // Laid out for the mode already.
  if (TControl* List1 = Ctl(this, "PlayList1"); List1 && List1->Visible() == !On) return;
  ShowPart(this, "PlayList1", !On);
  for (const char* N : {"SliderPlayList1", "btnListScrollA1", "btnListScrollA2", "ButtonClientPanel1", "MonitorPanel1"})
    ShowPart(this, N, !On);
  ShowPart(this, "PlayList1Header", !On && AppSettings.ShowListColumns);
  if (On) {
    if (Desk->Decks[0]->View().Shuffle || Desk->Decks[1]->View().Shuffle) {
      for (int32_t D = 0; D < 2; ++D) {
        Desk->Decks[D]->View().Shuffle = 1;
        SetSwitch(Desk->Decks[D]->View().btnShuffle, true);
      }
    }
    // Both decks step through the one list's index.
    Desk->Decks[0]->View().ListIndexRef = &Desk->Decks[1]->View().ListIndex;
  } else {
    Desk->Decks[0]->View().ListIndexRef = &Desk->Decks[0]->View().ListIndex;
  }
  RefreshList(1);
  LayoutFadePanel(On);
}

void TMainForm::MergeDeckLists() {
  TStrings* L1 = GetListBox(0);
  TStrings* L2 = GetListBox(1);
  TObjectPtr<TStringList> Merged(new TStringList);
  WaitListOrigin.clear();
  const int32_t N = std::max(L1->Count(), L2->Count());
  for (int32_t I = 0; I < N; ++I) {
    if (I < L1->Count()) {
      Merged->AddObject(L1->Strings(I), L1->Objects(I));
      WaitListOrigin.push_back({L1->Objects(I), L1->Strings(I), 0});
    }
    if (I < L2->Count()) {
      Merged->AddObject(L2->Strings(I), L2->Objects(I));
      WaitListOrigin.push_back({L2->Objects(I), L2->Strings(I), 1});
    }
  }
  L1->Clear();
  L2->Assign(Merged.get());
  RefreshList(0);
  RefreshList(1);
}

void TMainForm::SplitDeckLists() {
  TStrings* L1 = GetListBox(0);
  TStrings* L2 = GetListBox(1);
  TObjectPtr<TStringList> Copy(new TStringList);
  Copy->Assign(L2);
  L1->BeginUpdate();
  L2->BeginUpdate();
  L1->Clear();
  L2->Clear();
  // An entry that came from a deck's list goes back there in order; entries added while
  // merged follow the positional rule, so a deck's loaded title returns to its list.
  std::vector<bool> Used(WaitListOrigin.size(), false);
  for (int32_t I = 0; I < Copy->Count(); ++I) {
    const std::string Line = Copy->Strings(I);
    TObject* Obj = Copy->Objects(I);
    int32_t Origin = -1;
    for (size_t K = 0; K < WaitListOrigin.size(); ++K)
      if (!Used[K] && WaitListOrigin[K].Object == Obj && WaitListOrigin[K].Line == Line) {
        Used[K] = true;
        Origin = WaitListOrigin[K].List;
        break;
      }
    if (Origin < 0) {
      const bool Odd = I % 2 == 1;
      if (Odd)
        Origin = Line != Desk->Decks[0]->View().FileLine || Line == Desk->Decks[1]->View().FileLine ? 1 : 0;
      else
        Origin = Line != Desk->Decks[1]->View().FileLine ? 0 : 1;
    }
    (Origin == 0 ? L1 : L2)->AddObject(Line, Obj);
  }
  WaitListOrigin.clear();
  L1->EndUpdate();
  L2->EndUpdate();
  RefreshList(0);
  RefreshList(1);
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
// Popup menus with collapsible items.

namespace {

template <typename F>
void ForEachItem(TMenuItem* Root, const F& Fn) {
  for (int32_t I = 0; I < Root->Count(); ++I) {
    Fn(Root->Items(I));
    ForEachItem(Root->Items(I), Fn);
  }
}

}  // namespace

void TMainForm::PreparePopup(TPopupMenu* Menu) {
  if (!Menu) return;
  if (!AppSettings.HiddenMenus) {
    ExpandPopup(Menu, false);
    return;
  }
  if (PopupReentry) return;
  ForEachItem(Menu->Items(), [](TMenuItem* Item) {
    if (MenuTagHas(Item, MenuTagCollapsible)) Item->SetTag(Item->Tag() & ~intptr_t(MenuTagShown));
    if (MenuTagHas(Item, MenuTagExpand)) Item->SetVisible(true);
  });
}

void TMainForm::ExpandPopup(TPopupMenu* Menu, bool OpenAgain) {
  if (!Menu) return;
  ForEachItem(Menu->Items(), [](TMenuItem* Item) {
    if (MenuTagHas(Item, MenuTagCollapsible)) Item->SetTag(Item->Tag() | MenuTagShown);
    if (MenuTagHas(Item, MenuTagExpand)) Item->SetVisible(false);
  });
  if (!OpenAgain) return;
  PopupReentry = true;
  try {
    if (Menu->OnPopup) Menu->OnPopup(Menu);
  } catch (...) {
    PopupReentry = false;
    throw;
  }
  PopupReentry = false;
  // Opening the menu runs its handler once more: it must not collapse the items again.
  const TPoint P = Menu->PopupPoint();
  PopupReentry = true;
  try {
    Menu->Popup(P.x, P.y);
  } catch (...) {
    PopupReentry = false;
    throw;
  }
  PopupReentry = false;
}

// ---------------------------------------------------------------------------------
// Menu commands and the close button.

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

void TMainForm::menSaveOptionsClick(TObject*) { SaveSettingsNow(false); }

void TMainForm::ReloadArchive() {
  if (ListsPane) ListsPane->ReloadArchive();
}

void TMainForm::menControlPanelClick(TObject*) { WinExec("CONTROL.EXE", SW_SHOWNORMAL); }
void TMainForm::menTaskManagerClick(TObject*) { WinExec("TASKMAN.EXE", SW_SHOWNORMAL); }

void TMainForm::menShutDownClick(TObject*) {
  ShutDownWindows = true;
  btnCloseClick(FindComponent("btnClose"));
}

void TMainForm::menExitClick(TObject*) { btnCloseClick(FindComponent("btnClose")); }

void TMainForm::btnCloseClick(TObject*) {
  struct Nest {
    int32_t& N;
    explicit Nest(int32_t& C) : N(C) { ++N; }
    ~Nest() { --N; }
  } Guard(CloseNesting);
  if (CloseNesting > 1) return;
  bool Allowed = true;
  if (StartupDone) {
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
