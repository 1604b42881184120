// The sampler: nine pads, each a short sample decoded whole into a driver buffer, played
// on the sampler's own engine or on a player's device; loading, clearing, triggering,
// routing, the pad menu, the drag onto the pads, the sampler's sliders and their step
// images, and the sample timer that opens the pads one by one.
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "Main.h"
#include "MainPads.h"
#include "controls/MMBmpBtn.h"
#include "controls/MMBmpEx.h"
#include "controls/MMCtrl.h"
#include "controls/MMLstBox.h"
#include "core/MMUtils.h"
#include "engine/MMEngine.h"
#include "titles/Global.h"
#include "titles/Localize.h"
#include "titles/Settings.h"
#include "titles/TitleInfo.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Menus.h"
#include "win/Log.h"

namespace {

// Scroll Lock's scan code as the keyboard sends it.
constexpr BYTE ScrollLockScan = 0x45;

// The table's tag: a control's own Tag() hides the component's, which the window sets.
int32_t ComponentTag(const TComponent* C) { return C ? int32_t(C->Tag()) : -1; }

bool IsPadFile(const std::string& Path) {
  if (IsCDAFile(Path)) return true;
  // A folder, a FIFO or a device would hold the main thread in its open.
  std::error_code E;
  return std::filesystem::is_regular_file(NativeListPath(Path), E);
}

}  // namespace

std::string SamplerPadCaption(const std::string& Artist, const std::string& Title) {
  if (!Artist.empty() && !Title.empty()) return Artist + " - " + Title;
  return Artist.empty() ? Title : Artist;
}

int32_t SamplerChannelVolume(int32_t SamplerVolume, int32_t PadVolume) {
  const int32_t G = MulDivMax(SamplerVolume, PadVolume, VolumeFull);
  if (G <= 0) return -11000;
  // Hundredths of a dB, cut toward zero.
  return int32_t(std::trunc(100.0 * ValueToDB(G, VolumeFull)));
}

int32_t SamplerRangeLength(int32_t StartPos, int32_t EndPos) {
  if (EndPos <= 0 || EndPos <= StartPos) return -1;
  return EndPos - StartPos;
}

bool ScrollLockOn() { return (GetKeyState(VK_SCROLL) & 1) != 0; }

