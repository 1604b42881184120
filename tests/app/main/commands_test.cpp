// The command dispatcher: command words, the held command, the key map through the
// window's own key events, the pitch keys on virtual time and the remote-only codes.
#include "DeckTestSupport.h"
#include "controls/MMBmpBtn.h"
#include "controls/MMLstBox.h"
#include "core/MMWavFmt.h"
#include "dialogs/FileOpen.h"
#include "lists/MainLists.h"
#include "main/CommandWord.h"
#include "main/MainListsPane.h"
#include "main/SamplerPads.h"
#include "present/Present.h"
#include "skins/Skins.h"
#include "vcl/Forms.h"
#include "vcl/Menus.h"
#include "win/Library.h"

namespace {

using maintest::DeckFixture;

// The modifier picks the deck, and not in numeric order: Ctrl (17) is deck 1, Shift (16) deck 2
// and Alt (18) deck 3. Other modifiers give deck 0, a global command.
constexpr uint32_t Ctrl = 17, Shift = 16, Alt = 18;
// Packs the kind into the top byte, the modifier into the next and the key into the low 16 bits:
// Down(Ctrl, 112) is 0x02110070.
uint32_t Down(uint32_t Mod, uint32_t Key) { return MakeCommand(CommandDown, Mod, Key); }
// Differs from the matching Down word in the top byte alone, 1 instead of 2, which is how a
// release is matched to its press: Up(Ctrl, 112) is 0x01110070.
uint32_t Up(uint32_t Mod, uint32_t Key) { return MakeCommand(CommandUp, Mod, Key); }

// Records which handler a command reached, with its button and X.
struct CmdRecorder {
  // One entry for each event, in order. Tests compare the whole vector, so a surplus or missing
  // event fails as well as a wrong one.
  std::vector<std::string> Log;
  void MouseDown(TObject* S, TMouseButton B, TShiftState, int32_t X, int32_t) {
    // A left press at X 0 logs the plain "name down"; the right button and a nonzero X each add a
    // suffix, as in "btnTrackBackward1 down x-10".
    Log.push_back(dynamic_cast<TComponent*>(S)->Name() + " down" + (B == mbRight ? " right" : "") +
                  (X ? " x" + std::to_string(X) : ""));
  }
  void MouseUp(TObject* S, TMouseButton, TShiftState, int32_t, int32_t) {
    Log.push_back(dynamic_cast<TComponent*>(S)->Name() + " up");
  }
  void Click(TObject* S) { Log.push_back(dynamic_cast<TComponent*>(S)->Name() + " click"); }
};

// Commands reach the dispatcher in two ways here: Execute takes a ready command word, and Key
// sends a real key event to the window so that the key map is tested too.
class Commands : public DeckFixture {
 protected:
  void SetUp() override {
    DeckFixture::SetUp();
    // The base set-up may leave no window, and then there is nothing to show.
    if (!Form) return;
    // Key events are sent to the window's handle, so it is shown and its pending messages are
    // handled before a test starts.
    Form->Show();
    vcltest::Pump();
  }
  // A button of the window reporting to the recorder; made when the window has none yet.
  void Watch(const std::string& Name) {
    // The cast also gives null when the name belongs to a component that is no control, and a new
    // button is made then too.
    auto* B = dynamic_cast<TControl*>(Form->FindComponent(Name));
    if (!B) {
      // The form owns the new button, so the dispatcher can find it by name like the window's own
      // controls.
      auto* N = new TMMBitmapButton(Form);
      N->SetName(Name);
      N->SetParent(Form);
      B = N;
    }
    // Assigning the three events replaces handlers set before. A watched button therefore reports
    // the press but no longer does its deck action, so a test that needs the action must not watch
    // that button.
    B->OnMouseDown = TMouseEvent(&Rec, &CmdRecorder::MouseDown);
    B->OnMouseUp = TMouseEvent(&Rec, &CmdRecorder::MouseUp);
    B->OnClick = TNotifyEvent(&Rec, &CmdRecorder::Click);
  }
  // A key through the presentation, with the modifiers held as the event says.
  void Key(mmpresent::TEventKind Kind, uint32_t Vk, uint32_t Modifiers) {
    // The modifiers travel with the event, so a test can send Ctrl+F1 without first pressing Ctrl.
    // Tests that depend on Ctrl being let go press and release it as a key of its own.
    vcltest::Input(Form->Handle(), Kind, 0, 0, Modifiers, Vk);
  }
  void KeyDown(uint32_t Vk, uint32_t Modifiers = 0) { Key(mmpresent::TEventKind::KeyDown, Vk, Modifiers); }
  void KeyUp(uint32_t Vk, uint32_t Modifiers = 0) { Key(mmpresent::TEventKind::KeyUp, Vk, Modifiers); }
  int32_t HeldKey() {
    // HeldCommand is -1 when nothing is held. Otherwise the low 16 bits are the key, so 0x0211007A
    // gives 122 whatever its modifier.
    return Form->Desk->Commands->HeldCommand > 0 ? int32_t(Form->Desk->Commands->HeldCommand & 0xFFFF) : -1;
  }
  // D counts from 0, while the button names and the modifiers count decks from 1. LoadDeck(1) thus
  // goes with Shift and the buttons ending in 2.
  void LoadDeck(int32_t D, double Seconds = 20) {
    SetList(D, {Line(Title("c" + std::to_string(D) + ".wav", Seconds))});
    // A failed ASSERT leaves just this helper; the calling test goes on and reports its own
    // failures after it.
    ASSERT_TRUE(Form->Services->LoadPlayer(D, 0));
    Run(200);
  }
  CmdRecorder Rec;
};

TEST(CommandWord, EncodeAndDecode) {
  // Each row is checked in both directions, packing and unpacking. Code 1030 (0x0406) needs more
  // than one byte, which shows the key field is 16 bits wide, and the 255 row shows the top byte
  // is read as unsigned.
  struct Case {
    const char* Name;
    uint32_t Word;
    uint32_t Kind, Modifier, Key;
    int32_t Deck;
  } Cases[] = {
      {"Ctrl+F1 down", 0x02110070, 2, 17, 112, 1},        {"Shift+Space up", 0x01100020, 1, 16, 32, 2},
      {"Alt+A down", 0x02120041, 2, 18, 65, 3},           {"global Enter", 0x0200000D, 2, 0, 13, 0},
      {"remote 1030 deck 2", 0x02100406, 2, 16, 1030, 2}, {"modifier 19 is global", 0x02130070, 2, 19, 112, 0},
      {"top byte 255", 0xFF11FFFF, 255, 17, 0xFFFF, 1},
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(MakeCommand(C.Kind, C.Modifier, C.Key), C.Word) << C.Name;
    EXPECT_EQ(CommandKind(C.Word), C.Kind) << C.Name;
    EXPECT_EQ(CommandModifier(C.Word), C.Modifier) << C.Name;
    EXPECT_EQ(CommandKey(C.Word), C.Key) << C.Name;
    // The deck comes from the modifier alone, so the row with modifier 19 is global although it
    // carries F1's key code.
    EXPECT_EQ(CommandDeck(C.Modifier), C.Deck) << C.Name;
  }
}

TEST(CommandWord, SliderStepsAndPresetCycle) {
  // One rise per press at most, each after its own threshold.
  EXPECT_EQ(NextSliderKeyStep(1, 1000), 1);
  // The thresholds are exclusive: step 1 stays at exactly 1000 ms and rises at 1001.
  EXPECT_EQ(NextSliderKeyStep(1, 1001), 2);
  // 2500 ms is past all three thresholds, yet step 1 becomes 2 and not 4, because a call raises
  // the step by one at most.
  EXPECT_EQ(NextSliderKeyStep(1, 2500), 2) << "one rise per press";
  EXPECT_EQ(NextSliderKeyStep(2, 1500), 2);
  EXPECT_EQ(NextSliderKeyStep(2, 1501), 3);
  EXPECT_EQ(NextSliderKeyStep(3, 2001), 4);
  // Step 4 is the ceiling, however long the key is held.
  EXPECT_EQ(NextSliderKeyStep(4, 90000), 4);
  // Found is the preset the curve matches now, or -1 for none. -1 leads to 0, 0 to 1 and so on,
  // and 5, the last, wraps to 0.
  for (int32_t Found = -1; Found <= 5; ++Found) EXPECT_EQ(NextFadePresetIndex(Found), Found == 5 ? 0 : Found + 1);
  EXPECT_EQ(NextFadePresetIndex(99), 0);
  struct {
    // Asking for the mode already in force returns to 1, otherwise the asked mode is entered
    // directly: 2 with 3 gives 3. The last row shows that asking for 4 leaves mode 1.
    int32_t Mode, Which, Result;
  } Wheels[] = {{1, 2, 2}, {1, 3, 3}, {2, 2, 1}, {2, 3, 3}, {3, 2, 2}, {3, 3, 1}, {1, 4, 1}};
  for (auto& W : Wheels) EXPECT_EQ(ToggledWheelMode(W.Mode, W.Which), W.Result) << W.Mode << " " << W.Which;
}

TEST_F(Commands, TopBytesOtherThanDownAndUpAreRefused) {
  Watch("btnCuePlay1");
  // Goes through every value of the top byte except the two valid kinds, with a key that a valid
  // kind would deliver to the watched button.
  for (uint32_t Kind = 0; Kind < 256; ++Kind) {
    if (Kind == CommandDown || Kind == CommandUp) continue;
    EXPECT_FALSE(Form->Desk->Commands->Execute((MakeCommand(Kind, Ctrl, VK_F1)))) << Kind;
  }
  // A refused word must leave no trace: were it stored as held, it could block the commands after
  // it.
  EXPECT_EQ(Form->Desk->Commands->HeldCommand, -1);
  EXPECT_TRUE(Rec.Log.empty());
  // Unknown keys, codes beyond 1030, key-ups without a key-down.
  for (uint32_t Key : {0u, 1u, 1019u, 1021u, 1026u, 1031u, 0xFFFFu})
    for (uint32_t Mod : {0u, 15u, 16u, 17u, 18u, 19u, 255u})
      EXPECT_FALSE(Form->Desk->Commands->Execute((Down(Mod, Key)))) << Key << " " << Mod;
  // These keys are known commands; they are refused here because nothing is held that they could
  // release.
  for (uint32_t Key : {112u, 13u, 1006u}) EXPECT_FALSE(Form->Desk->Commands->Execute((Up(Ctrl, Key)))) << Key;
  EXPECT_EQ(Form->Desk->Commands->HeldCommand, -1);
}

TEST_F(Commands, AcceptsWhileHeldTable) {
  // The rows show three patterns: a held key refuses its own repeat (F1 then F1), certain keys
  // join a held one (1006 then 1028), and the bend keys 122 and 123 take over from each other.
  struct Case {
    uint32_t Held, Key;
    bool Accepted;
  } Cases[] = {
      {0, VK_F1, true},   {VK_F1, VK_F1, false}, {VK_F1, VK_UP, true}, {VK_F1, VK_DOWN, true},     {VK_F1, 120, true},
      {VK_F1, 121, true}, {1006, 1007, true},    {1006, 1012, true},   {1006, 1013, false},        {1006, 1028, true},
      {1006, 1030, true}, {1007, 1008, false},   {1014, 122, true},    {1014, 123, true},          {1014, VK_F1, false},
      {122, 123, true},   {123, 122, true},      {122, VK_F1, false},  {0x10000 | 122, 123, true},
  };
  for (const Case& C : Cases) {
    // Held 0 stands for nothing held and becomes -1. Other rows are merged into a Ctrl key-down
    // word, so 112 becomes 0x02110070.
    Form->Desk->Commands->HeldCommand = C.Held ? int32_t(MakeCommand(2, Ctrl, 0) | C.Held) : -1;
    EXPECT_EQ(Form->Desk->Commands->AcceptsWhileHeld(C.Key), C.Accepted) << C.Held << " then " << C.Key;
  }
}

// Checks that the modifier chooses the button's number and the key chooses the button and the
// event. Some keys press and release like a mouse button, others give a single click.
TEST_F(Commands, DeckKeysReachTheDeckControls) {
  for (const char* N :
       {"btnPlay2", "btnCuePlay1", "btnCue3", "btnTime1", "btnSeekBackward1", "btnSeekForward2", "btnTrackBackward1",
        "btnTrackForward2", "btnPitch1", "btnPitchTempo2", "btnPitchTo1", "btn_B2"})
    Watch(N);
  struct Case {
    uint32_t Word;
    const char* Expected;
  } Cases[] = {
      {Down(Shift, VK_SPACE), "btnPlay2 down"},
      {Down(Shift, 114), "btnPlay2 down"},
      {Down(Ctrl, VK_F1), "btnCuePlay1 down"},
      {Up(Ctrl, VK_F1), "btnCuePlay1 up"},
      {Down(Alt, 113), "btnCue3 down"},
      {Up(Alt, 113), "btnCue3 up"},
      {Down(Ctrl, 115), "btnTime1 click"},
      {Down(Ctrl, 116), "btnSeekBackward1 down"},
      {Up(Ctrl, 116), "btnSeekBackward1 up"},
      {Down(Shift, 117), "btnSeekForward2 down"},
      {Down(Ctrl, 118), "btnTrackBackward1 down x-10"},
      {Up(Ctrl, 118), "btnTrackBackward1 up"},
      {Down(Shift, 119), "btnTrackForward2 down x-10"},
      {Down(Ctrl, 'Z'), "btnPitch1 click"},
      {Down(Shift, 1013), "btnPitchTempo2 click"},
      {Down(Ctrl, VK_BACK), "btnPitchTo1 down"},
      {Down(Shift, 1001), "btnB2"},
  };
  for (const Case& C : Cases) {
    Rec.Log.clear();
    // A key-down from the row before may still be held and would make the dispatcher refuse this
    // one, so each row starts with nothing held.
    Form->Desk->Commands->HeldCommand = -1;
    // Releases need their key-down.
    if (CommandKind(C.Word) == CommandUp) Form->Desk->Commands->HeldCommand = int32_t((C.Word & 0xFFFFFF) | (2u << 24));
    EXPECT_TRUE(Form->Desk->Commands->Execute(C.Word)) << C.Expected;
    // The last row's text is a marker, replaced here by the log entry that is really expected.
    const std::string Want = std::string(C.Expected) == "btnB2" ? "btn_B2 click" : C.Expected;
    // Comparing with a one-entry vector also proves that a press does not bring a click along with
    // it.
    EXPECT_EQ(Rec.Log, std::vector<std::string>{Want}) << C.Expected;
  }
  // Deck 3 has no tempo button to match: handled, nothing happens.
  Rec.Log.clear();
  // The last row may have left its key held, which could refuse the next command for the wrong
  // reason.
  Form->Desk->Commands->HeldCommand = -1;
  EXPECT_TRUE(Form->Desk->Commands->Execute((Down(Alt, VK_BACK))));
  EXPECT_TRUE(Rec.Log.empty());
}

TEST_F(Commands, BrakeModeTurnsPlayIntoTheBrake) {
  // With the button watched the deck does not start, so the log shows just which mouse button the
  // dispatcher used.
  Watch("btnPlay1");
  Form->Desk->Commands->Execute((Down(Ctrl, VK_SPACE)));
  // The release of the play key adds no entry to the log, as the comparison at the end of the test
  // shows.
  Form->Desk->Commands->Execute((Up(Ctrl, VK_SPACE)));
  ASSERT_TRUE(Form->Desk->Commands->Execute((Down(Ctrl, 1027))));
  Form->Desk->Commands->Execute((Up(Ctrl, 1027)));
  EXPECT_EQ(Form->Desk->Decks[0]->View().BrakeMode, 1);
  EXPECT_NE(std::find(HW->Calls.begin(), HW->Calls.end(), "SetLamp 19 1"), HW->Calls.end());
  Form->Desk->Commands->Execute((Down(Ctrl, VK_SPACE)));
  // Both entries come from the same key. Before 1027 it is a left press; with BrakeMode at 1 it
  // becomes a right press on the same button.
  EXPECT_EQ(Rec.Log, (std::vector<std::string>{"btnPlay1 down", "btnPlay1 down right"}));
}

// Traces one hold through a takeover, a refusal and a release by the modifier. The bend must end
// with Ctrl, because the key-up that follows arrives without the modifier that names the deck.
TEST_F(Commands, HeldBendReleasedByItsModifier) {
  Watch("btnPitchBendDown1");
  Watch("btnPitchBendUp1");
  Watch("btnCuePlay1");
  KeyDown(VK_CONTROL, mmpresent::pmControl);
  // 122 is F11, the bend down.
  KeyDown(122, mmpresent::pmControl);
  EXPECT_EQ(HeldKey(), 122);
  // Bend up replaces bend down; a cue-play is refused while held.
  KeyDown(VK_F12, mmpresent::pmControl);
  EXPECT_EQ(HeldKey(), VK_F12);
  KeyDown(VK_F1, mmpresent::pmControl);
  EXPECT_EQ(HeldKey(), VK_F12);
  // Ctrl let go first ends the bend; the later F12 release is nobody's.
  KeyUp(VK_CONTROL, 0);
  EXPECT_EQ(HeldKey(), -1);
  KeyUp(VK_F12, 0);
  // The takeover gives the bend-down button no release of its own; the one "up" belongs to the
  // bend that was held last. The refused cue-play and the late F12 release leave no entry.
  EXPECT_EQ(Rec.Log,
            (std::vector<std::string>{"btnPitchBendDown1 down", "btnPitchBendUp1 down", "btnPitchBendUp1 up"}));
  // The flag has to fall with the held command, or keys pressed later would still be affected by a
  // hold that is over.
  EXPECT_FALSE(Form->Desk->Commands->KeySwallow);
}

TEST_F(Commands, HeldCommandReleasedWhenTheWindowLosesTheKeyboard) {
  Watch("btnPitchBendDown2");
  // KeyDown sends no Shift key of its own; the event's modifier is enough to choose deck 2.
  KeyDown(122, mmpresent::pmShift);
  EXPECT_EQ(HeldKey(), 122);
  EXPECT_TRUE(Form->Desk->Commands->KeySwallow);
  // The key-up is lost: the window is deactivated in between.
  SendMessage(Form->Handle(), WM_ACTIVATE, WA_INACTIVE, 0);
  // Lets whatever the deactivation has queued run before the state is read.
  vcltest::Pump();
  EXPECT_EQ(HeldKey(), -1);
  // The hold is not just forgotten: the button gets its "up", so the bend does not stay on after
  // the keyboard is gone.
  EXPECT_EQ(Rec.Log, (std::vector<std::string>{"btnPitchBendDown2 down", "btnPitchBendDown2 up"}));
  // Other keys are taken again.
  Watch("btnCuePlay2");
  // F1 is refused while 122 is held, so its acceptance proves the hold is really over.
  EXPECT_TRUE(Form->Desk->Commands->Execute((Down(Shift, VK_F1))));
}

TEST_F(Commands, PitchKeysAccelerateOnVirtualTime) {
  TDeckView& P = Form->Desk->Decks[0]->View();
  P.PitchScale = 13;
  Form->SetPitchRange(0);
  // Starts from a known position with room below it. The whole run moves the slider 87 positions:
  // 21 presses of 1, 10 of 2, 10 of 3 and 4 of 4. A range that stopped it earlier would make the
  // last steps look too small.
  P.PitchSlider->SetPosition(0);
  // Auto-repeat every 50 ms for 2.2 s: steps 1 up to 1000 ms, then 2, 3 and 4.
  std::vector<int32_t> Steps;
  for (int32_t T = 0; T <= 2200; T += 50) {
    const int32_t Before = P.PitchSlider->Position();
    KeyDown(VK_UP, mmpresent::pmControl);
    // The up key lowers the position, so the difference is taken as before minus after to give a
    // positive step.
    Steps.push_back(Before - P.PitchSlider->Position());
    // Time advances after the press, so the press in round T comes exactly T ms after the first
    // one.
    Run(50, 50);
  }
  // One entry per 50 ms: At(1050) reads Steps[21], the first press past the 1000 ms threshold.
  auto At = [&](int32_t Ms) { return Steps[size_t(Ms / 50)]; };
  EXPECT_EQ(At(0), 1);
  EXPECT_EQ(At(1000), 1);
  EXPECT_EQ(At(1050), 2);
  EXPECT_EQ(At(1500), 2);
  EXPECT_EQ(At(1550), 3);
  EXPECT_EQ(At(2000), 3);
  EXPECT_EQ(At(2050), 4);
  EXPECT_EQ(At(2200), 4);
  KeyUp(VK_UP, mmpresent::pmControl);
  // With no start time left, the next press measures its own duration and does not inherit the
  // fast step.
  EXPECT_EQ(Form->Desk->Commands->SliderKeyStart, -1);
  const int32_t Before = P.PitchSlider->Position();
  KeyDown(VK_DOWN, mmpresent::pmControl);
  EXPECT_EQ(P.PitchSlider->Position(), Before + 1) << "a new press starts at 1";
  KeyUp(VK_DOWN, mmpresent::pmControl);
}

TEST_F(Commands, ContextKeyAndUnhandledKeysPassOn) {
  WORD Key = VK_APPS;
  // Calls the handler directly because Key is passed by reference: a handler that takes a key sets
  // it to 0, so an unchanged value means the key goes on to the focused control.
  Form->FormKeyDown(Form, Key, TShiftState());
  EXPECT_EQ(Key, VK_APPS);
  EXPECT_FALSE(Form->Desk->Commands->KeySwallow);
  // Left on an empty deck is the focused control's.
  Key = VK_LEFT;
  // Ctrl is pressed as a real key first, so that Left is tried as a deck key and is declined
  // because the deck has no title, not because the modifier is missing.
  KeyDown(VK_CONTROL, mmpresent::pmControl);
  Form->FormKeyDown(Form, Key, TShiftState());
  EXPECT_EQ(Key, VK_LEFT);
  EXPECT_EQ(HeldKey(), -1);
  KeyUp(VK_CONTROL, 0);
}

TEST_F(Commands, AThousandKeyDownsHoldNothingForGood) {
  Watch("btnCuePlay1");
  for (int32_t I = 0; I < 1000; ++I) {
    // Repeated key-downs without a key-up are what auto-repeat sends. The first is held and the
    // following 999 are refused, so the button is pressed once.
    KeyDown(VK_F1, mmpresent::pmControl);
    Run(1, 1);
  }
  KeyUp(VK_F1, mmpresent::pmControl);
  EXPECT_EQ(HeldKey(), -1);
  EXPECT_EQ(std::count(Rec.Log.begin(), Rec.Log.end(), "btnCuePlay1 down"), 1);
  EXPECT_EQ(Rec.Log.back(), "btnCuePlay1 up");
}

TEST_F(Commands, ArrowsMoveThePositionWhileHeld) {
  LoadDeck(0);
  KeyDown(VK_RIGHT, mmpresent::pmControl);
  EXPECT_TRUE(Form->PosTimer->Enabled());
  // The tag packs two numbers, 1 in the low 16 bits and 2 above them, making 0x20001.
  EXPECT_EQ(Form->PosTimer->Tag(), 1 | (2 << 16));
  Run(200);
  EXPECT_GT(Form->Desk->Decks[0]->View().PosSlider->Position(), 0);
  KeyUp(VK_RIGHT, mmpresent::pmControl);
  // The release has to stop the timer, or the position would keep moving with no key down.
  EXPECT_FALSE(Form->PosTimer->Enabled());
}

TEST_F(Commands, ScrollLockSetsTheScratchLamp) {
  BYTE Before[256];
  GetKeyboardState(Before);
  KeyDown(VK_SCROLL);
  KeyUp(VK_SCROLL);
  BYTE After[256];
  GetKeyboardState(After);
  // Bit 0 of a key's state byte is its toggle. Comparing it with the state before makes the test
  // independent of how Scroll Lock was set at the start.
  EXPECT_NE(Before[VK_SCROLL] & 1, After[VK_SCROLL] & 1) << "a press flips the toggle";
  EXPECT_EQ(HeldKey(), -1);
}

// ---------------------------------------------------------------------------------
// The remote-only codes.

TEST_F(Commands, CueMemoryKeyShortLongAndWithACuePoint) {
  LoadDeck(0);
  TDeckView& P = Form->Desk->Decks[0]->View();
  // The probe reads the deck's cue slots, which the view does not show.
  TDeckProbe Q(*Form->Desk->Decks[0]);
  // Short: arms.
  Form->Desk->Commands->Execute((Down(Ctrl, 1006)));
  Run(500);
  Form->Desk->Commands->Execute((Up(Ctrl, 1006)));
  EXPECT_EQ(P.ImgCueMem->GlyphIndex(), 1) << "1006 short arms";
  Form->Desk->Commands->Execute((Down(Ctrl, 1006)));
  Form->Desk->Commands->Execute((Up(Ctrl, 1006)));
  EXPECT_EQ(P.ImgCueMem->GlyphIndex(), 0) << "and disarms";
  // A cue point stored, then 1006 held with that point's key clears it and leaves clear
  // mode on the release.
  Form->Desk->Commands->Execute((Down(Ctrl, 1006)));
  Form->Desk->Commands->Execute((Up(Ctrl, 1006)));
  // With the cue memory armed, a cue point key stores. 1009 fills slot index 2 and 1008 slot index
  // 1, so the index is the key less 1007.
  Form->Desk->Commands->Execute((Down(Ctrl, 1009)));
  Form->Desk->Commands->Execute((Up(Ctrl, 1009)));
  ASSERT_NE(Q.CueSlots[2].Data, nullptr) << "cue point 3 stored";
  Form->Desk->Commands->Execute((Down(Ctrl, 1006)));
  EXPECT_TRUE(Form->Desk->Commands->Execute((Down(Ctrl, 1009))));
  // The second key is carried out but does not replace the held one. If it did, the release of
  // 1006 would match nothing and clear mode would stay on.
  EXPECT_EQ(HeldKey(), 1006) << "the cue point key leaves 1006 held";
  EXPECT_EQ(P.ImgCueClear->GlyphIndex(), 1);
  EXPECT_EQ(Q.CueSlots[2].Data, nullptr) << "cue point 3 cleared";
  Form->Desk->Commands->Execute((Up(Ctrl, 1006)));
  EXPECT_EQ(P.ImgCueClear->GlyphIndex(), 0) << "clear mode left";
  // Long: the six points go.
  Form->Desk->Commands->Execute((Down(Ctrl, 1006)));
  Form->Desk->Commands->Execute((Up(Ctrl, 1006)));
  Form->Desk->Commands->Execute((Down(Ctrl, 1008)));
  Form->Desk->Commands->Execute((Up(Ctrl, 1008)));
  ASSERT_NE(Q.CueSlots[1].Data, nullptr);
  Form->Desk->Commands->Execute((Down(Ctrl, 1006)));
  // The short press earlier lasted 500 ms and armed the memory; 2100 ms is past the limit for a
  // long one.
  Run(2100, 100);
  Form->Desk->Commands->Execute((Up(Ctrl, 1006)));
  EXPECT_EQ(Q.CueSlots[1].Data, nullptr) << "1006 long clears the points";
}

TEST_F(Commands, CueMemoryKeyWithLoopKeys) {
  LoadDeck(1);
  TDeckView& P = Form->Desk->Decks[1]->View();
  TDeckProbe Q(*Form->Desk->Decks[1]);
  Form->Desk->Commands->Execute((Down(Shift, 1006)));
  EXPECT_TRUE(Form->Desk->Commands->Execute((Down(Shift, 1028))));
  EXPECT_EQ(HeldKey(), 1006);
  // Marks that 1006 served as part of a combination, so its release must not arm or disarm as a
  // short press would.
  EXPECT_EQ(Q.CueComboUsed, 1);
  // Read before the release, so the check holds whether the memory is armed or not.
  const uint8_t Before = P.ImgCueMem->GlyphIndex();
  Form->Desk->Commands->Execute((Up(Shift, 1006)));
  EXPECT_EQ(P.ImgCueMem->GlyphIndex(), Before) << "a used combination leaves the cue memory";
  // Alone, 1028 becomes the held command.
  EXPECT_TRUE(Form->Desk->Commands->Execute((Down(Shift, 1028))));
  EXPECT_EQ(HeldKey(), 1028);
  Form->Desk->Commands->Execute((Up(Shift, 1028)));
}

TEST_F(Commands, DisplayModeCycleAndConfirm) {
  Form->Desk->Decks[0]->View().SinglePlay = 0;
  // The cycle runs 1 to 4 and back to 1. Mode 0 is not part of it: it means no choice is open, and
  // the confirming key returns to it.
  for (int32_t Expected : {1, 2, 3, 4, 1}) {
    // Cleared in every round, so after the loop the calls are those of the last press, the one
    // that came back to entry 1.
    HW->Calls.clear();
    Form->Desk->Commands->Execute((Down(Ctrl, 1018)));
    Form->Desk->Commands->Execute((Up(Ctrl, 1018)));
    EXPECT_EQ(Form->Desk->Decks[0]->View().RemoteDisplayMode, Expected);
  }
  // The new entry blinks: continuous play is entry 1.
  EXPECT_NE(std::find(HW->Calls.begin(), HW->Calls.end(), "ShowContinuousMark 0 1"), HW->Calls.end());
  Form->Desk->Commands->Execute((Down(Ctrl, 1018)));  // 2: single play
  Form->Desk->Commands->Execute((Up(Ctrl, 1018)));
  Form->Desk->Commands->Execute((Down(Ctrl, 1020)));
  Form->Desk->Commands->Execute((Up(Ctrl, 1020)));
  // Confirming applies the entry on show and closes the choice: entry 2 sets SinglePlay, and the
  // mode falls back to 0.
  EXPECT_EQ(Form->Desk->Decks[0]->View().SinglePlay, 1);
  EXPECT_EQ(Form->Desk->Decks[0]->View().RemoteDisplayMode, 0);
  Watch("btnShuffle1");
  for (int32_t I = 0; I < 3; ++I)
    Form->Desk->Commands->Execute((Down(Ctrl, 1018))), Form->Desk->Commands->Execute((Up(Ctrl, 1018)));
  EXPECT_EQ(Form->Desk->Decks[0]->View().RemoteDisplayMode, 3);
  Form->Desk->Commands->Execute((Down(Ctrl, 1020)));
  // Entry 3 is confirmed by a click on the shuffle button, so the window's own handler does the
  // work.
  EXPECT_EQ(Rec.Log, std::vector<std::string>{"btnShuffle1 click"});
  // Without a unit the cycle does nothing.
  Form->Desk->Commands->Execute((Up(Ctrl, 1020)));
  HW->Connected = false;
  Form->Desk->Commands->Execute((Down(Ctrl, 1018)));
  EXPECT_EQ(Form->Desk->Decks[0]->View().RemoteDisplayMode, 0);
}

TEST_F(Commands, WheelModes) {
  // A full press and release, so that no code stays held and blocks the next one.
  auto Press = [&](uint32_t Code) {
    Form->Desk->Commands->Execute((Down(Ctrl, Code)));
    Form->Desk->Commands->Execute((Up(Ctrl, Code)));
  };
  Press(1015);
  EXPECT_EQ(Form->Desk->Decks[0]->View().WheelMode, 2);
  Press(1015);
  EXPECT_EQ(Form->Desk->Decks[0]->View().WheelMode, 1) << "1015 twice returns to 1";
  Press(1015);
  Press(1016);
  EXPECT_EQ(Form->Desk->Decks[0]->View().WheelMode, 3) << "from 2 straight to 3";
  // The other deck browsing in the other mode follows.
  Form->Desk->Decks[1]->View().WheelMode = 2;
  Press(1016);
  // The first press takes deck 1 from 3 back to 1 and this one enters 3 again; after it deck 2,
  // which was in mode 2, is in 3 as well.
  Press(1016);
  EXPECT_EQ(Form->Desk->Decks[0]->View().WheelMode, 3);
  EXPECT_EQ(Form->Desk->Decks[1]->View().WheelMode, 3);
  EXPECT_GT(Form->Wheels->Remote[0].WheelModeTime, 0u);
  Form->Wheels->SetAllWheelModes(1);
  EXPECT_EQ(Form->Desk->Decks[0]->View().WheelMode, 1);
  // Returning the decks to mode 1 clears the time noted when the browse mode was entered.
  EXPECT_EQ(Form->Wheels->Remote[0].WheelModeTime, 0u);
  // Remote track mode.
  Form->Desk->Decks[0]->View().RemoteListPos = 4;
  Press(1017);
  EXPECT_EQ(Form->Desk->Decks[0]->View().RemoteTrackMode, 1);
  Press(1017);
  // Leaving track mode drops the remembered list position, set to 4 above, back to -1.
  EXPECT_EQ(Form->Desk->Decks[0]->View().RemoteListPos, -1);
}

TEST_F(Commands, FadePresetCycle) {
  dynamic_cast<TMMBitmapSlider*>(Form->FindComponent("SliderFadeTime"))->SetPosition(40);
  std::vector<int32_t> Seen;
  for (int32_t I = 0; I < 7; ++I) {
    ASSERT_TRUE(Form->Desk->Commands->Execute((Down(Shift, 1025))));
    Form->Desk->Commands->Execute((Up(Shift, 1025)));
    // The order of the four points matters: fade-out start and end, then fade-in start and end, as
    // FadePresetOfPoints reads them.
    int32_t Points[4] = {Form->Desk->Auto->FadeTimes.FadeOutStart, Form->Desk->Auto->FadeTimes.FadeOutEnd,
                         Form->Desk->Auto->FadeTimes.FadeInStart, Form->Desk->Auto->FadeTimes.FadeInEnd};
    Seen.push_back(FadePresetOfPoints(Points));
    EXPECT_EQ(Form->Desk->Auto->FadeTimes.FadeTime, 100) << "at least 100 ms";
  }
  // Seven presses walk through the six presets and wrap. The first gives 0, so the default curve
  // matches either no preset or the last one.
  EXPECT_EQ(Seen, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 0})) << "from the default curve";
  // A curve that matches no preset is followed by preset 0.
  Form->Desk->Auto->FadeTimes = {3000, 10, 20, 30, 40};
  EXPECT_FALSE(Form->Desk->Commands->Execute((Down(0, 1025)))) << "a deck modifier is needed";
  EXPECT_TRUE(Form->Desk->Commands->Execute((Down(Alt, 1025))));
  EXPECT_EQ(Form->Desk->Auto->FadeTimes.FadeOutStart, 500);
}

