/*
 * Extends an outline with its own row drawing, file drops and a wheel path. A wheel turn arrives
 * as WM_MOUSEWHEEL or as the wheel driver's message; both go through DoMouseWheelMsg, which sends
 * the control CM_MOUSEWHEEL, and that comes back through WndProc to DoMouseWheel and the events. A
 * turn that is not handled goes on to the parent. DrawCell paints one row in layers: background,
 * tree lines, pictures, selection, text, focus frame.
 */
#include "controls/MMGroups.h"

#include "controls/MMMouse.h"
#include "win/ShellApi.h"

MM_IMPLEMENT_CLASS(TMMGroupList)

namespace {

constexpr const char* SeparatorMark = "AB--------AB";

// The shift state as the wheel's control message carries it in its low word.
WPARAM WheelParam(TShiftState Shift, WPARAM WParam) {
  // The high word, the wheel delta, is kept; the low word becomes the shift state's own bits,
  // which the CM_MOUSEWHEEL branch reads back with FromBits.
  return MAKEWPARAM(WORD(Shift.Bits()), HIWORD(uintptr_t(WParam)));
}

// The signed casts keep points left of or above the primary screen negative: a word of 0xFFF6 is
// -10, not 65526.
TPoint PointOf(LPARAM L) { return TPoint{int16_t(LOWORD(uintptr_t(L))), int16_t(HIWORD(uintptr_t(L)))}; }

}  // namespace

TMMGroupList::TMMGroupList(TComponent* AOwner) : TOutline(AOwner) {}

void TMMGroupList::SetFocusRect(bool Value) {
  TOutlineOptions o = Options();
  if (Value)
    o.Include(ooDrawFocusRect);
  else
    o.Exclude(ooDrawFocusRect);
  SetOptions(o);
}

void TMMGroupList::SetColorField(TColor& Field, TColor Value) {
  if (Field == Value) return;
  Field = Value;
  Invalidate();
}

void TMMGroupList::SetDragAccept(bool Value) {
  if (FDragAccept == Value) return;
  FDragAccept = Value;
  // Without a window only the flag is stored, because asking for Handle would create one;
  // CreateWnd applies the flag later.
  if (!ComponentState().Contains(csDesigning) && HandleAllocated()) DragAcceptFiles(Handle(), Value ? TRUE : FALSE);
}

void TMMGroupList::CreateWnd() {
  TOutline::CreateWnd();
  // A window made again accepts files as the one before did.
  if (FDragAccept && !ComponentState().Contains(csDesigning)) DragAcceptFiles(FHandle, TRUE);
}

void TMMGroupList::SetHighLightIndex(int32_t Value) {
  if (FHighLightIndex == Value) return;
  FHighLightIndex = Value;
  Invalidate();
}

void TMMGroupList::WndProc(TMessage& M) {
  MMMouse::TMouse* mouse = MMMouse::Mouse;
  // A RollMessage of 0 has to be ruled out first, since it would match WM_NULL.
  if (mouse && mouse->RollMessage && M.Msg == mouse->RollMessage) {
    // The wheel driver's roll: the shift from the keyboard as it is now.
    TShiftState shift = MMRollShiftState();
    // The driver's message carries the delta in the low word, so it is moved to the high word,
    // where WheelParam expects it.
    M.Result = DoMouseWheelMsg(shift, MAKEWPARAM(0, LOWORD(uintptr_t(M.WParam))), M.LParam);
    return;
  }
  switch (M.Msg) {
    case WM_DROPFILES:
      MMDropFiles(this, reinterpret_cast<HDROP>(M.WParam), OnStartDrop, OnFileDrop, OnStopDrop);
      M.Result = 0;
      return;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      TOutline::WndProc(M);
      // One event serves both gaining and losing the focus, and is raised after the outline has
      // dealt with the message.
      DoFocusChanged();
      return;
    case WM_MOUSEWHEEL: {
      // The wheel notification ran here already: the window's default takes the rest
      // (the control layer's own wheel path would notify a second time).
      LRESULT r = DoMouseWheelMsg(KeysToShiftState(LOWORD(uintptr_t(M.WParam))), M.WParam, M.LParam);
      if (r == 0)
        DefaultHandler(M);
      else
        M.Result = r;
      return;
    }
    case CM_MOUSEWHEEL: {
      M.Result = 0;
      TShiftState shift = TShiftState::FromBits(LOWORD(uintptr_t(M.WParam)));
      if (DoMouseWheel(shift, int16_t(HIWORD(uintptr_t(M.WParam))), PointOf(M.LParam)))
        M.Result = 1;
      else if (Parent())
        M.Result = Parent()->Perform(CM_MOUSEWHEEL, M.WParam, M.LParam);
      return;
    }
  }
  TOutline::WndProc(M);
}