void TMainForm::BindSamplerPads() {
  for (int32_t K = 0; K < SamplerPadCount; ++K) {
    TSamplerPadRec& R = SamplerPads[K];
    const std::string n = std::to_string(K + 1);
    R.Channel = dynamic_cast<TVIRurerFXChannel*>(FindComponent("FXChannel" + n));
    R.Button = dynamic_cast<TMMBitmapButton*>(FindComponent("btnSample" + n));
    if (R.Channel) {
      R.Channel->SetEngine(SamplerEngine);
      R.Channel->SetTag(K);
      R.Channel->OnPlayEnd = TNotifyEvent(this, &TMainForm::FXChannelPlayEnd);
    }
    if (R.Button) {
      R.Button->SetEnabled(false);
      R.Button->OnClick = TNotifyEvent(this, &TMainForm::btnSampleClick);
      R.Button->OnMouseUp = TMouseEvent(this, &TMainForm::btnSampleMouseUp);
      R.Button->OnDragOver = TDragOverEvent(this, &TMainForm::btnSamplerDragOver);
      R.Button->OnDragDrop = TDragDropEvent(this, &TMainForm::btnSamplerDragDrop);
    }
  }
  if (auto* T = dynamic_cast<TControl*>(FindComponent("DragTargetSampler"))) {
    T->OnDragOver = TDragOverEvent(this, &TMainForm::btnSamplerDragOver);
    T->OnDragDrop = TDragDropEvent(this, &TMainForm::btnSamplerDragDrop);
  }
  for (const char* Name : {"btnSamplePlayA", "btnSamplePlayB"})
    if (auto* B = dynamic_cast<TMMBitmapButton*>(FindComponent(Name))) {
      B->SetEnabled(false);
      B->OnClick = TNotifyEvent(this, &TMainForm::btnSamplePlayClick);
    }
  if (auto* B = dynamic_cast<TMMBitmapButton*>(FindComponent("btnSampleLoad")))
    B->OnClick = TNotifyEvent(this, &TMainForm::btnSampleLoadClick);
  if (auto* S = Slider("SampleVolume")) {
    S->OnChange = TNotifyEvent(this, &TMainForm::SampleVolumeChange);
    S->OnMouseDown = TMouseEvent(this, &TMainForm::SampleVolumeMouseDown);
  }
  if (auto* S = Slider("SampleVolume2")) S->OnChange = TNotifyEvent(this, &TMainForm::SampleVolumeChange);
  if (auto* S = Slider("SamplePanning")) {
    S->OnChange = TNotifyEvent(this, &TMainForm::SamplePanningChange);
    S->OnMouseDown = TMouseEvent(this, &TMainForm::PitchSliderMouseDown);
  }
  if (auto* S = Slider("SamplePitch")) {
    S->OnChange = TNotifyEvent(this, &TMainForm::SamplePitchChange);
    S->OnMouseDown = TMouseEvent(this, &TMainForm::PitchSliderMouseDown);
  }
  for (const char* Name : {"imgSampleVolumeStep1", "imgSampleVolumeStep2", "imgSamplerPitchStep1",
                           "imgSamplerPitchStep2"})
    if (auto* I = dynamic_cast<TControl*>(FindComponent(Name))) {
      const bool Volume = std::string(Name).find("Volume") != std::string::npos;
      I->OnMouseDown = TMouseEvent(this, Volume ? &TMainForm::imgSampleVolumeStepMouseDown
                                                : &TMainForm::imgSamplerPitchStepMouseDown);
      I->OnMouseUp = TMouseEvent(this, &TMainForm::imgSamplerStepMouseUp);
    }
  SampleTimer = dynamic_cast<TTimer*>(FindComponent("SampleTimer"));
  if (SampleTimer) {
    SampleTimer->SetEnabled(false);
    SampleTimer->SetInterval(100);
    SampleTimer->SetTag(0);
    SampleTimer->SetOnTimer(TNotifyEvent(this, &TMainForm::SampleTimerTimer));
  }
  if (auto* T = dynamic_cast<TTimer*>(FindComponent("SamplerStepTimer"))) {
    T->SetEnabled(false);
    T->SetOnTimer(TNotifyEvent(this, &TMainForm::SamplerStepTimerTimer));
  }
  // The pad menu, built here as the form describes it.
  SamplePopup = new TCoolMenu(this);
  SamplePopup->SetName("SamplePopup");
  SamplePopup->SetAutoPopup(false);
  SamplePopup->OnPopup = TNotifyEvent(this, &TMainForm::SamplePopupPopup);
  struct TItem {
    const char* Name;
    const char* Caption;
    void (TMainForm::*Click)(TObject*);
    int32_t Tag;
  };
  // The editor, the pad modes and the options are the optional items; the separator
  // above the modes follows them (SamplePopupPopup).
  constexpr int32_t Optional = MenuTagOptional;
  const TItem Items[] = {
      {"menSamplePlay", "Play", &TMainForm::menSamplePlayClick, 0},
      {"menSampleLoop", "Loop", &TMainForm::menSampleLoopClick, 0},
      {"menSampleLoad", "Load...", &TMainForm::menSampleLoadClick, 0},
      {"menSampleRemove", "Remove", &TMainForm::menSampleRemoveClick, 0},
      {"menSampleClear", "Clear", &TMainForm::menSampleClearClick, 0},
      {"menSampleN1", "-", nullptr, 0},
      {"menSampleInfo", "Info...", &TMainForm::menSampleInfoClick, 0},
      {"menSampleEdit", "Edit...", &TMainForm::menSampleEditClick, Optional},
      {"menSampler", "Sampler...", &TMainForm::menSamplerClick, 0},
      {"menSampleN2", "-", nullptr, 0},
      {"menSamplerSinglePlay", "Single Play", &TMainForm::menSamplerSinglePlayClick, Optional},
      {"menSamplerScratchMode", "Scratch Mode", &TMainForm::menSamplerScratchModeClick, Optional},
      {"menSampleN3", "-", nullptr, Optional},
      {"menOptions3", "Options...", &TMainForm::menOptionsClick, Optional},
      {"menSamplerExpand", "XYZ", &TMainForm::menSamplerExpandClick, MenuTagExpand},
  };
  for (const TItem& I : Items) {
    auto* M = new TCoolMenuItem(this);
    M->SetName(I.Name);
    M->SetCaption(I.Caption);
    M->SetTag(I.Tag);
    if (I.Click) M->OnClick = TNotifyEvent(this, I.Click);
    SamplePopup->Items()->Add(M);
  }
  for (TSamplerPadRec& R : SamplerPads)
    if (R.Button) R.Button->SetPopupMenu(SamplePopup);
}

