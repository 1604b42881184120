#include "vcl/Menus.h"

#include <algorithm>
#include <functional>

#include "vcl/Forms.h"

MM_IMPLEMENT_CLASS(TMenuItem)
MM_IMPLEMENT_CLASS(TMenu)
MM_IMPLEMENT_CLASS(TPopupMenu)
MM_IMPLEMENT_CLASS(TCoolMenuItem)
MM_IMPLEMENT_CLASS(TCoolMenu)

// ---------------------------------------------------------------------------------
// Items.

TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner) {}

TMenuItem::~TMenuItem() {
  while (!FItems.empty()) {
    TMenuItem* Item = FItems.back();
    FItems.pop_back();
    Item->FParent = nullptr;
    delete Item;
  }
  if (FParent) FParent->Remove(this);
}

void TMenuItem::Add(TMenuItem* Item) {
  if (!Item || Item->FParent == this) return;
  if (Item->FParent) Item->FParent->Remove(Item);
  Item->FParent = this;
  FItems.push_back(Item);
}

void TMenuItem::Remove(TMenuItem* Item) {
  auto It = std::find(FItems.begin(), FItems.end(), Item);
  if (It == FItems.end()) return;
  FItems.erase(It);
  Item->FParent = nullptr;
}

void TMenuItem::SetChecked(bool Value) {
  FChecked = Value;
  if (!Value || !FRadioItem || !FParent) return;
  for (TMenuItem* Sibling : FParent->FItems)
    if (Sibling != this && Sibling->FRadioItem && Sibling->FGroupIndex == FGroupIndex) Sibling->FChecked = false;
}

void TMenuItem::Click() {
  if (FEnabled && OnClick) OnClick(this);
}

TMenu::TMenu(TComponent* AOwner) : TComponent(AOwner), FItems(new TMenuItem(nullptr)) {}

TMenu::~TMenu() { delete FItems; }

// ---------------------------------------------------------------------------------
// The menu's window.

namespace {

constexpr int32_t ItemHeight = 19;
constexpr int32_t LineHeight = 8;
constexpr int32_t TextIndent = 20;

class TPopupWindow : public TCustomControl {
 public:
  // Owner: the menu window whose item opened this one as its submenu (none for the menu).
  explicit TPopupWindow(TMenuItem* Root, TPopupWindow* Owner = nullptr)
      : TCustomControl(nullptr), FRoot(Root), FOwner(Owner) {
    FVisible = false;
    FColor = clMenu;
    FParentColor = false;
    FParentFont = false;
    for (int32_t I = 0; I < Root->Count(); ++I)
      if (Root->Items(I)->Visible() && !MenuItemCollapsed(Root->Items(I))) FShown.push_back(Root->Items(I));
  }

  // Places the window with its corner at a screen point, kept on the screen; where it
  // would pass the screen's right edge it ends at FlipRight instead, when that is given.
  void Place(int32_t X, int32_t Y, int32_t FlipRight = -1) {
    int32_t W = 60, H = 2;
    HDC DC = CreateCompatibleDC(nullptr);
    HGDIOBJ Old = SelectObject(DC, FFont->Handle());
    for (TMenuItem* Item : FShown) {
      SIZE Extent{};
      const auto* Cool = dynamic_cast<const TCoolMenuItem*>(Item);
      // The expand mark needs no room of its own.
      const std::string Text = IsExpandMark(Cool) ? "" : Item->Caption();
      SelectObject(DC, (Cool ? Cool->Font() : FFont)->Handle());
      GetTextExtentPoint32(DC, Text.c_str(), int32_t(Text.size()), &Extent);
      W = std::max(W, int32_t(Extent.cx) + CaptionIndent(Item) + TextIndent + 2);
      H += Item->IsLine() ? LineHeight : ItemHeight;
    }
    SelectObject(DC, Old);
    DeleteDC(DC);
    if (X + W > Screen->Width() && FlipRight >= 0) X = FlipRight - W;
    X = std::max(0, std::min(X, Screen->Width() - W));
    Y = std::max(0, std::min(Y, Screen->Height() - H));
    SetBounds(X, Y, W, H);
  }

