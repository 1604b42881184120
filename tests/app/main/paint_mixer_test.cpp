// The mixer and recorder panels: the mixer's buttons apart, the spectrum's bands, the
// meters over their panel's picture and the recorder panel's skin picture.
#include "PaintTestSupport.h"

class PaintMixerPanel : public PaintForm {};
class PaintMixerPanelLayouts : public PaintLayouts {};

namespace {

// The recorder's panel shows its skin picture where no control of its own stands.
void RecordPanelShowsItsPictureOnAScreen(TMainForm* Form, int32_t Screen) {
  PaintSkinPath Skin;
  Form->mainBitmapList = nullptr;
  Form->TestScreenWidth = Screen;
  Form->ApplyLayout();
  Form->LoadSkin();
  Form->UserHasRight = [](int32_t) { return true; };
  Form->Show();
  Form->Panels->ShowMixer(true);
  Form->Panels->ShowRecorder(true);
  auto* Panel = dynamic_cast<TMMPanelFill*>(Form->FindComponent("RecordPanel"));
  ASSERT_NE(Panel, nullptr);
  ASSERT_TRUE(Panel->Visible());
  EXPECT_EQ(Panel->BitmapIndex(), 6);
  TBitmap* Picture = Panel->GetBitmap();
  ASSERT_NE(Picture, nullptr);
  EXPECT_EQ(Picture->Width(), Panel->Width()) << Screen;
  // The panel may lose the scaling's last row at the window's bottom edge.
  EXPECT_GE(Picture->Height(), Panel->Height()) << Screen;
  EXPECT_LE(Picture->Height(), Panel->Height() + 1) << Screen;
  const mmwindows::TImage Shown = vcltest::Picture(Panel);
  // A field between the record-time digits and the meters, above the panning slider.
  const double F = Screen >= 1024 ? 1.28 : 1.0;
  int32_t Same = 0, Total = 0;
  for (int32_t Y = ScaleValue(32, F); Y < ScaleValue(86, F); ++Y)
    for (int32_t X = ScaleValue(120, F); X < ScaleValue(300, F); ++X, ++Total)
      Same += Shown.At(X, Y) == vcltest::Rgb(Picture->Canvas()->Pixels(X, Y));
  EXPECT_EQ(Same, Total) << Screen << ": the panel's picture";
}

}  // namespace

TEST_P(PaintMixerPanelLayouts, TheRecorderPanelShowsItsSkinPicture) {
  RecordPanelShowsItsPictureOnAScreen(Form, GetParam());
}

// No two shown buttons of the mixer panel overlap: a click on one never lands on the
// other (the sampler's monitor and mute switches once lay over its pads 1 and 4).
namespace {

void MixerButtonsApartOnAScreen(TMainForm* Form, int32_t Screen) {
  {
    PaintSkinPath Skin;
    Form->mainBitmapList = nullptr;
    Form->TestScreenWidth = Screen;
    Form->ApplyLayout();
    Form->LoadSkin();
    Form->Panels->ShowMixer(true);
    auto* Panel = dynamic_cast<TWinControl*>(Form->FindComponent("MixerPanel"));
    ASSERT_NE(Panel, nullptr);
    std::vector<TControl*> Buttons;
    for (int32_t I = 0; I < Panel->ControlCount(); ++I)
      if (Panel->Controls(I)->Visible() && dynamic_cast<TMMBitmapButton*>(Panel->Controls(I)))
        Buttons.push_back(Panel->Controls(I));
    ASSERT_GT(Buttons.size(), 12u) << Screen;
    for (size_t A = 0; A < Buttons.size(); ++A) {
      const TControl* C = Buttons[A];
      EXPECT_TRUE(C->Left() >= 0 && C->Top() >= 0 && C->Left() + C->Width() <= Panel->Width() &&
                  C->Top() + C->Height() <= Panel->Height())
          << Screen << ": " << C->Name() << " within the panel";
      for (size_t B = A + 1; B < Buttons.size(); ++B) {
        const TControl* D = Buttons[B];
        const bool Apart = C->Left() + C->Width() <= D->Left() || D->Left() + D->Width() <= C->Left() ||
                           C->Top() + C->Height() <= D->Top() || D->Top() + D->Height() <= C->Top();
        EXPECT_TRUE(Apart) << Screen << ": " << C->Name() << " and " << D->Name();
      }
    }
  }
}

}  // namespace

TEST_P(PaintMixerPanelLayouts, TheMixerPanelsButtonsDoNotOverlap) { MixerButtonsApartOnAScreen(Form, GetParam()); }

