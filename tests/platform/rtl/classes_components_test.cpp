#include <gtest/gtest.h>

#include <functional>

#include "rtl/Classes.h"

namespace {

template <typename E, typename F>
std::string MessageOf(F&& Body) {
  try {
    Body();
  } catch (const E& Error) {
    return Error.Message();
  }
  return "(nothing raised)";
}

// A component that records what it hears and how it ends.
class TProbe : public TComponent {
  MM_DECLARE_CLASS(TProbe, TComponent)
 public:
  explicit TProbe(TComponent* AOwner, std::vector<std::string>* Log = nullptr) : TComponent(AOwner), FLog(Log) {}
  ~TProbe() override {
    if (FLog) FLog->push_back(Name() + (ComponentState().Contains(csDestroying) ? " freed (destroying)" : " freed"));
  }
  void SetLog(std::vector<std::string>* Log) { FLog = Log; }
  using TComponent::SetDesigning;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override {
    inherited::Notification(AComponent, Operation);
    if (FLog && AComponent != this)
      FLog->push_back(Name() + (Operation == opInsert ? " +" : " -") + AComponent->Name());
  }

 private:
  std::vector<std::string>* FLog;
};
MM_IMPLEMENT_CLASS(TProbe)

TProbe* Make(TComponent* Owner, const char* Name, std::vector<std::string>* Log) {
  auto* P = new TProbe(Owner, Log);
  P->SetName(Name);
  return P;
}

TEST(TComponentTest, OwnerFreesItsComponentsTheLastFirst) {
  std::vector<std::string> Log;
  auto* Owner = Make(nullptr, "Form", nullptr);
  Make(Owner, "A", &Log);
  Make(Owner, "B", &Log);
  auto* C = Make(Owner, "C", &Log);
  ASSERT_EQ(Owner->ComponentCount(), 3);
  EXPECT_EQ(Owner->Components(2), C);
  EXPECT_EQ(C->ComponentIndex(), 2);

  C->Free();  // leaves its owner
  EXPECT_EQ(Owner->ComponentCount(), 2);
  EXPECT_EQ(Owner->FindComponent("c"), nullptr);

  Log.clear();
  Owner->Free();
  // Each is marked as being destroyed before its own destructor runs; nobody watched
  // them, so their siblings hear nothing.
  EXPECT_EQ(Log, (std::vector<std::string>{"B freed (destroying)", "A freed (destroying)"}));
}

TEST(TComponentTest, SiblingsHearOfInsertAndRemoveThroughTheOwner) {
  std::vector<std::string> Log;
  TObjectPtr<TProbe> Owner(Make(nullptr, "Form", nullptr));
  Make(Owner.get(), "A", &Log);
  auto* B = Make(Owner.get(), "B", &Log);
  EXPECT_EQ(Log, (std::vector<std::string>{"A +"}));  // B had no name yet when it joined
  Log.clear();
  B->SetLog(nullptr);
  B->Free();
  EXPECT_EQ(Log, (std::vector<std::string>{"A -B"}));
}

TEST(TComponentTest, FreeNotificationReachesWatchersWithoutAnOwner) {
  std::vector<std::string> Log;
  auto* Source = Make(nullptr, "Source", &Log);
  auto* Sink = Make(nullptr, "Sink", &Log);
  auto* Other = Make(nullptr, "Other", &Log);
  Source->FreeNotification(Sink);
  Source->FreeNotification(Other);
  Source->RemoveFreeNotification(Other);
  Source->SetLog(nullptr);
  Source->Free();
  EXPECT_EQ(Log, (std::vector<std::string>{"Sink -Source"}));

  // The link runs both ways: freeing the watcher first leaves nothing dangling behind.
  auto* Second = Make(nullptr, "Second", &Log);
  Second->FreeNotification(Sink);
  Sink->SetLog(nullptr);
  Sink->Free();
  Log.clear();
  Second->Free();
  EXPECT_EQ(Log, (std::vector<std::string>{"Second freed (destroying)"}));
  Other->SetLog(nullptr);
  Other->Free();
}

TEST(TComponentTest, WatchedComponentOfADyingOwnerIsAnnouncedToItsSiblings) {
  std::vector<std::string> Log;
  auto* Owner = Make(nullptr, "Form", nullptr);
  auto* Filter = Make(Owner, "Filter", &Log);
  auto* Input = Make(Owner, "Input", nullptr);
  Input->FreeNotification(Filter);
  Log.clear();
  Owner->Free();
  // Input goes first (the last first), and Filter hears of it because it was watched.
  EXPECT_EQ(Log, (std::vector<std::string>{"Filter -Input", "Filter freed (destroying)"}));
}

TEST(TComponentTest, NamesAreIdentifiersAndUniquePerOwner) {
  TObjectPtr<TProbe> Owner(Make(nullptr, "Form", nullptr));
  auto* A = Make(Owner.get(), "Deck1", nullptr);
  EXPECT_EQ(MessageOf<EComponentError>([&] { Make(Owner.get(), "DECK1", nullptr); }),
            "A component named DECK1 already exists");
  EXPECT_EQ(Owner->ComponentCount(), 2);  // the unnamed one that was refused stays, unnamed
  for (const char* Bad : {"1Deck", "Deck 1", "Deck-1", "Dëck"})
    EXPECT_EQ(MessageOf<EComponentError>([&] { A->SetName(Bad); }),
              std::string("'") + Bad + "' is not a valid component name");
  A->SetName("deck1");  // a change of case only
  A->SetName("_Deck_2");
  EXPECT_EQ(Owner->FindComponent("_DECK_2"), A);
  A->SetName("");
  EXPECT_EQ(Owner->FindComponent(""), nullptr);

  // Moving a named component into an owner that already has the name is refused too.
  TObjectPtr<TProbe> Stray(Make(nullptr, "Other", nullptr));
  Make(Owner.get(), "Other", nullptr);
  EXPECT_THROW(Owner->InsertComponent(Stray.get()), EComponentError);
  EXPECT_EQ(Stray->Owner(), nullptr);
}

TEST(TComponentTest, DesigningStateReachesOwnedComponents) {
  TObjectPtr<TProbe> Owner(Make(nullptr, "Form", nullptr));
  auto* A = Make(Owner.get(), "A", nullptr);
  Owner->SetDesigning(true);
  EXPECT_TRUE(A->ComponentState().Contains(csDesigning));
  auto* B = Make(Owner.get(), "B", nullptr);
  EXPECT_TRUE(B->ComponentState().Contains(csDesigning));
  Owner->SetDesigning(false, false);
  EXPECT_FALSE(Owner->ComponentState().Contains(csDesigning));
  EXPECT_TRUE(A->ComponentState().Contains(csDesigning));
  A->SetTag(intptr_t(&Owner));
  EXPECT_EQ(A->Tag(), intptr_t(&Owner));  // wide enough for a pointer
}

// ---------------------------------------------------------------------------------

class TColourA : public TPersistent {
  MM_DECLARE_CLASS(TColourA, TPersistent)
 public:
  int32_t Value = 0;
  void Assign(TPersistent* Source) override;
};
MM_IMPLEMENT_CLASS(TColourA)

class TColourB : public TPersistent {
  MM_DECLARE_CLASS(TColourB, TPersistent)
 public:
  int32_t Value = 0;

 protected:
  // B knows how to put itself into an A; A does not know B.
  void AssignTo(TPersistent* Dest) override {
    if (auto* A = dynamic_cast<TColourA*>(Dest))
      A->Value = Value;
    else
      inherited::AssignTo(Dest);
  }
};
MM_IMPLEMENT_CLASS(TColourB)

void TColourA::Assign(TPersistent* Source) {
  if (auto* Other = dynamic_cast<TColourA*>(Source)) {
    Value = Other->Value;
    return;
  }
  inherited::Assign(Source);
}

TEST(TPersistentTest, AssignFallsBackToTheSourceAndThenFails) {
  TColourA A1, A2;
  TColourB B;
  A2.Value = 3;
  A1.Assign(&A2);
  EXPECT_EQ(A1.Value, 3);
  B.Value = 7;
  A1.Assign(&B);  // through B's AssignTo
  EXPECT_EQ(A1.Value, 7);
  EXPECT_EQ(MessageOf<EConvertError>([&] { B.Assign(&A1); }), "Cannot assign a TColourA to a TColourB");
  EXPECT_EQ(MessageOf<EConvertError>([&] { A1.Assign(nullptr); }), "Cannot assign a nil to a TColourA");
}

}  // namespace
