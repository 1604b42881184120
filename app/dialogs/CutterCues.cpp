// The cutter's cue points (up to six markers "CUE", one of them the title's cue point),
// their list, context menu and buttons, and the window's key map.
#include <algorithm>

#include "controls/MMBmpBtn.h"
#include "controls/MMEnhWav.h"
#include "controls/MMLstBox.h"
#include "controls/MMPanel.h"
#include "controls/MMScroll.h"
#include "controls/MMWEdit.h"
#include "devices/MMDSOut.h"
#include "dialogs/Cutter.h"
#include "rtl/SysUtils.h"
#include "skins/Skins.h"
#include "visual/MMBmpLst.h"
#include "win/Windows.h"

namespace {
// The play symbol at a list line's left edge, when the skin gives none.
constexpr int32_t CueSymbolWidth = 13;
// Key codes the platform's header does not name.
constexpr WORD CutterKeyHelp = 47;
// Numpad 1 to 9 form one unbroken range, so HandleKey can turn a key into a cue list line by
// subtraction.
constexpr WORD CutterKeyNumpad1 = VK_NUMPAD0 + 1;
constexpr WORD CutterKeyNumpad9 = VK_NUMPAD0 + 9;
}  // namespace

// Fills the record but doesn't add it to CueMarkers; it only draws a new ID from there. Tag and
// Color must agree: Tag 1 goes with ActiveCueColor and marks the title's cue point, Tag 0 goes
// with CueColor. NextID 0 means the marker has no linked partner.
void TCutterForm::InitCueMarker(int32_t Pos, bool Selected, TMarkerRecord& Marker) {
  Marker = TMarkerRecord{};
  Marker.ID = CueMarkers->NewMarkerId();
  Marker.NextID = 0;
  Marker.Offset = Pos;
  Marker.Name = "CUE";
  Marker.Fixed = false;
  Marker.Visible = true;
  Marker.Color = uint32_t(Selected ? ActiveCueColor : CueColor);
  Marker.Tag = Selected ? 1 : 0;
  Marker.Flags = 0;
}

// Does nothing when six markers exist or the position is taken. The new marker is never the
// title's cue point; SetSelectedCue makes it that.
void TCutterForm::AddCuePoint(int32_t Pos) {
  if (CueMarkers->Count() >= CutterMaxCuePoints || !CueMarkers->IsFreePos(Pos)) return;
  TMarkerRecord M;
  InitCueMarker(Pos, false, M);
  CueMarkers->AddMarker(M);
  // The insertion doesn't tell at which index the marker landed, so it is looked up by its
  // position.
  const int32_t I = CueMarkers->FindMarker(Pos);
  if (I >= 0) MarkerListBox->SetItemIndex(MarkerToListLine(I));
}

// Deletes a marker together with its linked partner, if it has one. An index outside the list,
// such as the -1 of ListLineToMarker, is ignored.
void TCutterForm::DeleteCuePoint(int32_t Index) {
  if (Index < 0 || Index >= CueMarkers->Count()) return;
  CueMarkers->BeginUpdate();
  const int32_t J = CueMarkers->IndexOfLinked(Index);
  if (J >= 0 && J != Index) {
    CueMarkers->Delete(J);
    // Removing a partner at a lower index moves the marker down by one: with Index 3 and J 1, the
    // marker stands at 2 after the first deletion.
    if (J < Index) --Index;
  }
  CueMarkers->Delete(Index);
  CueMarkers->EndUpdate();
}

// Writes one line per cue as "name and number|position|end position|marker index". The last field
// is what ListLineToMarker reads back, so the format must change in both places, and in
// MarkerListBoxDrawItem too.
void TCutterForm::RebuildCueList() {
  TStrings* Items = MarkerListBox->Items();
  Items->BeginUpdate();
  Items->Clear();
  for (int32_t I = 0; I < CueMarkers->Count(); ++I) {
    const int32_t J = CueMarkers->IndexOfLinked(I);
    // A linked pair gets one line, at its lower index. With markers 0 and 1 linked and 2 alone,
    // the lines are CUE1 and CUE3, so a line's number and its marker's index can differ.
    if (J >= 0 && I >= J) continue;
    const TMarkerRecord& M = CueMarkers->GetMarker(I);
    // An unlinked marker has no end of its own and repeats its position.
    const int32_t Other = J >= 0 ? CueMarkers->GetMarker(J).Offset : M.Offset;
    Items->Add(M.Name + std::to_string(I + 1) + "|" + PositionToText(M.Offset) + "|" + PositionToText(Other) + "|" +
               std::to_string(I));
  }
  Items->EndUpdate();
}

