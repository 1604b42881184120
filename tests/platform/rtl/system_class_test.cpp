/*
 * Exercises run-time class information: class references, creation by registered name, published
 * properties and the set type. The sample classes form two small families, an abstract shape with
 * a concrete child and a component source with a derived filter, and each is declared and
 * implemented through a pair of macros. The tests then reach these objects by name, through
 * FindClass for classes and GetPropInfo and its relatives for properties, and compare the answers
 * with direct calls. Classes must be registered before they are looked up by name.
 */
#include <gtest/gtest.h>

#include "rtl/Classes.h"

namespace sysunit {
class TQualified : public TObject {
  MM_DECLARE_CLASS(TQualified, TObject)
};
}  // namespace sysunit
MM_IMPLEMENT_CLASS(sysunit::TQualified)

namespace {

// Runs Body and returns the message of an E it raises. An exception of an unrelated type passes
// through and fails the test, and a Body that raises nothing gives a marker text that no expected
// message equals, so a missing exception is reported as a plain mismatch.
template <typename E, typename F>
std::string ClassMessageOf(F&& Body) {
  try {
    Body();
  } catch (const E& Error) {
    return Error.Message();
  }
  return "(nothing raised)";
}

class TShape : public TObject {
  MM_DECLARE_CLASS(TShape, TObject)
 public:
  // The pure virtual method makes the class abstract. It still has a class reference and can be
  // registered, but CanCreate is false and Create raises EAbstractError.
  virtual int32_t Corners() const = 0;
};
MM_IMPLEMENT_CLASS(TShape)

class TSquare : public TShape {
  MM_DECLARE_CLASS(TSquare, TShape)
 public:
  int32_t Corners() const override { return 4; }
};
MM_IMPLEMENT_CLASS(TSquare)

// Needs an argument no factory can give: not creatable by name.
class TSized : public TObject {
  MM_DECLARE_CLASS(TSized, TObject)
 public:
  explicit TSized(int32_t) {}
};
MM_IMPLEMENT_CLASS(TSized)

class TSource : public TComponent {
  MM_DECLARE_CLASS(TSource, TComponent)
 public:
  // TFilter inherits this constructor, so creating either class by name can hand the owner on.
  explicit TSource(TComponent* AOwner) : TComponent(AOwner) {}
  TSource* Output() const { return FOutput; }
  void SetOutput(TSource* Value) { FOutput = Value; }
  int32_t Level() const { return 5; }
  std::string Label() const { return FLabel; }
  void SetLabel(const std::string& Value) { FLabel = Value; }

 private:
  TSource* FOutput = nullptr;
  std::string FLabel;
};
// The calls to P run in the order in which the property list later reports the names. An entry
// given only a getter is read-only.
MM_IMPLEMENT_CLASS_PUBLISHED(TSource, P) {
  P.Object("Output", &TSource::Output, &TSource::SetOutput);
  P.Integer("Level", &TSource::Level);  // read-only
  P.String("Label", &TSource::Label, &TSource::SetLabel);
}

// Publishes "Input" and re-publishes "Level" as writable.
class TFilter : public TSource {
  MM_DECLARE_CLASS(TFilter, TSource)
 public:
  using TSource::TSource;
  TSource* Input() const { return FInput; }
  void SetInput(TSource* Value) { FInput = Value; }
  // This data member hides the inherited Level() method, so on a TFilter the name means the stored
  // number and no longer the constant 5.
  int32_t Level = 0;

