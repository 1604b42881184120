// The main window's skin painters probed pixel by pixel on small pictures whose every
// pixel tells where it came from; the cross-fade panel's places; the main popup menu.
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
#include "lists/ListViews.h"
#include "main/MainCommands.h"
#include "main/MainDress.h"
#include "main/MainFadeView.h"
#include "main/MainLayout.h"
#include "main/MainListsPart.h"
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

namespace {

// A pixel's colour names its place and its picture: red = x, green = y, blue = Tag.
TColor PaintCode(int32_t X, int32_t Y, int32_t Tag) { return TColor((X & 0xFF) | ((Y & 0xFF) << 8) | (Tag << 16)); }

TBitmap* PaintPicture(int32_t W, int32_t H, int32_t Tag) {
  auto* B = new TBitmap;
  B->SetSize(W, H);
  for (int32_t Y = 0; Y < H; ++Y)
    for (int32_t X = 0; X < W; ++X) B->Canvas()->SetPixels(X, Y, PaintCode(X, Y, Tag));
  return B;
}

// A press and release of a mouse button at a point of the window's client area.
void PaintClick(TMainForm* Form, int32_t X, int32_t Y, uint32_t Button) {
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
void PaintRightClick(TMainForm* Form, TControl* C) {
  POINT P{C->Left() + C->Width() / 2, C->Top() + C->Height() / 2};
  ClientToScreen(C->Parent()->Handle(), &P);
  ScreenToClient(Form->Handle(), &P);
  PaintClick(Form, P.x, P.y, mmpresent::pmRight);
  PaintClick(Form, 5, 590, mmpresent::pmLeft);
  vcltest::Pump();
}

}  // namespace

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

TEST_F(PaintForm, LampOverItsPanelsPicture) {
  auto* Lamp = Add<TMMBitmapListImage>("ledTest", 10, 20, 8, 8);
  Lamp->SetBitmapList(List);
  Lamp->SetBitmapIndex(1);
  Lamp->SetNumGlyphs(2);
  Lamp->SetBitmapBackIndex(0);
  // The glyph's own colour at its bottom-left corner is see-through: make the second
  // glyph's left column that colour.
  TBitmap* G = List->GetBitmap(1);
  for (int32_t Y = 0; Y < 8; ++Y) G->Canvas()->SetPixels(8, Y, G->Canvas()->Pixels(0, 7));
  Canvas(8, 8);
  Form->PaintBitmap(Lamp, Target->Canvas(), TRect{0, 0, 8, 8}, TRect{8, 0, 16, 8});
  EXPECT_EQ(At(0, 3), PaintCode(10, 23, 1)) << "the panel's picture shows through";
  EXPECT_EQ(At(4, 3), PaintCode(12, 3, 2)) << "the glyph's second cell";
  // A background index outside the list paints nothing.
  Lamp->SetBitmapBackIndex(9);
  Canvas(8, 8);
  Form->PaintBitmap(Lamp, Target->Canvas(), TRect{0, 0, 8, 8}, TRect{8, 0, 16, 8});
  EXPECT_EQ(At(4, 3), TColor(0x00FFFF));
  // Another window's list serves the same painter.
  auto* Other = new TMMBitmapList(Form);
  std::unique_ptr<TBitmap> P(PaintPicture(40, 40, 9));
  Other->Add(P.get());
  Lamp->SetBitmapBackIndex(0);
  Form->PaintBitmapBackground(Lamp, Other, TRect{8, 0, 16, 8}, TRect{0, 0, 8, 8}, Target->Canvas());
  EXPECT_EQ(At(0, 3), PaintCode(10, 23, 9));
}

TEST_F(PaintForm, SliderBackgroundRepeatsFromTwoRowsLower) {
  auto* S = Add<TMMBitmapSlider>("SliderTest", 5, 30, 10, 40);
  S->SetBitmapBackIndex(0);
  Canvas(10, 80);
  // The slider asks for its background in the lower half of its buffer.
  Form->SliderGetBackground(S, Target.get(), TRect{0, 40, 10, 80});
  EXPECT_EQ(At(0, 39), TColor(0x00FFFF)) << "nothing above the rectangle";
  EXPECT_EQ(At(0, 40), PaintCode(5, 30, 1));
  EXPECT_EQ(At(3, 59), PaintCode(8, 49, 1)) << "the picture's last row";
  EXPECT_EQ(At(0, 60), PaintCode(5, 32, 1)) << "the repeat starts two rows below the slider's top";
  EXPECT_EQ(At(0, 78), PaintCode(5, 32, 1)) << "and again";
}

TEST_F(PaintForm, TallWindowRepeatsAPlayListStrip) {
  auto* Img = Add<TMMBitmapListImage>("imageMain", 0, 0, 60, 200);
  std::unique_ptr<TBitmap> Main(PaintPicture(60, 100, 5)), Row(PaintPicture(60, 30, 6));
  const int32_t MainIndex = List->Add(Main.get()), RowIndex = List->Add(Row.get());
  Img->SetBitmapList(List);
  Img->SetBitmapIndex(MainIndex);
  // The window's own list and button rows, placed for the picture.
  auto Own = [&](const char* Name, int32_t L, int32_t T, int32_t W, int32_t H) {
    auto* C = dynamic_cast<TControl*>(Form->FindComponent(Name));
    EXPECT_NE(C, nullptr) << Name;
    if (C) C->SetBounds(L, T, W, H);
    return C;
  };
  Own("ButtonClientPanel1", 0, 0, 10, 17);  // k = 20 rows
  Own("PlayList1", 0, 0, 10, 10);           // the repeated strip
  auto* Row3 = dynamic_cast<TMMPanelFill*>(Own("ButtonClientPanel3", 0, 0, 60, 30));
  ASSERT_NE(Row3, nullptr);
  Row3->SetBitmapList(List);
  Row3->SetBitmapIndex(RowIndex);
  Canvas(60, 200);
  Form->imgMainPaint(Img, Target->Canvas(), TRect{0, 0, 60, 200}, TRect{0, 0, 60, 100});
  struct Probe {
    int32_t Y;
    TColor Expect;
  } Probes[] = {
      {50, PaintCode(0, 50, 5)},
      {76, PaintCode(0, 76, 5)},
      {77, PaintCode(0, 67, 5)},
      {90, PaintCode(0, 70, 5)},
      {174, PaintCode(0, 67 + (174 - 77) % 10, 5)},
      {175, PaintCode(0, 80, 5)},
      {194, PaintCode(0, 99, 5)},
      {195, PaintCode(0, 25, 6)},
      {199, PaintCode(0, 29, 6)},
  };
  for (const Probe& P : Probes) EXPECT_EQ(At(0, P.Y), P.Expect) << "row " << P.Y;
  // Not taller: a plain copy.
  Canvas(60, 100);
  Form->imgMainPaint(Img, Target->Canvas(), TRect{0, 0, 60, 100}, TRect{0, 0, 60, 100});
  EXPECT_EQ(At(7, 90), PaintCode(7, 90, 5));
}

TEST_F(PaintForm, ExplorerPictureRepeatsFromItsFifthRow) {
  auto* E = Get<TMMPanelFill>("ExplorerPanel");
  ASSERT_NE(E, nullptr);
  E->SetBounds(0, 0, 100, 130);
  auto* Row3 = dynamic_cast<TControl*>(Form->FindComponent("ButtonClientPanel3"));
  ASSERT_NE(Row3, nullptr);
  Row3->SetBounds(0, 0, 100, 20);
  E->SetBitmapList(List);
  E->SetBitmapIndex(0);  // 50 rows for 110 to cover
  Canvas(100, 130);
  Form->ExplorerPanelFillPanel(E, Target->Canvas(), TRect{0, 0, 100, 130});
  EXPECT_EQ(At(3, 49), PaintCode(3, 49, 1));
  EXPECT_EQ(At(3, 50), PaintCode(3, 5, 1));
  EXPECT_EQ(At(3, 95), PaintCode(3, 5, 1));
  EXPECT_EQ(At(3, 109), PaintCode(3, 19, 1));
  EXPECT_EQ(At(3, 110), TColor(0x00FFFF)) << "the button row's place is left to it";
}

TEST_F(PaintForm, FadePanelPlacesForBothModes) {
  // The window's own controls, placed for the picture.
  auto Own = [&](const char* Name, int32_t L, int32_t T, int32_t W, int32_t H) {
    auto* C = dynamic_cast<TControl*>(Form->FindComponent(Name));
    EXPECT_NE(C, nullptr) << Name;
    if (C) C->SetBounds(L, T, W, H);
    return C;
  };
  auto* Panel = dynamic_cast<TMMPanelFill*>(Own("FadeClientPanel", 336, 220, 128, 90));
  ASSERT_NE(Panel, nullptr);
  Panel->SetBitmapList(List);
  Panel->SetBitmapIndex(2);
  Own("PlayList1", 0, 0, 10, 10);
  TControl* Target2 = Own("DragTargetFadeTimes", 24, 19, 73, 20);
  auto* Digit = dynamic_cast<TMMCustomBitmapListControl*>(Form->FindComponent("ledFadeSec"));
  ASSERT_NE(Digit, nullptr);
  Digit->SetBounds(30, 22, 8, 12);
  TControl* Fades = Own("FadeTimes", 24, 44, 73, 24);
  auto* Wait = dynamic_cast<TMMBitmapButton*>(Own("btnShowWaitList", 51, 80, 20, 10));
  ASSERT_NE(Wait, nullptr);
  TControl* Mode = Own("btnFadeMode4", 0, 60, 20, 10);
  struct Case {
    bool WaitList;
    double Scale;
    int32_t PanelIndex, PanelLeft, TargetLeft, TargetWidth, DigitLeft, WaitBitmap, ModeLeft;
    int32_t Hint;
  } Cases[] = {
      {true, 1.0, 3, 328, 26, 93, 32, 31, 112, 3086},
      {true, 1.0, 3, 328, 26, 93, 32, 31, 112, 3086},  // again: the picture steps once
      {false, 1.0, 2, 336, 24, 73, 30, 49, 132, 3087},
      {true, 1.28, 3, 420, 34, 119, 40, 31, 144, 3086},
  };
  for (const Case& C : Cases) {
    Form->ScaleX = Form->ScaleY = C.Scale;
    Form->FindComponent("PlayList1")
        ? dynamic_cast<TControl*>(Form->FindComponent("PlayList1"))->SetVisible(!C.WaitList)
        : void();
    Form->LayoutFadePanel(C.WaitList);
    EXPECT_EQ(Panel->BitmapIndex(), C.PanelIndex);
    EXPECT_EQ(Panel->Left(), C.PanelLeft);
    EXPECT_EQ(Panel->Width(), C.PanelIndex == 3 ? 150 : 120) << "the size of its picture";
    EXPECT_EQ(Target2->Left(), C.TargetLeft);
    EXPECT_EQ(Target2->Width(), C.TargetWidth);
    EXPECT_EQ(Fades->Width(), C.TargetWidth) << "the fade times take the target's width";
    EXPECT_EQ(Digit->Left(), C.DigitLeft) << "the digits move with the target";
    EXPECT_EQ(Wait->BitmapIndex(), C.WaitBitmap);
    EXPECT_EQ(Wait->Hint(), LoadLangStr(C.Hint));
    EXPECT_EQ(Mode->Left(), C.ModeLeft);
    EXPECT_EQ(Mode->Visible(), C.WaitList) << "the fade-mode buttons only with the wait list";
    EXPECT_EQ(Digit->BitmapBackIndex(), C.PanelIndex) << "the controls sit on the panel's picture";
  }
}

TEST_F(PaintForm, MainPopupShowsWhatTheClickedPlaceOffers) {
  TPopupMenu* Menu = Form->MainPopup;
  ASSERT_NE(Menu, nullptr);
  EXPECT_EQ(Form->PopupMenu(), Menu);
  auto Item = [&](const char* Name) {
    if (auto* Made = dynamic_cast<TMenuItem*>(Form->FindComponent(Name))) return Made;
    auto* I = new TMenuItem(Form);
    I->SetName(Name);
    Menu->Items()->Add(I);
    return I;
  };
  auto* System = dynamic_cast<TMenuItem*>(Form->FindComponent("menSystem"));
  ASSERT_NE(System, nullptr);
  TMenuItem* AfterSystem = nullptr;
  for (int32_t I = 0; I + 1 < Menu->Items()->Count(); ++I)
    if (Menu->Items()->Items(I) == System) AfterSystem = Menu->Items()->Items(I + 1);
  ASSERT_NE(AfterSystem, nullptr);
  // The list entries come with the lists; the recorder's are there.
  TMenuItem* Load = Item("menLoadFile2");
  TMenuItem* AfterLoad = Item("N2");
  TMenuItem* Device = Item("menRecordingDevice");
  TMenuItem* Format = Item("menRecordingFormat");
  ASSERT_EQ(Device->Parent(), Menu->Items());
  auto IndexOf = [&](TMenuItem* I) {
    for (int32_t K = 0; K < Menu->Items()->Count(); ++K)
      if (Menu->Items()->Items(K) == I) return K;
    return -1;
  };
  const int32_t FormatAt = IndexOf(Format);
  ASSERT_EQ(IndexOf(Device) + 1, FormatAt);
  ASSERT_LT(FormatAt + 1, Menu->Items()->Count());
  TMenuItem* AfterFormat = Menu->Items()->Items(FormatAt + 1);
  TMenuItem* MP3 = Item("menRecordMP3");
  TMenuItem* Stream = Item("menRecordStream");
  auto* Exit = dynamic_cast<TMenuItem*>(Form->FindComponent("menExit"));
  // The window's own list, placed for the picture.
  auto Own = [&](const char* Name, int32_t L, int32_t T, int32_t W, int32_t H) {
    auto* C = dynamic_cast<TControl*>(Form->FindComponent(Name));
    EXPECT_NE(C, nullptr) << Name;
    if (C) C->SetBounds(L, T, W, H);
    return C;
  };
  auto* Files = Own("FileList", 0, 0, 10, 10);
  auto* Recorder = dynamic_cast<TControl*>(Form->FindComponent("RecordPanel"));
  ASSERT_NE(Recorder, nullptr);
  auto* Ripper = Own("RipperList", 0, 0, 10, 10);
  bool Encoder = false, Options = true;
  Form->MP3EncoderAvailable = [&] { return Encoder; };
  Form->UserHasRight = [&](int32_t R) { return R != 0x800 || Options; };
  struct Case {
    TComponent* On;
    bool Options, Encoder, CDA;
    bool System, Load, Recording, MP3;
  } Cases[] = {
      {Files, true, false, false, true, true, false, false},
      {Recorder, false, false, false, false, false, true, false},
      {Recorder, true, true, false, true, false, true, true},
      {Ripper, true, false, false, true, false, false, false},
      {Ripper, true, false, true, true, true, false, false},
  };
  for (const Case& C : Cases) {
    Options = C.Options;
    Encoder = C.Encoder;
    AppSettings.CDAMode = C.CDA ? 1 : 0;
    Menu->SetPopupComponent(C.On);
    Form->MainPopupPopup(Menu);
    const std::string W = C.On->Name();
    EXPECT_EQ(System->Visible(), C.System) << W;
    EXPECT_EQ(AfterSystem->Visible(), C.System) << W;
    EXPECT_EQ(Load->Visible(), C.Load) << W;
    EXPECT_EQ(AfterLoad->Visible(), C.Load) << W;
    for (TMenuItem* I : {Device, Format, AfterFormat}) EXPECT_EQ(I->Visible(), C.Recording) << W << " " << I->Name();
    if (C.Recording) {
      EXPECT_EQ(MP3->Visible(), C.MP3) << W;
      EXPECT_EQ(Stream->Visible(), C.MP3) << W;
    }
    EXPECT_TRUE(Exit->Visible());
  }
}

// Every menu of the window wears the program's look, nested items and the recorder's
// device entries too; the submenu items and the list menu's three reset items keep the
// selection bar off their check column.
TEST_F(PaintForm, TheWindowsMenusWearTheProgramsLook) {
  ASSERT_NE(Form->ListsPart, nullptr);
  const std::pair<const char*, TMenu*> Menus[] = {{"MainPopup", Form->MainPopup},
                                                  {"SamplePopup", Form->SamplePopup},
                                                  {"EQPopup", Form->EQPopup},
                                                  {"ListPopup", Form->ListsPart->ListPopup()},
                                                  {"ColumnPopup", Form->ListsPart->Views().ColumnPopup()}};
  const std::set<std::string> Barless = {"menRecordingDevice", "menRecordingFormat", "menSystem",
                                         "menColAlign",        "menResetCues",       "menResetFades",
                                         "menResetPlayCounter"};
  std::set<std::string> SeenBarless;
  int32_t Items = 0;
  std::function<void(TMenuItem*)> Walk = [&](TMenuItem* Parent) {
    for (int32_t I = 0; I < Parent->Count(); ++I) {
      auto* Item = dynamic_cast<TCoolMenuItem*>(Parent->Items(I));
      ASSERT_NE(Item, nullptr) << Parent->Items(I)->Name() << " " << Parent->Items(I)->Caption();
      SCOPED_TRACE(Item->Name() + " " + Item->Caption());
      ++Items;
      EXPECT_EQ(Item->Font()->Name(), "Tahoma");
      EXPECT_EQ(Item->Font()->Height(), -11);
      EXPECT_EQ(Item->Font()->Style(), TFontStyles{fsBold});
      EXPECT_EQ(Item->Look.SelColor, TColor(0x800000));
      const bool NoBar = Barless.count(Item->Name()) > 0;
      if (NoBar) SeenBarless.insert(Item->Name());
      EXPECT_EQ(Item->Look.Options, NoBar ? omBevelOnlyIfSel : omDrawBarIfNeeded | omBevelOnlyIfSel);
      Walk(Item);
    }
  };
  for (const auto& [Name, Menu] : Menus) {
    SCOPED_TRACE(Name);
    ASSERT_NE(dynamic_cast<TCoolMenu*>(Menu), nullptr);
    Walk(Menu->Items());
  }
  EXPECT_GT(Items, 60);
  EXPECT_EQ(SeenBarless, Barless);
}

// The recorder's device entries: one radio item per input device, tagged with its index,
// the stored device checked, and checking one unchecks the others.
TEST_F(PaintForm, TheRecordingDeviceMenuHasOneRadioItemPerInputDevice) {
  auto* Devices = dynamic_cast<TMenuItem*>(Form->FindComponent("menRecordingDevice"));
  ASSERT_NE(Devices, nullptr);
  TStrings* Names = WaveInDevices();
  ASSERT_NE(Names, nullptr);
  for (int32_t Stored : {0, Names->Count() - 1}) {
    AppSettings.RecordDevice = Stored;
    Form->BuildRecordingDeviceMenu();
    ASSERT_EQ(Devices->Count(), Names->Count()) << "made anew, not added to";
    for (int32_t K = 0; K < Devices->Count(); ++K) {
      TMenuItem* Item = Devices->Items(K);
      EXPECT_EQ(Item->Caption(), Names->Strings(K));
      EXPECT_EQ(Item->Tag(), K);
      EXPECT_TRUE(Item->RadioItem());
      EXPECT_EQ(Item->Checked(), K == Stored) << K;
    }
  }
  if (Devices->Count() < 2) return;
  Devices->Items(0)->SetChecked(true);
  Devices->Items(1)->SetChecked(true);
  EXPECT_FALSE(Devices->Items(0)->Checked());
  EXPECT_TRUE(Devices->Items(1)->Checked());
}

// Drawn: the pointer over an item lights its row navy across the check column; over the
// System submenu item the check column keeps the menu colour, and its submenu opens
// beside it with Options... to choose.
TEST_F(PaintForm, TheOpenMainMenuDrawsItsSelectionBarByTheItemsOptions) {
  Form->UserHasRight = [](int32_t) { return true; };
  TCoolMenu* Menu = Form->MainPopup;
  ASSERT_NE(Menu, nullptr);
  // The top of a shown item's row, counted as the open menu places its rows.
  auto RowTop = [&](const char* Name) {
    int32_t Y = 1;
    for (int32_t I = 0; I < Menu->Items()->Count(); ++I) {
      TMenuItem* Item = Menu->Items()->Items(I);
      if (!Item->Visible() || MenuItemCollapsed(Item)) continue;
      if (Item->Name() == Name) return Y;
      Y += Item->IsLine() ? 8 : 19;
    }
    ADD_FAILURE() << Name << " not shown";
    return -100;
  };
  auto Inject = [&](mmpresent::TEventKind Kind, int32_t Y, uint32_t Key, int32_t X = 30) {
    mmpresent::TEvent E;
    E.Kind = Kind;
    E.Window = Menu->Window();
    E.X = X;
    E.Button = mmpresent::pmLeft;
    E.Y = Y;
    E.VirtualKey = Key;
    vcltest::Headless().Inject(E);
  };
  int32_t SaveTop = 0, SystemTop = 0, Width = 0;
  mmwindows::TImage OnSave, OnSystem;
  vcltest::TScript Script;
  Script.Steps = {[&] {
                    SaveTop = RowTop("menSaveOptions");
                    SystemTop = RowTop("menSystem");
                    Inject(mmpresent::TEventKind::MouseMove, SaveTop + 8, 0);
                  },
                  [&] {
                    OnSave = vcltest::Picture(TWinControl::FindControl(Menu->Window()));
                    Inject(mmpresent::TEventKind::MouseMove, SystemTop + 8, 0);
                  },
                  [&] {
                    OnSystem = vcltest::Picture(TWinControl::FindControl(Menu->Window()));
                    // Into the System submenu beside it, onto its first item.
                    Width = OnSystem.Width;
                    Inject(mmpresent::TEventKind::MouseMove, SystemTop + 8, 0, Width + 10);
                  },
                  [&] { Inject(mmpresent::TEventKind::MouseUp, SystemTop + 8, 0, Width + 10); }};
  // A menu left open by a fault closes after the script.
  for (int32_t I = 0; I < 3; ++I) Script.Steps.push_back([&] { Inject(mmpresent::TEventKind::KeyDown, 0, VK_ESCAPE); });
  int32_t Options = 0;
  Form->RunOptionsDialog = [&] {
    ++Options;
    return 2;
  };
  Application->OnIdle = TIdleEvent(&Script, &vcltest::TScript::Idle);
  Menu->Popup(100, 100);
  Application->OnIdle = nullptr;
  ASSERT_GT(OnSave.Width, 40);
  ASSERT_GT(OnSystem.Height, SystemTop + 19);
  const uint32_t Navy = vcltest::Rgb(TColor(0x800000)), Plain = vcltest::Rgb(clMenu);
  const int32_t Right = OnSave.Width - 6;
  EXPECT_EQ(OnSave.At(3, SaveTop + 2), Navy) << "the check column of a plain item";
  EXPECT_EQ(OnSave.At(Right, SaveTop + 2), Navy);
  EXPECT_EQ(OnSave.At(3, SystemTop + 2), Plain) << "an item not selected";
  EXPECT_EQ(OnSystem.At(3, SystemTop + 2), Plain) << "the submenu item's check column";
  EXPECT_EQ(OnSystem.At(Right, SystemTop + 2), Navy) << "the submenu item's bar";
  EXPECT_EQ(OnSystem.At(Right, SaveTop + 2), Plain);
  EXPECT_EQ(Options, 1) << "Options... chosen in the System submenu";
}

// With the short menus on, the main menu opens without its optional items and shows
// the expand mark; a click on it opens the same menu again at the same place with every
// item, the mark gone.
TEST_F(PaintForm, TheExpandItemOpensTheMainMenuAgainWithEveryItem) {
  Form->UserHasRight = [](int32_t) { return true; };
  AppSettings.HiddenMenus = true;
  TCoolMenu* Menu = Form->MainPopup;
  ASSERT_NE(Menu, nullptr);
  auto* Expand = dynamic_cast<TMenuItem*>(Form->FindComponent("menMainExpand"));
  ASSERT_NE(Expand, nullptr);
  std::function<int32_t(TMenuItem*)> Collapsed = [&](TMenuItem* Root) {
    int32_t N = 0;
    for (int32_t I = 0; I < Root->Count(); ++I) N += MenuItemCollapsed(Root->Items(I)) + Collapsed(Root->Items(I));
    return N;
  };
  struct TOpen {
    RECT Place{};
    int32_t Collapsed = -1;
    bool Mark = false;
  } First, Again;
  auto Look = [&](TOpen& O) {
    mmpresent::THeadlessPresentation::TWindowState State;
    if (vcltest::Headless().Window(Menu->Window(), State)) O.Place = State.Params.Client;
    O.Collapsed = Collapsed(Menu->Items());
    O.Mark = Expand->Visible();
  };
  auto Inject = [&](mmpresent::TEventKind Kind, int32_t Y, uint32_t Key) {
    mmpresent::TEvent E;
    E.Kind = Kind;
    E.Window = Menu->Window();
    E.X = 30;
    E.Y = Y;
    E.Button = mmpresent::pmLeft;
    E.VirtualKey = Key;
    vcltest::Headless().Inject(E);
  };
  // The expand item is the last but one row.
  int32_t MarkY = 0;
  vcltest::TScript Script;
  Script.Steps = {[&] {
                    Look(First);
                    MarkY = int32_t(First.Place.bottom - First.Place.top) - 1 - 19 - 10;
                    Inject(mmpresent::TEventKind::MouseMove, MarkY, 0);
                  },
                  [&] { Inject(mmpresent::TEventKind::MouseUp, MarkY, 0); }, [&] { Look(Again); }};
  for (int32_t I = 0; I < 3; ++I) Script.Steps.push_back([&] { Inject(mmpresent::TEventKind::KeyDown, 0, VK_ESCAPE); });
  Application->OnIdle = TIdleEvent(&Script, &vcltest::TScript::Idle);
  Menu->Popup(120, 90);
  Application->OnIdle = nullptr;
  EXPECT_GT(First.Collapsed, 0) << "the optional items left out";
  EXPECT_TRUE(First.Mark);
  EXPECT_EQ(Again.Collapsed, 0) << "every item shown again";
  EXPECT_FALSE(Again.Mark);
  EXPECT_EQ(Again.Place.left, First.Place.left) << "opened again where it was";
  EXPECT_EQ(Again.Place.top, First.Place.top);
  EXPECT_EQ(Menu->Window(), nullptr);
  // The short menus off: no mark, nothing left out.
  AppSettings.HiddenMenus = false;
  Form->PreparePopup(Menu);
  EXPECT_FALSE(Expand->Visible());
  EXPECT_EQ(Collapsed(Menu->Items()), 0);
}

// The fade display's, the trees' and the tempo read-out's menus are the window's cool
// menus, every item in the program's look (the navy bar, the bold font).
TEST_F(PaintForm, TheFadeGroupsAndTempoMenusWearTheProgramsLook) {
  for (const char* Name : {"FadeTimePopup", "GroupsPopup", "BPMPopup"}) {
    auto* Menu = dynamic_cast<TCoolMenu*>(Form->FindComponent(Name));
    ASSERT_NE(Menu, nullptr) << Name;
    EXPECT_EQ(Menu->Owner(), Form) << Name;
    ASSERT_GT(Menu->Items()->Count(), 3) << Name;
    for (int32_t I = 0; I < Menu->Items()->Count(); ++I) {
      auto* Item = dynamic_cast<TCoolMenuItem*>(Menu->Items()->Items(I));
      ASSERT_NE(Item, nullptr) << Name << " " << I;
      EXPECT_EQ(Item->Look.SelColor, TColor(0x800000)) << Item->Name();
      EXPECT_TRUE(Item->Font()->Style().Contains(fsBold)) << Item->Name();
    }
  }
}

// The fade display's menu: a fade mode's curve, the lock, and the clock and the curve
// taking turns in the display's place.
TEST_F(PaintForm, TheFadeMenuChoosesTheCurveTheLockAndTheClock) {
  TCoolMenu* Menu = Form->FadeTimePopup;
  ASSERT_NE(Menu, nullptr);
  EXPECT_EQ(Get<TControl>("DragTargetFadeTimes")->PopupMenu(), Menu);
  auto Item = [&](const char* Name) { return Get<TMenuItem>(Name); };
  Item("menFade3")->Click();
  int32_t Points[4];
  FadePresetPoints(2, Points);
  EXPECT_EQ(Form->FadeTimes.FadeOutStart, Points[0]);
  EXPECT_EQ(Form->FadeTimes.FadeInEnd, Points[3]);
  auto* View = Get<TControl>("FadeTimes");
  Item("menFadeLocked")->Click();
  EXPECT_TRUE(FadeViewLocked(View));
  Menu->OnPopup(Menu);
  EXPECT_TRUE(Item("menFadeLocked")->Checked());
  EXPECT_TRUE(Item("menShowClock")->Visible());
  EXPECT_FALSE(Item("menShowFades")->Visible());
  Item("menShowClock")->Click();
  EXPECT_TRUE(Get<TControl>("Clock")->Visible());
  Menu->OnPopup(Menu);
  EXPECT_FALSE(Item("menFade1")->Enabled()) << "the curves wait for the curve's display";
  EXPECT_TRUE(Item("menShowFades")->Visible());
  Item("menShowFades")->Click();
  EXPECT_TRUE(View->Visible());
  EXPECT_FALSE(Get<TControl>("Clock")->Visible());
}

// The tempo menu shows the deck's detector range and sets it; saving needs its right.
TEST_F(PaintForm, TheTempoMenuSetsTheDecksDetectorRange) {
  TCoolMenu* Menu = Form->BPMPopup;
  ASSERT_NE(Menu, nullptr);
  EXPECT_FALSE(Menu->AutoPopup()) << "the read-out's image opens it";
  Form->BPMPopupDeck = 1;
  Form->Players[1].BPMRange = 3;
  Menu->OnPopup(Menu);
  EXPECT_TRUE(Get<TMenuItem>("menBPMRange4")->Checked());
  EXPECT_FALSE(Get<TMenuItem>("menBPMRange2")->Checked());
  Get<TMenuItem>("menBPMRange1")->Click();
  EXPECT_EQ(Form->Players[1].BPMRange, 0);
  EXPECT_TRUE(Get<TMenuItem>("menBPMRange1")->Checked());
  EXPECT_FALSE(Get<TMenuItem>("menBPMRange4")->Checked());
  Form->UserHasRight = [](int32_t R) { return R != 0x80; };
  Menu->OnPopup(Menu);
  EXPECT_FALSE(Get<TMenuItem>("menBPMSave")->Enabled());
  Form->UserHasRight = [](int32_t) { return true; };
  Menu->OnPopup(Menu);
  EXPECT_TRUE(Get<TMenuItem>("menBPMSave")->Enabled());
}

TEST_F(PaintForm, MillisecondDigitsDrawFromTheirStripMadeWithTheSkin) {
  auto* Digit = Form->Controler(0).ledMSec1;
  ASSERT_NE(Digit, nullptr);
  Digit->SetBounds(10, 20, 8, 8);
  Digit->SetBitmapList(List);
  Digit->SetBitmapIndex(1);
  Digit->SetBitmapBackIndex(0);
  TBitmap* G = List->GetBitmap(1);
  for (int32_t Y = 0; Y < 8; ++Y) G->Canvas()->SetPixels(8, Y, G->Canvas()->Pixels(0, 7));
  Form->ApplySkinPictures();
  ASSERT_NE(Form->MSecBack[0][0], nullptr);
  // The panel's picture changes afterwards: the digit still shows the strip made with
  // the skin.
  List->GetBitmap(0)->Canvas()->SetPixels(10, 23, TColor(0x123456));
  Canvas(8, 8);
  Form->PaintLED(Digit, Target->Canvas(), TRect{0, 0, 8, 8}, TRect{8, 0, 16, 8});
  EXPECT_EQ(At(0, 3), PaintCode(10, 23, 1)) << "the strip's background";
  EXPECT_EQ(At(4, 3), PaintCode(12, 3, 2)) << "the glyph";
  // Other digits paint over the picture as it is now.
  auto* Other = Form->Controler(0).ledSec;
  Other->SetBounds(10, 20, 8, 8);
  Other->SetBitmapList(List);
  Other->SetBitmapIndex(1);
  Other->SetBitmapBackIndex(0);
  Form->PaintLED(Other, Target->Canvas(), TRect{0, 0, 8, 8}, TRect{8, 0, 16, 8});
  EXPECT_EQ(At(0, 3), TColor(0x123456));
}

// The skin beside the test programs for one test.
struct PaintSkinPath {
  std::string Saved = SkinPath;
  PaintSkinPath() {
    SkinPath = (std::filesystem::path(GetModuleFileName(nullptr)).parent_path() / "SKINS").string() + "/";
  }
  ~PaintSkinPath() { SkinPath = Saved; }
};

TEST_F(PaintForm, TheLargeLayoutTakesTheLargePictures) {
  PaintSkinPath Skin;
  Form->mainBitmapList = nullptr;
  Form->TestScreenWidth = 1280;
  Form->ApplyLayout();
  ASSERT_EQ(Form->LayoutWidth, 1024) << "the default skin offers the large layout";
  Form->LoadSkin();
  auto* Deck = dynamic_cast<TMMPanelFill*>(Form->FindComponent("PanelDeck1"));
  ASSERT_NE(Deck->GetBitmap(), nullptr);
  EXPECT_EQ(Deck->GetBitmap()->Width(), Deck->Width()) << "the picture fits the scaled panel";
  EXPECT_EQ(Deck->GetBitmap()->Height(), Deck->Height());
  // The cross-fade panel's controls scale with the table, where its layout puts them.
  auto* Fade = dynamic_cast<TMMPanelFill*>(Form->FindComponent("FadeClientPanel"));
  ASSERT_NE(Fade->GetBitmap(), nullptr);
  EXPECT_EQ(Fade->GetBitmap()->Width(), Fade->Width());
  const char* Names[] = {"btnAutoFade", "btnStartFade", "btnShowWaitList", "DragTargetFadeTimes", "FadeTimes",
                         "Clock",       "ledAutoPilot", "imgCrossFade",    "SliderFadeTime"};
  std::map<std::string, TRect> Scaled;
  for (const char* N : Names) {
    auto* C = dynamic_cast<TControl*>(Form->FindComponent(N));
    ASSERT_NE(C, nullptr) << N;
    Scaled[N] = TRect{C->Left(), C->Top(), C->Width(), C->Height()};
  }
  EXPECT_EQ(Scaled["btnAutoFade"].left, ScaleValue(16, 1.28));
  EXPECT_EQ(Scaled["DragTargetFadeTimes"].right, ScaleValue(73, 1.28)) << "the width";
  Form->LayoutFadePanel(false);
  for (const char* N : Names) {
    auto* C = dynamic_cast<TControl*>(Form->FindComponent(N));
    EXPECT_EQ((TRect{C->Left(), C->Top(), C->Width(), C->Height()}), Scaled[N]) << N;
  }
}

namespace {

// The open fade menu shows the skin's curve pictures 114 to 120 left of the curves'
// captions, each seen through its corner's colour.
void FadeMenuPicturesShowOnAScreen(TMainForm* Form, int32_t Screen) {
  PaintSkinPath Skin;
  Form->mainBitmapList = nullptr;
  Form->TestScreenWidth = Screen;
  Form->ApplyLayout();
  Form->LoadSkin();
  TCoolMenu* Menu = Form->FadeTimePopup;
  ASSERT_NE(Menu, nullptr);
  mmwindows::TImage Frame;
  vcltest::TScript Script;
  auto Escape = [&] {
    mmpresent::TEvent E;
    E.Kind = mmpresent::TEventKind::KeyDown;
    E.Window = Menu->Window();
    E.VirtualKey = VK_ESCAPE;
    vcltest::Headless().Inject(E);
  };
  Script.Steps = {[&] {
    Frame = vcltest::Picture(TWinControl::FindControl(Menu->Window()));
    Escape();
  }};
  Application->OnIdle = TIdleEvent(&Script, &vcltest::TScript::Idle);
  Menu->Popup(100, 100);
  Application->OnIdle = nullptr;
  ASSERT_GT(Frame.Height, 7 * 19);
  for (int32_t Mode = 0; Mode <= 6; ++Mode) {
    TBitmap* P = Form->mainBitmapList->GetBitmap(114 + Mode);
    ASSERT_TRUE(P && P->Height() <= 17) << Screen << ": picture " << 114 + Mode << " fits a menu row";
    const TColor Key = P->Canvas()->Pixels(0, P->Height() - 1);
    const int32_t Top = 1 + 19 * Mode + (19 - P->Height()) / 2;
    int32_t Ink = 0, Wrong = 0;
    for (int32_t Y = 0; Y < P->Height(); ++Y)
      for (int32_t X = 0; X < P->Width(); ++X) {
        const TColor C = P->Canvas()->Pixels(X, Y);
        const uint32_t Shown = Frame.At(3 + X, Top + Y);
        if (C == Key)
          Wrong += Shown == vcltest::Rgb(Key);
        else
          ++Ink, Wrong += Shown != vcltest::Rgb(C);
      }
    EXPECT_GT(Ink, 10) << Screen << ": the curve of mode " << Mode;
    EXPECT_EQ(Wrong, 0) << Screen << ": mode " << Mode << " as the skin draws it";
  }
}

// The recorder's panel shows its skin picture where no control of its own stands.
void RecordPanelShowsItsPictureOnAScreen(TMainForm* Form, int32_t Screen) {
  PaintSkinPath Skin;
  Form->mainBitmapList = nullptr;
  Form->TestScreenWidth = Screen;
  Form->ApplyLayout();
  Form->LoadSkin();
  Form->UserHasRight = [](int32_t) { return true; };
  Form->Show();
  Form->ShowMixer(true);
  Form->ShowRecorder(true);
  auto* Panel = dynamic_cast<TMMPanelFill*>(Form->FindComponent("RecordPanel"));
  ASSERT_NE(Panel, nullptr);
  ASSERT_TRUE(Panel->Visible());
  EXPECT_EQ(Panel->BitmapIndex(), 6);
  TBitmap* Picture = Panel->GetBitmap();
  ASSERT_NE(Picture, nullptr);
  EXPECT_EQ(Picture->Width(), Panel->Width()) << Screen;
  // The panel may lose the scaling's last row at the window's bottom edge.
  EXPECT_GE(Picture->Height(), Panel->Height()) << Screen;
  EXPECT_LE(Picture->Height(), Panel->Height() + 1) << Screen;
  const mmwindows::TImage Shown = vcltest::Picture(Panel);
  // A field between the record-time digits and the meters, above the panning slider.
  const double F = Screen >= 1024 ? 1.28 : 1.0;
  int32_t Same = 0, Total = 0;
  for (int32_t Y = ScaleValue(32, F); Y < ScaleValue(86, F); ++Y)
    for (int32_t X = ScaleValue(120, F); X < ScaleValue(300, F); ++X, ++Total)
      Same += Shown.At(X, Y) == vcltest::Rgb(Picture->Canvas()->Pixels(X, Y));
  EXPECT_EQ(Same, Total) << Screen << ": the panel's picture";
}

}  // namespace

// The step images beside the pitch sliders, the fade-time slider and the cross-fader show
// their arrows from the skin, in either layout of the cross-fade panel.
TEST_F(PaintForm, TheStepImagesShowTheirArrows) {
  PaintSkinPath Skin;
  Form->mainBitmapList = nullptr;
  Form->TestScreenWidth = 800;
  Form->ApplyLayout();
  Form->LoadSkin();
  Form->Show();
  Form->CreateRipperWindow();
  Form->btnRipperClick(Get<TControl>("btnRipper"));
  for (const bool WaitList : {false, true}) {
    Form->LayoutFadePanel(WaitList);
    vcltest::Pump();
    for (const char* Name :
         {"imgPitchStepA1", "imgPitchStepA2", "imgPitchStepB1", "imgPitchStepB2", "imgPitchStepC1", "imgPitchStepC2",
          "imgFadeTimeStep1", "imgFadeTimeStep2", "imgManualFadeStep1", "imgManualFadeStep2"}) {
      auto* I = Get<TMMBitmapListImage>(Name);
      ASSERT_NE(I, nullptr);
      ASSERT_TRUE(I->Visible()) << Name;
      TBitmap* Arrow = I->GetBitmap();
      ASSERT_NE(Arrow, nullptr) << Name;
      // Inside its panel, and drawn there.
      ASSERT_LE(I->Left() + I->Width(), I->Parent()->Width()) << Name << " " << WaitList;
      ASSERT_LE(I->Top() + I->Height(), I->Parent()->Height()) << Name << " " << WaitList;
      // The arrow's ink, around which the panel shows through (the picture's corner
      // colour is its transparent one).
      const mmwindows::TImage Shown = vcltest::Picture(I->Parent());
      const TColor Key = Arrow->Canvas()->Pixels(0, Arrow->Height() - 1);
      int32_t Ink = 0, Wrong = 0;
      for (int32_t Y = 0; Y < I->Height(); ++Y)
        for (int32_t X = 0; X < I->Width(); ++X) {
          const TColor C = Arrow->Canvas()->Pixels(X, Y);
          if (C == Key) continue;
          ++Ink;
          Wrong += Shown.At(I->Left() + X, I->Top() + Y) != vcltest::Rgb(C);
        }
      EXPECT_GT(Ink, 8) << Name;
      EXPECT_EQ(Wrong, 0) << Name << " " << WaitList;
    }
  }
}

// The CD panel's own controls, made when the program starts, take the large layout's scale
// as the panel did: each inside the CD list's part of the panel and clear of the ripper
// list, its button row, the panel's switch row and each other. The panel spans the lower
// place, and no control of deck 3 is cut off by its part of it.
TEST_F(PaintForm, TheCDPanelsOwnControlsTakeTheLargeLayoutsScale) {
  PaintSkinPath Skin;
  Form->mainBitmapList = nullptr;
  Form->TestScreenWidth = 1280;
  Form->ApplyLayout();
  Form->LoadSkin();
  Form->CreateRipperWindow();
  auto* Panel = dynamic_cast<TWinControl*>(Form->FindComponent("RipperClientPanel"));
  ASSERT_NE(Panel, nullptr);
  auto Inside = [](const TControl* C, const TWinControl* P) {
    return C->Left() >= 0 && C->Top() >= 0 && C->Left() + C->Width() <= P->Width() &&
           C->Top() + C->Height() <= P->Height();
  };
  auto Apart = [](const TControl* C, const TControl* K) {
    return C->Left() + C->Width() <= K->Left() || K->Left() + K->Width() <= C->Left() ||
           C->Top() + C->Height() <= K->Top() || K->Top() + K->Height() <= C->Top();
  };
  std::vector<TControl*> Shown;
  for (const char* Name :
       {"RipperList",     "ButtonClientPanel4", "btnFiles2",      "btnMixer2",      "btnRipper2",     "btnAbout2",
        "btnWEB2",        "imgResizeCorner3",   "comboDevices",   "btnEject",       "btnCopy",        "btnCDDB",
        "btnEncode",      "btnRipperMode1",     "btnRipperMode2", "btnRipperMode3", "ledRipperMode1", "ledRipperMode2",
        "ledRipperMode3", "lblRipperStatus"}) {
    auto* C = dynamic_cast<TControl*>(Form->FindComponent(Name));
    ASSERT_NE(C, nullptr) << Name;
    ASSERT_EQ(C->Parent(), Panel) << Name;
    EXPECT_TRUE(Inside(C, Panel)) << Name << " inside the panel";
    for (const TControl* K : Shown) EXPECT_TRUE(Apart(C, K)) << Name << " under " << K->Name();
    Shown.push_back(C);
  }
  EXPECT_EQ(dynamic_cast<TControl*>(Form->FindComponent("btnRipperMode1"))->Height(), ScaleValue(14, 1.28));
  auto* Lower = dynamic_cast<TWinControl*>(Form->FindComponent("LowerPanel"));
  auto* Ripper = dynamic_cast<TWinControl*>(Form->FindComponent("RipperPanel"));
  ASSERT_TRUE(Lower && Ripper);
  EXPECT_EQ(Ripper->Width(), Lower->Width()) << "no plain ground right of the CD panel";
  auto* Deck = dynamic_cast<TWinControl*>(Form->FindComponent("PanelDeck3"));
  ASSERT_NE(Deck, nullptr);
  EXPECT_EQ(Deck->Left() + Deck->Width(), Panel->Left());
  for (int32_t I = 0; I < Deck->ControlCount(); ++I)
    EXPECT_TRUE(Inside(Deck->Controls(I), Deck)) << Deck->Controls(I)->Name() << " inside deck 3's panel";
  // Every button of the CD list's part shows a picture of the skin; the action buttons
  // take the writer's pictures in writer mode and give them back.
  auto Picture = [&](const char* Name) {
    auto* B = dynamic_cast<TMMBitmapButton*>(Form->FindComponent(Name));
    TBitmap* P = B && B->BitmapList() ? B->BitmapList()->GetBitmap(B->BitmapIndex()) : nullptr;
    return std::make_pair(B ? B->BitmapIndex() : -1, P && P->Width() > 4 && P->Height() > 4);
  };
  for (int32_t Mode : {1, 2}) {
    Form->SetRipperMode(Mode);
    const int32_t First = Mode == 1 ? 147 : 137;
    const char* Actions[] = {"btnCopy", "btnCDDB", "btnEncode"};
    for (int32_t I = 0; I < 3; ++I) EXPECT_EQ(Picture(Actions[I]), std::make_pair(First + I, true)) << Actions[I];
  }
  for (const char* Name : {"btnEject", "btnRipperMode1", "btnRipperMode2", "btnRipperMode3", "btnFiles2"})
    EXPECT_TRUE(Picture(Name).second) << Name;
}

TEST_F(PaintForm, TheRecorderPanelShowsItsSkinPicture) { RecordPanelShowsItsPictureOnAScreen(Form, 800); }

TEST_F(PaintForm, TheLargeLayoutsRecorderPanelShowsItsSkinPicture) { RecordPanelShowsItsPictureOnAScreen(Form, 1280); }

TEST_F(PaintForm, TheFadeMenuShowsTheSkinsCurvePictures) { FadeMenuPicturesShowOnAScreen(Form, 800); }

TEST_F(PaintForm, TheLargeLayoutsFadeMenuShowsTheSkinsCurvePictures) { FadeMenuPicturesShowOnAScreen(Form, 1280); }

namespace {

// In both list modes no two shown controls of the cross-fade panel overlap, but for the
// fade display's layers: the drag target over the fade curve or the clock, with the fade
// time's digits and the automatic-play lamp on them; the panel covers no deck's control.
void FadePanelControlsApartOnAScreen(TMainForm* Form, int32_t Screen) {
  const std::set<std::string> Display = {"DragTargetFadeTimes", "FadeTimes",     "Clock",       "ledFadeSec2",
                                         "ledFadeSec",          "ledSeparator4", "ledFadeMSec", "ledAutoPilot"};
  {
    PaintSkinPath Skin;
    Form->mainBitmapList = nullptr;
    Form->TestScreenWidth = Screen;
    Form->ApplyLayout();
    Form->LoadSkin();
    auto* Panel = dynamic_cast<TWinControl*>(Form->FindComponent("FadeClientPanel"));
    ASSERT_NE(Panel, nullptr);
    for (const bool Wait : {true, false}) {
      for (const bool Clock : {false, true}) {
        Form->LayoutWaitList(Wait);
        Form->ShowClock(Clock);
        const std::string What =
            std::to_string(Screen) + (Wait ? " wait list" : " two lists") + (Clock ? ", clock" : "");
        std::vector<TControl*> Shown;
        for (int32_t I = 0; I < Panel->ControlCount(); ++I)
          if (Panel->Controls(I)->Visible()) Shown.push_back(Panel->Controls(I));
        ASSERT_GT(Shown.size(), 15u) << What;
        for (size_t A = 0; A < Shown.size(); ++A) {
          const TControl* C = Shown[A];
          EXPECT_TRUE(C->Left() >= 0 && C->Top() >= 0 && C->Left() + C->Width() <= Panel->Width() &&
                      C->Top() + C->Height() <= Panel->Height())
              << What << ": " << C->Name() << " within the panel";
          for (size_t B = A + 1; B < Shown.size(); ++B) {
            const TControl* D = Shown[B];
            if (Display.count(C->Name()) && Display.count(D->Name())) continue;
            const bool Apart = C->Left() + C->Width() <= D->Left() || D->Left() + D->Width() <= C->Left() ||
                               C->Top() + C->Height() <= D->Top() || D->Top() + D->Height() <= C->Top();
            EXPECT_TRUE(Apart) << What << ": " << C->Name() << " (" << C->Left() << "," << C->Top() << " " << C->Width()
                               << "x" << C->Height() << ") and " << D->Name() << " (" << D->Left() << "," << D->Top()
                               << " " << D->Width() << "x" << D->Height() << ")";
          }
        }
        // Nor does the panel cover a control of either deck; where it overlaps a deck's
        // panel it stands in front of it.
        int32_t PanelOrder = -1;
        for (int32_t I = 0; I < Form->ControlCount(); ++I)
          if (Form->Controls(I) == Panel) PanelOrder = I;
        for (const char* DeckName : {"PanelDeck1", "PanelDeck2"}) {
          auto* Deck = dynamic_cast<TWinControl*>(Form->FindComponent(DeckName));
          ASSERT_NE(Deck, nullptr);
          for (int32_t I = 0; I < Deck->ControlCount(); ++I) {
            const TControl* C = Deck->Controls(I);
            if (!C->Visible() || C->Width() <= 0 || C->Height() <= 0) continue;
            const int32_t L = Deck->Left() + C->Left(), T = Deck->Top() + C->Top();
            const bool Apart = L + C->Width() <= Panel->Left() || Panel->Left() + Panel->Width() <= L ||
                               T + C->Height() <= Panel->Top() || Panel->Top() + Panel->Height() <= T;
            EXPECT_TRUE(Apart) << What << ": the panel covers " << C->Name();
          }
          const bool Overlaps =
              Deck->Left() < Panel->Left() + Panel->Width() && Panel->Left() < Deck->Left() + Deck->Width();
          for (int32_t I = 0; Overlaps && I < Form->ControlCount(); ++I)
            if (Form->Controls(I) == Deck) {
              EXPECT_GT(PanelOrder, I) << What << ": in front of " << DeckName;
            }
        }
      }
    }
  }
}

}  // namespace

TEST_F(PaintForm, TheCrossFadePanelsControlsDoNotOverlapInEitherListMode) {
  FadePanelControlsApartOnAScreen(Form, 800);
}

TEST_F(PaintForm, TheLargeCrossFadePanelsControlsDoNotOverlapInEitherListMode) {
  FadePanelControlsApartOnAScreen(Form, 1280);
}

// No two shown buttons of the mixer panel overlap: a click on one never lands on the
// other (the sampler's monitor and mute switches once lay over its pads 1 and 4).
namespace {

void MixerButtonsApartOnAScreen(TMainForm* Form, int32_t Screen) {
  {
    PaintSkinPath Skin;
    Form->mainBitmapList = nullptr;
    Form->TestScreenWidth = Screen;
    Form->ApplyLayout();
    Form->LoadSkin();
    Form->ShowMixer(true);
    auto* Panel = dynamic_cast<TWinControl*>(Form->FindComponent("MixerPanel"));
    ASSERT_NE(Panel, nullptr);
    std::vector<TControl*> Buttons;
    for (int32_t I = 0; I < Panel->ControlCount(); ++I)
      if (Panel->Controls(I)->Visible() && dynamic_cast<TMMBitmapButton*>(Panel->Controls(I)))
        Buttons.push_back(Panel->Controls(I));
    ASSERT_GT(Buttons.size(), 12u) << Screen;
    for (size_t A = 0; A < Buttons.size(); ++A) {
      const TControl* C = Buttons[A];
      EXPECT_TRUE(C->Left() >= 0 && C->Top() >= 0 && C->Left() + C->Width() <= Panel->Width() &&
                  C->Top() + C->Height() <= Panel->Height())
          << Screen << ": " << C->Name() << " within the panel";
      for (size_t B = A + 1; B < Buttons.size(); ++B) {
        const TControl* D = Buttons[B];
        const bool Apart = C->Left() + C->Width() <= D->Left() || D->Left() + D->Width() <= C->Left() ||
                           C->Top() + C->Height() <= D->Top() || D->Top() + D->Height() <= C->Top();
        EXPECT_TRUE(Apart) << Screen << ": " << C->Name() << " and " << D->Name();
      }
    }
  }
}

}  // namespace

TEST_F(PaintForm, TheMixerPanelsButtonsDoNotOverlap) { MixerButtonsApartOnAScreen(Form, 800); }

TEST_F(PaintForm, TheLargeMixerPanelsButtonsDoNotOverlap) { MixerButtonsApartOnAScreen(Form, 1280); }

TEST_F(PaintForm, TheDefaultSkinDressesTheWindow) {
  PaintSkinPath Skin;
  Form->mainBitmapList = nullptr;
  Form->TestScreenWidth = 800;
  Form->ApplyLayout();
  Form->LoadSkin();
  ASSERT_NE(Form->mainBitmapList, nullptr);
  ASSERT_GE(Form->mainBitmapList->GetCount(), 142);
  auto* Deck = dynamic_cast<TMMPanelFill*>(Form->FindComponent("PanelDeck1"));
  ASSERT_NE(Deck, nullptr);
  EXPECT_EQ(Deck->BitmapIndex(), 0);
  EXPECT_EQ(Deck->GetBitmap()->Width(), 336) << "the 800 layout's picture";
  EXPECT_EQ(dynamic_cast<TMMPanelFill*>(Form->FindComponent("PanelDeck3"))->BitmapIndex(), 4);
  EXPECT_EQ(dynamic_cast<TMMPanelFill*>(Form->FindComponent("DynamicsPanel"))->BitmapIndex(), 141);
  auto* Lamp = dynamic_cast<TMMBitmapListImage*>(Form->FindComponent("ledPlayState1"));
  EXPECT_EQ(Lamp->BitmapBackIndex(), 0) << "a lamp stands on its panel's picture";
  EXPECT_TRUE(bool(Lamp->OnPaint));
  auto* Slider = dynamic_cast<TMMBitmapSlider*>(Form->FindComponent("MasterVolume"));
  EXPECT_EQ(Slider->BitmapBackIndex(), 7);
  EXPECT_TRUE(bool(Slider->OnGetBackground));
  ASSERT_EQ(Form->StateImages.size(), 2u);
  // The picture under deck 1's display strip is a sunken field: the spectrum's copy
  // holds it.
  ASSERT_NE(Form->SpectrumCanvas[0], nullptr);
  // The fade curve takes the scheme's fade-in, fade-out and locator colours.
  const TColor Saved[3] = {FadeInColor, FadeOutColor, FadeColor};
  FadeInColor = TColor(0x102030);
  FadeOutColor = TColor(0x405060);
  FadeColor = TColor(0x708090);
  Form->LoadSkin();
  EXPECT_EQ(FadeViewColor(Form->FadeView, 0), 0x102030u);
  EXPECT_EQ(FadeViewColor(Form->FadeView, 1), 0x405060u);
  EXPECT_EQ(FadeViewColor(Form->FadeView, 2), 0x708090u);
  FadeInColor = Saved[0];
  FadeOutColor = Saved[1];
  FadeColor = Saved[2];
}

// Deck 1's spectrum on the default skin fed with three tones, probed against the same mode
// fed with silence: in the wide modes every fourth column stays a gap, peak lines
// included, and each tone's bar is lit across its three columns up to the 16 kHz one at
// the right end; in the narrow modes each tone's column is lit.
TEST_F(PaintForm, TheSpectrumsBarsAndPeakLinesKeepToTheirBands) {
  PaintSkinPath Skin;
  Form->mainBitmapList = nullptr;
  Form->TestScreenWidth = 800;
  Form->ApplyLayout();
  Form->LoadSkin();
  Form->Show();
  vcltest::Pump();
  const int32_t Bins[3] = {10, 70, 372};
  TMMSpectrum* S = Form->DeckFeed[0].Spectrum;
  ASSERT_NE(S, nullptr);
  WAVEFORMATEX Format{};
  Format.wFormatTag = WAVE_FORMAT_PCM;
  Format.nChannels = 2;
  Format.nSamplesPerSec = 44100;
  Format.wBitsPerSample = 16;
  Format.nBlockAlign = 4;
  Format.nAvgBytesPerSec = 44100 * 4;
  // The spectrum's picture after one block of the tones (or silence).
  auto Picture = [&](bool Silent) {
    S->ResetData();
    S->SetPCMWaveFormat(&Format);
    std::vector<int16_t> Data(size_t(S->DataSize()) / 2 + 2, 0);
    for (size_t I = 0; !Silent && I + 1 < Data.size(); I += 2) {
      double V = 0;
      for (int32_t B : Bins) V += 7000 * std::sin(2 * M_PI * B * (44100.0 / 1024) * double(I / 2) / 44100.0);
      Data[I] = Data[I + 1] = int16_t(std::lround(V));
    }
    S->RefreshPCMData(static_cast<const void*>(Data.data()));
    TMMDIBCanvas* DIB = S->DIBCanvas();
    std::vector<std::vector<int32_t>> P;
    DIB->BeginDraw();
    for (int32_t X = 0; X < S->Columns(); ++X) {
      P.emplace_back();
      for (int32_t Y = 0; Y < DIB->Height(); ++Y) P.back().push_back(DIB->DIBGetPixel(X, Y));
    }
    DIB->EndDraw();
    return P;
  };
  for (int32_t Mode = 1; Mode <= 4; ++Mode) {
    SCOPED_TRACE("mode " + std::to_string(Mode));
    Form->Controler(0).VisualMode = Mode;
    Form->SetVisualMode(0);
    const int32_t W = Mode <= 2 ? 3 : 1, Columns = S->Columns();
    const auto Bare = Picture(true), Lit = Picture(false);
    // The rows drawn in each column, and the top one.
    std::vector<int32_t> Drawn(size_t(Columns), 0), Top(size_t(Columns), -1);
    for (int32_t X = 0; X < Columns; ++X)
      for (size_t Y = 0; Y < Lit[size_t(X)].size(); ++Y)
        if (Lit[size_t(X)][Y] != Bare[size_t(X)][Y]) {
          ++Drawn[size_t(X)];
          if (Top[size_t(X)] < 0) Top[size_t(X)] = int32_t(Y);
        }
    std::vector<int32_t> X1(size_t(Columns), 0), X2(size_t(Columns), 0);
    SpectrumBandScale(Columns, W, 1024, 44100, X1.data(), X2.data());
    for (int32_t X = W; W > 1 && X < Columns; X += SpectrumBarPitch(W))
      EXPECT_EQ(Drawn[size_t(X)], 0) << "the gap at column " << X;
    for (int32_t B : Bins) {
      int32_t Bar = -1;
      // A band reads its first bin up to its end bin, that one left out.
      for (int32_t X = 0; X < Columns && Bar < 0; ++X)
        if (X1[size_t(X)] >= 0 && X1[size_t(X)] <= B && B < std::max(X2[size_t(X)], X1[size_t(X)] + 1)) Bar = X;
      ASSERT_GE(Bar, 0) << "a band holds bin " << B;
      ASSERT_LE(Bar + W, Columns) << "the bar of bin " << B << " fits";
      for (int32_t X = Bar; X < Bar + W; ++X) {
        EXPECT_GT(Drawn[size_t(X)], 0) << "the bar of bin " << B << ", column " << X;
        EXPECT_EQ(Top[size_t(X)], Top[size_t(Bar)]) << "the bar of bin " << B << " is level, column " << X;
      }
    }
  }
}

// Every meter of the window draws its spots in the skin's colours over the picture of the
// panel it stands on, taken at its own place there, where the picture sinks a field.
TEST_F(PaintForm, TheMetersDrawOverTheFieldOfTheirPanelsPicture) {
  PaintSkinPath Skin;
  Form->mainBitmapList = nullptr;
  Form->TestScreenWidth = 800;
  Form->ApplyLayout();
  Form->LoadSkin();
  ASSERT_NE(Form->mainBitmapList, nullptr);
  const uint32_t Low = VisColorValue(SpotColorEntry(VisibleStep(4))), PeakColor = VisColorValue(23);
  const struct {
    const char* Name;
    int32_t Picture;
    bool Upright;
  } Cases[] = {{"Level_L1", 0, false},       {"Level_R3", 4, false},        {"Level_L2_2", 3, true},
               {"Level_R_Master", 3, true},  {"Level_L_Record", 6, true},   {"Level_R_Record", 6, true},
               {"AGCInputLevel", 141, true}, {"AGCOutputLevel", 141, true}, {"LevelMonitor1", 111, true}};
  for (const auto& K : Cases) {
    SCOPED_TRACE(K.Name);
    auto* L = dynamic_cast<TMMLevel*>(Form->FindComponent(K.Name));
    ASSERT_TRUE(L && L->OnDrawBar);
    EXPECT_EQ(L->Kind(), K.Upright ? lkVertical : lkHorizontal);
    TMMDIBCanvas* DIB = L->DIBCanvas();
    ASSERT_EQ(DIB->Width(), L->Width()) << "the meter has no frame of its own";
    ASSERT_EQ(DIB->Height(), L->Height());
    TBitmap* Back = Form->mainBitmapList->GetBitmap(K.Picture);
    ASSERT_NE(Back, nullptr);
    // The monitor strips' meters take their block from point 2,1 of their picture.
    const int32_t BX = K.Picture == 111 ? 2 : L->Left(), BY = K.Picture == 111 ? 1 : L->Top();
    if (K.Picture != 111) {
      const uint32_t Field = uint32_t(Back->Canvas()->Pixels(BX, BY)) & 0xFFFFFF;
      EXPECT_EQ(uint32_t(Back->Canvas()->Pixels(BX + L->Width() - 1, BY + L->Height() - 1)) & 0xFFFFFF, Field)
          << "one field under the whole meter";
      const TPoint Outside = K.Upright ? TPoint{BX, BY - 2} : TPoint{BX - 2, BY};
      EXPECT_NE(uint32_t(Back->Canvas()->Pixels(Outside.x, Outside.y)) & 0xFFFFFF, Field) << "the panel around it";
    }
    // Spot I from the bar's start (the bottom or the left), one pixel wide, one apart.
    auto Spot = [&](int32_t I, int32_t Past) {
      return K.Upright ? TPoint{0, DIB->Height() - 1 - 2 * I - Past} : TPoint{2 * I + Past, DIB->Height() - 1};
    };
    DIB->BeginDraw();
    TRect R{0, 0, DIB->Width(), DIB->Height()};
    L->OnDrawBar(L, DIB, R, 3, 6);
    auto Pixel = [&](TPoint P) { return uint32_t(DIB->DIBGetPixel(P.x, P.y)) & 0xFFFFFF; };
    auto Picture = [&](TPoint P) { return uint32_t(Back->Canvas()->Pixels(BX + P.x, BY + P.y)) & 0xFFFFFF; };
    // The low spots keep one colour; a meter as short as the monitor strips' raises it
    // from the first spot on.
    for (int32_t I = 0; I < 3; ++I)
      if (K.Picture == 111)
        EXPECT_NE(Pixel(Spot(I, 0)), Picture(Spot(I, 0))) << "lit spot " << I;
      else
        EXPECT_EQ(Pixel(Spot(I, 0)), Low) << "lit spot " << I;
    EXPECT_EQ(Pixel(Spot(0, 1)), Picture(Spot(0, 1))) << "between the spots the picture";
    EXPECT_EQ(Pixel(Spot(4, 0)), Picture(Spot(4, 0))) << "an unlit spot";
    EXPECT_EQ(Pixel(Spot(5, 0)), PeakColor) << "the peak";
    DIB->EndDraw();
  }
}

TEST_F(PaintForm, MainPopupExpandsItsOptionalItemsAndItsCommandsRun) {
  TPopupMenu* Menu = Form->MainPopup;
  auto Find = [&](const char* N) { return dynamic_cast<TMenuItem*>(Form->FindComponent(N)); };
  AppSettings.HiddenMenus = true;
  Form->MainPopupPopup(Menu);
  EXPECT_TRUE(MenuItemCollapsed(Find("menTaskManager")));
  EXPECT_FALSE(MenuItemCollapsed(Find("menOptions")));
  EXPECT_TRUE(Find("menMainExpand")->Visible());
  AppSettings.HiddenMenus = false;
  Form->MainPopupPopup(Menu);
  EXPECT_FALSE(MenuItemCollapsed(Find("menTaskManager")));
  EXPECT_FALSE(Find("menMainExpand")->Visible()) << "without hidden menus no expand item";
  // The exit and shut-down entries go through the close button.
  int32_t Closes = 0;
  Form->CloseWindow = [&] { ++Closes; };
  Find("menExit")->Click();
  EXPECT_EQ(Closes, 1);
  Find("menShutDown")->Click();
  EXPECT_EQ(Closes, 2);
  EXPECT_TRUE(Form->ShutDownWindows);
}

// With the short menus on, the pads', the lists' and the trees' menus leave their optional
// items out, with no separator left doubled or last, and show their expand item, which
// opens the same menu again with every item; the everyday items always show.
TEST_F(PaintForm, ThePadListAndTreeMenusCollapseTheirOptionalItems) {
  ASSERT_NE(Form->ListsPart, nullptr);
  Form->UserHasRight = [](int32_t) { return true; };
  Form->SamplePopup->SetPopupComponent(Form->Pads->Pad(0).Button);
  // The lists' menu acts for the list last clicked with the right button.
  Form->ListsPart->ShowPopup = [](TPopupMenu*, int32_t, int32_t) {};
  Form->ListsPart->ListMouseUp(Form->FindComponent("PlayList1"), mbRight, TShiftState{}, 2, 2);
  struct TCase {
    TPopupMenu* Menu;
    const char* Expand;
    std::vector<const char*> Optional, Everyday;
    int32_t Denied = 0;  // a right the user lacks
  };
  const TCase Cases[] = {
      {Form->SamplePopup,
       "menSamplerExpand",
       {"menSampleEdit", "menSamplerSinglePlay", "menSamplerScratchMode", "menOptions3"},
       {"menSamplePlay", "menSampleLoad", "menSampleRemove", "menSampleInfo", "menSampler"}},
      {Form->ListsPart->ListPopup(),
       "menListExpand",
       {"menEditFile", "menBPMCount", "menListCopyFile", "menSwapArtistTitle", "menResetCues", "menListPrint",
        "menOptions2"},
       {"menLoadPlayer", "menPlayFile", "menLoadFiles", "menRemoveFiles", "menDeleteFiles", "menListSearch",
        "menFileInfo"}},
      // Without "Info..." the expand item follows "Search..." with no line between.
      {Form->ListsPart->ListPopup(),
       "menListExpand",
       {"menEditFile", "menListNormalize", "menListDecodeMP3", "menResetPlayCounter", "menListPrint"},
       {"menLoadPlayer", "menListSearch"},
       urFileInfo},
      {Form->ListsPart->GroupsPopup(),
       "menGroupsExpand",
       {"menGroupsSearchDisk", "menGroupsBackup", "menGroupsSorted", "menGroupsPrint", "menOptions4"},
       {"menGroupsAdd", "menGroupsAddSub", "menGroupsRename", "menGroupsRemove", "menGroupsAddFiles"}},
  };
  auto Find = [&](const char* N) { return dynamic_cast<TMenuItem*>(Form->FindComponent(N)); };
  // The names of the items the open menu shows, in order.
  auto ShownItems = [](TPopupMenu* Menu) {
    std::vector<TMenuItem*> Shown;
    for (int32_t I = 0; I < Menu->Items()->Count(); ++I)
      if (TMenuItem* M = Menu->Items()->Items(I); M->Visible() && !MenuItemCollapsed(M)) Shown.push_back(M);
    return Shown;
  };
  for (const TCase& C : Cases) {
    ASSERT_NE(C.Menu, nullptr) << C.Expand;
    TMenuItem* Expand = Find(C.Expand);
    ASSERT_NE(Expand, nullptr) << C.Expand;
    Form->UserHasRight = [&C](int32_t Right) { return Right != C.Denied; };
    AppSettings.HiddenMenus = true;
    C.Menu->OnPopup(C.Menu);
    for (const char* N : C.Optional) EXPECT_TRUE(Find(N) && MenuItemCollapsed(Find(N))) << C.Expand << ": " << N;
    for (const char* N : C.Everyday) EXPECT_TRUE(Find(N) && !MenuItemCollapsed(Find(N))) << C.Expand << ": " << N;
    const std::vector<TMenuItem*> Short = ShownItems(C.Menu);
    ASSERT_FALSE(Short.empty());
    EXPECT_EQ(Short.back(), Expand) << "the expand item ends the short menu";
    for (size_t I = 0; I + 1 < Short.size(); ++I)
      EXPECT_FALSE(Short[I]->IsLine() && (Short[I + 1]->IsLine() || Short[I + 1] == Expand))
          << C.Expand << ": a separator left before " << Short[I + 1]->Name();
    // The expand item opens the menu again with every item, itself hidden.
    size_t OpenShown = 0;
    bool Opened = false;
    vcltest::TScript Script;
    Script.Steps = {[&] {
      Opened = C.Menu->Window() != nullptr;
      OpenShown = ShownItems(C.Menu).size();
    }};
    for (int32_t I = 0; I < 2; ++I)
      Script.Steps.push_back([&] {
        mmpresent::TEvent E;
        E.Kind = mmpresent::TEventKind::KeyDown;
        E.Window = C.Menu->Window();
        E.VirtualKey = VK_ESCAPE;
        vcltest::Headless().Inject(E);
      });
    Application->OnIdle = TIdleEvent(&Script, &vcltest::TScript::Idle);
    Expand->Click();
    Application->OnIdle = nullptr;
    EXPECT_TRUE(Opened) << C.Expand;
    EXPECT_FALSE(Expand->Visible()) << C.Expand;
    for (const char* N : C.Optional) EXPECT_FALSE(MenuItemCollapsed(Find(N))) << C.Expand << ": " << N;
    EXPECT_GT(OpenShown, Short.size()) << C.Expand;
    // The short menus off: everything shows, no expand item.
    AppSettings.HiddenMenus = false;
    C.Menu->OnPopup(C.Menu);
    EXPECT_FALSE(Expand->Visible()) << C.Expand;
    for (const char* N : C.Optional) EXPECT_FALSE(MenuItemCollapsed(Find(N))) << C.Expand << ": " << N;
  }
  Form->UserHasRight = [](int32_t) { return true; };
  // The trees' commands still read their own value under the marks.
  const bool Sorted = AppSettings.GroupsSorted;
  Find("menGroupsSorted")->Click();
  EXPECT_NE(AppSettings.GroupsSorted, Sorted);
}

TEST_F(PaintForm, ARightClickOnAPanelOpensTheMainPopup) {
  auto* Fade = dynamic_cast<TWinControl*>(Form->FindComponent("FadeClientPanel"));
  ASSERT_NE(Fade, nullptr);
  AppSettings.HiddenMenus = true;
  Form->Show();
  vcltest::Pump();
  POINT P{60, 80};
  ClientToScreen(Fade->Handle(), &P);
  ScreenToClient(Form->Handle(), &P);
  PaintClick(Form, P.x, P.y, mmpresent::pmRight);
  // The menu runs its own loop; a click away from it closes it.
  PaintClick(Form, 5, 590, mmpresent::pmLeft);
  vcltest::Pump();
  EXPECT_EQ(Form->MainPopup->PopupComponent(), Fade);
  EXPECT_TRUE(MenuItemCollapsed(dynamic_cast<TMenuItem*>(Form->FindComponent("menTaskManager"))))
      << "the menu's handler ran as it opened";
}

// The title bar dims while another program has the activation and lights again when the
// program takes it back; moving between the program's own windows changes nothing.
TEST_F(PaintForm, TheTitleBarShowsWhetherTheProgramIsActive) {
  auto* Bar = dynamic_cast<TMMBitmapListImage*>(Form->FindComponent("ImgTitleBar"));
  ASSERT_NE(Bar, nullptr);
  PaintSkinPath Skin;
  Form->LoadSkin();
  Form->Show();
  vcltest::Pump();
  SetActiveWindow(Form->Handle());
  vcltest::Pump();
  EXPECT_EQ(Bar->GlyphIndex(), 0);
  auto Send = [&](mmpresent::TEventKind Kind) {
    mmpresent::TEvent E;
    E.Window = Form->Handle();
    E.Kind = Kind;
    vcltest::Headless().Inject(E);
    vcltest::Pump();
  };
  // The buttons on the bar stay drawn over it whichever way it lights: their places show
  // what a repaint of the whole window shows.
  auto Buttons = [&] {
    const auto Image = vcltest::Picture(Form);
    std::vector<uint32_t> Pixels;
    for (const char* Name : {"btnSystem", "btnMinimize", "btnClose"}) {
      auto* B = dynamic_cast<TControl*>(Form->FindComponent(Name));
      for (int32_t Y = B->Top(); Y < B->Top() + B->Height(); ++Y)
        for (int32_t X = B->Left(); X < B->Left() + B->Width(); ++X) Pixels.push_back(Image.At(X, Y));
    }
    return Pixels;
  };
  auto ButtonsShown = [&] {
    const std::vector<uint32_t> Now = Buttons();
    Form->Invalidate();
    return Now == Buttons();
  };
  // The window's name on the bar, in the skin's label colour.
  auto NamePixels = [&] {
    const auto Image = vcltest::Picture(Form);
    int32_t N = 0;
    for (int32_t Y = Bar->Top(); Y < Bar->Top() + Bar->Height(); ++Y)
      for (int32_t X = 0; X < Bar->Width() / 2; ++X) N += Image.At(X, Y) == vcltest::Rgb(LabelColor);
    return N;
  };
  EXPECT_GT(NamePixels(), 30) << Form->Caption();
  Form->SetCaption("");
  Bar->Invalidate();
  EXPECT_EQ(NamePixels(), 0);
  Form->SetCaption("Korvana 4.8");
  Bar->Invalidate();
  Send(mmpresent::TEventKind::Deactivated);
  EXPECT_EQ(Bar->GlyphIndex(), 1) << "another program is active";
  EXPECT_TRUE(ButtonsShown()) << "over the dimmed bar";
  EXPECT_GT(NamePixels(), 30) << "on the dimmed bar";
  Send(mmpresent::TEventKind::Activated);
  EXPECT_EQ(Bar->GlyphIndex(), 0);
  EXPECT_TRUE(ButtonsShown()) << "over the lit bar";
  // As a desktop tells it when a dialog or menu of the program comes and goes.
  for (WPARAM Active : {0, 1}) {
    Form->Perform(WM_ACTIVATEAPP, Active, 0);
    EXPECT_TRUE(ButtonsShown()) << Active;
  }
  auto* Other = new TForm(Form);
  Other->SetBounds(10, 10, 100, 80);
  Other->Show();
  SetActiveWindow(Other->Handle());
  vcltest::Pump();
  SetActiveWindow(Form->Handle());
  vcltest::Pump();
  EXPECT_EQ(Bar->GlyphIndex(), 0) << "one of the program's own windows";
  Other->Free();
}

// A deck's display opens its own menu, which switches the deck between its pictures and
// its cue memory; the equaliser's curve opens the equaliser's menu; a fader opens none,
// not even the panel's under it.
TEST_F(PaintForm, DisplaysOpenTheirMenusAndFadersNone) {
  auto Ctl = [&](const char* N) { return dynamic_cast<TControl*>(Form->FindComponent(N)); };
  auto Item = [&](const char* N) { return dynamic_cast<TMenuItem*>(Form->FindComponent(N)); };
  for (int32_t D = 0; D < 2; ++D) {
    Form->Controler(D).VisualMode = 2;
    Form->SetVisualMode(D);
  }
  Ctl("MixerClientPanel")->SetVisible(true);
  Ctl("EQPanel")->SetVisible(true);
  Ctl("EQPanel")->BringToFront();
  Form->Show();
  vcltest::Pump();
  ASSERT_NE(Form->CueMemPopup, nullptr);
  TPopupMenu* Menus[2] = {Form->CueMemPopup, Form->EQPopup};
  const struct {
    const char* Control;
    int32_t Menu;  // -1 none, else the index in Menus
    bool CueView;  // the deck shows its cue memory when the menu opens
    const char* Choose;
    int32_t Mode;  // the deck's visual mode afterwards
  } Rows[] = {{"Spectrum2", 0, false, "menCueMemory", 7},        {"ImgCuePt23", 0, true, "menCueVisualization", 2},
              {"Spectrum1", 0, false, "menCueVisualization", 2}, {"EQResponse", 1, false, nullptr, 0},
              {"MasterVolume", -1, false, nullptr, 0},           {"VolumeSlider1", -1, false, nullptr, 0},
              {"PitchSlider2", -1, false, nullptr, 0},           {"EQSlider4", -1, false, nullptr, 0}};
  for (const auto& R : Rows) {
    SCOPED_TRACE(R.Control);
    TControl* C = Ctl(R.Control);
    ASSERT_NE(C, nullptr);
    ASSERT_TRUE(C->Visible());
    Form->MainPopup->SetPopupComponent(nullptr);
    for (TPopupMenu* M : Menus) M->SetPopupComponent(nullptr);
    PaintRightClick(Form, C);
    EXPECT_EQ(Form->MainPopup->PopupComponent(), nullptr) << "the main menu stays shut";
    for (int32_t M = 0; M < 2; ++M) EXPECT_EQ(Menus[M]->PopupComponent(), M == R.Menu ? C : nullptr) << M;
    if (!R.Choose) continue;
    EXPECT_EQ(Item("menCueMemory")->Checked(), R.CueView);
    EXPECT_EQ(Item("menCueVisualization")->Checked(), !R.CueView);
    Item(R.Choose)->Click();
    const int32_t Deck = int32_t(C->Tag());
    EXPECT_EQ(Form->Controler(Deck).VisualMode, R.Mode);
    EXPECT_EQ(Ctl(Deck == 0 ? "ImgCueMem1" : "ImgCueMem2")->Visible(), R.Mode == 7);
  }
}

namespace {

// Each control, on the shown window, draws over an eighth of its place at least where
// its panel's picture would show.
void PaintControlsDrawOverTheirPanel(TMainForm* Form, const mmwindows::TImage& Shown, const char* PanelName,
                                     std::initializer_list<const char*> Names) {
  SCOPED_TRACE(PanelName);
  auto* Panel = dynamic_cast<TMMPanelFill*>(Form->FindComponent(PanelName));
  ASSERT_TRUE(Panel && Panel->GetBitmap());
  TBitmap* Back = Panel->GetBitmap();
  for (const char* Name : Names) {
    SCOPED_TRACE(Name);
    auto* C = dynamic_cast<TControl*>(Form->FindComponent(Name));
    ASSERT_NE(C, nullptr);
    ASSERT_EQ(C->Parent(), Panel);
    ASSERT_TRUE(C->Visible());
    int32_t Drawn = 0;
    for (int32_t Y = C->Top(); Y < C->Top() + C->Height(); ++Y)
      for (int32_t X = C->Left(); X < C->Left() + C->Width(); ++X) {
        const uint32_t Picture = uint32_t(Back->Canvas()->Pixels(X, Y));
        const uint32_t Rgb = ((Picture & 0xFF) << 16) | (Picture & 0xFF00) | ((Picture >> 16) & 0xFF);
        if (Shown.At(Panel->Left() + X, Panel->Top() + Y) != Rgb) ++Drawn;
      }
    EXPECT_GE(Drawn * 8, C->Width() * C->Height()) << "an eighth of the place at least shows the glyph";
  }
}

// The default skin's glyphs on the window as it shows: deck 1's play and cue buttons,
// time digits, play lamp and faders' knobs each draw over the deck's picture at their
// places, and the lists' buttons over their rows; deck 2's title line shows its title.
void PaintGlyphsShowOnAScreen(TMainForm* Form, int32_t Screen) {
  PaintSkinPath Skin;
  Form->mainBitmapList = nullptr;
  Form->TestScreenWidth = Screen;
  Form->ApplyLayout();
  Form->LoadSkin();
  Form->Show();
  // Deck 2's title line shows its title from the left edge, within its place.
  Form->Controler(1).VisualMode = 6;
  Form->SetVisualMode(1);
  Form->SetTitleText(1, "Some Artist - A Title");
  TMMLEDLABEL* Title = Form->Controler(1).ScrollLabel;
  ASSERT_TRUE(Title && Title->Visible());
  EXPECT_EQ(Title->ShownText(), "Some Artist - A");
  auto* Lamp = dynamic_cast<TControl*>(Form->FindComponent("ledPlayState2"));
  ASSERT_NE(Lamp, nullptr);
  EXPECT_LE(Title->Left() + Title->Width(), Lamp->Left()) << "the line leaves the lamps beside it free";
  const mmwindows::TImage Shown = vcltest::Shown(Form);
  // Between its dots the title line shows the deck's picture under it.
  {
    auto* Deck2 = dynamic_cast<TMMPanelFill*>(Title->Parent());
    ASSERT_TRUE(Deck2 && Deck2->GetBitmap());
    TBitmap* Under = Deck2->GetBitmap();
    int32_t Same = 0, Other = 0;
    for (int32_t Y = Title->Top(); Y < Title->Top() + Title->Height(); ++Y)
      for (int32_t X = Title->Left(); X < Title->Left() + Title->Width(); ++X) {
        const uint32_t Picture = uint32_t(Under->Canvas()->Pixels(X, Y));
        const uint32_t Rgb = ((Picture & 0xFF) << 16) | (Picture & 0xFF00) | ((Picture >> 16) & 0xFF);
        ++(Shown.At(Deck2->Left() + X, Deck2->Top() + Y) == Rgb ? Same : Other);
      }
    EXPECT_GE(Same * 4, Same + Other) << "a quarter of the line at least is the skin's picture";
    EXPECT_GE(Other * 8, Same + Other) << "the letters and dots show over it";
  }
  PaintControlsDrawOverTheirPanel(
      Form, Shown, "PanelDeck1",
      {"btnPlay1", "btnCue1", "ledMin11", "ledSec12", "ledMSec11", "ledPlayState1", "PitchSlider1", "VolumeSlider1"});
  // The lists' buttons over their rows' pictures.
  PaintControlsDrawOverTheirPanel(Form, Shown, "ButtonClientPanel1", {"btnPlayList1New", "btnFileInfo1"});
  PaintControlsDrawOverTheirPanel(Form, Shown, "ButtonClientPanel3",
                                  {"btnFileListAddDir", "btnFileListSelectZero", "btnFileSortArchive"});
}

}  // namespace

TEST_F(PaintForm, TheDefaultSkinsGlyphsShowWhereTheControlsAre) { PaintGlyphsShowOnAScreen(Form, 800); }

TEST_F(PaintForm, TheLargeLayoutsGlyphsShowWhereTheControlsAre) { PaintGlyphsShowOnAScreen(Form, 1280); }

namespace {

// The control's place in the window.
TRect PaintPlaceInWindow(TControl* C, TMainForm* Form) {
  TPoint P{0, 0};
  for (TControl* X = C; X && X != Form; X = X->Parent()) P = TPoint{P.x + X->Left(), P.y + X->Top()};
  return TRect{P.x, P.y, P.x + C->Width(), P.y + C->Height()};
}

// The default skin's label fonts and scroll buttons on the window as it shows. A label
// fits its place in the table (scaled), one cell a character; from blank to its text
// only the cells of the new characters change, and all to one ink. A list's up and down
// buttons show arrows pointing their ways.
void PaintTextsShowOnAScreen(TMainForm* Form, int32_t Screen) {
  PaintSkinPath Skin;
  Form->mainBitmapList = nullptr;
  Form->TestScreenWidth = Screen;
  Form->ApplyLayout();
  Form->LoadSkin();
  Form->UserHasRight = [](int32_t) { return true; };
  // The recorder shows in the mixer's place.
  Form->ShowMixer(true);
  Form->ShowRecorder(true);
  Form->Show();
  const struct {
    const char* Name;
    const char* Blank;
    const char* Text;
    int32_t FirstCell;  // the first cell that changes
  } Cases[] = {{"labelVolumeIntPlayer1", "   ", "-12", 0},
               {"labelVolumeFloatPlayer1", " ", "5", 0},
               {"labelVolumeIntMaster", "   ", "  0", 2},
               {"ledRecTimeSec", "  ", "00", 0},
               {"ledRecTimeMSec", " ", "7", 0}};
  for (const auto& K : Cases) {
    SCOPED_TRACE(K.Name);
    auto* L = dynamic_cast<TMMBitmapLabel*>(Form->FindComponent(K.Name));
    ASSERT_NE(L, nullptr);
    ASSERT_TRUE(L->Visible() && L->Parent()->Visible());
    L->SetCaption(K.Blank);
    const mmwindows::TImage Blank = vcltest::Shown(Form);
    L->SetCaption(K.Text);
    const mmwindows::TImage Text = vcltest::Shown(Form);
    TRect Table;
    ASSERT_TRUE(MainLayoutRect(K.Name, Table));
    const int32_t N = int32_t(std::string(K.Text).size());
    EXPECT_EQ(L->Width(), N * L->CellWidth());
    EXPECT_EQ(L->Height(), L->CellHeight());
    EXPECT_LE(L->Width(), ScaleValue(Table.right - Table.left, Form->ScaleX)) << "within its place";
    EXPECT_LE(L->Height(), ScaleValue(Table.bottom - Table.top, Form->ScaleY));
    const TRect R = PaintPlaceInWindow(L, Form);
    std::set<uint32_t> Inks;
    int32_t Changed = 0, Outside = 0;
    for (int32_t Y = R.top; Y < R.bottom; ++Y)
      for (int32_t X = R.left; X < R.right; ++X) {
        if (Text.At(X, Y) == Blank.At(X, Y)) continue;
        ++Changed;
        Inks.insert(Text.At(X, Y));
        if (X < R.left + K.FirstCell * L->CellWidth()) ++Outside;
      }
    EXPECT_GE(Changed, 6 * (N - K.FirstCell)) << "the characters' dots show";
    EXPECT_EQ(Inks.size(), 1u) << "in one ink";
    EXPECT_EQ(Outside, 0) << "the blank cells stay blank";
    // Nothing changes beside the label.
    int32_t Around = 0;
    for (int32_t Y = std::max(R.top - 8, 0); Y < std::min(R.bottom + 8, Text.Height); ++Y)
      for (int32_t X = std::max(R.left - 8, 0); X < std::min(R.right + 8, Text.Width); ++X)
        if (Text.At(X, Y) != Blank.At(X, Y) && !(X >= R.left && X < R.right && Y >= R.top && Y < R.bottom)) ++Around;
    EXPECT_EQ(Around, 0);
  }
  const mmwindows::TImage Shown = vcltest::Shown(Form);
  for (const char* Name : {"btnListScrollA1", "btnListScrollA2", "btnListScroll1", "btnListScroll2"}) {
    SCOPED_TRACE(Name);
    auto* B = dynamic_cast<TControl*>(Form->FindComponent(Name));
    ASSERT_TRUE(B && B->Visible());
    const TRect R = PaintPlaceInWindow(B, Form);
    // The arrow's rows of bright pixels, from the top.
    std::vector<int32_t> Rows;
    for (int32_t Y = R.top; Y < R.bottom; ++Y) {
      int32_t Bright = 0;
      for (int32_t X = R.left; X < R.right; ++X) {
        const uint32_t P = Shown.At(X, Y);
        if ((P >> 16 & 0xFF) > 200 && (P >> 8 & 0xFF) > 200 && (P & 0xFF) > 200) ++Bright;
      }
      if (Bright > 0) Rows.push_back(Bright);
    }
    ASSERT_GE(Rows.size(), 3u) << "an arrow shows";
    const bool Up = Name[std::string(Name).size() - 1] == '1';
    if (Up)
      EXPECT_LT(Rows.front(), Rows.back()) << "pointing up";
    else
      EXPECT_GT(Rows.front(), Rows.back()) << "pointing down";
  }
}

}  // namespace

TEST_F(PaintForm, TheLabelsTextsAndTheScrollArrowsShow) { PaintTextsShowOnAScreen(Form, 800); }

TEST_F(PaintForm, TheLargeLayoutsLabelsTextsAndScrollArrowsShow) { PaintTextsShowOnAScreen(Form, 1280); }

namespace {

// The default skin's images and the cross-fade panel's buttons on the window: in each of
// its states each draws over its panel's picture where no later control covers it, and
// looks different from its state before. States are glyphs, a switch's off and on.
struct TPaintStates {
  const char* Name;
  int32_t States;
};

void PaintImagesShowTheirStates(TMainForm* Form, int32_t Screen) {
  PaintSkinPath Skin;
  Form->mainBitmapList = nullptr;
  Form->TestScreenWidth = Screen;
  Form->ApplyLayout();
  Form->LoadSkin();
  Form->Show();
  Form->ShowMixer(true);
  auto Check = [&](const TPaintStates& Case) {
    SCOPED_TRACE(Case.Name);
    auto* C = dynamic_cast<TControl*>(Form->FindComponent(Case.Name));
    ASSERT_NE(C, nullptr);
    auto* Panel = dynamic_cast<TMMPanelFill*>(C->Parent());
    ASSERT_TRUE(Panel && Panel->GetBitmap());
    ASSERT_TRUE(C->Left() >= 0 && C->Top() >= 0 && C->Left() + C->Width() <= Panel->Width() &&
                C->Top() + C->Height() <= Panel->Height())
        << "within its panel";
    C->SetVisible(true);
    std::vector<TControl*> Above;
    bool Later = false;
    for (int32_t I = 0; I < Panel->ControlCount(); ++I) {
      if (Later && Panel->Controls(I)->Visible()) Above.push_back(Panel->Controls(I));
      Later = Later || Panel->Controls(I) == C;
    }
    auto Covered = [&](int32_t X, int32_t Y) {
      for (TControl* A : Above)
        if (X >= A->Left() && X < A->Left() + A->Width() && Y >= A->Top() && Y < A->Top() + A->Height()) return true;
      return false;
    };
    std::vector<uint32_t> Before;
    for (int32_t State = 0; State < Case.States; ++State) {
      if (auto* B = dynamic_cast<TMMBitmapButton*>(C); B && State > 0) Form->ToggleState(B);
      if (auto* I = dynamic_cast<TMMBitmapListImage*>(C)) I->SetGlyphIndex(State);
      const mmwindows::TImage Shown = vcltest::Picture(Panel);
      std::vector<uint32_t> Block;
      int32_t Drawn = 0;
      for (int32_t Y = C->Top(); Y < C->Top() + C->Height(); ++Y)
        for (int32_t X = C->Left(); X < C->Left() + C->Width(); ++X) {
          if (Covered(X, Y)) continue;
          Block.push_back(Shown.At(X, Y));
          if (Block.back() != vcltest::Rgb(Panel->GetBitmap()->Canvas()->Pixels(X, Y))) ++Drawn;
        }
      EXPECT_GE(Drawn, 4) << "state " << State << " draws over the panel's picture";
      if (State > 0) {
        EXPECT_NE(Block, Before) << "state " << State << " looks like state " << State - 1;
      }
      Before = Block;
    }
  };
  // clang-format off
  const TPaintStates Cases[] = {
      {"imgElapsed1", 1}, {"imgRemaining2", 1}, {"ImgPitch1", 3}, {"ImgTempo1", 2}, {"ImgCueMem1", 2},
      {"ImgCueClear2", 2}, {"ImgCuePt11", 3}, {"ImgCuePt26", 3}, {"imgMonitorLevel1", 1},
      {"imgSampleVolumeStep1", 1}, {"imgSamplerPitchStep2", 1}, {"DragTargetSampler", 1}, {"imgCrossFade", 2},
      {"ledAutoPilot", 1}, {"ledSeparator4", 1}, {"btnAutoFade", 2}, {"btnStartFade", 1}};
  // clang-format on
  for (const TPaintStates& Case : Cases) Check(Case);
  // The title bar is its own background: active and inactive differ from each other and
  // from the window's plain colour.
  auto* Title = dynamic_cast<TMMBitmapListImage*>(Form->FindComponent("ImgTitleBar"));
  ASSERT_NE(Title, nullptr);
  uint32_t Middle[2] = {0, 0};
  for (int32_t G : {1, 0}) {
    Title->SetGlyphIndex(G);
    Middle[G] = vcltest::Picture(Form).At(Title->Width() / 3, Title->Height() / 2);
  }
  EXPECT_NE(Middle[0], Middle[1]);
  EXPECT_NE(Middle[0], vcltest::Rgb(Form->Color()));
  // The fade-mode buttons show with the wait list.
  Form->SetWaitList(true);
  for (const char* Mode :
       {"btnFadeMode1", "btnFadeMode2", "btnFadeMode3", "btnFadeMode4", "btnFadeMode5", "btnFadeMode6"})
    Check({Mode, 1});
}

}  // namespace

TEST_F(PaintForm, TheDefaultSkinsImagesShowEachOfTheirStates) { PaintImagesShowTheirStates(Form, 800); }

TEST_F(PaintForm, TheLargeLayoutsImagesShowEachOfTheirStates) { PaintImagesShowTheirStates(Form, 1280); }

namespace {

// The panel switches show on the window at both layouts: with its panel in view each
// button's place looks different once the button is hidden.
void PaintSwitchesShow(TMainForm* Form, int32_t Screen) {
  PaintSkinPath Skin;
  Form->mainBitmapList = nullptr;
  Form->TestScreenWidth = Screen;
  Form->ApplyLayout();
  Form->LoadSkin();
  Form->Show();
  const struct {
    std::function<void()> Panel;
    std::vector<const char*> Buttons;
  } Cases[] = {
      {[&] { Form->ShowRipper(true); },
       {"btnGroups", "btnFiles", "btnMixer", "btnRipper", "btnAbout1", "btnWEB", "btnFiles2", "btnMixer2", "btnRipper2",
        "btnAbout2", "btnWEB2"}},
      {[&] { Form->ShowMixer(true); },
       {"btnSwitchToRecord", "btnFiles3", "btnRipper3", "btnEnableDynamics", "btnAbout3"}},
      {[&] { Form->ShowRecorder(true); }, {"btnSwitchToEQ"}},
      {[&] { Form->ShowDynamics(true); }, {"btnDynamicsMixer"}},
  };
  for (const auto& Case : Cases) {
    Case.Panel();
    for (const char* Name : Case.Buttons) {
      SCOPED_TRACE(Name);
      auto* B = dynamic_cast<TControl*>(Form->FindComponent(Name));
      ASSERT_NE(B, nullptr);
      int32_t X = 0, Y = 0;
      for (TControl* C = B; C && C != Form; C = C->Parent()) {
        ASSERT_TRUE(C->Visible());
        X += C->Left();
        Y += C->Top();
      }
      ASSERT_TRUE(X >= 0 && Y >= 0 && X + B->Width() <= Form->Width() && Y + B->Height() <= Form->Height());
      const mmwindows::TImage With = vcltest::Picture(Form);
      B->SetVisible(false);
      const mmwindows::TImage Without = vcltest::Picture(Form);
      B->SetVisible(true);
      int32_t Differ = 0;
      for (int32_t J = Y; J < Y + B->Height(); ++J)
        for (int32_t I = X; I < X + B->Width(); ++I) Differ += With.At(I, J) != Without.At(I, J);
      EXPECT_GE(Differ, B->Width() * B->Height() / 4) << "the button draws over its place";
    }
  }
}

}  // namespace

TEST_F(PaintForm, ThePanelSwitchesShow) { PaintSwitchesShow(Form, 800); }

TEST_F(PaintForm, TheLargeLayoutsPanelSwitchesShow) { PaintSwitchesShow(Form, 1280); }

namespace {

// The explorer and the lower place as they show at a layout, with the skin: in each of
// the lower place's states (mixer, ripper, enlarged explorer) no band of the window's
// plain colour shows there, and no two shown parts of the explorer lie over each other.
void PaintExplorerShowsOnAScreen(TMainForm* Form, int32_t Screen) {
  PaintSkinPath Skin;
  Form->mainBitmapList = nullptr;
  Form->TestScreenWidth = Screen;
  Form->ApplyLayout();
  Form->LoadSkin();
  Form->UserHasRight = [](int32_t) { return true; };
  Form->Show();
  auto* E = dynamic_cast<TWinControl*>(Form->FindComponent("ExplorerPanel"));
  auto* Lower = dynamic_cast<TControl*>(Form->FindComponent("LowerPanel"));
  ASSERT_TRUE(E && Lower);
  // The plain colours of the window and of the lower place's own panel, as pixels.
  auto Pixel = [](TColor Color) {
    const uint32_t C = uint32_t(ColorToRGB(Color));
    return (C & 0xFF) << 16 | (C & 0xFF00) | (C >> 16 & 0xFF);
  };
  const uint32_t Plain = Pixel(Form->Color()), LowerPlain = Pixel(Lower->Color());
  // The CD deck's panel stands at the left of the lower place.
  const struct {
    const char* What;
    std::function<void()> Show;
    const char* Panel;
  } States[] = {{"mixer", [&] { Form->ShowMixer(true); }, "LowerPanel"},
                {"ripper", [&] { Form->ShowRipper(true); }, "RipperPanel"},
                {"enlarged explorer", [&] { Form->ShowFiles(true); }, "LowerPanel"},
                {"mixer again", [&] { Form->ShowFiles(false); }, "LowerPanel"}};
  for (const auto& S : States) {
    SCOPED_TRACE(S.What);
    S.Show();
    const TRect Place = maintest::WindowPlace(dynamic_cast<TControl*>(Form->FindComponent(S.Panel)));
    const mmwindows::TImage Shown = vcltest::Shown(Form);
    int32_t PlainRows = 0;
    for (int32_t Y = Place.top; Y < std::min(Place.bottom, Shown.Height); ++Y) {
      int32_t N = 0;
      for (int32_t X = Place.left; X < std::min(Place.right, Shown.Width); ++X) {
        const uint32_t P = Shown.At(X, Y) & 0xFFFFFF;
        N += P == Plain || P == LowerPlain;
      }
      PlainRows += N > (Place.right - Place.left) / 2;
    }
    EXPECT_EQ(PlainRows, 0) << "rows of the lower place in a plain colour";
    for (int32_t I = 0; I < E->ControlCount(); ++I)
      for (int32_t J = I + 1; J < E->ControlCount(); ++J) {
        TControl *A = E->Controls(I), *B = E->Controls(J);
        if (!A->Visible() || !B->Visible()) continue;
        const bool Apart = A->Left() >= B->Left() + B->Width() || B->Left() >= A->Left() + A->Width() ||
                           A->Top() >= B->Top() + B->Height() || B->Top() >= A->Top() + A->Height();
        EXPECT_TRUE(Apart) << A->Name() << " overlaps " << B->Name();
      }
  }
}

}  // namespace

TEST_F(PaintForm, TheExplorerAndTheLowerPlaceShowNoEmptyBand) { PaintExplorerShowsOnAScreen(Form, 800); }

TEST_F(PaintForm, TheLargeExplorerAndLowerPlaceShowNoEmptyBand) { PaintExplorerShowsOnAScreen(Form, 1280); }
