/*
 * Subclasses a form's window. Hook stores the procedure it replaces, and WndProc passes each
 * message on to it through DefWndProc. Unhook takes the component out of the chain, using the
 * process-wide list to find a later hook that still calls this one.
 */
#include "MMHook.h"

#include <algorithm>

#include "rtl/SysUtils.h"

MM_IMPLEMENT_CLASS(TMMWndProcComponent)

namespace {
std::vector<TMMWndProcComponent*>& Hooks() {
  static std::vector<TMMWndProcComponent*> List;
  return List;
}
}  // namespace

const std::vector<TMMWndProcComponent*>& HookList() { return Hooks(); }

TMMWndProcComponent::TMMWndProcComponent(TComponent* AOwner) : TMMNonVisualComponent(AOwner) {
  FForm = dynamic_cast<TCustomForm*>(AOwner);
  // The base's destructor takes the half-made component out of its owner again.
  if (!FForm) throw Exception("Owner must be a Form");
}

TMMWndProcComponent::~TMMWndProcComponent() { Unhook(); }

void TMMWndProcComponent::Hook() {
  if (!FHooked && FForm) FWindow = FForm->Handle();
  if (FHooked || !FWindow) return;
  FInstance = MakeObjectInstance(TWndMethod(this, &TMMWndProcComponent::WndProc));
  FPreviousProc = WNDPROC(SetWindowLongPtr(FWindow, GWL_WNDPROC, LONG_PTR(FInstance)));
  Hooks().push_back(this);
  FHooked = true;
}

void TMMWndProcComponent::Unhook() {
  if (!FHooked) return;
  FHooked = false;
  if (FWindow) {
    auto& L = Hooks();
    const auto At = std::find(L.begin(), L.end(), this);
    bool Bridged = false;
    if (At != L.end()) {
      // A later hook that chains to this one now chains past it.
      for (auto I = At + 1; I != L.end(); ++I)
        if ((*I)->FPreviousProc == FInstance) {
          (*I)->FPreviousProc = FPreviousProc;
          Bridged = true;
        }
      L.erase(At);
    }
    // With A hooked first and B second, removing A only changes B's stored procedure: the window
    // still points at B's thunk and must not be reset. Only when no later hook was bridged is the
    // window given the stored procedure back.
    if (!Bridged && IsWindow(FWindow)) SetWindowLongPtr(FWindow, GWL_WNDPROC, LONG_PTR(FPreviousProc));
  }
  // The thunk goes last, once the window and the later hooks have been turned away from it.
  FreeObjectInstance(FInstance);
  FInstance = nullptr;
  if (FForm) FWindow = nullptr;
}

void TMMWndProcComponent::WndProc(TMessage& Message) {
  Message.Result = DefWndProc(Message.Msg, Message.WParam, Message.LParam);
}

LRESULT TMMWndProcComponent::DefWndProc(UINT Msg, WPARAM WParam, LPARAM LParam) {
  if (!FHooked) return 0;
  return CallWindowProc(FPreviousProc, FWindow, Msg, WParam, LParam);
}
