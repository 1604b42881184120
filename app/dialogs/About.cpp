/*
 * Builds the about window and serves it in two forms: a dialog with rolling credits, and a splash
 * that the user cannot close. The constructor places and wires the controls, then calls
 * FormCreate, which applies the skin, looks for the optional branding library, picks one of two
 * layouts and fills in the credits. AboutDialog points to the current window and is cleared by its
 * destructor, while AboutMode carries the layout choice from one opening to the next.
 */
#include "dialogs/About.h"

#include "controls/MMBmpBtn.h"
#include "controls/MMScrlr.h"
#include "core/MMUtils.h"
#include "skins/Dialoge.h"
#include "skins/Skins.h"
#include "titles/Global.h"
#include "titles/Localize.h"
#include "titles/Settings.h"
#include "visual/MMBmpLst.h"
#include "visual/MMDIBCv.h"
#include "win/Library.h"
#include "win/Resources.h"
#include "win/ShellApi.h"
#include "win/Windows.h"

MM_IMPLEMENT_CLASS(TAboutDialog)

TAboutDialog* AboutDialog = nullptr;

namespace {

constexpr int32_t AboutWidth = 467, AboutHeight = 312;
const char* const AboutCredits[] = {
    "Korvana",
    "Copyright (C) Drennic",
    "All rights reserved.",
    "",
    "A DJ mixing and playout suite",
    "",
    "Development: Drennic",
    "",
    "Distributed by Drennic",
};

// The branding library, looked up beside the program.
constexpr const char* BrandingLibraryName = "Morrowend.DLL";

void OpenAboutPage(const char* Url) { ShellExecute(nullptr, "open", Url, nullptr, nullptr, SW_SHOWNORMAL); }

}  // namespace

TAboutDialog::TAboutDialog(TComponent* AOwner) : TForm(AOwner) {
  SetBorderStyle(bsNone);
  SetFormStyle(fsStayOnTop);
  SetPosition(poScreenCenter);
  SetKeyPreview(true);
  SetShowHint(true);
  SetCaption("About");
  SetClientWidth(AboutWidth);
  SetClientHeight(AboutHeight);
  aboutBMPList = new TMMBitmapList(this);
  aboutBMPList->SetName("aboutBMPList");
  imgAboutMain = PlaceControl<TMMBitmapListImage>(this, this, "imgAboutMain", 0, 0, AboutWidth, AboutHeight);
  imageTitleBar = PlaceControl<TMMBitmapListImage>(this, this, "imageTitleBar", 0, 0, AboutWidth, 18);
  btnClose = PlaceControl<TMMBitmapButton>(this, this, "btnClose", AboutWidth - 16, 4, 11, 11);
  btnOK = PlaceControl<TMMBitmapButton>(this, this, "btnOK", 392, 280, 59, 22);
  Scroller = PlaceControl<TMMScroller>(this, this, "Scroller", 24, 250, 185, 40);
  labelFileVersion = PlaceControl<TLabel>(this, this, "labelFileVersion", 360, 22, 100, 14);
  imgASIOLogo = PlaceControl<TMMBitmapListImage>(this, this, "imgASIOLogo", 212, 256, 64, 28);
  imgCodecLogo = PlaceControl<TMMBitmapListImage>(this, this, "imgCodecLogo", 284, 256, 64, 28);
  imgLogo = PlaceControl<TMMBitmapListImage>(this, this, "imgLogo", 360, 200, 64, 28);
  for (auto [image, index] : {std::pair{imgAboutMain, 0}, std::pair{imageTitleBar, 3}, std::pair{imgASIOLogo, 5},
                              std::pair{imgCodecLogo, 6}, std::pair{imgLogo, 0}}) {
    image->SetBitmapList(aboutBMPList);
    image->SetBitmapIndex(index);
  }
  // Index 0 is only a filler for the logo. It stays hidden until FormCreate has a branding picture
  // to put in its place.
  imgLogo->SetVisible(false);
  btnClose->SetBitmapList(aboutBMPList);
  btnClose->SetBitmapIndex(4);
  btnClose->SetNumGlyphs(3);
  btnOK->SetBitmapList(aboutBMPList);
  btnOK->SetBitmapIndex(7);
  btnOK->SetNumGlyphs(1);
  btnOK->SetCaption("OK");
  for (TControl* C : {static_cast<TControl*>(imgAboutMain), static_cast<TControl*>(imgASIOLogo),
                      static_cast<TControl*>(imgCodecLogo), static_cast<TControl*>(imgLogo)})
    C->SetCursor(crHandPoint);
  labelFileVersion->SetTransparent(true);
  Scroller->SetScrollSpeed(50);
  Scroller->SetScrollStepY(-1);
  // The credits rise from below the box until they have left it at the top (-468), and
  // start over.
  Scroller->SetStartPosY(-468);
  Scroller->SetScrollPosX(15);
  Scroller->SetScrollPosY(40);
  Scroller->SetVertStart(vpUser);
  Scroller->SetVertEnd(vpBottomBottom);
  Scroller->OnDrawBackGround = TMMDrawBackGround(this, &TAboutDialog::ScrollerDrawBackGround);
  // A form without a border has no caption to drag it by, so the strip at the top takes that part.
  HookTitleBarDrag(imageTitleBar);
  imgAboutMain->OnClick = TNotifyEvent(this, &TAboutDialog::imgAboutMainClick);
  imgASIOLogo->OnClick = TNotifyEvent(this, &TAboutDialog::imgASIOLogoClick);
  imgCodecLogo->OnClick = TNotifyEvent(this, &TAboutDialog::imgCodecLogoClick);
  imgLogo->OnClick = TNotifyEvent(this, &TAboutDialog::imgLogoClick);
  btnOK->OnClick = TNotifyEvent(this, &TAboutDialog::btnCloseClick);
  btnClose->OnClick = TNotifyEvent(this, &TAboutDialog::btnCloseClick);
  OnClose = TCloseEvent(this, &TAboutDialog::FormClose);
  OnCloseQuery = TCloseQueryEvent(this, &TAboutDialog::FormCloseQuery);
  OnKeyDown = TKeyEvent(this, &TAboutDialog::FormKeyDown);
  // Called directly and last, because it sets up controls that must all exist by then.
  FormCreate(this);
}

