#pragma once
// The main window's panel switches: which panel holds the lower place (the mixer, the
// ripper or the enlarged explorer), the dynamics panel in the mixer's place, the recorder
// in the equaliser's, the archive or the play-list folders in the explorer, the clock in
// the fade display's place, and the single wait list that merges the two deck lists. What
// shows is kept in the settings, so the next start shows it again.
#include <cstdint>
#include <string>
#include <vector>

class TMainForm;
class TObject;

class TMainPanels {
 public:
  explicit TMainPanels(TMainForm& Form) : F(Form) {}
  TMainPanels(const TMainPanels&) = delete;
  TMainPanels& operator=(const TMainPanels&) = delete;

  void ShowFiles(bool V);
  void ShowMixer(bool V);
  void ShowRipper(bool V);
  void ShowRecorder(bool V);
  void ShowDynamics(bool V);
  // The lower panel's state as the settings keep it: the mixer shown, and the dynamics
  // panel in the mixer's place.
  bool MixerVisible();
  bool DynamicsVisible();
  void ShowGroups(bool Archive);
  void ShowClock(bool On);
  // The wait list on or off: the window laid out for it and the deck lists merged into
  // deck 2's list, or split back.
  void SetWaitList(bool On);
  // The layout alone, the lists as they stand (the start and automatic play).
  void LayoutWaitList(bool On);

  // The panel buttons, bound by their layout names.
  void btnGroupsClick(TObject* Sender);
  void btnFilesClick(TObject* Sender);
  void btnMixerClick(TObject* Sender);
  void btnRipperClick(TObject* Sender);
  void btnEQRecordClick(TObject* Sender);
  void btnEnableDynamicsClick(TObject* Sender);
  void btnDynamicsMixerClick(TObject* Sender);
  void btnShowWaitListClick(TObject* Sender);
  // The web buttons open the project's home page.
  void btnWEBClick(TObject* Sender);
  // The file list's search button: the archive search.
  void btnFileSearchClick(TObject* Sender);

 private:
  void MergeDeckLists();
  void SplitDeckLists();

  TMainForm& F;
  // Where each entry of the merged wait list came from (0 deck 1's list, 1 deck 2's).
  struct TWaitListOrigin {
    TObject* Object;
    std::string Line;
    int32_t List;
  };
  std::vector<TWaitListOrigin> WaitListOrigin;
};
