// The standard controls as Qt shows them (offscreen platform): the picture read back
// from Qt's window equals the picture the window layer composes, as the headless
// presentation holds it - frames, scroll bars, buttons, text, an edit with its
// selection, a list box and a combo box's field.
#include <gtest/gtest.h>

#include "VclTestSupport.h"
#include "win/StdControls.h"

namespace {

HWND Child(LPCSTR Class, LPCSTR Text, DWORD Style, DWORD ExStyle, int X, int Y, int W, int H, HWND Parent) {
  return CreateWindowEx(ExStyle, Class, Text, WS_CHILD | WS_VISIBLE | Style, X, Y, W, H, Parent, nullptr, nullptr,
                        nullptr);
}

TEST(StdControlsQt, QtShowsWhatTheLayerComposes) {
  ASSERT_TRUE(vcltest::StartPresentationOnce("qt")) << "the Qt presentation did not start";
  HWND top = CreateWindowEx(0, WC_DIALOG, "Standard controls", WS_POPUP | WS_CAPTION, 40, 40, 420, 300, nullptr,
                            nullptr, nullptr, nullptr);
  ASSERT_NE(top, nullptr);
  Child("BUTTON", "OK", BS_DEFPUSHBUTTON, 0, 10, 10, 80, 24, top);
  HWND check = Child("BUTTON", "Check", BS_AUTOCHECKBOX, 0, 10, 44, 100, 20, top);
  SendMessage(check, BM_SETCHECK, BST_CHECKED, 0);
  HWND radio = Child("BUTTON", "Radio", BS_AUTORADIOBUTTON, 0, 10, 68, 100, 20, top);
  SendMessage(radio, BM_SETCHECK, BST_CHECKED, 0);
  Child("STATIC", "A label of the dialog", SS_LEFT, 0, 10, 96, 180, 20, top);
  HWND edit = Child("Edit", "selected text", ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, 10, 120, 180, 22, top);
  HWND list = Child("LISTBOX", "", WS_VSCROLL | WS_BORDER | LBS_NOINTEGRALHEIGHT, 0, 200, 10, 200, 120, top);
  for (int i = 0; i < 20; ++i)
    SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(("Item " + std::to_string(i)).c_str()));
  SendMessage(list, LB_SETCURSEL, 3, 0);
  HWND combo = Child("COMBOBOX", "", CBS_DROPDOWNLIST | WS_VSCROLL, 0, 200, 140, 150, 200, top);
  SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Combo"));
  SendMessage(combo, CB_SETCURSEL, 0, 0);
  HWND bars = Child("STATIC", "", WS_VSCROLL | WS_HSCROLL, WS_EX_CLIENTEDGE, 10, 160, 150, 100, top);
  SCROLLINFO si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  si.nMax = 99;
  si.nPage = 20;
  si.nPos = 40;
  SetScrollInfo(bars, SB_VERT, &si, TRUE);
  SetScrollInfo(bars, SB_HORZ, &si, TRUE);
  ShowWindow(top, SW_SHOW);
  SetFocus(edit);
  SendMessage(edit, EM_SETSEL, 0, 8);

  vcltest::Pump();
  mmwindows::TImage expected = mmwindows::CaptureWindow(top);
  mmpresent::TFrame frame;
  for (int i = 0; i < 400; ++i) {
    vcltest::Pump();
    mmpresent::Presentation().WaitForWork(5);
    expected = mmwindows::CaptureWindow(top);
    if (mmpresent::Presentation().Snapshot(top, frame) && frame.Pixels == expected.Pixels) break;
  }
  ASSERT_EQ(frame.Width, expected.Width);
  ASSERT_EQ(frame.Height, expected.Height);
  size_t differ = 0;
  for (size_t i = 0; i < frame.Pixels.size(); ++i) differ += frame.Pixels[i] != expected.Pixels[i];
  EXPECT_EQ(differ, 0u);
  // The picture holds what the controls draw, not an empty window.
  EXPECT_EQ(expected.At(10, 10), 0x000000u) << "the default button's frame";
  DestroyWindow(top);
  vcltest::Pump();
}

}  // namespace
