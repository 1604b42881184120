// The sampler pads on the null device at virtual time: loading with the size warning,
// routing and the trigger rules, scratch mode over the Scroll Lock toggle, single play,
// the volume law, the pad menu's states, and drags onto the pads.
#include <sys/stat.h>

#include "DeckTestSupport.h"
#include "controls/MMBmpBtn.h"
#include "controls/MMLstBox.h"
#include "layouts/MainLayout.h"
#include "main/HW.h"
#include "main/SamplerPads.h"
#include "remote/FaderStart.h"
#include "vcl/Menus.h"

using namespace maintest;

// Checks the pads at two levels. The plain rules for captions, volume and sample length run
// without a form, from tables of inputs and results. The other tests call the handlers behind
// clicks, menus, drags and the fader-start device, then read the outcome from buttons, channels
// and the lamp. Timers advance through Run, so a routing change needs time to pass before the pads
// are open. On the shared device a pad without a route stays silent, which is why many tests route
// to player A first.
TEST(MainPadsRules, CaptionVolumeAndRange) {
  struct {
    const char *Artist, *Title, *Caption;
  } Captions[] = {{"A", "T", "A - T"}, {"A", "", "A"}, {"", "T", "T"}, {"", "", ""}};
  for (const auto& C : Captions) EXPECT_EQ(SamplerPadCaption(C.Artist, C.Title), C.Caption) << C.Caption;
  // Full scale is 327680 and results are hundredths of a decibel. Half scale on either fader gives
  // 20 * log10(0.5) = -6.02 dB, so -602; a tenth gives -2000. Zero has no logarithm and takes the
  // floor of -11000, and so does 1 x 1, which would be about -220 dB.
  struct {
    int32_t Sampler, Pad, Expected;
  } Volumes[] = {{327680, 327680, 0},    {0, 327680, -11000},    {327680, 0, -11000}, {163840, 327680, -602},
                 {327680, 163840, -602}, {32768, 327680, -2000}, {1, 1, -11000}};
  for (const auto& V : Volumes)
    EXPECT_EQ(SamplerChannelVolume(V.Sampler, V.Pad), V.Expected) << V.Sampler << " x " << V.Pad;
  // A length exists only when the end lies after the start: 2500 - 500 = 2000. An unset end of -1,
  // an end of 0 or a reversed range gives -1.
  EXPECT_EQ(SamplerRangeLength(0, -1), -1);
  EXPECT_EQ(SamplerRangeLength(500, 0), -1);
  EXPECT_EQ(SamplerRangeLength(500, 2500), 2000);
  EXPECT_EQ(SamplerRangeLength(2500, 500), -1);
}

class MainPads : public DeckFixture {
 protected:
  void SetUp() override {
    DeckFixture::SetUp();
    if (Form) UsePadDevices();
  }
  void TearDown() override {
    if (Form) {
      // Pads are emptied while the engine that owns their channels is still open.
      for (int32_t K = 0; K < SamplerPadCount; ++K) Form->Services->ClearSamplerPad(K);
      Form->Desk->Mixer->SamplerEngine->Close();
    }
    // The low bit of GetKeyState is the toggle, not whether the key is held. A scratch mode test
    // can leave it on, and the toggle would outlive the form and reach the next test, so one press
    // and release turns it back.
    if (GetKeyState(VK_SCROLL) & 1) {
      keybd_event(VK_SCROLL, 0x45, 0, 0);
      keybd_event(VK_SCROLL, 0x45, KEYEVENTF_KEYUP, 0);
    }
    SampleBufferLimit = 20000;
    DeckFixture::TearDown();
  }
  // Indexes start at 0, so Pad(0) is the button the user knows as pad 1.
  TMMBitmapButton* Pad(int32_t K) { return Form->Desk->Pads->Pad(K).Button; }
  TVIRurerFXChannel* Channel(int32_t K) { return Form->Desk->Pads->Pad(K).Channel; }
  // The defaults give a caption of both artist and title; a test that wants only one passes the
  // other empty.
  std::string PadLine(const std::string& Path, const std::string& Artist = "Art", const std::string& Name = "Tune") {
    TAudioFileInfo I;
    InitFileInfo(I);
    I.FileName = Path;
    I.Artist = Artist;
    I.Title = Name;
    I.EntryID = 1;
    return FileInfoToListLine(I);
  }
  // The sampler's engine on its stored device, as start-up opens it: the null back-end's
  // one device, which the players share.
  void OpenSampler() {
    int32_t Device = AppSettings.DevSampler;
    ASSERT_TRUE(Form->OpenEngineDevice(Form->Desk->Mixer->SamplerEngine, Device, false, false));
  }
  // The sampler on player A's device with its pads opened by the sample timer.
  void RouteToA() {
    OpenSampler();
    Form->Desk->Pads->SetSamplerRouting(1, true);
    Run(1200, 50);
    ASSERT_TRUE(Get<TMMBitmapButton>("btnSamplePlayA")->Down());
  }
  template <typename C>
  C* Get(const std::string& Name) {
    return dynamic_cast<C*>(Form->FindComponent(Name));
  }
  TMenuItem* Item(const std::string& Name) { return Get<TMenuItem>(Name); }
  // The glyph tells the sampler's state: 1 while the pads are being opened, 3 once they are open,
  // 2 in scratch mode.
  int32_t Lamp() { return Glyph(Get<TMMBitmapListImage>("ledSampler")); }
};

