// The monitor (pre-listen) player and its strips under the lists.
#include "MonitorPlayer.h"

#include <algorithm>
#include <cstdlib>

#include "MainRules.h"
#include "controls/MMBmpBtn.h"
#include "controls/MMBmpLED.h"
#include "controls/MMCtrl.h"
#include "displays/MMLevel.h"
#include "engine/MMEngine.h"
#include "rtl/SysUtils.h"
#include "titles/Localize.h"
#include "titles/Settings.h"
#include "titles/TitleInfo.h"

namespace {

void MonitorShow(TControl* C, bool V) {
  if (C) C->SetVisible(V);
}
void MonitorEnable(TControl* C, bool V) {
  if (C) C->SetEnabled(V);
}

// The strip at rest: slider and time hidden, stop disabled, play enabled, the level bar
// cleared and hidden with its image.
void MonitorStripIdle(const TMonitorStrip& S) {
  MonitorShow(S.Slider, false);
  MonitorShow(S.Min, false);
  MonitorShow(S.Sec, false);
  MonitorEnable(S.Stop, false);
  MonitorEnable(S.Play, true);
  if (S.Level) {
    S.Level->ResetData();
    S.Level->SetVisible(false);
    S.Level->Repaint();
  }
  if (S.LevelImage) {
    S.LevelImage->SetVisible(false);
    S.LevelImage->Repaint();
  }
}

// The minutes and seconds of a position on the strip.
void MonitorShowTime(const TMonitorStrip& S, int32_t Ms) {
  if (S.Min) S.Min->SetCaption(MsToMinSecText(Ms, 1, true));
  if (S.Sec) S.Sec->SetCaption(MsToMinSecText(Ms, 2, true));
}

// A sender that is no component gives -1, which Strip answers with an empty strip.
int32_t MonitorStripTag(TObject* Sender) {
  auto* C = dynamic_cast<TComponent*>(Sender);
  return C ? int32_t(C->Tag()) : -1;
}

}  // namespace

// The parts are looked up by name at each call, list 0 finding btnPlayMonitor1 and so on. A list
// out of range, such as the idle Row of -1, gives a strip of nulls, so callers test the part they
// use.
TMonitorStrip TMonitorPlayer::Strip(int32_t List) {
  TMonitorStrip S;
  if (List < 0 || List >= MonitorStripCount) return S;
  const std::string N = std::to_string(List + 1);
  auto Find = [&](const char* Name) { return FWindow.MainComponent(Name + N); };
  S.Prev = dynamic_cast<TMMBitmapButton*>(Find("btnPrevMonitor"));
  S.Play = dynamic_cast<TMMBitmapButton*>(Find("btnPlayMonitor"));
  S.Stop = dynamic_cast<TMMBitmapButton*>(Find("btnStopMonitor"));
  S.Next = dynamic_cast<TMMBitmapButton*>(Find("btnNextMonitor"));
  S.Slider = dynamic_cast<TMMBitmapSlider*>(Find("PosSliderMonitor"));
  S.Min = dynamic_cast<TControl*>(Find("labelMinMonitor"));
  S.Col = dynamic_cast<TControl*>(Find("labelColMonitor"));
  S.Sec = dynamic_cast<TControl*>(Find("labelSecMonitor"));
  S.LevelImage = dynamic_cast<TControl*>(Find("imgMonitorLevel"));
  S.Level = dynamic_cast<TMMLevel*>(Find("LevelMonitor"));
  return S;
}

void TMonitorPlayer::Bind(TVIRurerFileChannel* AChannel, TVIRurerEngine* Engine) {
  Channel = AChannel;
  if (Channel) {
    Channel->SetEngine(Engine);
    // A neutral gain until Start works out the one for its title.
    Channel->SetNormalizeGain(1.0);
    Channel->SetPreAmp(16384);
    Channel->SetUseTempo(false);
    Channel->SetUseSeek(false);
    // A title that runs out takes the same path as the stop button, so strip, highlight and drive
    // are given back either way.
    Channel->OnPlayEnd = TNotifyEvent(this, &TMonitorPlayer::StopClick);
  }
  for (int32_t List = 0; List < MonitorStripCount; ++List) {
    const TMonitorStrip S = Strip(List);
    // The tag is how PlaySelected and StepEntry learn which list a button belongs to.
    for (TControl* C : std::initializer_list<TControl*>{S.Prev, S.Play, S.Stop, S.Next, S.Slider, S.Min, S.Col, S.Sec,
                                                        S.LevelImage, S.Level})
      if (C) C->SetTag(List);
    if (S.Col) S.Col->SetCaption(":");
    if (S.Min) S.Min->SetCaption("00");
    if (S.Sec) S.Sec->SetCaption("00");
    MonitorStripIdle(S);
    if (S.Play) S.Play->OnClick = TNotifyEvent(this, &TMonitorPlayer::PlaySelected);
    if (S.Prev) S.Prev->OnClick = TNotifyEvent(this, &TMonitorPlayer::PrevClick);
    if (S.Next) S.Next->OnClick = TNotifyEvent(this, &TMonitorPlayer::NextClick);
    // The time read-out stops the monitor as the stop button does.
    for (TControl* C : std::initializer_list<TControl*>{S.Stop, S.Min, S.Col, S.Sec})
      if (C) C->OnClick = TNotifyEvent(this, &TMonitorPlayer::StopClick);
    if (S.Slider) {
      S.Slider->OnTrack = TNotifyEvent(this, &TMonitorPlayer::SliderTrack);
      S.Slider->OnTrackEnd = TNotifyEvent(this, &TMonitorPlayer::SliderSeek);
    }
  }
}

