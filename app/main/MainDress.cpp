/*
 * Dresses the main window with its texts, its layout and its skin. Texts come from a table that
 * pairs text numbers with component names, which ApplyMainTexts turns into menu captions and
 * control hints. The size and place rules are plain functions of their arguments; the form's
 * methods feed them the screen's size and the stored settings. At start the order is scheme,
 * layout, pictures, because LoadSkin picks its bitmap list by the LargeLayout and LayoutWidth that
 * ApplyLayout sets. LoadSkin and LoadLanguageTexts may run again when the options change, but
 * ApplyLayout multiplies the bounds it finds, so a second run would enlarge a scaled window once
 * more.
 */
#include "MainDress.h"

#include <algorithm>
#include <cmath>

#include "rtl/Classes.h"
#include "titles/Localize.h"
#include "vcl/Controls.h"
#include "vcl/Menus.h"

// The added 0.45 pushes nearly every fraction up: 11 * 1.28 = 14.08 becomes 14.53 and gives 15,
// while 25 * 1.28 = 32 becomes 32.45 and stays 32. A factor of 1 returns the value unchanged. Two
// scaled values added together can therefore exceed the scaled sum by a pixel.
int32_t ScaleValue(int32_t Value, double Factor) { return int32_t(std::nearbyint(Value * Factor + 0.45)); }