bool TMainForm::SamplerShared() {
  const int32_t Id = SamplerEngine->DeviceID();
  return Id == PlayerEngine1->DeviceID() || Id == PlayerEngine2->DeviceID();
}

static bool ButtonDown(TComponent* C) {
  auto* B = dynamic_cast<TMMBitmapButton*>(C);
  return B && B->Down();
}

bool TMainForm::SamplerMaySound() {
  return !SamplerShared() || ButtonDown(FindComponent("btnSamplePlayA")) ||
         ButtonDown(FindComponent("btnSamplePlayB"));
}

void TMainForm::ShowSamplerIdle() {
  ShowLampGlyph(dynamic_cast<TMMBitmapListImage*>(FindComponent("ledSampler")), ScratchMode ? 2 : 3);
}

std::string TMainForm::SelectSampleFile() {
  std::string File, Folder = SelectedPath;
  const bool Ok = RunSampleOpenDialog && RunSampleOpenDialog(File, Folder);
  Update();
  if (!Ok) return "";
  SelectedPath = Folder;
  std::string Line = MakeListLine(File);
  if (Line.empty()) ShowMainMessage(FormatLangStr(9, TitleFileName(File)), 0);
  return Line;
}

void TMainForm::ClearSamplerPad(int32_t Pad) {
  if (Pad < 0 || Pad >= SamplerPadCount) return;
  TSamplerPadRec& R = SamplerPads[Pad];
  if (R.Channel) {
    R.Channel->Stop();
    R.Channel->Close();
    R.Channel->SetPitch(0);
    R.Channel->SetVolume(0);
    R.Channel->SetLooping(false);
  }
  if (R.Button) {
    R.Button->SetEnabled(false);
    R.Button->SetHint("");
    R.Button->Invalidate();
  }
  if (R.Channel) R.Channel->SetFileName("");
  R.Cues = TCueBlock();
  R.Cues.Count = 0;
  R.Cues.Index = -1;
  // The file may be free now: tag writes queued while it was held go out.
  FlushPendingTagWrites();
}

bool TMainForm::LoadSamplerPad(int32_t Pad, const std::string& LineIn, bool Warn, bool OpenNow) {
  if (Pad < 0 || Pad >= SamplerPadCount) return false;
  TSamplerPadRec& R = SamplerPads[Pad];
  if (!R.Channel) return false;
  std::string Line = LineIn;
  bool Result = false;
  try {
    TAudioFileInfo Info;
    ListLineToFileInfo(Line, Info);
    bool Changed = false;
    if (!CheckMediaPresent(Info, true, Changed)) return false;
    if (Changed) Line = FileInfoToListLine(Info);
    if (!AcquireCDDrive(Line, 0, true)) {
      if (R.Button) R.Button->SetEnabled(!R.Channel->IsEmpty());
      ShowSamplerIdle();
      return false;
    }
    const std::string Path = ListLineFileName(Line);
    std::string Caption;
    try {
      ClearSamplerPad(Pad);
      if (IsPadFile(Path)) R.Channel->SetFileName(NativeListPath(Path));
      if (R.Channel->IsEmpty()) throw Exception("Unable to load file");
      Caption = SamplerPadCaption(ListLineArtist(Line), ListLineTitle(Line));
      if (R.Button) R.Button->SetHint(Caption);
      R.Channel->SetPitch(ListLinePitch(Line) * 0.1);
      R.Volume = ListLineVolume(Line);
      R.Panning = ListLinePanning(Line);
      const int32_t Start = ListLineStartPos(Line), End = ListLineEndPos(Line);
      R.Channel->SetRange(Start, SamplerRangeLength(Start, End));
      R.Channel->SetLoopStart(ListLineFadeIn(Line));
      R.Channel->SetLoopEnd(ListLineFadeOut(Line));
      R.Cues = ListLineCues(Line);
      ApplySamplerVolume(Pad);
      if (Warn) {
        const int32_t Length = (End > 0 ? End : R.Channel->FileLength()) - Start;
        if (Length > SampleBufferLimit) {
          ShowMainMessage(FormatLangStr(12, TitleFileName(Caption), SampleBufferLimit / 1000), 3000);
          Update();
        }
      }
      Result = true;
    } catch (Exception& E) {
      LogMessage("Sampler load failed: " + E.Message());
      ShowMainMessage(FormatLangStr(9, TitleFileName(Path)), 3000);
    }
    ReleaseCDDrive(Line, 0);
    if (OpenNow) {
      if (!R.Channel->IsEmpty() && SamplerMaySound()) {
        Screen->SetCursor(crHourGlass);
        try {
          R.Channel->Open();
        } catch (Exception& E) {
          LogMessage("Sampler open failed: " + E.Message());
        }
        Screen->SetCursor(crDefault);
      }
      if (R.Button) {
        R.Button->SetEnabled(!R.Channel->IsEmpty());
        R.Button->Invalidate();
      }
      ShowSamplerIdle();
    }
  } catch (Exception&) {
    ShowMainMessage(FormatLangStr(9, TitleFileName(ListLineFileName(LineIn))), 0);
    return false;
  }
  return Result;
}

