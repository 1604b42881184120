// The sample editor and the sample banks over the main window's pads: the editor's view
// of the pads, their channels and the sampler's sliders, and the bank file routines on
// the same view (the first run's default bank, the command server's bank commands).
#include <cstdlib>
#include <memory>
#include <string>

#include "Main.h"
#include "SamplerPads.h"
#include "controls/MMBmpBtn.h"
#include "dialogs/SampleEditor.h"
#include "engine/MMEngine.h"
#include "rtl/SysUtils.h"
#include "titles/Global.h"

namespace {

// Lets the sample editor and the sample bank work on the main window's pads through an interface,
// without knowing the window. The host keeps no state of its own: it passes calls on to the pads,
// their channels, the sliders, the editors and the key handlers of the form it refers to, so it
// must not be used after that form is gone. InstallSampleEditorHooks makes one host and one bank
// on it, and gives the pads a factory that builds the editor on the same pair. The form's Desk,
// Pads and Editors must exist before it is called.
class TMainSampleEditorHost final : public TSampleEditorHost {
 public:
  explicit TMainSampleEditorHost(TMainForm& Form) : F(Form) {}

  TSamplerPadInfo SamplerPad(int32_t Pad) override { return F.Desk->Pads->PadInfo(Pad); }
  void ClearSamplerPad(int32_t Pad) override { F.Desk->Pads->ClearSamplerPad(Pad); }
  bool LoadSamplerPad(int32_t Pad, const std::string& ListLine, bool OpenNow, bool CheckLength) override {
    // The two flags change places on the way to the pads. Both are bool, so the compiler would not
    // notice a mix-up.
    return F.Desk->Pads->LoadSamplerPad(Pad, ListLine, CheckLength, OpenNow);
  }
  void SetPadLooping(int32_t Pad, bool Value) override { F.Desk->Pads->SetPadLooping(Pad, Value); }
  int32_t SliderPosition(const std::string& Name) override { return F.SliderPosition(Name); }
  void SetSliderPosition(const std::string& Name, int32_t Position) override { F.SetSliderPosition(Name, Position); }
  void StartSamplerEngine() override { F.Desk->Pads->StartSamplerEngine(); }
  void UpdateEditorSlot(int32_t Slot) override { F.Desk->Pads->UpdateEditorSlot(Slot); }

