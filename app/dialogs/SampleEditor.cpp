/*
 * The sampler's editor window: one row of controls per pad, a context menu and buttons for whole
 * banks. The pads' state stays in the host; a control's event finds its pad by the sender's tag,
 * changes the host and then redraws that part of the row from what the host reports. The
 * constructor backs up every pad and hooks its play-end handler, and closing gives the handlers
 * back and, unless OK was pressed, the pads' old contents. A peak timer drives the meters under a
 * lock, so it has to be stopped and waited for before the rows go away.
 */
#include "SampleEditor.h"

#include <algorithm>
#include <cmath>

#include "FileOpen.h"
#include "Help.h"
#include "controls/MMBmpBtn.h"
#include "controls/MMCtrl.h"
#include "controls/MMEGauge.h"
#include "controls/MMLblEx.h"
#include "core/MMHTimer.h"
#include "core/MMUtils.h"
#include "rtl/SysUtils.h"
#include "skins/Dialoge.h"
#include "skins/Skins.h"
#include "titles/Global.h"
#include "titles/Localize.h"
#include "titles/Settings.h"
#include "visual/MMBmpLst.h"

// Set as the constructor's last step, so code that finds it non-null meets a form whose rows are
// filled; the destructor resets it.
TSampleEditor* SampleEditor = nullptr;

namespace {

constexpr int32_t kEditorWidth = 700;
constexpr int32_t kEditorRowTop = 22;
constexpr int32_t kEditorRowHeight = 30;
// Header, rows and a footer of 40 pixels: 22 + 9 * 30 + 40 = 332. The bank buttons sit 32 above
// the bottom, at 300, clear of the last row, which ends at 292.
constexpr int32_t kEditorHeight = kEditorRowTop + SamplerPadCount * kEditorRowHeight + 40;
// The bitmaps of "sampler.bml".
enum : int32_t {
  kSampBack = 0,
  kSampTitle = 1,
  kSampClose = 2,
  kSampPlay = 3,     // the play button at rest
  kSampPlaying = 4,  // the play button while the pad plays
  kSampButton = 5,   // OK, Cancel, Load, Save, Reset
  kSampSmall = 6,    // the small buttons of a row
  kSampLed = 7       // the loop LED: off, on
};
// Upper end of the volume sliders and the reference for the dB conversions, so a slider at its
// maximum reads 0 dB.
constexpr double kSampleFullVolume = 327680;

// One control of a row: its name stem, class and place.
enum class TSlotKind { Button, Label, Led, Slider, Gauge };
// X and Y are relative to the row's top left corner; the constructor adds the row's top to Y. The
// constructor looks the controls up again by the same stems and uses them without a null check, so
// a stem or kind changed here must be changed there as well.
struct TSlotPlace {
  const char* Stem;
  TSlotKind Kind;
  int32_t X, Y, W, H;
};
// clang-format off
constexpr TSlotPlace kSlotPlaces[] = {
    {"btnLoad", TSlotKind::Button, 8, 6, 20, 16},           {"btnPlay", TSlotKind::Button, 30, 6, 20, 16},
    {"btnEdit", TSlotKind::Button, 52, 6, 20, 16},          {"labelName", TSlotKind::Label, 76, 6, 140, 16},
    {"btnLoop", TSlotKind::Button, 220, 6, 16, 16},         {"ledLoop", TSlotKind::Led, 238, 9, 10, 10},
    {"SliderVolume", TSlotKind::Slider, 252, 7, 80, 14},    {"btnVolumeDown", TSlotKind::Button, 334, 6, 10, 16},
    {"btnVolumeUp", TSlotKind::Button, 346, 6, 10, 16},     {"labelVolumeInt", TSlotKind::Label, 358, 6, 30, 16},
    {"labelVolumeFloat", TSlotKind::Label, 388, 6, 12, 16}, {"SliderPitch", TSlotKind::Slider, 404, 7, 60, 14},
    {"btnPitchDown", TSlotKind::Button, 466, 6, 10, 16},    {"btnPitchUp", TSlotKind::Button, 478, 6, 10, 16},
    {"labelPitchInt", TSlotKind::Label, 490, 6, 24, 16},    {"labelPitchFloat", TSlotKind::Label, 514, 6, 12, 16},
    {"btnFadeInDown", TSlotKind::Button, 530, 6, 10, 16},   {"btnFadeInUp", TSlotKind::Button, 542, 6, 10, 16},
    {"labelFadeInSec", TSlotKind::Label, 554, 6, 24, 16},   {"labelFadeInMSec", TSlotKind::Label, 578, 6, 10, 16},
    {"btnFadeOutDown", TSlotKind::Button, 590, 6, 10, 16},  {"btnFadeOutUp", TSlotKind::Button, 602, 6, 10, 16},
    {"labelFadeOutSec", TSlotKind::Label, 614, 6, 24, 16},  {"labelFadeOutMSec", TSlotKind::Label, 638, 6, 10, 16},
    {"Level", TSlotKind::Gauge, 652, 5, 40, 7},             {"Gauge", TSlotKind::Gauge, 652, 16, 40, 7},
};
// clang-format on

// A component of the form by stem and slot, found without regard to case.
template <typename T>
T* SlotControl(TComponent* Form, const char* Stem, int32_t Slot) {
  // Slot counts from 1 here, unlike the tags. The result is null when no component has the name
  // and also when the one found is of another class than T.
  const std::string Name = LowerCase(std::string(Stem) + std::to_string(Slot));
  for (int32_t I = 0; I < Form->ComponentCount(); ++I)
    if (LowerCase(Form->Components(I)->Name()) == Name) return dynamic_cast<T*>(Form->Components(I));
  return nullptr;
}

}  // namespace

MM_IMPLEMENT_CLASS(TSampleEditor)

