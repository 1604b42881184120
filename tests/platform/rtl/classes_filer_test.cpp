/*
 * Streams component trees to bytes and back and checks the result. The test classes publish their
 * properties, BuildForm fills a form with two linked decks, Image turns it into bytes and
 * ReadImage rebuilds it, while Craft writes streams by hand that Image would not produce, such as
 * broken ones. The tests share two pieces of global state: LoadLog, which the Loaded overrides
 * append to, and the class registry, which is filled during static initialisation. A test that
 * changes the registry has to put it back, because the reader finds classes there by the names in
 * the stream.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "rtl/Classes.h"

namespace {

enum TMode { mdOff, mdSlow, mdFast };

// Nothing empties this on its own, so a test has to clear it just before the read whose Loaded
// calls it wants to check.
std::vector<std::string> LoadLog;

// A nested object with a published value and a block of bytes of its own.
class TBlob : public TPersistent {
  MM_DECLARE_CLASS(TBlob, TPersistent)
 public:
  std::vector<uint8_t> Data;
  int32_t Level() const { return FLevel; }
  void SetLevel(int32_t Value) { FLevel = Value; }

 protected:
  // One declaration serves both directions: reading goes through the first procedure, writing
  // through the second. The last argument tells whether there is something to store, so an empty
  // Data leaves no entry in the stream.
  void DefineProperties(TFiler* Filer) override {
    inherited::DefineProperties(Filer);
    Filer->DefineBinaryProperty("ObjectContainer", TStreamProc(this, &TBlob::ReadData),
                                TStreamProc(this, &TBlob::WriteData), !Data.empty());
  }

 private:
  void ReadData(TStream* Stream) {
    // The block's length is taken from the stream's size, so WriteData stores no count of its own.
    // The resize has to come first, because ReadBuffer writes straight into the vector's memory.
    Data.resize(size_t(Stream->Size()));
    Stream->ReadBuffer(Data.data(), int32_t(Data.size()));
  }
  void WriteData(TStream* Stream) { Stream->WriteBuffer(Data.data(), int32_t(Data.size())); }
  int32_t FLevel = 0;
};
// A level equal to the default is not written, and a reader then keeps what the constructor set.
// Default(0) therefore has to stay equal to the initial value of FLevel.
MM_IMPLEMENT_CLASS_PUBLISHED(TBlob, P) { P.Integer("Level", &TBlob::Level, &TBlob::SetLevel).Default(0); }

class TDeck : public TComponent {
  MM_DECLARE_CLASS(TDeck, TComponent)
 public:
  explicit TDeck(TComponent* AOwner) : TComponent(AOwner) {}

  int32_t Volume = 100;
  bool Active = false;
  TMode Mode = mdOff;
  std::string Title;
  double Speed = 1.0;
  int64_t Position = 0;
  int32_t DeviceID = -2;
  TDeck* Output = nullptr;
  TBlob Settings;
  std::vector<int64_t> Extra;
  // Filled in by Loaded, so a test can tell after the read whether the Output reference was
  // already resolved at that moment.
  bool OutputAtLoaded = false;

  void SetOutput(TDeck* Value) { Output = Value; }

 protected:
  void Loaded() override {
    // The entry is made before the inherited call, so it shows the state flags as they were on
    // entry to Loaded.
    LoadLog.push_back(Name() + (ComponentState().Contains(csLoading) ? " loading" : "") +
                      (ComponentState().Contains(csReading) ? " reading" : ""));
    OutputAtLoaded = Output != nullptr;
    inherited::Loaded();
  }
  void DefineProperties(TFiler* Filer) override {
    inherited::DefineProperties(Filer);
    Filer->DefineProperty("Extra", TReaderProc(this, &TDeck::ReadExtra), TWriterProc(this, &TDeck::WriteExtra),
                          !Extra.empty());
  }

 private:
  // Reads up to the end mark of the list, so no count is stored. Clearing first makes a read into
  // a used deck replace the old values instead of adding to them.
  void ReadExtra(TReader* Reader) {
    Extra.clear();
    Reader->ReadListBegin();
    while (!Reader->EndOfList()) Extra.push_back(Reader->ReadInteger());
    Reader->ReadListEnd();
  }
  // Has to mirror ReadExtra call for call: list begin, the integers, list end. A further value
  // written here without a matching read there would be taken for an element or upset the
  // properties that follow.
  void WriteExtra(TWriter* Writer) {
    Writer->WriteListBegin();
    for (int64_t V : Extra) Writer->WriteInteger(V);
    Writer->WriteListEnd();
  }
};
MM_IMPLEMENT_CLASS_PUBLISHED(TDeck, P) {
  // The same pairing as for the level of TBlob: Default(100) and the initial Volume of 100 must
  // change together, or a deck with an unwritten volume would come back with a different one.
  P.Integer("Volume", &TDeck::Volume, [](TDeck* D, int32_t V) { D->Volume = V; }).Default(100);
  P.Boolean("Active", &TDeck::Active, [](TDeck* D, bool V) { D->Active = V; });
  // The names stand in the order of TMode, so a name's place in the list is its value: mdSlow is
  // 1. A new enumerator needs its name at the matching place.
  P.Enum(
      "Mode", &TDeck::Mode, [](TDeck* D, TMode V) { D->Mode = V; }, {"mdOff", "mdSlow", "mdFast"}, "TMode");
  P.String("Title", &TDeck::Title, [](TDeck* D, const std::string& V) { D->Title = V; });
  P.Float("Speed", &TDeck::Speed, [](TDeck* D, double V) { D->Speed = V; });
  P.Int64("Position", &TDeck::Position, [](TDeck* D, int64_t V) { D->Position = V; });
  // The type name links the property to the converters registered under it below. With them -1 is
  // stored as MapperId, while -3, which has no ident, still survives the round trip.
  P.Integer(
      "DeviceID", &TDeck::DeviceID, [](TDeck* D, int32_t V) { D->DeviceID = V; }, "TTestDeviceId");
  // A reference to another component, not an owned object. Deck1 is read before Deck2 has been
  // created, so its Output can be resolved only after both exist.
  P.Object("Output", &TDeck::Output, &TDeck::SetOutput);
  // There is a getter but no setter: the nested object is a member of the deck, and a read fills
  // it in place. Its values are stored under dotted names such as Settings.Level.
  P.Object("Settings", [](TDeck* D) { return &D->Settings; });
}

class TDeckForm : public TComponent {
  MM_DECLARE_CLASS(TDeckForm, TComponent)
 public:
  explicit TDeckForm(TComponent* AOwner) : TComponent(AOwner) {}
  std::string Caption;

 protected:
  void Loaded() override {
    LoadLog.push_back(Name() + (ComponentState().Contains(csLoading) ? " loading" : ""));
    inherited::Loaded();
  }
};
MM_IMPLEMENT_CLASS_PUBLISHED(TDeckForm, P) {
  P.String("Caption", &TDeckForm::Caption, [](TDeckForm* F, const std::string& V) { F->Caption = V; });
}

const TIdentMapEntry DeviceIdents[] = {{-2, "InvalidId"}, {-1, "MapperId"}};
// A false result for an ident outside the table makes the read fail with EReadError, as the test
// with Mapper shows.
bool IdentToDeviceId(const std::string& Ident, int32_t& Id) { return IdentToInt(Ident, Id, DeviceIdents); }
bool DeviceIdToIdent(int32_t Id, std::string& Ident) { return IntToIdent(Id, Ident, DeviceIdents); }

// The constant exists so that the lambda runs during static initialisation, before a test starts.
// ReadImage passes no class along, so without this registration the names in the stream could not
// be turned into objects.
const bool Registered = [] {
  RegisterClasses({TDeck::StaticClass(), TDeckForm::StaticClass(), TBlob::StaticClass()});
  RegisterIntegerConsts("TTestDeviceId", IdentToDeviceId, DeviceIdToIdent);
  return true;
}();

// Form1 with Deck1 -> Deck2.
TObjectPtr<TDeckForm> BuildForm() {
  TObjectPtr<TDeckForm> Form(new TDeckForm(nullptr));
  Form->SetName("Form1");
  Form->Caption = "Main";
  // The owner passed here makes the deck a component of the form, so it is streamed along with it.
  // The order of creation is also the order of reading that the round trip expects in LoadLog.
  auto* D1 = new TDeck(Form.get());
  D1->SetName("Deck1");
  auto* D2 = new TDeck(Form.get());
  D2->SetName("Deck2");
  D1->Volume = 80;
  D1->Active = true;
  D1->Mode = mdFast;
  D1->Title = "Tïtle \"one\"";
  D1->Speed = 1.25;
  // 5 << 30 is 5368709120, more than 32 bits hold, so a value narrowed on the way would be
  // noticed.
  D1->Position = int64_t(5) << 30;
  D1->DeviceID = -1;
  D1->Output = D2;
  D1->Settings.SetLevel(3);
  D1->Settings.Data = {1, 2, 0, 255};
  // The values call for different integer widths: 7 fits in 8 bits, -300 needs 16, 70000 needs 32
  // and 1 << 40 needs 64.
  D1->Extra = {7, -300, 70000, int64_t(1) << 40};
  // Not in DeviceIdents, so Deck2 covers the case of a number without an ident.
  D2->DeviceID = -3;
  return Form;
}

std::string Image(TComponent* Root) {
  TMemoryStream S;
  S.WriteComponent(Root);
  // Pointer and size are both passed, since the image contains zero bytes at which a C string
  // would end.
  return std::string(static_cast<char*>(S.Memory()), size_t(S.Size()));
}

// Searches the raw bytes, so a hit inside a longer name or a value counts as well. The search goes
// on one byte after the last hit, which makes overlapping hits count: "aa" occurs twice in "aaa".
size_t Occurrences(const std::string& Hay, const std::string& Needle) {
  size_t N = 0;
  for (size_t P = Hay.find(Needle); P != std::string::npos; P = Hay.find(Needle, P + 1)) ++N;
  return N;
}

// With no Root the reader creates the object from the class name in the stream, and the caller has
// to free it. With a Root that object is filled and returned, and it stays with its owner.
TComponent* ReadImage(const std::string& Bytes, TComponent* Root = nullptr) {
  TStringStream S(Bytes);
  return S.ReadComponent(Root);
}

// Writes a stream by hand through the writer's primitives.
std::string Craft(const std::function<void(TWriter&)>& Body) {
  TStringStream S;
  TWriter W(&S);
  // The signature comes first in a stream; without it a read ends in "Invalid stream format" and
  // the body is not reached.
  W.WriteSignature();
  Body(W);
  return S.DataString();
}

TEST(PropertyStreamTest, RoundTripCreatesTheRootByNameAndCallsLoadedLast) {
  auto Form = BuildForm();
  std::string Bytes = Image(Form.get());
  LoadLog.clear();
  TObjectPtr<TComponent> Back(ReadImage(Bytes));

  auto* F = dynamic_cast<TDeckForm*>(Back.get());
  ASSERT_NE(F, nullptr);
  EXPECT_EQ(F->Name(), "Form1");
  EXPECT_EQ(F->Caption, "Main");
  ASSERT_EQ(F->ComponentCount(), 2);
  auto* D1 = dynamic_cast<TDeck*>(F->FindComponent("Deck1"));
  auto* D2 = dynamic_cast<TDeck*>(F->FindComponent("Deck2"));
  ASSERT_TRUE(D1 && D2);
  EXPECT_EQ(D1->Volume, 80);
  EXPECT_TRUE(D1->Active);
  EXPECT_EQ(D1->Mode, mdFast);
  EXPECT_EQ(D1->Title, "Tïtle \"one\"");
  EXPECT_EQ(D1->Speed, 1.25);
  EXPECT_EQ(D1->Position, int64_t(5) << 30);
  EXPECT_EQ(D1->DeviceID, -1);
  EXPECT_EQ(D1->Output, D2);
  EXPECT_EQ(D1->Settings.Level(), 3);
  EXPECT_EQ(D1->Settings.Data, (std::vector<uint8_t>{1, 2, 0, 255}));
  EXPECT_EQ(D1->Extra, (std::vector<int64_t>{7, -300, 70000, int64_t(1) << 40}));
  EXPECT_EQ(D2->Volume, 100);
  EXPECT_EQ(D2->DeviceID, -3);
  EXPECT_EQ(D2->Output, nullptr);

  // Loaded runs once per component, in reading order, after references are resolved,
  // while csLoading is still set and csReading is not.
  EXPECT_EQ(LoadLog, (std::vector<std::string>{"Form1 loading", "Deck1 loading", "Deck2 loading"}));
  EXPECT_TRUE(D1->OutputAtLoaded);
  for (TComponent* C : {static_cast<TComponent*>(F), static_cast<TComponent*>(D1)})
    EXPECT_TRUE(C->ComponentState().Empty()) << C->Name();

  // What is stored: idents where the type has one, defaults and empty data left out.
  EXPECT_EQ(Occurrences(Bytes, "MapperId"), 1u);
  // One hit each although there are two decks: Deck2 has volume 100, level 0, no data and no
  // Extra, so it stores none of these.
  EXPECT_EQ(Occurrences(Bytes, "Volume"), 1u);
  EXPECT_EQ(Occurrences(Bytes, "Settings.ObjectContainer"), 1u);
  EXPECT_EQ(Occurrences(Bytes, "Settings.Level"), 1u);
  EXPECT_EQ(Occurrences(Bytes, "Extra"), 1u);
  // Equal bytes also show differences that the checks above would miss, such as another order of
  // properties.
  EXPECT_EQ(Image(F), Bytes);
}

TEST(PropertyStreamTest, ReadingIntoABuiltFormReusesItsComponents) {
  // The temporary form lives until the end of this statement, long enough for Image to copy its
  // bytes.
  std::string Bytes = Image(BuildForm().get());
  TObjectPtr<TDeckForm> Form(new TDeckForm(nullptr));
  // Only Deck2 exists beforehand. The read has to find it by name, create Deck1 beside it and
  // point Deck1's Output at the object that was already there.
  auto* D2 = new TDeck(Form.get());
  D2->SetName("Deck2");
  EXPECT_EQ(ReadImage(Bytes, Form.get()), Form.get());
  ASSERT_EQ(Form->ComponentCount(), 2);
  EXPECT_EQ(Form->FindComponent("Deck2"), D2);
  EXPECT_EQ(D2->DeviceID, -3);
  EXPECT_EQ(dynamic_cast<TDeck*>(Form->FindComponent("Deck1"))->Output, D2);
}

TEST(PropertyStreamTest, IdentsIgnoreCaseAndUnknownOnesAreRefused) {
  int32_t Id = 0;
  std::string Ident;
  EXPECT_TRUE(IdentToInt("mapperid", Id, DeviceIdents));
  EXPECT_EQ(Id, -1);
  // The whole ident has to match; Mapper is merely the beginning of MapperId.
  EXPECT_FALSE(IdentToInt("Mapper", Id, DeviceIdents));
  EXPECT_TRUE(IntToIdent(-2, Ident, DeviceIdents));
  EXPECT_EQ(Ident, "InvalidId");
  EXPECT_FALSE(IntToIdent(-3, Ident, DeviceIdents));
  EXPECT_EQ(FindIdentToInt("ttestdeviceid"), &IdentToDeviceId);

  auto DeckWith = [](const std::string& Ident) {
    return Craft([&](TWriter& W) {
      W.WriteStr("TDeck");
      W.WriteStr("D");
      W.WriteStr("DeviceID");
      W.WriteIdent(Ident);
      W.WriteStr("mode");  // property names ignore case too
      W.WriteIdent("MDSLOW");
      // The first empty string ends the list of properties, the second the list of child
      // components.
      W.WriteStr("");
      W.WriteStr("");
    });
  };
  TObjectPtr<TComponent> Deck(ReadImage(DeckWith("mapperid")));
  EXPECT_EQ(dynamic_cast<TDeck*>(Deck.get())->DeviceID, -1);
  EXPECT_EQ(dynamic_cast<TDeck*>(Deck.get())->Mode, mdSlow);
  EXPECT_THROW(ReadImage(DeckWith("Mapper")), EReadError);
}

TEST(PropertyStreamTest, BadStreamsRaiseClearErrors) {
  // Puts the given properties into an otherwise complete deck, so an error can come only from
  // them.
  auto Deck = [](const std::function<void(TWriter&)>& Props) {
    return Craft([&](TWriter& W) {
      W.WriteStr("TDeck");
      W.WriteStr("D");
      Props(W);
      W.WriteStr("");
      W.WriteStr("");
    });
  };
  // Message is compared in full. The integer too wide is 1 << 33, which does not fit the 32-bit
  // Volume, and the huge string claims 0xFFFFFFF0 bytes although just the two list ends follow it.
  struct Case {
    const char* What;
    std::string Bytes;
    std::string Message;
  };
  // Each round opens a deck inside the previous one and closes none, giving 70 levels. The data
  // then simply stops, which would be a "Stream read error", so the "Invalid stream format"
  // expected below shows that the depth was refused first.
  std::string Nested = Craft([](TWriter& W) {
    W.WriteStr("TDeckForm");
    W.WriteStr("F");
    W.WriteStr("");
    for (int I = 0; I < 70; ++I) {
      W.WriteStr("TDeck");
      W.WriteStr("");
      W.WriteStr("");
    }
  });
  // clang-format off
  std::vector<Case> Cases = {
      {"signature", "MMF0", "Invalid stream format"},
      {"empty", "", "Invalid stream format"},
      {"unknown class", Craft([](TWriter& W) { W.WriteStr("TNope"); W.WriteStr(""); }), "Class TNope not found"},
      {"unknown property", Deck([](TWriter& W) { W.WriteStr("Bogus"); W.WriteInteger(1); }),
       "Property Bogus does not exist"},
      {"enum out of range", Deck([](TWriter& W) { W.WriteStr("Mode"); W.WriteInteger(7); }), "Invalid property value"},
      {"wrong value type", Deck([](TWriter& W) { W.WriteStr("Volume"); W.WriteString("x"); }), "Invalid property value"},
      {"integer too wide", Deck([](TWriter& W) { W.WriteStr("Volume"); W.WriteInteger(int64_t(1) << 33); }),
       "Invalid property value"},
      {"unknown type byte", Deck([](TWriter& W) { W.WriteStr("Volume"); W.WriteValue(TValueType(42)); }),
       "Invalid property value"},
      {"huge string", Deck([](TWriter& W) { W.WriteStr("Title"); W.WriteValue(vaString); W.Stream()->WriteDWord(0xFFFFFFF0); }),
       "Stream read error"},
      {"not a component", Craft([](TWriter& W) { W.WriteStr("TBlob"); W.WriteStr(""); }), "Invalid stream format"},
      {"nesting", Nested, "Invalid stream format"},
  };
  // clang-format on
  for (const Case& C : Cases) {
    // The delete matters only if a stream is accepted against expectation; the object is then
    // freed and the case reported. EStreamError is caught as the common base, so the message tells
    // the errors apart.
    try {
      delete ReadImage(C.Bytes);
      ADD_FAILURE() << C.What << ": read";
    } catch (const EStreamError& E) {
      EXPECT_EQ(E.Message(), C.Message) << C.What;
    }
  }
}

TEST(PropertyStreamTest, EveryTruncationFailsCleanly) {
  std::string Bytes = Image(BuildForm().get());
  // N stays below the full size, so the complete stream is not among the cuts, and N = 0 covers an
  // empty one.
  for (size_t N = 0; N < Bytes.size(); ++N) EXPECT_THROW(ReadImage(Bytes.substr(0, N)), EStreamError) << "cut at " << N;

  // Into an existing form: the states of the read are cleared again.
  TObjectPtr<TDeckForm> Form(new TDeckForm(nullptr));
  new TDeck(Form.get());
  // With only the last 30 bytes gone, the read is well under way when it fails, so states have
  // been set that need clearing.
  EXPECT_THROW(ReadImage(Bytes.substr(0, Bytes.size() - 30), Form.get()), EStreamError);
  // The count is taken from the form after the failure, since the read may have added decks to the
  // one created above.
  for (int32_t I = 0; I < Form->ComponentCount(); ++I)
    EXPECT_FALSE(Form->Components(I)->ComponentState().Contains(csLoading));
  EXPECT_FALSE(Form->ComponentState().Contains(csReading));
}

TEST(PropertyStreamTest, ClassRegistry) {
  EXPECT_EQ(FindClass("tdeck"), TDeck::StaticClass());
  // The two lookups differ on an unknown name: GetClass returns null, FindClass raises with the
  // name in its message.
  EXPECT_EQ(GetClass("TNope"), nullptr);
  try {
    FindClass("TNope");
    FAIL();
  } catch (const EClassNotFound& E) {
    EXPECT_EQ(E.Message(), "Class TNope not found");
  }
  RegisterClass(TDeck::StaticClass());  // again: no harm
  // The registry is shared by the whole program, so TBlob is registered again below. Otherwise the
  // "not a component" case would report an unknown class if it ran after this test.
  UnRegisterClass(TBlob::StaticClass());
  EXPECT_EQ(GetClass("TBlob"), nullptr);
  RegisterClass(TBlob::StaticClass());
}

}  // namespace

// Another class of the same name, with its own metaclass.
namespace filer_test_other {
// Has the name of the deck above but a different metaclass, so registering it must fail, unlike
// the repeated registration of the same class in ClassRegistry.
class TDeck : public TComponent {
  MM_DECLARE_CLASS(TDeck, TComponent)
};
MM_IMPLEMENT_CLASS(TDeck)
}  // namespace filer_test_other

namespace {

TEST(PropertyStreamTest, AnotherClassOfARegisteredNameIsRefused) {
  try {
    RegisterClass(filer_test_other::TDeck::StaticClass());
    FAIL();
  } catch (const EFilerError& E) {
    EXPECT_EQ(E.Message(), "A class named TDeck already exists");
  }
  // The refused call must leave the first registration in place.
  EXPECT_EQ(GetClass("TDeck"), TDeck::StaticClass());
}

}  // namespace