TEST_F(Commands, TrackKeyInBrowseModeQueuesTheFileListLine) {
  LoadDeck(0);
  const std::string Extra = Line(Title("extra.wav", 2));
  SetList(3, {Extra});
  // List 3 is the file list that the title is taken from; the deck list's selection decides where
  // it goes.
  Form->SelectListItem(3, 0);
  Form->SelectListItem(0, 0);
  // Outside mode 1 the track key works on the lists; mode 2 is one of the two browse modes.
  Form->Desk->Decks[0]->View().WheelMode = 2;
  // Short press: after the deck list's selected entry.
  ASSERT_TRUE(Form->Desk->Commands->Execute((Down(Ctrl, 1014))));
  Run(300);
  EXPECT_TRUE(Form->Desk->Commands->Execute((Up(Ctrl, 1014))));
  ASSERT_EQ(Form->GetListBox(0)->Count(), 2);
  // The deck list had one entry, selected at index 0, so the queued line lands at index 1.
  EXPECT_EQ(Form->GetListBox(0)->Strings(1), Extra);
  // 1026 released while 1014 is held: to the top, loaded.
  Form->Desk->Commands->Execute((Down(Ctrl, 1014)));
  // A release normally needs its own key-down; 1026 is accepted here because 1014 is held.
  EXPECT_TRUE(Form->Desk->Commands->Execute((Up(Ctrl, 1026))));
  Run(200);
  EXPECT_EQ(Form->GetListBox(0)->Strings(0), Extra);
  EXPECT_EQ(Form->Desk->Decks[0]->View().FileLine, Extra);
  EXPECT_EQ(Form->Desk->Decks[0]->View().WheelMode, 1);
  // 1014 gets no release in this part, so the combination itself must end the hold.
  EXPECT_EQ(HeldKey(), -1);
}