TSampleEditor::TSampleEditor(TComponent* AOwner, TSampleEditorHost* Host, TSampleBank* Bank)
    : TForm(AOwner), FHost(Host), FBank(Bank) {
  SetBorderStyle(bsNone);
  // The form sees the keys before its focused control does, which FormKeyDown and FormKeyUp need
  // to pass them on to the main window.
  SetKeyPreview(true);
  SetCaption("Sample Editor");
  SetClientWidth(kEditorWidth);
  SetClientHeight(kEditorHeight);
  samplerBMPList = new TMMBitmapList(this);
  samplerBMPList->SetName("samplerBMPList");
  sampleMainImage = PlaceControl<TMMBitmapListImage>(this, this, "sampleMainImage", 0, 0, kEditorWidth, kEditorHeight);
  sampleMainImage->SetBitmapList(samplerBMPList);
  sampleMainImage->SetBitmapIndex(kSampBack);
  HookTitleBarDrag(sampleMainImage);
  btnClose = PlaceControl<TMMBitmapButton>(this, this, "btnClose", kEditorWidth - 14, 3, 11, 11);
  btnClose->SetBitmapList(samplerBMPList);
  btnClose->SetBitmapIndex(kSampClose);
  btnClose->SetNumGlyphs(3);
  const int32_t ButtonsTop = kEditorHeight - 32;
  btnLoadSamples = PlaceControl<TMMBitmapButton>(this, this, "btnLoadSamples", 8, ButtonsTop, 64, 22);
  btnSaveSamples = PlaceControl<TMMBitmapButton>(this, this, "btnSaveSamples", 80, ButtonsTop, 64, 22);
  btnResetSamples = PlaceControl<TMMBitmapButton>(this, this, "btnResetSamples", 152, ButtonsTop, 64, 22);
  btnOK = PlaceControl<TMMBitmapButton>(this, this, "btnOK", kEditorWidth - 144, ButtonsTop, 64, 22);
  btnCancel = PlaceControl<TMMBitmapButton>(this, this, "btnCancel", kEditorWidth - 72, ButtonsTop, 64, 22);
  for (TMMBitmapButton* B : {btnLoadSamples, btnSaveSamples, btnResetSamples, btnOK, btnCancel}) {
    B->SetBitmapList(samplerBMPList);
    B->SetBitmapIndex(kSampButton);
    B->SetNumGlyphs(1);
  }

  PopupMenu = new TCoolMenu(this);
  PopupMenu->SetName("PopupMenu");
  // Builds an item owned by the form and appends it, so the order of the calls below is the order
  // in the menu.
  auto Item = [this](const char* Name, void (TSampleEditor::*Click)(TObject*)) {
    auto* M = new TCoolMenuItem(this);
    M->SetName(Name);
    M->OnClick = TNotifyEvent(this, Click);
    PopupMenu->Items()->Add(M);
    return M;
  };
  auto Separator = [this](const char* Name) {
    auto* M = new TCoolMenuItem(this);
    M->SetName(Name);
    M->SetCaption("-");
    PopupMenu->Items()->Add(M);
  };
  menPlay = Item("menPlay", &TSampleEditor::menPlayClick);
  menLoop = Item("menLoop", &TSampleEditor::menLoopClick);
  Separator("N1");
  menLoad = Item("menLoad", &TSampleEditor::menLoadClick);
  menClear = Item("menClear", &TSampleEditor::menClearClick);
  Separator("N2");
  menInfo = Item("menInfo", &TSampleEditor::menInfoClick);
  menEdit = Item("menEdit", &TSampleEditor::menEditClick);
  PopupMenu->OnPopup = TNotifyEvent(this, &TSampleEditor::PopupMenuPopup);

  // The rows' controls, named by stem and slot number and tagged with the slot.
  for (int32_t Slot = 1; Slot <= SamplerPadCount; ++Slot) {
    // Slot 1 starts at 22, slot 2 at 52, slot 9 at 262.
    const int32_t Top = kEditorRowTop + (Slot - 1) * kEditorRowHeight;
    for (const TSlotPlace& P : kSlotPlaces) {
      const std::string Name = P.Stem + std::to_string(Slot);
      TControl* C = nullptr;
      switch (P.Kind) {
        case TSlotKind::Button: {
          auto* B = PlaceControl<TMMBitmapButton>(this, this, Name, P.X, Top + P.Y, P.W, P.H);
          B->SetBitmapList(samplerBMPList);
          B->SetBitmapIndex(std::string(P.Stem) == "btnPlay" ? kSampPlay : kSampSmall);
          B->SetNumGlyphs(1);
          C = B;
          break;
        }
        case TSlotKind::Label: {
          auto* L = PlaceControl<TMMLabelEx>(this, this, Name, P.X, Top + P.Y, P.W, P.H);
          L->SetAutoSize(false);
          C = L;
          break;
        }
        case TSlotKind::Led: {
          auto* L = PlaceControl<TMMBitmapListImage>(this, this, Name, P.X, Top + P.Y, P.W, P.H);
          L->SetBitmapList(samplerBMPList);
          L->SetBitmapIndex(kSampLed);
          L->SetNumGlyphs(2);
          C = L;
          break;
        }
        case TSlotKind::Slider: C = PlaceControl<TMMBitmapSlider>(this, this, Name, P.X, Top + P.Y, P.W, P.H); break;
        case TSlotKind::Gauge: {
          auto* G = PlaceControl<TMMLEDGauge>(this, this, Name, P.X, Top + P.Y, P.W, P.H);
          G->SetBitsPerPixel(24);
          C = G;
          break;
        }
      }
      // The tag is the pad index from 0, while the name ends in the slot number from 1: "btnPlay3"
      // has tag 2. SlotOf relies on this tag for every event of a row.
      C->SetTag(Slot - 1);
    }
  }

  ButtonTimer = new TTimer(this);
  // The three timers start disabled: a held step button starts this one, the release of a fade
  // button the second, and FormShow the third, when the rows are filled.
  ButtonTimer->SetEnabled(false);
  ButtonTimer->SetInterval(50);
  ButtonTimer->OnTimer = TNotifyEvent(this, &TSampleEditor::ButtonTimerTimer);
  FadeTimer = new TTimer(this);
  FadeTimer->SetEnabled(false);
  FadeTimer->SetInterval(1000);
  FadeTimer->OnTimer = TNotifyEvent(this, &TSampleEditor::FadeTimerTimer);
  PeakTimer = new TMMHiTimer(this);
  PeakTimer->SetEnabled(false);
  PeakTimer->SetInterval(50);
  PeakTimer->SetOnTimer(TNotifyEvent(this, &TSampleEditor::PeakTimerTimer));

  btnOK->OnClick = TNotifyEvent(this, &TSampleEditor::btnOKClick);
  btnCancel->OnClick = TNotifyEvent(this, &TSampleEditor::btnCloseClick);
  btnClose->OnClick = TNotifyEvent(this, &TSampleEditor::btnCloseClick);
  btnLoadSamples->OnClick = TNotifyEvent(this, &TSampleEditor::btnLoadSamplesClick);
  btnSaveSamples->OnClick = TNotifyEvent(this, &TSampleEditor::btnSaveSamplesClick);
  btnResetSamples->OnClick = TNotifyEvent(this, &TSampleEditor::btnResetSamplesClick);
  OnShow = TNotifyEvent(this, &TSampleEditor::FormShow);
  OnClose = TCloseEvent(this, &TSampleEditor::FormClose);
  OnKeyDown = TKeyEvent(this, &TSampleEditor::FormKeyDown);
  OnKeyUp = TKeyEvent(this, &TSampleEditor::FormKeyUp);
  // The dialog and the message go through replaceable functions, so the bank buttons can be run
  // without a window that waits for the user.
  RunFileDialog = [](TMMPTFileDlg* D) { return D->Execute(); };
  ShowMessage = [](const std::string& Text) { ShowTimedMessage(Text, 0); };

  // FormCreate.
  ApplySkin();
  LoadTexts();
  ApplyMenuLook(PopupMenu);
  for (int32_t I = 0; I < SamplerPadCount; ++I) {
    const int32_t Slot = I + 1;
    // The controls are looked up once and kept, as SlotControl searches the whole component list
    // on each call.
    TSampleSlotControls& S = FSlots[size_t(I)];
    S.btnLoad = SlotControl<TMMBitmapButton>(this, "btnLoad", Slot);
    S.btnPlay = SlotControl<TMMBitmapButton>(this, "btnPlay", Slot);
    S.btnEdit = SlotControl<TMMBitmapButton>(this, "btnEdit", Slot);
    S.labelName = SlotControl<TMMLabelEx>(this, "labelName", Slot);
    S.btnLoop = SlotControl<TMMBitmapButton>(this, "btnLoop", Slot);
    S.ledLoop = SlotControl<TMMBitmapListImage>(this, "ledLoop", Slot);
    S.SliderVolume = SlotControl<TMMBitmapSlider>(this, "SliderVolume", Slot);
    S.SliderPitch = SlotControl<TMMBitmapSlider>(this, "SliderPitch", Slot);
    S.labelVolumeInt = SlotControl<TMMLabelEx>(this, "labelVolumeInt", Slot);
    S.labelVolumeFloat = SlotControl<TMMLabelEx>(this, "labelVolumeFloat", Slot);
    S.labelPitchInt = SlotControl<TMMLabelEx>(this, "labelPitchInt", Slot);
    S.labelPitchFloat = SlotControl<TMMLabelEx>(this, "labelPitchFloat", Slot);
    S.labelFadeInSec = SlotControl<TMMLabelEx>(this, "labelFadeInSec", Slot);
    S.labelFadeInMSec = SlotControl<TMMLabelEx>(this, "labelFadeInMSec", Slot);
    S.labelFadeOutSec = SlotControl<TMMLabelEx>(this, "labelFadeOutSec", Slot);
    S.labelFadeOutMSec = SlotControl<TMMLabelEx>(this, "labelFadeOutMSec", Slot);
    S.btnVolumeDown = SlotControl<TMMBitmapButton>(this, "btnVolumeDown", Slot);
    S.btnVolumeUp = SlotControl<TMMBitmapButton>(this, "btnVolumeUp", Slot);
    S.btnPitchDown = SlotControl<TMMBitmapButton>(this, "btnPitchDown", Slot);
    S.btnPitchUp = SlotControl<TMMBitmapButton>(this, "btnPitchUp", Slot);
    S.btnFadeInDown = SlotControl<TMMBitmapButton>(this, "btnFadeInDown", Slot);
    S.btnFadeInUp = SlotControl<TMMBitmapButton>(this, "btnFadeInUp", Slot);
    S.btnFadeOutDown = SlotControl<TMMBitmapButton>(this, "btnFadeOutDown", Slot);
    S.btnFadeOutUp = SlotControl<TMMBitmapButton>(this, "btnFadeOutUp", Slot);
    S.Level = SlotControl<TMMLEDGauge>(this, "Level", Slot);
    S.Gauge = SlotControl<TMMLEDGauge>(this, "Gauge", Slot);

    S.btnLoad->OnClick = TNotifyEvent(this, &TSampleEditor::btnLoadClick);
    S.btnPlay->OnClick = TNotifyEvent(this, &TSampleEditor::btnPlayClick);
    S.btnEdit->OnClick = TNotifyEvent(this, &TSampleEditor::btnEditClick);
    S.btnLoop->OnClick = TNotifyEvent(this, &TSampleEditor::btnLoopClick);
    S.labelName->SetPopupMenu(PopupMenu);
    // Range and position are set before OnChange is attached, so preparing the slider does not
    // write a volume into the pad.
    S.SliderVolume->SetMinValue(0);
    S.SliderVolume->SetMaxValue(int32_t(kSampleFullVolume));
    S.SliderVolume->SetPosition(int32_t(kSampleFullVolume));
    // The slider counts tenths of a percent, so this range is -20.0 to +20.0 percent.
    S.SliderPitch->SetMinValue(-200);
    S.SliderPitch->SetMaxValue(200);
    S.SliderVolume->OnChange = TNotifyEvent(this, &TSampleEditor::SliderVolumeChange);
    S.SliderPitch->OnChange = TNotifyEvent(this, &TSampleEditor::SliderPitchChange);
    // The number labels share the slider's handler, so a right click on either resets the value.
    // The handler takes the slider from the row, not from the sender, which may be a label.
    for (TControl* C : {static_cast<TControl*>(S.SliderVolume), static_cast<TControl*>(S.labelVolumeInt),
                        static_cast<TControl*>(S.labelVolumeFloat)})
      C->OnMouseDown = TMouseEvent(this, &TSampleEditor::SliderVolumeMouseDown);
    for (TControl* C : {static_cast<TControl*>(S.SliderPitch), static_cast<TControl*>(S.labelPitchInt),
                        static_cast<TControl*>(S.labelPitchFloat)})
      C->OnMouseDown = TMouseEvent(this, &TSampleEditor::SliderPitchMouseDown);
    for (TControl* C : {S.labelFadeInSec, S.labelFadeInMSec})
      C->OnMouseDown = TMouseEvent(this, &TSampleEditor::labelFadeInMouseDown);
    for (TControl* C : {S.labelFadeOutSec, S.labelFadeOutMSec})
      C->OnMouseDown = TMouseEvent(this, &TSampleEditor::labelFadeOutMouseDown);
    S.btnVolumeDown->OnClick = TNotifyEvent(this, &TSampleEditor::btnVolumeDownClick);
    S.btnVolumeUp->OnClick = TNotifyEvent(this, &TSampleEditor::btnVolumeUpClick);
    S.btnPitchDown->OnClick = TNotifyEvent(this, &TSampleEditor::btnPitchDownClick);
    S.btnPitchUp->OnClick = TNotifyEvent(this, &TSampleEditor::btnPitchUpClick);
    S.btnFadeInDown->OnClick = TNotifyEvent(this, &TSampleEditor::btnFadeInDownClick);
    S.btnFadeInUp->OnClick = TNotifyEvent(this, &TSampleEditor::btnFadeInUpClick);
    S.btnFadeOutDown->OnClick = TNotifyEvent(this, &TSampleEditor::btnFadeOutDownClick);
    S.btnFadeOutUp->OnClick = TNotifyEvent(this, &TSampleEditor::btnFadeOutUpClick);
    for (TMMBitmapButton* B : {S.btnVolumeDown, S.btnVolumeUp, S.btnPitchDown, S.btnPitchUp, S.btnFadeInDown,
                               S.btnFadeInUp, S.btnFadeOutDown, S.btnFadeOutUp}) {
      // Besides OnClick for the single step, each step button reports press and release; these
      // start and stop the repeat in ButtonTimerTimer.
      B->OnMouseDown = TMouseEvent(this, &TSampleEditor::btnMouseDown);
      B->OnMouseUp = TMouseEvent(this, &TSampleEditor::btnMouseUp);
    }

    // The backup is taken before UpdateSlot makes its first call that acts on the pad. RestoreSlot
    // compares with it on cancel, so it must not be refreshed while the form is open.
    FBackup[size_t(I)].Pad = FHost->SamplerPad(I);
    // The old handler must be saved before the next line replaces it: DoPlayEnd calls it on, and
    // FormClose or the destructor puts it back.
    FBackup[size_t(I)].PlayEnd = FHost->PadPlayEnd(I);
    FHost->SetPadPlayEnd(I, TNotifyEvent(this, &TSampleEditor::DoPlayEnd));
    FFadeChanged[size_t(I)] = false;
    UpdateSlot(I);
  }
  SampleEditor = this;
}

