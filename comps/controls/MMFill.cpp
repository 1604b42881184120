/*
 * Keeps a panel's background tied to one entry of a bitmap list that the panel does not own. The
 * list reaches the panel in two ways: an observer call repaints when the list changes, and a free
 * notification drops the pointer when the list dies. The index is checked against the list only
 * when Paint runs, so list and index may be set in either order.
 */
#include "MMFill.h"

#include <algorithm>

#include "rtl/TypInfo.h"
#include "visual/MMBmpUtl.h"

MM_IMPLEMENT_CLASS_PUBLISHED(TMMPanelFill, P) {
  P.Object("BitmapList", &TMMPanelFill::BitmapList, &TMMPanelFill::SetBitmapList);
  P.Integer("BitmapIndex", &TMMPanelFill::BitmapIndex, &TMMPanelFill::SetBitmapIndex).Default(-1);
  P.Integer("BitmapBackIndex", &TMMPanelFill::BitmapBackIndex, &TMMPanelFill::SetBitmapBackIndex).Default(-1);
  P.Boolean("FillBevel", &TMMPanelFill::FillBevel, &TMMPanelFill::SetFillBevel).Default(true);
}

TMMPanelFill::TMMPanelFill(TComponent* AOwner) : TMMPanel(AOwner) {
  SetFillBevel(true);
  FObserver = new TMMObserver;
  FObserver->OnNotify = TMMObserverNotifyEvent(this, &TMMPanelFill::BitmapListChanged);
  // The fill is painted before the base panel paints; it must not cover it with Color.
  OnPaintBackground = TMMPaintBackgroundEvent(this, &TMMPanelFill::NoBackground);
}

TMMPanelFill::~TMMPanelFill() {
  OnPaintBackground = TMMPaintBackgroundEvent();
  // Must come before the observer is freed: it takes FObserver off the list, which would otherwise
  // keep a pointer to it.
  SetBitmapList(nullptr);
  FObserver->Free();
  FObserver = nullptr;
}

void TMMPanelFill::Notification(TComponent* AComponent, TOperation Operation) {
  inherited::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FBitmapList) {
    // The list is partway through its destructor and has let its observers go: it is
    // not called again.
    FBitmapList = nullptr;
    if (!FComponentState.Contains(csDestroying)) Refresh();
  }
}

// Assigning the same list again detaches and re-attaches, which leaves one registration.
void TMMPanelFill::SetBitmapList(TMMBitmapList* Value) {
  if (FBitmapList) {
    FBitmapList->RemoveObserver(FObserver);
    FBitmapList->RemoveFreeNotification(this);
  }
  FBitmapList = Value;
  if (Value) {
    Value->AddObserver(FObserver);
    Value->FreeNotification(this);
  }
  if (!FComponentState.Contains(csDestroying)) Refresh();
}

// There is no upper check: index 5 on a list of 3 entries is kept, and the plain colour shows
// until the list has at least 6.
void TMMPanelFill::SetBitmapIndex(int32_t Value) {
  if (Value == FBitmapIndex) return;
  FBitmapIndex = std::max(Value, -1);
  Refresh();
}

void TMMPanelFill::SetBitmapBackIndex(int32_t Value) {
  if (Value == FBitmapBackIndex) return;
  FBitmapBackIndex = std::max(Value, -1);
  Invalidate();
}

void TMMPanelFill::BitmapListChanged(TObject*, void*) { Refresh(); }

bool TMMPanelFill::HasBitmap() const {
  return FBitmapList && FBitmapIndex >= 0 && FBitmapIndex < FBitmapList->GetCount();
}

TBitmap* TMMPanelFill::GetBitmap() const { return HasBitmap() ? FBitmapList->GetBitmap(FBitmapIndex) : nullptr; }

void TMMPanelFill::Paint() {
  const TRect Client = ClientRect();
  if (OnFillPanel) {
    OnFillPanel(this, FCanvas, Client);
  } else if (TBitmap* B = GetBitmap()) {
    TCanvas* Source = B->Canvas();
    Source->Lock();
    // A canvas lock left held after an exception would block the list's next reload, so both ways
    // out release it.
    try {
      TileBitmap(FCanvas->Handle(), B->Handle(), Client, SRCCOPY);
    } catch (...) {
      Source->Unlock();
      throw;
    }
    Source->Unlock();
  } else {
    FCanvas->Brush()->SetStyle(bsSolid);
    FCanvas->Brush()->SetColor(Color());
    FCanvas->FillRect(Client);
  }
  inherited::Paint();
}
