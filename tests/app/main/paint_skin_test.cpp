// The default skin's painters and the window they dress: panel pictures, lamps, slider
// backgrounds, digits, glyphs, label texts, images' states and panel switches, probed pixel
// by pixel on small coded pictures and on the window as it shows, at both layouts.
#include "PaintTestSupport.h"
#include "controls/MMFadeTime.h"

class PaintSkin : public PaintForm {};
class PaintSkinLayouts : public PaintLayouts {};

TEST_F(PaintSkin, LampOverItsPanelsPicture) {
  auto* Lamp = Add<TMMBitmapListImage>("ledTest", 10, 20, 8, 8);
  Lamp->SetBitmapList(List);
  Lamp->SetBitmapIndex(1);
  Lamp->SetNumGlyphs(2);
  Lamp->SetBitmapBackIndex(0);
  // The glyph's own colour at its bottom-left corner is see-through: make the second
  // glyph's left column that colour.
  TBitmap* G = List->GetBitmap(1);
  for (int32_t Y = 0; Y < 8; ++Y) G->Canvas()->SetPixels(8, Y, G->Canvas()->Pixels(0, 7));
  Canvas(8, 8);
  Form->Painter->PaintBitmap(Lamp, Target->Canvas(), TRect{0, 0, 8, 8}, TRect{8, 0, 16, 8});
  EXPECT_EQ(At(0, 3), PaintCode(10, 23, 1)) << "the panel's picture shows through";
  EXPECT_EQ(At(4, 3), PaintCode(12, 3, 2)) << "the glyph's second cell";
  // A background index outside the list paints nothing.
  Lamp->SetBitmapBackIndex(9);
  Canvas(8, 8);
  Form->Painter->PaintBitmap(Lamp, Target->Canvas(), TRect{0, 0, 8, 8}, TRect{8, 0, 16, 8});
  EXPECT_EQ(At(4, 3), TColor(0x00FFFF));
  // Another window's list serves the same painter.
  auto* Other = new TMMBitmapList(Form);
  std::unique_ptr<TBitmap> P(PaintPicture(40, 40, 9));
  Other->Add(P.get());
  Lamp->SetBitmapBackIndex(0);
  Form->Painter->PaintBitmapBackground(Lamp, Other, TRect{8, 0, 16, 8}, TRect{0, 0, 8, 8}, Target->Canvas());
  EXPECT_EQ(At(0, 3), PaintCode(10, 23, 9));
}

TEST_F(PaintSkin, SliderBackgroundRepeatsFromTwoRowsLower) {
  auto* S = Add<TMMBitmapSlider>("SliderTest", 5, 30, 10, 40);
  S->SetBitmapBackIndex(0);
  Canvas(10, 80);
  // The slider asks for its background in the lower half of its buffer.
  Form->Painter->SliderGetBackground(S, Target.get(), TRect{0, 40, 10, 80});
  EXPECT_EQ(At(0, 39), TColor(0x00FFFF)) << "nothing above the rectangle";
  EXPECT_EQ(At(0, 40), PaintCode(5, 30, 1));
  EXPECT_EQ(At(3, 59), PaintCode(8, 49, 1)) << "the picture's last row";
  EXPECT_EQ(At(0, 60), PaintCode(5, 32, 1)) << "the repeat starts two rows below the slider's top";
  EXPECT_EQ(At(0, 78), PaintCode(5, 32, 1)) << "and again";
}

TEST_F(PaintSkin, MillisecondDigitsDrawFromTheirStripMadeWithTheSkin) {
  auto* Digit = Form->Services->Controler(0).ledMSec1;
  ASSERT_NE(Digit, nullptr);
  Digit->SetBounds(10, 20, 8, 8);
  Digit->SetBitmapList(List);
  Digit->SetBitmapIndex(1);
  Digit->SetBitmapBackIndex(0);
  TBitmap* G = List->GetBitmap(1);
  for (int32_t Y = 0; Y < 8; ++Y) G->Canvas()->SetPixels(8, Y, G->Canvas()->Pixels(0, 7));
  Form->Painter->ApplySkinPictures();
  ASSERT_NE(Form->Painter->MSecBack[0][0], nullptr);
  // The panel's picture changes afterwards: the digit still shows the strip made with
  // the skin.
  List->GetBitmap(0)->Canvas()->SetPixels(10, 23, TColor(0x123456));
  Canvas(8, 8);
  Form->Painter->PaintLED(Digit, Target->Canvas(), TRect{0, 0, 8, 8}, TRect{8, 0, 16, 8});
  EXPECT_EQ(At(0, 3), PaintCode(10, 23, 1)) << "the strip's background";
  EXPECT_EQ(At(4, 3), PaintCode(12, 3, 2)) << "the glyph";
  // Other digits paint over the picture as it is now.
  auto* Other = Form->Services->Controler(0).ledSec;
  Other->SetBounds(10, 20, 8, 8);
  Other->SetBitmapList(List);
  Other->SetBitmapIndex(1);
  Other->SetBitmapBackIndex(0);
  Form->Painter->PaintLED(Other, Target->Canvas(), TRect{0, 0, 8, 8}, TRect{8, 0, 16, 8});
  EXPECT_EQ(At(0, 3), TColor(0x123456));
}