TSampleEditor::~TSampleEditor() {
  // Disabling the timer does not end a tick that is already running; taking the lock once waits
  // for it, so the tick cannot use controls that are being destroyed.
  PeakTimer->SetEnabled(false);
  { std::lock_guard<std::mutex> G(FPeakLock); }
  // Covers a form destroyed without FormClose. After a close the handlers are back already, and a
  // second write could replace one that was set since then.
  if (!FHandlersRestored)
    for (int32_t I = 0; I < SamplerPadCount; ++I) FHost->SetPadPlayEnd(I, FBackup[size_t(I)].PlayEnd);
  // Another editor may have taken the global by now; its pointer is left alone.
  if (SampleEditor == this) SampleEditor = nullptr;
}

void TSampleEditor::ApplySkin() {
  LoadSkinBitmapList(samplerBMPList, "sampler.bml");
  SetColor(BackColor);
  // Goes by class instead of by name, so labels and gauges added to a row take the skin's colours
  // without a change here.
  for (int32_t I = 0; I < ComponentCount(); ++I) {
    if (auto* L = dynamic_cast<TMMLabelEx*>(Components(I))) {
      L->SetColor(ListColor);
      L->Font()->SetColor(ListFontColor);
    } else if (auto* G = dynamic_cast<TMMLEDGauge*>(Components(I))) {
      G->SetColor(ListColor);
      G->SetInactive1Color(ListColor);
      G->SetInactive2Color(ListColor);
      G->SetInactive3Color(ListColor);
      G->SetBar1Color(DisplayColor);
      G->SetBar2Color(DisplayColor);
      G->SetBar3Color(DisplayColor);
    }
  }
  for (TMMBitmapButton* B : {btnOK, btnCancel, btnLoadSamples, btnSaveSamples, btnResetSamples})
    B->Font()->SetColor(ButtonTextColor);
}

