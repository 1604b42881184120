#pragma once
// The paint tests' support: small pictures whose every pixel tells where it came from,
// clicks on the window, the skin beside the test programs, and the window fixture with
// its layouts (800 and 1280 pixels wide) as a parameter.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "MainTestSupport.h"
#include "controls/MMBmpBtn.h"
#include "controls/MMBmpLED.h"
#include "controls/MMCtrl.h"
#include "controls/MMFill.h"
#include "controls/MMLEDLbl.h"
#include "devices/MMWavIn.h"
#include "displays/MMLevel.h"
#include "displays/MMSpectr.h"
#include "layouts/MainLayout.h"
#include "lists/ListViews.h"
#include "main/CommandWord.h"
#include "main/MainDress.h"
#include "main/MainFadeView.h"
#include "main/MainListsPane.h"
#include "skins/SkinVisuals.h"
#include "skins/Skins.h"
#include "titles/Global.h"
#include "titles/Localize.h"
#include "titles/Settings.h"
#include "titles/users.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Menus.h"
#include "visual/MMBmpLst.h"
#include "visual/MMDIBCv.h"
#include "win/Library.h"
#include "win/Windows.h"
#include "winmm/MMSystem.h"

using maintest::MainFormFixture;

// A pixel's colour names its place and its picture: red = x, green = y, blue = Tag.
inline TColor PaintCode(int32_t X, int32_t Y, int32_t Tag) {
  return TColor((X & 0xFF) | ((Y & 0xFF) << 8) | (Tag << 16));
}

inline TBitmap* PaintPicture(int32_t W, int32_t H, int32_t Tag) {
  auto* B = new TBitmap;
  B->SetSize(W, H);
  for (int32_t Y = 0; Y < H; ++Y)
    for (int32_t X = 0; X < W; ++X) B->Canvas()->SetPixels(X, Y, PaintCode(X, Y, Tag));
  return B;
}

// A press and release of a mouse button at a point of the window's client area.
inline void PaintClick(TMainForm* Form, int32_t X, int32_t Y, uint32_t Button) {
  mmpresent::TEvent E;
  E.Window = Form->Handle();
  E.X = X;
  E.Y = Y;
  E.Button = Button;
  E.Kind = mmpresent::TEventKind::MouseDown;
  E.Modifiers = Button;
  vcltest::Headless().Inject(E);
  E.Kind = mmpresent::TEventKind::MouseUp;
  E.Modifiers = 0;
  vcltest::Headless().Inject(E);
}

// A right click at the middle of a control; a menu it opens runs its own loop, and a
// click away from it closes it.
inline void PaintRightClick(TMainForm* Form, TControl* C) {
  POINT P{C->Left() + C->Width() / 2, C->Top() + C->Height() / 2};
  ClientToScreen(C->Parent()->Handle(), &P);
  ScreenToClient(Form->Handle(), &P);
  PaintClick(Form, P.x, P.y, mmpresent::pmRight);
  PaintClick(Form, 5, 590, mmpresent::pmLeft);
  vcltest::Pump();
}

// The skin beside the test programs for one test.
struct PaintSkinPath {
  std::string Saved = SkinPath;
  PaintSkinPath() {
    SkinPath = (std::filesystem::path(GetModuleFileName(nullptr)).parent_path() / "SKINS").string() + "/";
  }
  ~PaintSkinPath() { SkinPath = Saved; }
};

class PaintForm : public MainFormFixture {
 protected:
  void SetUp() override {
    MainFormFixture::SetUp();
    if (!Form) return;
    AppSettings = TAppSettings();
    List = new TMMBitmapList(Form);
    // 0: a panel's picture; 1: a lamp's glyph strip; 2, 3: the fade panel's pictures.
    for (TBitmap* B :
         {PaintPicture(100, 50, 1), PaintPicture(16, 8, 2), PaintPicture(120, 60, 3), PaintPicture(150, 70, 4)}) {
      List->Add(B);
      delete B;
    }
    Form->mainBitmapList = List;
  }
  template <typename C>
  C* Add(const char* Name, int32_t L, int32_t T, int32_t W, int32_t H) {
    auto* X = new C(Form);
    X->SetName(Name);
    X->SetParent(Form);
    X->SetBounds(L, T, W, H);
    return X;
  }
  TBitmap* Canvas(int32_t W, int32_t H) {
    Target.reset(new TBitmap);
    Target->SetSize(W, H);
    Target->Canvas()->Brush()->SetColor(TColor(0x00FFFF));
    Target->Canvas()->FillRect(TRect{0, 0, W, H});
    return Target.get();
  }
  TColor At(int32_t X, int32_t Y) { return Target->Canvas()->Pixels(X, Y); }
  TMMBitmapList* List = nullptr;
  std::unique_ptr<TBitmap> Target;
};

// A test run at both layouts: the parameter is the screen width.
class PaintLayouts : public PaintForm, public ::testing::WithParamInterface<int32_t> {};
inline const auto PaintScreens = ::testing::Values(800, 1280);
inline std::string PaintScreenName(const ::testing::TestParamInfo<int32_t>& Info) {
  return "Screen" + std::to_string(Info.param);
}