TEST_F(PaintSkin, TheLargeLayoutTakesTheLargePictures) {
  PaintSkinPath Skin;
  Form->mainBitmapList = nullptr;
  Form->TestScreenWidth = 1280;
  Form->ApplyLayout();
  ASSERT_EQ(Form->LayoutWidth, 1024) << "the default skin offers the large layout";
  Form->LoadSkin();
  auto* Deck = dynamic_cast<TMMPanelFill*>(Form->FindComponent("PanelDeck1"));
  ASSERT_NE(Deck->GetBitmap(), nullptr);
  EXPECT_EQ(Deck->GetBitmap()->Width(), Deck->Width()) << "the picture fits the scaled panel";
  EXPECT_EQ(Deck->GetBitmap()->Height(), Deck->Height());
  // The cross-fade panel's controls scale with the table, where its layout puts them.
  auto* Fade = dynamic_cast<TMMPanelFill*>(Form->FindComponent("FadeClientPanel"));
  ASSERT_NE(Fade->GetBitmap(), nullptr);
  EXPECT_EQ(Fade->GetBitmap()->Width(), Fade->Width());
  const char* Names[] = {"btnAutoFade", "btnStartFade", "btnShowWaitList", "DragTargetFadeTimes", "FadeTimes",
                         "Clock",       "ledAutoPilot", "imgCrossFade",    "SliderFadeTime"};
  std::map<std::string, TRect> Scaled;
  for (const char* N : Names) {
    auto* C = dynamic_cast<TControl*>(Form->FindComponent(N));
    ASSERT_NE(C, nullptr) << N;
    Scaled[N] = TRect{C->Left(), C->Top(), C->Width(), C->Height()};
  }
  EXPECT_EQ(Scaled["btnAutoFade"].left, ScaleValue(16, 1.28));
  EXPECT_EQ(Scaled["DragTargetFadeTimes"].right, ScaleValue(73, 1.28)) << "the width";
  Form->Painter->LayoutFadePanel(false);
  for (const char* N : Names) {
    auto* C = dynamic_cast<TControl*>(Form->FindComponent(N));
    EXPECT_EQ((TRect{C->Left(), C->Top(), C->Width(), C->Height()}), Scaled[N]) << N;
  }
}