// Held a second or more in a browse mode, the track key fills the deck's list with the
// group selected in the shown tree and loads its first title.
TEST_F(Commands, ALongTrackKeyPressInBrowseModeLoadsTheSelectedGroup) {
  const std::string A = Line(Title("ga.wav", 2)), B = Line(Title("gb.wav", 2));
  TMainLists& L = Form->ListsPane->Lists();
  TStrings* Group = L.FindOrAddGroup(liGroupList, 0, "set");
  Group->Add(A);
  Group->Add(B);
  Form->ListsPane->ShowTree(liGroupList);
  L.ShowGroup(liGroupList, 1);
  SetList(0, {Line(Title("old.wav", 2))});
  Form->Desk->Decks[0]->View().WheelMode = 2;
  ASSERT_TRUE(Form->Desk->Commands->Execute((Down(Ctrl, 1014))));
  // 1100 ms is past the one-second limit; the 300 ms of the test above counted as short.
  Run(1100);
  EXPECT_TRUE(Form->Desk->Commands->Execute((Up(Ctrl, 1014))));
  Run(200);
  std::vector<std::string> Paths;
  for (int32_t I = 0; I < Form->GetListBox(0)->Count(); ++I)
    Paths.push_back(ListLineFileName(Form->GetListBox(0)->Strings(I)));
  // The old title is gone: the group replaces the deck's list and is not added to it. File names
  // are compared, so other parts of the lines may differ.
  EXPECT_EQ(Paths, (std::vector<std::string>{ListLineFileName(A), ListLineFileName(B)}));
  EXPECT_EQ(ListLineFileName(Form->Desk->Decks[0]->View().FileLine), ListLineFileName(A));
  EXPECT_EQ(Form->Desk->Decks[0]->View().WheelMode, 1);
  EXPECT_EQ(HeldKey(), -1);
}

