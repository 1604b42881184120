// The equaliser panel on the null device: the pre-amplifier table, preset records with
// every level byte and out-of-range gains, the sliders and the edited deck, one redraw
// per reset, the overflow lamp, "eq.eqp" read and written back, and ".equ" files.

#include "DeckTestSupport.h"
#include "TestFiles.h"
#include "controls/MMBmpBtn.h"
#include "dialogs/EQPreset.h"
#include "dsp/MMEQ.h"
#include "main/EQPanel.h"
#include "vcl/Menus.h"
#include "visual/MMDibCtrl.h"

namespace {

// A 140-byte record built byte by byte.
std::vector<uint8_t> EQRecordBytes(const std::string& Name, uint8_t On, uint8_t Level, std::vector<int32_t> Gains) {
  // The layout is 81 name bytes, the switch at 81, the level at 82 and fourteen 32-bit gains from
  // 84, lowest byte first: 84 + 14 * 4 = 140. A gain of -121 is stored as 87 FF FF FF. What is not
  // given stays zero.
  std::vector<uint8_t> R(140, 0);
  std::copy(Name.begin(), Name.begin() + std::min<size_t>(Name.size(), 81), R.begin());
  R[81] = On;
  R[82] = Level;
  R[83] = 0xAA;
  for (size_t I = 0; I < Gains.size() && I < 14; ++I)
    for (int B = 0; B < 4; ++B) R[84 + 4 * I + B] = uint8_t(uint32_t(Gains[I]) >> (8 * B));
  return R;
}

}  // namespace

TEST(MainEQRules, PreAmpTableAndRecordValues) {
  // Gains in 14-bit fixed point, with 16384 as 1.0, listed from level -2 up: 32690 is about 1.995
  // or +6 dB, and 4115 about 0.25 or -12 dB. A higher level is therefore quieter, and a level
  // outside the table leaves the signal as it is.
  const int32_t Q14[6] = {32690, 23143, 11599, 8211, 5813, 4115};
  for (int32_t L = -2; L <= 3; ++L) EXPECT_EQ(EQPreAmpGain(L), Q14[L + 2]) << L;
  EXPECT_EQ(EQPreAmpGain(4), 16384);
  EXPECT_EQ(EQPreAmpGain(-3), 16384);
  // Every level byte: 254 and 255 are +6 and +3 dB; outside -2..3 the pre-amplifier is off.
  for (int32_t Byte = 0; Byte < 256; ++Byte) {
    const TEQRecordValues V = DecodeEQRecord(EQRecordBytes("X", 1, uint8_t(Byte), {}).data());
    // The byte is signed: 254 is -2 and 255 is -1, while 4 to 253 fall outside and decode to level
    // 0 with the pre-amplifier off.
    const int32_t Signed = int8_t(Byte);
    const bool Valid = Signed >= -2 && Signed <= 3;
    EXPECT_EQ(V.Level, Valid ? Signed : 0) << Byte;
    EXPECT_EQ(V.PreAmpOn, Valid) << Byte;
  }
  // Gains are tenths of a dB limited to -120..120. The smallest int32_t is written as a
  // subtraction because 2147483648 does not fit the type.
  const TEQRecordValues V =
      DecodeEQRecord(EQRecordBytes("X", 0, 0, {121, -121, 500, -2147483647 - 1, 35, -120}).data());
  const int32_t Expected[6] = {120, -120, 120, -120, 35, -120};
  for (int32_t I = 0; I < 6; ++I) EXPECT_EQ(V.Gains[I], Expected[I]) << I;
  EXPECT_FALSE(V.PreAmpOn);
}

