/*
 * Exercises the base classes of the component set through small test subclasses: nested update
 * brackets with their two events, the designing switch, the names of special device ids and the
 * message table. The device id conversion is tested directly, then through the lookup registered
 * under the type name, and last through a component written to a memory stream and read back. That
 * last path needs the published property of TDeviceHolder to carry the same type name as the
 * registered converters.
 */
#include "core/MMObj.h"

#include <gtest/gtest.h>

#include "rtl/TypInfo.h"

#include <string>
#include <vector>

namespace {

class TCountingObject : public TMMObject {
 public:
  void Change() { Changed(); }
  void Handler(TObject* Sender) {
    // The event has to pass the object itself as sender, not some inner helper.
    EXPECT_EQ(Sender, this);
    Log.push_back(Sender == this ? "change" : "?");
  }
  void ChangingHandler(TObject*) { Log.push_back("changing"); }
  std::vector<std::string> Log;
};

TEST(MMObj, UpdateBracketsFireOneChangingAndOneChange) {
  TCountingObject Obj;
  Obj.OnChanging = TNotifyEvent(&Obj, &TCountingObject::ChangingHandler);
  Obj.OnChange = TNotifyEvent(&Obj, &TCountingObject::Handler);

  // Only the outermost BeginUpdate fires OnChanging and only its matching EndUpdate fires
  // OnChange. Here the depth goes 1, 2, 3, then back to 1 after two EndUpdate calls, so the log
  // still holds just "changing"; the two Change calls inside are folded into the one final notice.
  Obj.BeginUpdate();
  Obj.Change();
  Obj.BeginUpdate();
  Obj.BeginUpdate();
  Obj.Change();
  Obj.EndUpdate();
  Obj.EndUpdate();
  EXPECT_EQ(Obj.Log, std::vector<std::string>{"changing"});
  Obj.EndUpdate();
  EXPECT_EQ(Obj.Log, (std::vector<std::string>{"changing", "change"}));

  // A change outside a bracket fires OnChange only.
  Obj.Log.clear();
  Obj.Change();
  EXPECT_EQ(Obj.Log, std::vector<std::string>{"change"});

  // Unassigned events are skipped.
  Obj.OnChange.Clear();
  Obj.OnChanging.Clear();
  Obj.BeginUpdate();
  Obj.EndUpdate();
  Obj.Change();
}

class TDesignable : public TMMNonVisualComponent {
 public:
  using TMMNonVisualComponent::TMMNonVisualComponent;
  int32_t Calls = 0;

 protected:
  // Counts how often ChangeDesigning gets as far as the switch, then passes the call on; without
  // the base call csDesigning would not change and the state checks below would fail.
  void SetDesigning(bool Value) override {
    ++Calls;
    TMMNonVisualComponent::SetDesigning(Value);
  }
};

TEST(MMObj, ChangeDesigningSwitchesOnlyOnRealChanges) {
  TDesignable Owner(nullptr);
  // The child is owned by Owner, which frees it, so the test must not delete it.
  TDesignable* Child = new TDesignable(&Owner);

  // The component starts outside design mode, so asking for false is no change and must not reach
  // SetDesigning.
  Owner.ChangeDesigning(false);
  EXPECT_EQ(Owner.Calls, 0);
  Owner.ChangeDesigning(true);
  EXPECT_EQ(Owner.Calls, 1);
  EXPECT_TRUE(Owner.ComponentState().Contains(csDesigning));
  EXPECT_TRUE(Child->ComponentState().Contains(csDesigning));  // the platform's switch covers children
  Owner.ChangeDesigning(true);
  EXPECT_EQ(Owner.Calls, 1);
  Owner.ChangeDesigning(false);
  EXPECT_EQ(Owner.Calls, 2);
  EXPECT_FALSE(Owner.ComponentState().Contains(csDesigning));
}

TEST(MMObj, DeviceIdsAreStoredByName) {
  std::string Ident;
  EXPECT_TRUE(DeviceIdToIdent(-2, Ident));
  EXPECT_EQ(Ident, "InvalidId");
  EXPECT_TRUE(DeviceIdToIdent(-1, Ident));
  EXPECT_EQ(Ident, "MapperId");
  // Only -2 and -1 have names. For other ids the conversion returns false, which lets the caller
  // fall back to the plain number.
  EXPECT_FALSE(DeviceIdToIdent(-3, Ident));
  EXPECT_FALSE(DeviceIdToIdent(0, Ident));

  int32_t Value = 7;
  // Letter case is ignored, but the whole name has to match: "Mapper" is refused below.
  EXPECT_TRUE(IdentToDeviceId("mapperid", Value));
  EXPECT_EQ(Value, -1);
  EXPECT_TRUE(IdentToDeviceId("INVALIDID", Value));
  EXPECT_EQ(Value, -2);
  EXPECT_FALSE(IdentToDeviceId("Mapper", Value));

  // Registered for the property stream at start-up.
  ASSERT_NE(FindIdentToInt("TMMDeviceId"), nullptr);
  ASSERT_NE(FindIntToIdent("TMMDeviceId"), nullptr);
  EXPECT_TRUE(FindIdentToInt("tmmdeviceid")("MapperId", Value));
  EXPECT_EQ(Value, -1);
  EXPECT_FALSE(FindIntToIdent("TMMDeviceId")(-3, Ident));
}

class TDeviceHolder : public TMMNonVisualComponent {
  MM_DECLARE_CLASS(TDeviceHolder, TMMNonVisualComponent)
 public:
  using TMMNonVisualComponent::TMMNonVisualComponent;
  TMMDeviceId DeviceID() const { return FDeviceID; }
  void SetDeviceID(TMMDeviceId Value) { FDeviceID = Value; }

