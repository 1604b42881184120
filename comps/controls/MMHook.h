#pragma once
// A non-visual component that sees its form's window messages before the form does:
// it puts a window procedure of its own (a method thunk) in front of the form window's
// and passes every message on. Several may hook one form; they chain, and leave the
// chain in any order.
//
// Threads: the GUI thread only.
#include <vector>

#include "core/MMObj.h"
#include "vcl/Forms.h"
#include "win/Messages.h"

class TMMWndProcComponent : public TMMNonVisualComponent {
  MM_DECLARE_CLASS(TMMWndProcComponent, TMMNonVisualComponent)
 public:
  // Raises Exception "Owner must be a Form" when AOwner is not a form.
  explicit TMMWndProcComponent(TComponent* AOwner);
  ~TMMWndProcComponent() override;

  virtual void Hook();
  virtual void Unhook();
  virtual void WndProc(TMessage& Message);
  // The previous procedure's answer while hooked, else 0.
  virtual LRESULT DefWndProc(UINT Msg, WPARAM WParam, LPARAM LParam);

  bool Hooked() const { return FHooked; }
  HWND Window() const { return FWindow; }
  WNDPROC Instance() const { return FInstance; }
  WNDPROC PreviousProc() const { return FPreviousProc; }
  TCustomForm* Form() const { return FForm; }

 protected:
  TCustomForm* FForm = nullptr;
  HWND FWindow = nullptr;
  bool FHooked = false;
  WNDPROC FInstance = nullptr;
  WNDPROC FPreviousProc = nullptr;
};

// The hooked components of the process, in hooking order (empty when none).
const std::vector<TMMWndProcComponent*>& HookList();