  void SetPadVolume(int32_t Pad, int32_t Volume) override {
    // Volume, panning and cues go into the pad's record, so they can be set on a pad without a
    // channel; pitch and fades need the channel and are dropped without one.
    if (Valid(Pad)) F.Desk->Pads->Pad(Pad).Volume = Volume;
  }
  void SetPadPanning(int32_t Pad, int32_t Panning) override {
    if (Valid(Pad)) F.Desk->Pads->Pad(Pad).Panning = Panning;
  }
  void SetPadPitch(int32_t Pad, double Pitch) override {
    if (TVIRurerFXChannel* C = Channel(Pad)) C->SetPitch(Pitch);
  }
  void SetPadFades(int32_t Pad, int32_t FadeIn, int32_t FadeOut) override {
    if (TVIRurerFXChannel* C = Channel(Pad)) {
      // The channel takes the fade-in through its loop start and the fade-out through its loop
      // end.
      C->SetLoopStart(FadeIn);
      C->SetLoopEnd(FadeOut);
    }
  }
  void SetPadCues(int32_t Pad, const TCueBlock& Cues) override {
    if (Valid(Pad)) F.Desk->Pads->Pad(Pad).Cues = Cues;
  }
  int32_t PadRangeLength(int32_t Pad) override {
    TVIRurerFXChannel* C = Channel(Pad);
    return C ? C->GetRangeTime() : 0;
  }
  bool PadIsPlaying(int32_t Pad) override {
    TVIRurerFXChannel* C = Channel(Pad);
    return C && C->Playing();
  }
  int32_t PadPlayPosition(int32_t Pad) override {
    TVIRurerFXChannel* C = Channel(Pad);
    return C ? C->GetChannelPosition() : 0;
  }
  int32_t PadLevel(int32_t Pad) override {
    TVIRurerFXChannel* C = Channel(Pad);
    if (!C) return 0;
    int32_t Left = 0, Right = 0, OutPeak = 0, OutRight = 0, OutLeft = 0, Peak = 0;
    C->GetLevels(Left, Right, OutPeak, OutRight, OutLeft, Peak);
    // The side with the greater magnitude wins and keeps its sign: Left -900 and Right 500 give
    // -900. On a tie Left is returned.
    return std::abs(Left) >= std::abs(Right) ? Left : Right;
  }
  void ClosePad(int32_t Pad, bool PlayAgain) override {
    if (TVIRurerFXChannel* C = Channel(Pad)) {
      C->Close();
      // Written after Close, so code that runs during the close still sees the former flag.
      F.Desk->Pads->Pad(Pad).Restart = PlayAgain ? 1 : 0;
    }
  }
  void ApplySamplerVolume(int32_t Pad) override { F.Desk->Pads->ApplySamplerVolume(Pad); }
  void TriggerPad(int32_t Pad) override {
    // Goes through the pad's button, as a click does; a pad whose button is not found is not
    // triggered.
    if (TMMBitmapButton* B = F.Desk->Pads->PadButton(Pad)) F.Desk->Pads->PadClick(B);
  }
  void EditSample(int32_t Pad) override { F.Editors->EditSample(Pad); }
  void ShowSampleInfo(int32_t Pad) override { F.Editors->EditSampleInfo(Pad); }
  std::string SelectSampleFile() override { return F.Desk->Pads->SelectSampleFile(); }
  TNotifyEvent PadPlayEnd(int32_t Pad) override {
    TVIRurerFXChannel* C = Channel(Pad);
    // With SetPadPlayEnd this lets a caller keep the channel's handler, put in its own and restore
    // the first one later.
    return C ? C->OnPlayEnd : TNotifyEvent();
  }
  void SetPadPlayEnd(int32_t Pad, TNotifyEvent Handler) override {
    if (TVIRurerFXChannel* C = Channel(Pad)) C->OnPlayEnd = Handler;
  }
  bool UserHasRight(int32_t Right) override { return F.HasRight(Right); }
  void ShowDBLabels(TControl* IntLabel, TControl* FracLabel, float Db) override {
    std::string I, Frac;
    DBLabelTexts(Db, I, Frac);
    Show(IntLabel, FracLabel, I, Frac);
  }
  void ShowSignedLabels(TControl* IntLabel, TControl* FracLabel, float Value) override {
    std::string I, Frac;
    SignedLabelTexts(Value, I, Frac);
    Show(IntLabel, FracLabel, I, Frac);
  }
  void MainKeyDown(WORD& Key, TShiftState Shift) override { F.FormKeyDown(&F, Key, Shift); }
  void MainKeyUp(WORD& Key, TShiftState Shift) override { F.FormKeyUp(&F, Key, Shift); }

 private:
  static bool Valid(int32_t Pad) { return Pad >= 0 && Pad < SamplerPadCount; }
  // Null stands for a pad number out of range as well as a pad without a channel, so callers need
  // a single test.
  TVIRurerFXChannel* Channel(int32_t Pad) { return Valid(Pad) ? F.Desk->Pads->Pad(Pad).Channel : nullptr; }
  static void Show(TControl* IntLabel, TControl* FracLabel, const std::string& I, const std::string& Frac) {
    if (IntLabel) IntLabel->SetCaption(I);
    if (FracLabel) FracLabel->SetCaption(Frac);
  }
  TMainForm& F;
};

}  // namespace

void InstallSampleEditorHooks(TMainForm& F) {
  auto Host = std::make_shared<TMainSampleEditorHost>(F);
  // The command server's bank commands reach the pads through the same bank while the
  // window lives.
  std::shared_ptr<TSampleBankFile> Bank(new TSampleBankFile(Host.get()), [](TSampleBankFile* B) {
    // The global is cleared only while it still points to this bank. On a second install it
    // already points to the new bank when the old one is released, and must then stay.
    if (SampleBank == B) SampleBank = nullptr;
    delete B;
  });
  SampleBank = Bank.get();
  TEditors& E = *F.Editors;
  E.SampleEditorHost = Host;
  E.SampleBankFile = Bank;
  TSamplerPads& Pads = *F.Desk->Pads;
  // Host and bank are read from the editors when the factory runs, so a new editor gets the pair
  // installed at that time.
  Pads.MakeSampleEditor = [&F, &E, &Pads]() -> TForm* {
    auto* Editor = new TSampleEditor(&F, E.SampleEditorHost.get(), E.SampleBankFile.get());
    // The pads count slots from 1 and the editor from 0: slot 1 becomes UpdateSlot(0). Each new
    // editor replaces the former callback.
    Pads.EditorSlotChanged = [Editor](int32_t Slot) { Editor->UpdateSlot(Slot - 1); };
    return Editor;
  };
}
