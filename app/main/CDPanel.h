#pragma once
// The CD panel under the decks: its controls (the drive list, the eject, copy, database
// and encode buttons, the three mode switches and lamps, the ripper list and the status),
// the ripper window behind them that reads, encodes and writes CDs, the two right-click
// menus, the CD database client's events and the connect entry. The panel's controls are
// the main window's; the window shows and hides the panel.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vcl/Controls.h"

class TForm;
class TMainListsPane;
class TMMHiTimer;
class TObject;
class TPopupMenu;
class TRipperWindow;
class TWindowPort;

// What the panel asks of the main window beyond its controls.
class TCDPanelHost {
 public:
  virtual ~TCDPanelHost() = default;
  // The window that owns the panel's controls, menus and the ripper window.
  virtual TForm& Owner() = 0;
  // The layout's scale, at which a control the layout lacks is placed.
  virtual double LayoutScaleX() = 0;
  virtual double LayoutScaleY() = 0;
  // The lists pane (the ripper list, its status line, the archive); nil before it is made.
  virtual TMainListsPane* Lists() = 0;
  // The decks playing from the drive let go of it, asked first; false when one keeps it.
  virtual bool ReleaseDecksOnDrive(char Drive) = 0;
  // Deck 3 ejected as the ripper takes its drive.
  virtual void EjectRipperPlayer() = 0;
  // Deck 3's missing-medium mark, which the ripper window clears and keeps around its runs,
  // and the display timer, which it shares.
  virtual bool PlayerMediaMissing() = 0;
  virtual void SetPlayerMediaMissing(bool Missing) = 0;
  virtual TMMHiTimer* DisplayTimer() = 0;
};

class TCDPanel {
 public:
  TCDPanel(TWindowPort& Window, std::unique_ptr<TCDPanelHost> Host);
  ~TCDPanel();
  TCDPanel(const TCDPanel&) = delete;
  TCDPanel& operator=(const TCDPanel&) = delete;

  // The ripper window behind the panel; nil until it is made, and then the handlers do
  // nothing.
  TRipperWindow* RipperWindow = nullptr;
  // The panel's controls and the ripper window behind them, made in the deferred start-up
  // (or when the panel first shows) and freed with the main window.
  void CreateRipperWindow();
  // The panel is shown (the display feeds deck 3's meters then).
  bool Visible = false;
  // The ripper list accepts dropped files (writer mode only).
  bool ListDragAccept = false;
  // The ripper window writes CDs (its list is a compilation).
  bool Writes();
  void SetRipperMode(int32_t Mode);
  void btnRipperModeClick(TObject* Sender);
  void comboDevicesChange(TObject* Sender);
  void btnEjectClick(TObject* Sender);
  void btnCopyClick(TObject* Sender);
  void btnEncodeClick(TObject* Sender);
  void btnCDDBClick(TObject* Sender);
  void btnCopyMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void btnCDDBMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void RipperPopupPopup(TObject* Sender);
  void menRipperCopyAsOneTrackClick(TObject* Sender);
  void CDDBPopupPopup(TObject* Sender);
  void menConnectClick(TObject* Sender);
  void RipperListChange(TObject* Sender);
  void CDDBError(TObject* Sender, const std::string& Message, bool& Handled);
  void CDDBSelectMatch(TObject* Sender, const std::vector<std::string>& Matches, int32_t& Match);
  void CDDBState(TObject* Sender, const std::string& Message);
  // The sorted archive tree built anew from the archive in memory, unsaved changes and all.
  void BuildArchiveTree();
  // The copy button's and the database button's menus (made with the window).
  void BindMenus();
  TPopupMenu* RipperPopup = nullptr;
  TPopupMenu* CDDBPopup = nullptr;

 private:
  // A control of the panel: the layout's one of that name, else a new one at its scale.
  template <typename T>
  T* Control(TWinControl* Parent, const char* Name, int32_t X, int32_t Y, int32_t W, int32_t H);
  void PopupBelow(TPopupMenu* Menu, TObject* Sender, TMouseButton Button);
  TWindowPort& FWindow;
  const std::unique_ptr<TCDPanelHost> FHost;
  std::shared_ptr<TRipperWindow> FRipperSeam;
};