TEST_F(Commands, LoadKeyLoadsTheSelectedEntry) {
  const std::string A = Line(Title("la.wav", 3)), B = Line(Title("lb.wav", 3));
  SetList(1, {A, B});
  // Selects the second entry, so that loading the first one by default would fail the test.
  Form->SelectListItem(1, 1);
  ASSERT_TRUE(Form->Desk->Commands->Execute((Down(Shift, 1022))));
  // The flag stands between the key-down and the key-up; the release must clear it again.
  EXPECT_EQ(Form->Wheels->Remote[1].LoadKeyDown, 1);
  ASSERT_TRUE(Form->Desk->Commands->Execute((Up(Shift, 1022))));
  Run(200);
  EXPECT_EQ(Form->Desk->Decks[1]->View().FileLine, B);
  EXPECT_EQ(Form->Wheels->Remote[1].LoadKeyDown, 0);
  EXPECT_EQ(HeldKey(), -1);
}

// ---------------------------------------------------------------------------------
// The keys that work on the lists and the pads, through the window's key handler.

class ListKeys : public Commands {
 protected:
  // The open dialogs are skinned.
  void SetUp() override {
    Commands::SetUp();
    if (!Form) return;
    // The skins are looked for in the SKINS folder beside the test program, and the path needs its
    // closing slash.
    SkinPath = (std::filesystem::path(GetModuleFileName(nullptr)).parent_path() / "SKINS").string() + "/";
    AppSettings.SelectedSkin = DefaultSkinName;
    // A fatal failure in SetUp keeps the test body from running, so no dialog is opened without a
    // skin.
    ASSERT_TRUE(LoadSkinScheme(DefaultSkinName, false));
  }
  TMMListBox* Box(int32_t List) { return Form->ListsPane->Box(List); }
  // Gives bare file names in list order, so "/m/a.wav" is compared as "a.wav".
  std::vector<std::string> Paths(int32_t List) {
    std::vector<std::string> P;
    TStrings* L = Form->GetListBox(List);
    for (int32_t I = 0; I < L->Count(); ++I) P.push_back(ExtractFileName(ListLineFileName(L->Strings(I))));
    return P;
  }
};