namespace {

// clang-format off
const std::vector<TMainTextRow> TextTable = {
  {3000, "btnPlay1 btnPlay2 btnPlay3"},
  {3001, "btnCue1 btnCue2 btnCue3"},
  {3002, "btnCuePlay1 btnCuePlay2 btnCuePlay3"},
  {3121, "btnPitchTempo1 btnPitchTempo2 btnPitchTempo3"},
  {3006, "btnShuffle1 btnShuffle2 btnShuffle3"},
  {3007, "btnLoop1 btnLoop2 btnLoop3"},
  {3008, "btnSinglePlay1 btnSinglePlay2 btnSinglePlay3"},
  {3009, "btnPitch1 btnPitch2 btnPitch3"},
  {3010, "btnPitchBendDown1 btnPitchBendDown2 btnPitchBendDown3"},
  {3011, "btnPitchBendUp1 btnPitchBendUp2 btnPitchBendUp3"},
  {3029, "btnPitchTo1"},
  {3030, "btnPitchTo2"},
  {3012, "btnSeekBackward1 btnSeekBackward2 btnSeekBackward3"},
  {3013, "btnSeekForward1 btnSeekForward2 btnSeekForward3"},
  {3018, "btnTrackBackward1 btnTrackBackward2 btnTrackBackward3"},
  {3019, "btnTrackForward1 btnTrackForward2 btnTrackForward3"},
  {3020, "btnTime1 btnTime2 btnTime3 imgElapsed1 imgElapsed2 imgElapsed3 imgRemaining1 imgRemaining2 imgRemaining3 imgTimeDragTarget1 imgTimeDragTarget2 imgTimeDragTarget3"},
  {3115, "btnLoopSampler1 btnLoopSampler2 btnLoopSampler3"},
  {3023, "imgPitch1 imgPitch2 imgPitch3 imgPitchDragTarget1 imgPitchDragTarget2 imgPitchDragTarget3"},
  {3021, "ledPreload1 ledPreload2 ledPreload3"},
  {3022, "imgTrack1 imgTrack2 imgTrack3 imgTrackDragTarget1 imgTrackDragTarget2 imgTrackDragTarget3"},
  {3026, "labelStatus1 labelStatus2 labelStatus3 labelStatus4"},
  {3024, "PitchSlider1 PitchSlider2 PitchSlider3"},
  {3025, "imageVisual1 imageVisual2 imageVisual3 imageVisualMap1 imageVisualMap2 imageVisualMap3 Oscope1 Oscope2 Oscope3 Spectrum1 Spectrum2 Spectrum3 ScrollLabel1 ScrollLabel2 ScrollLabel3 Level_L1 Level_L2 Level_L3 Level_R1 Level_R2 Level_R3"},
  {3122, "imgCueMem1 imgCueMem2"},
  {3123, "imgCueClear1 imgCueClear2"},
  {3124, "imgCuePt11 imgCuePt21 imgCuePt12 imgCuePt22 imgCuePt13 imgCuePt23 imgCuePt14 imgCuePt24 imgCuePt15 imgCuePt25 imgCuePt16 imgCuePt26"},
  {3036, "btnSamplePlayA"},
  {3037, "btnSamplePlayB"},
  {3038, "btnSampleLoad"},
  {3039, "SampleVolume"},
  {3040, "SamplePitch"},
  {3032, "imgPitchStepA1 imgPitchStepB1 imgPitchStepC1 imgSamplerPitchStep1"},
  {3033, "imgPitchStepA2 imgPitchStepB2 imgPitchStepC2 imgSamplerPitchStep2"},
  {3034, "imgSampleVolumeStep1"},
  {3035, "imgSampleVolumeStep2"},
  {3041, "btnFileListNew btnPlayList1New btnPlayList2New btnPlayList3New"},
  {3042, "btnFileListAddDir"},
  {3045, "btnPlaylist1Load btnPlayList2Load"},
  {3046, "btnPlayList1Save btnPlayList2Save"},
  {3043, "btnFileListAddFile btnPlayList1Add btnPlayList2Add btnPlayList3Add"},
  {3044, "btnFileListRemoveFile btnPlayList1Remove btnPlayList2Remove btnPlayList3Remove"},
  {3047, "btnFileListSelectAll btnPlayList1SelectAll btnPlayList2SelectAll btnPlayList3SelectAll"},
  {3048, "btnFileListInvSelection btnPlayList3InvSelection"},
  {3049, "btnFileListSelectZero btnPlayList3SelectZero"},
  {3125, "btnFileSortArchive"},
  {3051, "btnFileInfo1 btnFileInfo2 btnFileInfo3 btnFileInfo4"},
  {3052, "btnFileSearch"},
  {3057, "btnMonitorPlayer11"},
  {3058, "btnMonitorPlayer12"},
  {3059, "btnGroups"},
  {3060, "btnMixer btnMixer2"},
  {3061, "btnRipper btnRipper2 btnRipper3"},
  {3062, "btnAbout1 btnAbout2 btnAbout3"},
  {3063, "btnFiles btnFiles2 btnFiles3 btnDynamicsMixer"},
  {3064, "btnWEB btnWEB2"},
  {3065, "btnSwitchToEQ"},
  {3066, "btnSwitchToRecord"},
  {3067, "btnEject"},
  {3068, "btnCopy"},
  {3069, "btnCDDB"},
  {3070, "btnEncode"},
  {3071, "btnRipperMode1 ledRipperMode1"},
  {3072, "btnRipperMode2 ledRipperMode2"},
  {3073, "btnRipperMode3 ledRipperMode3"},
  {3074, "comboDevices"},
  {3075, "btnAutoFade"},
  {3076, "btnStartFade"},
  {3077, "SliderFadeTime"},
  {3078, "SliderManualFade"},
  {3079, "imgFadeTimeStep1"},
  {3080, "imgFadeTimeStep2"},
  {3081, "imgManualFadeStep1"},
  {3082, "imgManualFadeStep2"},
  {3083, "FadeTimes"},
  {3084, "DragTargetFadeTimes"},
  {3085, "Clock"},
  {3087, "btnShowWaitList"},
  {3088, "btnFadeMode1"},
  {3089, "btnFadeMode2"},
  {3090, "btnFadeMode3"},
  {3091, "btnFadeMode4"},
  {3092, "btnFadeMode5"},
  {3093, "btnFadeMode6"},
  {3094, "RecordPanel"},
  {3099, "MicVolume"},
  {3100, "LineInVolume"},
  {3101, "RecordVolume"},
  {3102, "RecordPanning MasterPanning MonitorPanning SamplePanning PanningSlider1 PanningSlider2 PanningSlider3"},
  {3095, "ledVoiceActivated btnVoiceActivated"},
  {3096, "btnRecordMonitor"},
  {3097, "btnRecord"},
  {3098, "btnRecordStop"},
  {3110, "VolumeSlider1"},
  {3111, "VolumeSlider2"},
  {3106, "VolumeSlider3"},
  {3107, "MonitorVolume"},
  {3108, "MasterVolume"},
  {3109, "SampleVolume2"},
  {3103, "btnMutePlayer1 btnMutePlayer2 btnMutePlayer3 btnMuteSampler btnMuteMonitor btnMuteMaster"},
  {3056, "btnMonitorPlayer21 btnMonitorPlayer22 btnMonitorPlayer23 btnMonitorSampler"},
  {3226, "btnEnableDynamics"},
  {3104, "btnResetMonitor"},
  {3053, "btnEQPlayer1"},
  {3054, "btnEQPlayer2"},
  {3055, "btnEQPlayer3"},
  {3105, "btnEQReset"},
  {3113, "btnEQOn"},
  {3112, "EQResponse"},
  {4000, "menDefaultFade"},
  {4001, "menFade1"},
  {4002, "menFade2"},
  {4003, "menFade3"},
  {4004, "menFade4"},
  {4005, "menFade5"},
  {4006, "menFade6"},
  {4007, "menFadeLocked"},
  {4008, "menShowClock"},
  {4009, "menShowFades"},
  {4010, "menEQPreAmp"},
  {4011, "+menEQ3DB -menEQmin3DB"},
  {4012, "+menEQ6DB -menEQmin6DB"},
  {4013, "-menEQmin9DB"},
  {4014, "-menEQmin12DB"},
  {4015, "menEQReset menListReset menBPMReset"},
  {4055, "menEQPresets"},
  {4056, "menEQPresetLoad"},
  {4057, "menEQPresetSave"},
  {4058, "menEQPresetDelete"},
  {4059, "menEQLoadPreset menEQSavePreset menEQDeletePreset"},
  {4060, "menEQLoadFile menEQSaveFile"},
  {4026, "menOptions menOptions2 menOptions3 menOptions4 menOptions5"},
  {4016, "menGroupsAdd"},
  {4017, "menGroupsAddSub"},
  {4018, "menGroupsRemove"},
  {4019, "menGroupsRename"},
  {4020, "menGroupsClear"},
  {4021, "menGroupsExpandAll"},
  {4022, "menGroupsCollapseAll"},
  {4023, "menGroupsSearch menListSearch menMainSearch"},
  {4024, "menGroupsAddFiles"},
  {4064, "menGroupsFileUpdate"},
  {4065, "menGroupArchivUpdate"},
  {4025, "menGroupsSearchDisk"},
  {4061, "menGroupsBackup"},
  {4062, "menGroupsSave"},
  {4063, "menGroupsRestore"},
  {4068, "menGroupsSorted"},
  {4071, "menGroupsPrint menListPrint..."},
  {4072, "menGroupsPrintGroup"},
  {4073, "menGroupsPrintSubGroups"},
  {4074, "menGroupsPrintArchive"},
  {4027, "menLoadPlayer"},
  {4028, "menPlayFile"},
  {4030, "menRemoveFiles"},
  {4054, "menDeleteFiles"},
  {4031, "menLoadFiles menLoadFile2"},
  {4032, "menFileInfo menSampleInfo"},
  {4033, "menEditFile menSampleEdit"},
  {4034, "menBPMCount"},
  {4035, "menListNormalize menGroupsNormalize"},
  {6102, "menListExport"},
  {4067, "menListCopyFile"},
  {4075, "menListMoveFile"},
  {4053, "menListDecodeMP3"},
  {4066, "menSwapArtistTitle"},
  {4036, "menResetCues"},
  {4037, "menResetFades"},
  {4038, "menResetPlayCounter"},
  {4039, "menSamplePlay"},
  {4041, "menSampleLoop"},
  {4042, "menSampleLoad"},
  {4043, "menSampleRemove"},
  {4044, "menSampleClear"},
  {4045, "menSampler"},
  {4046, "menSamplerSinglePlay"},
  {4047, "menSamplerScratchMode"},
  {1005, "menBPMSave"},
  {4069, "menCueVisualization"},
  {4070, "menCueMemory"},
  {4048, "menRecordingDevice"},
  {4049, "menRecordingFormat"},
  {4050, "menSaveOptions"},
  {4051, "menExit"},
  {2143, "menLogIn"},
};
// clang-format on

std::vector<std::string> SplitNames(const char* Names) {
  std::vector<std::string> R;
  std::string Cur;
  for (const char* P = Names;; ++P) {
    // The closing zero counts as a separator too, so the last name is stored before the loop ends.
    if (*P == ' ' || *P == '\0') {
      // Empty pieces are dropped, so doubled or trailing spaces give no name. ApplyMainTexts
      // relies on this when it looks at Name[0].
      if (!Cur.empty()) R.push_back(Cur);
      Cur.clear();
      if (!*P) break;
    } else {
      Cur += *P;
    }
  }
  return R;
}

}  // namespace