void TMainForm::StartSamplerEngine() {
  if (SamplerEngine->GetOpened() && SampleTimer) {
    ShowLampGlyph(dynamic_cast<TMMBitmapListImage*>(FindComponent("ledSampler")), 1);
    SampleTimer->SetTag(0);
    SampleTimer->SetEnabled(true);
    Screen->SetCursor(crHourGlass);
  } else {
    ShowSamplerIdle();
  }
}

void TMainForm::SampleTimerTimer(TObject*) {
  static std::atomic<int32_t> Running{0};
  if (Running.fetch_add(1) != 0) {
    --Running;
    return;
  }
  const int32_t Pad = std::clamp(int32_t(SampleTimer->Tag()), 0, SamplerPadCount - 1);
  TSamplerPadRec& R = SamplerPads[Pad];
  if (R.Channel) {
    try {
      R.Channel->Open();
    } catch (Exception& E) {
      LogMessage("Sampler open failed: " + E.Message());
    }
    if (R.Button) R.Button->SetEnabled(!R.Channel->IsEmpty());
    if (R.Restart) {
      R.Restart = 0;
      if (R.Button) TriggerSamplerPad(R.Button, false);
    }
  }
  if (Pad + 1 >= SamplerPadCount) {
    SampleTimer->SetEnabled(false);
    SampleTimer->SetTag(0);
    ShowSamplerIdle();
    Screen->SetCursor(crDefault);
  } else {
    SampleTimer->SetTag(Pad + 1);
  }
  --Running;
}

// Stops and closes every pad, its button disabled and up.
static void CloseAllPads(TMainForm* F) {
  for (auto& R : F->SamplerPads) {
    if (R.Channel) {
      R.Channel->Stop();
      R.Channel->Close();
    }
    if (R.Button) {
      R.Button->SetEnabled(false);
      R.Button->SetDown(false);
      R.Button->Invalidate();
    }
  }
}

void TMainForm::SetSamplerRouting(int32_t Target, bool Report) {
  auto* A = dynamic_cast<TMMBitmapButton*>(FindComponent("btnSamplePlayA"));
  auto* B = dynamic_cast<TMMBitmapButton*>(FindComponent("btnSamplePlayB"));
  auto* Lamp = dynamic_cast<TMMBitmapListImage*>(FindComponent("ledSampler"));
  if (!A || !B) return;
  int32_t Own = AppSettings.DevSampler;
  const bool Shared = SamplerShared();
  if (!Shared) {
    if (Target != 0) return;
    ShowLampGlyph(Lamp, 1);
    for (TMMBitmapButton* Btn : {A, B}) {
      Btn->SetEnabled(false);
      Btn->SetDown(false);
      Btn->SetShowHint(false);
      Btn->Invalidate();
    }
    if (SamplerEngine->DeviceID() != Own || !SamplerEngine->GetOpened()) {
      CloseAllPads(this);
      OpenEngineDevice(SamplerEngine, Own, Report, true);
      AppSettings.DevSampler = Own;
    }
    StartSamplerEngine();
    return;
  }
  const bool ToB = Target == 2;
  if (Target < 0 || Target > 2 || (ToB ? B->Down() : A->Down())) return;
  if (SampleTimer) SampleTimer->SetEnabled(false);
  ShowLampGlyph(Lamp, 1);
  for (TMMBitmapButton* Btn : {A, B}) {
    Btn->SetEnabled(true);
    Btn->SetParentShowHint(true);
  }
  (ToB ? A : B)->SetDown(false);
  CloseAllPads(this);
  int32_t Device = ToB ? AppSettings.DevPlayerB : AppSettings.DevPlayerA;
  OpenEngineDevice(SamplerEngine, Device, !Report, true);
  (ToB ? B : A)->SetDown(true);
  StartSamplerEngine();
}