// Takes the marker index from the text after the last bar. Gives -1 for a line outside the list,
// which callers must check; text that is no number gives 0.
int32_t TCutterForm::ListLineToMarker(int32_t Line) {
  if (Line < 0 || Line >= MarkerListBox->Items()->Count()) return -1;
  const std::string& S = MarkerListBox->Items()->Strings(Line);
  const size_t Bar = S.rfind('|');
  return StrToIntDef(Bar == std::string::npos ? S : S.substr(Bar + 1), 0);
}

int32_t TCutterForm::MarkerToListLine(int32_t Index) {
  if (CueMarkers->Count() == 0 || Index < 0 || Index >= CueMarkers->Count()) return 0;
  int32_t Line = Index;
  for (int32_t I = 0; I < CueMarkers->Count(); ++I) {
    if (int32_t(CueMarkers->GetMarker(I).NextID) <= 0) continue;
    const int32_t J = CueMarkers->IndexOfLinked(I);
    if (J >= 0 && J <= Index && J > I) --Line;
  }
  return Line;
}

void TCutterForm::SelectCueLineAt(int32_t Pos) {
  if (MarkerListBox->Items()->Count() == 0) return;
  int32_t Last = -1;
  for (int32_t I = 0; I < CueMarkers->Count() && CueMarkers->GetMarker(I).Offset <= Pos; ++I) Last = I;
  MarkerListBox->SetItemIndex(Last >= 0 ? MarkerToListLine(Last) : 0);
}

void TCutterForm::CueMarkersChange(TObject*) {
  for (TMMCustomMarkerPanel* P : MarkerPanels()) P->Invalidate();
  ScrollPanel->Invalidate();
  RebuildCueList();
  // The rebuild cleared the items, so a line is selected anew: that of the marker under the mouse
  // pointer's horizontal position on the cue strip, or else the first.
  POINT C{0, 0};
  GetCursorPos(&C);
  const TPoint At = LocatorPanel->ScreenToClient(TPoint{C.x, C.y});
  const int32_t I = CueMarkers->FindMarker(LocatorPanel->PixelToPos(At.x));
  if (MarkerListBox->Items()->Count() > 0) MarkerListBox->SetItemIndex(I >= 0 ? MarkerToListLine(I) : 0);
  Modified = true;
}

void TCutterForm::CutRegionsChange(TObject*) {
  CutterView->Invalidate();
  FullView->Invalidate();
  Modified = true;
}

// Toggles the title's cue point: a marker already chosen is cleared, leaving none, while any other
// becomes the only one. Colour and Tag are written straight into the records, so the list and
// panels are refreshed here.
void TCutterForm::SetSelectedCue(int32_t Marker) {
  if (Marker < 0 || Marker >= CueMarkers->Count()) return;
  TMarkerRecord& M = CueMarkers->GetMarker(Marker);
  if (M.Tag != 0) {
    M.Tag = 0;
    M.Color = uint32_t(CueColor);
  } else {
    for (int32_t I = 0; I < CueMarkers->Count(); ++I) {
      TMarkerRecord& R = CueMarkers->GetMarker(I);
      R.Tag = I == Marker ? 1 : 0;
      R.Color = uint32_t(I == Marker ? ActiveCueColor : CueColor);
    }
  }
  // RebuildCueList clears the items, so scroll position and selection are saved around it. They
  // stay valid because the number of lines doesn't change here.
  const int32_t Top = MarkerListBox->TopIndex(), Current = MarkerListBox->ItemIndex();
  RebuildCueList();
  MarkerListBox->SetTopIndex(Top);
  MarkerListBox->SetItemIndex(Current);
  for (TMMCustomMarkerPanel* P : MarkerPanels()) P->Invalidate();
  Modified = true;
}

// Samples per pixel of the cue strip: the step of the arrow keys and the least distance the menu
// keeps between A and B.
int32_t TCutterForm::PixelSamples() { return LocatorPanel->PixelToPos(1) - LocatorPanel->PixelToPos(0); }

void TCutterForm::MoveLocator(int32_t Pos) {
  // Callers may pass positions beyond either end, as HandleKey does with its steps; they stop at
  // the strip's range.
  Pos = std::clamp(Pos, LocatorPanel->RangeMinX(), LocatorPanel->RangeMaxX());
  KeepVisible(CutterView, Pos, false);
  SetLocatorAll(Pos);
  ApplyPlayRange(LocatorPanel, true);
}

// ---- the list --------------------------------------------------------------------