const std::vector<TMainTextRow>& MainTextTable() { return TextTable; }

// Looks each name of the table up below Owner and returns how many components took a text, not how
// many rows were used. A name that Owner does not have is passed over, so a row may list
// components that are absent. The marks around a name are not part of it: "+menEQ3DB" finds
// menEQ3DB and puts "+" before the text, and "menListPrint..." finds menListPrint and puts "..."
// after it.
int32_t ApplyMainTexts(TComponent* Owner) {
  int32_t Count = 0;
  for (const TMainTextRow& Row : TextTable) {
    const std::string Text = LoadLangStr(Row.Id);
    // Name is a copy because the marks are cut off it before the lookup.
    for (std::string Name : SplitNames(Row.Names)) {
      std::string Prefix, Suffix;
      if (Name[0] == '+' || Name[0] == '-') {
        Prefix = Name.substr(0, 1);
        Name.erase(0, 1);
      }
      // The length test keeps at least one character of the name once the dots are gone.
      if (Name.size() > 3 && Name.compare(Name.size() - 3, 3, "...") == 0) {
        Suffix = "...";
        Name.resize(Name.size() - 3);
      }
      // The cue point images show their point number: the name's last digit.
      if (Row.Id == 3124) Suffix = std::string(" ") + Name.back();
      TComponent* C = Owner->FindComponent(Name);
      if (!C) continue;
      // Menu items show the text as their caption, while controls take it as a hint and keep
      // whatever they display. A component that is neither is left alone and not counted.
      if (auto* Item = dynamic_cast<TMenuItem*>(C)) {
        Item->SetCaption(Prefix + Text + Suffix);
        ++Count;
      } else if (auto* Ctl = dynamic_cast<TControl*>(C)) {
        Ctl->SetHint(Prefix + Text + Suffix);
        ++Count;
      }
    }
  }
  return Count;
}

