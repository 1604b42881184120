#pragma once
// The about box: the program's picture, its version, scrolling credits and two logos,
// drawn from the skin's "about.bml". It has two layouts that alternate from one opening
// to the next (the setting AboutMode), and serves the main window as its splash window
// during start-up and as its information window.
#include <cstdint>
#include <string>

#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"
#include "win/Library.h"

class TMMBitmapList;
class TMMBitmapListImage;
class TMMBitmapButton;
class TMMScroller;
class TMMDIBCanvas;

// The pages the picture and the logos open.
inline constexpr const char* AboutMakerURL = "https://drennic.example/";
inline constexpr const char* AboutInterfaceURL = "https://drennic.example/interfaces";
inline constexpr const char* AboutCodecURL = "https://drennic.example/codec";

class TAboutDialog : public TForm {
  MM_DECLARE_CLASS(TAboutDialog, TForm)
 public:
  explicit TAboutDialog(TComponent* AOwner);
  ~TAboutDialog() override;

  TMMBitmapList* aboutBMPList = nullptr;
  TMMBitmapListImage* imgAboutMain = nullptr;
  TMMBitmapListImage* imageTitleBar = nullptr;
  TMMBitmapButton* btnClose = nullptr;
  TMMBitmapButton* btnOK = nullptr;
  TMMScroller* Scroller = nullptr;
  TLabel* labelFileVersion = nullptr;
  TMMBitmapListImage* imgASIOLogo = nullptr;
  TMMBitmapListImage* imgCodecLogo = nullptr;
  TMMBitmapListImage* imgLogo = nullptr;

  // Loads the skin's pictures and colours unless the skin applied last is the current one.
  void ApplySkin();
  // The credits' automatic scrolling; off also puts them at the top.
  void SetAutoScroll(bool On);
  // The layout this dialog shows (the setting's value when it was made).
  int32_t Layout() const { return FLayout; }
  // Whether the branding library gave the picture, the logo and the credits.
  bool Branded() const { return FBranding != nullptr; }

  void FormCreate(TObject* Sender);
  void FormClose(TObject* Sender, TCloseAction& Action);
  void FormCloseQuery(TObject* Sender, bool& CanClose);
  void FormKeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
  void btnCloseClick(TObject* Sender);
  void imgAboutMainClick(TObject* Sender);
  void imgASIOLogoClick(TObject* Sender);
  void imgCodecLogoClick(TObject* Sender);
  void imgLogoClick(TObject* Sender);
  void ScrollerDrawBackGround(TObject* Sender, TMMDIBCanvas* DIB, TRect Rect);

 private:
  // Puts the branding library's logo at the end of the skin's pictures.
  void AddBrandingLogo();

  std::string FSkin;
  int32_t FLayout = 0;
  // The branding library, when it lies beside the program, and its logo.
  HMODULE FBranding = nullptr;
  TBitmap* FLogo = nullptr;
};

// The open about box, or none.
extern TAboutDialog* AboutDialog;

// The information window: unless one is open, made with Main as owner, scrolling, shown
// without modality.
void ShowAboutInfo(TForm* Main);
// The splash window: stays on top, does not scroll, cannot be closed until the main
// window enables btnOK; shown. The main window closes and frees it.
TAboutDialog* ShowAboutSplash();