TEST_F(MainPads, ALongSampleWarnsOnlyWhenAskedAndAFolderOrFifoIsRefused) {
  // 45 seconds is past the 30 second limit named in the message, so the same file serves the load
  // that warns and the one that stays silent.
  const std::string Long = Title("long.wav", 45);
  ASSERT_TRUE(Form->Desk->Pads->LoadSamplerPad(0, PadLine(Long), true, true));
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0], "\"ART - TUNE\" is to large to load in the sampler, only the first 30 seconds will be used !");
  EXPECT_TRUE(Pad(0)->Enabled());
  EXPECT_EQ(Pad(0)->Hint(), "ART - TUNE") << "list lines are upper case";
  Messages.clear();
  ASSERT_TRUE(Form->Desk->Pads->LoadSamplerPad(1, PadLine(Long), false, false));
  EXPECT_TRUE(Messages.empty()) << "loaded from the settings it shows nothing";

  // Both names end in .wav, so the extension cannot give them away. Opening a FIFO for reading
  // blocks until a writer comes, so a load that simply opened it would hang the test.
  const std::string Fifo = FFolder / "pipe.wav";
  ASSERT_EQ(::mkfifo(Fifo.c_str(), 0600), 0);
  const std::string Folder = FFolder / "folder.wav";
  ASSERT_EQ(::mkdir(Folder.c_str(), 0700), 0);
  for (const std::string& Bad : {Fifo, Folder}) {
    Messages.clear();
    EXPECT_FALSE(Form->Desk->Pads->LoadSamplerPad(2, PadLine(Bad), true, true)) << Bad;
    EXPECT_FALSE(Pad(2)->Enabled()) << Bad;
    EXPECT_TRUE(Channel(2)->IsEmpty()) << Bad;
  }
  EXPECT_FALSE(Form->Desk->Pads->LoadSamplerPad(9, PadLine(Long), true, true)) << "no tenth pad";
  // Clearing must undo all that loading set: the enabled button, the hint and the cue index, which
  // is -1 for none.
  Form->Services->ClearSamplerPad(0);
  EXPECT_FALSE(Pad(0)->Enabled());
  EXPECT_EQ(Pad(0)->Hint(), "");
  EXPECT_EQ(Form->Desk->Pads->Pad(0).Cues.Index, -1);
}