void TCutterForm::PlayFromMarker(int32_t Marker, int32_t Button) {
  // Marker must be a valid index, since it isn't checked here. The right button plays to the end
  // of the range; another button plays to the linked partner, else to the next cue, else to the
  // end. With unlinked cues at 1000, 5000 and 9000, a left press on the second plays 5000 to 9000.
  const int32_t From = CueMarkers->GetMarker(Marker).Offset;
  int32_t To = LocatorPanel->RangeMaxX();
  if (Button != mbRight) {
    const int32_t J = CueMarkers->IndexOfLinked(Marker);
    if (J >= 0 && J != Marker)
      To = CueMarkers->GetMarker(J).Offset;
    else if (Marker + 1 < CueMarkers->Count())
      To = CueMarkers->GetMarker(Marker + 1).Offset;
  }
  Play(From, To, true);
}

void TCutterForm::MarkerListBoxDrawItem(TWinControl*, int32_t Index, TRect Rect, TOwnerDrawState) {
  TCanvas* C = MarkerListBox->Canvas();
  int32_t SymbolWidth = CueSymbolWidth;
  if (cutterBMPList->GetCount() > 0) {
    TBitmap* Symbol = cutterBMPList->GetBitmap(0);
    SymbolWidth = Symbol->Width();
    Symbol->SetTransparent(true);
    C->Draw(Rect.left, Rect.top + (Rect.bottom - Rect.top - Symbol->Height()) / 2, Symbol);
  }
  TRect Rest = Rect;
  Rest.left += SymbolWidth;
  // The background is filled before the index check, so a line without an item is still erased.
  C->FillRect(Rest);
  if (Index < 0 || Index >= MarkerListBox->Items()->Count()) return;
  const std::string& Line = MarkerListBox->Items()->Strings(Index);
  // Only the first two fields are drawn. Without a second bar Bar2 is npos, and substr then takes
  // the rest of the line.
  const size_t Bar1 = Line.find('|'), Bar2 = Line.find('|', Bar1 == std::string::npos ? Bar1 : Bar1 + 1);
  const std::string Name = Line.substr(0, Bar1);
  const std::string Time = Bar1 == std::string::npos ? "" : Line.substr(Bar1 + 1, Bar2 - Bar1 - 1);
  SetBkMode(C->Handle(), TRANSPARENT);
  // The name column is 60 pixels wide and starts 16 after the symbol: with a 13 pixel symbol it
  // runs from 29 to 89, and the time begins at 89.
  RECT R{Rest.left + 16, Rect.top, Rest.left + 16 + 60, Rect.bottom};
  DrawText(C->Handle(), Name.c_str(), -1, &R, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_LEFT);
  R = RECT{R.right, Rect.top, Rect.right, Rect.bottom};
  DrawText(C->Handle(), Time.c_str(), -1, &R, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_LEFT);
  const int32_t M = ListLineToMarker(Index);
  // A dot at the right edge marks the title's cue point.
  if (M >= 0 && M < CueMarkers->Count() && CueMarkers->GetMarker(M).Tag != 0) {
    const int32_t Mid = (Rect.top + Rect.bottom) / 2;
    C->Brush()->SetColor(ListPlayedColor);
    C->Pen()->SetColor(ListPlayedColor);
    C->Ellipse(Rect.right - 7, Mid - 2, Rect.right - 2, Mid + 3);
  }
}

void TCutterForm::MarkerListBoxClick(TObject*) {
  const int32_t M = ListLineToMarker(MarkerListBox->ItemIndex());
  if (M < 0 || M >= CueMarkers->Count()) return;
  const int32_t Pos = CueMarkers->GetMarker(M).Offset;
  FListClicking = true;
  // During playback a click only brings the cue into view; the locator belongs to the playback
  // then.
  if (!Playing()) {
    SetLocatorAll(Pos);
    ApplyPlayRange(LocatorPanel, true);
  }
  KeepVisible(CutterView, Pos, false);
  FListClicking = false;
}

// A press selects by position: anywhere on a line it moves the locator to the cue while the play
// button is up, and in the symbol column it also starts or stops playback. A press below the last
// line yields no marker and ends at the check.
void TCutterForm::MarkerListBoxMouseDown(TObject*, TMouseButton Button, TShiftState, int32_t X, int32_t Y) {
  const int32_t Line = MarkerListBox->ItemAtPos(TPoint{X, Y}, true);
  const int32_t M = ListLineToMarker(Line);
  if (M < 0 || M >= CueMarkers->Count()) return;
  const int32_t Pos = CueMarkers->GetMarker(M).Offset;
  FListClicking = true;
  if (!btnPlay->Down()) {
    SetLocatorAll(Pos);
    ApplyPlayRange(LocatorPanel, true);
    KeepVisible(CutterView, Pos, true);
  }
  FListClicking = false;
  if (!btnPlay->Enabled() || X >= CueSymbolWidth) return;
  if (Playing()) {
    btnStopClick(this);
  } else {
    PlayFromMarker(M, Button);
    // The right press that starts playback opens no menu.
    if (Button == mbRight) FMenuBlocked = true;
  }
}