TEST_F(PaintSkin, TheDefaultSkinDressesTheWindow) {
  PaintSkinPath Skin;
  Form->mainBitmapList = nullptr;
  Form->TestScreenWidth = 800;
  Form->ApplyLayout();
  Form->LoadSkin();
  ASSERT_NE(Form->mainBitmapList, nullptr);
  ASSERT_GE(Form->mainBitmapList->GetCount(), 142);
  auto* Deck = dynamic_cast<TMMPanelFill*>(Form->FindComponent("PanelDeck1"));
  ASSERT_NE(Deck, nullptr);
  EXPECT_EQ(Deck->BitmapIndex(), 0);
  EXPECT_EQ(Deck->GetBitmap()->Width(), 336) << "the 800 layout's picture";
  EXPECT_EQ(dynamic_cast<TMMPanelFill*>(Form->FindComponent("PanelDeck3"))->BitmapIndex(), 4);
  EXPECT_EQ(dynamic_cast<TMMPanelFill*>(Form->FindComponent("DynamicsPanel"))->BitmapIndex(), 141);
  auto* Lamp = dynamic_cast<TMMBitmapListImage*>(Form->FindComponent("ledPlayState1"));
  EXPECT_EQ(Lamp->BitmapBackIndex(), 0) << "a lamp stands on its panel's picture";
  EXPECT_TRUE(bool(Lamp->OnPaint));
  auto* Slider = dynamic_cast<TMMBitmapSlider*>(Form->FindComponent("MasterVolume"));
  EXPECT_EQ(Slider->BitmapBackIndex(), 7);
  EXPECT_TRUE(bool(Slider->OnGetBackground));
  ASSERT_EQ(Form->Painter->StateImages.size(), 2u);
  // The picture under deck 1's display strip is a sunken field: the spectrum's copy
  // holds it.
  ASSERT_NE(Form->Painter->SpectrumCanvas[0], nullptr);
  // The fade curve takes the scheme's fade-in, fade-out and locator colours.
  const TColor Saved[3] = {FadeInColor, FadeOutColor, FadeColor};
  FadeInColor = TColor(0x102030);
  FadeOutColor = TColor(0x405060);
  FadeColor = TColor(0x708090);
  Form->LoadSkin();
  auto* Fade = dynamic_cast<TMMFadeTime*>(Form->Desk->Auto->View);
  ASSERT_NE(Fade, nullptr);
  EXPECT_EQ(Fade->FadeInColor(), TColor(0x102030));
  EXPECT_EQ(Fade->FadeOutColor(), TColor(0x405060));
  EXPECT_EQ(Fade->LocatorColor(), TColor(0x708090));
  FadeInColor = Saved[0];
  FadeOutColor = Saved[1];
  FadeColor = Saved[2];
}

// The title bar dims while another program has the activation and lights again when the
// program takes it back; moving between the program's own windows changes nothing.
TEST_F(PaintSkin, TheTitleBarShowsWhetherTheProgramIsActive) {
  auto* Bar = dynamic_cast<TMMBitmapListImage*>(Form->FindComponent("ImgTitleBar"));
  ASSERT_NE(Bar, nullptr);
  PaintSkinPath Skin;
  Form->LoadSkin();
  Form->Show();
  vcltest::Pump();
  SetActiveWindow(Form->Handle());
  vcltest::Pump();
  EXPECT_EQ(Bar->GlyphIndex(), 0);
  auto Send = [&](mmpresent::TEventKind Kind) {
    mmpresent::TEvent E;
    E.Window = Form->Handle();
    E.Kind = Kind;
    vcltest::Headless().Inject(E);
    vcltest::Pump();
  };
  // The buttons on the bar stay drawn over it whichever way it lights: their places show
  // what a repaint of the whole window shows.
  auto Buttons = [&] {
    const auto Image = vcltest::Picture(Form);
    std::vector<uint32_t> Pixels;
    for (const char* Name : {"btnSystem", "btnMinimize", "btnClose"}) {
      auto* B = dynamic_cast<TControl*>(Form->FindComponent(Name));
      for (int32_t Y = B->Top(); Y < B->Top() + B->Height(); ++Y)
        for (int32_t X = B->Left(); X < B->Left() + B->Width(); ++X) Pixels.push_back(Image.At(X, Y));
    }
    return Pixels;
  };
  auto ButtonsShown = [&] {
    const std::vector<uint32_t> Now = Buttons();
    Form->Invalidate();
    return Now == Buttons();
  };
  // The window's name on the bar, in the skin's label colour.
  auto NamePixels = [&] {
    const auto Image = vcltest::Picture(Form);
    int32_t N = 0;
    for (int32_t Y = Bar->Top(); Y < Bar->Top() + Bar->Height(); ++Y)
      for (int32_t X = 0; X < Bar->Width() / 2; ++X) N += Image.At(X, Y) == vcltest::Rgb(LabelColor);
    return N;
  };
  EXPECT_GT(NamePixels(), 30) << Form->Caption();
  Form->SetCaption("");
  Bar->Invalidate();
  EXPECT_EQ(NamePixels(), 0);
  Form->SetCaption("Korvana 4.8");
  Bar->Invalidate();
  Send(mmpresent::TEventKind::Deactivated);
  EXPECT_EQ(Bar->GlyphIndex(), 1) << "another program is active";
  EXPECT_TRUE(ButtonsShown()) << "over the dimmed bar";
  EXPECT_GT(NamePixels(), 30) << "on the dimmed bar";
  Send(mmpresent::TEventKind::Activated);
  EXPECT_EQ(Bar->GlyphIndex(), 0);
  EXPECT_TRUE(ButtonsShown()) << "over the lit bar";
  // As a desktop tells it when a dialog or menu of the program comes and goes.
  for (WPARAM Active : {0, 1}) {
    Form->Perform(WM_ACTIVATEAPP, Active, 0);
    EXPECT_TRUE(ButtonsShown()) << Active;
  }
  auto* Other = new TForm(Form);
  Other->SetBounds(10, 10, 100, 80);
  Other->Show();
  SetActiveWindow(Other->Handle());
  vcltest::Pump();
  SetActiveWindow(Form->Handle());
  vcltest::Pump();
  EXPECT_EQ(Bar->GlyphIndex(), 0) << "one of the program's own windows";
  Other->Free();
}