// Deck 1's spectrum on the default skin fed with three tones, probed against the same mode
// fed with silence: in the wide modes every fourth column stays a gap, peak lines
// included, and each tone's bar is lit across its three columns up to the 16 kHz one at
// the right end; in the narrow modes each tone's column is lit.
TEST_F(PaintMixerPanel, TheSpectrumsBarsAndPeakLinesKeepToTheirBands) {
  PaintSkinPath Skin;
  Form->mainBitmapList = nullptr;
  Form->TestScreenWidth = 800;
  Form->ApplyLayout();
  Form->LoadSkin();
  Form->Show();
  vcltest::Pump();
  const int32_t Bins[3] = {10, 70, 372};
  TMMSpectrum* S = Form->Desk->Feed->DeckFeed[0].Spectrum;
  ASSERT_NE(S, nullptr);
  WAVEFORMATEX Format{};
  Format.wFormatTag = WAVE_FORMAT_PCM;
  Format.nChannels = 2;
  Format.nSamplesPerSec = 44100;
  Format.wBitsPerSample = 16;
  Format.nBlockAlign = 4;
  Format.nAvgBytesPerSec = 44100 * 4;
  // The spectrum's picture after one block of the tones (or silence).
  auto Picture = [&](bool Silent) {
    S->ResetData();
    S->SetPCMWaveFormat(&Format);
    std::vector<int16_t> Data(size_t(S->DataSize()) / 2 + 2, 0);
    for (size_t I = 0; !Silent && I + 1 < Data.size(); I += 2) {
      double V = 0;
      for (int32_t B : Bins) V += 7000 * std::sin(2 * M_PI * B * (44100.0 / 1024) * double(I / 2) / 44100.0);
      Data[I] = Data[I + 1] = int16_t(std::lround(V));
    }
    S->RefreshPCMData(static_cast<const void*>(Data.data()));
    TMMDIBCanvas* DIB = S->DIBCanvas();
    std::vector<std::vector<int32_t>> P;
    DIB->BeginDraw();
    for (int32_t X = 0; X < S->Columns(); ++X) {
      P.emplace_back();
      for (int32_t Y = 0; Y < DIB->Height(); ++Y) P.back().push_back(DIB->DIBGetPixel(X, Y));
    }
    DIB->EndDraw();
    return P;
  };
  for (int32_t Mode = 1; Mode <= 4; ++Mode) {
    SCOPED_TRACE("mode " + std::to_string(Mode));
    Form->Services->Controler(0).VisualMode = Mode;
    Form->Desk->Feed->SetVisualMode(0);
    const int32_t W = Mode <= 2 ? 3 : 1, Columns = S->Columns();
    const auto Bare = Picture(true), Lit = Picture(false);
    // The rows drawn in each column, and the top one.
    std::vector<int32_t> Drawn(size_t(Columns), 0), Top(size_t(Columns), -1);
    for (int32_t X = 0; X < Columns; ++X)
      for (size_t Y = 0; Y < Lit[size_t(X)].size(); ++Y)
        if (Lit[size_t(X)][Y] != Bare[size_t(X)][Y]) {
          ++Drawn[size_t(X)];
          if (Top[size_t(X)] < 0) Top[size_t(X)] = int32_t(Y);
        }
    std::vector<int32_t> X1(size_t(Columns), 0), X2(size_t(Columns), 0);
    SpectrumBandScale(Columns, W, 1024, 44100, X1.data(), X2.data());
    for (int32_t X = W; W > 1 && X < Columns; X += SpectrumBarPitch(W))
      EXPECT_EQ(Drawn[size_t(X)], 0) << "the gap at column " << X;
    for (int32_t B : Bins) {
      int32_t Bar = -1;
      // A band reads its first bin up to its end bin, that one left out.
      for (int32_t X = 0; X < Columns && Bar < 0; ++X)
        if (X1[size_t(X)] >= 0 && X1[size_t(X)] <= B && B < std::max(X2[size_t(X)], X1[size_t(X)] + 1)) Bar = X;
      ASSERT_GE(Bar, 0) << "a band holds bin " << B;
      ASSERT_LE(Bar + W, Columns) << "the bar of bin " << B << " fits";
      for (int32_t X = Bar; X < Bar + W; ++X) {
        EXPECT_GT(Drawn[size_t(X)], 0) << "the bar of bin " << B << ", column " << X;
        EXPECT_EQ(Top[size_t(X)], Top[size_t(Bar)]) << "the bar of bin " << B << " is level, column " << X;
      }
    }
  }
}

