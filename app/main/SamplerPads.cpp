// The sampler pads: loading, clearing, triggering, routing, the pad menu, the drag onto
// the pads, the sampler's sliders and their step images, the sample timer that opens the
// pads one by one, and the hand-off to the sample editor.
#include "SamplerPads.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "MainRules.h"
#include "controls/MMBmpBtn.h"
#include "controls/MMBmpEx.h"
#include "controls/MMBmpLED.h"
#include "controls/MMCtrl.h"
#include "controls/MMLstBox.h"
#include "core/MMUtils.h"
#include "engine/MMEngine.h"
#include "titles/Global.h"
#include "titles/Localize.h"
#include "titles/Settings.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/Menus.h"
#include "win/Log.h"

namespace {

// Scroll Lock's scan code as the keyboard sends it.
constexpr BYTE ScrollLockScan = 0x45;
// The rights of the pad menu's entries.
constexpr int32_t RightInfo = 64, RightEdit = 256, RightLoad = 512;

// The table's tag: a control's own Tag() hides the component's, which the window sets.
int32_t ComponentTag(const TComponent* C) { return C ? int32_t(C->Tag()) : -1; }

// Decides whether LoadSamplerPad may hand the path to a channel.
bool IsPadFile(const std::string& Path) {
  // A CD track entry passes on its name alone, before the file system is asked.
  if (IsCDAFile(Path)) return true;
  // A folder, a FIFO or a device would hold the main thread in its open.
  std::error_code E;
  // With the error_code overload a missing or unreachable path gives false instead of a filesystem
  // exception.
  return std::filesystem::is_regular_file(NativeListPath(Path), E);
}

bool ButtonDown(TMMBitmapButton* B) { return B && B->Down(); }

}  // namespace

std::string SamplerPadCaption(const std::string& Artist, const std::string& Title) {
  if (!Artist.empty() && !Title.empty()) return Artist + " - " + Title;
  // Reached when at least one part is empty; with both empty the caption is an empty string.
  return Artist.empty() ? Title : Artist;
}

int32_t SamplerChannelVolume(int32_t SamplerVolume, int32_t PadVolume) {
  const int32_t G = MulDivMax(SamplerVolume, PadVolume, VolumeFull);
  // Silence is answered here because zero has no finite level in decibels, so the conversion below
  // sees positive values only.
  if (G <= 0) return -11000;
  // Hundredths of a dB, cut toward zero.
  return int32_t(std::trunc(100.0 * ValueToDB(G, VolumeFull)));
}

int32_t SamplerRangeLength(int32_t StartPos, int32_t EndPos) {
  // An end of 0 or less, or one not after the start, means "to the file's end". Start 2000 and end
  // 5000 give 3000; start 2000 and end 0 give -1.
  if (EndPos <= 0 || EndPos <= StartPos) return -1;
  return EndPos - StartPos;
}

// The low bit of GetKeyState is the toggle state; the high bit would tell whether the key is held
// down at the moment.
bool ScrollLockOn() { return (GetKeyState(VK_SCROLL) & 1) != 0; }

// Looks the components up by name once and keeps the pointers. A missing pad button or channel
// stays null and the methods test for it, but FEngine is used directly later, so the window must
// hold a component named SamplerEngine.
TSamplerPads::TSamplerPads(TWindowPort& Window, TSamplerPadsHost& Host) : FWindow(Window), FHost(Host) {
  FEngine = dynamic_cast<TVIRurerEngine*>(Find("SamplerEngine"));
  for (int32_t K = 0; K < SamplerPadCount; ++K) {
    TSamplerPadRec& R = FPads[K];
    const std::string N = std::to_string(K + 1);
    R.Channel = dynamic_cast<TVIRurerFXChannel*>(Find("FXChannel" + N));
    R.Button = dynamic_cast<TMMBitmapButton*>(Find("btnSample" + N));
    if (R.Channel) {
      R.Channel->SetEngine(FEngine);
      // The Tag is the zero-based pad index; PlayEnd finds the pad by it.
      R.Channel->SetTag(K);
    }
    // No pad holds a sample yet; loading or the sample timer enables the button later.
    if (R.Button) R.Button->SetEnabled(false);
  }
  FRouteA = dynamic_cast<TMMBitmapButton*>(Find("btnSamplePlayA"));
  FRouteB = dynamic_cast<TMMBitmapButton*>(Find("btnSamplePlayB"));
  for (TMMBitmapButton* B : {FRouteA, FRouteB})
    if (B) B->SetEnabled(false);
  FSampleTimer = dynamic_cast<TTimer*>(Find("SampleTimer"));
  if (FSampleTimer) {
    // The timer rests until StartSamplerEngine. Its Tag is the index of the next pad to open, and
    // one pad is opened per tick, 100 ms apart at the least.
    FSampleTimer->SetEnabled(false);
    FSampleTimer->SetInterval(100);
    FSampleTimer->SetTag(0);
  }
}

TComponent* TSamplerPads::Find(const std::string& Name) { return FWindow.MainComponent(Name); }