namespace {

// Each control, on the shown window, draws over an eighth of its place at least where
// its panel's picture would show.
void PaintControlsDrawOverTheirPanel(TMainForm* Form, const mmwindows::TImage& Shown, const char* PanelName,
                                     std::initializer_list<const char*> Names) {
  SCOPED_TRACE(PanelName);
  auto* Panel = dynamic_cast<TMMPanelFill*>(Form->FindComponent(PanelName));
  ASSERT_TRUE(Panel && Panel->GetBitmap());
  TBitmap* Back = Panel->GetBitmap();
  for (const char* Name : Names) {
    SCOPED_TRACE(Name);
    auto* C = dynamic_cast<TControl*>(Form->FindComponent(Name));
    ASSERT_NE(C, nullptr);
    ASSERT_EQ(C->Parent(), Panel);
    ASSERT_TRUE(C->Visible());
    int32_t Drawn = 0;
    for (int32_t Y = C->Top(); Y < C->Top() + C->Height(); ++Y)
      for (int32_t X = C->Left(); X < C->Left() + C->Width(); ++X) {
        const uint32_t Picture = uint32_t(Back->Canvas()->Pixels(X, Y));
        const uint32_t Rgb = ((Picture & 0xFF) << 16) | (Picture & 0xFF00) | ((Picture >> 16) & 0xFF);
        if (Shown.At(Panel->Left() + X, Panel->Top() + Y) != Rgb) ++Drawn;
      }
    EXPECT_GE(Drawn * 8, C->Width() * C->Height()) << "an eighth of the place at least shows the glyph";
  }
}

// The default skin's glyphs on the window as it shows: deck 1's play and cue buttons,
// time digits, play lamp and faders' knobs each draw over the deck's picture at their
// places, and the lists' buttons over their rows; deck 2's title line shows its title.
void PaintGlyphsShowOnAScreen(TMainForm* Form, int32_t Screen) {
  PaintSkinPath Skin;
  Form->mainBitmapList = nullptr;
  Form->TestScreenWidth = Screen;
  Form->ApplyLayout();
  Form->LoadSkin();
  Form->Show();
  // Deck 2's title line shows its title from the left edge, within its place.
  Form->Services->Controler(1).VisualMode = 6;
  Form->Desk->Feed->SetVisualMode(1);
  Form->Desk->Decks[1]->SetTitleText(("Some Artist - A Title"));
  TMMLEDLABEL* Title = Form->Services->Controler(1).ScrollLabel;
  ASSERT_TRUE(Title && Title->Visible());
  EXPECT_EQ(Title->ShownText(), "Some Artist - A");
  auto* Lamp = dynamic_cast<TControl*>(Form->FindComponent("ledPlayState2"));
  ASSERT_NE(Lamp, nullptr);
  EXPECT_LE(Title->Left() + Title->Width(), Lamp->Left()) << "the line leaves the lamps beside it free";
  const mmwindows::TImage Shown = vcltest::Shown(Form);
  // Between its dots the title line shows the deck's picture under it.
  {
    auto* Deck2 = dynamic_cast<TMMPanelFill*>(Title->Parent());
    ASSERT_TRUE(Deck2 && Deck2->GetBitmap());
    TBitmap* Under = Deck2->GetBitmap();
    int32_t Same = 0, Other = 0;
    for (int32_t Y = Title->Top(); Y < Title->Top() + Title->Height(); ++Y)
      for (int32_t X = Title->Left(); X < Title->Left() + Title->Width(); ++X) {
        const uint32_t Picture = uint32_t(Under->Canvas()->Pixels(X, Y));
        const uint32_t Rgb = ((Picture & 0xFF) << 16) | (Picture & 0xFF00) | ((Picture >> 16) & 0xFF);
        ++(Shown.At(Deck2->Left() + X, Deck2->Top() + Y) == Rgb ? Same : Other);
      }
    EXPECT_GE(Same * 4, Same + Other) << "a quarter of the line at least is the skin's picture";
    EXPECT_GE(Other * 8, Same + Other) << "the letters and dots show over it";
  }
  PaintControlsDrawOverTheirPanel(
      Form, Shown, "PanelDeck1",
      {"btnPlay1", "btnCue1", "ledMin11", "ledSec12", "ledMSec11", "ledPlayState1", "PitchSlider1", "VolumeSlider1"});
  // The lists' buttons over their rows' pictures.
  PaintControlsDrawOverTheirPanel(Form, Shown, "ButtonClientPanel1", {"btnPlayList1New", "btnFileInfo1"});
  PaintControlsDrawOverTheirPanel(Form, Shown, "ButtonClientPanel3",
                                  {"btnFileListAddDir", "btnFileListSelectZero", "btnFileSortArchive"});
}

}  // namespace