bool TMainForm::StopAllSamplerPads() {
  bool Any = false;
  for (TSamplerPadRec& R : SamplerPads)
    if (R.Channel && R.Channel->Playing()) {
      Any = true;
      R.Channel->Stop();
    }
  return Any;
}

bool TMainForm::SamplerPadsPlaying() {
  for (TSamplerPadRec& R : SamplerPads)
    if (R.Channel && R.Channel->Playing()) return true;
  return false;
}

void TMainForm::TriggerSamplerPad(TObject* Sender, bool ForceStop) {
  auto* Button = dynamic_cast<TMMBitmapButton*>(Sender);
  struct TCount {
    TMainForm* F;
    ~TCount() { F->LeaveHandler(); }
  } Count{this};
  if (EnterHandler() != 1 || !Button || !SamplerMaySound()) return;
  const int32_t Pad = ComponentTag(Button);
  if (Pad < 0 || Pad >= SamplerPadCount) return;
  TSamplerPadRec& R = SamplerPads[Pad];
  if (!R.Channel || R.Channel->IsEmpty() || !SamplerEngine->GetOpened()) return;
  try {
    if (R.Channel->Playing()) {
      ScratchMode = ScrollLockOn();
      if (ScratchMode && !ForceStop)
        R.Channel->SetChannelPosition(0);
      else
        R.Channel->Stop();
    } else {
      if (SamplerSinglePlay) StopAllSamplerPads();
      R.Channel->Play();
    }
  } catch (Exception& E) {
    LogMessage("Sampler start failed: " + E.Message());
    ShowMainMessage(FormatLangStr(11, TitleFileName(R.Channel->FileName())), 0);
  }
  Button->SetDown(R.Channel->Playing());
  Button->Invalidate();
  if (SampleEditorWindow && UpdateEditorSlot) UpdateEditorSlot(Pad + 1);
}

void TMainForm::SetScratchMode(bool On) {
  ScratchMode = On;
  if (ScrollLockOn() != On) {
    keybd_event(VK_SCROLL, ScrollLockScan, KEYEVENTF_EXTENDEDKEY, 0);
    keybd_event(VK_SCROLL, ScrollLockScan, KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP, 0);
  }
  ShowSamplerIdle();
}

void TMainForm::ApplySamplerVolume(int32_t Pad) {
  TMMBitmapSlider* Volume = Slider("SampleVolume");
  TMMBitmapSlider* Panning = Slider("SamplePanning");
  if (!Volume) return;
  if (auto* V2 = Slider("SampleVolume2")) {
    TNotifyEvent Keep = V2->OnChange;
    V2->OnChange = TNotifyEvent();
    V2->SetPosition(Volume->Position());
    V2->OnChange = Keep;
  }
  ShowDBLabels(Label("labelVolumeIntSampler"), Label("labelVolumeFloatSampler"),
               ValueToDB(Volume->Position(), VolumeFull));
  for (int32_t K = 0; K < SamplerPadCount; ++K) {
    if (Pad >= 0 && K != Pad) continue;
    TSamplerPadRec& R = SamplerPads[K];
    if (!R.Channel) continue;
    R.Channel->SetVolume(SamplerChannelVolume(Volume->Position(), R.Volume));
    R.Channel->SetPanning(LimitLong((Panning ? Panning->Position() : 0) + R.Panning, -10000, 10000));
  }
}

// ---------------------------------------------------------------------------------
// Handlers.

