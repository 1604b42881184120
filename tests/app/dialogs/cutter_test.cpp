// The cutter window headless: loading (a 10-frame file, a failed load), zoom limits,
// volume and pitch steps, cue points from every source with the six-point limit, the
// list lines of linked markers, the key map, and the export's name rules and guard
// (the WAV itself is compared with sox's in the peer test).
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "CutterTestSupport.h"
#include "DialogTestSupport.h"
#include "controls/MMBmpBtn.h"
#include "controls/MMCtrl.h"
#include "controls/MMDispData.h"
#include "controls/MMEnhWav.h"
#include "controls/MMLblEx.h"
#include "controls/MMLstBox.h"
#include "controls/MMTPanel.h"
#include "controls/MMWEdit.h"
#include "core/MMUtils.h"
#include "devices/MMDSOut.h"
#include "skins/SkinFiles.h"
#include "skins/Skins.h"
#include "titles/Localize.h"
#include "visual/MMBmpLst.h"
#include "win/IniFiles.h"

namespace {

using cuttertest::Cut;
using regiontest::Marker;
using regiontest::WriteWav;

class CutterWindow : public cuttertest::TCutterTest {
 protected:
  // A mouse event on a control of the window (its own coordinates), as the desktop hands it.
  void Mouse(TControl* C, mmpresent::TEventKind Kind, int32_t X, int32_t Y, uint32_t Button = mmpresent::pmRight) {
    mmpresent::TEvent E;
    E.Kind = Kind;
    E.Window = Form->Handle();
    E.X = C->Left() + X;
    E.Y = C->Top() + Y;
    E.Button = Kind == mmpresent::TEventKind::MouseMove ? 0 : Button;
    E.Modifiers = Kind == mmpresent::TEventKind::MouseUp ? 0 : Button;
    vcltest::Headless().Inject(E);
    vcltest::Pump();
  }
  // A right-button drag from X1 to X2 across a control; Between runs before the release.
  void RightDrag(TControl* C, int32_t X1, int32_t X2, const std::function<void()>& Between = {}) {
    const int32_t Y = C->Height() / 2;
    Mouse(C, mmpresent::TEventKind::MouseDown, X1, Y);
    Mouse(C, mmpresent::TEventKind::MouseMove, (X1 + X2) / 2, Y);
    Mouse(C, mmpresent::TEventKind::MouseMove, X2, Y);
    if (Between) Between();
    Mouse(C, mmpresent::TEventKind::MouseUp, X2, Y);
  }
};

TEST_F(CutterWindow, LoadSetsRangesAndAFailedLoadLeavesTheEmptyRange) {
  const std::string Song = Path("song.wav");
  WriteWav(Song, 44100 * 3);
  Load(Song, 4410, 88200);
  for (TMMCustomMarkerPanel* P : std::initializer_list<TMMCustomMarkerPanel*>{
           Form->LocatorPanel, Form->CutterView, Form->FullView, Form->CutterViewTimePanel, Form->FullViewTimePanel}) {
    EXPECT_EQ(P->RangeMaxX(), 132300) << P->Name();
    EXPECT_EQ(P->MarkerA(), 4410) << P->Name();
    EXPECT_EQ(P->Locator(), 4410) << P->Name();
    EXPECT_EQ(P->MarkerB(), 88200) << P->Name();
  }
  EXPECT_EQ(Form->EditWave->GetPlayStart(), 4410);
  EXPECT_EQ(Form->EditWave->GetPlayEnd(), 88200);
  EXPECT_FALSE(Form->Modified);
  EXPECT_EQ(Form->StatusFile->Caption(), " SONG.WAV");
  EXPECT_EQ(Form->StatusSelected->Caption(), "0:01.900");

  // A missing file, and one shorter than the wave editor shows (it wants a sample per
  // pixel of the screen): the error reaches the caller, the window shows 0..44100.
  const std::string Tiny = Path("tiny.wav");
  WriteWav(Tiny, 10);
  for (const std::string& Bad : {Path("missing.wav"), Tiny}) {
    Load(Song);
    EXPECT_ANY_THROW(Load(Bad)) << Bad;
    for (TMMCustomMarkerPanel* P :
         std::initializer_list<TMMCustomMarkerPanel*>{Form->LocatorPanel, Form->CutterView, Form->FullView}) {
      EXPECT_EQ(P->RangeMaxX(), 44100) << P->Name();
      EXPECT_EQ(P->MarkerA(), -1) << P->Name();
      EXPECT_EQ(P->Locator(), -1) << P->Name();
    }
    EXPECT_EQ(Form->FullView->DispMaxX(), 44100);
    EXPECT_TRUE(Form->StatusFile->Caption().empty());
    EXPECT_TRUE(Form->EditWave->FileName().empty());
  }
}

// The skin's cutter list: every entry loaded, and each control its table names shows
// that entry.
TEST_F(CutterWindow, TheControlsShowTheSkinsPicturesOfTheirTable) {
  ASSERT_EQ(Form->cutterBMPList->GetCount(), SkinFileEntriesNeeded("cutter.bml"));
  std::ifstream Table(SkinPath + DefaultSkinName + "/cutter.txt");
  ASSERT_TRUE(Table.good());
  std::string Line;
  int32_t Bound = 0;
  while (std::getline(Table, Line)) {
    if (Line.empty() || Line[0] == '#') continue;
    std::vector<std::string> Fields;
    std::stringstream Row(Line);
    for (std::string F; std::getline(Row, F, '\t');) Fields.push_back(F);
    ASSERT_EQ(Fields.size(), 6u) << Line;
    std::stringstream Names(Fields[5]);
    for (std::string Name; std::getline(Names >> std::ws, Name, ',');) {
      if (Name.find(' ') != std::string::npos) continue;  // drawn by the window itself
      auto* C = dynamic_cast<TMMCustomBitmapListControl*>(Form->FindComponent(Name));
      ASSERT_NE(C, nullptr) << Name;
      EXPECT_EQ(C->BitmapIndex(), std::stoi(Fields[0])) << Name;
      EXPECT_EQ(C->BitmapList(), Form->cutterBMPList) << Name;
      ++Bound;
    }
  }
  EXPECT_EQ(Bound, 20);
}

TEST_F(CutterWindow, ZoomNeverNarrowerThanThePixelsAndKeptInsideTheFile) {
  const std::string Song = Path("song.wav");
  WriteWav(Song, 44100);
  Load(Song);
  const int32_t W = Form->CutterView->Width() - 2 * Form->CutterView->GetBevelExtent();
  struct {
    int32_t Min, Max, WantMin, WantMax;
  } cases[] = {
      {1000, 1010, 1000, 1000 + W},      // widened to the view's pixels
      {1000, 30000, 1000, 30000},        // wide enough: kept
      {44000, 44050, 44100 - W, 44100},  // at the file's end: moved left, width held
      {5000, 4990, 5000, 5000 - W},      // dragged backwards
      {100, 90, 100 + (W - 100), 0},     // backwards past 0: moved right
  };
  for (const auto& c : cases) {
    int32_t Min = c.Min, Max = c.Max;
    Form->LimitZoom(Min, Max);
    EXPECT_EQ(Min, c.WantMin) << c.Min << ".." << c.Max;
    EXPECT_EQ(Max, c.WantMax) << c.Min << ".." << c.Max;
  }
}

// While the user drags a selection or a zoom band the labels show the time of its end and
// its length; a zoom narrows the detail rulers, whose finer grid the cue strip and the detail
// view then snap to, and the overview keeps the grid of its own ruler.
TEST_F(CutterWindow, DragsShowTheirRangeAndAZoomBringsItsGrid) {
  const std::string Song = Path("song.wav");
  WriteWav(Song, 44100 * 10);
  Load(Song);
  TMMWaveEditor* V = Form->CutterView;
  EXPECT_EQ(V->GridWidthX(), Form->CutterViewTimePanel->GridWidthX());
  EXPECT_EQ(Form->FullView->GridWidthX(), Form->FullViewTimePanel->GridWidthX());
  const float Wide = Form->LocatorPanel->GridWidthX();
  std::string Time, Length;
  const auto labels = [&] {
    Time = Form->StatusTime->Caption();
    Length = Form->StatusSelected->Caption();
  };
  RightDrag(V, 100, 300, labels);
  EXPECT_EQ(Time, Form->PositionToText(V->PixelToPos(300)));
  EXPECT_EQ(Length, Form->PositionToText(V->PixelToPos(300) - V->PixelToPos(100)));
  EXPECT_EQ(Form->FullView->SelStart(), V->PixelToPos(100));
  EXPECT_EQ(Form->FullView->SelEnd(), V->PixelToPos(300));

  Mouse(Form->btnZoom, mmpresent::TEventKind::MouseDown, 5, 5, mmpresent::pmLeft);
  Mouse(Form->btnZoom, mmpresent::TEventKind::MouseUp, 5, 5, mmpresent::pmLeft);
  ASSERT_TRUE(V->Zoom());
  const int32_t From = V->PixelToPos(200), To = V->PixelToPos(260);
  RightDrag(V, 200, 260, labels);
  EXPECT_EQ(Time, Form->PositionToText(To));
  EXPECT_EQ(Length, Form->PositionToText(To - From));
  EXPECT_EQ(V->DispMinX(), From);
  ASSERT_LT(Form->CutterViewTimePanel->GridWidthX(), Wide);
  EXPECT_EQ(Form->LocatorPanel->GridWidthX(), Form->CutterViewTimePanel->GridWidthX());
  EXPECT_EQ(V->GridWidthX(), Form->CutterViewTimePanel->GridWidthX());
  EXPECT_EQ(Form->FullView->GridWidthX(), Form->FullViewTimePanel->GridWidthX());
}

// Both views part their two channels with three rows in the cutter's colours.
TEST_F(CutterWindow, TheChannelSeparatorIsDrawnInTheCuttersColours) {
  const std::string Song = Path("song.wav");
  WriteWav(Song, 44100 * 2);
  Load(Song);
  for (TMMWaveEditor* V : {Form->CutterView, Form->FullView}) {
    SCOPED_TRACE(V->Name());
    V->Repaint();
    const mmwindows::TImage I = vcltest::Picture(V);
    TRect R;
    V->GetInnerRect(R);
    const int32_t H = (R.bottom - R.top) / 2 - 1;
    EXPECT_EQ(I.At(R.left + 10, R.top + H), vcltest::Rgb(TColor(0xBFA090)));
    EXPECT_EQ(I.At(R.left + 10, R.top + H + 1), vcltest::Rgb(TColor(0x6F504F)));
    EXPECT_EQ(I.At(R.right - 10, R.top + H + 2), vcltest::Rgb(TColor(0x402F2F)));
  }
}

TEST_F(CutterWindow, VolumeAndPitchSteps) {
  const std::string Song = Path("song.wav");
  WriteWav(Song, 44100);
  Load(Song);
  auto dB = [&] { return ValueToDB(Form->GetVolume(), CutterVolumeMax); };
  // Positions near -77 dB: 47 is -76.92 dB, 46 is -77.05 dB.
  Form->SetVolume(47);
  Form->btnVolumeDownClick(nullptr);
  EXPECT_NEAR(dB(), -77.02, 0.05);
  EXPECT_EQ(Form->GetVolume(), 46);
  Form->btnVolumeDownClick(nullptr);  // below -77 dB: the slider's minimum
  EXPECT_EQ(Form->GetVolume(), Form->SliderVolume->MinValue());
  Form->SetVolume(10);
  Form->btnVolumeUpClick(nullptr);  // from below -77 dB up to -76 dB
  EXPECT_NEAR(dB(), -76.0, 0.05);
  Form->SetVolume(ScaleByDB(CutterVolumeMax, -6));
  Form->btnVolumeUpClick(nullptr);
  EXPECT_NEAR(dB(), -5.9, 0.01);
  EXPECT_EQ(Form->WaveOut->Volume(), int32_t(dB() * 100));
  Form->SetVolume(CutterVolumeMax);
  EXPECT_EQ(Form->WaveOut->Volume(), 0);

  Form->SetPitch(10);
  EXPECT_EQ(Form->WaveOut->GetPlaybackRate(), 48510);
  EXPECT_EQ(Form->SliderPitch->Position(), 100);
  Form->SetPitch(-99.9);
  EXPECT_EQ(Form->WaveOut->GetPlaybackRate(), 100);
  Form->SetPitch(0);
  Form->btnPitchUpClick(nullptr);
  EXPECT_EQ(Form->WaveOut->GetPlaybackRate(), 44144);
  EXPECT_NEAR(Form->GetPitch(), 0.1, 0.001);
}

TEST_F(CutterWindow, SixCuePointsAtMostFromEverySourceAndNoneTwiceAtOnePlace) {
  const std::string Song = Path("song.wav");
  WriteWav(Song, 44100);
  Load(Song);
  for (int32_t P : {1000, 2000, 3000, 4000, 5000}) Form->AddCuePoint(P);
  Form->AddCuePoint(3000);  // one stands there
  EXPECT_EQ(CueOffsets(), (std::vector<int32_t>{1000, 2000, 3000, 4000, 5000}));
  EXPECT_TRUE(Form->Modified);
  Form->SetLocatorAll(6000);
  Form->btnAddCueClick(nullptr);  // the sixth, at the locator
  ASSERT_EQ(Form->CueMarkers->Count(), 6);
  // The seventh: key, button, menu, and a call.
  Form->SetLocatorAll(7000);
  EXPECT_TRUE(Form->HandleKey(VK_RETURN));
  EXPECT_TRUE(Form->HandleKey(VK_INSERT));
  Form->btnAddCueClick(nullptr);
  Form->PrepareMarkerPopup(true, 0, -1);
  EXPECT_TRUE(Form->AddMarker1->Visible());
  Form->AddMarker1Click(nullptr);
  Form->AddCuePoint(8000);
  EXPECT_EQ(Form->CueMarkers->Count(), 6);
  for (int32_t I = 0; I < 6; ++I) {
    const TMarkerRecord& M = Form->CueMarkers->GetMarker(I);
    EXPECT_EQ(M.Name, "CUE");
    EXPECT_EQ(M.Tag, 0);
    EXPECT_EQ(M.NextID, 0u);
    EXPECT_GT(M.ID, 0u);
  }
  // The list: one line each, the marker's index after the last "|".
  ASSERT_EQ(Form->MarkerListBox->Items()->Count(), 6);
  EXPECT_EQ(Form->MarkerListBox->Items()->Strings(1), "CUE2|0:00.045|0:00.045|1");
  EXPECT_EQ(Form->ListLineToMarker(5), 5);
  EXPECT_EQ(Form->ListLineToMarker(6), -1);
}

TEST_F(CutterWindow, SetCuePointTogglesTheTitlesCuePoint) {
  const std::string Song = Path("song.wav");
  WriteWav(Song, 44100);
  Load(Song);
  for (int32_t P : {1000, 2000, 3000}) Form->AddCuePoint(P);
  auto flags = [&] {
    std::string S;
    for (int32_t I = 0; I < Form->CueMarkers->Count(); ++I) S += char('0' + Form->CueMarkers->GetMarker(I).Tag);
    return S;
  };
  Form->PrepareMarkerPopup(true, 0, 1);
  EXPECT_TRUE(Form->SetCuePoint1->Visible());
  EXPECT_FALSE(Form->AddMarker1->Visible());
  EXPECT_FALSE(Form->SetCuePoint1->Checked());
  Form->SetCuePoint1Click(nullptr);
  EXPECT_EQ(flags(), "010");
  EXPECT_EQ(Form->CueMarkers->GetMarker(1).Color, uint32_t(Form->ActiveCueColor));
  Form->PrepareMarkerPopup(true, 0, 2);
  Form->SetCuePoint1Click(nullptr);
  EXPECT_EQ(flags(), "001");
  // The list marks the chosen line with a dot at its right edge.
  {
    const mmwindows::TImage I = vcltest::Picture(Form->MarkerListBox);
    auto dot = [&](int32_t Line) {
      const TRect R = Form->MarkerListBox->ItemRect(Line);
      return I.At(R.right - 5, (R.top + R.bottom) / 2) == vcltest::Rgb(ListPlayedColor);
    };
    EXPECT_FALSE(dot(1));
    EXPECT_TRUE(dot(2));
  }
  Form->PrepareMarkerPopup(true, 0, 2);
  EXPECT_TRUE(Form->SetCuePoint1->Checked());
  Form->SetCuePoint1Click(nullptr);  // the chosen one again: the title has none
  EXPECT_EQ(flags(), "000");
  EXPECT_EQ(Form->CueMarkers->GetMarker(2).Color, uint32_t(Form->CueColor));
}

TEST_F(CutterWindow, LinkedPairIsOneLineAndIsDeletedWhole) {
  const std::string Song = Path("song.wav");
  WriteWav(Song, 44100);
  TMarkerRecord A = Marker(11, 4410), B = Marker(12, 22050), C = Marker(13, 8820);
  A.NextID = 12;
  B.NextID = 11;
  Load(Song, 0, -1, {A, B, C});
  ASSERT_EQ(CueOffsets(), (std::vector<int32_t>{4410, 8820, 22050}));
  ASSERT_EQ(Form->MarkerListBox->Items()->Count(), 2);
  EXPECT_EQ(Form->MarkerListBox->Items()->Strings(0), "CUE1|0:00.100|0:00.500|0");
  EXPECT_EQ(Form->MarkerListBox->Items()->Strings(1), "CUE2|0:00.200|0:00.200|1");
  EXPECT_EQ(Form->MarkerToListLine(1), 1);
  EXPECT_EQ(Form->MarkerToListLine(2), 1);
  EXPECT_FALSE(Form->Modified);
  Form->MarkerListBox->SetItemIndex(0);
  EXPECT_TRUE(Form->HandleKey(VK_DELETE));
  EXPECT_EQ(CueOffsets(), (std::vector<int32_t>{8820}));
  Form->btnDeleteCueClick(nullptr);  // the current line is the one left
  EXPECT_TRUE(CueOffsets().empty());
}

TEST_F(CutterWindow, LocatorKeys) {
  const std::string Song = Path("song.wav");
  WriteWav(Song, 441000);
  Load(Song, 44100, 88200);
  const int32_t W = Form->LocatorPanel->PixelToPos(1) - Form->LocatorPanel->PixelToPos(0);
  ASSERT_GT(W, 0);
  struct {
    WORD Key;
    int32_t From, Want;
  } cases[] = {
      {VK_PRIOR, 100000, 100000 + 10 * W},  // Page Up forwards
      {VK_NEXT, 100000, 100000 - 10 * W},
      {VK_RIGHT, 100000, 100000 + W},
      {VK_LEFT, 100000, 100000 - W},
      {VK_LEFT, 0, 0},  // limited to the range
      {VK_PRIOR, 440999, 441000},
      {VK_HOME, 100000, 0},
      {VK_END, 100000, 441000},
      {VK_BACK, 100000, 44100},  // marker A
  };
  for (const auto& c : cases) {
    Form->SetLocatorAll(c.From);
    EXPECT_TRUE(Form->HandleKey(c.Key)) << c.Key;
    EXPECT_EQ(Form->LocatorPanel->Locator(), c.Want) << c.Key << " from " << c.From;
    EXPECT_EQ(Form->CutterView->Locator(), c.Want) << c.Key;
    EXPECT_EQ(Form->FullView->Locator(), c.Want) << c.Key;
  }
  EXPECT_FALSE(Form->HandleKey('Q'));
  EXPECT_FALSE(Form->HandleKey(VK_F1));
}

TEST_F(CutterWindow, KeypadReachesOnlyListedCues) {
  const std::string Song = Path("song.wav");
  WriteWav(Song, 44100);
  Load(Song);
  for (int32_t P : {1000, 2000, 3000, 4000}) Form->AddCuePoint(P);
  // No output device plays here: the key moves the locator and asks to play.
  Form->btnPlay->SetEnabled(false);
  Form->SetLocatorAll(20000);
  EXPECT_TRUE(Form->HandleKey(VK_NUMPAD0 + 5));  // a fifth line there is not
  EXPECT_EQ(Form->LocatorPanel->Locator(), 20000);
  EXPECT_TRUE(Form->HandleKey(VK_NUMPAD0 + 3));
  EXPECT_EQ(Form->LocatorPanel->Locator(), 3000);
}

TEST_F(CutterWindow, MarkerMenuFollowsTheClick) {
  const std::string Song = Path("song.wav");
  WriteWav(Song, 44100);
  Load(Song, 10000, 30000);
  Form->AddCuePoint(20000);
  // The strip's menu opened over a position, as a right click opens it, and closed again.
  auto popupAt = [&](int32_t Pos) {
    TPopupMenu* Menu = Form->LocatorPanel->PopupMenu();
    ASSERT_EQ(Menu, Form->MarkerPopup);
    const TPoint At = Form->LocatorPanel->ClientToScreen(TPoint{Form->LocatorPanel->PosToPixel(Pos), 5});
    Menu->SetPopupComponent(Form->LocatorPanel);
    PostMessage(Form->Handle(), WM_KEYDOWN, VK_ESCAPE, 0);
    Menu->Popup(At.x, At.y);
  };
  popupAt(20000);
  EXPECT_EQ(Form->PopupMarker(), 0);
  EXPECT_TRUE(Form->SetCuePoint1->Visible() && Form->DelCuePoint1->Visible() && !Form->AddMarker1->Visible());
  EXPECT_TRUE(Form->SetAMarker1->Visible() && Form->SetBMarker1->Visible());
  popupAt(5000);
  EXPECT_EQ(Form->PopupMarker(), -1);
  EXPECT_TRUE(Form->SetAMarker1->Visible());
  EXPECT_FALSE(Form->SetBMarker1->Visible());
  Form->SetAMarker1Click(nullptr);
  EXPECT_EQ(Form->EditWave->GetPlayStart(), Form->PopupPosition());
  popupAt(40000);
  EXPECT_FALSE(Form->SetAMarker1->Visible());
  Form->SetBMarker1Click(nullptr);
  EXPECT_EQ(Form->LocatorPanel->MarkerB(), Form->PopupPosition());
  EXPECT_EQ(Form->EditWave->GetPlayEnd(), Form->PopupPosition());
  // A right press on the list's line, right of its play symbol, opens the menu for its
  // marker (closed again by Escape).
  {
    const TRect Line = Form->MarkerListBox->ItemRect(0);
    const TPoint P{Line.left + 40, (Line.top + Line.bottom) / 2};
    const TPoint S = Form->MarkerListBox->ClientToScreen(P);
    SetCursorPos(S.x, S.y);
    PostMessage(Form->MarkerListBox->Handle(), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(P.x, P.y));
    PostMessage(Form->MarkerListBox->Handle(), WM_RBUTTONUP, 0, MAKELPARAM(P.x, P.y));
    PostMessage(Form->Handle(), WM_KEYDOWN, VK_ESCAPE, 0);
    Application->ProcessMessages();
  }
  EXPECT_EQ(Form->PopupMarker(), 0);
  EXPECT_TRUE(Form->SetCuePoint1->Visible() && Form->DelCuePoint1->Visible());
  EXPECT_FALSE(Form->SetAMarker1->Visible() || Form->SetBMarker1->Visible() || Form->MarkerSep->Visible());
  Form->DelCuePoint1Click(nullptr);
  EXPECT_TRUE(CueOffsets().empty());
  // Off the cue points the menu adds one where it opened.
  popupAt(15000);
  ASSERT_TRUE(Form->AddMarker1->Visible());
  EXPECT_FALSE(Form->SetCuePoint1->Visible() || Form->DelCuePoint1->Visible());
  Form->AddMarker1Click(Form->AddMarker1);
  ASSERT_EQ(CueOffsets().size(), 1u);
  EXPECT_NEAR(CueOffsets()[0], 15000, 300);
}

TEST_F(CutterWindow, PlayStartsInThePlayListAndTheLocatorJumpsChainsOfCuts) {
  const std::string Song = Path("song.wav");
  WriteWav(Song, 44100);
  // A chain: the second cut starts one sample after the first ends; a third stands apart.
  const std::vector<TCutRegion> Cuts = {Cut(12000, 2000), Cut(14001, 1000), Cut(25000, 1000)};
  Load(Song, 4410, 33075, {}, Cuts);
  Form->SetPitch(0);
  ASSERT_TRUE(Form->btnPlay->Enabled());
  auto inCut = [&](int32_t P) {
    for (const TCutRegion& C : Cuts)
      if (P >= C.Start && P < C.Start + C.Length) return true;
    return false;
  };
  auto stop = [&] {
    Form->btnStopClick(nullptr);
    for (int I = 0; I < 500 && Form->btnPlay->Down(); ++I) DelayMs(10, true);
    ASSERT_FALSE(Form->btnPlay->Down());
  };
  // Markers A and B equal: nothing plays.
  Form->Play(5000, 5000, true);
  EXPECT_FALSE(Form->btnPlay->Down());
  // The locator inside a cut: playback starts after it (and after the cut that follows
  // at once, one sample past each end); outside A..B: at A.
  struct {
    int32_t Locator, Start;
  } starts[] = {{12500, 15002}, {25999, 26001}, {1000, 4410}, {40000, 4410}, {20000, 20000}};
  for (const auto& c : starts) {
    Form->SetLocatorAll(c.Locator);
    Form->btnPlayClick(nullptr);
    EXPECT_TRUE(Form->btnPlay->Down()) << c.Locator;
    EXPECT_EQ(Form->StartPosition(), c.Start) << c.Locator;
    stop();
    EXPECT_EQ(Form->LocatorPanel->Locator(), Form->StartPosition()) << "back at the start when stopped";
  }
  // Played from A to B, the locator never shows a place inside a cut and never goes back.
  Form->SetLocatorAll(4410);
  Form->btnPlayClick(nullptr);
  ASSERT_TRUE(Form->btnPlay->Down());
  int32_t Last = -1, Ticks = 0;
  for (int I = 0; I < 1000 && Form->Playing(); ++I) {
    const int32_t P = Form->LocatorPanel->Locator();
    EXPECT_FALSE(inCut(P)) << P;
    EXPECT_GE(P, Last);
    Ticks += P != Last;
    Last = P;
    DelayMs(5, true);
  }
  EXPECT_GT(Ticks, 5);
  EXPECT_LE(Last, 33075);
  for (int I = 0; I < 500 && Form->btnPlay->Down(); ++I) DelayMs(10, true);
  EXPECT_EQ(Form->LocatorPanel->Locator(), 4410);
}

TEST_F(CutterWindow, TheMainWindowsEditRunsUntilOKAndTakesTheValuesBack) {
  const std::string Song = Path("song.wav");
  WriteWav(Song, 44100 * 4);
  Form.reset();
  TCutterEdit Edit;
  Edit.FileName = Song;
  Edit.RangeStart = 500;  // ms
  Edit.RangeEnd = 3000;
  Edit.Level = ScaleByDB(CutterVolumeMax, -6);
  Edit.Balance = 2500;
  Edit.Pitch = 2.5;
  Edit.Looping = true;
  Edit.Cues.Count = 2;
  Edit.Cues.Index = 1;
  Edit.Cues.Positions[0] = 1000;
  Edit.Cues.Positions[1] = 2000;
  // While the edit runs: what it shows, then a cue point more, marker B moved, and OK.
  struct TUser {
    bool Done = false;
    std::vector<std::string> Seen;
    void Idle(TObject*, bool& Finished) {
      Finished = false;
      for (int32_t I = 0; I < Screen->FormCount() && !Done; ++I)
        if (auto* C = dynamic_cast<TCutterForm*>(Screen->Forms(I))) {
          Done = true;
          Seen.push_back(std::to_string(C->LocatorPanel->MarkerA()) + ".." +
                         std::to_string(C->LocatorPanel->MarkerB()));
          Seen.push_back(std::to_string(C->WaveOut->GetPlaybackRate()) + " " + std::to_string(C->GetPanning()));
          C->AddCuePoint(44100 * 3);
          int32_t B = 44100 * 7 / 2;
          C->PanelMarkerBChanged(C->LocatorPanel, B);
          C->btnOKClick(nullptr);
        }
    }
  } User;
  Application->OnIdle = TIdleEvent(&User, &TUser::Idle);
  const TCutterOutcome Out = RunCutterEdit(nullptr, Edit, 0, 0);
  Application->OnIdle = TIdleEvent();
  EXPECT_EQ(User.Seen, (std::vector<std::string>{"22050..132300", "45203 2500"}));
  EXPECT_EQ(Out.Result, mrOk);
  EXPECT_EQ(Out.PlayStart, 500);
  EXPECT_EQ(Out.PlayEnd, 3500);
  EXPECT_EQ(Out.Level, Edit.Level);
  EXPECT_EQ(Out.Balance, 2500);
  EXPECT_NEAR(Out.Pitch, 2.5, 0.01);
  EXPECT_TRUE(Out.Looping);
  ASSERT_EQ(Out.Markers.size(), 3u);
  EXPECT_EQ(Out.Markers[0].PositionMs, 1000);
  EXPECT_EQ(Out.Markers[0].Kind, 0);
  EXPECT_EQ(Out.Markers[1].PositionMs, 2000);
  EXPECT_EQ(Out.Markers[1].Kind, 1);  // the title's cue point
  EXPECT_EQ(Out.Markers[2].PositionMs, 3000);
}

// A run that builds the title's display data hands back the largest magnitude it found,
// whatever the user chose; a run on data built before hands back none.
TEST_F(CutterWindow, TheEditHandsBackThePeakItsDisplayDataBuildFound) {
  const std::string Song = Path("peak.wav");
  ASSERT_EQ(std::system(("sox -D -n -r 44100 -c 2 -b 16 '" + Song + "' synth 2 sine 440 vol 0.3 2>/dev/null").c_str()),
            0);
  int32_t Want = 0;
  {
    const std::string Data = ReadWholeFile(Song);
    for (size_t I = 44; I + 1 < Data.size(); I += 2)
      Want = std::max(Want, std::abs(int32_t(int16_t(uint8_t(Data[I]) | uint8_t(Data[I + 1]) << 8))));
  }
  // The user closes the edit's window without OK.
  struct TUser {
    TCutterForm* Own = nullptr;
    void Idle(TObject*, bool& Finished) {
      Finished = false;
      for (int32_t I = 0; I < Screen->FormCount(); ++I)
        if (auto* C = dynamic_cast<TCutterForm*>(Screen->Forms(I)); C && C != Own) C->SetModalResult(mrCancel);
    }
  } User{Form.get()};
  TCutterEdit Edit;
  Edit.FileName = Song;
  Application->OnIdle = TIdleEvent(&User, &TUser::Idle);
  const TCutterOutcome First = RunCutterEdit(nullptr, Edit, 0, 0);
  const TCutterOutcome Again = RunCutterEdit(nullptr, Edit, 0, 0);
  Application->OnIdle = TIdleEvent();
  EXPECT_EQ(First.Result, mrCancel);
  EXPECT_EQ(First.Peak, Want);
  EXPECT_GT(Want, 9000);
  EXPECT_EQ(Again.Peak, -1);
}

TEST_F(CutterWindow, AFailedWaveExportKeepsTheFileItWouldReplace) {
  const std::string Song = Path("song.wav"), Target = Path("take.wav");
  WriteWav(Song, 44100 * 4);
  WriteWav(Target, 100, 1, 8, 8000);
  const std::string Old = ReadWholeFile(Target);
  Load(Song);
  // Stopped by a full disk in a child process: false, text 77, the old file as it was.
  EXPECT_TRUE(regiontest::FailsOnFullDisk(100000, [&] {
    const bool Done = Form->ExportTo(Target, 0, 44100 * 4);
    return Done || Messages != std::vector<std::string>{"Unable to write to file, disk full ?"};
  }));
  EXPECT_EQ(ReadWholeFile(Target), Old);
  for (const auto& E : std::filesystem::directory_iterator(Folder))
    EXPECT_EQ(E.path().filename().string().find("take.wav."), std::string::npos) << E.path();
}

TEST_F(CutterWindow, ARightClickWhilePlayingAddsACuePointUpToSix) {
  const std::string Song = Path("song.wav");
  WriteWav(Song, 44100 * 3);
  Load(Song);
  Form->SetPitch(0);
  const int32_t X = Form->CutterView->Width() / 2;
  // A right press as the program's message loop takes it from the queue.
  auto RightPress = [](TWinControl* Over, int32_t PX, int32_t PY) {
    PostMessage(Over->Handle(), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(PX, PY));
    PostMessage(Over->Handle(), WM_RBUTTONUP, 0, MAKELPARAM(PX, PY));
    Application->ProcessMessages();
  };
  RightPress(Form->CutterView, X, 5);
  EXPECT_TRUE(CueOffsets().empty()) << "not while stopped";
  Form->btnPlayClick(nullptr);
  ASSERT_TRUE(Form->Playing());
  RightPress(Form->CutterView, X, 5);
  ASSERT_EQ(CueOffsets(), (std::vector<int32_t>{Form->CutterView->PixelToPos(X)}));
  // A press elsewhere in the window (its title bar) adds nothing.
  RightPress(Form.get(), 20, 7);
  EXPECT_EQ(CueOffsets().size(), 1u);
  for (int32_t P : {1000, 2000, 3000, 4000, 5000}) Form->AddCuePoint(P);
  RightPress(Form->LocatorPanel, 10, 5);
  EXPECT_EQ(Form->CueMarkers->Count(), 6);
  Form->btnStopClick(nullptr);
  for (int I = 0; I < 500 && Form->btnPlay->Down(); ++I) DelayMs(10, true);
}

TEST_F(CutterWindow, PeakFilesAreListedOnceAndDeletedWhenTheUserWantsIt) {
  const std::string Song = Path("song.wav"), Other = Path("other.wav");
  WriteWav(Song, 44100 * 2);
  WriteWav(Other, 44100 * 2);
  CutterPeakFiles().clear();
  Load(Song);
  Load(Other);
  Load(Song);
  const std::vector<std::string> Want = {GetDisplayDataFileName(Song), GetDisplayDataFileName(Other)};
  ASSERT_EQ(CutterPeakFiles(), Want);
  for (const std::string& F : Want) EXPECT_TRUE(std::filesystem::exists(F)) << F;
  Form.reset();
  for (bool Delete : {false, true}) {
    AppSettings.DeleteDataFiles = Delete;
    CutterPeakFiles() = Want;
    DeleteCutterPeakFiles();
    for (const std::string& F : Want) EXPECT_EQ(std::filesystem::exists(F), !Delete) << F;
    EXPECT_TRUE(CutterPeakFiles().empty());
  }
}

TEST_F(CutterWindow, MouseWhilePlayingScrubsAndDragsMarkers) {
  const std::string Song = Path("song.wav");
  WriteWav(Song, 44100 * 6);
  Load(Song, 0, 44100 * 5);
  Form->SetPitch(0);
  TMMCustomMarkerPanel* P = Form->CutterView;
  auto settle = [&](int32_t Ms) {
    for (int32_t T = 0; T < Ms; T += 10) DelayMs(10, true);
  };
  Form->btnPlayClick(nullptr);
  ASSERT_TRUE(Form->Playing());
  // Holding the button on the wave loops about half a second from the pressed place.
  const int32_t X = P->PosToPixel(44100 * 2);
  const int32_t Pressed = std::clamp(P->PixelToPos(X), P->RangeMinX(), P->RangeMaxX());
  Form->PanelMouseDown(P, mbLeft, TShiftState(), X, 20);
  EXPECT_EQ(Form->StartPosition(), Pressed);
  EXPECT_TRUE(Form->WaveOut->Looping());
  int32_t Highest = 0;
  for (int32_t T = 0; T < 1500; T += 10) {
    DelayMs(10, true);
    Highest = std::max(Highest, Form->LocatorPanel->Locator());
  }
  EXPECT_GT(Highest, Pressed + 44100 / 4);
  EXPECT_LT(Highest, Pressed + 44100);
  // Released with Loop off: the output plays on to the end.
  Form->PanelMouseUp(P, mbLeft, TShiftState(), X, 20);
  EXPECT_FALSE(Form->WaveOut->Looping());
  settle(300);
  EXPECT_TRUE(Form->Playing());
  // Dragging marker B and letting go: the play list starts over from marker A.
  const int32_t BX = P->PosToPixel(P->MarkerB());
  Form->PanelMouseDown(P, mbLeft, TShiftState(), BX, 20);
  Form->PanelMouseMove(P, TShiftState(), P->PosToPixel(44100 * 4), 20);
  Form->PanelMouseUp(P, mbLeft, TShiftState(), P->PosToPixel(44100 * 4), 20);
  EXPECT_EQ(Form->EditWave->GetPlayEnd(), P->MarkerB());
  EXPECT_LT(P->MarkerB(), 44100 * 4 + 44100 / 10);
  EXPECT_EQ(Form->StartPosition(), 0);
  EXPECT_TRUE(Form->Modified);
  Form->btnStopClick(nullptr);
  for (int I = 0; I < 500 && Form->btnPlay->Down(); ++I) DelayMs(10, true);
}

TEST_F(CutterWindow, TheClipWaveLivesInTheUsersDataFolder) {
  EXPECT_EQ(Form->CutterClipWave->FileName(), LocalDataPath + "clip.tmp");
  // A clip region file there names the clip's sample.
  const std::string Song = Path("song.wav");
  WriteWav(Song, 44100);
  regiontest::TRegionWave R;
  R.Wave->SetFileName(Song);
  ASSERT_TRUE(SaveRegionFile(R.Wave.get(), LocalDataPath + "clipcut.tmp"));
  Form.reset();
  Form = std::make_unique<TCutterForm>(nullptr);
  EXPECT_EQ(Form->CutterClipWave->FileName(), Song);
}

TEST(CutterExportNames, TheExtensionDecides) {
  struct {
    const char* Name;
    bool Encoder;
    TCutterExportKind Kind;
  } cases[] = {
      {"TAKE.CUT.WAV", true, ekWave}, {"take.cut", false, ekRegion}, {"Take.Cut", true, ekRegion},
      {"x.mp3", true, ekMP3},         {"x.MP3", false, ekWave},      {"x.mp3.wav", true, ekWave},
      {"dir.cut/x", true, ekWave},    {"noext", true, ekWave},
  };
  for (const auto& c : cases) EXPECT_EQ(CutterExportKind(c.Name, c.Encoder), c.Kind) << c.Name;
  const std::string F = "Wave Files (*.wav)|*.wav|MP3 Files (*.mp3)|*.mp3|Region Files (*.cut)|*.cut";
  EXPECT_EQ(FindFilterIndex(F, ".wav"), 1);
  EXPECT_EQ(FindFilterIndex(F, ".MP3"), 2);
  EXPECT_EQ(FindFilterIndex(F, ".cut"), 3);
  EXPECT_EQ(FindFilterIndex(F, ".ogg"), 0);
}

TEST_F(CutterWindow, ExportNeverWritesOverTheEditedFile) {
  const std::string Song = Path("song.wav");
  WriteWav(Song, 44100);
  const std::string Before = ReadWholeFile(Song);
  std::filesystem::create_symlink(Song, Path("link.wav"));
  Load(Song, 100, 20000);
  const std::string Cwd = std::filesystem::current_path();
  std::filesystem::current_path(Folder);
  for (const std::string& Name : {Song, std::string("./song.wav"), Path("link.wav"), Path("sub/../song.wav")}) {
    Messages.clear();
    EXPECT_FALSE(Form->ExportTo(Name, 100, 20000)) << Name;
    ASSERT_EQ(Messages.size(), 1u) << Name;
    EXPECT_EQ(Messages[0], "You can't overwrite an open file !");
  }
  std::filesystem::current_path(Cwd);
  EXPECT_EQ(ReadWholeFile(Song), Before);
}

TEST_F(CutterWindow, RegionExportReadsBackAndANameWithCutInsideIsAWave) {
  const std::string Song = Path("song.wav");
  WriteWav(Song, 44100);
  Load(Song, 0, 44100, {}, {Cut(5000, 1000)});
  Form->AddCuePoint(3000);
  Form->AddCuePoint(9000);
  ASSERT_TRUE(Form->ExportTo(Path("take.cut"), 2000, 30000));
  EXPECT_TRUE(Messages.empty());
  TIniFile Ini(Path("take.cut"));
  EXPECT_EQ(Ini.ReadString("General", "Validate", ""), "Velstrad Region-File");
  regiontest::TRegionWave R;
  ASSERT_TRUE(LoadRegionFile(R.Wave.get(), Path("take.cut")));
  EXPECT_EQ(R.Wave->FileName(), Song);
  EXPECT_EQ(R.Wave->GetPlayStart(), 2000);
  EXPECT_EQ(R.Wave->GetPlayEnd(), 30000);
  EXPECT_EQ(R.Cuts->Count(), 0);  // the export's wave has no cuts
  ASSERT_EQ(R.Markers->Count(), 2);
  EXPECT_EQ(R.Markers->GetMarker(0).Offset, 3000);
  EXPECT_EQ(R.Markers->GetMarker(1).Offset, 9000);
  // The window loads it back: play range and cue points.
  Form->LoadWave(R.Wave.get());
  EXPECT_EQ(Form->LocatorPanel->MarkerA(), 2000);
  EXPECT_EQ(Form->LocatorPanel->MarkerB(), 30000);
  EXPECT_EQ(CueOffsets(), (std::vector<int32_t>{3000, 9000}));

  ASSERT_TRUE(Form->ExportTo(Path("TAKE.CUT.WAV"), 2000, 30000));
  EXPECT_EQ(ReadWholeFile(Path("TAKE.CUT.WAV")).substr(0, 4), "RIFF");
  EXPECT_FALSE(std::filesystem::exists(Path("TAKE.CUT.cut")));
}

TEST_F(CutterWindow, FirstActivationShowsTheHintOncePerRun) {
  // Closes the message box whenever one shows, noting its text.
  struct TCloser {
    std::vector<std::string> Shown;
    void Idle(TObject*, bool& Done) {
      if (TBMPDialog* D = dialogtest::OpenDialog(); D && D->ModalResult() == mrNone) {
        Shown.push_back(D->Label2->Caption());
        D->SetModalResult(mrOk);
      }
      Done = false;
    }
  } Closer;
  std::vector<std::string>& Shown = Closer.Shown;
  Application->OnIdle = TIdleEvent(&Closer, &TCloser::Idle);
  AppSettings.CutterFirstRun = true;
  Form->FormActivate(nullptr);
  Application->OnIdle = TIdleEvent();
  EXPECT_EQ(Shown, (std::vector<std::string>{"You can select a range with the blue markers, press F1 for help !"}));
  EXPECT_FALSE(AppSettings.CutterFirstRun);
  AppSettings.CutterFirstRun = true;  // a second activation of the run shows nothing
  Form->FormActivate(nullptr);
  EXPECT_EQ(Shown.size(), 1u);
}

}  // namespace
