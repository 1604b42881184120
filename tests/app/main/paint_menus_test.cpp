// The window's menus: the main popup for the place clicked, the menus' look, the optional
// items collapsed and expanded, and the fade, tempo and recording-device menus.
#include "PaintTestSupport.h"

class PaintMenus : public PaintForm {};
class PaintMenusLayouts : public PaintLayouts {};

TEST_F(PaintMenus, MainPopupShowsWhatTheClickedPlaceOffers) {
  TPopupMenu* Menu = Form->Menus->MainPopup;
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
  Form->Editors->MP3EncoderAvailable = [&] { return Encoder; };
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
    Form->Menus->MainPopupPopup(Menu);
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
TEST_F(PaintMenus, TheWindowsMenusWearTheProgramsLook) {
  ASSERT_NE(Form->ListsPane, nullptr);
  const std::pair<const char*, TMenu*> Menus[] = {{"MainPopup", Form->Menus->MainPopup},
                                                  {"SamplePopup", Form->Menus->SamplePopup},
                                                  {"EQPopup", Form->Desk->EQ->EQPopup},
                                                  {"ListPopup", Form->ListsPane->ListPopup()},
                                                  {"ColumnPopup", Form->ListsPane->Views().ColumnPopup()}};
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
TEST_F(PaintMenus, TheRecordingDeviceMenuHasOneRadioItemPerInputDevice) {
  auto* Devices = dynamic_cast<TMenuItem*>(Form->FindComponent("menRecordingDevice"));
  ASSERT_NE(Devices, nullptr);
  TStrings* Names = WaveInDevices();
  ASSERT_NE(Names, nullptr);
  for (int32_t Stored : {0, Names->Count() - 1}) {
    AppSettings.RecordDevice = Stored;
    Form->Menus->BuildRecordingDeviceMenu();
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
TEST_F(PaintMenus, TheOpenMainMenuDrawsItsSelectionBarByTheItemsOptions) {
  Form->UserHasRight = [](int32_t) { return true; };
  TCoolMenu* Menu = Form->Menus->MainPopup;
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
  Form->Editors->RunOptionsDialog = [&] {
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
TEST_F(PaintMenus, TheExpandItemOpensTheMainMenuAgainWithEveryItem) {
  Form->UserHasRight = [](int32_t) { return true; };
  AppSettings.HiddenMenus = true;
  TCoolMenu* Menu = Form->Menus->MainPopup;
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
  Form->Menus->PreparePopup(Menu);
  EXPECT_FALSE(Expand->Visible());
  EXPECT_EQ(Collapsed(Menu->Items()), 0);
}

// The fade display's, the trees' and the tempo read-out's menus are the window's cool
// menus, every item in the program's look (the navy bar, the bold font).
TEST_F(PaintMenus, TheFadeGroupsAndTempoMenusWearTheProgramsLook) {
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
TEST_F(PaintMenus, TheFadeMenuChoosesTheCurveTheLockAndTheClock) {
  TCoolMenu* Menu = Form->Menus->FadeTimePopup;
  ASSERT_NE(Menu, nullptr);
  EXPECT_EQ(Get<TControl>("DragTargetFadeTimes")->PopupMenu(), Menu);
  auto Item = [&](const char* Name) { return Get<TMenuItem>(Name); };
  Item("menFade3")->Click();
  int32_t Points[4];
  FadePresetPoints(2, Points);
  EXPECT_EQ(Form->Desk->Auto->FadeTimes.FadeOutStart, Points[0]);
  EXPECT_EQ(Form->Desk->Auto->FadeTimes.FadeInEnd, Points[3]);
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
TEST_F(PaintMenus, TheTempoMenuSetsTheDecksDetectorRange) {
  TCoolMenu* Menu = Form->Menus->BPMPopup;
  ASSERT_NE(Menu, nullptr);
  EXPECT_FALSE(Menu->AutoPopup()) << "the read-out's image opens it";
  Form->Menus->BPMPopupDeck = 1;
  Form->Desk->Decks[1]->View().BPMRange = 3;
  Menu->OnPopup(Menu);
  EXPECT_TRUE(Get<TMenuItem>("menBPMRange4")->Checked());
  EXPECT_FALSE(Get<TMenuItem>("menBPMRange2")->Checked());
  Get<TMenuItem>("menBPMRange1")->Click();
  EXPECT_EQ(Form->Desk->Decks[1]->View().BPMRange, 0);
  EXPECT_TRUE(Get<TMenuItem>("menBPMRange1")->Checked());
  EXPECT_FALSE(Get<TMenuItem>("menBPMRange4")->Checked());
  Form->UserHasRight = [](int32_t R) { return R != 0x80; };
  Menu->OnPopup(Menu);
  EXPECT_FALSE(Get<TMenuItem>("menBPMSave")->Enabled());
  Form->UserHasRight = [](int32_t) { return true; };
  Menu->OnPopup(Menu);
  EXPECT_TRUE(Get<TMenuItem>("menBPMSave")->Enabled());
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
  TCoolMenu* Menu = Form->Menus->FadeTimePopup;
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

}  // namespace

TEST_P(PaintMenusLayouts, TheFadeMenuShowsTheSkinsCurvePictures) { FadeMenuPicturesShowOnAScreen(Form, GetParam()); }

TEST_F(PaintMenus, MainPopupExpandsItsOptionalItemsAndItsCommandsRun) {
  TPopupMenu* Menu = Form->Menus->MainPopup;
  auto Find = [&](const char* N) { return dynamic_cast<TMenuItem*>(Form->FindComponent(N)); };
  AppSettings.HiddenMenus = true;
  Form->Menus->MainPopupPopup(Menu);
  EXPECT_TRUE(MenuItemCollapsed(Find("menTaskManager")));
  EXPECT_FALSE(MenuItemCollapsed(Find("menOptions")));
  EXPECT_TRUE(Find("menMainExpand")->Visible());
  AppSettings.HiddenMenus = false;
  Form->Menus->MainPopupPopup(Menu);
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
TEST_F(PaintMenus, ThePadListAndTreeMenusCollapseTheirOptionalItems) {
  ASSERT_NE(Form->ListsPane, nullptr);
  Form->UserHasRight = [](int32_t) { return true; };
  Form->Menus->SamplePopup->SetPopupComponent(Form->Desk->Pads->Pad(0).Button);
  // The lists' menu acts for the list last clicked with the right button.
  Form->ListsPane->ShowPopup = [](TPopupMenu*, int32_t, int32_t) {};
  Form->ListsPane->ListMouseUp(Form->FindComponent("PlayList1"), mbRight, TShiftState{}, 2, 2);
  struct TCase {
    TPopupMenu* Menu;
    const char* Expand;
    std::vector<const char*> Optional, Everyday;
    int32_t Denied = 0;  // a right the user lacks
  };
  const TCase Cases[] = {
      {Form->Menus->SamplePopup,
       "menSamplerExpand",
       {"menSampleEdit", "menSamplerSinglePlay", "menSamplerScratchMode", "menOptions3"},
       {"menSamplePlay", "menSampleLoad", "menSampleRemove", "menSampleInfo", "menSampler"}},
      {Form->ListsPane->ListPopup(),
       "menListExpand",
       {"menEditFile", "menBPMCount", "menListCopyFile", "menSwapArtistTitle", "menResetCues", "menListPrint",
        "menOptions2"},
       {"menLoadPlayer", "menPlayFile", "menLoadFiles", "menRemoveFiles", "menDeleteFiles", "menListSearch",
        "menFileInfo"}},
      // Without "Info..." the expand item follows "Search..." with no line between.
      {Form->ListsPane->ListPopup(),
       "menListExpand",
       {"menEditFile", "menListNormalize", "menListDecodeMP3", "menResetPlayCounter", "menListPrint"},
       {"menLoadPlayer", "menListSearch"},
       urFileInfo},
      {Form->ListsPane->GroupsPopup(),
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

TEST_F(PaintMenus, ARightClickOnAPanelOpensTheMainPopup) {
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
  EXPECT_EQ(Form->Menus->MainPopup->PopupComponent(), Fade);
  EXPECT_TRUE(MenuItemCollapsed(dynamic_cast<TMenuItem*>(Form->FindComponent("menTaskManager"))))
      << "the menu's handler ran as it opened";
}

// A deck's display opens its own menu, which switches the deck between its pictures and
// its cue memory; the equaliser's curve opens the equaliser's menu; a fader opens none,
// not even the panel's under it.
TEST_F(PaintMenus, DisplaysOpenTheirMenusAndFadersNone) {
  auto Ctl = [&](const char* N) { return dynamic_cast<TControl*>(Form->FindComponent(N)); };
  auto Item = [&](const char* N) { return dynamic_cast<TMenuItem*>(Form->FindComponent(N)); };
  for (int32_t D = 0; D < 2; ++D) {
    Form->Services->Controler(D).VisualMode = 2;
    Form->Desk->Feed->SetVisualMode(D);
  }
  Ctl("MixerClientPanel")->SetVisible(true);
  Ctl("EQPanel")->SetVisible(true);
  Ctl("EQPanel")->BringToFront();
  Form->Show();
  vcltest::Pump();
  ASSERT_NE(Form->Desk->Feed->CueMemPopup, nullptr);
  TPopupMenu* Menus[2] = {Form->Desk->Feed->CueMemPopup, Form->Desk->EQ->EQPopup};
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
    Form->Menus->MainPopup->SetPopupComponent(nullptr);
    for (TPopupMenu* M : Menus) M->SetPopupComponent(nullptr);
    PaintRightClick(Form, C);
    EXPECT_EQ(Form->Menus->MainPopup->PopupComponent(), nullptr) << "the main menu stays shut";
    for (int32_t M = 0; M < 2; ++M) EXPECT_EQ(Menus[M]->PopupComponent(), M == R.Menu ? C : nullptr) << M;
    if (!R.Choose) continue;
    EXPECT_EQ(Item("menCueMemory")->Checked(), R.CueView);
    EXPECT_EQ(Item("menCueVisualization")->Checked(), !R.CueView);
    Item(R.Choose)->Click();
    const int32_t Deck = int32_t(C->Tag());
    EXPECT_EQ(Form->Services->Controler(Deck).VisualMode, R.Mode);
    EXPECT_EQ(Ctl(Deck == 0 ? "ImgCueMem1" : "ImgCueMem2")->Visible(), R.Mode == 7);
  }
}

INSTANTIATE_TEST_SUITE_P(Screens, PaintMenusLayouts, PaintScreens, PaintScreenName);