void TSampleEditor::LoadTexts() {
  btnOK->SetCaption(LoadLangStr(1000));
  btnCancel->SetCaption(LoadLangStr(1001));
  btnLoadSamples->SetCaption(LoadLangStr(6500));
  btnSaveSamples->SetCaption(LoadLangStr(6501));
  btnResetSamples->SetCaption(LoadLangStr(6502));
  menPlay->SetCaption(LoadLangStr(4039));
  menLoop->SetCaption(LoadLangStr(4041));
  menLoad->SetCaption(LoadLangStr(4031));
  menClear->SetCaption(LoadLangStr(4044));
  menInfo->SetCaption(LoadLangStr(4032));
  menEdit->SetCaption(LoadLangStr(4033));
  // The rows' buttons share one face: those of the pad menu's actions show a sign (a
  // file to choose, a pen, a loop) and say so in their hints; the steps show which way
  // they go.
  static const struct {
    // Stem of the button's name, text number of its hint, where 0 means no hint, and the sign
    // shown on its face.
    const char* Stem;
    int32_t Hint;
    const char* Caption;
  } RowButtons[] = {{"btnLoad", 4031, "\u2026"}, {"btnEdit", 4033, "\u270E"}, {"btnLoop", 4041, "\u21BB"},
                    {"btnVolumeDown", 0, "-"},   {"btnVolumeUp", 0, "+"},     {"btnPitchDown", 0, "-"},
                    {"btnPitchUp", 0, "+"},      {"btnFadeInDown", 0, "-"},   {"btnFadeInUp", 0, "+"},
                    {"btnFadeOutDown", 0, "-"},  {"btnFadeOutUp", 0, "+"}};
  for (int32_t Slot = 1; Slot <= 9; ++Slot)
    for (const auto& R : RowButtons)
      if (auto* B = SlotControl<TMMBitmapButton>(this, R.Stem, Slot)) {
        if (R.Hint) B->SetHint(LoadLangStr(R.Hint));
        B->SetCaption(R.Caption);
      }
}

