// The copy dialog's skin and title bar: the pictures of "cdcopy.bml" behind its controls,
// the skin's colours, and the title bar handing a drag to the program's drag handlers.
#include "RipperTestSupport.h"
#include "controls/MMBmpBtn.h"
#include "controls/MMEGauge.h"
#include "visual/MMBmpLst.h"

namespace {

using namespace rippertest;

// The program's title-bar drag, as the main window serves it: what reached it.
struct TRecordingDragHost : TDialogHost {
  std::vector<std::string> Calls;
  void UpdateScreen() override {}
  void TitleBarMouseDown(TObject* Sender, TMouseButton, TShiftState, int32_t X, int32_t Y) override {
    Calls.push_back("down " + Name(Sender) + " " + std::to_string(X) + "," + std::to_string(Y));
  }
  void TitleBarMouseMove(TObject* Sender, TShiftState, int32_t X, int32_t Y) override {
    Calls.push_back("move " + Name(Sender) + " " + std::to_string(X) + "," + std::to_string(Y));
  }
  void TitleBarMouseUp(TObject* Sender, TMouseButton, TShiftState, int32_t X, int32_t Y) override {
    Calls.push_back("up " + Name(Sender) + " " + std::to_string(X) + "," + std::to_string(Y));
  }
  void EndTitleBarDrag() override {}
  static std::string Name(TObject* Sender) {
    auto* c = dynamic_cast<TComponent*>(Sender);
    return c ? c->Name() : "?";
  }
};

class CDCopySkin : public TRipperTest {
 protected:
  void TearDown() override {
    delete Dialog;
    Dialog = nullptr;
    SetDialogHost(PreviousHost);
    TRipperTest::TearDown();
  }
  TCDCopyDlg* ShowDialog() {
    MakeRipper();
    Dialog = new TCDCopyDlg(Host, Ripper);
    Dialog->SetBounds(40, 30, Dialog->Width(), Dialog->Height());
    Dialog->Show();
    vcltest::Pump();
    return Dialog;
  }
  static uint32_t SkinPixel(TMMBitmapList* List, int32_t Entry, int32_t X, int32_t Y) {
    return vcltest::Rgb(List->GetBitmap(Entry)->Canvas()->Pixels(X, Y));
  }
  TCDCopyDlg* Dialog = nullptr;
  TDialogHost* PreviousHost = DialogHost();
};

TEST_F(CDCopySkin, TheDialogShowsItsSkinInTheSkinsColours) {
  TCDCopyDlg* d = ShowDialog();
  ASSERT_EQ(d->CDCopyBMPList->GetCount(), 3);
  EXPECT_EQ(d->BorderStyle(), bsNone);
  EXPECT_EQ(d->ClientWidth(), CDCopyWidth);
  EXPECT_EQ(d->ClientHeight(), CDCopyHeight);
  // Every place where no control lies shows the background or the title strip as drawn.
  const mmwindows::TImage shown = vcltest::Shown(d);
  ASSERT_EQ(shown.Width, CDCopyWidth);
  struct {
    int32_t Entry, X, Y;
  } places[] = {{cdcTitleBar, 60, 1},    {cdcTitleBar, 300, 7},     {cdcTitleBar, 3, 13},
                {cdcBackground, 2, 200}, {cdcBackground, 415, 120}, {cdcBackground, 200, 72},
                {cdcBackground, 9, 29},  {cdcBackground, 410, 94},  {cdcBackground, 5, 296}};
  for (const auto& p : places)
    EXPECT_EQ(shown.At(p.X, p.Y), SkinPixel(d->CDCopyBMPList, p.Entry, p.X, p.Y)) << p.X << "," << p.Y;
  // The close button's first glyph at its place.
  EXPECT_EQ(shown.At(CDCopyWidth - 14 + 4, 3 + 4), SkinPixel(d->CDCopyBMPList, cdcCloseButton, 4, 4));
  EXPECT_EQ(d->Color(), BackColor);
  EXPECT_EQ(d->lblTime1->Font()->Color(), LabelColor);
  EXPECT_EQ(d->Meter1->Bevel()->OuterShadowColor(), ButtonDarkShadow);
}

TEST_F(CDCopySkin, ASkinWithoutTheFileFallsBackToTheDefaultSkin) {
  std::filesystem::create_directories(SkinPath + "Bare");
  AppSettings.SelectedSkin = "Bare";
  Answering();
  TCDCopyDlg* d = ShowDialog();
  // The missing file is named in a box, and the default skin's pictures are shown.
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_NE(Boxes[0].find("cdcopy.bml"), std::string::npos) << Boxes[0];
  EXPECT_EQ(d->CDCopyBMPList->GetCount(), 3);
  EXPECT_EQ(d->CDCopyBMPList->GetBitmap(cdcBackground)->Width(), CDCopyWidth);
  std::filesystem::remove_all(SkinPath + "Bare");
}

TEST_F(CDCopySkin, PressAndDragOnTheTitleBarGoToTheProgramsDragHandlers) {
  TRecordingDragHost host;
  SetDialogHost(&host);
  TCDCopyDlg* d = ShowDialog();
  const HWND w = d->Handle();
  vcltest::Input(w, mmpresent::TEventKind::MouseDown, 100, 7, mmpresent::pmLeft);
  vcltest::Input(w, mmpresent::TEventKind::MouseMove, 130, 12, mmpresent::pmLeft);
  vcltest::Input(w, mmpresent::TEventKind::MouseUp, 130, 12);
  // A press below the title bar is not a drag.
  vcltest::Input(w, mmpresent::TEventKind::MouseDown, 100, 200, mmpresent::pmLeft);
  vcltest::Input(w, mmpresent::TEventKind::MouseUp, 100, 200);
  const std::vector<std::string> expected = {"down imageTitleBar 100,7", "move imageTitleBar 130,12",
                                             "up imageTitleBar 130,12"};
  EXPECT_EQ(host.Calls, expected);
}

TEST_F(CDCopySkin, TheCloseButtonClosesTheDialogWhenNothingRuns) {
  TCDCopyDlg* d = ShowDialog();
  EXPECT_EQ(d->ModalResult(), mrNone);
  const HWND w = d->Handle();
  vcltest::Input(w, mmpresent::TEventKind::MouseDown, CDCopyWidth - 10, 7, mmpresent::pmLeft);
  vcltest::Input(w, mmpresent::TEventKind::MouseUp, CDCopyWidth - 10, 7);
  EXPECT_EQ(d->ModalResult(), mrCancel);
}

}  // namespace