TEST_P(PaintSkinLayouts, TheDefaultSkinsGlyphsShowWhereTheControlsAre) { PaintGlyphsShowOnAScreen(Form, GetParam()); }

namespace {

// The control's place in the window.
TRect PaintPlaceInWindow(TControl* C, TMainForm* Form) {
  TPoint P{0, 0};
  for (TControl* X = C; X && X != Form; X = X->Parent()) P = TPoint{P.x + X->Left(), P.y + X->Top()};
  return TRect{P.x, P.y, P.x + C->Width(), P.y + C->Height()};
}

// The default skin's label fonts and scroll buttons on the window as it shows. A label
// fits its place in the table (scaled), one cell a character; from blank to its text
// only the cells of the new characters change, and all to one ink. A list's up and down
// buttons show arrows pointing their ways.
void PaintTextsShowOnAScreen(TMainForm* Form, int32_t Screen) {
  PaintSkinPath Skin;
  Form->mainBitmapList = nullptr;
  Form->TestScreenWidth = Screen;
  Form->ApplyLayout();
  Form->LoadSkin();
  Form->UserHasRight = [](int32_t) { return true; };
  // The recorder shows in the mixer's place.
  Form->Panels->ShowMixer(true);
  Form->Panels->ShowRecorder(true);
  Form->Show();
  const struct {
    const char* Name;
    const char* Blank;
    const char* Text;
    int32_t FirstCell;  // the first cell that changes
  } Cases[] = {{"labelVolumeIntPlayer1", "   ", "-12", 0},
               {"labelVolumeFloatPlayer1", " ", "5", 0},
               {"labelVolumeIntMaster", "   ", "  0", 2},
               {"ledRecTimeSec", "  ", "00", 0},
               {"ledRecTimeMSec", " ", "7", 0}};
  for (const auto& K : Cases) {
    SCOPED_TRACE(K.Name);
    auto* L = dynamic_cast<TMMBitmapLabel*>(Form->FindComponent(K.Name));
    ASSERT_NE(L, nullptr);
    ASSERT_TRUE(L->Visible() && L->Parent()->Visible());
    L->SetCaption(K.Blank);
    const mmwindows::TImage Blank = vcltest::Shown(Form);
    L->SetCaption(K.Text);
    const mmwindows::TImage Text = vcltest::Shown(Form);
    TRect Table;
    ASSERT_TRUE(MainLayoutRect(K.Name, Table));
    const int32_t N = int32_t(std::string(K.Text).size());
    EXPECT_EQ(L->Width(), N * L->CellWidth());
    EXPECT_EQ(L->Height(), L->CellHeight());
    EXPECT_LE(L->Width(), ScaleValue(Table.right - Table.left, Form->ScaleX)) << "within its place";
    EXPECT_LE(L->Height(), ScaleValue(Table.bottom - Table.top, Form->ScaleY));
    const TRect R = PaintPlaceInWindow(L, Form);
    std::set<uint32_t> Inks;
    int32_t Changed = 0, Outside = 0;
    for (int32_t Y = R.top; Y < R.bottom; ++Y)
      for (int32_t X = R.left; X < R.right; ++X) {
        if (Text.At(X, Y) == Blank.At(X, Y)) continue;
        ++Changed;
        Inks.insert(Text.At(X, Y));
        if (X < R.left + K.FirstCell * L->CellWidth()) ++Outside;
      }
    EXPECT_GE(Changed, 6 * (N - K.FirstCell)) << "the characters' dots show";
    EXPECT_EQ(Inks.size(), 1u) << "in one ink";
    EXPECT_EQ(Outside, 0) << "the blank cells stay blank";
    // Nothing changes beside the label.
    int32_t Around = 0;
    for (int32_t Y = std::max(R.top - 8, 0); Y < std::min(R.bottom + 8, Text.Height); ++Y)
      for (int32_t X = std::max(R.left - 8, 0); X < std::min(R.right + 8, Text.Width); ++X)
        if (Text.At(X, Y) != Blank.At(X, Y) && !(X >= R.left && X < R.right && Y >= R.top && Y < R.bottom)) ++Around;
    EXPECT_EQ(Around, 0);
  }
  const mmwindows::TImage Shown = vcltest::Shown(Form);
  for (const char* Name : {"btnListScrollA1", "btnListScrollA2", "btnListScroll1", "btnListScroll2"}) {
    SCOPED_TRACE(Name);
    auto* B = dynamic_cast<TControl*>(Form->FindComponent(Name));
    ASSERT_TRUE(B && B->Visible());
    const TRect R = PaintPlaceInWindow(B, Form);
    // The arrow's rows of bright pixels, from the top.
    std::vector<int32_t> Rows;
    for (int32_t Y = R.top; Y < R.bottom; ++Y) {
      int32_t Bright = 0;
      for (int32_t X = R.left; X < R.right; ++X) {
        const uint32_t P = Shown.At(X, Y);
        if ((P >> 16 & 0xFF) > 200 && (P >> 8 & 0xFF) > 200 && (P & 0xFF) > 200) ++Bright;
      }
      if (Bright > 0) Rows.push_back(Bright);
    }
    ASSERT_GE(Rows.size(), 3u) << "an arrow shows";
    const bool Up = Name[std::string(Name).size() - 1] == '1';
    if (Up)
      EXPECT_LT(Rows.front(), Rows.back()) << "pointing up";
    else
      EXPECT_GT(Rows.front(), Rows.back()) << "pointing down";
  }
}

}  // namespace

