// The input box on the headless presentation: it opens with the value selected in its
// edit, typing replaces it, Enter takes the text and Esc leaves the value as it was.
#include <gtest/gtest.h>

#include "VclTestSupport.h"
#include "vcl/Dialogs.h"
#include "vcl/Forms.h"
#include "vcl/StdWinCtrls.h"

namespace {

struct TInputCase {
  const char* Typed;
  uint32_t EndKey;
  bool Result;
  const char* Value;
};

TEST(InputQueryTest, EnterTakesTheTypedTextAndEscKeepsTheValue) {
  ASSERT_TRUE(vcltest::StartPresentationOnce("headless"));
  const TInputCase Cases[] = {
      {"jazz", VK_RETURN, true, "jazz"}, {"", VK_RETURN, true, "rock"}, {"jazz", VK_ESCAPE, false, "rock"}};
  for (const TInputCase& C : Cases) {
    vcltest::TScript Script;
    std::string Caption, Shown;
    Script.Steps = {[&] {
                      TCustomForm* Box = Screen->ActiveForm();
                      ASSERT_NE(Box, nullptr);
                      Caption = Box->Caption();
                      if (auto* Edit = dynamic_cast<TEdit*>(Box->FindComponent("Edit"))) Shown = Edit->SelText();
                      for (const char* P = C.Typed; *P; ++P)
                        vcltest::QueueKeyStroke(Box->Handle(), uint32_t(toupper(*P)), std::string(1, *P));
                    },
                    [&] { vcltest::QueueKeyStroke(Screen->ActiveForm()->Handle(), C.EndKey); }};
    Application->OnIdle = TIdleEvent(&Script, &vcltest::TScript::Idle);
    std::string Value = "rock";
    const bool Result = InputQuery("Add new group", "Enter new groupname:", Value);
    Application->OnIdle = nullptr;
    EXPECT_EQ(Caption, "Add new group");
    EXPECT_EQ(Shown, "rock") << "the value opens selected";
    EXPECT_EQ(Result, C.Result) << C.Typed;
    EXPECT_EQ(Value, C.Value) << C.Typed;
  }
}

}  // namespace
