// The lists' scroll controls: a skinned slider at the right edge of each list box,
// between its up and down buttons, and one slider beside the trees. A slider's position
// is its list's top line; moving it scrolls the list, and the list's scrolling moves it.
#include <algorithm>

#include "controls/MMBmpBtn.h"
#include "controls/MMCtrl.h"
#include "controls/MMGroups.h"
#include "controls/MMLstBox.h"
#include "lists/ListsPane.h"
#include "skins/Skins.h"
#include "vcl/Forms.h"
#include "vcl/Graphics.h"

namespace {

// The names of each list's slider and its up and down buttons (the trees' slider has none).
struct TScrollNames {
  const char* Slider;
  const char* Up;
  const char* Down;
};
constexpr TScrollNames ScrollNames[4] = {
    {"SliderPlayList1", "btnListScrollA1", "btnListScrollA2"},
    {"SliderPlayList2", "btnListScrollB1", "btnListScrollB2"},
    {"SliderRipperList", "btnListScrollC1", "btnListScrollC2"},
    {"SliderFileList", "btnListScroll1", "btnListScroll2"},
};
constexpr int32_t ScrollWidth = 12;
constexpr int32_t ScrollButtonHeight = 12;
// The slot of the trees' slider.
constexpr size_t TreeSlot = 4;

TMMBitmapSlider* MakeSlider(TComponent* Owner, TWinControl* Parent, const char* Name, int32_t Tag, int32_t Left,
                            int32_t Top, int32_t Height) {
  auto* S = new TMMBitmapSlider(Owner);
  S->SetName(Name);
  S->SetParent(Parent);
  S->SetTag(Tag);
  S->SetOrientation(orVertical);
  // The list's first line at the top.
  S->SetZeroPosition(zpTopRight);
  S->SetRange(0, 0);
  S->SetBounds(Left, Top, ScrollWidth, Height);
  return S;
}

}  // namespace

void TListsPane::MakeScrollControls(int32_t UpGlyph, int32_t DownGlyph) {
  for (int32_t I = 0; I < 4; ++I) {
    TMMListBox* B = FBoxes[size_t(I)];
    if (!B) continue;
    TWinControl* Parent = B->Parent();
    const int32_t X = B->Left() + B->Width(), Top = B->Top(), Bottom = B->Top() + B->Height();
    FSliders[size_t(I)] = MakeSlider(&FWindow, Parent, ScrollNames[I].Slider, I, X, Top + ScrollButtonHeight,
                                     std::max(0, Bottom - Top - 2 * ScrollButtonHeight));
    FSliders[size_t(I)]->OnChange = TNotifyEvent(this, &TListsPane::ListSliderChange);
    FSliders[size_t(I)]->OnGetBackground = TMMGetBackGround(this, &TListsPane::ListSliderBackground);
    // The keys may scroll the list: its slider follows after the list's own handling.
    FListKeyUp[size_t(I)] = B->OnKeyUp;
    B->OnKeyUp = TKeyEvent(this, &TListsPane::ListKeyUp);
    for (int32_t Down = 0; Down < 2; ++Down) {
      auto* Button = new TMMBitmapButton(&FWindow);
      Button->SetName(Down ? ScrollNames[I].Down : ScrollNames[I].Up);
      Button->SetParent(Parent);
      Button->SetTag(I);
      Button->SetBounds(X, Down ? Bottom - ScrollButtonHeight : Top, ScrollWidth, ScrollButtonHeight);
      Button->SetBitmapIndex(Down ? DownGlyph : UpGlyph);
      Button->SetNumGlyphs(4);
      Button->OnMouseDown = TMouseEvent(this, Down ? &TListsPane::ScrollDownMouseDown : &TListsPane::ScrollUpMouseDown);
      FScrollButtons[size_t(I)][size_t(Down)] = Button;
    }
    // The ripper list's scroll controls show with it.
    if (!B->Visible())
      for (TControl* C :
           {static_cast<TControl*>(FSliders[size_t(I)]), FScrollButtons[size_t(I)][0], FScrollButtons[size_t(I)][1]})
        C->SetVisible(false);
  }
  if (TMMGroupList* T = FTrees[0]) {
    const int32_t Top = FTreeHeader ? FTreeHeader->Top() : T->Top();
    FSliders[TreeSlot] = MakeSlider(&FWindow, T->Parent(), "SliderGroupList", liGroupList, T->Left() + T->Width(), Top,
                                    T->Top() + T->Height() - Top);
    FSliders[TreeSlot]->OnChange = TNotifyEvent(this, &TListsPane::ListSliderChange);
    FSliders[TreeSlot]->OnGetBackground = TMMGetBackGround(this, &TListsPane::ListSliderBackground);
  }
}