TEST_P(PaintSkinLayouts, TheLabelsTextsAndTheScrollArrowsShow) { PaintTextsShowOnAScreen(Form, GetParam()); }

namespace {

// The default skin's images and the cross-fade panel's buttons on the window: in each of
// its states each draws over its panel's picture where no later control covers it, and
// looks different from its state before. States are glyphs, a switch's off and on.
struct TPaintStates {
  const char* Name;
  int32_t States;
};

void PaintImagesShowTheirStates(TMainForm* Form, int32_t Screen) {
  PaintSkinPath Skin;
  Form->mainBitmapList = nullptr;
  Form->TestScreenWidth = Screen;
  Form->ApplyLayout();
  Form->LoadSkin();
  Form->Show();
  Form->Panels->ShowMixer(true);
  auto Check = [&](const TPaintStates& Case) {
    SCOPED_TRACE(Case.Name);
    auto* C = dynamic_cast<TControl*>(Form->FindComponent(Case.Name));
    ASSERT_NE(C, nullptr);
    auto* Panel = dynamic_cast<TMMPanelFill*>(C->Parent());
    ASSERT_TRUE(Panel && Panel->GetBitmap());
    ASSERT_TRUE(C->Left() >= 0 && C->Top() >= 0 && C->Left() + C->Width() <= Panel->Width() &&
                C->Top() + C->Height() <= Panel->Height())
        << "within its panel";
    C->SetVisible(true);
    std::vector<TControl*> Above;
    bool Later = false;
    for (int32_t I = 0; I < Panel->ControlCount(); ++I) {
      if (Later && Panel->Controls(I)->Visible()) Above.push_back(Panel->Controls(I));
      Later = Later || Panel->Controls(I) == C;
    }
    auto Covered = [&](int32_t X, int32_t Y) {
      for (TControl* A : Above)
        if (X >= A->Left() && X < A->Left() + A->Width() && Y >= A->Top() && Y < A->Top() + A->Height()) return true;
      return false;
    };
    std::vector<uint32_t> Before;
    for (int32_t State = 0; State < Case.States; ++State) {
      if (auto* B = dynamic_cast<TMMBitmapButton*>(C); B && State > 0) Form->ToggleState(B);
      if (auto* I = dynamic_cast<TMMBitmapListImage*>(C)) I->SetGlyphIndex(State);
      const mmwindows::TImage Shown = vcltest::Picture(Panel);
      std::vector<uint32_t> Block;
      int32_t Drawn = 0;
      for (int32_t Y = C->Top(); Y < C->Top() + C->Height(); ++Y)
        for (int32_t X = C->Left(); X < C->Left() + C->Width(); ++X) {
          if (Covered(X, Y)) continue;
          Block.push_back(Shown.At(X, Y));
          if (Block.back() != vcltest::Rgb(Panel->GetBitmap()->Canvas()->Pixels(X, Y))) ++Drawn;
        }
      EXPECT_GE(Drawn, 4) << "state " << State << " draws over the panel's picture";
      if (State > 0) {
        EXPECT_NE(Block, Before) << "state " << State << " looks like state " << State - 1;
      }
      Before = Block;
    }
  };
  // clang-format off
  const TPaintStates Cases[] = {
      {"imgElapsed1", 1}, {"imgRemaining2", 1}, {"ImgPitch1", 3}, {"ImgTempo1", 2}, {"ImgCueMem1", 2},
      {"ImgCueClear2", 2}, {"ImgCuePt11", 3}, {"ImgCuePt26", 3}, {"imgMonitorLevel1", 1},
      {"imgSampleVolumeStep1", 1}, {"imgSamplerPitchStep2", 1}, {"DragTargetSampler", 1}, {"imgCrossFade", 2},
      {"ledAutoPilot", 1}, {"ledSeparator4", 1}, {"btnAutoFade", 2}, {"btnStartFade", 1}, {"btnShuffle1", 2},
      {"btnLoop2", 2}, {"btnSinglePlay1", 2}};
  // clang-format on
  for (const TPaintStates& Case : Cases) Check(Case);
  // The title bar is its own background: active and inactive differ from each other and
  // from the window's plain colour.
  auto* Title = dynamic_cast<TMMBitmapListImage*>(Form->FindComponent("ImgTitleBar"));
  ASSERT_NE(Title, nullptr);
  uint32_t Middle[2] = {0, 0};
  for (int32_t G : {1, 0}) {
    Title->SetGlyphIndex(G);
    Middle[G] = vcltest::Picture(Form).At(Title->Width() / 3, Title->Height() / 2);
  }
  EXPECT_NE(Middle[0], Middle[1]);
  EXPECT_NE(Middle[0], vcltest::Rgb(Form->Color()));
  // The fade-mode buttons show with the wait list.
  Form->Panels->SetWaitList(true);
  for (const char* Mode :
       {"btnFadeMode1", "btnFadeMode2", "btnFadeMode3", "btnFadeMode4", "btnFadeMode5", "btnFadeMode6"})
    Check({Mode, 1});
}

}  // namespace

