/*
 * Checks that an event compares by both its object and its method, and that a copy can be called
 * and cleared while the event it was copied from stays bound.
 */
#include <gtest/gtest.h>

#include "rtl/Delegate.h"

namespace {
struct Listener {
  int Calls = 0;
  void OnEvent(TObject*) { ++Calls; }
  void OnOther(TObject*) {}
};
}  // namespace

TEST(Delegate, BindsComparesAndClears) {
  Listener a, b;
  TNotifyEvent e1(&a, &Listener::OnEvent);
  TNotifyEvent e2(&a, &Listener::OnEvent);
  TNotifyEvent e3(&b, &Listener::OnEvent);
  TNotifyEvent e4(&a, &Listener::OnOther);
  EXPECT_EQ(e1, e2);
  EXPECT_NE(e1, e3);
  EXPECT_NE(e1, e4);
  TNotifyEvent saved = e1;
  saved(nullptr);
  EXPECT_EQ(a.Calls, 1);
  saved.Clear();
  EXPECT_FALSE(saved);
  EXPECT_EQ(saved, TNotifyEvent());
  EXPECT_NE(e1, nullptr);
}