bool TMonitorPlayer::Playing() { return State.Row >= 0 && Channel && Channel->GetPlaying(); }

// The test of Row matters at rest: State then holds -1 and -1, which a query for list -1, entry -1
// would otherwise match.
bool TMonitorPlayer::PlaysEntry(int32_t List, int32_t Index) {
  return State.Row >= 0 && State.Row == List && State.ListIndex == Index;
}

// Compares the line's text only, so the same line in another list matches too.
bool TMonitorPlayer::PlaysLine(const std::string& Line) {
  return State.Row >= 0 && !State.FileName.empty() && State.FileName == Line;
}

// Media check, drive claim, loading and playing follow in that order, and State is filled in only
// once the channel plays. Failures after the drive claim go through the catch block, which undoes
// the steps by hand.
bool TMonitorPlayer::Start(int32_t List, int32_t Index) {
  TStrings* L = FHost.GetListBox(List);
  if (!L || !Channel || List >= MonitorStripCount || Index < 0 || Index >= L->Count()) return false;
  // Comes after the argument checks, so a bad index leaves the current title playing, while a
  // failure further down leaves the monitor silent.
  Stop();
  // Keeps State.Loaded true until Start is left, by whichever return.
  struct TLoading {
    bool& Flag;
    explicit TLoading(bool& F) : Flag(F) { Flag = true; }
    ~TLoading() { Flag = false; }
  } Loading(State.Loaded);
  if (!FHost.CheckListEntryMedia(List, Index, true)) return false;
  const std::string Line = L->Strings(Index);
  TAudioFileInfo Info;
  ListLineToFileInfo(Line, Info);
  if (!FHost.AcquireCDDrive(Line, 0, true)) {
    // The deck's list shows the drive's titles as they are now.
    if (List <= 2) FHost.RefreshList(List);
    return false;
  }
  const TMonitorStrip S = Strip(List);
  const std::string Path = NativeListPath(Info.FileName);
  try {
    // A CD track skips the file test. A path that is neither is not handed to the channel, which
    // then stays empty and ends in the throw below.
    if (IsCDAFile(Info.FileName) || IsRegularFile(Path)) Channel->SetFileName(Path);
    if (!Channel->IsEmpty()) {
      // Set before the refresh, so that the list is redrawn with the new highlight.
      HighLight[List] = Index;
      FHost.RefreshList(List);
      Channel->SetNormalizeGain(NormalizationGain(Info.PeakLevel, Info.AverageLevel, AppSettings.UseNormalization,
                                                  AppSettings.MinRmsPeak, AppSettings.MaxRmsPeak));
      Channel->Play();
    }
    // Brings an empty channel and a title that did not start to the same cleanup as a thrown
    // error.
    if (Channel->IsEmpty() || !Channel->GetPlaying()) throw Exception("The monitor does not play");
    if (S.Slider) {
      // A length of 0 still gives the slider a range of 0 to 1.
      S.Slider->SetRange(0, std::max(Channel->GetRangeLength(), 1));
      S.Slider->SetPosition(Channel->GetPositionTime());
      S.Slider->SetVisible(true);
    }
    MonitorShowTime(S, 0);
    MonitorShow(S.Min, true);
    MonitorShow(S.Sec, true);
    MonitorEnable(S.Stop, true);
    MonitorEnable(S.Play, false);
    // The ripper list's strip has no level bar while the ripper writes.
    const bool Writer = List == 2 && FHost.RipperWrites();
    MonitorShow(S.LevelImage, !Writer);
    MonitorShow(S.Level, !Writer);
    State.Row = List;
    State.ListIndex = Index;
    State.FileName = Line;
    State.SliderDragging = false;
    // Handed to the display thread last, when the bar is shown and the title plays.
    FLevel = S.Level;
    return true;
  } catch (Exception&) {
    // Stop would not help here: Row is still -1 while loading, and Stop returns at once on that.
    MonitorStripIdle(S);
    HighLight[List] = -1;
    FHost.RefreshList(List);
    FHost.ReleaseCDDrive(Line, 0);
    State.Row = State.ListIndex = -1;
    State.FileName.clear();
    Channel->SetFileName("");
    ShowMainMessage(FormatLangStr(9, TitleFileName(Info.FileName)), 0);
    return false;
  }
}