void TSamplerPads::BindControls() {
  for (TSamplerPadRec& R : FPads) {
    if (R.Channel) R.Channel->OnPlayEnd = TNotifyEvent(this, &TSamplerPads::PlayEnd);
    if (R.Button) {
      R.Button->OnClick = TNotifyEvent(this, &TSamplerPads::PadClick);
      R.Button->OnMouseUp = TMouseEvent(this, &TSamplerPads::PadMouseUp);
      R.Button->OnDragOver = TDragOverEvent(this, &TSamplerPads::PadDragOver);
      R.Button->OnDragDrop = TDragDropEvent(this, &TSamplerPads::PadDragDrop);
    }
  }
  // The field around the pads takes drags too, and DragTarget then works out which button lies
  // under the pointer.
  if (auto* T = dynamic_cast<TControl*>(Find("DragTargetSampler"))) {
    T->OnDragOver = TDragOverEvent(this, &TSamplerPads::PadDragOver);
    T->OnDragDrop = TDragDropEvent(this, &TSamplerPads::PadDragDrop);
  }
  for (const char* Name : {"btnSamplePlayA", "btnSamplePlayB"})
    if (auto* B = dynamic_cast<TControl*>(Find(Name))) B->OnClick = TNotifyEvent(this, &TSamplerPads::RouteButtonClick);
  if (auto* B = dynamic_cast<TControl*>(Find("btnSampleLoad")))
    B->OnClick = TNotifyEvent(this, &TSamplerPads::EditorClick);
  // Both volume sliders share one handler, which keeps them at the same position.
  for (const char* Name : {"SampleVolume", "SampleVolume2"})
    if (auto* S = dynamic_cast<TMMBitmapSlider*>(Find(Name)))
      S->OnChange = TNotifyEvent(this, &TSamplerPads::VolumeChange);
  if (auto* S = dynamic_cast<TMMBitmapSlider*>(Find("SamplePanning")))
    S->OnChange = TNotifyEvent(this, &TSamplerPads::PanningChange);
  if (auto* S = dynamic_cast<TMMBitmapSlider*>(Find("SamplePitch")))
    S->OnChange = TNotifyEvent(this, &TSamplerPads::PitchSliderChange);
  if (auto* T = dynamic_cast<TTimer*>(Find("SampleTimer"))) T->SetOnTimer(TNotifyEvent(this, &TSamplerPads::TimerTick));
}

// ForceStop makes a playing pad stop even in scratch mode, where a click on its button would start
// it over.
void TSamplerPads::MenuPlayClick(TObject*) { TriggerSamplerPad(PadButton(FPopupPad), true); }

void TSamplerPads::MenuLoopClick(TObject*) { SetPadLooping(FPopupPad, !PadLooping(FPopupPad)); }

// The menu's entry loads the pad the menu opened on; another sender names its pad by its Tag.
void TSamplerPads::MenuLoadClick(TObject* Sender) {
  int32_t Pad = FPopupPad;
  if (Sender != Find("menSampleLoad"))
    if (auto* C = dynamic_cast<TComponent*>(Sender)) Pad = int32_t(C->Tag());
  LoadFromDialog(Pad);
}

void TSamplerPads::MenuClearClick(TObject*) {
  for (int32_t K = 0; K < SamplerPadCount; ++K) ClearSamplerPad(K);
}

TMMBitmapSlider* TSamplerPads::Slider(const char* Name) { return dynamic_cast<TMMBitmapSlider*>(Find(Name)); }

TMMBitmapListImage* TSamplerPads::Lamp() { return dynamic_cast<TMMBitmapListImage*>(Find("ledSampler")); }

bool TSamplerPads::Holds(int32_t Pad) {
  // The range test must come first, as it guards the index into FPads.
  return Pad >= 0 && Pad < SamplerPadCount && FPads[Pad].Channel && !FPads[Pad].Channel->IsEmpty();
}

// Compares the device the sampler's engine is on now, not the one in the settings, with the
// devices of the two players. A player engine that isn't found counts as InvalidId.
bool TSamplerPads::SamplerShared() {
  auto Device = [&](const char* Name) {
    auto* E = dynamic_cast<TVIRurerEngine*>(Find(Name));
    return E ? E->DeviceID() : InvalidId;
  };
  const int32_t Id = FEngine->DeviceID();
  return Id == Device("PlayerEngine1") || Id == Device("PlayerEngine2");
}

// On a device of its own the sampler may sound at once; on a player's device one of the route
// buttons must be down.
bool TSamplerPads::SamplerMaySound() { return !SamplerShared() || ButtonDown(FRouteA) || ButtonDown(FRouteB); }

// Reads the route from the buttons themselves, so their down state is the one record of it; A is
// asked first.
int32_t TSamplerPads::RoutingTarget() { return ButtonDown(FRouteA) ? 1 : ButtonDown(FRouteB) ? 2 : 0; }

void TSamplerPads::ShowSamplerIdle() { FWindow.SetLampGlyph(Lamp(), FScratchMode ? 2 : 3, false, true); }

// ---------------------------------------------------------------------------------
// Loading, clearing, opening.

std::string TSamplerPads::SelectSampleFile() {
  std::string File, Folder = SelectedPath;
  const bool Ok = RunSampleOpenDialog && RunSampleOpenDialog(File, Folder);
  FHost.UpdateScreen();
  if (!Ok) return "";
  // The folder is remembered after a confirmed dialog only; a cancelled one leaves SelectedPath as
  // it was.
  SelectedPath = Folder;
  std::string Line = MakeListLine(File);
  if (Line.empty()) ShowMainMessage(FormatLangStr(9, TitleFileName(File)), 0);
  return Line;
}