class MainEQ : public maintest::DeckFixture {
 protected:
  // The presets are read from and written to DataPath, so it is pointed at the test's own folder
  // here and put back in TearDown, or later tests would inherit the changed path.
  void SetUp() override {
    DeckFixture::SetUp();
    if (!Form) return;
    SavedDataPath = DataPath;
    DataPath = FFolder.Path();
  }
  void TearDown() override {
    DataPath = SavedDataPath;
    DeckFixture::TearDown();
  }
  // Sliders are named from 1 but filters count from 0, so Band(10) goes with Gain(Deck, 9).
  TMMBitmapSlider* Band(int32_t N) {
    return dynamic_cast<TMMBitmapSlider*>(Form->FindComponent("EQSlider" + std::to_string(N)));
  }
  float Gain(int32_t Deck, int32_t Band) { return Form->Desk->EQ->EQs[Deck]->Filters()->GetFilter(Band)->Gain(); }
  int32_t OverflowGlyph() { return Glyph(dynamic_cast<TMMBitmapListImage*>(Form->FindComponent("ledOverflow"))); }
  std::string SavedDataPath;
};

TEST_F(MainEQ, SlidersSetTheEditedDecksBandsAndAResetRedrawsOnce) {
  for (TMMEqualizer* EQ : Form->Desk->EQ->EQs) {
    ASSERT_NE(EQ, nullptr);
    EXPECT_EQ(EQ->Filters()->Count(), 14);
    EXPECT_FALSE(EQ->Enabled());
  }
  EXPECT_EQ(Form->Desk->Decks[1]->Channel()->Equalizer(), Form->Desk->EQ->EQs[1]);
  Band(1)->SetPosition(-120);
  Band(10)->SetPosition(35);
  EXPECT_FLOAT_EQ(Gain(0, 0), -12.0f);
  EXPECT_FLOAT_EQ(Gain(0, 9), 3.5f);
  // A reset that redrew for each slider it moves would raise this count by more than one.
  const int32_t Before = Form->Desk->EQ->EQResponseRedraws;
  Form->Desk->EQ->btnEQResetClick(nullptr);
  EXPECT_EQ(Form->Desk->EQ->EQResponseRedraws, Before + 1) << "fourteen gains, one redraw";
  EXPECT_FLOAT_EQ(Gain(0, 9), 0.0f);
  EXPECT_EQ(Band(10)->Position(), 0);

  // The CD player's equaliser: its gains on the sliders; player A's overflows stay dark.
  Form->Desk->EQ->EQs[2]->Filters()->GetFilter(3)->SetValue(2, 4.5f);
  // The gain was set on the equaliser itself; choosing its player is what brings it to slider 4,
  // as 45 tenths.
  Form->Desk->EQ->btnEQPlayerClick(Form->FindComponent("btnEQPlayer3"));
  EXPECT_EQ(Form->Desk->EQ->CurrentEQ, Form->Desk->EQ->EQs[2]);
  EXPECT_EQ(Band(4)->Position(), 45);
  EXPECT_TRUE(dynamic_cast<TMMBitmapButton*>(Form->FindComponent("btnEQPlayer3"))->Down());
  EXPECT_FALSE(dynamic_cast<TMMBitmapButton*>(Form->FindComponent("btnEQPlayer1"))->Down());
  // The panel now edits EQs[2], so an overflow reported by EQs[0] must not light the lamp.
  Form->Desk->EQ->EQPcmOverflow(Form->Desk->EQ->EQs[0]);
  EXPECT_EQ(OverflowGlyph(), 0);
  Form->Desk->EQ->EQPcmOverflow(Form->Desk->EQ->EQs[2]);
  EXPECT_EQ(OverflowGlyph(), 1);
  EXPECT_NE(Form->Desk->EQ->EQOverflowTime.load(), 0u);
  Band(4)->SetPosition(-30);
  EXPECT_FLOAT_EQ(Gain(2, 3), -3.0f);
  EXPECT_FLOAT_EQ(Gain(0, 3), 0.0f) << "only the edited deck";
  Form->Desk->EQ->SelectEQPlayer(9);
  EXPECT_EQ(Form->Desk->EQ->CurrentEQ, Form->Desk->EQ->EQs[2]) << "any other value is the CD player";
}