// Turns an event's sender into a pad index by its tag, or gives -1 for a null sender, an object
// that is no component or a tag outside 0..8. The tag alone decides, so a control without a tag of
// its own, which is 0, counts as the first pad.
int32_t TSampleEditor::SlotOf(TObject* Sender) const {
  auto* C = dynamic_cast<TComponent*>(Sender);
  const int32_t Slot = C ? int32_t(C->Tag()) : -1;
  return Slot >= 0 && Slot < SamplerPadCount ? Slot : -1;
}

// ---------------------------------------------------------------------------------
// The rows.

void TSampleEditor::UpdateSlot(int32_t Index) {
  // The only display routine that checks its index; the ones it calls index FSlots directly and
  // rely on their callers.
  if (Index < 0 || Index >= SamplerPadCount) return;
  const TSampleSlotControls& S = FSlots[size_t(Index)];
  const TSamplerPadInfo Pad = FHost->SamplerPad(Index);
  std::string Name;
  if (!Pad.FileName.empty()) {
    // Only the shown name is shortened to the label's width; the pad keeps its full path. An empty
    // pad leaves Name empty, which PopupMenuPopup later takes as the sign of an empty row.
    Name = FitTextToWidth(ExtractFileName(Pad.FileName), S.labelName->Canvas(), S.labelName->Width());
    StripSuffixMark(Name);
  }
  S.labelName->SetCaption(Name);
  S.btnPlay->SetEnabled(!Pad.FileName.empty());
  S.btnPlay->SetBitmapIndex(FHost->PadIsPlaying(Index) ? kSampPlaying : kSampPlay);
  // A CD audio track can be played from a pad but not opened for editing.
  S.btnEdit->SetEnabled(S.btnPlay->Enabled() && !IsCDAFile(Pad.FileName));
  UpdateLoopLed(Index);
  UpdateVolumeDisplay(Index);
  UpdatePitchDisplay(Index);
  UpdateFadeDisplay(Index);
}

void TSampleEditor::UpdateLoopLed(int32_t Index) {
  FSlots[size_t(Index)].ledLoop->SetGlyphIndex(FHost->SamplerPad(Index).Looping ? 1 : 0);
}

void TSampleEditor::UpdateVolumeDisplay(int32_t Index) {
  const TSampleSlotControls& S = FSlots[size_t(Index)];
  const int32_t Volume = FHost->SamplerPad(Index).Volume;
  // Setting the slider would fire its change handler and write the same value back to the host;
  // the raised counter makes that handler return at once.
  ++FSliderBusy;
  S.SliderVolume->SetPosition(Volume);
  --FSliderBusy;
  FHost->ShowDBLabels(S.labelVolumeInt, S.labelVolumeFloat, ValueToDB(Volume, int32_t(kSampleFullVolume)));
  // A redraw thus also makes the host apply the pad's volume, which is why SliderVolumeChange
  // needs no call of its own for that.
  FHost->ApplySamplerVolume(Index);
}

void TSampleEditor::UpdatePitchDisplay(int32_t Index) {
  const TSampleSlotControls& S = FSlots[size_t(Index)];
  const double Pitch = FHost->SamplerPad(Index).Pitch;
  ++FSliderBusy;
  // Percent to slider steps, rounded to the nearest: 2.5 becomes 25 and -0.1 becomes -1. Plain
  // truncation could lose a step, as tenths are not exact in a double.
  S.SliderPitch->SetPosition(int32_t(std::lround(Pitch * 10)));
  --FSliderBusy;
  FHost->ShowSignedLabels(S.labelPitchInt, S.labelPitchFloat, float(Pitch));
}

void TSampleEditor::UpdateFadeDisplay(int32_t Index) {
  const TSampleSlotControls& S = FSlots[size_t(Index)];
  const TSamplerPadInfo Pad = FHost->SamplerPad(Index);
  // Whole seconds and one decimal, cut off and not rounded: 1250 ms shows as 1 and 2.
  S.labelFadeInSec->SetCaption(Format("%3d", Pad.FadeIn / 1000));
  S.labelFadeInMSec->SetCaption(std::to_string((Pad.FadeIn % 1000) / 100));
  S.labelFadeOutSec->SetCaption(Format("%3d", Pad.FadeOut / 1000));
  S.labelFadeOutMSec->SetCaption(std::to_string((Pad.FadeOut % 1000) / 100));
}

void TSampleEditor::LoadSlot(int32_t Index) {
  const std::string Line = FHost->SelectSampleFile();
  // Nothing was chosen; the pad keeps its sample.
  if (Line.empty()) return;
  Screen->SetCursor(crHourGlass);
  // Opens the sample at once, unlike RestoreSlot and the bank, which load with OpenNow false and
  // start the engine after the last pad.
  FHost->LoadSamplerPad(Index, Line, true, true);
  UpdateSlot(Index);
  Screen->SetCursor(crDefault);
}

void TSampleEditor::btnLoadClick(TObject* Sender) {
  if (const int32_t I = SlotOf(Sender); I >= 0) LoadSlot(I);
}

void TSampleEditor::btnPlayClick(TObject* Sender) {
  const int32_t I = SlotOf(Sender);
  if (I < 0) return;
  FHost->TriggerPad(I);
  // The picture follows the host's answer instead of being toggled, so it stays right when the
  // trigger stops the pad or does not start it.
  FSlots[size_t(I)].btnPlay->SetBitmapIndex(FHost->PadIsPlaying(I) ? kSampPlaying : kSampPlay);
}

void TSampleEditor::btnEditClick(TObject* Sender) {
  if (const int32_t I = SlotOf(Sender); I >= 0) FHost->EditSample(I);
}

void TSampleEditor::btnLoopClick(TObject* Sender) {
  const int32_t I = SlotOf(Sender);
  if (I < 0) return;
  FHost->SetPadLooping(I, !FHost->SamplerPad(I).Looping);
  UpdateLoopLed(I);
}