  void Open() {
    FVisible = true;
    HandleNeeded();
    // Shown without taking the activation; its keys come to it as its own window's.
    SetWindowPos(FHandle, HWND_TOPMOST, Left(), Top(), Width(), Height(), SWP_SHOWWINDOW | SWP_NOACTIVATE);
    // The menu holds the pointer for its submenus too.
    if (!FOwner) ::SetCapture(FHandle);
    Invalidate();
  }

  ~TPopupWindow() override {
    if (FPending >= 0 && FHandle) ::KillTimer(FHandle, SwitchTimer);
  }

  bool Done() const { return FDone; }
  TMenuItem* Chosen() const { return FChosen; }

 protected:
  void CreateParams(TCreateParams& Params) override {
    TCustomControl::CreateParams(Params);
    Params.Style = WS_POPUP;
    Params.ExStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
    Params.WndParent = nullptr;
  }

  void Paint() override {
    TRect R = ClientRect();
    FCanvas->Brush()->SetStyle(bsSolid);
    FCanvas->Brush()->SetColor(clMenu);
    FCanvas->FillRect(R);
    Frame3D(FCanvas, R, clBtnHighlight, clBtnShadow, 1);
    FCanvas->Font()->Assign(FFont);
    int32_t Y = 1;
    for (size_t I = 0; I < FShown.size(); ++I) {
      TMenuItem* Item = FShown[I];
      if (Item->IsLine()) {
        TRect L{2, Y + LineHeight / 2 - 1, Width() - 2, Y + LineHeight / 2};
        Frame3D(FCanvas, L, clBtnShadow, clBtnHighlight, 1);
        Y += LineHeight;
        continue;
      }
      const TRect Row{1, Y, Width() - 1, Y + ItemHeight};
      const bool Hot = int32_t(I) == FHot && Item->Enabled();
      // A cool item draws in its own look.
      const auto* Cool = dynamic_cast<const TCoolMenuItem*>(Item);
      FCanvas->Font()->Assign(Cool ? Cool->Font() : FFont);
      FCanvas->Brush()->SetColor(Cool ? Cool->Look.NormColor : (Hot ? clHighlight : clMenu));
      FCanvas->FillRect(Row);
      if (Cool && Hot) {
        TRect Bar = Row;
        if (!(Cool->Look.Options & omDrawBarIfNeeded)) Bar.left += TextIndent;
        FCanvas->Brush()->SetColor(Cool->Look.SelColor);
        FCanvas->FillRect(Bar);
      }
      if (Cool) DrawCoolBevel(*Cool, Row, Hot);
      FCanvas->Brush()->SetStyle(bsClear);
      const TColor TextColor = Cool ? (Hot ? Cool->Look.SelTextColor : Cool->Font()->Color()) : clMenuText;
      FCanvas->Font()->SetColor(!Item->Enabled() ? clGrayText : Hot && !Cool ? clHighlightText : TextColor);
      if (Cool) DrawPicture(*Cool, Row);
      RECT Text{Row.left + CaptionIndent(Item), Row.top, Row.right - 4, Row.bottom};
      const int32_t Align = Cool ? Cool->Look.TextAlign : 0;
      const UINT Horizontal = Align == 1 ? DT_RIGHT : Align == 2 ? DT_CENTER : DT_LEFT;
      const std::string Caption = Item->Caption();
      if (IsExpandMark(Cool))
        DrawExpandMark(Row, FCanvas->Font()->Color());
      else
        DrawText(FCanvas->Handle(), Caption.c_str(), int32_t(Caption.size()), &Text,
                 Horizontal | DT_SINGLELINE | DT_VCENTER);
      if (HasSubmenu(Item)) {
        RECT Arrow{Row.right - TextIndent, Row.top, Row.right - 4, Row.bottom};
        DrawText(FCanvas->Handle(), ">", 1, &Arrow, DT_RIGHT | DT_SINGLELINE | DT_VCENTER);
      }
      if (Item->Checked() && Item->RadioItem()) {
        const int32_t Middle = (Row.top + Row.bottom) / 2;
        FCanvas->Brush()->SetStyle(bsSolid);
        FCanvas->Brush()->SetColor(FCanvas->Font()->Color());
        FCanvas->Pen()->SetColor(FCanvas->Font()->Color());
        FCanvas->Ellipse(Row.left + 6, Middle - 3, Row.left + 12, Middle + 3);
      } else if (Item->Checked()) {
        RECT Mark{Row.left + 4, Row.top, Row.left + TextIndent, Row.bottom};
        DrawText(FCanvas->Handle(), "v", 1, &Mark, DT_LEFT | DT_SINGLELINE | DT_VCENTER);
      }
      FCanvas->Brush()->SetStyle(bsSolid);
      Y += ItemHeight;
    }
  }