TEST_F(MainPads, RoutingDecidesWhetherThePadsSound) {
  // Loaded before the engine is open, so the channel is opened later, by the timer that
  // StartSamplerEngine sets going.
  ASSERT_TRUE(Form->Desk->Pads->LoadSamplerPad(0, PadLine(Title("a.wav", 2)), false, false));
  OpenSampler();
  EXPECT_TRUE(Form->Desk->Pads->SamplerShared());
  Form->Desk->Pads->RouteButtonClick(Get<TMMBitmapButton>("btnSamplePlayA"));
  EXPECT_FALSE(Get<TMMBitmapButton>("btnSamplePlayA")->Down()) << "disabled until a routing enables it";
  Form->Desk->Pads->StartSamplerEngine();
  EXPECT_EQ(Lamp(), 1) << "opening the pads";
  Run(1200, 50);
  EXPECT_EQ(Lamp(), 3);
  EXPECT_TRUE(Channel(0)->Opened());
  EXPECT_TRUE(Pad(0)->Enabled());
  Form->Desk->Pads->PadClick(Pad(0));
  EXPECT_FALSE(Channel(0)->Playing()) << "shared device and no route button down";

  // On the shared device routing 0 also ends with button A down, just as RouteToA's routing 1
  // does.
  Form->Desk->Pads->SetSamplerRouting(0, true);
  EXPECT_TRUE(Get<TTimer>("SampleTimer")->Enabled());
  // While the pads are being opened the route buttons do nothing.
  Form->Desk->Pads->RouteButtonClick(Get<TMMBitmapButton>("btnSamplePlayB"));
  EXPECT_FALSE(Get<TMMBitmapButton>("btnSamplePlayB")->Down());
  Run(1200, 50);
  EXPECT_TRUE(Get<TMMBitmapButton>("btnSamplePlayA")->Down());
  EXPECT_TRUE(Pad(0)->Enabled());
  // A click on a button already down leaves the pads open.
  Form->Desk->Pads->RouteButtonClick(Get<TMMBitmapButton>("btnSamplePlayA"));
  // An idle timer shows that the click did not start another opening, which would have closed the
  // pads for a while.
  EXPECT_FALSE(Get<TTimer>("SampleTimer")->Enabled());
  EXPECT_TRUE(Channel(0)->Opened());

  Form->Desk->Pads->PadClick(Pad(0));
  EXPECT_TRUE(Channel(0)->Playing());
  EXPECT_TRUE(Pad(0)->Down());
  // A second trigger inside another counted handler is dropped.
  Form->EnterHandler();
  Form->Desk->Pads->PadClick(Pad(0));
  Form->LeaveHandler();
  EXPECT_TRUE(Channel(0)->Playing());
  Form->Desk->Pads->PadClick(Pad(0));
  EXPECT_FALSE(Channel(0)->Playing()) << "without scratch mode a click stops";
  Run(100);
  EXPECT_FALSE(Pad(0)->Down());
  // An empty pad ignores the trigger.
  Form->Desk->Pads->PadClick(Pad(4));
  EXPECT_FALSE(Channel(4)->Playing());
  EXPECT_TRUE(Messages.empty());
}

TEST_F(MainPads, ScratchModeRestartsSinglePlayStopsTheOthers) {
  RouteToA();
  ASSERT_TRUE(Form->Desk->Pads->LoadSamplerPad(0, PadLine(Title("a.wav", 5)), true, true));
  ASSERT_TRUE(Form->Desk->Pads->LoadSamplerPad(1, PadLine(Title("b.wav", 5, 660)), true, true));
  Form->Desk->Pads->SetScratchMode(true);
  EXPECT_TRUE(ScrollLockOn()) << "the keyboard's toggle follows scratch mode";
  EXPECT_EQ(Lamp(), 2);
  Form->Desk->Pads->PadClick(Pad(0));
  // The pad must get well past 500 ms first, so that a position under 100 after the next click can
  // only mean a restart.
  Run(1000);
  ASSERT_TRUE(Channel(0)->Playing());
  EXPECT_GE(Channel(0)->GetChannelPosition(), 500);
  Form->Desk->Pads->PadClick(Pad(0));
  EXPECT_TRUE(Channel(0)->Playing());
  EXPECT_LT(Channel(0)->GetChannelPosition(), 100) << "restarted from the beginning";
  // The menu's Stop stops even in scratch mode.
  Form->Menus->SamplePopup->SetPopupComponent(Pad(0));
  Form->Desk->Pads->PopupOpens(Form->Menus->SamplePopup);
  EXPECT_EQ(Item("menSamplePlay")->Caption(), "Stop");
  EXPECT_TRUE(Item("menSamplerScratchMode")->Checked());
  Form->Desk->Pads->MenuPlayClick(Item("menSamplePlay"));
  EXPECT_FALSE(Channel(0)->Playing());

  // Scroll Lock pressed on the keyboard turns scratch mode off for the next retrigger.
  keybd_event(VK_SCROLL, 0x45, 0, 0);
  keybd_event(VK_SCROLL, 0x45, KEYEVENTF_KEYUP, 0);
  Form->Desk->Pads->PadClick(Pad(0));
  ASSERT_TRUE(Channel(0)->Playing());
  Form->Desk->Pads->PadClick(Pad(0));
  EXPECT_FALSE(Channel(0)->Playing());
  EXPECT_FALSE(Form->Desk->Pads->ScratchMode());

  Form->Desk->Pads->MenuSinglePlayClick(nullptr);
  ASSERT_TRUE(Form->Desk->Pads->SinglePlay());
  Form->Desk->Pads->PadClick(Pad(0));
  Form->Desk->Pads->PadClick(Pad(1));
  EXPECT_FALSE(Channel(0)->Playing()) << "single play stops pad 1 first";
  EXPECT_TRUE(Channel(1)->Playing());
  // The result tells whether anything was playing: true while pad 2 sounds, false on the second
  // call.
  EXPECT_TRUE(Form->Services->StopAllSamplerPads());
  EXPECT_FALSE(Form->Services->StopAllSamplerPads());
}

