// The equaliser panel: three deck equalisers of 14 bands, one edited at a time, its
// sliders, switch and pre-amplifier menu, the overflow lamp, and the presets of "eq.eqp"
// and ".equ" files.
#include "EQPanel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "Desk.h"
#include "MenuItems.h"
#include "Mixer.h"
#include "controls/MMBmpBtn.h"
#include "controls/MMBmpEx.h"
#include "controls/MMCtrl.h"
#include "core/MMUtils.h"
#include "dialogs/EQPreset.h"
#include "dsp/MMEQ.h"
#include "engine/MMEngine.h"
#include "titles/Global.h"
#include "titles/Localize.h"
#include "vcl/Menus.h"
#include "visual/MMDibCtrl.h"
#include "win/Files.h"
#include "win/Log.h"
#include "winmm/MMTimer.h"

namespace {

// The two tables pair up by index: band B runs from BandLower[B] to BandUpper[B], and an upper
// edge is the next band's lower edge. Index 9 covers 1000 to 2500. A changed edge has to be
// changed in both tables, or bands overlap or leave a gap.
const float BandLower[EQBandCount] = {0, 25, 40, 63, 100, 160, 250, 400, 630, 1000, 2500, 4000, 6300, 10000};
const float BandUpper[EQBandCount] = {25, 40, 63, 100, 160, 250, 400, 630, 1000, 2500, 4000, 6300, 10000, 16500};
// Indexed by the level plus 2: level -2 is +6 dB, level 0 is -3 dB and level 3 is -12 dB. There is
// no 0 dB entry; unity comes from switching the pre-amplifier off.
const float PreAmpLevels[6] = {6, 3, -3, -6, -9, -12};

// A sender that is no component gives -1, which EQSliderChange refuses as a band. In menEQDBClick
// -1 is also an ordinary level tag, the one for +3 dB.
int32_t ComponentTagOf(TObject* Sender) {
  auto* C = dynamic_cast<TComponent*>(Sender);
  return C ? int32_t(C->Tag()) : -1;
}

// Band counts from 1 here, as the control names do, while filters and slider tags count from 0.
// The result is null when the control is missing or of another type, so callers test it.
TMMBitmapSlider* BandSlider(TWindowPort& W, int32_t Band) {
  return dynamic_cast<TMMBitmapSlider*>(W.MainComponent("EQSlider" + std::to_string(Band)));
}

}  // namespace

// The range check also guards the table: level 0 reads PreAmpLevels[2], and a level of 4 would
// read past the sixth entry.
int32_t EQPreAmpGain(int32_t Level) {
  if (Level < -2 || Level > 3) return 16384;
  return ScaleByDB(16384, PreAmpLevels[Level + 2]);
}

// Record must hold 140 bytes, since the length is not checked here: byte 81 is the switch, byte 82
// the level, and the 14 gains of four bytes each fill bytes 84 to 139.
TEQRecordValues DecodeEQRecord(const uint8_t* Record) {
  TEQRecordValues V;
  V.PreAmpOn = Record[81] != 0;
  // The +6 and +3 dB levels are stored as the bytes 254 and 255: the byte is signed.
  V.Level = int8_t(Record[82]);
  // An unknown level must also clear the switch, because index 0 is not neutral: it stands for -3
  // dB.
  if (V.Level < -2 || V.Level > 3) {
    V.PreAmpOn = false;
    V.Level = 0;
  }
  for (int32_t I = 0; I < EQBandCount; ++I) {
    const uint8_t* P = Record + 84 + 4 * I;
    // The gain is little-endian and put together unsigned, so that the top byte is not shifted
    // into a sign bit. The bytes C4 FF FF FF give -60, which is -6.0 dB.
    const int32_t Tenths = int32_t(uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 | uint32_t(P[3]) << 24);
    V.Gains[I] = std::clamp(Tenths, -120, 120);
  }
  return V;
}