TAboutDialog::~TAboutDialog() {
  // ShowAboutSplash overwrites the pointer without looking at it, so a window clears it only while
  // it is still the registered one. Once it is null, ShowAboutInfo can open a window again.
  if (AboutDialog == this) AboutDialog = nullptr;
  delete FLogo;
  if (FBranding) FreeLibrary(FBranding);
}

void TAboutDialog::AddBrandingLogo() {
  if (!FLogo) return;
  // Add returns the logo's index, which depends on how many pictures the skin brought, so it is
  // taken anew after each skin load. The first ApplySkin call comes before the logo is loaded and
  // returns above; FormCreate then calls this itself.
  imgLogo->SetBitmapIndex(aboutBMPList->Add(FLogo));
}

void TAboutDialog::ApplySkin() {
  // The same skin name means nothing to do. FSkin is updated only after the pictures and colours
  // have been taken over.
  if (AppSettings.SelectedSkin == FSkin) return;
  LoadSkinBitmapList(aboutBMPList, "about.bml");
  SetColor(BackColor);
  Scroller->Font()->SetColor(AboutScrollColor);
  labelFileVersion->Font()->SetColor(AboutLabelColor);
  btnOK->Font()->SetColor(ButtonTextColor);
  FSkin = AppSettings.SelectedSkin;
  AddBrandingLogo();
  Invalidate();
}

void TAboutDialog::FormCreate(TObject*) {
  FSkin.clear();
  ApplySkin();
  Scroller->SetBitsPerPixel(24);
  // The branding library, when present, gives the logo, its link and the credits and
  // holds the first layout; without it the picture follows the layout and the layouts
  // alternate.
  FBranding = LoadLibrary(BrandingLibraryName);
  if (FBranding) {
    FLogo = new TBitmap;
    // A library without this resource makes the load throw. FLogo then goes back to null, and the
    // branding's link and credits are still used, just without a picture.
    try {
      FLogo->LoadFromResourceName(FBranding, "BM_LOGO");
    } catch (const Exception&) {
      delete FLogo;
      FLogo = nullptr;
    }
  }
  TStringList* text = Scroller->Text();
  text->Clear();
  if (FBranding) {
    if (FLogo) {
      // The logo centred where the image stood, at its own size.
      const int32_t X = imgLogo->Left() + (imgLogo->Width() - FLogo->Width()) / 2;
      // Both values use the old bounds, so they are worked out before SetBounds. A logo of 100 by
      // 40 in the 64 by 28 place at (360, 200) gets X = 360 - 18 = 342 and Y = 200 - 6 = 194.
      const int32_t Y = imgLogo->Top() + (imgLogo->Height() - FLogo->Height()) / 2;
      imgLogo->SetBounds(X, Y, FLogo->Width(), FLogo->Height());
      AddBrandingLogo();
      imgLogo->SetVisible(true);
    }
    imgAboutMain->SetBitmapIndex(2);
    imgLogo->SetHint(LoadString(FBranding, 1));
    text->SetText(LoadString(FBranding, 2).substr(0, 4096));
    // The program's own product and copyright lines head the credits.
    for (int32_t I = 0; I < 3; ++I) {
      if (text->Count() <= I) text->Add("");
      text->SetStrings(I, I == 0 ? "Korvana " : AboutCredits[I]);
    }
    // Branding pins the layout to 0 and also resets the stored mode, since the switch at the end
    // is skipped for it.
    AboutMode = 0;
    FLayout = 0;
  } else {
    // Any mode other than 1 counts as 0. The layout number is also the index of its main picture.
    FLayout = AboutMode == 1 ? 1 : 0;
    imgAboutMain->SetBitmapIndex(FLayout);
    imgLogo->SetHint(AboutMakerURL);
    for (const char* line : AboutCredits) text->Add(line);
  }
  if (FLayout == 0) {
    imgASIOLogo->SetLeft(212);
    imgCodecLogo->SetLeft(284);
    Scroller->SetBounds(24, 250, 185, 40);
    // In both layouts the scroll position equals the box's height, 40 or 71, so the text starts
    // just under its lower edge.
    Scroller->SetScrollPosY(40);
  } else {
    imgASIOLogo->SetLeft(36);
    imgCodecLogo->SetLeft(116);
    Scroller->SetBounds(272, 90, 177, 71);
    Scroller->SetScrollPosY(71);
    imgASIOLogo->SetVisible(false);
    imgCodecLogo->SetVisible(false);
    // Hidden but still enabled: FormCloseQuery tests Enabled, so this layout can be closed by
    // btnClose or a key.
    btnOK->SetVisible(false);
  }
  text->SetStrings(0, text->Strings(0) + " 4.8");
  // A null module stands for the running program, so the version shown is that of the executable.
  labelFileVersion->SetCaption(GetFileVersionStr(GetModuleFileName(nullptr)));
  // Without the branding the next opening shows the other layout.
  if (!FBranding) AboutMode = FLayout == 0 ? 1 : 0;
}