// The fader-start device opening the fader of pad 2 while pad 1 plays: with the menu's
// "Single Play" checked pad 1 stops first, without it both sound.
TEST_F(MainPads, AFaderStartOnAPadFollowsTheMenusSinglePlay) {
  RouteToA();
  ASSERT_TRUE(Form->Desk->Pads->LoadSamplerPad(0, PadLine(Title("a.wav", 5)), true, true));
  ASSERT_TRUE(Form->Desk->Pads->LoadSamplerPad(1, PadLine(Title("b.wav", 5, 660)), true, true));
  auto* Hw = new THWForm(nullptr);
  Hw->SetMain(Form->Services.get());
  // The channel table is global, so both records are kept and put back for the tests that follow.
  const TFaderChannelRec Kept[2] = {FaderStartChannels[0], FaderStartChannels[1]};
  // Function 4 addresses pad 1 and function 5 pad 2. In the commands below, 0 reaches the first
  // record and 2 the second.
  FaderStartChannels[0] = TFaderChannelRec{4, true, false, false};
  FaderStartChannels[1] = TFaderChannelRec{5, true, false, false};
  for (const bool Single : {false, true}) {
    SCOPED_TRACE(Single ? "single play" : "not single play");
    // The menu handler flips the setting, so it is called only when the state differs from the
    // wanted one.
    if (Form->Desk->Pads->SinglePlay() != Single) Form->Desk->Pads->MenuSinglePlayClick(Item("menSamplerSinglePlay"));
    Hw->FaderStartCommand(nullptr, 0, 1);
    ASSERT_TRUE(Channel(0)->Playing());
    Hw->FaderStartCommand(nullptr, 2, 1);
    EXPECT_TRUE(Channel(1)->Playing());
    EXPECT_EQ(Channel(0)->Playing(), !Single);
    EXPECT_EQ(Pad(0)->Down(), !Single) << "the pad's button shows what it does";
    // Both pads must be silent before the next pass, or the first command would meet a pad already
    // playing.
    Form->Services->StopAllSamplerPads();
  }
  FaderStartChannels[0] = Kept[0];
  FaderStartChannels[1] = Kept[1];
  Hw->Free();
}