void TSampleEditor::SliderVolumeChange(TObject* Sender) {
  const int32_t I = SlotOf(Sender);
  // A change made by the display routines, not by the user, ends here.
  if (I < 0 || FSliderBusy > 0) return;
  // FSliderBusy is a counter and no flag because the calls nest: it goes to 1 here and to 2 inside
  // UpdateVolumeDisplay, and must still be above 0 when that returns.
  ++FSliderBusy;
  FHost->SetPadVolume(I, FSlots[size_t(I)].SliderVolume->Position());
  UpdateVolumeDisplay(I);
  --FSliderBusy;
}

void TSampleEditor::SliderPitchChange(TObject* Sender) {
  const int32_t I = SlotOf(Sender);
  if (I < 0 || FSliderBusy > 0) return;
  ++FSliderBusy;
  // Slider steps back to percent: position 25 gives 2.5, the reverse of the conversion in
  // UpdatePitchDisplay.
  FHost->SetPadPitch(I, FSlots[size_t(I)].SliderPitch->Position() * 0.1);
  UpdatePitchDisplay(I);
  --FSliderBusy;
}

void TSampleEditor::SliderVolumeMouseDown(TObject* Sender, TMouseButton Button, TShiftState, int32_t, int32_t) {
  const int32_t I = SlotOf(Sender);
  if (Button != mbRight || I < 0) return;
  TMMBitmapSlider* S = FSlots[size_t(I)].SliderVolume;
  // Only the slider is moved; its OnChange carries the value to the host and the labels. The step
  // buttons for volume and pitch work in the same way.
  S->SetPosition(S->MaxValue());
}

void TSampleEditor::SliderPitchMouseDown(TObject* Sender, TMouseButton Button, TShiftState, int32_t, int32_t) {
  const int32_t I = SlotOf(Sender);
  if (Button != mbRight || I < 0) return;
  TMMBitmapSlider* S = FSlots[size_t(I)].SliderPitch;
  if (S->Enabled()) S->SetPosition(0);
}

void TSampleEditor::btnVolumeDownClick(TObject* Sender) {
  const int32_t I = SlotOf(Sender);
  if (I < 0) return;
  TMMBitmapSlider* S = FSlots[size_t(I)].SliderVolume;
  const double G = ValueToDB(S->Position(), int32_t(kSampleFullVolume));
  // One press lowers the level by 0.1 dB, so the steps in slider units shrink towards the quiet
  // end. Below -77 dB the slider drops to its minimum, which is silence, instead of creeping on.
  S->SetPosition(G < -77 ? S->MinValue() : ScaleByDB(int32_t(kSampleFullVolume), G - 0.1));
}

void TSampleEditor::btnVolumeUpClick(TObject* Sender) {
  const int32_t I = SlotOf(Sender);
  if (I < 0) return;
  TMMBitmapSlider* S = FSlots[size_t(I)].SliderVolume;
  const double G = ValueToDB(S->Position(), int32_t(kSampleFullVolume));
  // The counterpart of the jump to silence: from anything below -77 dB one press goes to -76 dB,
  // as 0.1 dB more would hardly move it. The result is held at the slider's maximum.
  S->SetPosition(std::min(ScaleByDB(int32_t(kSampleFullVolume), G < -77 ? -76 : G + 0.1), S->MaxValue()));
}

void TSampleEditor::btnPitchDownClick(TObject* Sender) {
  if (const int32_t I = SlotOf(Sender); I >= 0)
    FSlots[size_t(I)].SliderPitch->SetPosition(FSlots[size_t(I)].SliderPitch->Position() - 1);
}

void TSampleEditor::btnPitchUpClick(TObject* Sender) {
  if (const int32_t I = SlotOf(Sender); I >= 0)
    FSlots[size_t(I)].SliderPitch->SetPosition(FSlots[size_t(I)].SliderPitch->Position() + 1);
}

// Changes one fade by 100 ms and passes the other one on unchanged, since the host takes both
// together. Only the sign of Step counts.
void TSampleEditor::StepFade(int32_t Index, bool FadeIn, int32_t Step) {
  const TSamplerPadInfo Pad = FHost->SamplerPad(Index);
  int32_t Value = FadeIn ? Pad.FadeIn : Pad.FadeOut;
  if (Step < 0) {
    if (Value <= 0) return;
    // Ends at exactly 0: a fade of 50 ms goes to 0, not to -50.
    Value = std::max(Value - 100, 0);
  } else {
    // A fade that has reached half of the pad's play range, or 5000 ms, is not raised further:
    // with a range of 3000 ms the limit is 1500. In a long sample 4950 goes to 5000.
    const int32_t Limit = std::min(FHost->PadRangeLength(Index) / 2, 5000);
    if (Value >= Limit) return;
    Value = std::min(Value + 100, 5000);
  }
  FHost->SetPadFades(Index, FadeIn ? Value : Pad.FadeIn, FadeIn ? Pad.FadeOut : Value);
  // Only marks the pad. Opening it anew for each step of a held button would be slow, so
  // FadeTimerTimer does it once afterwards.
  FFadeChanged[size_t(Index)] = true;
  UpdateFadeDisplay(Index);
}

void TSampleEditor::ResetFade(int32_t Index, bool FadeIn) {
  const TSamplerPadInfo Pad = FHost->SamplerPad(Index);
  FHost->SetPadFades(Index, FadeIn ? 0 : Pad.FadeIn, FadeIn ? Pad.FadeOut : 0);
  FFadeChanged[size_t(Index)] = true;
  UpdateFadeDisplay(Index);
}

void TSampleEditor::btnFadeInDownClick(TObject* Sender) {
  if (const int32_t I = SlotOf(Sender); I >= 0) StepFade(I, true, -1);
}
void TSampleEditor::btnFadeInUpClick(TObject* Sender) {
  if (const int32_t I = SlotOf(Sender); I >= 0) StepFade(I, true, 1);
}
void TSampleEditor::btnFadeOutDownClick(TObject* Sender) {
  if (const int32_t I = SlotOf(Sender); I >= 0) StepFade(I, false, -1);
}
void TSampleEditor::btnFadeOutUpClick(TObject* Sender) {
  if (const int32_t I = SlotOf(Sender); I >= 0) StepFade(I, false, 1);
}

void TSampleEditor::labelFadeInMouseDown(TObject* Sender, TMouseButton Button, TShiftState, int32_t, int32_t) {
  if (const int32_t I = SlotOf(Sender); I >= 0 && Button == mbRight) ResetFade(I, true);
}