void TCutterForm::MarkerListBoxMouseUp(TObject*, TMouseButton, TShiftState, int32_t, int32_t) {
  // The menu is held back for the release of a right press that started playback. MarkerTimer then
  // lifts the block, so later right clicks open the menu again.
  MarkerPopup->SetAutoPopup(!FMenuBlocked);
  MarkerTimer->SetEnabled(true);
}

void TCutterForm::MarkerTimerTimer(TObject*) {
  // Disabled first, so the timer fires once for each release.
  MarkerTimer->SetEnabled(false);
  FMenuBlocked = false;
  MarkerPopup->SetAutoPopup(true);
}

// Plays from the cue to marker B, unlike a press on the symbol, which may end at the next cue.
void TCutterForm::MarkerListBoxDblClick(TObject*) {
  const int32_t M = ListLineToMarker(MarkerListBox->ItemIndex());
  if (M < 0 || M >= CueMarkers->Count()) return;
  const int32_t Pos = CueMarkers->GetMarker(M).Offset;
  SetLocatorAll(Pos);
  ApplyPlayRange(LocatorPanel, true);
  KeepVisible(CutterView, Pos, true);
  POINT C{0, 0};
  GetCursorPos(&C);
  // The event carries no coordinates, so the pointer is asked. The symbol column is left out
  // because MarkerListBoxMouseDown already toggles playback there.
  if (!btnPlay->Enabled() || MarkerListBox->ScreenToClient(TPoint{C.x, C.y}).x < CueSymbolWidth) return;
  if (Playing())
    btnStopClick(this);
  else
    Play(Pos, LocatorPanel->MarkerB(), true);
}

// ---- the context menu ------------------------------------------------------------

void TCutterForm::PrepareMarkerPopup(bool FromList, int32_t X, int32_t Line) {
  // Stores the position and marker that the menu's handlers use later, so it must run before any
  // of them. From the list, a new cue would go to the locator; from the strip, to the clicked
  // pixel.
  if (FromList) {
    FPopupPos = LocatorPanel->Locator();
    FPopupMarker = ListLineToMarker(Line);
  } else {
    FPopupPos = LocatorPanel->PixelToPos(X);
    FPopupMarker = LocatorPanel->MarkerAtPos(X);
  }
  MarkerSep->SetVisible(!FromList);
  // A and B can only be set from the strip, and each only on its own side of the other, which
  // keeps A before B.
  SetAMarker1->SetVisible(!FromList && FPopupPos < LocatorPanel->MarkerB());
  SetBMarker1->SetVisible(!FromList && LocatorPanel->MarkerA() < FPopupPos);
  const bool OnMarker = FPopupMarker >= 0 && FPopupMarker < CueMarkers->Count();
  // With -1 stored, SetSelectedCue and DeleteCuePoint do nothing.
  if (!OnMarker) FPopupMarker = -1;
  AddMarker1->SetVisible(!OnMarker);
  SetCuePoint1->SetVisible(OnMarker);
  DelCuePoint1->SetVisible(OnMarker);
  SetCuePoint1->SetChecked(OnMarker && CueMarkers->GetMarker(FPopupMarker).Tag != 0);
}

void TCutterForm::MarkerPopupPopup(TObject*) {
  // The popup point is in screen coordinates, so each branch converts it to its own control first.
  const TPoint At = MarkerPopup->PopupPoint();
  if (MarkerPopup->PopupComponent() == MarkerListBox)
    PrepareMarkerPopup(true, 0, MarkerListBox->ItemAtPos(MarkerListBox->ScreenToClient(At), true));
  else
    PrepareMarkerPopup(false, LocatorPanel->ScreenToClient(At).x, -1);
}

void TCutterForm::SetCuePoint1Click(TObject*) { SetSelectedCue(FPopupMarker); }
void TCutterForm::AddMarker1Click(TObject*) { AddCuePoint(FPopupPos); }
void TCutterForm::DelCuePoint1Click(TObject*) { DeleteCuePoint(FPopupMarker); }