TEST_F(MainPads, VolumePanningAndPitchReachTheChannels) {
  RouteToA();
  const std::string A = Title("a.wav", 2);
  ASSERT_TRUE(Form->Desk->Pads->LoadSamplerPad(0, PadLine(A), false, true));
  ASSERT_TRUE(Form->Desk->Pads->LoadSamplerPad(5, PadLine(A), false, true));
  auto* Volume = Get<TMMBitmapSlider>("SampleVolume");
  Volume->SetPosition(0);
  // -11000 goes out; the channel keeps -10000 as its floor.
  for (int32_t K : {0, 5}) EXPECT_EQ(Channel(K)->Volume(), -10000) << K;
  EXPECT_EQ(Get<TMMBitmapSlider>("SampleVolume2")->Position(), 0);
  Get<TMMBitmapSlider>("SampleVolume2")->SetPosition(163840);
  EXPECT_EQ(Volume->Position(), 163840) << "the mixer strip's fader mirrors the sampler's";
  EXPECT_EQ(Channel(0)->Volume(), -602);
  // A pad's own panning is added to the slider's: 9000 + 5000 = 14000 is limited to 10000, while
  // pad 1 at 0 gets 5000. It is set before the slider moves because that move sends the sums to
  // the channels.
  Form->Desk->Pads->Pad(5).Panning = 9000;
  Get<TMMBitmapSlider>("SamplePanning")->SetPosition(5000);
  EXPECT_EQ(Channel(0)->Panning(), 5000);
  EXPECT_EQ(Channel(5)->Panning(), 10000) << "limited";
  // The slider counts tenths, so -25 becomes -2.5.
  Get<TMMBitmapSlider>("SamplePitch")->SetPosition(-25);
  EXPECT_DOUBLE_EQ(Form->Desk->Mixer->SamplerEngine->Pitch(), -2.5);
}

// The step images beside the sampler's volume and pitch, held with the mouse through the
// window's input: a step at once, another after 400 ms, then one every 50 ms until the
// button goes up.
TEST_F(MainPads, HeldStepImagesMoveTheSamplersFaders) {
  // The step images take input only when they are visible, so the mixer panel and the window are
  // shown first.
  Form->Panels->ShowMixer(true);
  Form->Show();
  vcltest::Pump();
  // Input goes to the form's window, so a point 3 pixels inside the control is converted through
  // screen coordinates into the form's own.
  auto Mouse = [&](mmpresent::TEventKind Kind, TControl* C, uint32_t Buttons) {
    const TPoint P = Form->ScreenToClient(C->ClientToScreen(TPoint{3, 3}));
    vcltest::Input(Form->Handle(), Kind, P.x, P.y, Buttons);
  };
  struct Case {
    const char *Image, *Slider;
    int32_t From, Step;
  } Cases[] = {
      {"imgSampleVolumeStep1", "SampleVolume", 200000, -1000},
      {"imgSampleVolumeStep2", "SampleVolume", 200000, 1000},
      {"imgSamplerPitchStep1", "SamplePitch", 0, -1},
      {"imgSamplerPitchStep2", "SamplePitch", 0, 1},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Image);
    auto* Image = Get<TControl>(C.Image);
    auto* S = Get<TMMBitmapSlider>(C.Slider);
    ASSERT_TRUE(Image && S);
    ASSERT_TRUE(Image->Visible() && Image->Parent()->Visible());
    S->SetPosition(C.From);
    Mouse(mmpresent::TEventKind::MouseDown, Image, mmpresent::pmLeft);
    EXPECT_EQ(S->Position(), C.From + C.Step) << "at once";
    // Traced from the press: one step at 0 ms and still one at 390, the second by 410, then those
    // at 450 and 500 make four by 510.
    Run(390);
    EXPECT_EQ(S->Position(), C.From + C.Step);
    Run(20);
    EXPECT_EQ(S->Position(), C.From + 2 * C.Step) << "after 400 ms";
    Run(100);
    EXPECT_EQ(S->Position(), C.From + 4 * C.Step) << "every 50 ms";
    Mouse(mmpresent::TEventKind::MouseUp, Image, 0);
    Run(200);
    EXPECT_EQ(S->Position(), C.From + 4 * C.Step) << "released";
  }
  // The last case starts at 0 and takes four steps of 1, which is 4 tenths.
  EXPECT_DOUBLE_EQ(Form->Desk->Mixer->SamplerEngine->Pitch(), 0.4) << "the last pitch step reached the engine";
}

