// The match chooser as Qt shows it (offscreen platform): its columns stay within their
// header sections in the picture read back from Qt, and a section dragged through Qt's
// input moves the edge the list is clipped at.
#include <gtest/gtest.h>

#include "app/cd/CDDBDialogProbes.h"
#include "cd/CDDBSel.h"
#include "platform/vcl/VclTestSupport.h"

namespace {

TEST(CDDBDialogsQt, MatchColumnsAreClippedToTheHeaderSectionsAndFollowAResize) {
  ASSERT_TRUE(vcltest::StartPresentationOnce("qt")) << "the Qt presentation did not start";
  TObjectPtr<TCDDBSelectDlg> d(cddbprobe::BuildColumns());
  d->Show();
  mmwindows::TImage shown = vcltest::Shown(d.get());
  ASSERT_EQ(shown.Width, d->ClientWidth());
  EXPECT_EQ(cddbprobe::ColumnFaults(shown, d.get(), 200), "");
  cddbprobe::DragFirstEdge(d.get(), 100);
  EXPECT_EQ(d->Header->SectionWidth(0), 100);
  shown = vcltest::Shown(d.get());
  EXPECT_EQ(cddbprobe::ColumnFaults(shown, d.get(), 100), "");
}

}  // namespace