// Empties the pad and returns its channel to neutral settings. R.Volume and R.Panning keep their
// old values until the next load sets them; PadInfo doesn't report them for an empty pad.
void TSamplerPads::ClearSamplerPad(int32_t Pad) {
  if (Pad < 0 || Pad >= SamplerPadCount) return;
  TSamplerPadRec& R = FPads[Pad];
  if (R.Channel) {
    R.Channel->Stop();
    R.Channel->Close();
    R.Channel->SetPitch(0);
    // The unit is hundredths of a dB, as SamplerChannelVolume gives it, so 0 means no attenuation
    // and not silence.
    R.Channel->SetVolume(0);
    R.Channel->SetLooping(false);
  }
  if (R.Button) {
    R.Button->SetEnabled(false);
    R.Button->SetHint("");
    R.Button->Invalidate();
  }
  // LoadSamplerPad relies on the name being gone: if the new path is refused, the channel must
  // count as empty for the load to fail.
  if (R.Channel) R.Channel->SetFileName("");
  R.Cues = TCueBlock();
  R.Cues.Count = 0;
  R.Cues.Index = -1;
  // The file may be free now: tag writes queued while it was held go out.
  FlushPendingTagWrites();
}

// Checks the medium, holds the CD drive, fills the channel and record from the list line, then
// releases the drive. The inner try turns a failed load into a message so that the release and the
// button update still run; the outer one covers the steps around it. With OpenNow false the
// channel stays closed until the sample timer opens it.
bool TSamplerPads::LoadSamplerPad(int32_t Pad, const std::string& LineIn, bool Warn, bool OpenNow) {
  if (Pad < 0 || Pad >= SamplerPadCount) return false;
  TSamplerPadRec& R = FPads[Pad];
  if (!R.Channel) return false;
  std::string Line = LineIn;
  bool Result = false;
  try {
    TAudioFileInfo Info;
    ListLineToFileInfo(Line, Info);
    bool Changed = false;
    // Leaving here, before ClearSamplerPad, keeps the sample the pad already holds.
    if (!FHost.CheckMediaPresent(Info, true, Changed)) return false;
    // The medium was found under another path, so the line is rebuilt and everything below reads
    // the new one.
    if (Changed) Line = FileInfoToListLine(Info);
    if (!FHost.AcquireCDDrive(Line, 0, true)) {
      // The old sample is still on the pad, so the button goes back to matching it; a drag may
      // have enabled the button of an empty pad.
      if (R.Button) R.Button->SetEnabled(!R.Channel->IsEmpty());
      ShowSamplerIdle();
      return false;
    }
    const std::string Path = ListLineFileName(Line);
    std::string Caption;
    try {
      // The old sample goes before the new file is tried, so a load that fails from here on leaves
      // the pad empty.
      ClearSamplerPad(Pad);
      if (IsPadFile(Path)) R.Channel->SetFileName(NativeListPath(Path));
      // Catches both a path refused by IsPadFile and a file the channel would not take; the
      // handler below shows the message.
      if (R.Channel->IsEmpty()) throw Exception("Unable to load file");
      Caption = SamplerPadCaption(ListLineArtist(Line), ListLineTitle(Line));
      if (R.Button) R.Button->SetHint(Caption);
      // The line stores pitch in tenths: 25 becomes 2.5. CollectSettings multiplies by 10 on the
      // way back.
      R.Channel->SetPitch(ListLinePitch(Line) * 0.1);
      R.Volume = ListLineVolume(Line);
      R.Panning = ListLinePanning(Line);
      const int32_t Start = ListLineStartPos(Line), End = ListLineEndPos(Line);
      R.Channel->SetRange(Start, SamplerRangeLength(Start, End));
      // For a pad, the line's fade-in and fade-out fields carry the loop's start and end; PadInfo
      // maps them back the same way.
      R.Channel->SetLoopStart(ListLineFadeIn(Line));
      R.Channel->SetLoopEnd(ListLineFadeOut(Line));
      R.Cues = ListLineCues(Line);
      // Must follow the lines that set R.Volume and R.Panning, since it reads both from the
      // record.
      ApplySamplerVolume(Pad);
      if (Warn) {
        // Without an end the file's length counts: start 2000, no end and a file of 10000 ms give
        // 8000. A sample over the limit brings a warning but the load still succeeds.
        const int32_t Length = (End > 0 ? End : R.Channel->FileLength()) - Start;
        if (Length > SampleBufferLimit) {
          ShowMainMessage(FormatLangStr(12, TitleFileName(Caption), SampleBufferLimit / 1000), 3000);
          FHost.UpdateScreen();
        }
      }
      Result = true;
    } catch (Exception& E) {
      LogMessage("Sampler load failed: " + E.Message());
      ShowMainMessage(FormatLangStr(9, TitleFileName(Path)), 3000);
    }
    // Reached after success and after a failure handled above, so the drive isn't left held for
    // this pad.
    FHost.ReleaseCDDrive(Line, 0);
    if (OpenNow) {
      // A pad that may not sound yet stays loaded but closed; StartSamplerEngine has it opened
      // once a route is chosen.
      if (!R.Channel->IsEmpty() && SamplerMaySound()) {
        Screen->SetCursor(crHourGlass);
        try {
          R.Channel->Open();
        } catch (Exception& E) {
          // An open that fails is logged and leaves Result alone: the return value tells whether
          // the file was loaded, not whether its channel is open.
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

// Starts the opening of the pads from pad 0. It returns at once; the hourglass set here stays
// until SampleTimerTick has handled the last pad.
void TSamplerPads::StartSamplerEngine() {
  if (FEngine->GetOpened() && FSampleTimer) {
    FWindow.SetLampGlyph(Lamp(), 1, false, true);
    FSampleTimer->SetTag(0);
    FSampleTimer->SetEnabled(true);
    Screen->SetCursor(crHourGlass);
  } else {
    ShowSamplerIdle();
  }
}

void TSamplerPads::SampleTimerTick() {
  // Opening a pad keeps the messages going: a tick that arrives meanwhile waits.
  if (FTimerRunning++ != 0 || !FSampleTimer) {
    --FTimerRunning;
    return;
  }
  // The clamp keeps the index valid whatever the Tag holds.
  const int32_t Pad = std::clamp(int32_t(FSampleTimer->Tag()), 0, SamplerPadCount - 1);
  TSamplerPadRec& R = FPads[Pad];
  if (R.Channel) {
    try {
      R.Channel->Open();
    } catch (Exception& E) {
      LogMessage("Sampler open failed: " + E.Message());
    }
    // The button follows whether the pad has a file, even if opening it has just failed.
    if (R.Button) R.Button->SetEnabled(!R.Channel->IsEmpty());
    if (R.Restart) {
      // Cleared before the trigger so that the pad is started again once and not on a later round.
      R.Restart = 0;
      if (R.Button) TriggerSamplerPad(R.Button, false);
    }
  }
  // With nine pads the round ends at Tag 8, and the Tag returns to 0 for the next one.
  if (Pad + 1 >= SamplerPadCount) {
    FSampleTimer->SetEnabled(false);
    FSampleTimer->SetTag(0);
    ShowSamplerIdle();
    Screen->SetCursor(crDefault);
  } else {
    // Reached after a failed open as well, so one bad sample doesn't hold up the pads after it.
    FSampleTimer->SetTag(Pad + 1);
  }
  --FTimerRunning;
}

// Stops and closes every pad, its button disabled and up.
void TSamplerPads::CloseAllPads() {
  // File names, ranges and cues are left in place, which lets the sample timer open the same
  // samples again on another device.
  for (TSamplerPadRec& R : FPads) {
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

// Works in two ways. On a device of its own the sampler accepts target 0 only, and the route
// buttons are switched off. On a device shared with a player, the engine moves to that player's
// device and the button shows the route. Either way the pads are closed before the engine's device
// is opened and then opened again one by one.
void TSamplerPads::SetSamplerRouting(int32_t Target, bool Report) {
  TMMBitmapButton *A = FRouteA, *B = FRouteB;
  if (!A || !B) return;
  // A copy, because OpenEngineDevice takes the device by reference; it is written back to the
  // settings below.
  int32_t Own = AppSettings.DevSampler;
  if (!SamplerShared()) {
    if (Target != 0) return;
    FWindow.SetLampGlyph(Lamp(), 1, false, true);
    for (TMMBitmapButton* Btn : {A, B}) {
      Btn->SetEnabled(false);
      Btn->SetDown(false);
      Btn->SetShowHint(false);
      Btn->Invalidate();
    }
    // An engine already open on the right device is left alone, so the pads aren't closed for
    // nothing.
    if (FEngine->DeviceID() != Own || !FEngine->GetOpened()) {
      CloseAllPads();
      FHost.OpenEngineDevice(FEngine, Own, Report, true);
      AppSettings.DevSampler = Own;
    }
    StartSamplerEngine();
    return;
  }
  const bool ToB = Target == 2;
  // On a shared device any target but 2 leads to A, so 0 and 1 do the same. A route whose button
  // is already down needs no change.
  if (Target < 0 || Target > 2 || (ToB ? B->Down() : A->Down())) return;
  // No tick may open a pad while the pads are closed and the device changes; StartSamplerEngine
  // starts the timer again.
  if (FSampleTimer) FSampleTimer->SetEnabled(false);
  FWindow.SetLampGlyph(Lamp(), 1, false, true);
  for (TMMBitmapButton* Btn : {A, B}) {
    Btn->SetEnabled(true);
    Btn->SetParentShowHint(true);
  }
  (ToB ? A : B)->SetDown(false);
  CloseAllPads();
  // A local copy, so whatever the call writes into it doesn't alter the players' device settings.
  int32_t Device = ToB ? AppSettings.DevPlayerB : AppSettings.DevPlayerA;
  FHost.OpenEngineDevice(FEngine, Device, !Report, true);
  (ToB ? B : A)->SetDown(true);
  // The route button is already down here, as a pad restarted by the timer is refused by
  // SamplerMaySound otherwise.
  StartSamplerEngine();
}

void TSamplerPads::RouteButtonClick(TObject* Sender) {
  auto* B = dynamic_cast<TMMBitmapButton*>(Sender);
  // While the timer is still opening pads a press is ignored, so one change of route finishes
  // before the next begins.
  if (!B || !B->Enabled() || (FSampleTimer && FSampleTimer->Enabled())) return;
  // Tag 11 gives route 1 (A) and Tag 12 gives route 2 (B).
  SetSamplerRouting(ComponentTag(B) - 10, false);
}

// ---------------------------------------------------------------------------------
// Playing.

bool TSamplerPads::StopAllSamplerPads() {
  bool Any = false;
  for (TSamplerPadRec& R : FPads)
    if (R.Channel && R.Channel->Playing()) {
      Any = true;
      R.Channel->Stop();
    }
  return Any;
}

bool TSamplerPads::SamplerPadsPlaying() {
  for (TSamplerPadRec& R : FPads)
    if (R.Channel && R.Channel->Playing()) return true;
  return false;
}

// A click on a silent pad plays it. On a playing pad it stops, or in scratch mode jumps back to
// the start, unless ForceStop is set.
void TSamplerPads::TriggerSamplerPad(TObject* Sender, bool ForceStop) {
  auto* Button = dynamic_cast<TMMBitmapButton*>(Sender);
  // The destructor calls LeaveHandler on every way out, the early returns included, to match the
  // EnterHandler below.
  struct TCount {
    TWindowPort& W;
    ~TCount() { W.LeaveHandler(); }
  } Count{FWindow};
  // EnterHandler has to stand first: the other tests could cut the condition short, and
  // LeaveHandler would then run without its partner. A count other than 1 means a handler is
  // already running, and the click is dropped.
  if (FWindow.EnterHandler() != 1 || !Button || !SamplerMaySound()) return;
  const int32_t Pad = ComponentTag(Button);
  if (Pad < 0 || Pad >= SamplerPadCount) return;
  TSamplerPadRec& R = FPads[Pad];
  if (!R.Channel || R.Channel->IsEmpty() || !FEngine->GetOpened()) return;
  try {
    if (R.Channel->Playing()) {
      // Read from the keyboard anew, since the user can switch Scroll Lock without the menu.
      FScratchMode = ScrollLockOn();
      if (FScratchMode && !ForceStop)
        R.Channel->SetChannelPosition(0);
      else
        R.Channel->Stop();
    } else {
      // In single play the other pads fall silent before this one starts.
      if (FSinglePlay) StopAllSamplerPads();
      R.Channel->Play();
    }
  } catch (Exception& E) {
    LogMessage("Sampler start failed: " + E.Message());
    ShowMainMessage(FormatLangStr(11, TitleFileName(R.Channel->FileName())), 0);
  }
  // Taken from the channel and not assumed, so the button comes up again when Play has failed.
  Button->SetDown(R.Channel->Playing());
  Button->Invalidate();
  // The editor counts its slots from 1, so pad 0 is slot 1.
  UpdateEditorSlot(Pad + 1);
}

void TSamplerPads::PlayEnd(TObject* Sender) {
  auto* C = dynamic_cast<TComponent*>(Sender);
  if (!C || C->Tag() < 0 || C->Tag() >= SamplerPadCount) return;
  if (TMMBitmapButton* B = FPads[C->Tag()].Button) {
    B->SetDown(false);
    B->Invalidate();
  }
}

void TSamplerPads::SetScratchMode(bool On) {
  FScratchMode = On;
  // A key press flips the lock, so it is sent only when the state differs; pressing and releasing
  // it makes one full keystroke.
  if (ScrollLockOn() != On) {
    keybd_event(VK_SCROLL, ScrollLockScan, KEYEVENTF_EXTENDEDKEY, 0);
    keybd_event(VK_SCROLL, ScrollLockScan, KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP, 0);
  }
  ShowSamplerIdle();
}

void TSamplerPads::SetSinglePlay(bool On) {
  FSinglePlay = On;
  if (auto* M = dynamic_cast<TMenuItem*>(Find("menSamplerSinglePlay"))) M->SetChecked(On);
}

// ---------------------------------------------------------------------------------
// The pads as the command server and the remote units use them.

bool TSamplerPads::PadLoaded(int32_t Pad) { return Holds(Pad); }

bool TSamplerPads::PadPlaying(int32_t Pad) { return Holds(Pad) && FPads[Pad].Channel->Playing(); }

// Unlike a click this doesn't toggle, doesn't stop the other pads in single play, and logs a
// failure without a message box.
void TSamplerPads::PadPlay(int32_t Pad) {
  if (!Holds(Pad) || !SamplerMaySound()) return;
  TSamplerPadRec& R = FPads[Pad];
  try {
    R.Channel->Play();
  } catch (Exception& E) {
    LogMessage("Sampler start failed: " + E.Message());
  }
  if (R.Button) R.Button->SetDown(R.Channel->Playing());
}

void TSamplerPads::PadStop(int32_t Pad) {
  if (Pad < 0 || Pad >= SamplerPadCount || !FPads[Pad].Channel) return;
  FPads[Pad].Channel->Stop();
  if (FPads[Pad].Button) FPads[Pad].Button->SetDown(false);
}

void TSamplerPads::PadSetPosition(int32_t Pad, int32_t Ms) {
  // A negative position counts as the start.
  if (Holds(Pad)) FPads[Pad].Channel->SetChannelPosition(std::max(Ms, 0));
}

bool TSamplerPads::PadLooping(int32_t Pad) { return Holds(Pad) && FPads[Pad].Channel->GetLooping(); }

void TSamplerPads::SetPadLooping(int32_t Pad, bool Value) {
  if (Pad >= 0 && Pad < SamplerPadCount && FPads[Pad].Channel) FPads[Pad].Channel->SetLooping(Value);
}

void TSamplerPads::SetPadButtonDown(int32_t Pad, bool Down) {
  if (Pad >= 0 && Pad < SamplerPadCount && FPads[Pad].Button) FPads[Pad].Button->SetDown(Down);
}

TSamplerPadInfo TSamplerPads::PadInfo(int32_t Pad) {
  TSamplerPadInfo Info;
  if (!Holds(Pad)) return Info;
  const TSamplerPadRec& R = FPads[Pad];
  TVIRurerFXChannel* C = R.Channel;
  Info.FileName = C->FileName();
  Info.Looping = C->GetLooping();
  Info.Pitch = C->Pitch();
  Info.StartPos = C->RangeStart();
  // Undoes SamplerRangeLength: start 2000 and length 3000 give 5000, while a negative length stays
  // -1 for "to the file's end".
  Info.EndPos = C->RangeLength() < 0 ? -1 : C->RangeStart() + C->RangeLength();
  Info.FadeIn = C->LoopStart();
  Info.FadeOut = C->LoopEnd();
  Info.Volume = R.Volume;
  Info.Panning = R.Panning;
  Info.Cues = R.Cues;
  return Info;
}

std::vector<TVIRurerFXChannel*> TSamplerPads::Channels() {
  std::vector<TVIRurerFXChannel*> R;
  for (TSamplerPadRec& P : FPads)
    if (P.Channel) R.push_back(P.Channel);
  return R;
}

// ---------------------------------------------------------------------------------
// Volume, panning and pitch.

void TSamplerPads::ApplySamplerVolume(int32_t Pad) {
  TMMBitmapSlider* Volume = Slider("SampleVolume");
  TMMBitmapSlider* Panning = Slider("SamplePanning");
  if (!Volume) return;
  if (auto* V2 = Slider("SampleVolume2")) {
    TNotifyEvent Keep = V2->OnChange;
    // The handler is taken off while the second slider follows, or the change would come back
    // through VolumeChange into this method.
    V2->OnChange = TNotifyEvent();
    V2->SetPosition(Volume->Position());
    V2->OnChange = Keep;
  }
  FWindow.ShowDBLabels(dynamic_cast<TMMBitmapLabel*>(Find("labelVolumeIntSampler")),
                       dynamic_cast<TMMBitmapLabel*>(Find("labelVolumeFloatSampler")),
                       ValueToDB(Volume->Position(), VolumeFull));
  for (int32_t K = 0; K < SamplerPadCount; ++K) {
    // A negative Pad means all pads; otherwise the others are skipped.
    if (Pad >= 0 && K != Pad) continue;
    TSamplerPadRec& R = FPads[K];
    if (!R.Channel) continue;
    R.Channel->SetVolume(SamplerChannelVolume(Volume->Position(), R.Volume));
    // The sampler's and the pad's panning add up and are then limited: 8000 and 5000 make 13000,
    // which becomes 10000.
    R.Channel->SetPanning(LimitLong((Panning ? Panning->Position() : 0) + R.Panning, -10000, 10000));
  }
}

void TSamplerPads::VolumeChange(TObject* Sender) {
  auto* S = dynamic_cast<TMMBitmapSlider*>(Sender);
  TMMBitmapSlider* Main = Slider("SampleVolume");
  // When the second slider was moved, its position goes to the main one first, because
  // ApplySamplerVolume reads the main slider alone.
  if (S && Main && S != Main) {
    TNotifyEvent Keep = Main->OnChange;
    Main->OnChange = TNotifyEvent();
    Main->SetPosition(S->Position());
    Main->OnChange = Keep;
  }
  ApplySamplerVolume(-1);
}

void TSamplerPads::PitchChange() {
  // Slider steps are tenths, so 15 sets 1.5. This is set on the engine, while a pad's own pitch is
  // set on its channel.
  if (auto* S = Slider("SamplePitch")) FEngine->SetPitch(S->Position() * 0.1);
}

// ---------------------------------------------------------------------------------
// Dragging onto the pads.

// The button a drag over the pad field points at: the sender itself, else the pad
// field's button under the point (disabled ones too).
TMMBitmapButton* TSamplerPads::DragTarget(TObject* Sender, int32_t X, int32_t Y) {
  if (auto* B = dynamic_cast<TMMBitmapButton*>(Sender)) return B;
  auto* Ctl = dynamic_cast<TControl*>(Sender);
  if (!Ctl) return nullptr;
  // Screen coordinates are the common ground between the sender's point and each button's own
  // client area.
  const TPoint P = Ctl->ClientToScreen(TPoint{X, Y});
  TForm* W = FHost.Window();
  for (int32_t K = 0; K < W->ComponentCount(); ++K) {
    auto* B = dynamic_cast<TMMBitmapButton*>(W->Components(K));
    // Only buttons that share the sender's parent count, which rules out those on other panels.
    if (!B || !B->Parent() || B->Parent() != Ctl->Parent()) continue;
    const TPoint Q = B->ScreenToClient(P);
    if (Q.x >= 0 && Q.y >= 0 && Q.x < B->Width() && Q.y < B->Height()) return B;
  }
  return nullptr;
}

bool TSamplerPads::AcceptedSource(TObject* Source) {
  if (auto* L = dynamic_cast<TMMListBox*>(Source)) {
    const int32_t N = L->SelCount();
    // A negative count comes from a list without multiple selection; there a current item is
    // enough.
    return N == 1 || (N < 0 && L->ItemIndex() >= 0);
  }
  return LoopRecorderView && LoopRecorderView(Source);
}

void TSamplerPads::DragOver(TObject* Sender, TObject* Source, int32_t X, int32_t Y, bool& Accept) {
  Accept = false;
  if (!AcceptedSource(Source)) return;
  TMMBitmapButton* Target = DragTarget(Sender, X, Y);
  // Work is done only when the pointer reaches another button, so moving within one doesn't
  // repaint it.
  if (Target != FDropHighlight) {
    if (FDropHighlight) {
      // The button left behind gets back the look its pad calls for: down if playing, enabled if
      // loaded.
      TSamplerPadRec& R = FPads[std::clamp(ComponentTag(FDropHighlight), 0, SamplerPadCount - 1)];
      FDropHighlight->SetDown(R.Channel && R.Channel->Playing());
      FDropHighlight->SetEnabled(R.Channel && !R.Channel->IsEmpty());
      FDropHighlight->Invalidate();
    }
    FDropHighlight = nullptr;
    // Tags from 0 to 9 pass, which keeps the route buttons, 11 and 12, from being lit as pads.
    if (Target && ComponentTag(Target) >= 0 && ComponentTag(Target) < 10) {
      Target->SetDown(true);
      // An empty pad's button is disabled, so it is enabled for the highlight; DragDrop or the
      // next change of target sets it right.
      Target->SetEnabled(true);
      Target->Invalidate();
      FDropHighlight = Target;
    }
  }
  if (auto* S = dynamic_cast<TControl*>(Source)) S->SetDragCursor(TCursor(1));
  Accept = FDropHighlight != nullptr;
}

void TSamplerPads::DragDrop(TObject* Source) {
  // The drop goes to the button DragOver lit, not to the control that received it.
  if (!FDropHighlight || !AcceptedSource(Source)) return;
  TMMBitmapButton* B = FDropHighlight;
  const int32_t Pad = ComponentTag(B);
  B->SetDown(false);
  FWindow.SetLampGlyph(Lamp(), 1, false, true);
  std::string Line;
  if (auto* L = dynamic_cast<TMMListBox*>(Source)) {
    const int32_t I = L->ItemIndex();
    if (I >= 0 && I < L->Items()->Count()) Line = L->Items()->Strings(I);
  } else if (LoopRecorderFile) {
    const std::string File = LoopRecorderFile(Source);
    if (!File.empty()) Line = MakeListLine(File);
  }
  if (!Line.empty())
    LoadSamplerPad(Pad, Line, true, true);
  else {
    // Nothing to load: the highlight had enabled the button, so it returns to what the pad holds.
    B->SetEnabled(Holds(Pad));
    ShowSamplerIdle();
  }
  FDropHighlight = nullptr;
}

// ---------------------------------------------------------------------------------
// The pad menu.

void TSamplerPads::OpenPopup(TObject* Sender, int32_t X, int32_t Y) {
  auto* B = dynamic_cast<TMMBitmapButton*>(Sender);
  if (!B || !Popup) return;
  const TPoint P = B->ClientToScreen(TPoint{X, Y});
  // Must be set before the menu opens, because PopupPopup learns the pad from it.
  Popup->SetPopupComponent(B);
  Popup->Popup(P.x, P.y);
}

void TSamplerPads::PopupPopup() {
  TComponent* C = Popup ? Popup->PopupComponent() : nullptr;
  if (!C) return;
  FHost.PreparePopup(Popup);
  // Remembered for the menu's click handlers, which act on this pad after the menu has closed.
  FPopupPad = std::clamp(int32_t(C->Tag()), 0, SamplerPadCount - 1);
  TSamplerPadRec& R = FPads[FPopupPad];
  const bool Loaded = Holds(FPopupPad);
  bool Any = false;
  for (int32_t K = 0; K < SamplerPadCount; ++K) Any = Any || Holds(K);
  const std::string File = Loaded ? R.Channel->FileName() : "";
  auto Item = [&](const char* Name) { return dynamic_cast<TMenuItem*>(Find(Name)); };
  auto Set = [&](const char* Name, bool Enabled) {
    if (TMenuItem* M = Item(Name)) M->SetEnabled(Enabled);
  };
  // One item both starts and stops the pad, so its caption depends on whether the pad is playing.
  if (TMenuItem* M = Item("menSamplePlay")) M->SetCaption(LoadLangStr(Loaded && R.Channel->Playing() ? 4040 : 4039));
  Set("menSamplePlay", Loaded);
  if (TMenuItem* M = Item("menSampleLoop")) M->SetChecked(R.Channel && R.Channel->GetLooping());
  Set("menSampleLoad", true);
  Set("menSampleRemove", Loaded);
  Set("menSampleClear", Any);
  Set("menSampleInfo", Loaded && FHost.HasRight(RightInfo));
  // CD tracks and WMA files aren't offered for editing, whatever the user's rights.
  Set("menSampleEdit", Loaded && !IsCDAFile(File) && !IsWMAFile(File) && FHost.HasRight(RightEdit));
  auto* Load = dynamic_cast<TControl*>(Find("btnSampleLoad"));
  Set("menSampler", Load && Load->Enabled());
  if (TMenuItem* M = Item("menSamplerSinglePlay")) M->SetChecked(FSinglePlay);
  FScratchMode = ScrollLockOn();
  if (TMenuItem* M = Item("menSamplerScratchMode")) M->SetChecked(FScratchMode);
  // The separator above the modes shows with the editor's item or with the modes.
  if (TMenuItem* M = Item("menSampleN2")) {
    auto Shows = [&](const char* Name) {
      TMenuItem* I = Item(Name);
      return I && I->Visible() && !MenuItemCollapsed(I);
    };
    M->SetVisible(Shows("menSampleEdit") || Shows("menSamplerSinglePlay"));
  }
}

void TSamplerPads::LoadFromDialog(int32_t Pad) {
  if (!FHost.HasRight(RightLoad)) return;
  FHost.UpdateScreen();
  const std::string Line = SelectSampleFile();
  if (Line.empty()) return;
  // The hourglass is set after the dialog has closed, for the load alone.
  Screen->SetCursor(crHourGlass);
  LoadSamplerPad(Pad, Line, true, true);
  Screen->SetCursor(crDefault);
}

// ---------------------------------------------------------------------------------
// The sample editor.

void TSamplerPads::OpenSampleEditor() {
  if (!MakeSampleEditor) return;
  Screen->SetCursor(crHourGlass);
  TForm* E = nullptr;
  try {
    E = MakeSampleEditor();
  } catch (Exception& Error) {
    LogMessage("Sample editor: " + Error.Message());
  }
  Screen->SetCursor(crDefault);
  if (!E) return;
  // Set only while the editor is shown; EditorOpen and UpdateEditorSlot depend on it.
  FEditor = E;
  TForm* W = FHost.Window();
  // The bottom edges line up and the editor is centred across: a window at left 100, 800 wide,
  // puts an editor 600 wide at 200.
  E->SetTop(W->Top() + W->Height() - E->Height());
  E->SetLeft(W->Left() + (W->Width() - E->Width()) / 2);
  try {
    E->ShowModal();
  } catch (Exception& Error) {
    LogMessage("Sample editor: " + Error.Message());
  }
  // Cleared before the form is freed so that UpdateEditorSlot can't reach an editor that is gone.
  // An exception from ShowModal is caught above, so this is reached then too.
  FEditor = nullptr;
  E->Free();
}

void TSamplerPads::UpdateEditorSlot(int32_t Slot) {
  if (FEditor && EditorSlotChanged) EditorSlotChanged(Slot);
}

// ---------------------------------------------------------------------------------
// Settings.

int32_t TSamplerPads::ApplySettings() {
  TAppSettings& S = AppSettings;
  auto Put = [&](const char* Name, int32_t Position) {
    // A stored value outside the slider's range is brought to its nearest end.
    if (TMMBitmapSlider* Sl = Slider(Name)) Sl->SetPosition(std::clamp(Position, Sl->MinValue(), Sl->MaxValue()));
  };
  Put("SampleVolume", S.SamplerVolume);
  Put("SamplePanning", S.SamplerPanning);
  Put("SamplePitch", S.SamplerPitch);
  // Hands the pitch to the engine directly, whether or not the slider reported a change.
  PitchChange();
  SetSinglePlay(S.SamplerSinglePlay);
  SetScratchMode(S.SamplerScratchMode);
  int32_t Missing = 0;
  const std::vector<std::string> Lines = LoadSamplerPads(Missing);
  for (int32_t N = 0; N < SamplerPadCount && N < int32_t(Lines.size()); ++N) {
    if (Lines[size_t(N)].empty()) continue;
    // No length warning and no opening here; the pads open when the engine starts. Looping is set
    // after the load because ClearSamplerPad, called inside it, switches it off.
    if (LoadSamplerPad(N, Lines[size_t(N)], false, false)) SetPadLooping(N, S.Pads[N].Loop);
  }
  return Missing;
}

void TSamplerPads::CollectSettings() {
  TAppSettings& S = AppSettings;
  auto Get = [&](const char* Name) {
    TMMBitmapSlider* Sl = Slider(Name);
    return Sl ? Sl->Position() : 0;
  };
  S.SamplerVolume = Get("SampleVolume");
  S.SamplerPanning = Get("SamplePanning");
  S.SamplerPitch = Get("SamplePitch");
  S.SamplerMonitor = MonitorOn != 0;
  S.SamplerSinglePlay = FSinglePlay;
  S.SamplerScratchMode = FScratchMode;
  S.SamplerPlayer = RoutingTarget();
  for (int32_t N = 0; N < SamplerPadCount; ++N) {
    const TSamplerPadInfo Info = PadInfo(N);
    TPadSettings& Pad = S.Pads[N];
    // Starts from defaults so that a pad emptied since the last save doesn't keep its old entry.
    Pad = TPadSettings();
    if (Info.FileName.empty()) continue;
    Pad.File = Info.FileName;
    Pad.Loop = Info.Looping;
    Pad.Volume = Info.Volume;
    Pad.Panning = Info.Panning;
    // Back to tenths, 2.5 becoming 25. Rounding matters because tenths aren't exact in binary, and
    // cutting off could lose a step.
    Pad.Pitch = int32_t(std::lround(Info.Pitch * 10));
    Pad.StartPos = Info.StartPos;
    Pad.EndPos = Info.EndPos;
    Pad.FadeIn = Info.FadeIn;
    Pad.FadeOut = Info.FadeOut;
    Pad.CuePoints = CuesToText(Info.Cues);
  }
}
