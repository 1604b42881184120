// The X display's top-level windows, kept apart from the program's headers (Xlib's names
// would clash with them).
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>

#include "x11_windows.h"

namespace {

// A window may go between the listing and the look at it: that error is no error here.
int IgnoreError(Display*, XErrorEvent*) { return 0; }

Display* TheDisplay() {
  static Display* D = [] {
    XSetErrorHandler(IgnoreError);
    return XOpenDisplay(nullptr);
  }();
  return D;
}

}  // namespace

bool DisplayAnswers() { return TheDisplay() != nullptr; }

bool TopLevelWindowShown(const std::string& Name) {
  Display* D = TheDisplay();
  if (!D) return false;
  Window Root, Parent, *Children = nullptr;
  unsigned int Count = 0;
  if (!XQueryTree(D, DefaultRootWindow(D), &Root, &Parent, &Children, &Count)) return false;
  bool Found = false;
  for (unsigned int I = 0; I < Count && !Found; ++I) {
    char* Text = nullptr;
    if (XFetchName(D, Children[I], &Text) && Text) {
      if (Name == Text) {
        XWindowAttributes A;
        Found = XGetWindowAttributes(D, Children[I], &A) && A.map_state == IsViewable;
      }
      XFree(Text);
    }
  }
  if (Children) XFree(Children);
  return Found;
}
