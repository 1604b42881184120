// The panels: the published state of the plain panel.
#include <gtest/gtest.h>

#include "controls/MMPanel.h"
#include "rtl/TypInfo.h"

namespace {

TEST(MMPanel, PublishesItsBaseForTheFormsStream) {
  TObjectPtr<TMMPanel> Panel(new TMMPanel(nullptr));
  EXPECT_EQ(GetOrdProp(Panel.get(), "Alignment"), taCenter);
  PPropInfo Info = GetPropInfo(Panel.get(), "Alignment");
  ASSERT_NE(Info, nullptr);
  EXPECT_TRUE(Info->HasDefault);
  EXPECT_EQ(Info->Default, taCenter);
  SetStrProp(Panel.get(), "Caption", "Frame");
  EXPECT_EQ(Panel->Caption(), "Frame");
  SetOrdProp(Panel.get(), "Align", alClient);
  EXPECT_EQ(Panel->Align(), alClient);
  EXPECT_EQ(GetObjectProp(Panel.get(), "Bevel"), Panel->Bevel());
  EXPECT_FALSE(IsPublishedProp(Panel.get(), "RangeMinX"));
}

}  // namespace