void TMonitorPlayer::Stop() {
  // Makes a repeated stop harmless, for instance a button click after the title has ended.
  if (State.Row < 0) return;
  const int32_t List = State.Row;
  // Cleared before the strip goes idle, so that later level steps find no bar to update.
  FLevel = nullptr;
  MonitorStripIdle(Strip(List));
  HighLight[List] = -1;
  FHost.RefreshList(List);
  // Needs the line in State.FileName, so it has to precede the clearing below.
  FHost.ReleaseCDDrive(State.FileName, 0);
  // State is at rest before the channel is stopped; should that raise OnPlayEnd, the nested Stop
  // returns at its first test.
  State.Row = State.ListIndex = -1;
  State.FileName.clear();
  State.SliderDragging = false;
  if (Channel) {
    Channel->Stop();
    Channel->Release();
    Channel->SetFileName("");
  }
  FlushPendingTagWrites();
}

void TMonitorPlayer::PlaySelected(TObject* Sender) {
  const int32_t List = MonitorStripTag(Sender);
  TStrings* L = FHost.GetListBox(List);
  if (!L || L->Count() == 0) return;
  const int32_t Current = FHost.ListSelectedIndex(List);
  // Without a selection nothing starts and a playing title goes on.
  if (Current >= 0) Start(List, Current);
}

// Counts from the selected entry, not the playing one: with entry 2 playing and entry 7 selected,
// a step of 1 starts entry 8. The selection follows only if that entry plays, and there is no wrap
// at either end.
void TMonitorPlayer::StepEntry(TObject* Sender, int32_t Step) {
  const int32_t List = MonitorStripTag(Sender);
  if (!Playing() || State.Row != List) return;
  TStrings* L = FHost.GetListBox(List);
  const int32_t I = FHost.ListSelectedIndex(List) + Step;
  if (L && I >= 0 && I < L->Count() && Start(List, I)) FHost.SelectListItem(List, I);
}

void TMonitorPlayer::SliderTrack(TObject* Sender) {
  if (!Playing()) return;
  // Holds DisplayStep off, which would otherwise pull the slider back to the playing position.
  State.SliderDragging = true;
  if (auto* Slider = dynamic_cast<TMMBitmapSlider*>(Sender)) MonitorShowTime(Strip(State.Row), Slider->Position());
}

void TMonitorPlayer::SliderTrackEnd() {
  // Seeks only after SliderTrack has marked a drag, whether by mouse or through PositionStep.
  if (!Playing() || !State.SliderDragging) return;
  const TMonitorStrip S = Strip(State.Row);
  if (S.Slider) {
    Channel->Seek(S.Slider->Position());
    MonitorShowTime(S, S.Slider->Position());
  }
  // Cleared after the seek, so that the display resumes from the new position.
  State.SliderDragging = false;
}

void TMonitorPlayer::PositionStep(int32_t Direction) {
  TMMBitmapSlider* S = Strip(State.Row).Slider;
  if (!S) return;
  // Positions are in milliseconds. On a slider from 0 to 180000, a step forward from 168000 gives
  // 173000 and is held at 170000, 10 s before the end; a step back from 3000 gives -2000 and is
  // raised to 0.
  int32_t Pos = S->Position() + Direction * 5000;
  if (S->MaxValue() > 10000) Pos = std::min(Pos, S->MaxValue() - 10000);
  S->SetPosition(std::max(Pos, S->MinValue()));
  // Marks a drag and updates the time; the title itself moves only when SliderTrackEnd is called.
  SliderTrack(S);
}

void TMonitorPlayer::ShowMonitorTime(int32_t Ms) {
  if (State.Row >= 0) MonitorShowTime(Strip(State.Row), Ms);
}

void TMonitorPlayer::DisplayStep() {
  if (State.Row < 0 || !Channel || !Channel->GetPlaying() || State.SliderDragging) return;
  const int32_t Ms = Channel->GetPositionTime();
  if (TMMBitmapSlider* S = Strip(State.Row).Slider) S->SetPosition(Ms);
  ShowMonitorTime(Ms);
}

void TMonitorPlayer::LevelStep() {
  // Read once into a local, because the main thread may clear FLevel between the test and the use.
  TMMLevel* Level = FLevel.load();
  if (!Level || !Channel || !Channel->GetPlaying()) return;
  int32_t L, R, OutPeak, OutR, OutL, Peak;
  Channel->GetLevels(L, R, OutPeak, OutR, OutL, Peak);
  // Sides are compared by magnitude but passed on with their sign: -900 and 400 give -900. A tie
  // takes the left.
  Level->UpdateLevel(std::abs(L) >= std::abs(R) ? L : R);
}
