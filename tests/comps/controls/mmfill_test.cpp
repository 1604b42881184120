// The bitmap-filled panel: the skin's tile repeated from the top-left corner (also into
// the bevel's border ring), the index floor, the colour without a bitmap, the list going
// away, a skin reloaded in place, tiles of odd sizes and the owner's fill.
#include <gtest/gtest.h>

#include "ControlsTestSupport.h"
#include "SkinSupport.h"
#include "controls/MMFill.h"

namespace {

using ctltest::FormFixture;
using vcltest::Rgb;

class PanelFillTest : public FormFixture {
 protected:
  TMMPanelFill* NewPanel(TMMBitmapList* List, int32_t Index) {
    auto* P = new TMMPanelFill(Form);
    P->SetParent(Form);
    P->SetBounds(10, 10, 150, 90);
    P->SetColor(clTeal);
    P->SetBitmapList(List);
    P->SetBitmapIndex(Index);
    return P;
  }
  // Every pixel inside the bevel shows the tile pixel its place repeats.
  int32_t TileMismatches(TMMPanelFill* P, TMMBitmapList* List, int32_t Index, int32_t Inset) {
    mmwindows::TImage I = Picture();
    TBitmap* B = List->GetBitmap(Index);
    int32_t Bad = 0;
    for (int32_t Y = Inset; Y < P->Height() - Inset; ++Y)
      for (int32_t X = Inset; X < P->Width() - Inset; ++X)
        Bad += At(I, P, X, Y) != skin::EntryPixel(List, Index, X % B->Width(), Y % B->Height());
    return Bad;
  }
};

TEST_F(PanelFillTest, TheTileRepeatsFromTheCornerAndShowsInTheBorderRing) {
  TMMBitmapList* List = skin::LoadSkin(Form);
  TMMPanelFill* P = NewPanel(List, skin::PanelTile);
  P->Bevel()->SetBevelOuter(bvNone);
  P->Bevel()->SetBorderWidth(2);
  P->Bevel()->SetBorderColor(clRed);
  EXPECT_TRUE(P->FillBevel());
  EXPECT_EQ(TileMismatches(P, List, skin::PanelTile, 0), 0);
  // Without FillBevel the two-pixel ring takes the border colour.
  P->SetFillBevel(false);
  EXPECT_TRUE(static_cast<TMMCustomPanel*>(P)->FillBevel());  // the base's switch, inverted
  mmwindows::TImage I = Picture();
  for (int32_t K : {0, 1}) {
    EXPECT_EQ(At(I, P, K, 40), Rgb(clRed));
    EXPECT_EQ(At(I, P, 70, P->Height() - 1 - K), Rgb(clRed));
  }
  EXPECT_EQ(TileMismatches(P, List, skin::PanelTile, 2), 0);
  EXPECT_EQ(P->GetBitmap(), List->GetBitmap(skin::PanelTile));
}

TEST_F(PanelFillTest, WithoutABitmapThePanelShowsItsColour) {
  TMMBitmapList* List = skin::LoadSkin(Form);
  TMMPanelFill* P = NewPanel(List, -5);
  EXPECT_EQ(P->BitmapIndex(), -1);
  EXPECT_FALSE(P->HasBitmap());
  EXPECT_EQ(At(Picture(), P, 75, 45), Rgb(clTeal));
  P->SetBitmapIndex(List->GetCount());
  EXPECT_EQ(P->GetBitmap(), nullptr);
  EXPECT_EQ(At(Picture(), P, 75, 45), Rgb(clTeal));
  P->SetBitmapIndex(skin::PanelTile);
  EXPECT_EQ(TileMismatches(P, List, skin::PanelTile, 1), 0);
  // The list component goes away: the panel lets it go and falls back to its colour.
  List->Free();
  EXPECT_EQ(P->BitmapList(), nullptr);
  EXPECT_EQ(At(Picture(), P, 75, 45), Rgb(clTeal));
}

TEST_F(PanelFillTest, ASkinReloadedInPlaceRepaintsWithTheSameIndex) {
  TMMBitmapList* List = skin::LoadSkin(Form);
  TMMPanelFill* P = NewPanel(List, skin::PanelTile);
  Picture();
  // Another skin of one entry: a plain tile.
  TObjectPtr<TMMBitmapList> Other(new TMMBitmapList(nullptr));
  TBitmap Plain;
  skin::Solid(Plain, 5, 3, clOlive);
  Other->Add(&Plain);
  TMemoryStream Stream;
  Other->SaveToStream(&Stream);
  Stream.SetPosition(0);
  TBitmap* Entry = List->GetBitmap(skin::PanelTile);
  List->ReloadFromStream(&Stream);
  EXPECT_EQ(List->GetBitmap(skin::PanelTile), Entry);  // the same object at the same index
  mmwindows::TImage I = Picture();
  EXPECT_EQ(At(I, P, 75, 45), Rgb(clOlive));
  EXPECT_EQ(TileMismatches(P, List, skin::PanelTile, 1), 0);
}

TEST_F(PanelFillTest, TilesOfAnyShapeAndTheOwnersFill) {
  TObjectPtr<TMMBitmapList> List(new TMMBitmapList(nullptr));
  const std::pair<int32_t, int32_t> Sizes[] = {{1, 1}, {1, 1000}, {1000, 1}, {7, 3}, {200, 200}};
  for (auto [W, H] : Sizes) {
    TBitmap B;
    skin::Solid(B, W, H, clYellow, clNavy);
    List->Add(&B);
  }
  TMMPanelFill* P = NewPanel(List.get(), 0);
  for (int32_t I = 0; I < List->GetCount(); ++I) {
    P->SetBitmapIndex(I);
    EXPECT_EQ(TileMismatches(P, List.get(), I, 1), 0) << Sizes[I].first << " x " << Sizes[I].second;
  }
  struct TFill {
    void Fill(TObject*, TCanvas* C, TRect R) {
      C->Brush()->SetColor(clFuchsia);
      C->FillRect(R);
    }
  } Fill;
  P->OnFillPanel = TMMFillPanel(&Fill, &TFill::Fill);
  P->Invalidate();
  EXPECT_EQ(At(Picture(), P, 75, 45), Rgb(clFuchsia));
  P->SetBounds(10, 10, 4096, 2160);
  P->OnFillPanel = TMMFillPanel();
  P->SetBitmapIndex(0);  // a one-pixel tile over a large panel
  Picture();
}

}  // namespace