// Centres a window, but never puts its corner left of or above the screen: a window wider than the
// screen starts at 0 and runs over the right edge. For 800 x 600 on a 1280 x 1024 screen the
// result is 240, 212. On screens up to 600 rows high the top is fixed at 2, whatever the window's
// height.
void CenterRect(int32_t ScreenWidth, int32_t ScreenHeight, int32_t Width, int32_t Height, int32_t& Left, int32_t& Top) {
  Left = std::max((ScreenWidth - Width) / 2, 0);
  Top = ScreenHeight <= 600 ? 2 : std::max((ScreenHeight - Height) / 2, 0);
}

// Decides whether a remembered position may be used again on the present screen, which may be
// smaller than the one it was stored on. On a 1024 x 768 screen Top may run from 0 to 748, and a
// window 800 wide may have Left from -760 to 984. The window's height plays no part, so its lower
// end may hang off the screen.
bool StoredPlaceUsable(int32_t Left, int32_t Top, int32_t Width, int32_t ScreenWidth, int32_t ScreenHeight) {
  // -1000 needs a test of its own, since a Left of -1000 could pass the width test below: with a
  // width of 1100 it would leave 100 pixels showing.
  if (Left == -1000 || Top == -1000) return false;
  // The title bar must stay reachable: its top rows on the screen and 40 pixels of it
  // inside the screen's width.
  if (Top < 0 || Top > ScreenHeight - 20) return false;
  // The sum is taken in 64 bits so that an extreme stored Left cannot overflow it.
  return int64_t(Left) + Width >= 40 && Left <= ScreenWidth - 40;
}

