#pragma once
// The scene of Farrowin's golden picture: on an owner window of 240 x 150, a list box with
// a client edge and a scroll bar holding 20 items (the fourth selected, the caret on it)
// and a closed drop-down list combo box showing its selection. Shared by the headless and
// the Qt test.
#include <string>

#include "ComboBoxClass.h"
#include "platform/vcl/PictureSupport.h"
#include "platform/vcl/VclTestSupport.h"
#include "present/Present.h"

namespace farrowinscene {

using namespace farrowin;

inline constexpr int32_t Width = 240;
inline constexpr int32_t Height = 150;

struct TScene {
  HWND Window = nullptr;
  HWND List = nullptr;
  HWND Combo = nullptr;
};

inline LRESULT SceneProc(HWND H, UINT Msg, WPARAM W, LPARAM L) { return DefVisualWindowProc(H, Msg, W, L); }

inline TScene Build() {
  WNDCLASS cls{};
  cls.lpfnWndProc = SceneProc;
  cls.lpszClassName = "FarrowinScene";
  cls.hbrBackground = reinterpret_cast<HBRUSH>(intptr_t(COLOR_BTNFACE + 1));
  WNDCLASS existing;
  if (!GetClassInfo(nullptr, cls.lpszClassName, &existing)) RegisterClass(&cls);
  RegisterControls();
  TScene S;
  S.Window =
      CreateWindowEx(0, "FarrowinScene", "Farrowin", WS_POPUP, 0, 0, Width, Height, nullptr, nullptr, nullptr, nullptr);
  S.List = CreateWindowEx(0, ListBoxClassName, "", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | LBS_NOTIFY, 10, 10,
                          120, 130, S.Window, reinterpret_cast<HMENU>(intptr_t(1)), nullptr, nullptr);
  for (int i = 0; i < 20; ++i)
    SendMessage(S.List, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(("Item " + std::to_string(i + 1)).c_str()));
  SendMessage(S.List, LB_SETCURSEL, 3, 0);
  S.Combo = CreateWindowEx(0, ComboBoxClassName, "", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 140, 10, 90, 120,
                           S.Window, reinterpret_cast<HMENU>(intptr_t(2)), nullptr, nullptr);
  for (const char* t : {"Alpha", "Beta", "Gamma"}) SendMessage(S.Combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
  SendMessage(S.Combo, CB_SETCURSEL, 1, 0);
  ShowWindow(S.Window, SW_SHOWNOACTIVATE);
  SetFocus(S.List);
  vcltest::Pump();
  return S;
}

inline void Destroy(TScene& S) {
  DestroyWindow(S.Window);
  vcltest::Pump();
  UnregisterControls();
}

inline std::string GoldenPath() { return std::string(std::getenv("MM_TEST_DATA")) + "/controls/farrowin_scene.bmp"; }

// What the presentation shows of the window once the pictures posted to it have arrived.
inline mmwindows::TImage Shown(HWND Window) { return vcltest::Shown(Window); }

}  // namespace farrowinscene