void TAboutDialog::SetAutoScroll(bool On) {
  Scroller->SetAutoScroll(On);
  // The start position lies below the box, where text that does not move would stay out of sight;
  // 0 brings it to the top edge.
  if (!On) Scroller->SetScrollPosY(0);
}

// The form frees itself after closing, so nobody may delete it or use a kept pointer after that.
void TAboutDialog::FormClose(TObject*, TCloseAction& Action) { Action = caFree; }

// The enabled state of btnOK doubles as the permission to close; ShowAboutSplash disables the
// button and so blocks every Close.
void TAboutDialog::FormCloseQuery(TObject*, bool& CanClose) { CanClose = btnOK->Enabled(); }

void TAboutDialog::FormKeyDown(TObject*, WORD& Key, TShiftState) {
  if (Key == VK_CANCEL || Key == VK_RETURN || Key == VK_ESCAPE) {
    // KeyPreview lets the form see the key before the focused control does; zeroing it keeps that
    // control from acting on it as well.
    Key = 0;
    btnCloseClick(this);
  }
}

void TAboutDialog::btnCloseClick(TObject*) { Close(); }

void TAboutDialog::imgAboutMainClick(TObject*) { OpenAboutPage(AboutMakerURL); }
void TAboutDialog::imgASIOLogoClick(TObject*) { OpenAboutPage(AboutInterfaceURL); }
void TAboutDialog::imgCodecLogoClick(TObject*) { OpenAboutPage(AboutCodecURL); }
// The hint is both the tooltip and the link, set in FormCreate from the branding's string 1 or
// from AboutMakerURL; changing its text changes the page opened.
void TAboutDialog::imgLogoClick(TObject*) { OpenAboutPage(imgLogo->Hint().c_str()); }

void TAboutDialog::ScrollerDrawBackGround(TObject*, TMMDIBCanvas* DIB, TRect Rect) {
  TBitmap* picture = aboutBMPList->GetBitmap(imgAboutMain->BitmapIndex());
  if (!picture) return;
  // Rect is relative to the scroller, and adding its position gives the matching part of the main
  // picture, which itself sits at (0, 0). With the box at (24, 250), a Rect of 185 by 40 from its
  // corner is copied from (24, 250) to (209, 290).
  const TRect source{Scroller->Left() + Rect.left, Scroller->Top() + Rect.top, Scroller->Left() + Rect.right,
                     Scroller->Top() + Rect.bottom};
  DIB->CopyRect(Rect, picture->Canvas(), source);
}

// Opens at most one window: while a dialog or the splash is registered, the call does nothing.
// Main owns the new form and frees it if it is still open when Main goes.
void ShowAboutInfo(TForm* Main) {
  if (AboutDialog) return;
  AboutDialog = new TAboutDialog(Main);
  AboutDialog->SetAutoScroll(true);
  AboutDialog->Show();
}

// The splash has no owner, so it is the caller who must free it. Close is refused as long as btnOK
// stays disabled, but deleting the form works at any time.
TAboutDialog* ShowAboutSplash() {
  auto* splash = new TAboutDialog(nullptr);
  AboutDialog = splash;
  splash->SetAutoScroll(false);
  splash->SetFormStyle(fsStayOnTop);
  splash->btnClose->SetEnabled(false);
  splash->btnOK->SetVisible(false);
  splash->btnOK->SetEnabled(false);
  splash->Show();
  return splash;
}
