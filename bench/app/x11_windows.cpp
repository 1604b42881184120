// The X display's top-level windows, kept apart from the program's headers (Xlib's names
// would clash with them).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

unsigned long ShownTopLevel(const std::string& Name) {
  Display* D = TheDisplay();
  if (!D) return 0;
  Window Root, Parent, *Children = nullptr;
  unsigned int Count = 0;
  if (!XQueryTree(D, DefaultRootWindow(D), &Root, &Parent, &Children, &Count)) return 0;
  Window Found = 0;
  for (unsigned int I = 0; I < Count && !Found; ++I) {
    char* Text = nullptr;
    if (XFetchName(D, Children[I], &Text) && Text) {
      XWindowAttributes A;
      if (Name == Text && XGetWindowAttributes(D, Children[I], &A) && A.map_state == IsViewable) Found = Children[I];
      XFree(Text);
    }
  }
  if (Children) XFree(Children);
  return Found;
}

bool WindowDrawn(unsigned long Window) {
  Display* D = TheDisplay();
  XWindowAttributes A;
  if (!D || !XGetWindowAttributes(D, Window, &A)) return false;
  // Only the part on the screen can be read (a wide window reaches past a small screen).
  int X = 0, Y = 0;
  ::Window Child;
  if (!XTranslateCoordinates(D, Window, DefaultRootWindow(D), 0, 0, &X, &Y, &Child)) return false;
  const int Width = std::min(A.width, DisplayWidth(D, DefaultScreen(D)) - X);
  const int Height = std::min(A.height, DisplayHeight(D, DefaultScreen(D)) - Y);
  if (X < 0 || Y < 0 || Width < 4 || Height < 4) return false;
  XImage* Image = XGetImage(D, Window, 0, 0, unsigned(Width), unsigned(Height), AllPlanes, ZPixmap);
  if (!Image) return false;
  auto Pixel = [&](int X, int Y) -> unsigned long {
    if (Image->bits_per_pixel == 32)
      return reinterpret_cast<const uint32_t*>(Image->data + size_t(Y) * size_t(Image->bytes_per_line))[X] & 0xFFFFFF;
    return XGetPixel(Image, X, Y);
  };
  // A window is drawn when its picture fills it: at least 12 of the 16 cells of a 4 x 4
  // grid show more than one colour. A window that is mapped but not drawn yet shows its
  // background alone; a launch image shows a spot in the middle.
  int Filled = 0;
  for (int Cell = 0; Cell < 16; ++Cell) {
    const int X0 = Cell % 4 * Width / 4, X1 = (Cell % 4 + 1) * Width / 4;
    const int Y0 = Cell / 4 * Height / 4, Y1 = (Cell / 4 + 1) * Height / 4;
    const unsigned long First = Pixel(X0, Y0);
    bool Other = false;
    for (int Y = Y0; Y < Y1 && !Other; ++Y)
      for (int X = X0; X < X1 && !Other; ++X) Other = Pixel(X, Y) != First;
    Filled += Other;
  }
  XDestroyImage(Image);
  return Filled >= 12;
}

void TypeKey(unsigned long Window, const char* Key) {
  Display* D = TheDisplay();
  if (!D) return;
  const KeyCode Code = XKeysymToKeycode(D, XStringToKeysym(Key));
  XSetInputFocus(D, Window, RevertToParent, CurrentTime);
  XTestFakeKeyEvent(D, Code, True, CurrentTime);
  XTestFakeKeyEvent(D, Code, False, CurrentTime);
  XFlush(D);
}

void RunOnADisplay(int argc, char** argv, const char* Program) {
  auto Unset = [](const char* Name) { return !std::getenv(Name) || !*std::getenv(Name); };
  // As on a user's desktop, a session bus: without one Qt's programs (ours and Mixxx)
  // and SDL's look for a bus to start before they show a window.
  std::vector<const char*> Prefix;
  if (Unset("DISPLAY")) Prefix = {"xvfb-run", "-a", "-s", "-screen 0 1280x1024x24"};
  if (Unset("DBUS_SESSION_BUS_ADDRESS")) Prefix.insert(Prefix.end(), {"dbus-run-session", "--"});
  if (!Prefix.empty()) {
    std::vector<char*> Args;
    for (const char* P : Prefix) Args.push_back(const_cast<char*>(P));
    for (int I = 0; I < argc; ++I) Args.push_back(argv[I]);
    Args.push_back(nullptr);
    execvp(Args[0], Args.data());
    std::fprintf(stderr, "%s: no display and session bus, and no %s to make them\n", Program, Args[0]);
    std::exit(1);
  }
  if (!DisplayAnswers()) {
    std::fprintf(stderr, "%s: the display does not answer\n", Program);
    std::exit(1);
  }
}