 private:
  TSource* FInput = nullptr;
};
MM_IMPLEMENT_CLASS_PUBLISHED(TFilter, P) {
  P.Object("Input", &TFilter::Input, &TFilter::SetInput);
  // A second entry named "Level" replaces the inherited one for TFilter. A data member has no
  // setter method, so the lambda does the writing.
  P.Integer("Level", &TFilter::Level, [](TFilter* F, int32_t V) { F->Level = V; });
}

TEST(TObjectTest, ClassReferencesFormOneTree) {
  TSquare Square;
  TObject& AsObject = Square;
  EXPECT_EQ(AsObject.ClassName(), "TSquare");
  EXPECT_EQ(AsObject.ClassType(), TSquare::StaticClass());
  EXPECT_EQ(Square.ClassParent(), TShape::StaticClass());
  EXPECT_TRUE(Square.InheritsFrom(TShape::StaticClass()));
  EXPECT_TRUE(Square.InheritsFrom(TObject::StaticClass()));
  EXPECT_FALSE(TShape::StaticClass()->InheritsFrom(TSquare::StaticClass()));
  EXPECT_TRUE(Square.ClassNameIs("tsquare"));
  EXPECT_EQ(sysunit::TQualified::StaticClass()->ClassName(), "TQualified");  // no namespace

  std::vector<std::string> Chain;
  // The walk ends because the parent of the root class is null.
  for (TClass C = TFilter::StaticClass(); C; C = C->ClassParent()) Chain.push_back(C->ClassName());
  EXPECT_EQ(Chain, (std::vector<std::string>{"TFilter", "TSource", "TComponent", "TPersistent", "TObject"}));

  // A null pointer passes through the cast as null; an object of the wrong class raises instead of
  // giving null.
  EXPECT_EQ(As<TShape>(&AsObject), &Square);
  EXPECT_EQ(As<TShape>(nullptr), nullptr);
  EXPECT_THROW(As<TComponent>(&AsObject), EInvalidCast);
}

TEST(TObjectTest, ClassesAreCreatedByRegisteredName) {
  RegisterClasses({TSquare::StaticClass(), TFilter::StaticClass(), TShape::StaticClass()});
  // The lookup ignores case, as "TSQUARE" finds TSquare.
  TObjectPtr<TObject> Square(FindClass("TSQUARE")->Create());
  EXPECT_EQ(dynamic_cast<TSquare*>(Square.get())->Corners(), 4);

  TObjectPtr<TComponent> Owner(new TComponent(nullptr));
  TObject* Made = FindClass("TFilter")->Create(Owner.get());  // the most derived constructor runs
  ASSERT_NE(dynamic_cast<TFilter*>(Made), nullptr);
  EXPECT_EQ(static_cast<TComponent*>(Made)->Owner(), Owner.get());
  EXPECT_EQ(Owner->ComponentCount(), 1);

  EXPECT_FALSE(TShape::StaticClass()->CanCreate());
  EXPECT_FALSE(TSized::StaticClass()->CanCreate());
  // Finding an abstract class succeeds; only the attempt to create it raises.
  EXPECT_EQ(ClassMessageOf<EAbstractError>([] { FindClass("TShape")->Create(); }),
            "Cannot create an instance of TShape");
}

TEST(PublishedPropertyTest, ChainLinksAreFoundByName) {
  TObjectPtr<TComponent> Owner(new TComponent(nullptr));
  auto* Source = new TSource(Owner.get());
  auto* Filter = new TFilter(Owner.get());
  // The two components now point at each other: Source's Output is the filter and Filter's Input
  // is the source.
  Source->SetOutput(Filter);
  Filter->SetInput(Source);

  // "Does the source publish 'Output', and does it point to the filter?"
  PPropInfo Out = GetPropInfo(Source, "output");
  ASSERT_NE(Out, nullptr);
  EXPECT_EQ(Out->Kind, tkClass);
  // PropClass is the type the property was declared with, TSource, although the value it holds
  // here is a TFilter.
  EXPECT_EQ(Out->PropClass, TSource::StaticClass());
  EXPECT_EQ(GetObjectProp(Source, Out), Filter);
  EXPECT_FALSE(IsPublishedProp(Source, "Input"));
  EXPECT_TRUE(IsPublishedProp(Filter, "INPUT"));
  EXPECT_EQ(GetObjectProp(Filter, "Input"), Source);
  EXPECT_EQ(PropType(Filter, "Output"), tkClass);  // inherited
  // Asking for the type of an unknown name gives tkUnknown, whereas reading the value of one
  // raises EPropertyError.
  EXPECT_EQ(PropType(Filter, "Nothing"), tkUnknown);

  SetObjectProp(Filter, "Output", nullptr);
  EXPECT_EQ(Filter->Output(), nullptr);
  SetStrProp(Source, "Label", "Deck A");
  EXPECT_EQ(GetStrProp(Source, "Label"), "Deck A");

  // The derived declaration of Level wins, in the place of the inherited one.
  SetOrdProp(Filter, "Level", 9);
  EXPECT_EQ(Filter->Level, 9);
  std::vector<std::string> Names;
  for (PPropInfo Info : GetPropList(TFilter::StaticClass())) Names.push_back(Info->Name);
  // Base class properties come first. Level keeps the fourth place that TSource gave it, although
  // TFilter declares it again, and only the new name Input goes to the end.
  EXPECT_EQ(Names, (std::vector<std::string>{"Name", "Tag", "Output", "Level", "Label", "Input"}));
}

TEST(PublishedPropertyTest, MisuseRaises) {
  TObjectPtr<TSource> Source(new TSource(nullptr));
  TSquare NotAComponent;
  EXPECT_EQ(ClassMessageOf<EPropertyError>([&] { SetOrdProp(Source.get(), "Level", 1); }),
            "Property Level is read-only");
  EXPECT_EQ(GetOrdProp(Source.get(), "Level"), 5);
  EXPECT_EQ(ClassMessageOf<EPropertyError>([&] { GetOrdProp(Source.get(), "Bogus"); }),
            "Property Bogus does not exist");
  EXPECT_THROW(GetStrProp(Source.get(), "Level"), EPropertyConvertError);
  // TSquare is no TSource, so the assignment is refused before the setter runs and Output is still
  // null afterwards.
  EXPECT_THROW(SetObjectProp(Source.get(), "Output", &NotAComponent), EPropertyConvertError);
  EXPECT_EQ(Source->Output(), nullptr);
}

TEST(TSetTest, Operations) {
  TComponentState S{csLoading, csReading};
  EXPECT_TRUE(S.Contains(csReading));
  // Both calls change S in place and can be chained: {loading, reading} loses reading and gains
  // designing. Equality ignores the order in which members are listed, * is the intersection and -
  // the difference.
  S.Exclude(csReading).Include(csDesigning);
  EXPECT_EQ(S, (TComponentState{csDesigning, csLoading}));
  EXPECT_EQ((S * TComponentState{csLoading, csWriting}), (TComponentState{csLoading}));
  EXPECT_TRUE((S - S).Empty());
}

}  // namespace