// Throws away whatever filters the equaliser had and adds the 14 bands afresh, so gains set
// earlier are lost. InitEQ therefore calls it only for an equaliser with too few bands.
void TEQPanel::SetupEQBands(TMMEqualizer* EQ) {
  if (!EQ) return;
  TMMEQFilterList* F = EQ->Filters();
  F->BeginUpdate();
  F->Clear();
  for (int32_t B = 0; B < EQBandCount; ++B) F->Add(TMMEQFilter::CreateBand(BandLower[B], BandUpper[B], 0));
  F->EndUpdate();
}

// Expects the desk's decks to exist already, because the equalisers are attached to their channels
// here. Controls that the window lacks are skipped, so EQs entries and CurrentEQ can stay null,
// and the handlers test for that.
void TEQPanel::Bind(TControl* Owner) {
  FOwner = Owner;
  for (int32_t D = 0; D < 3; ++D) {
    EQs[D] = dynamic_cast<TMMEqualizer*>(FWindow.MainComponent("EQ" + std::to_string(D + 1)));
    if (!EQs[D]) continue;
    // The tag is the way back from an equaliser to its deck: ApplyEQPreAmp, the menu handlers and
    // EQPcmOverflow read it to index the per-deck arrays.
    EQs[D]->SetTag(D);
    EQs[D]->SetEnabled(false);
    EQs[D]->SetSampleRate(44100);
    EQs[D]->SetFFTLength(512);
    EQs[D]->OnChange = TNotifyEvent(this, &TEQPanel::EQChange);
    EQs[D]->OnPcmOverflow = TNotifyEvent(this, &TEQPanel::EQPcmOverflow);
    if (TVIRurerFileChannel* C = FDesk.Decks[D]->Channel()) C->SetEqualizer(EQs[D]);
    EQPreAmpLevel[D] = 0;
  }
  CurrentEQ = EQs[0];
  EQPresets = std::make_shared<TEQPresetList>();
  for (int32_t B = 1; B <= EQBandCount; ++B)
    if (auto* S = BandSlider(FWindow, B)) {
      // The tag is the filter index that EQSliderChange uses: EQSlider1 gets 0 and EQSlider14 gets
      // 13.
      static_cast<TComponent*>(S)->SetTag(B - 1);
      S->OnChange = TNotifyEvent(this, &TEQPanel::EQSliderChange);
      S->OnMouseDown = TMouseEvent(this, &TEQPanel::EQSliderMouseDown);
    }
  for (int32_t D = 1; D <= 3; ++D)
    if (auto* B = dynamic_cast<TMMBitmapButton*>(FWindow.MainComponent("btnEQPlayer" + std::to_string(D)))) {
      B->OnClick = TNotifyEvent(this, &TEQPanel::btnEQPlayerClick);
      // Deck 1's button starts pressed to agree with CurrentEQ, which was set to the first
      // equaliser above.
      B->SetDown(D == 1);
    }
  if (auto* B = dynamic_cast<TControl*>(FWindow.MainComponent("btnEQOn")))
    B->OnClick = TNotifyEvent(this, &TEQPanel::btnEQOnClick);
  if (auto* B = dynamic_cast<TControl*>(FWindow.MainComponent("btnEQReset")))
    B->OnClick = TNotifyEvent(this, &TEQPanel::btnEQResetClick);
  // The pre-amplifier menu.
  EQPopup = new TCoolMenu(Owner);
  EQPopup->SetName("EQPopup");
  // One menu serves the three decks, so its check marks are refreshed each time it opens.
  EQPopup->OnPopup = TNotifyEvent(this, &TEQPanel::EQPopupPopup);
  // The curve opens it on the press of the right button; the release opens nothing more.
  EQPopup->SetAutoPopup(false);
  if (auto* R = dynamic_cast<TMMDIBControl*>(FWindow.MainComponent("EQResponse"))) {
    R->OnMouseDown = TMouseEvent(this, &TEQPanel::EQResponseMouseDown);
    R->SetPopupMenu(EQPopup);
    R->Bevel()->SetBevelOuter(bvNone);
    R->SetBitsPerPixel(24);
  }
  // A null Click gives an entry without a handler, as the separators and the submenu parents need.
  auto Add = [this, Owner](TMenuItem* Parent, const char* Name, const char* Caption, void (TEQPanel::*Click)(TObject*),
                           int32_t Tag = 0) {
    return AddMenuItem(Owner, Parent, Name, Caption, Click ? TNotifyEvent(this, Click) : TNotifyEvent(), Tag);
  };
  TMenuItem* Root = EQPopup->Items();
  Add(Root, "menEQPreAmp", "PreAmp", &TEQPanel::menEQPreAmpClick);
  Add(Root, "menEQN1", "-", nullptr);
  const char* Names[6] = {"menEQ6DB", "menEQ3DB", "menEQmin3DB", "menEQmin6DB", "menEQmin9DB", "menEQmin12DB"};
  const char* Captions[6] = {"+6 dB", "+3 dB", "-3 dB", "-6 dB", "-9 dB", "-12 dB"};
  // The tag is the level index menEQDBClick stores: "+6 dB" gets -2 and "-12 dB" gets 3. The entry
  // with K == 2 has tag 0 and starts checked, matching the level 0 set for the decks above.
  for (int32_t K = 0; K < 6; ++K) Add(Root, Names[K], Captions[K], &TEQPanel::menEQDBClick, K - 2)->SetChecked(K == 2);
  Add(Root, "menEQN2", "-", nullptr);
  TMenuItem* Presets = Add(Root, "menEQPresets", "Presets", nullptr);
  TMenuItem* Load = Add(Presets, "menEQLoad", "Load", nullptr);
  // The tag is the mode menEQPresetClick passes to RunEQPresetForm: 1 here, 0 under Save and 2
  // under Delete.
  Add(Load, "menEQLoadPreset", "Preset...", &TEQPanel::menEQPresetClick, 1);
  Add(Load, "menEQLoadFile", "EQ File...", &TEQPanel::menEQLoadFileClick);
  Add(Add(Presets, "menEQSave", "Save", nullptr), "menEQSavePreset", "Preset...", &TEQPanel::menEQPresetClick, 0);
  Add(Add(Presets, "menEQDelete", "Delete", nullptr), "menEQDeletePreset", "Preset...", &TEQPanel::menEQPresetClick, 2);
  Add(Root, "menEQN3", "-", nullptr);
  Add(Root, "menEQReset", "Reset", &TEQPanel::btnEQResetClick);
  InitEQ();
}