LRESULT TMMGroupList::DoMouseWheelMsg(TShiftState Shift, WPARAM WParam, LPARAM LParam) {
  return Perform(CM_MOUSEWHEEL, WheelParam(Shift, WParam), LParam);
}

bool TMMGroupList::DoMouseWheel(TShiftState Shift, int32_t WheelDelta, TPoint MousePos) {
  bool handled = false;
  if (OnMouseWheel) OnMouseWheel(this, Shift, WheelDelta, MousePos, handled);
  if (handled) return true;
  // Whole notches of 120 become steps; the rest waits for the next turn.
  int64_t acc = int64_t(WheelAccumulator) + WheelDelta;
  while (acc >= 120 || acc <= -120) {
    bool down = acc < 0;
    acc = down ? acc + 120 : acc - 120;
    handled = down ? DoMouseWheelDown(Shift, MousePos) : DoMouseWheelUp(Shift, MousePos);
  }
  WheelAccumulator = int32_t(acc);
  return handled;
}

bool TMMGroupList::DoMouseWheelDown(TShiftState Shift, TPoint MousePos) {
  bool handled = false;
  if (OnMouseWheelDown) OnMouseWheelDown(this, Shift, MousePos, handled);
  return handled;
}

bool TMMGroupList::DoMouseWheelUp(TShiftState Shift, TPoint MousePos) {
  bool handled = false;
  if (OnMouseWheelUp) OnMouseWheelUp(this, Shift, MousePos, handled);
  return handled;
}

void TMMGroupList::DoFocusChanged() {
  if (OnFocusChanged) OnFocusChanged(this);
}

void TMMGroupList::DrawFocusFrame(const TRect& R) {
  TCanvas* c = Canvas();
  c->Pen()->SetColor(FFocusColor);
  c->Pen()->SetStyle(psDot);
  c->Brush()->SetStyle(bsClear);
  // The clear brush makes this an outline only, so the row already drawn stays visible inside the
  // frame.
  c->Rectangle(R);
  c->Pen()->SetStyle(psSolid);
  c->Brush()->SetStyle(bsSolid);
}

void TMMGroupList::DrawCell(int32_t, int32_t ARow, const TRect& ARect, TGridDrawState AState) {
  if (GetUpdateCount() >= 1) return;
  TCanvas* c = Canvas();
  if (Model().Root()->ChildCount() == 0) {
    c->Brush()->SetColor(Color());
    c->FillRect(ARect);
    return;
  }
  bool selected = ARow == Row();
  bool focused = Focused();
  if (Style() == otOwnerDraw && OnDrawItem) {
    if (selected && focused) {
      OnDrawItem(this, ARow, ARect, TOwnerDrawState{odSelected, odFocused});
      if (FocusRect()) DrawFocusFrame(ARect);
    } else {
      OnDrawItem(this, ARow, ARect, selected ? TOwnerDrawState{odSelected} : TOwnerDrawState{});
    }
    return;
  }
  (void)AState;
  TOutlineNode* node = RowNode(ARow);
  if (!node) return;
  c->Font()->Assign(Font());
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(Color());
  c->FillRect(ARect);
  if (selected) {
    c->Brush()->SetColor(FSelectedColor);
    c->Font()->SetColor(FSelectedFontColor);
  }
  // Comes after the selection colours, so a highlighted item keeps this font colour even when it
  // is also selected.
  if (node->Index() == FHighLightIndex) c->Font()->SetColor(FHighLightFontColor);
  TNodeLayout l = Layout(node, ARect.left);
  if (l.Tree) DrawTreeLines(node, ARect, FTreeColor);
  // A negative column in the layout means that the row has no such part.
  if (l.PlusMinus >= 0) DrawPicture(node->Expanded() ? PictureMinus() : PicturePlus(), l.PlusMinus, ARect);
  if (l.Picture >= 0) {
    // An empty group without data looks like a folder in the picture styles.
    TBitmap* picture = NodePicture(node);
    if (!node->HasItems() && !node->Data() && OutlineStyle() != osPlusMinusPictureText) picture = PictureClosed();
    DrawPicture(picture, l.Picture, ARect);
  }
  std::string text = node->Text();
  if (text.find(SeparatorMark) != std::string::npos) text.clear();
  // Separators and empty texts leave before the selection bar and the focus frame, so a selected
  // one shows neither.
  if (text.empty()) return;
  // The bar starts at the layout's Box column; what lies left of it keeps the control's own
  // background.
  if (selected) c->FillRect(TRect{l.Box, ARect.top, ARect.right, ARect.bottom});
  c->Brush()->SetStyle(bsClear);
  RECT r{l.Text, ARect.top, ARect.right, ARect.bottom};
  DrawText(c->Handle(), text.c_str(), int32_t(text.size()), &r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  c->Brush()->SetStyle(bsSolid);
  if (selected && focused && FocusRect()) DrawFocusFrame(TRect{l.Focus, ARect.top, ARect.right, ARect.bottom});
}