  // The picture's box in a row: at the left, centred upright, shrunk to the row's height.
  static TRect PictureBox(const TBitmap* Picture, const TRect& Row) {
    int32_t W = Picture->Width(), H = Picture->Height();
    const int32_t Room = Row.bottom - Row.top - 2;
    if (H > Room) {
      W = std::max(1, W * Room / H);
      H = Room;
    }
    const int32_t Top = Row.top + (Row.bottom - Row.top - H) / 2;
    return TRect{Row.left + 2, Top, Row.left + 2 + W, Top + H};
  }

  // Where the caption starts: at the text column, or past a wider picture.
  static int32_t CaptionIndent(const TMenuItem* Item) {
    const auto* Cool = dynamic_cast<const TCoolMenuItem*>(Item);
    if (!Cool || Cool->Bitmap()->Empty() || IsExpandMark(Cool)) return TextIndent;
    const TRect Box = PictureBox(Cool->Bitmap(), TRect{0, 0, 0, ItemHeight});
    return std::max(TextIndent, Box.right + 4);
  }

  void DrawPicture(const TCoolMenuItem& Item, const TRect& Row) {
    TBitmap* Picture = Item.Bitmap();
    if (Picture->Empty() || IsExpandMark(&Item)) return;
    FCanvas->StretchDraw(PictureBox(Picture, Row), Picture);
  }

  // A cool menu shows its expand item as a mark, whatever its caption says.
  static bool IsExpandMark(const TCoolMenuItem* Item) { return Item && MenuTagHas(Item, MenuTagExpand); }

  // Two down-pointing chevrons, one above the other, in the middle of the row.
  void DrawExpandMark(const TRect& Row, TColor Color) {
    const int32_t X = (Row.left + Row.right - 1) / 2, Y = (Row.top + Row.bottom) / 2 - 4;
    FCanvas->Brush()->SetStyle(bsSolid);
    FCanvas->Brush()->SetColor(Color);
    for (int32_t Chevron = 0; Chevron < 2; ++Chevron)
      for (int32_t I = 0; I < 4; ++I) {
        const int32_t Top = Y + 4 * Chevron + I;
        FCanvas->FillRect(TRect{X - 3 + I, Top, X - 2 + I, Top + 2});
        FCanvas->FillRect(TRect{X + 3 - I, Top, X + 4 - I, Top + 2});
      }
    FCanvas->Brush()->SetStyle(bsClear);
  }

  // The bevel of a cool item: none without a cut, only on the selected item when its
  // options say so.
  void DrawCoolBevel(const TCoolMenuItem& Item, const TRect& Row, bool Hot) {
    const TGlobalParameters& L = Item.Look;
    if (L.BevelStyle == bsBevelNone || ((L.Options & omBevelOnlyIfSel) && !Hot)) return;
    TRect R = Row;
    auto Cut = [&](TCoolBevelCut C) {
      if (C == cbvNone) return;
      Frame3D(FCanvas, R, C == cbvRaised ? clBtnHighlight : clBtnShadow, C == cbvRaised ? clBtnShadow : clBtnHighlight,
              1);
    };
    if (L.BevelStyle == bsBevelOuter || L.BevelStyle == bsBevelBoth) Cut(L.BevelOuter);
    if (L.BevelStyle == bsBevelInner || L.BevelStyle == bsBevelBoth) Cut(L.BevelInner);
  }