 private:
  TMMDeviceId FDeviceID = 0;
};

}  // namespace

MM_IMPLEMENT_CLASS_PUBLISHED(TDeviceHolder, P) {
  // The last argument is the type name under which the id converters are registered; it links this
  // integer property to them, so that the stream can hold a name instead of a number.
  P.Integer("DeviceID", &TDeviceHolder::DeviceID, &TDeviceHolder::SetDeviceID, "TMMDeviceId");
}

namespace {

TEST(MMObj, DeviceIdPropertiesStreamNamedValuesByName) {
  // Two ids with names and two without. For -3 and 2 neither name may appear in the stream, yet
  // the value must still survive the round trip.
  for (const TMMDeviceId Id : {MapperId, InvalidId, TMMDeviceId(-3), TMMDeviceId(2)}) {
    SCOPED_TRACE(Id);
    TDeviceHolder Holder(nullptr);
    Holder.SetDeviceID(Id);
    TMemoryStream Stream;
    Stream.WriteComponent(&Holder);
    // The size is passed explicitly because the binary stream can contain zero bytes, which would
    // end a plain C string early.
    const std::string Bytes(static_cast<const char*>(Stream.Memory()), size_t(Stream.Size()));
    EXPECT_EQ(Bytes.find("MapperId") != std::string::npos, Id == MapperId);
    EXPECT_EQ(Bytes.find("InvalidId") != std::string::npos, Id == InvalidId);

    TDeviceHolder Copy(nullptr);
    // Writing leaves the position at the end, so the stream must be rewound before it is read.
    Stream.SetPosition(0);
    Stream.ReadComponent(&Copy);
    EXPECT_EQ(Copy.DeviceID(), Id);
  }
}

TEST(MMObj, LoadLibStrReadsTheSetsMessageTable) {
  // The table lives in comps/resources and is compiled into every module that links
  // the component set.
  ASSERT_FALSE(LoadLibStr(60).empty()) << "the component set's string table is not compiled in";
  EXPECT_EQ(LoadLibStr(60), "Change to property while device was open");
  EXPECT_EQ(LoadLibStr(70), "The actual device can''t play this format");
  EXPECT_EQ(LoadLibStr(79), "Unabele to restart device");
  EXPECT_EQ(LoadLibStr(131), "Can't write to MemoryWave");
  EXPECT_EQ(LoadLibStr(22).find("Version %u.%.02u."), size_t(130));
  // A number without a text yields an empty string rather than an error.
  EXPECT_EQ(LoadLibStr(5), "");
  EXPECT_EQ(LoadLibStr(65535), "");
}

}  // namespace
