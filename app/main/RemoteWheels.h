#pragma once
// The remote units' jog and search wheels and their pitch and track encoders: scanning,
// beat seeking, nudges, minute jumps, pitch steps, and the wheel modes that browse the
// file list and the shown group tree instead. Holds the remote units' own state of decks
// 0 and 1, which the key map's remote keys share.
#include <cstdint>
#include <memory>
#include <string>

#include "CommandWord.h"
#include "WindowPort.h"

class TComponent;
class TDeck;
class TObject;
class TStrings;
class TTimer;

// What the wheels ask of the decks, the lists and the remote units.
class TRemoteWheelsHost {
 public:
  virtual ~TRemoteWheelsHost() = default;
  // Deck 0..2.
  virtual TDeck& WheelDeck(int32_t Deck) = 0;
  // The lists' lines (0 and 1 the decks', 3 the file list), a deck's list and the lines
  // selected in the list views.
  virtual TStrings* GetListBox(int32_t List) = 0;
  virtual int32_t DeckListNumber(int32_t Deck) = 0;
  virtual int32_t ListSelectedIndex(int32_t List) = 0;
  virtual void SelectListItem(int32_t List, int32_t Index) = 0;
  // The list views mark the deck's loaded title again.
  virtual void ShowCurrentTitle(int32_t Deck, bool Select) = 0;
  // The explorer shows the archive's groups, or the play-list folders.
  virtual void ShowGroups(bool Archive) = 0;
  // The remote units: one is connected; a deck's list position and wheel mode shown there
  // (while connected); what is queued for them sent.
  virtual bool RemoteConnected() = 0;
  virtual void RemoteShowListPosition(int32_t Deck) = 0;
  virtual void RemoteShowWheelMode(int32_t Deck) = 0;
  virtual void FlushRemotes() = 0;
};

class TRemoteWheels {
 public:
  TRemoteWheels(TWindowPort& Window, TRemoteWheelsHost& Host);
  virtual ~TRemoteWheels();
  TRemoteWheels(const TRemoteWheels&) = delete;
  TRemoteWheels& operator=(const TRemoteWheels&) = delete;

  // The group browse's repeat timer, made on Owner, and the tree the wheels browse (the
  // one the window shows).
  void Bind(TComponent* Owner, std::unique_ptr<TBrowseTree> Tree);

  // Each: deck 0 or 1, signed steps.
  void RemoteJogWheel(int32_t Deck, int32_t Steps);
  void RemoteSearchWheel(int32_t Deck, int32_t Steps);
  void RemotePitchEncoder(int32_t Deck, int32_t Steps);
  void RemoteTrackEncoder(int32_t Deck, int32_t Steps);
  // One minute on (Direction 1) or back; false when the deck cannot jump there.
  bool JumpMinute(int32_t Deck, int32_t Direction);
  void EndMinuteJumps(int32_t Deck);

  // The jog wheel's modes: 1 the deck, 2 browsing the archive's groups and the file list,
  // 3 the play-list folders; the other deck follows into a browse mode.
  void ToggleWheelMode(int32_t Deck, int32_t Which);
  void SetWheelMode(int32_t Deck, int32_t Mode);
  void SetAllWheelModes(int32_t Mode);
  // A browse of the file list or the groups has not timed out yet.
  bool RemoteBrowsePending();
  // The browse ends: the deck's title line shows its title again.
  void ClearRemoteBrowse(int32_t Deck);
  // The shown tree changed under the browse.
  void ResetRemoteBrowse();
  // The slow tick: a browse ends 4000 ms after its last step; a group browsed to opens
  // between 1500 and 4000 ms.
  void BrowseTimeouts();

  TDeckRemoteState Remote[2];
  TTimer* WheelTimer = nullptr;
  std::unique_ptr<TBrowseTree> BrowseTree;
  // The group the browse opened (closed again when the browse leaves it); -1 none.
  int32_t BrowseExpandedNode = -1;
  uint8_t GroupBrowseActive = 0;
  // The last browse step in the groups and in the file list; 0 none.
  uint32_t GroupBrowseTime = 0;
  uint32_t FileBrowseTime = 0;

 private:
  void BrowseFileList(int32_t Deck, int32_t Steps);
  void GroupBrowse(int32_t Deck, int32_t Step);
  void WheelTimerTimer(TObject* Sender);
  bool ComponentVisible(const std::string& Name);

  TWindowPort& FWindow;
  TRemoteWheelsHost& FHost;
};