// The curve under the sliders draws their gains, raised ones above its middle line; a
// left click on it resets them.
TEST_F(MainEQ, TheCurveFollowsTheSlidersAndALeftClickResetsThem) {
  auto* R = dynamic_cast<TMMDIBControl*>(Form->FindComponent("EQResponse"));
  ASSERT_NE(R, nullptr);
  EXPECT_EQ(R->Parent(), Form->FindComponent("EQPanel"));
  EXPECT_TRUE(R->OnDrawDIB);
  EXPECT_TRUE(R->OnClear);
  Band(1)->SetPosition(-60);
  Band(10)->SetPosition(120);
  const std::vector<double> V = Form->Desk->EQ->EQBandValues(22);
  ASSERT_EQ(V.size(), 14u);
  EXPECT_DOUBLE_EQ(V[0], 5.5);
  EXPECT_DOUBLE_EQ(V[9], -11.0) << "the top of the curve's field";
  EXPECT_DOUBLE_EQ(V[4], 0.0);
  R->OnMouseDown(R, mbLeft, TShiftState(), 3, 3);
  EXPECT_EQ(Band(10)->Position(), 0);
  EXPECT_FLOAT_EQ(Gain(0, 0), 0.0f);
}

TEST_F(MainEQ, ThePreAmpFollowsItsSwitchLevelAndTheEqualiser) {
  Form->Desk->EQ->SelectEQPlayer(0);
  TVIRurerFileChannel* C = Form->Desk->Decks[0]->Channel();
  // Three conditions have to meet: a level is chosen, the switch is on and the equaliser runs.
  // Until the last holds, the channel keeps 16384, which is unity gain.
  Form->Desk->EQ->menEQDBClick(Form->FindComponent("menEQ6DB"));
  Form->Desk->EQ->menEQPreAmpClick(nullptr);
  EXPECT_EQ(C->PreAmp(), 16384) << "the equaliser is off";
  Form->Desk->EQ->btnEQOnClick(Form->FindComponent("btnEQOn"));
  EXPECT_TRUE(Form->Desk->EQ->EQs[0]->Enabled());
  EXPECT_EQ(C->PreAmp(), 32690);
  // The check marks are brought up to date when the menu opens, so the popup handler has to run
  // before they are read.
  Form->Desk->EQ->EQPopupPopup(Form->Desk->EQ->EQPopup);
  EXPECT_TRUE(dynamic_cast<TMenuItem*>(Form->FindComponent("menEQ6DB"))->Checked());
  EXPECT_FALSE(dynamic_cast<TMenuItem*>(Form->FindComponent("menEQmin3DB"))->Checked());
  EXPECT_TRUE(dynamic_cast<TMenuItem*>(Form->FindComponent("menEQPreAmp"))->Checked());
  Form->Desk->EQ->btnEQOnClick(Form->FindComponent("btnEQOn"));
  EXPECT_EQ(C->PreAmp(), 16384);
}