void TSampleEditor::labelFadeOutMouseDown(TObject* Sender, TMouseButton Button, TShiftState, int32_t, int32_t) {
  if (const int32_t I = SlotOf(Sender); I >= 0 && Button == mbRight) ResetFade(I, false);
}

// ---------------------------------------------------------------------------------
// Auto-repeat of the step buttons and the fade re-decoding.

void TSampleEditor::btnMouseDown(TObject* Sender, TMouseButton Button, TShiftState, int32_t, int32_t) {
  auto* B = dynamic_cast<TMMBitmapButton*>(Sender);
  if (Button != mbLeft || !B) return;
  FHeldButton = B;
  // The buttons are told apart by their names. A new press on a fade button holds back the pending
  // reopening, so several presses in a row lead to one.
  if (B->Name().find("Fade") != std::string::npos) FadeTimer->SetEnabled(false);
  // The first repeat waits 400 ms, so a short click makes a single step; after that the timer goes
  // on every 50 ms.
  ButtonTimer->SetInterval(400);
  ButtonTimer->SetEnabled(true);
}

void TSampleEditor::btnMouseUp(TObject*, TMouseButton, TShiftState, int32_t, int32_t) {
  // Has to look at the held button before the next line clears it. Reopening follows one second
  // after the release.
  if (FHeldButton && FHeldButton->Name().find("Fade") != std::string::npos) FadeTimer->SetEnabled(true);
  FHeldButton = nullptr;
  ButtonTimer->SetEnabled(false);
}

void TSampleEditor::ButtonTimerTimer(TObject*) {
  ButtonTimer->SetInterval(50);
  // While the button does not report itself pressed, the tick does nothing but the timer keeps
  // running, so the repeat goes on when it is pressed again.
  if (!FHeldButton || !FHeldButton->Pressed() || !FHeldButton->OnClick) return;
  try {
    FHeldButton->OnClick(FHeldButton);
  } catch (...) {
    // Without the stop, a failing step would raise again every 50 ms while the button is held.
    ButtonTimer->SetEnabled(false);
    throw;
  }
}

void TSampleEditor::FadeTimerTimer(TObject*) {
  bool Closed = false;
  for (int32_t I = 0; I < SamplerPadCount; ++I) {
    if (!FFadeChanged[size_t(I)]) continue;
    FFadeChanged[size_t(I)] = false;
    // The pad's playing state is asked before the close and handed to it. The pads are only closed
    // here; the engine is started once after the loop, not for each pad.
    FHost->ClosePad(I, FHost->PadIsPlaying(I));
    Closed = true;
  }
  // Makes the timer fire once for each start.
  FadeTimer->SetEnabled(false);
  if (Closed) FHost->StartSamplerEngine();
}

void TSampleEditor::PeakTimerTimer(TObject*) {
  // Held for the whole pass, so that whoever stops the timer and then takes this lock knows that
  // no tick is still using the rows.
  std::lock_guard<std::mutex> G(FPeakLock);
  for (int32_t I = 0; I < SamplerPadCount; ++I) {
    const TSampleSlotControls& S = FSlots[size_t(I)];
    // The meter's scale is percent of full scale.
    S.Level->SetProgress(int32_t(int64_t(std::abs(FHost->PadLevel(I))) * 100 / 32768));
    if (FHost->PadIsPlaying(I)) {
      const int32_t Range = FHost->PadRangeLength(I);
      // Percent of the play range: 45000 of 60000 ms gives 75. The product is taken in 64 bits
      // because a position above about 21.4 million would overflow 32 bits; a range of 0 is
      // skipped above to avoid a division by zero.
      if (Range > 0) S.Gauge->SetProgress(int32_t(int64_t(FHost->PadPlayPosition(I)) * 100 / Range));
    }
  }
}

void TSampleEditor::DoPlayEnd(TObject* Sender) {
  // The channel's tag names its pad.
  const int32_t I = SlotOf(Sender);
  if (I >= 0) {
    FSlots[size_t(I)].btnPlay->SetBitmapIndex(kSampPlay);
    FSlots[size_t(I)].Gauge->SetProgress(0);
    // Hands the event on to the handler that was there before, so the main window still learns
    // that the pad has ended.
    if (FBackup[size_t(I)].PlayEnd) FBackup[size_t(I)].PlayEnd(Sender);
  }
}

// ---------------------------------------------------------------------------------
// The context menu.

void TSampleEditor::PopupMenuPopup(TObject*) {
  // The menu's clicks come from menu items, which carry no pad tag, so the slot is kept here for
  // them. A component without a valid tag falls back to the first pad.
  FPopupSlot = std::max(SlotOf(PopupMenu->PopupComponent()), 0);
  const TSampleSlotControls& S = FSlots[size_t(FPopupSlot)];
  const bool Named = !S.labelName->Caption().empty();
  const std::string File = FHost->SamplerPad(FPopupSlot).FileName;
  menPlay->SetEnabled(Named);
  // The text follows the picture on the play button, so menu and row show the same state. Loading
  // stays possible on an empty pad, as menLoad is not touched here.
  menPlay->SetCaption(LoadLangStr(S.btnPlay->BitmapIndex() == kSampPlaying ? 4040 : 4039));
  menLoop->SetChecked(S.ledLoop->GlyphIndex() == 1);
  menInfo->SetEnabled(Named && FHost->UserHasRight(64));
  menEdit->SetEnabled(Named && !IsCDAFile(File) && FHost->UserHasRight(256));
  menClear->SetEnabled(Named);
}

// Passes the row's button as sender, because the menu item's own tag would not lead SlotOf to the
// right pad.
void TSampleEditor::menPlayClick(TObject*) { btnPlayClick(FSlots[size_t(FPopupSlot)].btnPlay); }
void TSampleEditor::menLoopClick(TObject*) { btnLoopClick(FSlots[size_t(FPopupSlot)].btnLoop); }
void TSampleEditor::menLoadClick(TObject*) { LoadSlot(FPopupSlot); }
void TSampleEditor::menClearClick(TObject*) {
  FHost->ClearSamplerPad(FPopupSlot);
  UpdateSlot(FPopupSlot);
}
void TSampleEditor::menInfoClick(TObject*) { FHost->ShowSampleInfo(FPopupSlot); }
void TSampleEditor::menEditClick(TObject*) { FHost->EditSample(FPopupSlot); }

