// The deck read-outs: track and time digits with their read-back for the remote units,
// the title text, the played-title rule, the BPM read-out and the monitor's time texts.
#include "MainTestSupport.h"
#include "controls/MMBmpLED.h"
#include "controls/MMCtrl.h"

TEST(Readouts, TitleTextPlayedRuleBPMAndTimeTexts) {
  // C2 B4 is the UTF-8 acute accent, which becomes a plain apostrophe. The micro sign below shares
  // the lead byte C2 and must survive, so both bytes have to be compared.
  EXPECT_EQ(NormalizeTitleText("Rock \xC2\xB4n Roll"), "Rock 'n Roll");
  EXPECT_EQ(NormalizeTitleText("plain \xC2\xB5"), "plain \xC2\xB5");
  EXPECT_EQ(NormalizeTitleText("\xC2"), "\xC2") << "a cut sequence stays";

  // Half a minute of a long title does not count, while 60001 ms does, whatever the length; a
  // short title already counts after 10 s.
  EXPECT_FALSE(PlayedLongEnough(30000, 240000)) << "30 s of a 4-minute title";
  EXPECT_TRUE(PlayedLongEnough(10000, 50000)) << "a title shorter than 61 s";
  EXPECT_TRUE(PlayedLongEnough(60001, 240000));
  EXPECT_TRUE(PlayedLongEnough(59500, 60000 + 500)) << "to within a second of the end";

  // 185000 ms is 3 min 5 s. The second argument picks the part: 0 both, 1 minutes, 2 seconds,
  // anything else here an empty text. With the flag set, the minutes get two digits.
  EXPECT_EQ(MsToMinSecText(185000, 0, false), "3:05");
  EXPECT_EQ(MsToMinSecText(185000, 1, true), "03");
  // 3785000 ms is 1 h 3 min 5 s; the hour is dropped.
  EXPECT_EQ(MsToMinSecText(3785000, 0, true), "03:05") << "minutes within the hour";
  EXPECT_EQ(MsToMinSecText(185000, 2, false), "05");
  EXPECT_EQ(MsToMinSecText(185000, 3, false), "");
}

TEST(Readouts, TheDisplayBlockHoldsEveryRate) {
  // The values fit twice the argument with a floor of 17640: 2 * 512 stays below it, 2 * 16384 =
  // 32768 exceeds it.
  EXPECT_EQ(VisualBufferSize(512), 17640);
  EXPECT_EQ(VisualBufferSize(16384), 32768);
  // 50 ms of 96 kHz 16-bit stereo is 19200 bytes: the read stops at the block.
  EXPECT_EQ(BeatReadBytes(19200, VisualBufferSize(1024)), 17640);
  EXPECT_EQ(BeatReadBytes(8820, 17640), 8820);
  // A negative byte count becomes 0, so it cannot act as a length.
  EXPECT_EQ(BeatReadBytes(-1, 17640), 0);
}

class ReadoutForm : public maintest::MainFormFixture {
 protected:
  void SetUp() override {
    maintest::MainFormFixture::SetUp();
    // TearDown runs even when the base SetUp gave no form, so Remote stays null here and is tested
    // there.
    if (!Form) return;
    Remote = new maintest::RecordingHWForm(nullptr);
    HWForm = Remote;
  }
  void TearDown() override {
    // The global pointer is cleared before the recorder is freed and the form torn down, so
    // nothing the form does while closing can reach a freed object.
    HWForm = nullptr;
    if (Remote) Remote->Free();
    maintest::MainFormFixture::TearDown();
  }
  maintest::RecordingHWForm* Remote = nullptr;
};

TEST_F(ReadoutForm, TrackDigitsAndTheirReadBack) {
  auto* Hundreds = Get<TMMBitmapLEDDigit>("ledTrack13");
  struct Case {
    int32_t Number, Shown;
    int HundredsVisible;  // -1: as it was (a dark read-out keeps its width)
  } Cases[] = {{7, 7, 0}, {42, 42, 0}, {123, 123, 1}, {0, -1, -1}, {-1, -1, -1}, {100, 100, 1}};
  // The rows share one deck, so their order matters: 0 and -1 follow 123 and darken a read-out
  // that was three digits wide. Both read back as -1, and the second is still sent, as track
  // numbers are not filtered for repeats.
  for (const Case& C : Cases) {
    Remote->Calls.clear();
    Form->Desk->Decks[0]->ShowTrackNumber(C.Number);
    EXPECT_EQ(Form->Desk->Decks[0]->ShownTrackNumber(), C.Shown) << C.Number;
    if (C.HundredsVisible >= 0) {
      EXPECT_EQ(Hundreds->Visible(), C.HundredsVisible == 1) << C.Number;
    }
    ASSERT_EQ(Remote->Calls.size(), 1u) << C.Number;
    // The remote gets the read-back value, not the argument: 0 arrives as -1.
    EXPECT_EQ(Remote->Calls[0], "ShowTrackNumber 0 " + std::to_string(C.Shown));
  }
  // "07": the tens digit shows the leading zero.
  Form->Desk->Decks[1]->ShowTrackNumber(7);
  EXPECT_EQ(Get<TMMBitmapLEDDigit>("ledTrack22")->Value(), 0);
  EXPECT_TRUE(Get<TMMBitmapLEDDigit>("ledTrack22")->Visible());
  // Deck 3 is not mirrored.
  Remote->Calls.clear();
  Form->Desk->Decks[2]->ShowTrackNumber(5);
  EXPECT_EQ(Form->Desk->Decks[2]->ShownTrackNumber(), 5);
  EXPECT_TRUE(Remote->Calls.empty());
}