TEST_P(PaintSkinLayouts, TheDefaultSkinsImagesShowEachOfTheirStates) { PaintImagesShowTheirStates(Form, GetParam()); }

namespace {

// The panel switches show on the window at both layouts: with its panel in view each
// button's place looks different once the button is hidden.
void PaintSwitchesShow(TMainForm* Form, int32_t Screen) {
  PaintSkinPath Skin;
  Form->mainBitmapList = nullptr;
  Form->TestScreenWidth = Screen;
  Form->ApplyLayout();
  Form->LoadSkin();
  Form->Show();
  const struct {
    std::function<void()> Panel;
    std::vector<const char*> Buttons;
  } Cases[] = {
      {[&] { Form->Panels->ShowRipper(true); },
       {"btnGroups", "btnFiles", "btnMixer", "btnRipper", "btnAbout1", "btnWEB", "btnFiles2", "btnMixer2", "btnRipper2",
        "btnAbout2", "btnWEB2"}},
      {[&] { Form->Panels->ShowMixer(true); },
       {"btnSwitchToRecord", "btnFiles3", "btnRipper3", "btnEnableDynamics", "btnAbout3"}},
      {[&] { Form->Panels->ShowRecorder(true); }, {"btnSwitchToEQ"}},
      {[&] { Form->Panels->ShowDynamics(true); }, {"btnDynamicsMixer"}},
  };
  for (const auto& Case : Cases) {
    Case.Panel();
    for (const char* Name : Case.Buttons) {
      SCOPED_TRACE(Name);
      auto* B = dynamic_cast<TControl*>(Form->FindComponent(Name));
      ASSERT_NE(B, nullptr);
      int32_t X = 0, Y = 0;
      for (TControl* C = B; C && C != Form; C = C->Parent()) {
        ASSERT_TRUE(C->Visible());
        X += C->Left();
        Y += C->Top();
      }
      ASSERT_TRUE(X >= 0 && Y >= 0 && X + B->Width() <= Form->Width() && Y + B->Height() <= Form->Height());
      const mmwindows::TImage With = vcltest::Picture(Form);
      B->SetVisible(false);
      const mmwindows::TImage Without = vcltest::Picture(Form);
      B->SetVisible(true);
      int32_t Differ = 0;
      for (int32_t J = Y; J < Y + B->Height(); ++J)
        for (int32_t I = X; I < X + B->Width(); ++I) Differ += With.At(I, J) != Without.At(I, J);
      EXPECT_GE(Differ, B->Width() * B->Height() / 4) << "the button draws over its place";
    }
  }
}

}  // namespace