TEST_F(MainEQ, PresetFilesAreReadSafelyAndWrittenBack) {
  const std::string Path = FFolder / "eq.eqp";
  // Missing file: an empty list.
  Form->Desk->EQ->LoadEQPresets();
  EXPECT_EQ(Form->Desk->EQ->EQPresets->Count(), 0);
  // Two records of one name: the first wins; a last record cut short is not taken.
  std::vector<uint8_t> File = EQRecordBytes("Rock", 1, 1, {10, 20});
  // Names are compared without regard to case, which makes "ROCK" a second "Rock".
  auto Second = EQRecordBytes("ROCK", 0, 2, {-50});
  auto Third = EQRecordBytes("Jazz", 0, 0, {7});
  File.insert(File.end(), Second.begin(), Second.end());
  File.insert(File.end(), Third.begin(), Third.end());
  File.insert(File.end(), Third.begin(), Third.begin() + 77);
  WriteWholeFile(Path, File);
  Form->Desk->EQ->LoadEQPresets();
  ASSERT_EQ(Form->Desk->EQ->EQPresets->Count(), 2);
  const TEQPresetRecord& Rock = Form->Desk->EQ->EQPresets->Preset(Form->Desk->EQ->EQPresets->IndexOf("Rock"));
  EXPECT_EQ(Rock.Gains[1], 20);
  // Nothing changed: nothing is written.
  ASSERT_TRUE(Form->Desk->EQ->SaveEQPresets());
  // The file still holds the duplicate and the cut record, which a rewrite from the list would
  // drop, so equal bytes prove that no write took place.
  EXPECT_EQ(ReadFileBytes(Path), File);

  // The preset window saves, overwrites and deletes: the file follows, one record per name.
  Form->Desk->EQ->RunEQPresetForm = [this](int32_t Mode) {
    // Stands in for the preset window and works on the list directly: mode 0 stores over the
    // existing "Jazz", mode 2 deletes "Rock". Saving is left to menEQPresetClick, as the test does
    // not call SaveEQPresets again.
    TEQPresetRecord R;
    R.Name = "Jazz";
    R.Gains[0] = Mode == 0 ? 99 : 0;
    if (Mode == 0) Form->Desk->EQ->EQPresets->Store(R);
    if (Mode == 2) Form->Desk->EQ->EQPresets->Delete(Form->Desk->EQ->EQPresets->IndexOf("Rock"));
  };
  Form->Desk->EQ->menEQPresetClick(Form->FindComponent("menEQSavePreset"));
  Form->Desk->EQ->menEQPresetClick(Form->FindComponent("menEQDeletePreset"));
  const std::vector<uint8_t> Written = ReadFileBytes(Path);
  ASSERT_EQ(Written.size(), 140u);
  TEQPresetList Back;
  ASSERT_TRUE(Back.LoadFromFile(Path));
  ASSERT_EQ(Back.Count(), 1);
  EXPECT_EQ(Back.Preset(0).Name, "Jazz");
  EXPECT_EQ(Back.Preset(0).Gains[0], 99);
  std::vector<uint8_t> Again(140);
  WriteEQPresetRecord(Back.Preset(0), Again.data());
  EXPECT_EQ(Written, Again) << "byte for byte";
}

TEST_F(MainEQ, AnEquFileAppliesItsFirstRecordOrNothing) {
  const std::string Path = FFolder / "one.equ";
  // Level byte 254 is -2 when signed, and 1000 lies beyond the gain limit of 120.
  std::vector<uint8_t> R = EQRecordBytes("One", 1, 254, {120, -60, 1000});
  // Cut short at every offset: false and nothing changes.
  for (size_t Cut = 0; Cut < 140; ++Cut) {
    WriteWholeFile(Path, std::vector<uint8_t>(R.begin(), R.begin() + std::ptrdiff_t(Cut)));
    EXPECT_FALSE(Form->Desk->EQ->LoadEQFile(Path)) << Cut;
  }
  EXPECT_FALSE(Form->Desk->EQ->LoadEQFile(FFolder / "missing.equ"));
  // After the refused loads of 0 to 139 bytes and the missing file, the deck must be as it was at
  // the start: a short record may not be applied in part.
  EXPECT_EQ(Form->Desk->EQ->EQPreAmpOn[0], 0);
  EXPECT_FLOAT_EQ(Gain(0, 0), 0.0f);
  WriteWholeFile(Path, R);
  ASSERT_TRUE(Form->Desk->EQ->LoadEQFile(Path));
  EXPECT_EQ(Form->Desk->EQ->EQPreAmpOn[0], 1);
  EXPECT_EQ(Form->Desk->EQ->EQPreAmpLevel[0], -2) << "+6 dB";
  EXPECT_FLOAT_EQ(Gain(0, 0), 12.0f);
  EXPECT_FLOAT_EQ(Gain(0, 1), -6.0f);
  EXPECT_FLOAT_EQ(Gain(0, 2), 12.0f) << "limited to the slider's range";
  EXPECT_EQ(Band(3)->Position(), 120);
}