  void WndProc(TMessage& M) override {
    switch (M.Msg) {
      case WM_MOUSEMOVE:
      case WM_LBUTTONDOWN:
      case WM_RBUTTONDOWN:
      case WM_LBUTTONDBLCLK:
      case WM_RBUTTONDBLCLK:
      case WM_LBUTTONUP:
      case WM_RBUTTONUP: {
        // The pointer's events go to the menu or submenu window under it.
        const TPoint P = PointOf(M);
        TPopupWindow* Under = nullptr;
        TPoint At{};
        const bool Inside = Root()->Locate(TPoint{P.x + Left(), P.y + Top()}, Under, At);
        if (M.Msg == WM_MOUSEMOVE) {
          if (Inside) Under->Hover(Under->ItemAt(At));
        } else if (M.Msg == WM_LBUTTONUP || M.Msg == WM_RBUTTONUP) {
          if (Inside) Under->Choose(Under->ItemAt(At));
        } else if (!Inside) {
          Close(nullptr);
        }
        return;
      }
      case WM_KEYDOWN: Root()->Deepest()->Key(WORD(M.WParam)); return;
      case WM_TIMER:
        if (M.WParam == SwitchTimer) {
          const int32_t Index = FPending;
          CancelSwitch();
          // Still lit after the wait: the pointer stayed on that item.
          if (Index >= 0 && Index == FHot) SwitchTo(Index);
          return;
        }
        break;
      case WM_CANCELMODE: Close(nullptr); break;
      case WM_CAPTURECHANGED:
        if (reinterpret_cast<HWND>(M.LParam) != FHandle) Close(nullptr);
        break;
      default: break;
    }
    TCustomControl::WndProc(M);
  }

 private:
  static TPoint PointOf(const TMessage& M) {
    return TPoint{int16_t(LOWORD(uintptr_t(M.LParam))), int16_t(HIWORD(uintptr_t(M.LParam)))};
  }

  static bool HasSubmenu(const TMenuItem* Item) {
    for (int32_t I = 0; I < Item->Count(); ++I)
      if (Item->Items(I)->Visible() && !MenuItemCollapsed(Item->Items(I))) return true;
    return false;
  }

  TPopupWindow* Root() { return FOwner ? FOwner->Root() : this; }
  TPopupWindow* Deepest() { return FSub ? FSub->Deepest() : this; }

  // The open window under a screen point, innermost submenu first, and the point in it.
  bool Locate(TPoint S, TPopupWindow*& Under, TPoint& At) {
    for (TPopupWindow* W = Deepest(); W; W = W->FOwner) {
      const TRect R = W->BoundsRect();
      if (PtInRect(&R, S)) {
        Under = W;
        At = TPoint{S.x - W->Left(), S.y - W->Top()};
        return true;
      }
    }
    return false;
  }

  int32_t RowTop(int32_t Index) const {
    int32_t Y = 1;
    for (int32_t I = 0; I < Index; ++I) Y += FShown[size_t(I)]->IsLine() ? LineHeight : ItemHeight;
    return Y;
  }

  bool Selectable(int32_t I) const {
    return I >= 0 && I < int32_t(FShown.size()) && !FShown[size_t(I)]->IsLine() && FShown[size_t(I)]->Enabled();
  }

  // The pointer over an item lights it and opens its submenu, closing another one. With a
  // submenu open, the change waits a moment: the pointer on its way into the submenu may
  // cross a neighbour of its item, and once in the submenu it keeps it open.
  void Hover(int32_t Index) {
    if (FOwner) FOwner->KeepSubmenu();
    if (Index < 0) return;
    SetHot(Index);
    if (FSub && Index != FSubIndex) {
      if (FPending != Index) ::SetTimer(FHandle, SwitchTimer, SwitchDelayMs, nullptr);
      FPending = Index;
      return;
    }
    SwitchTo(Index);
  }

