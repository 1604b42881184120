#pragma once
// Files dropped on a window, as the window procedure of the window that accepts them
// reads them (shared by the headless and the Qt tests).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VclTestSupport.h"
#include "vcl/ExtCtrls.h"
#include "win/ShellApi.h"

namespace droptest {

// What one WM_DROPFILES carried, read whole through DragQueryFile.
struct TDropped {
  HWND Window = nullptr;
  std::vector<std::string> Files;
  POINT Point{};
  BOOL InClient = FALSE;
};

inline std::vector<TDropped>& Received() {
  static std::vector<TDropped> list;
  return list;
}
inline WNDPROC& OldProc() {
  static WNDPROC proc = nullptr;
  return proc;
}

inline LRESULT SpyProc(HWND Wnd, UINT Msg, WPARAM W, LPARAM L) {
  if (Msg == WM_DROPFILES) {
    auto drop = reinterpret_cast<HDROP>(W);
    TDropped d;
    d.Window = Wnd;
    UINT count = DragQueryFile(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
      std::string name(DragQueryFile(drop, i, nullptr, 0), '\0');
      DragQueryFile(drop, i, name.data(), UINT(name.size() + 1));
      d.Files.push_back(name);
    }
    d.InClient = DragQueryPoint(drop, &d.Point);
    DragFinish(drop);
    Received().push_back(d);
    return 0;
  }
  return CallWindowProc(OldProc(), Wnd, Msg, W, L);
}

// A form with a panel that accepts files and a panel inside it that does not.
struct TDropForm {
  TForm* Form;
  TPanel* Accepting;
  TPanel* Inner;
  TDropForm() {
    Form = new TForm(nullptr);
    Form->SetBorderStyle(bsNone);
    Form->SetBounds(100, 100, 300, 200);
    Accepting = new TPanel(Form);
    Accepting->SetParent(Form);
    Accepting->SetBounds(20, 20, 200, 150);
    Inner = new TPanel(Form);
    Inner->SetParent(Accepting);
    Inner->SetBounds(100, 50, 50, 50);
    Form->Show();
    vcltest::Shown(Form);  // the window is there on the presentation too
    DragAcceptFiles(Accepting->Handle(), TRUE);
    OldProc() = reinterpret_cast<WNDPROC>(
        SetWindowLongPtr(Accepting->Handle(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SpyProc)));
    Received().clear();
  }
  ~TDropForm() {
    SetWindowLongPtr(Accepting->Handle(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(OldProc()));
    Form->Free();
    vcltest::Pump();
  }
  void Drop(int32_t X, int32_t Y, const std::vector<std::string>& Files) {
    mmpresent::TEvent e;
    e.Kind = mmpresent::TEventKind::DropFiles;
    e.Window = Form->Handle();
    e.X = X;
    e.Y = Y;
    e.Files = Files;
    mmpresent::Presentation().SendInput(e);
    for (int i = 0; i < 20; ++i) {
      vcltest::Pump();
      mmpresent::Presentation().WaitForWork(1);
    }
    vcltest::Pump();
  }
};

// Names a desktop may hand over: a long path, bytes that are not UTF-8, a line break.
inline std::vector<std::string> HostileNames() {
  std::string deep = "/";
  while (deep.size() < 4095) deep += "ä/";
  deep.resize(4095);
  return {deep, "/tmp/not\xff\xfeutf8.wav", "/tmp/two\nlines.mp3", "/tmp/plain.wav"};
}

}  // namespace droptest