// A screen of 1024 rows or more is enough by itself. Between 601 and 1023 rows the tall window is
// allowed just when there is no 1024 layout: 768 rows give true without that layout and false with
// it. ChangeScreen rules it out at any height.
bool TallWindowFits(bool ChangeScreen, int32_t ScreenHeight, bool Has1024Layout) {
  if (ChangeScreen) return false;
  return ScreenHeight >= 1024 || (ScreenHeight > 600 && !Has1024Layout);
}

// The order matters: CreateColumnSets adds one set per name in this order, so a name's position
// here is its set's index in ColumnSets.
const std::vector<std::string>& ColumnSetNames() {
  static const std::vector<std::string> Names = {"Play1", "Play2", "Play3", "Play4", "Ripper", "File", "File2"};
  return Names;
}

// ---------------------------------------------------------------------------------
// The window's own dressing.

#include "Main.h"
#include "MainFadeView.h"
#include "MainListsPane.h"
#include "MainUnit.h"
#include "Recorder.h"
#include "RipperSeam.h"
#include "dialogs/LoopSampler.h"
#include "dialogs/Plugin.h"
#include "remote/Shout.h"
#include "rtl/SysUtils.h"
#include "skins/Skins.h"
#include "titles/Archive.h"
#include "titles/Global.h"
#include "titles/Settings.h"
#include "visual/MMBmpLst.h"

// A test size above zero replaces the real one. The layout code asks for the screen's size through
// these two methods, so that a layout can be tried for another screen.
int32_t TMainForm::ScreenWidth() { return TestScreenWidth > 0 ? TestScreenWidth : Screen->Width(); }
int32_t TMainForm::ScreenHeight() { return TestScreenHeight > 0 ? TestScreenHeight : Screen->Height(); }

// Can be called again for each change of language. AlsoGroupNames also renames the built-in
// folders; the new names are loaded before the archive is localized with them, and the trees are
// repainted last. Windows that have not been made yet are skipped by the null checks.
void TMainForm::LoadLanguageTexts(bool AlsoGroupNames) {
  if (AlsoGroupNames) {
    // The trees' built-in folders take the new language's names.
    LoadLanguageGroupNames();
    if (ListsPane) {
      ListsPane->Archive().LocalizeDefaultGroups();
      for (int32_t T = liGroupList; T <= liPlayLists; ++T) ListsPane->RepaintTree(T);
    }
  }
  ApplyMainTexts(this);
  // The windows the main window made translate their own texts.
  for (int32_t D = 0; D < DeckCount; ++D)
    if (TSamplerForm* W = Desk->Decks[D]->View().SamplerForm) W->LoadTexts();
  if (Desk->Recorder->CastForm) Desk->Recorder->CastForm->LoadLanguageTexts();
  if (auto* PlugIns = dynamic_cast<TPlugInForm*>(Desk->Recorder->PlugInForm)) PlugIns->LoadTexts();
  if (CDPanel->RipperWindow) CDPanel->RipperWindow->UpdateHints();
}