// The modifier chooses the target list, but with the wait list on, Ctrl and Alt both lead to list
// index 1. The new line goes below the target's selection and becomes the selection: a, b with a
// selected turns into a, f, b with index 1 selected.
TEST_F(ListKeys, QQueuesTheFileListSelectionAfterTheTargetsSelection) {
  struct Case {
    const char* Name;
    bool WaitList;
    uint32_t Modifier;
    std::vector<std::string> Before;
    int32_t Selected;
    int32_t Target;  // -1: the key is not the list's
    std::vector<std::string> After;
    int32_t SelectedAfter;
  } Cases[] = {
      {"deck 1, after its selection",
       false,
       mmpresent::pmControl,
       {"a.wav", "b.wav"},
       0,
       0,
       {"a.wav", "f.wav", "b.wav"},
       1},
      {"deck 2 at its end", false, mmpresent::pmShift, {"a.wav", "b.wav"}, 1, 1, {"a.wav", "b.wav", "f.wav"}, 2},
      {"an empty list gets its first entry selected", false, mmpresent::pmShift, {}, -1, 1, {"f.wav"}, 0},
      {"deck 3 queues only with the wait list", false, mmpresent::pmAlt, {"a.wav"}, 0, -1, {"a.wav"}, 0},
      {"the wait list takes deck 1's", true, mmpresent::pmControl, {"a.wav"}, 0, 1, {"a.wav", "f.wav"}, 1},
      {"and deck 3's", true, mmpresent::pmAlt, {"a.wav"}, 0, 1, {"a.wav", "f.wav"}, 1},
  };
  for (const Case& C : Cases) {
    Form->Panels->SetWaitList(C.WaitList);
    const int32_t Target = C.Target >= 0 ? C.Target : 2;
    // All three lists are emptied first, so lines from the row before cannot be taken for this
    // row's result.
    for (int32_t L : {0, 1, 2}) SetList(L, {});
    std::vector<std::string> Lines;
    for (const std::string& N : C.Before) Lines.push_back(Line("/m/" + N));
    SetList(C.Target >= 0 ? C.Target : 0, Lines);
    if (C.Selected >= 0) Form->SelectListItem(C.Target >= 0 ? C.Target : 0, C.Selected);
    SetList(3, {Line("/m/e.wav"), Line("/m/f.wav")});
    Form->SelectListItem(3, 1);
    // The key is handled for the list that has the focus, so the file list must have it before Q
    // is sent.
    Box(3)->SetFocus();
    vcltest::KeyStroke(Form->Handle(), 'Q', "", C.Modifier);
    // A row without a target checks deck 1's list, where its starting lines were put, to show that
    // nothing was added.
    const int32_t Shown = C.Target >= 0 ? Target : 0;
    EXPECT_EQ(Paths(Shown), C.After) << C.Name;
    EXPECT_EQ(Form->ListSelectedIndex(Shown), C.SelectedAfter) << C.Name;
    EXPECT_EQ(Paths(3), (std::vector<std::string>{"e.wav", "f.wav"})) << C.Name << ": the file list keeps its lines";
  }
  Form->Panels->SetWaitList(false);
}