void TMainForm::btnSampleClick(TObject* Sender) { TriggerSamplerPad(Sender, false); }

void TMainForm::btnSampleMouseUp(TObject* Sender, TMouseButton Button, TShiftState, int32_t X, int32_t Y) {
  auto* B = dynamic_cast<TMMBitmapButton*>(Sender);
  if (Button != mbRight || !B || !SamplePopup) return;
  const TPoint P = B->ClientToScreen(TPoint{X, Y});
  SamplePopup->SetPopupComponent(B);
  SamplePopup->Popup(P.x, P.y);
}

void TMainForm::FXChannelPlayEnd(TObject* Sender) {
  auto* C = dynamic_cast<TComponent*>(Sender);
  if (!C || C->Tag() < 0 || C->Tag() >= SamplerPadCount) return;
  if (TMMBitmapButton* B = SamplerPads[C->Tag()].Button) {
    B->SetDown(false);
    B->Invalidate();
  }
}

void TMainForm::btnSamplePlayClick(TObject* Sender) {
  auto* B = dynamic_cast<TMMBitmapButton*>(Sender);
  if (!B || !B->Enabled() || (SampleTimer && SampleTimer->Enabled())) return;
  SetSamplerRouting(ComponentTag(B) - 10, false);
}

// The button a drag over the pad field points at: the sender itself, else the pad
// field's button under the point (disabled ones too).
static TMMBitmapButton* SamplerDragTarget(TMainForm* F, TObject* Sender, int32_t X, int32_t Y) {
  if (auto* B = dynamic_cast<TMMBitmapButton*>(Sender)) return B;
  auto* Ctl = dynamic_cast<TControl*>(Sender);
  if (!Ctl) return nullptr;
  const TPoint P = Ctl->ClientToScreen(TPoint{X, Y});
  for (int32_t K = 0; K < F->ComponentCount(); ++K) {
    auto* B = dynamic_cast<TMMBitmapButton*>(F->Components(K));
    if (!B || !B->Parent() || B->Parent() != Ctl->Parent()) continue;
    const TPoint Q = B->ScreenToClient(P);
    if (Q.x >= 0 && Q.y >= 0 && Q.x < B->Width() && Q.y < B->Height()) return B;
  }
  return nullptr;
}

static bool AcceptedSampleSource(TMainForm* F, TObject* Source) {
  if (auto* L = dynamic_cast<TMMListBox*>(Source)) {
    const int32_t N = L->SelCount();
    return N == 1 || (N < 0 && L->ItemIndex() >= 0);
  }
  return F->LoopRecorderView && Source == F->LoopRecorderView;
}

void TMainForm::btnSamplerDragOver(TObject* Sender, TObject* Source, int32_t X, int32_t Y, TDragState,
                                   bool& Accept) {
  Accept = false;
  if (!AcceptedSampleSource(this, Source)) return;
  TMMBitmapButton* Target = SamplerDragTarget(this, Sender, X, Y);
  if (Target != DropHighlight) {
    if (DropHighlight) {
      TSamplerPadRec& R = SamplerPads[std::clamp(ComponentTag(DropHighlight), 0, SamplerPadCount - 1)];
      DropHighlight->SetDown(R.Channel && R.Channel->Playing());
      DropHighlight->SetEnabled(R.Channel && !R.Channel->IsEmpty());
      DropHighlight->Invalidate();
    }
    DropHighlight = nullptr;
    if (Target && ComponentTag(Target) >= 0 && ComponentTag(Target) < 10) {
      Target->SetDown(true);
      Target->SetEnabled(true);
      Target->Invalidate();
      DropHighlight = Target;
    }
  }
  if (auto* S = dynamic_cast<TControl*>(Source)) S->SetDragCursor(TCursor(1));
  Accept = DropHighlight != nullptr;
}