void TMainForm::LoadSkin() {
  SetColor(BackColor);
  // Selected items of the standard controls take the skin's list colours.
  const int32_t Indexes[2] = {COLOR_HIGHLIGHT, COLOR_HIGHLIGHTTEXT};
  // The mask clears the top byte, which a COLORREF keeps at zero, and leaves the three colour
  // bytes.
  const COLORREF Colors[2] = {COLORREF(ListSelectedColor & 0xFFFFFF), COLORREF(ListSelectedFontColor & 0xFFFFFF)};
  SetSysColors(2, Indexes, Colors);
  SetFadeViewColors(Desk->Auto->View, uint32_t(FadeInColor), uint32_t(FadeOutColor), uint32_t(FadeColor));
  // The list is made once, owned by the form, and filled again on later calls, so a change of skin
  // keeps the same object.
  if (!mainBitmapList) {
    mainBitmapList = new TMMBitmapList(this);
    mainBitmapList->SetName("mainBitmapList");
  }
  // The list is loaded before the painter applies the pictures. The large set needs LargeLayout as
  // well as the width, and LargeLayout turns true only after the controls have been scaled.
  LoadSkinBitmapList(mainBitmapList, LargeLayout && LayoutWidth == 1024 ? "main1024.bml" : "main800.bml");
  Painter->ApplySkinPictures();
}

// Scales the children of Parent from their present bounds, then goes down into each child that can
// hold controls. Parent must already have its final size, since children are cut to its client
// area. Positions and sizes are rounded separately, which is why SliderGroupList takes its width
// from its scaled right edge: with Left 11 and Width 11 the separate results 15 + 15 would end at
// 30, while the edge at 22 scales to 29, so the width becomes 14.
void TMainForm::ScaleControls(TWinControl* Parent) {
  for (int32_t I = 0; I < Parent->ControlCount(); ++I) {
    TControl* C = Parent->Controls(I);
    int32_t L = ScaleValue(C->Left(), ScaleX), T = ScaleValue(C->Top(), ScaleY);
    int32_t W = ScaleValue(C->Width(), ScaleX), H = ScaleValue(C->Height(), ScaleY);
    const std::string Name = C->Name();
    // The scaled design's corrections: the title lines sit lower, list boxes keep
    // clear of their frames (their bottoms stay above their button rows), the device
    // panel of the ripper keeps its border, the explorer's button row keeps to its
    // bottom, the trees' slider to the file list's edge, and nothing reaches past its
    // parent's edge by the rounding.
    if (Name.rfind("ScrollLabel", 0) == 0) {
      L += 2;
      T += 5;
    } else if (Name == "clientDevice") {
      L += 1;
      T += 2;
      W -= 2;
    } else if ((Name.rfind("PlayList", 0) == 0 && Name != "PlayLists") || Name == "FileList" || Name == "RipperList") {
      // Moving the top down by 3 and taking 3 off the height leaves the bottom edge where scaling
      // put it.
      T += 3;
      W -= 4;
      H -= 3;
    } else if (Name == "ButtonClientPanel3" && Parent->Name() == "ExplorerPanel") {
      // Parent was resized before this call, so its height is already the scaled one.
      T = Parent->Height() - H;
    } else if (Name == "SliderGroupList") {
      // The trees' slider ends where the file list begins.
      W = ScaleValue(C->Left() + C->Width(), ScaleX) - L;
    }
    // The outer max covers a child that starts beyond the client area: it gets size 0 instead of a
    // negative one.
    W = std::max(0, std::min(W, Parent->ClientWidth() - L));
    H = std::max(0, std::min(H, Parent->ClientHeight() - T));
    C->SetBounds(L, T, W, H);
    // The recursion follows SetBounds because the grandchildren are cut to this child's new client
    // size.
    if (auto* W2 = dynamic_cast<TWinControl*>(C)) ScaleControls(W2);
  }
}

// Answers whether the tall window is used and, on the last path, also makes the window higher, so
// each call that gets there adds the height again. It has to run after scaling, as both heights it
// adds are taken as they stand. Where the explorer already stands above the lower place, the
// height is left alone.
bool TMainForm::FitsTallWindow() {
  // Where the explorer stands above the lower place the window holds both at its own
  // height, on every screen it fits.
  if (ExplorerAboveLowerPlace()) return true;
  const bool Has1024 = IsSkinUsable(1024, AppSettings.SelectedSkin);
  if (!TallWindowFits(AppSettings.ChangeScreen, ScreenHeight(), Has1024)) return false;
  // The window grows to hold the explorer above the mixer where the two share the lower
  // place.
  if (FindComponent("ExplorerPanel"))
    if (auto* P = dynamic_cast<TControl*>(FindComponent("MixerClientPanel"))) SetHeight(Height() + P->Height() - 6);
  return true;
}

