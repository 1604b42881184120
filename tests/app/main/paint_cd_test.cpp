// The CD panel's own controls at the large layout's scale.
#include "PaintTestSupport.h"

class PaintCDPanel : public PaintForm {};

// The CD panel's own controls, made when the program starts, take the large layout's scale
// as the panel did: each inside the CD list's part of the panel and clear of the ripper
// list, its button row, the panel's switch row and each other. The panel spans the lower
// place, and no control of deck 3 is cut off by its part of it.
TEST_F(PaintCDPanel, TheCDPanelsOwnControlsTakeTheLargeLayoutsScale) {
  PaintSkinPath Skin;
  Form->mainBitmapList = nullptr;
  Form->TestScreenWidth = 1280;
  Form->ApplyLayout();
  Form->LoadSkin();
  Form->CDPanel->CreateRipperWindow();
  auto* Panel = dynamic_cast<TWinControl*>(Form->FindComponent("RipperClientPanel"));
  ASSERT_NE(Panel, nullptr);
  auto Inside = [](const TControl* C, const TWinControl* P) {
    return C->Left() >= 0 && C->Top() >= 0 && C->Left() + C->Width() <= P->Width() &&
           C->Top() + C->Height() <= P->Height();
  };
  auto Apart = [](const TControl* C, const TControl* K) {
    return C->Left() + C->Width() <= K->Left() || K->Left() + K->Width() <= C->Left() ||
           C->Top() + C->Height() <= K->Top() || K->Top() + K->Height() <= C->Top();
  };
  std::vector<TControl*> Shown;
  for (const char* Name :
       {"RipperList",     "ButtonClientPanel4", "btnFiles2",      "btnMixer2",      "btnRipper2",     "btnAbout2",
        "btnWEB2",        "imgResizeCorner3",   "comboDevices",   "btnEject",       "btnCopy",        "btnCDDB",
        "btnEncode",      "btnRipperMode1",     "btnRipperMode2", "btnRipperMode3", "ledRipperMode1", "ledRipperMode2",
        "ledRipperMode3", "lblRipperStatus"}) {
    auto* C = dynamic_cast<TControl*>(Form->FindComponent(Name));
    ASSERT_NE(C, nullptr) << Name;
    ASSERT_EQ(C->Parent(), Panel) << Name;
    EXPECT_TRUE(Inside(C, Panel)) << Name << " inside the panel";
    for (const TControl* K : Shown) EXPECT_TRUE(Apart(C, K)) << Name << " under " << K->Name();
    Shown.push_back(C);
  }
  EXPECT_EQ(dynamic_cast<TControl*>(Form->FindComponent("btnRipperMode1"))->Height(), ScaleValue(14, 1.28));
  auto* Lower = dynamic_cast<TWinControl*>(Form->FindComponent("LowerPanel"));
  auto* Ripper = dynamic_cast<TWinControl*>(Form->FindComponent("RipperPanel"));
  ASSERT_TRUE(Lower && Ripper);
  EXPECT_EQ(Ripper->Width(), Lower->Width()) << "no plain ground right of the CD panel";
  auto* Deck = dynamic_cast<TWinControl*>(Form->FindComponent("PanelDeck3"));
  ASSERT_NE(Deck, nullptr);
  EXPECT_EQ(Deck->Left() + Deck->Width(), Panel->Left());
  for (int32_t I = 0; I < Deck->ControlCount(); ++I)
    EXPECT_TRUE(Inside(Deck->Controls(I), Deck)) << Deck->Controls(I)->Name() << " inside deck 3's panel";
  // Every button of the CD list's part shows a picture of the skin; the action buttons
  // take the writer's pictures in writer mode and give them back.
  auto Picture = [&](const char* Name) {
    auto* B = dynamic_cast<TMMBitmapButton*>(Form->FindComponent(Name));
    TBitmap* P = B && B->BitmapList() ? B->BitmapList()->GetBitmap(B->BitmapIndex()) : nullptr;
    return std::make_pair(B ? B->BitmapIndex() : -1, P && P->Width() > 4 && P->Height() > 4);
  };
  for (int32_t Mode : {1, 2}) {
    Form->CDPanel->SetRipperMode(Mode);
    const int32_t First = Mode == 1 ? 147 : 137;
    const char* Actions[] = {"btnCopy", "btnCDDB", "btnEncode"};
    for (int32_t I = 0; I < 3; ++I) EXPECT_EQ(Picture(Actions[I]), std::make_pair(First + I, true)) << Actions[I];
  }
  for (const char* Name : {"btnEject", "btnRipperMode1", "btnRipperMode2", "btnRipperMode3", "btnFiles2"})
    EXPECT_TRUE(Picture(Name).second) << Name;
}