TEST_F(MainPads, ThePadMenuFollowsThePadAndTheDragsLoadOnePad) {
  RouteToA();
  ASSERT_TRUE(Form->Desk->Pads->LoadSamplerPad(3, PadLine(Title("a.wav", 2)), false, true));
  Form->Menus->SamplePopup->SetPopupComponent(Pad(0));
  Form->Desk->Pads->PopupOpens(Form->Menus->SamplePopup);
  EXPECT_EQ(Form->Desk->Pads->PopupPad(), 0);
  for (const char* Off : {"menSamplePlay", "menSampleRemove", "menSampleInfo", "menSampleEdit"})
    EXPECT_FALSE(Item(Off)->Enabled()) << Off;
  EXPECT_EQ(Item("menSamplePlay")->Caption(), "Play");
  EXPECT_TRUE(Item("menSampleClear")->Enabled()) << "another pad holds a file";
  EXPECT_TRUE(Item("menSampleLoad")->Enabled());
  Form->Menus->SamplePopup->SetPopupComponent(Pad(3));
  Form->Desk->Pads->PopupOpens(Form->Menus->SamplePopup);
  for (const char* On : {"menSamplePlay", "menSampleRemove", "menSampleInfo", "menSampleEdit"})
    EXPECT_TRUE(Item(On)->Enabled()) << On;
  // The items are set when the menu opens, so a changed right shows only after PopupOpens runs
  // again.
  Form->UserHasRight = [](int32_t Right) { return Right != 256; };
  Form->Desk->Pads->PopupOpens(Form->Menus->SamplePopup);
  EXPECT_FALSE(Item("menSampleEdit")->Enabled());
  // The sender is not needed: the pad is the one the menu last opened on, here pad 4.
  Form->Desk->Pads->MenuLoopClick(nullptr);
  EXPECT_TRUE(Channel(3)->GetLooping());

  // A list box as the drag source: one selected entry loads into the lit pad.
  auto* List = new TMMListBox(Form);
  List->SetParent(Form);
  List->SetMultiSelect(true);
  List->Items()->Add(PadLine(Title("b.wav", 2), "B", ""));
  List->Items()->Add(PadLine(Title("c.wav", 2), "C", ""));
  List->SetSelected(0, true);
  List->SetSelected(1, true);
  // Starts as true, so a refusal has to be written by the handler and cannot be a leftover.
  bool Accept = true;
  Form->Desk->Pads->PadDragOver(Pad(6), List, 2, 2, dsDragMove, Accept);
  EXPECT_FALSE(Accept) << "two selected entries";
  // Leaves the second entry as the only one selected, which is what a pad accepts.
  List->SetSelected(0, false);
  List->SetItemIndex(1);
  Form->Desk->Pads->PadDragOver(Pad(6), List, 2, 2, dsDragMove, Accept);
  EXPECT_TRUE(Accept);
  EXPECT_TRUE(Pad(6)->Down()) << "lit under the drag";
  // Moving on to a route or the editor button takes the light away and refuses.
  for (const char* Name : {"btnSamplePlayB", "btnSampleLoad"}) {
    Form->Desk->Pads->PadDragOver(Get<TMMBitmapButton>(Name), List, 2, 2, dsDragMove, Accept);
    EXPECT_FALSE(Accept) << Name;
    EXPECT_FALSE(Pad(6)->Down()) << Name;
    EXPECT_FALSE(Pad(6)->Enabled()) << Name;
  }
  // Over the pad field, the button under the point is the target.
  TRect R;
  ASSERT_TRUE(MainLayoutRect("btnSample8", R));
  TRect Field;
  ASSERT_TRUE(MainLayoutRect("DragTargetSampler", Field));
  auto* Back = Get<TControl>("DragTargetSampler");
  // Both rectangles come from the main layout, so subtracting the field's corner gives a point
  // relative to the field; 3 pixels more lands inside the button.
  Form->Desk->Pads->PadDragOver(Back, List, R.left - Field.left + 3, R.top - Field.top + 3, dsDragMove, Accept);
  EXPECT_TRUE(Accept);
  // The drop point 0, 0 is not over the button: the pad lit by the last drag-over gets the file,
  // here index 7.
  Form->Desk->Pads->PadDragDrop(Back, List, 0, 0);
  EXPECT_FALSE(Channel(7)->IsEmpty());
  // The entry has an artist and no title, so the caption is the artist alone.
  EXPECT_EQ(Pad(7)->Hint(), "C");
  EXPECT_TRUE(Pad(7)->Enabled());
  EXPECT_FALSE(Pad(7)->Down()) << "no pad stays lit";

  Form->Desk->Pads->MenuClearClick(nullptr);
  for (int32_t K = 0; K < SamplerPadCount; ++K) EXPECT_TRUE(Channel(K)->IsEmpty()) << K;
}
