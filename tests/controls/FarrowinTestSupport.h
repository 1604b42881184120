/*
 * Drives the list and combo boxes from a parent window whose procedure logs what the controls send
 * it. The fixture points CurrentOwner at its own TOwner before it creates that window, because
 * OwnerProc has no other way to the log and the preset answers. A test creates a child control,
 * sends messages or injects mouse and key events, and then compares the log's order and contents.
 * Injected events need a Pump before their effects can be checked; Click and Key do it themselves,
 * Mouse leaves it to the test.
 */
#pragma once
// Farrowin's classes in a test: the headless presentation, an owner window that records
// what the list and combo boxes send it, and helpers that make the windows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ComboBoxClass.h"
#include "platform/vcl/VclTestSupport.h"

namespace farrowintest {

using namespace farrowin;

// One message the owner received: its number, the notification code of a WM_COMMAND,
// the item of an owner-draw record.
struct TOwnerMessage {
  UINT Msg = 0;
  WORD Code = 0;
  UINT Item = 0;
  UINT Action = 0;
  UINT State = 0;
  ULONG_PTR Data = 0;
  WPARAM W = 0;
  LPARAM L = 0;
};

struct TOwner {
  std::vector<TOwnerMessage> Log;
  // Answers the owner gives.
  UINT MeasureHeight = 0;
  // -1 asks the list to carry out its default action for the key.
  LRESULT VKeyToItem = -1;
  LRESULT DropAnswer = 77;
  HBRUSH Brush = nullptr;
  // Records nothing (lists of millions of items send as many messages).
  bool Quiet = false;
  // Notification codes of the WM_COMMANDs received, in order.
  std::vector<WORD> Codes(UINT Msg = WM_COMMAND) const {
    // OwnerProc fills Code for WM_COMMAND alone, so another Msg gives one zero for each record.
    std::vector<WORD> codes;
    for (const auto& m : Log)
      if (m.Msg == Msg) codes.push_back(m.Code);
    return codes;
  }
  size_t CountOf(UINT Msg) const {
    size_t n = 0;
    for (const auto& m : Log) n += m.Msg == Msg ? 1 : 0;
    return n;
  }
};

inline TOwner* CurrentOwner = nullptr;

inline LRESULT OwnerProc(HWND H, UINT Msg, WPARAM W, LPARAM L) {
  TOwner* owner = CurrentOwner;
  if (!owner) return DefVisualWindowProc(H, Msg, W, L);
  if (owner->Quiet) {
    if (Msg == WM_COMPAREITEM) {
      auto* ci = reinterpret_cast<COMPAREITEMSTRUCT*>(L);
      return ci->itemData1 < ci->itemData2 ? -1 : ci->itemData1 > ci->itemData2 ? 1 : 0;
    }
    if (Msg == WM_CTLCOLORLISTBOX || Msg == WM_DROPFILES) return 0;
    // Relies on the draw, measure and delete messages having consecutive numbers. MeasureHeight is
    // not applied on this path.
    if (Msg >= WM_DRAWITEM && Msg <= WM_DELETEITEM) return TRUE;
  }
  TOwnerMessage m;
  m.Msg = Msg;
  m.W = W;
  m.L = L;
  switch (Msg) {
    case WM_COMMAND:
      m.Code = HIWORD(W);
      owner->Log.push_back(m);
      return 0;
    case WM_DRAWITEM: {
      // The record behind L is the sender's and need not outlive the call, so its fields are
      // copied; a test must not follow the logged L later.
      auto* d = reinterpret_cast<DRAWITEMSTRUCT*>(L);
      m.Item = d->itemID;
      m.Action = d->itemAction;
      m.State = d->itemState;
      m.Data = d->itemData;
      owner->Log.push_back(m);
      // Selected items in the highlight colour, the others in the window colour.
      HBRUSH b = GetSysColorBrush((d->itemState & ODS_SELECTED) ? COLOR_HIGHLIGHT : COLOR_WINDOW);
      // An itemID of -1 means there is no item to draw; the message is still logged.
      if (d->itemID != UINT(-1)) FillRect(d->hDC, &d->rcItem, b);
      return TRUE;
    }
    case WM_MEASUREITEM: {
      auto* mi = reinterpret_cast<MEASUREITEMSTRUCT*>(L);
      m.Item = mi->itemID;
      owner->Log.push_back(m);
      // With MeasureHeight 0 the height already in the record stands.
      if (owner->MeasureHeight) mi->itemHeight = owner->MeasureHeight;
      return TRUE;
    }
    case WM_DELETEITEM: {
      auto* di = reinterpret_cast<DELETEITEMSTRUCT*>(L);
      m.Item = di->itemID;
      m.Data = di->itemData;
      owner->Log.push_back(m);
      return TRUE;
    }
    case WM_COMPAREITEM: {
      auto* ci = reinterpret_cast<COMPAREITEMSTRUCT*>(L);
      owner->Log.push_back(m);
      // Orders by the unsigned item data: 10 against 30 gives -1, so adding 30, 10, 20 to a sorted
      // list ends as 10, 20, 30.
      return ci->itemData1 < ci->itemData2 ? -1 : ci->itemData1 > ci->itemData2 ? 1 : 0;
    }
    case WM_VKEYTOITEM: owner->Log.push_back(m); return owner->VKeyToItem;
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLOREDIT:
    // The brush stays the test's own; nothing here deletes it.
    case WM_CTLCOLORSTATIC: owner->Log.push_back(m); return reinterpret_cast<LRESULT>(owner->Brush);
    case WM_LBTRACKPOINT:
    case WM_BEGINDRAG: owner->Log.push_back(m); return 0;
    case WM_DROPFILES: owner->Log.push_back(m); return owner->DropAnswer;
  }
  return DefVisualWindowProc(H, Msg, W, L);
}

class TFarrowinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vcltest::StartPresentationOnce("headless"));
    WNDCLASS cls{};
    cls.lpfnWndProc = OwnerProc;
    cls.lpszClassName = "FarrowinTestOwner";
    // A class background may be a system colour index plus one, which keeps index 0 distinct from
    // no brush.
    cls.hbrBackground = reinterpret_cast<HBRUSH>(intptr_t(COLOR_BTNFACE + 1));
    WNDCLASS existing;
    // The owner class outlives each test, and registering it again in the same process would fail.
    if (!GetClassInfo(nullptr, cls.lpszClassName, &existing)) {
      ASSERT_NE(RegisterClass(&cls), 0);
    }
    RegisterControls();
    CurrentOwner = &Owner;
    Parent = CreateWindowEx(0, "FarrowinTestOwner", "", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr,
                            nullptr, nullptr);
    ASSERT_NE(Parent, nullptr);
  }
  void TearDown() override {
    // Delivers what is still queued while the window and its owner exist. The controls' classes go
    // last, since a class with a living window stays registered.
    vcltest::Pump();
    DestroyWindow(Parent);
    CurrentOwner = nullptr;
    UnregisterControls();
  }
  HWND List(DWORD Style, int W = 200, int H = 160, DWORD ExStyle = 0, const char* Class = ListBoxClassName) {
    HWND h = CreateWindowEx(ExStyle, Class, "", WS_CHILD | WS_VISIBLE | Style, 10, 10, W, H, Parent,
                            reinterpret_cast<HMENU>(intptr_t(7)), nullptr, nullptr);
    // ASSERT_NE needs a void function, so a failure is recorded here and the null handle is
    // returned.
    EXPECT_NE(h, nullptr);
    return h;
  }
  // Base is 0 for the standard message numbers or AliasOffset for the second set: 180h becomes
  // 980h.
  static LRESULT Add(HWND H, const char* Text, UINT Base = 0) {
    return SendMessage(H, LB_ADDSTRING + Base, 0, reinterpret_cast<LPARAM>(Text));
  }
  static std::string Text(HWND H, int Index, UINT Base = 0) {
    const LRESULT n = SendMessage(H, LB_GETTEXTLEN + Base, WPARAM(Index), 0);
    if (n < 0) return "<err>";
    // One byte more for the terminator LB_GETTEXT writes: "fig" needs 4, and the resize drops it
    // again.
    std::string s(size_t(n) + 1, '\0');
    SendMessage(H, LB_GETTEXT + Base, WPARAM(Index), reinterpret_cast<LPARAM>(s.data()));
    s.resize(size_t(n));
    return s;
  }
  static std::vector<std::string> Texts(HWND H) {
    std::vector<std::string> all;
    const LRESULT n = SendMessage(H, LB_GETCOUNT, 0, 0);
    for (int i = 0; i < n; ++i) all.push_back(Text(H, i));
    return all;
  }
  // Input through the presentation, at a point of the parent's client area.
  void Mouse(mmpresent::TEventKind Kind, int32_t X, int32_t Y, uint32_t Button = 0, uint32_t Modifiers = 0,
             int32_t Wheel = 0) {
    mmpresent::TEvent e;
    e.Kind = Kind;
    e.Window = Parent;
    e.X = X;
    e.Y = Y;
    e.Button = Button;
    e.Modifiers = Modifiers;
    e.WheelDelta = Wheel;
    vcltest::Headless().Inject(e);
  }
  void Click(int32_t X, int32_t Y, uint32_t Modifiers = 0) {
    Mouse(mmpresent::TEventKind::MouseDown, X, Y, mmpresent::pmLeft, Modifiers | mmpresent::pmLeft);
    Mouse(mmpresent::TEventKind::MouseUp, X, Y, mmpresent::pmLeft, Modifiers);
    vcltest::Pump();
  }
  void Key(UINT VirtualKey, uint32_t Modifiers = 0, const std::string& Text = "") {
    for (auto kind : {mmpresent::TEventKind::KeyDown, mmpresent::TEventKind::KeyUp}) {
      mmpresent::TEvent e;
      e.Kind = kind;
      e.Window = Parent;
      e.VirtualKey = VirtualKey;
      e.Modifiers = Modifiers;
      // Text goes with the press alone, so a key types its character once.
      if (kind == mmpresent::TEventKind::KeyDown) e.Text = Text;
      vcltest::Headless().Inject(e);
    }
    vcltest::Pump();
  }

  TOwner Owner;
  HWND Parent = nullptr;
};

}  // namespace farrowintest