TEST_P(PaintSkinLayouts, ThePanelSwitchesShow) { PaintSwitchesShow(Form, GetParam()); }

INSTANTIATE_TEST_SUITE_P(Screens, PaintSkinLayouts, PaintScreens, PaintScreenName);

// The cue buttons keep their resting picture even when disabled; the monitor strip's small
// position slider draws the thumb picture of the third of the title it stands in.
TEST_F(PaintSkin, CueButtonsRestAndTheMonitorSliderThumbShowsItsThird) {
  PaintSkinPath Skin;
  Form->mainBitmapList = nullptr;
  Form->TestScreenWidth = 800;
  Form->ApplyLayout();
  Form->LoadSkin();
  for (const char* Name : {"btnCue1", "btnCuePlay2"}) {
    auto* Cue = dynamic_cast<TMMBitmapButton*>(Form->FindComponent(Name));
    ASSERT_NE(Cue, nullptr);
    Cue->SetEnabled(false);
    EXPECT_EQ(Cue->CurrentGlyph(), 0) << Name;
    Cue->SetEnabled(true);
  }
  auto* S = dynamic_cast<TMMBitmapSlider*>(Form->FindComponent("PosSliderMonitor4"));
  ASSERT_NE(S, nullptr);
  S->SetMinValue(0);
  S->SetMaxValue(300);
  S->SetVisible(true);
  Form->Show();
  TBitmap* Thumbs = Form->mainBitmapList->GetBitmap(S->BitmapThumbIndex());
  ASSERT_NE(Thumbs, nullptr);
  const int32_t N = S->NumThumbGlyphs(), W = Thumbs->Width() / N;
  ASSERT_EQ(N, 3);
  const TColor Key = Thumbs->Canvas()->Pixels(0, Thumbs->Height() - 1);
  auto RGB = [](TColor C) {
    const uint32_t V = uint32_t(ColorToRGB(C));
    return (V & 0xFF) << 16 | (V & 0xFF00) | (V >> 16 & 0xFF);
  };
  // How many of glyph G's own pixels the window shows where the thumb stands.
  auto Misses = [&](int32_t G) {
    const mmwindows::TImage Shown = vcltest::Shown(Form);
    const TRect Place = maintest::WindowPlace(S), R = S->ThumbRect();
    int32_t Count = 0;
    for (int32_t Y = 0; Y < std::min(R.bottom - R.top, Thumbs->Height()); ++Y)
      for (int32_t X = 0; X < std::min(R.right - R.left, W); ++X) {
        const TColor P = Thumbs->Canvas()->Pixels(G * W + X, Y);
        if (P == Key) continue;
        Count += (Shown.At(Place.left + R.left + X, Place.top + R.top + Y) & 0xFFFFFF) != RGB(P);
      }
    return Count;
  };
  const struct { int32_t Position, Glyph; } Thirds[] = {{10, 0}, {150, 1}, {290, 2}};
  for (const auto& T : Thirds) {
    S->SetPosition(T.Position);
    vcltest::Pump();
    EXPECT_EQ(Misses(T.Glyph), 0) << "position " << T.Position;
    EXPECT_GT(Misses((T.Glyph + 1) % N), 0) << "position " << T.Position;
  }
}