  void SwitchTo(int32_t Index) {
    if (Selectable(Index) && HasSubmenu(FShown[size_t(Index)]))
      OpenSubmenu(Index);
    else
      CloseSubmenu();
  }

  // The pointer came into this window's open submenu: its item stays lit.
  void KeepSubmenu() {
    if (FPending < 0) return;
    CancelSwitch();
    SetHot(FSubIndex);
  }

  void CancelSwitch() {
    if (FPending < 0) return;
    ::KillTimer(FHandle, SwitchTimer);
    FPending = -1;
  }

  // A release over an item chooses it; over an item with a submenu it opens that.
  void Choose(int32_t Index) {
    if (!Selectable(Index)) return;
    if (HasSubmenu(FShown[size_t(Index)]))
      OpenSubmenu(Index);
    else
      Close(FShown[size_t(Index)]);
  }

  void OpenSubmenu(int32_t Index) {
    CancelSwitch();
    if (FSub && FSubIndex == Index) return;
    CloseSubmenu();
    FSub.reset(new TPopupWindow(FShown[size_t(Index)], this));
    FSubIndex = Index;
    FSub->FFont->Assign(FFont);
    FSub->Place(Left() + Width() - 3, Top() + RowTop(Index) - 1, Left() + 3);
    FSub->Open();
  }

  void CloseSubmenu() {
    CancelSwitch();
    FSub.reset();
    FSubIndex = -1;
  }

  int32_t ItemAt(TPoint P) {
    if (P.x < 1 || P.x >= Width() - 1) return -1;
    int32_t Y = 1;
    for (size_t I = 0; I < FShown.size(); ++I) {
      const int32_t H = FShown[I]->IsLine() ? LineHeight : ItemHeight;
      if (P.y >= Y && P.y < Y + H) return FShown[I]->IsLine() ? -1 : int32_t(I);
      Y += H;
    }
    return -1;
  }

  void SetHot(int32_t Index) {
    if (Index == FHot) return;
    FHot = Index;
    Invalidate();
  }

  // Keys reach the innermost open window: Right or Enter opens an item's submenu, Left or
  // Escape closes a submenu (Escape on the menu itself closes it).
  void Key(WORD Code) {
    const int32_t N = int32_t(FShown.size());
    if (Code == VK_ESCAPE || (Code == VK_LEFT && FOwner)) {
      if (FOwner)
        FOwner->CloseSubmenu();  // frees this window
      else
        Close(nullptr);
    } else if (Code == VK_RETURN || Code == VK_RIGHT) {
      if (!Selectable(FHot)) return;
      if (HasSubmenu(FShown[size_t(FHot)])) {
        OpenSubmenu(FHot);
        if (FSub) FSub->Key(VK_DOWN);
      } else if (Code == VK_RETURN) {
        Close(FShown[size_t(FHot)]);
      }
    } else if ((Code == VK_DOWN || Code == VK_UP) && N > 0) {
      const int32_t Step = Code == VK_DOWN ? 1 : -1;
      int32_t I = FHot;
      for (int32_t Tries = 0; Tries < N; ++Tries) {
        I = I < 0 ? (Step > 0 ? 0 : N - 1) : (I + Step + N) % N;
        if (Selectable(I)) {
          SetHot(I);
          break;
        }
      }
    }
  }

  // Ends the whole menu, submenus and all.
  void Close(TMenuItem* Item) {
    TPopupWindow* R = Root();
    if (R->FDone) return;
    R->FDone = true;
    R->FChosen = Item;
  }

  static constexpr UINT_PTR SwitchTimer = 1;
  static constexpr UINT SwitchDelayMs = 400;

  TMenuItem* FRoot;
  TPopupWindow* FOwner;
  TObjectPtr<TPopupWindow> FSub;
  int32_t FSubIndex = -1;
  int32_t FPending = -1;  // the item lit while the open submenu waits to change
  std::vector<TMenuItem*> FShown;
  int32_t FHot = -1;
  bool FDone = false;
  TMenuItem* FChosen = nullptr;
};

}  // namespace