// Can be called again without harm to edited gains: an equaliser that already has its 14 filters
// is left alone.
void TEQPanel::InitEQ() {
  for (TMMEqualizer* EQ : EQs)
    if (EQ && EQ->Filters()->Count() < EQBandCount) SetupEQBands(EQ);
}

// Makes one deck the edited one and brings the buttons, switch, sliders and pre-amplifier into
// line with it. A value other than 0 or 1, including -1, selects the third deck.
void TEQPanel::SelectEQPlayer(int32_t Deck) {
  const int32_t D = Deck == 0 || Deck == 1 ? Deck : 2;
  for (int32_t K = 0; K < 3; ++K)
    if (K != D && EQs[K]) EQs[K]->SetSpectrum(nullptr);
  CurrentEQ = EQs[D];
  for (int32_t K = 0; K < 3; ++K)
    if (auto* B = dynamic_cast<TMMBitmapButton*>(FWindow.MainComponent("btnEQPlayer" + std::to_string(K + 1))))
      B->SetDown(K == D);
  // The load threads compare against this value in EQPcmOverflow, which is why it is atomic and
  // kept apart from EQPlayer.
  EQOverflowDeck = D;
  EQPlayer = D;
  if (auto* B = dynamic_cast<TMMBitmapButton*>(FWindow.MainComponent("btnEQOn"))) {
    const bool On = CurrentEQ && CurrentEQ->Enabled();
    // The second tag holds the switch state that btnEQOnClick flips, so it must follow the newly
    // chosen equaliser, or the next click would toggle from the old deck's state.
    FWindow.SetTag2(B, On ? 1 : 0);
    B->SetDown(On);
    B->Invalidate();
  }
  ShowEQSliders();
  ApplyEQPreAmp();
}

