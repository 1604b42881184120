// The window-procedure hook: chains of hooks on a form left in any order, the messages
// seen first, owners that are not forms, a form re-created while hooked; the designer's
// run-time height.
#include <gtest/gtest.h>

#include "ControlsTestSupport.h"
#include "controls/MMDesign.h"
#include "controls/MMHook.h"

namespace {

// Counts one message and answers it itself.
class TCountingHook : public TMMWndProcComponent {
 public:
  using TMMWndProcComponent::TMMWndProcComponent;
  int Seen = 0;
  void WndProc(TMessage& M) override {
    if (M.Msg == WM_USER + 7) {
      ++Seen;
      M.Result = 100 + Seen;
      return;
    }
    if (M.Msg == WM_USER + 8) ++Seen;
    TMMWndProcComponent::WndProc(M);
  }
};

class TLoadableDesigner : public TMMDesigner {
 public:
  using TMMDesigner::TMMDesigner;
  void RunLoaded() { Loaded(); }
};

WNDPROC ProcOf(HWND W) { return WNDPROC(GetWindowLongPtr(W, GWL_WNDPROC)); }

class MMHookTest : public ctltest::FormFixture {};

}  // namespace

TEST_F(MMHookTest, HooksChainAndLeaveInEitherOrder) {
  HWND W = Form->Handle();
  const WNDPROC Own = ProcOf(W);
  for (bool FirstGoesFirst : {true, false}) {
    SCOPED_TRACE(FirstGoesFirst ? "A removed first" : "B removed first");
    auto* A = new TCountingHook(Form);
    auto* B = new TCountingHook(Form);
    A->Hook();
    B->Hook();
    EXPECT_EQ(A->PreviousProc(), Own);
    EXPECT_EQ(B->PreviousProc(), A->Instance());
    EXPECT_EQ(ProcOf(W), B->Instance());
    ASSERT_EQ(HookList().size(), 2u);
    // The last hook sees a message first; the other one sees what it passes on.
    EXPECT_EQ(SendMessage(W, WM_USER + 8, 0, 0), 0);
    EXPECT_EQ(A->Seen + B->Seen, 2);
    if (FirstGoesFirst) {
      A->Unhook();
      EXPECT_EQ(B->PreviousProc(), Own);
      EXPECT_EQ(ProcOf(W), B->Instance());
      const LRESULT R = SendMessage(W, WM_USER + 7, 0, 0);
      EXPECT_EQ(R, 100 + B->Seen);
      B->Unhook();
    } else {
      B->Unhook();
      EXPECT_EQ(ProcOf(W), A->Instance());
      const LRESULT R = SendMessage(W, WM_USER + 7, 0, 0);
      EXPECT_EQ(R, 100 + A->Seen);
      A->Unhook();
    }
    EXPECT_EQ(ProcOf(W), Own);
    EXPECT_TRUE(HookList().empty());
    EXPECT_EQ(A->DefWndProc(WM_USER + 7, 0, 0), 0);  // not hooked: 0
    delete A;
    delete B;
  }
  // Destroying a hooked component unhooks it; the form still works.
  auto* C = new TCountingHook(Form);
  C->Hook();
  C->Hook();  // twice: once
  EXPECT_EQ(HookList().size(), 1u);
  delete C;
  EXPECT_EQ(ProcOf(W), Own);
  EXPECT_TRUE(HookList().empty());
}

TEST_F(MMHookTest, AFormReCreatedWhileHookedKeepsItsNewWindowUnhooked) {
  auto* A = new TCountingHook(Form);
  A->Hook();
  HWND Old = Form->Handle();
  Form->RecreateWnd();
  HWND New = Form->Handle();
  ASSERT_NE(Old, New);
  EXPECT_NE(ProcOf(New), A->Instance());
  SendMessage(New, WM_USER + 7, 0, 0);
  EXPECT_EQ(A->Seen, 0);
  delete A;  // the old window is gone: nothing to restore
  EXPECT_TRUE(HookList().empty());
}

TEST_F(MMHookTest, TheOwnerMustBeAForm) {
  TComponent Plain(nullptr);
  for (TComponent* Owner : {static_cast<TComponent*>(nullptr), &Plain}) {
    try {
      new TMMWndProcComponent(Owner);
      ADD_FAILURE() << "no error";
    } catch (const Exception& E) {
      EXPECT_EQ(E.Message(), "Owner must be a Form");
    }
  }
  EXPECT_EQ(Plain.ComponentCount(), 0);
  EXPECT_THROW(new TMMDesigner(&Plain), Exception);
}

TEST_F(MMHookTest, TheDesignerGivesTheFormItsRunTimeHeight) {
  Form->SetClientHeight(120);
  auto* D = new TLoadableDesigner(Form);
  EXPECT_EQ(D->RuntimeHeight(), -1);
  EXPECT_TRUE(D->Active());
  EXPECT_EQ(D->Color(), clRed);
  EXPECT_EQ(D->Margin(), 6);
  D->RunLoaded();
  EXPECT_EQ(Form->ClientHeight(), 120);
  D->SetRuntimeHeight(200);
  D->RunLoaded();
  EXPECT_EQ(Form->ClientHeight(), 200);
}