void TMainForm::CenterOnScreen() {
  int32_t L = 0, T = 0;
  CenterRect(ScreenWidth(), ScreenHeight(), Width(), Height(), L, T);
  SetBounds(L, T, Width(), Height());
}

// Rebuilds the sets from nothing, so a repeated call leaves no old ones and keeps the indexes in
// step with ColumnSetNames. LayoutWidth must be settled first because it selects the column
// tables. The third argument is the index of the table's last column, 4 for a table of five.
void TMainForm::CreateColumnSets() {
  ColumnSets.clear();
  const bool Wide = LayoutWidth == 1024;
  for (const std::string& Name : ColumnSetNames()) {
    const THeaderColumnTable& T = DefaultColumnTable(Wide, Name);
    ColumnSets.push_back(std::make_unique<THeaderColumns>(T, Name, int32_t(T.size()) - 1, Wide));
  }
}

void TMainForm::DressAtStart() {
  // Without the skins folder the window keeps its plain look rather than stopping at
  // the missing skin's message.
  if (!DirectoryExists(SkinPath)) return;
  LoadSkinScheme(SelectedSkinName, true);
  ApplyLayout();
  LoadSkin();
}

// Chooses between the 1024 and the 800 layout, then settles height, place and column sets in that
// order, each step using the result of the one before. The large layout needs both a screen at
// least 1024 wide and a usable 1024 skin; otherwise the design size stays.
void TMainForm::ApplyLayout() {
  LargeLayout = false;
  if (ScreenWidth() >= 1024 && IsSkinUsable(1024, AppSettings.SelectedSkin)) {
    LayoutWidth = 1024;
    // 1.28 is 1024 / 800, so a window 800 x 600 becomes 1024 x 768.
    ScaleX = ScaleY = 1.28;
    // The window grows before its controls do; otherwise ScaleControls would cut them to the old
    // client area.
    SetBounds(Left(), Top(), ScaleValue(Width(), ScaleX), ScaleValue(Height(), ScaleY));
    Font()->SetSize(ScaleValue(Font()->Size(), ScaleY));
    ScaleControls(this);
    // Read after scaling, so ExplorerHeight holds the height in use and not the design's.
    if (auto* P = dynamic_cast<TControl*>(FindComponent("ExplorerPanel"))) ExplorerHeight = P->Height();
    LargeLayout = true;
  } else {
    LayoutWidth = 800;
    ScaleX = ScaleY = 1.0;
    if (auto* P = dynamic_cast<TControl*>(FindComponent("ExplorerPanel"))) ExplorerHeight = P->Height();
  }
  TallWindow = FitsTallWindow();
  if (TallWindow) {
    // With neither the ripper, the mixer nor the full-size explorer chosen, a tall window falls
    // back to the full-size explorer. Any stored choice among the three is kept.
    if (!AppSettings.RipperVisible && !AppSettings.MixerVisible && !AppSettings.ExplorerFullSize) {
      AppSettings.MixerVisible = false;
      AppSettings.RipperVisible = false;
      AppSettings.ExplorerFullSize = true;
    }
  } else {
    // The full-size explorer belongs to the tall window, so a stored choice of it is dropped when
    // the window is not tall.
    AppSettings.ExplorerFullSize = false;
  }
  // Checked last because the width is final by now, and centring also needs the height that
  // FitsTallWindow may have changed.
  if (!StoredPlaceUsable(AppSettings.Left, AppSettings.Top, Width(), ScreenWidth(), ScreenHeight())) {
    CenterOnScreen();
  } else {
    SetBounds(AppSettings.Left, AppSettings.Top, Width(), Height());
  }
  CreateColumnSets();
}