// ---------------------------------------------------------------------------------
// The pop-up menu.

void TPopupMenu::Notification(TComponent* AComponent, TOperation Operation) {
  TMenu::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FPopupComponent) FPopupComponent = nullptr;
}

void TPopupMenu::SetPopupComponent(TComponent* Value) {
  if (Value == FPopupComponent) return;
  if (FPopupComponent) FPopupComponent->RemoveFreeNotification(this);
  FPopupComponent = Value;
  if (Value) Value->FreeNotification(this);
}

void TPopupMenu::Popup(int32_t X, int32_t Y) {
  if (FWindow) return;
  FPopupPoint = TPoint{X, Y};
  if (OnPopup) OnPopup(this);
  TObjectPtr<TPopupWindow> Window(new TPopupWindow(Items()));
  Window->Place(X, Y);
  Window->Open();
  FWindow = Window->Handle();
  const std::function<bool()> Waiting = [&Window] { return !Window->Done(); };
  try {
    while (!Window->Done() && !Application->Terminated()) {
      // The open menu holds the keyboard, whichever window the keys were typed into: a
      // real display delivers them to the focused window, never to the menu's own.
      MSG Key;
      if (PeekMessage(&Key, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
        Key.hwnd = Window->Handle();
        DispatchMessage(&Key);
        continue;
      }
      Application->HandleMessage(Waiting);
    }
  } catch (...) {
    FWindow = nullptr;
    if (GetCapture() == Window->Handle()) ReleaseCapture();
    throw;
  }
  FWindow = nullptr;
  if (GetCapture() == Window->Handle()) ReleaseCapture();
  TMenuItem* Chosen = Window->Chosen();
  Window.reset();
  if (Chosen) Chosen->Click();
}

// ---------------------------------------------------------------------------------
// The cool menu pack.

TCoolMenuItem::TCoolMenuItem(TComponent* AOwner) : TMenuItem(AOwner), FFont(new TFont()), FBitmap(new TBitmap()) {
  FFont->SetColor(clMenuText);
}

TCoolMenuItem::~TCoolMenuItem() {
  delete FBitmap;
  delete FFont;
}

void TCoolMenuItem::ApplyParameters(const TGlobalParameters& P, uint32_t Mask) {
  if ((Mask & gpFont) && P.Font) FFont->Assign(P.Font);
  if (Mask & gpNormColor) Look.NormColor = P.NormColor;
  if (Mask & gpSelColor) {
    Look.SelColor = P.SelColor;
    Look.SelTextColor = P.SelTextColor;
  }
  if (Mask & gpTrColor) Look.TrColor = P.TrColor;
  if (Mask & gpImageSize) Look.ImageSize = P.ImageSize;
  if (Mask & gpTextAlign) Look.TextAlign = P.TextAlign;
  if (Mask & gpImageIndex) Look.ImageIndex = P.ImageIndex;
  if (Mask & gpOptions) Look.Options = P.Options;
  if (Mask & gpShadow) Look.Shadow = P.Shadow;
  if (Mask & gpSeparatorText) Look.SeparatorText = P.SeparatorText;
  if (Mask & gpBevelInner) Look.BevelInner = P.BevelInner;
  if (Mask & gpBevelOuter) Look.BevelOuter = P.BevelOuter;
  if (Mask & gpBevelStyle) Look.BevelStyle = P.BevelStyle;
  if (Mask & gpBevelType) Look.BevelType = P.BevelType;
}

namespace {
void ApplyCoolLook(TMenuItem* Item, const TGlobalParameters& P, uint32_t Mask) {
  for (int32_t I = 0; I < Item->Count(); ++I) {
    TMenuItem* Child = Item->Items(I);
    if (auto* Cool = dynamic_cast<TCoolMenuItem*>(Child)) Cool->ApplyParameters(P, Mask);
    ApplyCoolLook(Child, P, Mask);
  }
}
}  // namespace

void TCoolMenu::SetGlobalParameters(const TGlobalParameters& Params, uint32_t Mask) {
  ApplyCoolLook(Items(), Params, Mask);
}