void TMainForm::btnSamplerDragDrop(TObject*, TObject* Source, int32_t, int32_t) {
  if (!DropHighlight || !AcceptedSampleSource(this, Source)) return;
  TMMBitmapButton* B = DropHighlight;
  const int32_t Pad = ComponentTag(B);
  B->SetDown(false);
  ShowLampGlyph(dynamic_cast<TMMBitmapListImage*>(FindComponent("ledSampler")), 1);
  std::string Line;
  if (auto* L = dynamic_cast<TMMListBox*>(Source)) {
    const int32_t I = L->ItemIndex();
    if (I >= 0 && I < L->Items()->Count()) Line = L->Items()->Strings(I);
  } else if (LoopRecorderFile) {
    Line = MakeListLine(LoopRecorderFile());
  }
  if (!Line.empty())
    LoadSamplerPad(Pad, Line, true, true);
  else {
    TSamplerPadRec& R = SamplerPads[Pad];
    B->SetEnabled(R.Channel && !R.Channel->IsEmpty());
    ShowSamplerIdle();
  }
  DropHighlight = nullptr;
}

static TMenuItem* MenuItem(TMainForm* F, const char* Name) { return dynamic_cast<TMenuItem*>(F->FindComponent(Name)); }

void TMainForm::SamplePopupPopup(TObject*) {
  TComponent* C = SamplePopup ? SamplePopup->PopupComponent() : nullptr;
  if (!C) return;
  PreparePopup(SamplePopup);
  PopupPad = std::clamp(int32_t(C->Tag()), 0, SamplerPadCount - 1);
  TSamplerPadRec& R = SamplerPads[PopupPad];
  const bool Holds = R.Channel && !R.Channel->IsEmpty();
  bool Any = false;
  for (TSamplerPadRec& P : SamplerPads) Any = Any || (P.Channel && !P.Channel->IsEmpty());
  const std::string File = Holds ? R.Channel->FileName() : "";
  auto Set = [&](const char* Name, bool Enabled) {
    if (TMenuItem* M = MenuItem(this, Name)) M->SetEnabled(Enabled);
  };
  if (TMenuItem* M = MenuItem(this, "menSamplePlay"))
    M->SetCaption(LoadLangStr(Holds && R.Channel->Playing() ? 4040 : 4039));
  Set("menSamplePlay", Holds);
  if (TMenuItem* M = MenuItem(this, "menSampleLoop")) M->SetChecked(R.Channel && R.Channel->GetLooping());
  Set("menSampleLoad", true);
  Set("menSampleRemove", Holds);
  Set("menSampleClear", Any);
  Set("menSampleInfo", Holds && UserHasRight(64));
  Set("menSampleEdit", Holds && !IsCDAFile(File) && !IsWMAFile(File) && UserHasRight(256));
  auto* Load = dynamic_cast<TControl*>(FindComponent("btnSampleLoad"));
  Set("menSampler", Load && Load->Enabled());
  if (TMenuItem* M = MenuItem(this, "menSamplerSinglePlay")) M->SetChecked(SamplerSinglePlay);
  ScratchMode = ScrollLockOn();
  if (TMenuItem* M = MenuItem(this, "menSamplerScratchMode")) M->SetChecked(ScratchMode);
  // The separator above the modes shows with the editor's item or with the modes.
  if (TMenuItem* M = MenuItem(this, "menSampleN2")) {
    auto Shows = [&](const char* Name) {
      TMenuItem* Item = MenuItem(this, Name);
      return Item && Item->Visible() && !MenuItemCollapsed(Item);
    };
    M->SetVisible(Shows("menSampleEdit") || Shows("menSamplerSinglePlay"));
  }
}

void TMainForm::menSamplerExpandClick(TObject*) { ExpandPopup(SamplePopup, true); }

void TMainForm::menSamplePlayClick(TObject*) { TriggerSamplerPad(SamplerPads[PopupPad].Button, true); }

void TMainForm::menSampleLoopClick(TObject*) {
  if (TVIRurerFXChannel* C = SamplerPads[PopupPad].Channel) C->SetLooping(!C->GetLooping());
}

void TMainForm::menSampleLoadClick(TObject* Sender) {
  if (!UserHasRight(512)) return;
  int32_t Pad = PopupPad;
  if (Sender != FindComponent("menSampleLoad"))
    if (auto* C = dynamic_cast<TComponent*>(Sender)) Pad = int32_t(C->Tag());
  Update();
  const std::string Line = SelectSampleFile();
  if (Line.empty()) return;
  Screen->SetCursor(crHourGlass);
  LoadSamplerPad(Pad, Line, true, true);
  Screen->SetCursor(crDefault);
}

void TMainForm::menSampleRemoveClick(TObject*) { ClearSamplerPad(PopupPad); }