void TEQPanel::ShowEQSliders() {
  if (!CurrentEQ) return;
  TMMEQFilterList* F = CurrentEQ->Filters();
  // The sliders follow the gains; their change events must not write the gains back.
  F->BeginUpdate();
  // Sliders count in tenths of a dB and the rest is cut towards zero: a gain of 3.57 gives 35, and
  // -3.57 gives -35.
  for (int32_t B = 0; B < std::min(F->Count(), EQBandCount); ++B)
    if (auto* S = BandSlider(FWindow, B + 1)) S->SetPosition(int32_t(std::trunc(F->GetFilter(B)->Gain() * 10)));
  F->EndUpdate();
  RedrawEQResponse();
}

// Has to run after a change of the level, the pre-amplifier switch or the equaliser's enabled
// state, since the channel only gets the resulting gain. The pre-amplifier works only together
// with the equaliser: with either one off the channel gets unity.
void TEQPanel::ApplyEQPreAmp() {
  if (!CurrentEQ) return;
  const int32_t D = std::clamp(int32_t(CurrentEQ->Tag()), 0, 2);
  TVIRurerFileChannel* C = FDesk.Decks[D]->Channel();
  if (!C) return;
  C->SetPreAmp(EQPreAmpOn[D] && CurrentEQ->Enabled() ? EQPreAmpGain(EQPreAmpLevel[D]) : 16384);
}

// Puts the list in its stored form, so that two states of it can be compared byte by byte.
static std::vector<uint8_t> PresetBytes(const TEQPresetList& L) {
  std::vector<uint8_t> B(size_t(L.Count()) * EQPresetRecordSize);
  for (int32_t I = 0; I < L.Count(); ++I) WriteEQPresetRecord(L.Preset(I), B.data() + size_t(I) * EQPresetRecordSize);
  return B;
}

static std::string EQPresetPath() { return IncludeTrailingPathDelimiter(DataPath) + EQPresetFileName; }

void TEQPanel::LoadEQPresets() {
  try {
    if (FileExists(EQPresetPath())) EQPresets->LoadFromFile(EQPresetPath());
  } catch (Exception& E) {
    LogMessage("EQ presets: " + E.Message());
  }
  // Taken even when the file is absent or could not be read, so that SaveEQPresets writes only if
  // the list changes after this point.
  FPresetsRead = PresetBytes(*EQPresets);
}

bool TEQPanel::SaveEQPresets() {
  if (!EQPresets) return true;
  std::vector<uint8_t> Now = PresetBytes(*EQPresets);
  if (Now == FPresetsRead) return true;
  if (!EQPresets->SaveToFile(EQPresetPath())) {
    LogMessage("EQ presets not saved: " + EQPresetPath());
    return false;
  }
  // The snapshot moves on only after a successful write; after a failure the lists still differ
  // and the next call tries again.
  FPresetsRead = std::move(Now);
  return true;
}

// Sets the switch and level before ApplyEQPreAmp, which reads them from the arrays. The new values
// go to the edited deck only.
void TEQPanel::ApplyEQRecord(const uint8_t* Record) {
  if (!CurrentEQ) return;
  const TEQRecordValues V = DecodeEQRecord(Record);
  const int32_t D = std::clamp(int32_t(CurrentEQ->Tag()), 0, 2);
  EQPreAmpOn[D] = V.PreAmpOn;
  EQPreAmpLevel[D] = V.Level;
  ApplyEQPreAmp();
  TMMEQFilterList* F = CurrentEQ->Filters();
  // While the update count is above 0, EQSliderChange ignores the slider moves made below, so the
  // gains are not written a second time.
  F->BeginUpdate();
  for (int32_t B = 0; B < std::min(F->Count(), EQBandCount); ++B) {
    // Value 2 of a filter is its gain in dB, as in EQSliderChange: 55 tenths become 5.5.
    F->GetFilter(B)->SetValue(2, V.Gains[B] * 0.1f);
    if (auto* S = BandSlider(FWindow, B + 1)) S->SetPosition(V.Gains[B]);
  }
  F->EndUpdate();
}