// ---------------------------------------------------------------------------------
// Banks, buttons, keys, closing.

void TSampleEditor::btnLoadSamplesClick(TObject*) {
  TMMPTOpenDlg Dialog(this);
  Dialog.InitialDir = DataPath;
  Dialog.SetFilter(LoadLangStr(46));
  Dialog.SetFilterIndex(1);
  Dialog.DefaultExt = "smp";
  Dialog.SetFileName("");
  Dialog.SetOptions(TMMPTOpenOptions{ptofFileMustExist, ptofHideReadOnly, ptofPathMustExist});
  const bool Chosen = RunFileDialog && RunFileDialog(&Dialog);
  Invalidate();
  if (!Chosen) return;
  const std::string Name = Dialog.GetFileName();
  // A missing bank object is reported like a failed load. The rows are not redrawn here: the bank
  // routines call the host's UpdateEditorSlot for each slot.
  if (!FBank || !FBank->LoadSampleBank(Name))
    if (ShowMessage) ShowMessage(FormatLangStr(9, ExtractFileName(Name)));
}

void TSampleEditor::btnSaveSamplesClick(TObject*) {
  TMMPTSaveDlg Dialog(this);
  Dialog.InitialDir = DataPath;
  Dialog.SetFilter(LoadLangStr(46));
  Dialog.SetFilterIndex(1);
  Dialog.DefaultExt = "smp";
  Dialog.SetFileName("");
  // Adds the overwrite question to the dialog's default options instead of replacing them, as the
  // load dialog does.
  Dialog.SetOptions(Dialog.Options() + TMMPTOpenOptions{ptofOverwritePrompt});
  if (!RunFileDialog || !RunFileDialog(&Dialog)) return;
  const std::string Name = Dialog.GetFileName();
  if (Name.empty()) return;
  if (!FBank || !FBank->SaveSampleBank(Name))
    if (ShowMessage) ShowMessage(LoadLangStr(77));
}

void TSampleEditor::btnResetSamplesClick(TObject*) {
  // Cancel can still undo this, as the backup from the constructor holds the pads' earlier
  // contents.
  if (FBank) FBank->ClearSampleBank();
}

void TSampleEditor::btnOKClick(TObject*) { SetModalResult(mrOk); }
void TSampleEditor::btnCloseClick(TObject*) { SetModalResult(mrCancel); }

void TSampleEditor::FormKeyDown(TObject*, WORD& Key, TShiftState Shift) {
  if (Key == VK_ESCAPE || Key == 3 || (Key == VK_CANCEL && Shift.Contains(ssCtrl))) {
    // Marks the key as used up, so no control handles it after the form has begun to close. Other
    // keys go to the main window, whose shortcuts thus keep working here.
    Key = 0;
    SetModalResult(mrCancel);
    return;
  }
  FHost->MainKeyDown(Key, Shift);
}

void TSampleEditor::FormKeyUp(TObject*, WORD& Key, TShiftState Shift) { FHost->MainKeyUp(Key, Shift); }

void TSampleEditor::FormShow(TObject*) { PeakTimer->SetEnabled(true); }

// Puts one pad back to its backup by the cheaper of two ways: settings that can change on a loaded
// pad are just set again, while another file, range or fade needs a fresh load.
void TSampleEditor::RestoreSlot(int32_t Index) {
  const TSamplerPadInfo& Old = FBackup[size_t(Index)].Pad;
  const TSamplerPadInfo Now = FHost->SamplerPad(Index);
  if (Now.FileName == Old.FileName && Now.StartPos == Old.StartPos && Now.EndPos == Old.EndPos &&
      Now.FadeIn == Old.FadeIn && Now.FadeOut == Old.FadeOut) {
    FHost->SetPadVolume(Index, Old.Volume);
    FHost->SetPadPanning(Index, Old.Panning);
    FHost->SetPadPitch(Index, Old.Pitch);
    FHost->SetPadLooping(Index, Old.Looping);
    FHost->SetPadCues(Index, Old.Cues);
    // Leaves the loaded sample in place, so a pad that only had its volume or pitch changed is not
    // loaded again on cancel.
    return;
  }
  // From here on, each early return leaves the pad empty, which is also the right result when it
  // was empty before.
  FHost->ClearSamplerPad(Index);
  if (Old.FileName.empty()) return;
  std::string Line = MakeListLine(Old.FileName);
  if (Line.empty()) return;
  TAudioFileInfo Info;
  ListLineToFileInfo(Line, Info);
  Info.Volume = Old.Volume;
  Info.Panning = Old.Panning;
  // The list line holds the pitch in tenths of a percent, the backup in percent: 2.5 becomes 25.
  Info.Pitch = int32_t(std::lround(Old.Pitch * 10));
  Info.StartPos = Old.StartPos;
  Info.EndPos = Old.EndPos;
  Info.FadeIn = Old.FadeIn;
  Info.FadeOut = Old.FadeOut;
  Info.CuePoints = Old.Cues;
  if (FHost->LoadSamplerPad(Index, FileInfoToListLine(Info), false, false))
    FHost->SetPadLooping(Index, Old.Looping);
  else
    FHost->ClearSamplerPad(Index);
}

// Order matters: the peak timer is stopped and waited for first, then the play-end handlers go
// back, and only then are the pads reloaded, so neither ticks nor this form's DoPlayEnd run during
// the restore.
void TSampleEditor::FormClose(TObject*, TCloseAction&) {
  PeakTimer->SetEnabled(false);
  {
    // Waits for a tick that is running.
    std::lock_guard<std::mutex> G(FPeakLock);
  }
  for (int32_t I = 0; I < SamplerPadCount; ++I) FHost->SetPadPlayEnd(I, FBackup[size_t(I)].PlayEnd);
  FHandlersRestored = true;
  ButtonTimer->SetEnabled(false);
  FadeTimer->SetEnabled(false);
  // OK keeps the pads as they are now. Any other result, including a close that set none, counts
  // as cancel.
  if (ModalResult() == mrOk) return;
  for (int32_t I = 0; I < SamplerPadCount; ++I) RestoreSlot(I);
  FHost->ApplySamplerVolume(-1);
  // RestoreSlot loads with OpenNow false, so the engine is started once after all pads are back.
  FHost->StartSamplerEngine();
}