void TMainForm::menSampleClearClick(TObject*) {
  for (int32_t K = 0; K < SamplerPadCount; ++K) ClearSamplerPad(K);
}

void TMainForm::menSampleInfoClick(TObject*) {
  if (ShowSampleInfo) ShowSampleInfo(PopupPad);
}

void TMainForm::menSampleEditClick(TObject*) { EditSample(PopupPad); }

void TMainForm::menSamplerClick(TObject*) { btnSampleLoadClick(FindComponent("btnSampleLoad")); }

void TMainForm::menSamplerSinglePlayClick(TObject*) {
  SamplerSinglePlay = !SamplerSinglePlay;
  if (TMenuItem* M = MenuItem(this, "menSamplerSinglePlay")) M->SetChecked(SamplerSinglePlay);
}

void TMainForm::menSamplerScratchModeClick(TObject*) { SetScratchMode(!ScratchMode); }

void TMainForm::SampleVolumeChange(TObject* Sender) {
  auto* S = dynamic_cast<TMMBitmapSlider*>(Sender);
  TMMBitmapSlider* Main = Slider("SampleVolume");
  if (S && Main && S != Main) {
    TNotifyEvent Keep = Main->OnChange;
    Main->OnChange = TNotifyEvent();
    Main->SetPosition(S->Position());
    Main->OnChange = Keep;
  }
  ApplySamplerVolume(-1);
}

void TMainForm::SamplePanningChange(TObject*) { ApplySamplerVolume(-1); }

void TMainForm::SamplePitchChange(TObject*) {
  if (auto* S = Slider("SamplePitch")) SamplerEngine->SetPitch(S->Position() * 0.1);
}

void TMainForm::btnSampleLoadClick(TObject*) {
  if (!MakeSampleEditor) return;
  Screen->SetCursor(crHourGlass);
  TForm* E = nullptr;
  try {
    E = MakeSampleEditor(this);
  } catch (Exception& Error) {
    LogMessage("Sample editor: " + Error.Message());
  }
  Screen->SetCursor(crDefault);
  if (!E) return;
  SampleEditorWindow = E;
  E->SetTop(Top() + Height() - E->Height());
  E->SetLeft(Left() + (Width() - E->Width()) / 2);
  try {
    E->ShowModal();
  } catch (Exception& Error) {
    LogMessage("Sample editor: " + Error.Message());
  }
  SampleEditorWindow = nullptr;
  E->Free();
}

// ---------------------------------------------------------------------------------
// The step images beside the sampler's volume and pitch: one step at once, then every
// 50 ms after a first pause of 400 ms while held.

void TMainForm::imgSampleVolumeStepMouseDown(TObject* Sender, TMouseButton Button, TShiftState, int32_t, int32_t) {
  if (Button != mbLeft) return;
  auto* C = dynamic_cast<TComponent*>(Sender);
  auto* T = dynamic_cast<TTimer*>(FindComponent("SamplerStepTimer"));
  if (!C || !T) return;
  // The timer's tag carries the step: the slider by its sign's magnitude class.
  T->SetTag(Tag2(C));
  SamplerStepTimerTimer(T);
  T->SetInterval(400);
  T->SetEnabled(true);
}

void TMainForm::imgSamplerPitchStepMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X,
                                             int32_t Y) {
  imgSampleVolumeStepMouseDown(Sender, Button, Shift, X, Y);
}

void TMainForm::imgSamplerStepMouseUp(TObject*, TMouseButton, TShiftState, int32_t, int32_t) {
  if (auto* T = dynamic_cast<TTimer*>(FindComponent("SamplerStepTimer"))) T->SetEnabled(false);
}

void TMainForm::SamplerStepTimerTimer(TObject* Sender) {
  auto* T = dynamic_cast<TTimer*>(Sender);
  if (!T) return;
  if (T->Enabled()) T->SetInterval(50);
  const int32_t Step = int32_t(T->Tag());
  // Volume steps are thousands; pitch steps move one tenth by the sign.
  TMMBitmapSlider* S = Slider(std::abs(Step) >= 1000 ? "SampleVolume" : "SamplePitch");
  if (!S || Step == 0) return;
  S->SetPosition(S->Position() + (std::abs(Step) >= 1000 ? Step : (Step > 0 ? 1 : -1)));
}