TEST_F(ListKeys, AltLOpensTheFocusedListsLoadOrAdd) {
  const std::string A = Title("la.wav", 1), B = Title("lb.wav", 1);
  const std::string M3U = FFolder / "set.m3u";
  std::FILE* F = std::fopen(M3U.c_str(), "w");
  ASSERT_NE(F, nullptr);
  std::fprintf(F, "%s\n%s\n", A.c_str(), B.c_str());
  std::fclose(F);
  std::vector<std::string> Filters;
  // Stands in for the dialog and accepts at once. The filter is recorded before the size is
  // tested, so the first opening returns the play list and later ones a single title.
  Form->ListsPane->RunOpenDialog = [&](TMMPTOpenDlg* D) {
    Filters.push_back(D->Filter());
    D->Files = {Filters.size() == 1 ? M3U : A};
    return true;
  };
  // A deck's list loads a play list in place of its lines.
  SetList(0, {Line("/m/old.wav")});
  Box(0)->SetFocus();
  vcltest::KeyStroke(Form->Handle(), 'L', "", mmpresent::pmAlt);
  // "old.wav" is gone, so the play list replaced the deck's lines.
  EXPECT_EQ(Paths(0), (std::vector<std::string>{"la.wav", "lb.wav"}));
  EXPECT_EQ(HeldKey(), -1) << "handled, not held";
  // The file list adds files.
  SetList(3, {});
  Box(3)->SetFocus();
  vcltest::KeyStroke(Form->Handle(), 'L', "", mmpresent::pmAlt);
  EXPECT_EQ(Paths(3), std::vector<std::string>{"la.wav"});
  ASSERT_EQ(Filters.size(), 2u);
  // The ripper's list in the CD reader's mode takes nothing.
  Box(2)->SetFocus();
  vcltest::KeyStroke(Form->Handle(), 'L', "", mmpresent::pmAlt);
  // The count of recorded filters is unchanged, which shows the dialog was not even opened.
  EXPECT_EQ(Filters.size(), 2u);
}