// A file shorter than one record returns false and changes nothing; bytes after the first record
// are not read.
bool TEQPanel::LoadEQFile(const std::string& FileName) {
  std::ifstream In(FileName, std::ios::binary);
  uint8_t Record[EQPresetRecordSize];
  if (!In || !In.read(reinterpret_cast<char*>(Record), EQPresetRecordSize)) return false;
  ApplyEQRecord(Record);
  return true;
}

std::vector<double> TEQPanel::EQBandValues(int32_t Height) {
  std::vector<double> V;
  for (int32_t B = 1; B <= EQBandCount; ++B) {
    TMMBitmapSlider* S = BandSlider(FWindow, B);
    if (!S || S->MaxValue() <= 0) return std::vector<double>();
    // The sign is turned because screen rows grow downwards. With Height 100, a maximum of 120 and
    // a position of 60 the result is -25, 25 pixels above the middle. One missing slider empties
    // the whole result, as the values are matched to bands by position.
    V.push_back(-double(S->Position()) * (Height / 2) / S->MaxValue());
  }
  return V;
}

void TEQPanel::RedrawEQResponse() {
  ++EQResponseRedraws;
  if (auto* R = dynamic_cast<TControl*>(FWindow.MainComponent("EQResponse"))) R->Repaint();
}

// ---------------------------------------------------------------------------------
// Handlers.

void TEQPanel::btnEQPlayerClick(TObject* Sender) {
  SelectEQPlayer(ComponentTagOf(Sender));
  // The lamp may still show an overflow of the deck edited before.
  if (auto* L = dynamic_cast<TMMBitmapListImage*>(FWindow.MainComponent("ledOverflow"))) L->SetGlyphIndex(0);
}

void TEQPanel::btnEQOnClick(TObject* Sender) {
  auto* B = dynamic_cast<TMMBitmapButton*>(FWindow.MainComponent("btnEQOn"));
  if (!B || !CurrentEQ) return;
  (void)Sender;
  // The state comes from the second tag, where 0 or less means off, so a click turns it on.
  const bool On = FWindow.Tag2(B) <= 0;
  FWindow.SetTag2(B, On ? 1 : 0);
  B->SetDown(On);
  B->Invalidate();
  CurrentEQ->SetEnabled(On);
  if (auto* L = dynamic_cast<TMMBitmapListImage*>(FWindow.MainComponent("ledOverflow"))) L->SetGlyphIndex(0);
  // Must follow SetEnabled, because the pre-amplifier gain depends on the new enabled state.
  ApplyEQPreAmp();
}

// Flattens the 14 gains of the edited deck and leaves its pre-amplifier as it is. The Reset
// button, the menu entry and a left press on the curve end up here.
void TEQPanel::btnEQResetClick(TObject*) {
  if (!CurrentEQ) return;
  TMMEQFilterList* F = CurrentEQ->Filters();
  F->BeginUpdate();
  for (int32_t B = 0; B < std::min(F->Count(), EQBandCount); ++B) {
    F->GetFilter(B)->SetValue(2, 0);
    if (auto* S = BandSlider(FWindow, B + 1)) S->SetPosition(0);
  }
  F->EndUpdate();
}

void TEQPanel::EQResponseMouseDown(TObject* Sender, TMouseButton Button, TShiftState, int32_t X, int32_t Y) {
  if (Button == mbLeft) return btnEQResetClick(Sender);
  if (Button != mbRight || !EQPopup) return;
  auto* C = dynamic_cast<TControl*>(Sender);
  // The mouse position is relative to the control, but a popup menu is placed in screen
  // coordinates.
  const TPoint P = C ? C->ClientToScreen(TPoint{X, Y}) : TPoint{X, Y};
  EQPopup->SetPopupComponent(C);
  EQPopup->Popup(P.x, P.y);
}

