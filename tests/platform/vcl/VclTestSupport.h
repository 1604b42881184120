#pragma once
// Helpers for tests of windows and controls: the presentation to use, the main thread's
// messages handled, and colours as the pictures hold them.
#include <gtest/gtest.h>

#include <string>

#include "present/Headless.h"
#include "present/Present.h"
#include "vcl/Forms.h"
#include "vcl/Graphics.h"
#include "win/Windows.h"

namespace vcltest {

// Starts the presentation of that kind once per process; false when it cannot start.
inline bool StartPresentationOnce(const std::string& Kind) {
  std::string error;
  if (!mmpresent::StartPresentation(Kind, error)) return false;
  mmwindows::ConnectPresentation();
  Application->Initialize(true);
  return std::string(mmpresent::Presentation().Name()) == Kind;
}

inline mmpresent::THeadlessPresentation& Headless() {
  return dynamic_cast<mmpresent::THeadlessPresentation&>(mmpresent::Presentation());
}

// Handles every message waiting on the main thread (and what that posts in turn).
inline void Pump() {
  MSG msg;
  for (int i = 0; i < 100000 && PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

// A TColor as the pictures hold it: 0x00RRGGBB.
inline uint32_t Rgb(TColor Color) {
  COLORREF c = COLORREF(ColorToRGB(Color));
  return (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c);
}

// The picture of a control's window (children included).
inline mmwindows::TImage Picture(TWinControl* Control) {
  Pump();
  return mmwindows::CaptureWindow(Control->Handle());
}

// What the presentation shows of a top-level window, read back from it once the pictures
// posted to it have arrived (or after a second).
inline mmwindows::TImage Shown(TWinControl* Window) {
  mmwindows::TImage Expected = Picture(Window);
  mmpresent::TFrame Frame;
  for (int i = 0; i < 200; ++i) {
    Pump();
    mmpresent::Presentation().WaitForWork(5);
    if (mmpresent::Presentation().Snapshot(Window->Handle(), Frame) && Frame.Pixels == Expected.Pixels) break;
  }
  mmwindows::TImage Image;
  Image.Width = Frame.Width;
  Image.Height = Frame.Height;
  Image.Pixels = Frame.Pixels;
  return Image;
}

}  // namespace vcltest