// The space bar has two meanings in a list: a letter of the type-ahead search, or the start of
// pre-listening. The time since the last typed letter decides, and a space taken as a letter
// restarts that time.
TEST_F(ListKeys, SpaceWaitsASecondAfterATypeAheadLetter) {
  // Titles named in every column the search may read.
  auto Named = [this](const std::string& Name) {
    TAudioFileInfo I;
    InitFileInfo(I);
    I.FileName = Title(Name + ".wav", 5);
    I.Artist = I.Title = Name;
    I.EntryID = 1;
    return FileInfoToListLine(I);
  };
  int32_t Device = 0;
  // Pre-listening plays through the monitor's engine, so its device must be open before the space
  // can start anything; the test closes it at the end.
  ASSERT_TRUE(Form->OpenEngineDevice(Form->Desk->Mixer->MonitorEngine, Device, false, false));
  SetList(0, {Named("ALPHA"), Named("BRAVO")});
  Form->SelectListItem(0, 0);
  Box(0)->SetFocus();
  Run(1100);
  // "B" finds bravo; a space within the second belongs to the search.
  vcltest::KeyStroke(Form->Handle(), 'B', "b");
  ASSERT_EQ(Form->ListSelectedIndex(0), 1);
  // 500 ms after the letter is still within the second, so the space that follows must not start
  // playback.
  Run(500);
  vcltest::KeyStroke(Form->Handle(), VK_SPACE, " ");
  EXPECT_FALSE(Form->Desk->Monitor->Playing());
  // The space went to the search as a letter: the second counts from it.
  Run(1100);
  vcltest::KeyStroke(Form->Handle(), VK_SPACE, " ");
  Run(200);
  EXPECT_TRUE(Form->Desk->Monitor->Playing()) << "pre-listen of the selected entry";
  EXPECT_TRUE(Form->Desk->Monitor->PlaysEntry(0, 1));
  // This space comes 200 ms after the one that started playback. That one was a command and not a
  // letter, so there is no second to wait.
  vcltest::KeyStroke(Form->Handle(), VK_SPACE, " ");
  EXPECT_FALSE(Form->Desk->Monitor->Playing()) << "the same entry again stops it";
  Form->Desk->Mixer->MonitorEngine->Close();
}