TEST_F(ReadoutForm, TimeDigitsAndTheirReadBack) {
  // 754321 ms is 12:34.32. The digits end at hundredths, so the read-back loses the last
  // millisecond and gives 754320.
  Form->Desk->Decks[0]->ShowTimeValue(754321, true);
  EXPECT_EQ(Get<TMMBitmapLEDDigit>("ledMin12")->Value(), 1);
  EXPECT_EQ(Get<TMMBitmapLEDDigit>("ledMin11")->Value(), 2);
  EXPECT_EQ(Get<TMMBitmapLEDDigit>("ledSec12")->Value(), 3);
  EXPECT_EQ(Get<TMMBitmapLEDDigit>("ledSec11")->Value(), 4);
  EXPECT_EQ(Form->Desk->Decks[0]->ShownTime(), 754320);
  ASSERT_EQ(Remote->Calls.size(), 1u);
  EXPECT_EQ(Remote->Calls[0], "ShowTime 0 0 754320");
  Form->Desk->Decks[0]->ShowTimeValue(754321, true);
  EXPECT_EQ(Remote->Calls.size(), 1u) << "the same value is not sent again";
  Form->Desk->Decks[0]->ShowTimeValue(-5, false);
  EXPECT_EQ(Form->Desk->Decks[0]->ShownTime(), 0) << "a time at or below 0 shows zeros";
  // One hidden digit is enough for the read-back to report -1, which tells a dark read-out from
  // one showing zeros.
  Get<TMMBitmapLEDDigit>("ledMin12")->SetVisible(false);
  EXPECT_EQ(Form->Desk->Decks[0]->ShownTime(), -1);

  // The loop-out capture keeps the digits.
  Form->Desk->Decks[1]->ShowTimeValue(5000, false);
  // ShowTimeValue writes the digits directly, while ShowTime first checks the deck's state. With a
  // loop-out pending it leaves 5000 standing; the flag must be cleared again or the drag below
  // would be held back too.
  TDeckProbe(*Form->Desk->Decks[1]).LoopOutPending = 1;
  Form->Desk->Decks[1]->ShowTime(9000, false);
  EXPECT_EQ(Form->Desk->Decks[1]->ShownTime(), 5000);
  TDeckProbe(*Form->Desk->Decks[1]).LoopOutPending = 0;
  // A dragged position is sent at once.
  Remote->Calls.clear();
  Form->Services->Controler(1).PosDragging = 1;
  Form->Desk->Decks[1]->ShowTime(9000, false);
  EXPECT_EQ(Form->Desk->Decks[1]->ShownTime(), 9000);
  ASSERT_EQ(Remote->Calls.size(), 1u);
  EXPECT_EQ(Remote->Calls[0], "ShowTime 1 0 9000");
}

TEST_F(ReadoutForm, RemainingTimeNeverGoesBelowZero) {
  // An empty channel has a range length of 0: any position shows 00:00.00.
  Form->Services->Controler(0).TimeMode = 1;
  Form->Desk->Decks[0]->ShowTime(4000, false);
  EXPECT_EQ(Form->Desk->Decks[0]->ShownTime(), 0);
}

TEST_F(ReadoutForm, LampsAndModesAreMirrored) {
  TDeckView& P = Form->Services->Controler(1);
  Form->SetLampGlyph(P.ledPlayState, 2, false, true);
  EXPECT_EQ(P.ledPlayState->GlyphIndex(), 2);
  Form->SetLampGlyph(Form->Services->Controler(0).ledPitch, 3, true, true);
  // A lamp of the third deck has no number on the remote, so it is logged as -1.
  Form->SetLampGlyph(Form->Services->Controler(2).ledCueState, 1, false, true);
  P.TempoMode = 1;
  P.PitchOn = 1;
  Form->Services->RemoteShowPitchMode(1, true);
  P.SinglePlay = 1;
  Form->Services->RemoteShowSinglePlay(1, true);
  // In display mode 2 the same call sends the continuous mark instead, with 0 because single play
  // is on.
  P.RemoteDisplayMode = 2;
  Form->Services->RemoteShowSinglePlay(1, true);
  P.TimeMode = 1;
  Form->Services->RemoteShowTimeMode(1, true);
  // The third deck's time mode leaves no entry in the log.
  Form->Services->RemoteShowTimeMode(2, true);
  P.PosSlider->SetRange(0, 200000);
  P.PosSlider->SetPosition(50000);
  // The position travels as a percentage of the slider range: 50000 of 200000 is 25.
  Form->Services->RemoteShowPosition(1, true);
  std::vector<std::string> Expected = {
      "SetLamp 6 2",        "SetLamp 1 3 blink",      "SetLamp -1 1",     "SetLampState 30 1",  "ShowPitchMode 1 1 0 2",
      "ShowSinglePlay 1 1", "ShowContinuousMark 1 0", "ShowTimeMode 1 1", "ShowPosition 1 1 25"};
  // The whole log is compared, so an extra, missing or reordered call fails the test.
  EXPECT_EQ(Remote->Calls, Expected);
  Remote->Calls.clear();
  Remote->Connected = false;
  Form->SetLampGlyph(P.ledPlayState, 0, false, true);
  Form->Services->RemoteShowTimeMode(1, true);
  EXPECT_TRUE(Remote->Calls.empty()) << "nothing while no unit is connected";
  // The lamp on the form still changes; only the forwarding depends on the connection.
  EXPECT_EQ(P.ledPlayState->GlyphIndex(), 0);
}
