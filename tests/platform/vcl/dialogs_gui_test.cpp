// The colour dialog on Qt's offscreen platform, where nobody can answer: cancelled at
// once, the colour and the custom colours kept, the events told.
#include <gtest/gtest.h>

#include "VclTestSupport.h"
#include "vcl/Dialogs.h"

namespace {

struct TEvents {
  std::vector<std::string> Log;
  void Show(TObject*) { Log.push_back("show"); }
  void Close(TObject*) { Log.push_back("close"); }
};

TEST(ColorDialogQt, OffscreenTheChooserIsCancelled) {
  ASSERT_TRUE(vcltest::StartPresentationOnce("qt"));
  TColorDialog dialog(nullptr);
  TEvents events;
  dialog.OnShow = TNotifyEvent(&events, &TEvents::Show);
  dialog.OnClose = TNotifyEvent(&events, &TEvents::Close);
  dialog.SetColor(TColor(0x00336699));
  dialog.CustomColors()->Add("ColorB=112233");
  EXPECT_FALSE(dialog.Execute());
  EXPECT_EQ(dialog.Color(), TColor(0x00336699));
  EXPECT_EQ(dialog.CustomColors()->Values("ColorB"), "112233");
  EXPECT_EQ(dialog.CustomColors()->Count(), 1);
  EXPECT_EQ(events.Log, (std::vector<std::string>{"show", "close"}));
}

}  // namespace