// Every meter of the window draws its spots in the skin's colours over the picture of the
// panel it stands on, taken at its own place there, where the picture sinks a field.
TEST_F(PaintMixerPanel, TheMetersDrawOverTheFieldOfTheirPanelsPicture) {
  PaintSkinPath Skin;
  Form->mainBitmapList = nullptr;
  Form->TestScreenWidth = 800;
  Form->ApplyLayout();
  Form->LoadSkin();
  ASSERT_NE(Form->mainBitmapList, nullptr);
  const uint32_t Low = VisColorValue(SpotColorEntry(VisibleStep(4))), PeakColor = VisColorValue(23);
  const struct {
    const char* Name;
    int32_t Picture;
    bool Upright;
  } Cases[] = {{"Level_L1", 0, false},       {"Level_R3", 4, false},        {"Level_L2_2", 3, true},
               {"Level_R_Master", 3, true},  {"Level_L_Record", 6, true},   {"Level_R_Record", 6, true},
               {"AGCInputLevel", 141, true}, {"AGCOutputLevel", 141, true}, {"LevelMonitor1", 111, true}};
  for (const auto& K : Cases) {
    SCOPED_TRACE(K.Name);
    auto* L = dynamic_cast<TMMLevel*>(Form->FindComponent(K.Name));
    ASSERT_TRUE(L && L->OnDrawBar);
    EXPECT_EQ(L->Kind(), K.Upright ? lkVertical : lkHorizontal);
    TMMDIBCanvas* DIB = L->DIBCanvas();
    ASSERT_EQ(DIB->Width(), L->Width()) << "the meter has no frame of its own";
    ASSERT_EQ(DIB->Height(), L->Height());
    TBitmap* Back = Form->mainBitmapList->GetBitmap(K.Picture);
    ASSERT_NE(Back, nullptr);
    // The monitor strips' meters take their block from point 2,1 of their picture.
    const int32_t BX = K.Picture == 111 ? 2 : L->Left(), BY = K.Picture == 111 ? 1 : L->Top();
    if (K.Picture != 111) {
      const uint32_t Field = uint32_t(Back->Canvas()->Pixels(BX, BY)) & 0xFFFFFF;
      EXPECT_EQ(uint32_t(Back->Canvas()->Pixels(BX + L->Width() - 1, BY + L->Height() - 1)) & 0xFFFFFF, Field)
          << "one field under the whole meter";
      const TPoint Outside = K.Upright ? TPoint{BX, BY - 2} : TPoint{BX - 2, BY};
      EXPECT_NE(uint32_t(Back->Canvas()->Pixels(Outside.x, Outside.y)) & 0xFFFFFF, Field) << "the panel around it";
    }
    // Spot I from the bar's start (the bottom or the left), one pixel wide, one apart.
    auto Spot = [&](int32_t I, int32_t Past) {
      return K.Upright ? TPoint{0, DIB->Height() - 1 - 2 * I - Past} : TPoint{2 * I + Past, DIB->Height() - 1};
    };
    DIB->BeginDraw();
    TRect R{0, 0, DIB->Width(), DIB->Height()};
    L->OnDrawBar(L, DIB, R, 3, 6);
    auto Pixel = [&](TPoint P) { return uint32_t(DIB->DIBGetPixel(P.x, P.y)) & 0xFFFFFF; };
    auto Picture = [&](TPoint P) { return uint32_t(Back->Canvas()->Pixels(BX + P.x, BY + P.y)) & 0xFFFFFF; };
    // The low spots keep one colour; a meter as short as the monitor strips' raises it
    // from the first spot on.
    for (int32_t I = 0; I < 3; ++I)
      if (K.Picture == 111)
        EXPECT_NE(Pixel(Spot(I, 0)), Picture(Spot(I, 0))) << "lit spot " << I;
      else
        EXPECT_EQ(Pixel(Spot(I, 0)), Low) << "lit spot " << I;
    EXPECT_EQ(Pixel(Spot(0, 1)), Picture(Spot(0, 1))) << "between the spots the picture";
    EXPECT_EQ(Pixel(Spot(4, 0)), Picture(Spot(4, 0))) << "an unlit spot";
    EXPECT_EQ(Pixel(Spot(5, 0)), PeakColor) << "the peak";
    DIB->EndDraw();
  }
}

INSTANTIATE_TEST_SUITE_P(Screens, PaintMixerPanelLayouts, PaintScreens, PaintScreenName);
