#pragma once
// The monitor (pre-listen) player: one title of a list played on the monitor engine, with
// a strip under each list (Tag 0..3) that shows its slider, time and level while that
// list's entry plays. The player owns its channel, its state and the lists' highlight; it
// reaches the strips by name and the lists and drives through TMonitorHost.
#include <atomic>
#include <cstdint>
#include <string>

#include "WindowPort.h"

class TComponent;
class TControl;
class TMMBitmapButton;
class TMMBitmapSlider;
class TMMLevel;
class TObject;
class TStrings;
class TVIRurerEngine;
class TVIRurerFileChannel;

// The monitor strips, one per list (its Tag 0..3).
inline constexpr int32_t MonitorStripCount = 4;

// What the monitor player needs of the main window.
class TMonitorHost {
 public:
  virtual ~TMonitorHost() = default;
  // The lists: their lines, selection and repaint.
  virtual TStrings* GetListBox(int32_t List) = 0;
  virtual int32_t ListSelectedIndex(int32_t List) = 0;
  virtual void SelectListItem(int32_t List, int32_t Index) = 0;
  virtual void RefreshList(int32_t List) = 0;
  // The entry's medium is there (asking for it when Ask); the CD drive claimed for a
  // line and given back.
  virtual bool CheckListEntryMedia(int32_t List, int32_t Index, bool Ask) = 0;
  virtual bool AcquireCDDrive(const std::string& Line, int32_t Kind, bool Show) = 0;
  virtual void ReleaseCDDrive(const std::string& Line, int32_t Kind) = 0;
  // The ripper writes a CD (its list's strip then shows no level).
  virtual bool RipperWrites() = 0;
};

// The parts of a list's monitor strip (List 0..3); nil where the window has none.
struct TMonitorStrip {
  TMMBitmapButton *Prev = nullptr, *Play = nullptr, *Stop = nullptr, *Next = nullptr;
  TMMBitmapSlider* Slider = nullptr;
  TControl *Min = nullptr, *Col = nullptr, *Sec = nullptr, *LevelImage = nullptr;
  TMMLevel* Level = nullptr;
};

// The monitored list (-1 idle), entry and line; the strip's slider is being dragged; an
// entry is being loaded.
struct TMonitorRec {
  int32_t Row = -1;
  int32_t ListIndex = -1;
  std::string FileName;
  bool SliderDragging = false;
  bool Loaded = false;
};

class TMonitorPlayer {
 public:
  TMonitorPlayer(TWindowPort& Window, TMonitorHost& Host) : FWindow(Window), FHost(Host) {}
  TMonitorPlayer(const TMonitorPlayer&) = delete;
  TMonitorPlayer& operator=(const TMonitorPlayer&) = delete;

  // The channel on Engine, set up for pre-listening (its end stops the monitor); the
  // strips tagged, at rest and bound to the handlers below.
  void Bind(TVIRurerFileChannel* Channel, TVIRurerEngine* Engine);
  TMonitorStrip Strip(int32_t List);

  bool Playing();
  bool PlaysEntry(int32_t List, int32_t Index);
  bool PlaysLine(const std::string& Line);
  // Loads entry Index of a list and plays it; false when nothing plays.
  bool Start(int32_t List, int32_t Index);
  void Stop();

  // The strips' buttons: play the list's selected entry; step to the entry before or after
  // (Step -1, 1) while that list's entry plays.
  void PlaySelected(TObject* Sender);
  void StepEntry(TObject* Sender, int32_t Step);
  // The slider dragged (the time follows, the title does not) and let go (the title seeks).
  void SliderTrack(TObject* Sender);
  void SliderTrackEnd();
  void StopClick(TObject*) { Stop(); }
  void PrevClick(TObject* Sender) { StepEntry(Sender, -1); }
  void NextClick(TObject* Sender) { StepEntry(Sender, 1); }
  void SliderSeek(TObject*) { SliderTrackEnd(); }
  // The slider moved by 5 s in Direction (-1, 1) while an arrow key is held.
  void PositionStep(int32_t Direction);
  // Minutes and seconds on the playing list's strip.
  void ShowMonitorTime(int32_t Ms);
  // The display tick's step: the strip's slider and time follow the title.
  void DisplayStep();
  // The display tick's level step, on the display timer's thread: the playing strip's
  // level bar takes the louder side of what the monitor plays.
  void LevelStep();

  TVIRurerFileChannel* Channel = nullptr;
  TMonitorRec State;
  // The entry each list shows in its monitor highlight (-1 none); the list views draw it.
  int32_t HighLight[MonitorStripCount] = {-1, -1, -1, -1};

 private:
  TWindowPort& FWindow;
  TMonitorHost& FHost;
  // The playing strip's level bar (nil at rest): the main thread sets it once the title
  // plays and clears it before the strip goes idle; the display thread only reads it.
  std::atomic<TMMLevel*> FLevel{nullptr};
};
