// The tray icon through the Qt presentation on Qt's offscreen platform, a desktop without
// a notification area: adding fails, the icon stays marked not shown and each change
// tries again, and nothing is left to remove.
#include <gtest/gtest.h>

#include "platform/vcl/VclTestSupport.h"
#include "remote/TrayIcon.h"

namespace {

TEST(TrayIconQt, WithoutANotificationAreaTheIconStaysHidden) {
  ASSERT_TRUE(vcltest::StartPresentationOnce("qt")) << "the Qt presentation did not start";
  TTrayIcon icon(nullptr);
  icon.SetHint("Visualization PlugIn Setup");
  icon.SetEnabled(true);
  EXPECT_FALSE(icon.Shown());
  icon.SetHint("again");
  EXPECT_FALSE(icon.Shown());
  NOTIFYICONDATA data;
  data.hWnd = icon.Handle();
  EXPECT_FALSE(Shell_NotifyIcon(NIM_DELETE, &data)) << "no icon was added";
  vcltest::Pump();
}

}  // namespace