void TCutterForm::SetAMarker1Click(TObject*) {
  // A stays at least one pixel before B: at 100 samples per pixel and B at 5000, a click at 4950
  // sets A to 4900.
  SetMarkerAAll(std::min(FPopupPos, LocatorPanel->MarkerB() - PixelSamples()));
  ApplyPlayRange(LocatorPanel, true);
  // Ends the change the way a finished drag on the strip does.
  PanelTrackEnd(LocatorPanel);
  Modified = true;
}

void TCutterForm::SetBMarker1Click(TObject*) {
  // The mirror of the A case: with A at 5000 and 100 samples per pixel, a click at 5050 sets B to
  // 5100.
  SetMarkerBAll(std::max(FPopupPos, LocatorPanel->MarkerA() + PixelSamples()));
  ApplyPlayRange(LocatorPanel, true);
  PanelTrackEnd(LocatorPanel);
  Modified = true;
}

// Both buttons go through HandleKey, so they act on the locator and the selected line just as the
// keys do.
void TCutterForm::btnAddCueClick(TObject*) { HandleKey(VK_RETURN); }
void TCutterForm::btnDeleteCueClick(TObject*) { HandleKey(VK_DELETE); }

void TCutterForm::btnSetCuePointClick(TObject*) { SetSelectedCue(ListLineToMarker(MarkerListBox->ItemIndex())); }

// ---- keys ------------------------------------------------------------------------

bool TCutterForm::HandleKey(WORD Key) {
  // The result says whether the key is used up: FormKeyDown zeroes it on true. While the gauge
  // shows, Esc cancels the running job and leaves the window open; only otherwise does it close.
  if (Key == VK_ESCAPE || Key == VK_CANCEL) {
    if (FGaugeShows) {
      RequestCancel();
      return false;
    }
    Close();
    return false;
  }
  if (Key == VK_F1 || Key == CutterKeyHelp) {
    if (ShowHelp) ShowHelp();
    return false;
  }
  if (Key == VK_SPACE || Key == 4) {
    if (btnPlay->Down())
      btnStopClick(this);
    else if (btnPlay->Enabled())
      btnPlayClick(this);
    return true;
  }
  // This stands before the play check below, so cues can be set at the moving locator during
  // playback.
  if (Key == VK_RETURN || Key == VK_INSERT) {
    AddCuePoint(LocatorPanel->Locator());
    return true;
  }
  if (Key == VK_DELETE) {
    const int32_t Line = MarkerListBox->ItemIndex();
    if (Line >= 0) DeleteCuePoint(ListLineToMarker(Line));
    return true;
  }
  if (Key >= CutterKeyNumpad1 && Key <= CutterKeyNumpad9) {
    const int32_t Line = Key - CutterKeyNumpad1;
    if (MarkerListBox->Items()->Count() > Line) {
      const int32_t M = ListLineToMarker(Line);
      if (M >= 0 && M < CueMarkers->Count()) {
        const int32_t Pos = CueMarkers->GetMarker(M).Offset;
        if (Playing()) {
          RestartAt(Pos);
        } else {
          // Stopped, the locator must move first, so that playback is started with it at the cue.
          MoveLocator(Pos);
          btnPlayClick(this);
        }
      }
    }
    return true;
  }
  // From here on the keys move the locator, which is barred while the play button is down. Only
  // Backspace works then, restarting from the start position.
  if (btnPlay->Down()) {
    if (Key != VK_BACK) return false;
    if (Playing()) RestartAt(StartPosition());
    return true;
  }
  const int32_t W = PixelSamples(), L = LocatorPanel->Locator();
  switch (Key) {
    case VK_BACK: MoveLocator(LocatorPanel->MarkerA()); return true;
    // Page Up goes forward and Page Down back, by ten pixels: at 50 samples per pixel, Page Up
    // moves the locator from 10000 to 10500.
    case VK_PRIOR: MoveLocator(L + 10 * W); return true;
    case VK_NEXT: MoveLocator(L - 10 * W); return true;
    case VK_END: MoveLocator(LocatorPanel->RangeMaxX()); return true;
    case VK_HOME: MoveLocator(LocatorPanel->RangeMinX()); return true;
    case VK_LEFT: MoveLocator(L - W); return true;
    case VK_RIGHT: MoveLocator(L + W); return true;
    default: return false;
  }
}

void TCutterForm::FormKeyDown(TObject*, WORD& Key, TShiftState) {
  if (HandleKey(Key)) {
    // A zeroed key gets no further handling, so Space or Enter doesn't also press a focused button
    // through its key-down message.
    Key = 0;
    FKeyUsed = true;
  }
}

void TCutterForm::FormKeyUp(TObject*, WORD&, TShiftState) { FKeyUsed = false; }