TMMBitmapSlider* TListsPane::ListSlider(int32_t ListIndex) const {
  if (ListIndex >= 0 && ListIndex < 4) return FSliders[size_t(ListIndex)];
  return ListIndex >= liGroupList && ListIndex <= liPlayLists ? FSliders[TreeSlot] : nullptr;
}

void TListsPane::SetListSlider(int32_t ListIndex, int32_t Max, int32_t Position) {
  TMMBitmapSlider* S = ListSlider(ListIndex);
  if (!S) return;
  // Setting the range and place is no move of the user's: the list is where it shows.
  const TNotifyEvent Change = S->OnChange;
  S->OnChange = TNotifyEvent();
  S->SetRange(0, std::max(0, Max));
  S->SetPosition(Position);
  S->OnChange = Change;
}

int32_t TListsPane::ListSliderPosition(int32_t ListIndex) {
  TMMBitmapSlider* S = ListSlider(ListIndex);
  return S ? S->Position() : 0;
}

// A slider in the lists' colours: a groove down the middle and a block standing where the
// list's top line is within its range.
void TListsPane::ListSliderBackground(TObject* Sender, TBitmap* Bmp, TRect R) {
  auto* S = dynamic_cast<TMMBitmapSlider*>(Sender);
  if (!S || !Bmp) return;
  TCanvas* C = Bmp->Canvas();
  C->Brush()->SetStyle(bsSolid);
  C->Brush()->SetColor(ListColor);
  C->FillRect(R);
  const int32_t W = R.right - R.left, H = R.bottom - R.top, Mid = R.left + W / 2;
  C->Brush()->SetColor(ListFontColor);
  C->FillRect(TRect{Mid, R.top + 2, Mid + 1, R.bottom - 2});
  const int32_t Range = S->MaxValue() - S->MinValue();
  if (Range <= 0 || H < 8) return;
  const int32_t Block = std::min(16, H / 2);
  const int32_t Y = R.top + int32_t(int64_t(H - Block) * (S->Position() - S->MinValue()) / Range);
  C->Brush()->SetColor(ListSelectedColor);
  C->FillRect(TRect{R.left + 2, Y, R.right - 2, Y + Block});
}

void TListsPane::ListSliderChange(TObject* Sender) {
  if (auto* S = dynamic_cast<TMMBitmapSlider*>(Sender)) FViews->ListSliderChange(int32_t(S->Tag()), S->Position());
}

void TListsPane::ScrollUpMouseDown(TObject* Sender, TMouseButton Button, TShiftState, int32_t, int32_t) {
  if (auto* C = dynamic_cast<TComponent*>(Sender)) FViews->btnListScrollUpMouseDown(int32_t(C->Tag()), Button);
}

void TListsPane::ScrollDownMouseDown(TObject* Sender, TMouseButton Button, TShiftState, int32_t, int32_t) {
  if (auto* C = dynamic_cast<TComponent*>(Sender)) FViews->btnListScrollDownMouseDown(int32_t(C->Tag()), Button);
}

void TListsPane::ListKeyUp(TObject* Sender, WORD& Key, TShiftState Shift) {
  auto* B = dynamic_cast<TMMListBox*>(Sender);
  if (!B || B->Tag() < 0 || B->Tag() >= 4) return;
  if (const TKeyEvent& Prior = FListKeyUp[size_t(B->Tag())]) Prior(Sender, Key, Shift);
  FViews->UpdateListSlider(int32_t(B->Tag()));
}