void TEQPanel::EQSliderChange(TObject* Sender) {
  auto* S = dynamic_cast<TMMBitmapSlider*>(Sender);
  if (!S || !CurrentEQ) return;
  TMMEQFilterList* F = CurrentEQ->Filters();
  const int32_t Band = ComponentTagOf(Sender);
  // An update count above 0 means the code itself is moving the sliders to match the gains; only a
  // move by the user may pass.
  if (F->UpdateCount() > 0 || Band < 0 || Band >= F->Count()) return;
  // A position of -35 sets -3.5 dB.
  F->GetFilter(Band)->SetValue(2, S->Position() * 0.1f);
}

void TEQPanel::EQSliderMouseDown(TObject* Sender, TMouseButton Button, TShiftState, int32_t, int32_t) {
  if (Button == mbRight) ResetSliderToZero(Sender);
}

void TEQPanel::EQPopupPopup(TObject*) {
  if (!CurrentEQ) return;
  const int32_t D = std::clamp(int32_t(CurrentEQ->Tag()), 0, 2);
  if (auto* M = dynamic_cast<TMenuItem*>(FWindow.MainComponent("menEQPreAmp"))) M->SetChecked(EQPreAmpOn[D] != 0);
  const char* Names[6] = {"menEQ6DB", "menEQ3DB", "menEQmin3DB", "menEQmin6DB", "menEQmin9DB", "menEQmin12DB"};
  for (int32_t K = 0; K < 6; ++K)
    if (auto* M = dynamic_cast<TMenuItem*>(FWindow.MainComponent(Names[K]))) M->SetChecked(K - 2 == EQPreAmpLevel[D]);
}

void TEQPanel::menEQPreAmpClick(TObject*) {
  if (!CurrentEQ) return;
  const int32_t D = std::clamp(int32_t(CurrentEQ->Tag()), 0, 2);
  EQPreAmpOn[D] = !EQPreAmpOn[D];
  ApplyEQPreAmp();
}

void TEQPanel::menEQDBClick(TObject* Sender) {
  if (!CurrentEQ) return;
  const int32_t D = std::clamp(int32_t(CurrentEQ->Tag()), 0, 2);
  // Choosing a level does not switch the pre-amplifier on; that is left to menEQPreAmpClick. Until
  // then the level is only remembered for the deck.
  EQPreAmpLevel[D] = std::clamp(ComponentTagOf(Sender), -2, 3);
  EQPopupPopup(EQPopup);
  ApplyEQPreAmp();
}

void TEQPanel::menEQPresetClick(TObject* Sender) {
  if (!RunEQPresetForm) return;
  RunEQPresetForm(ComponentTagOf(Sender));
  // The window changed the list in memory: it is kept on disk at once.
  SaveEQPresets();
}

void TEQPanel::menEQLoadFileClick(TObject*) {
  std::string File, Folder = DataPath;
  const bool Ok = RunEQFileDialog && RunEQFileDialog(File, Folder);
  // The owner is repainted after a cancel as well, since the dialog covered it either way.
  if (FOwner) FOwner->Update();
  if (!Ok) return;
  SelectedPath = Folder;
  LoadEQFile(File);
}

void TEQPanel::EQChange(TObject* Sender) {
  // Changes of the two decks not being edited do not touch the curve, and a group of changes
  // between BeginUpdate and EndUpdate causes no redraw for each single band.
  if (!CurrentEQ || Sender != CurrentEQ || CurrentEQ->Filters()->UpdateCount() > 0) return;
  RedrawEQResponse();
}

// The lamp is only switched on here; btnEQPlayerClick and btnEQOnClick are the handlers that set
// it back to glyph 0.
void TEQPanel::EQPcmOverflow(TObject* Sender) {
  // On the deck's load thread: only the lamp (a setter any thread may call) and the time.
  if (ComponentTagOf(Sender) != EQOverflowDeck.load()) return;
  if (auto* L = dynamic_cast<TMMBitmapListImage*>(FWindow.MainComponent("ledOverflow"))) L->SetGlyphIndex(1);
  EQOverflowTime = timeGetTime();
}