TEST_F(ListKeys, TheMenuKeyIsTheFocusedListsAndTheWaitCursorNests) {
  TPopupMenu* Opened = nullptr;
  // Replaces the menu's display and keeps the menu it was given, so the test can tell which one
  // would open without showing it.
  Form->ListsPane->ShowPopup = [&](TPopupMenu* Menu, int32_t, int32_t) { Opened = Menu; };
  SetList(3, {Line("/m/a.wav")});
  Form->SelectListItem(3, 0);
  Box(3)->SetFocus();
  vcltest::KeyStroke(Form->Handle(), VK_APPS);
  EXPECT_EQ(Opened, Form->ListsPane->ListPopup()) << "the list opens its menu for the entry";
  EXPECT_FALSE(Form->Desk->Commands->KeySwallow);
  Form->SetWaitCursor(true);
  Form->SetWaitCursor(true);
  // Two starts need two ends: after this first one the hourglass must still show.
  Form->SetWaitCursor(false);
  EXPECT_EQ(Screen->Cursor(), crHourGlass);
  Form->SetWaitCursor(false);
  EXPECT_EQ(Screen->Cursor(), crDefault);
  // The count stays at 0 here. If it fell to -1, the next start would bring it to 0 and the
  // hourglass would not appear.
  Form->SetWaitCursor(false);
  Form->SetWaitCursor(true);
  EXPECT_EQ(Screen->Cursor(), crHourGlass) << "an unmatched end does not count ahead";
  Form->SetWaitCursor(false);
}

TEST_F(Commands, KeypadCopiesTheArmedDecksLoopToAPad) {
  UsePadDevices();
  LoadDeck(0);
  TDeckView& P = Form->Desk->Decks[0]->View();
  TDeckProbe Q(*Form->Desk->Decks[0]);
  Form->Desk->Decks[0]->TogglePlay();
  // Plays on a little so that the loop does not start at the very beginning of the title.
  Run(500);
  // Loop in, a second later loop out: the loop plays.
  Form->Desk->Commands->Execute((Down(Ctrl, 1028)));
  Form->Desk->Commands->Execute((Up(Ctrl, 1028)));
  Run(1000);
  Form->Desk->Commands->Execute((Down(Ctrl, 1029)));
  Form->Desk->Commands->Execute((Up(Ctrl, 1029)));
  // The loop has a slot of its own at index 6, after the cue points.
  const TMMCueMemory& A = Q.CueSlots[6];
  ASSERT_GT(A.LoopLength, 0);
  const WAVEFORMATEX* W = Form->Desk->Decks[0]->Channel()->GetPWaveFormat();
  // The expected start is position plus offset in milliseconds, plus 125 when the mark is exact
  // and not at the beginning: an exact mark at 500 ms gives 625.
  const int32_t Start =
      WaveBytesToMs(W, A.Header.Position + A.Header.Offset) + (A.Header.Exact != 0 && A.Header.Position > 0 ? 125 : 0);
  const int32_t Length = WaveBytesToMs(W, A.LoopLength);
  EXPECT_NEAR(Length, 1000, 100);
  // Without an armed cue memory the key plays the pad (empty: nothing).
  KeyDown(VK_NUMPAD0 + 3);
  KeyUp(VK_NUMPAD0 + 3);
  EXPECT_TRUE(Form->Desk->Pads->PadInfo(2).FileName.empty());
  // Armed: pad 3 takes the loop and loops; the cue memory disarms.
  Form->Desk->Commands->Execute((Down(Ctrl, 1006)));
  Form->Desk->Commands->Execute((Up(Ctrl, 1006)));
  ASSERT_EQ(P.ImgCueMem->GlyphIndex(), 1);
  KeyDown(VK_NUMPAD0 + 3);
  KeyUp(VK_NUMPAD0 + 3);
  const TSamplerPadInfo Pad = Form->Desk->Pads->PadInfo(2);
  EXPECT_EQ(ExtractFileName(Pad.FileName), "c0.wav");
  // One millisecond of tolerance covers rounding when bytes are turned into times.
  EXPECT_NEAR(Pad.StartPos, Start, 1);
  EXPECT_NEAR(Pad.EndPos - Pad.StartPos, Length, 1);
  EXPECT_TRUE(Pad.Looping);
  EXPECT_EQ(P.ImgCueMem->GlyphIndex(), 0);
  // Copying uses up the armed state completely: the lamp goes out and the arming time is cleared,
  // so the next keypad press plays a pad again.
  EXPECT_EQ(Q.CueArmTime, 0u);
  // A deck without a loop copies nothing and stays armed.
  Form->Desk->Decks[0]->ClearLoop();
  Form->Desk->Commands->Execute((Down(Ctrl, 1006)));
  Form->Desk->Commands->Execute((Up(Ctrl, 1006)));
  KeyDown(VK_NUMPAD0 + 5);
  KeyUp(VK_NUMPAD0 + 5);
  EXPECT_TRUE(Form->Desk->Pads->PadInfo(4).FileName.empty());
  EXPECT_EQ(P.ImgCueMem->GlyphIndex(), 1);
}

}  // namespace
