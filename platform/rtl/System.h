#pragma once
// The root of the class tree: TObject, class references (TClass) and small sets.
//
// Class references
// ----------------
// Every class of the system derived from TObject has one metaclass object (TMetaClass):
// its name, its parent class, a factory when the class can be created by name (the
// virtual constructors of the original), and its published properties (rtl/TypInfo.h).
// A class takes part with two macros:
//
//   // in the header, first thing in the class body (it leaves the access private):
//   class TMMBevel : public TMMObject {
//     MM_DECLARE_CLASS(TMMBevel, TMMObject)
//    public:
//     ...
//   };
//
//   // in the class's .cpp, once:
//   MM_IMPLEMENT_CLASS(TMMBevel)
//   // or, for a class that publishes properties (see rtl/TypInfo.h for TPublisher):
//   MM_IMPLEMENT_CLASS_PUBLISHED(TMMBevel, P) {
//     P.Enum("BevelInner", &TMMBevel::BevelInner, &TMMBevel::SetBevelInner, {"bvNone", ...});
//   }
//
// MM_IMPLEMENT_CLASS also takes a qualified name (MM_IMPLEMENT_CLASS(Unit::TFoo)); the class
// is then known as "TFoo". MM_IMPLEMENT_CLASS_PUBLISHED needs the plain name: use it inside
// the class's namespace.
//
// MM_DECLARE_CLASS gives the class `inherited` (its parent), `StaticClass()` (its class
// reference, as `TMMBevel` names the class in the original) and overrides ClassType().
// The metaclass lives in the class's own .cpp, so there is exactly one per class in
// the process. A class is creatable by name when it is not abstract and has a public
// constructor taking the owner (TComponent descendants) or a default constructor
// (other classes); RegisterClass (rtl/Classes.h) makes it known to FindClass.
//
// Freeing objects
// ---------------
// Free objects with Free(), FreeAndNil() or a std::unique_ptr with TObjectDeleter: they
// run BeforeDestruction() before any destructor, which is where a component marks
// itself as being destroyed, so that the derived destructors already see that state.
// A plain `delete` skips that step.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "rtl/SysUtils.h"

class TObject;
class TComponent;
class TMetaClass;
struct TPropInfo;
class TPropInfoList;

// A class reference ("class of TObject").
using TClass = const TMetaClass*;
using TPersistentClass = TClass;
using TComponentClass = TClass;

// Creates an instance of a class; the owner is used by components and ignored by others.
using TObjectFactory = TObject* (*)(TComponent* AOwner);
// Adds the properties a class publishes itself (see MM_IMPLEMENT_CLASS_PUBLISHED).
using TPublishProc = void (*)(TPropInfoList& List);

// Raised when a class that cannot be created by name is asked to create an instance.
MM_DECLARE_EXCEPTION(EAbstractError, Exception);

// The line break of the text routines (TStrings.Text, SaveToFile): the files the system
// writes keep the form they had on the original platform; readers accept CR, LF and CRLF.
inline constexpr const char* sLineBreak = "\r\n";

class TMetaClass {
 public:
  TMetaClass(const char* Name, TClass Parent, TObjectFactory Factory, TPublishProc Publish);
  ~TMetaClass();
  TMetaClass(const TMetaClass&) = delete;
  TMetaClass& operator=(const TMetaClass&) = delete;

  const std::string& ClassName() const { return FName; }
  TClass ClassParent() const { return FParent; }
  // True for this class and every class derived from it.
  bool InheritsFrom(TClass AClass) const;
  bool ClassNameIs(const std::string& Name) const;  // ignores case

  bool CanCreate() const { return FFactory != nullptr; }
  // The virtual constructor: a new instance of this very class. Raises EAbstractError
  // when the class cannot be created by name.
  TObject* Create(TComponent* AOwner = nullptr) const;

  // The properties this class publishes itself, in declaration order. The inherited
  // ones are found through rtl/TypInfo.h (GetPropInfo, GetPropList).
  const std::vector<const TPropInfo*>& DeclaredProperties() const;

 private:
  std::string FName;
  TClass FParent;
  TObjectFactory FFactory;
  TPublishProc FPublish;
  struct TLazyProps;
  std::unique_ptr<TLazyProps> FProps;
};

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject();

  static TClass StaticClass();
  virtual TClass ClassType() const;
  const std::string& ClassName() const { return ClassType()->ClassName(); }
  TClass ClassParent() const { return ClassType()->ClassParent(); }
  bool InheritsFrom(TClass AClass) const { return ClassType()->InheritsFrom(AClass); }
  bool ClassNameIs(const std::string& Name) const { return ClassType()->ClassNameIs(Name); }

  // Runs before any destructor when the object is freed through Free().
  virtual void BeforeDestruction() {}
  // BeforeDestruction, then delete.
  void Free();
};

// Frees Obj when it is not nil and sets the caller's variable to nil first.
template <typename T>
void FreeAndNil(T*& Obj) {
  T* Temp = Obj;
  Obj = nullptr;
  if (Temp) Temp->Free();
}

// A deleter for std::unique_ptr that frees through Free().
struct TObjectDeleter {
  void operator()(TObject* Obj) const {
    if (Obj) Obj->Free();
  }
};
template <typename T>
using TObjectPtr = std::unique_ptr<T, TObjectDeleter>;

// "Obj as T": nil stays nil, an object of another class raises EInvalidCast.
template <typename T>
T* As(TObject* Obj) {
  if (!Obj) return nullptr;
  if (T* Result = dynamic_cast<T*>(Obj)) return Result;
  throw EInvalidCast(SInvalidCast);
}

// ---------------------------------------------------------------------------------
// The floating-point unit of the calling thread.

// Loads the x87 control word (exception masks in bits 0-5, precision in 8-9, rounding in
// 10-11) and gives the SSE unit the same masks and rounding; pending exception flags are
// cleared first, so that unmasking raises nothing at once. 0x133F masks all six
// exceptions, with extended precision and rounding to nearest.
void Set8087CW(uint16_t NewCW);
// The x87 control word of the calling thread.
uint16_t Get8087CW();

// ---------------------------------------------------------------------------------
// Sets of up to 64 enumeration values ("set of TComponentStateItem").

template <typename E>
class TSet {
 public:
  constexpr TSet() = default;
  constexpr TSet(std::initializer_list<E> Items) {
    for (E Item : Items) FBits |= Bit(Item);
  }
  static constexpr TSet FromBits(uint64_t Bits) {
    TSet S;
    S.FBits = Bits;
    return S;
  }
  constexpr uint64_t Bits() const { return FBits; }
  constexpr bool Contains(E Item) const { return (FBits & Bit(Item)) != 0; }
  constexpr bool Empty() const { return FBits == 0; }
  constexpr TSet& Include(E Item) {
    FBits |= Bit(Item);
    return *this;
  }
  constexpr TSet& Exclude(E Item) {
    FBits &= ~Bit(Item);
    return *this;
  }
  constexpr TSet operator+(TSet Other) const { return FromBits(FBits | Other.FBits); }
  constexpr TSet operator-(TSet Other) const { return FromBits(FBits & ~Other.FBits); }
  constexpr TSet operator*(TSet Other) const { return FromBits(FBits & Other.FBits); }
  constexpr TSet& operator+=(TSet Other) {
    FBits |= Other.FBits;
    return *this;
  }
  constexpr TSet& operator-=(TSet Other) {
    FBits &= ~Other.FBits;
    return *this;
  }
  constexpr bool operator==(const TSet&) const = default;

 private:
  static constexpr uint64_t Bit(E Item) { return uint64_t(1) << static_cast<unsigned>(Item); }
  uint64_t FBits = 0;
};

// ---------------------------------------------------------------------------------
// The class macros (see the top of this file).

namespace mm_detail {
template <typename T>
constexpr TObjectFactory FactoryFor() {
  if constexpr (std::is_abstract_v<T>) {
    return nullptr;
  } else if constexpr (std::is_base_of_v<TComponent, T> && std::is_constructible_v<T, TComponent*>) {
    return [](TComponent* AOwner) -> TObject* { return new T(AOwner); };
  } else if constexpr (!std::is_base_of_v<TComponent, T> && std::is_default_constructible_v<T>) {
    return [](TComponent*) -> TObject* { return new T(); };
  } else {
    return nullptr;
  }
}
}  // namespace mm_detail

#define MM_DECLARE_CLASS(Name, Parent) \
 public:                               \
  using inherited = Parent;            \
  static TClass StaticClass();         \
  TClass ClassType() const override;   \
                                       \
 private:

#define MM_IMPLEMENT_CLASS_WITH(Name, PublishProc)                                                                   \
  TClass Name::StaticClass() {                                                                                       \
    static const TMetaClass Meta(#Name, Name::inherited::StaticClass(), mm_detail::FactoryFor<Name>(), PublishProc); \
    return &Meta;                                                                                                    \
  }                                                                                                                  \
  TClass Name::ClassType() const { return Name::StaticClass(); }

#define MM_IMPLEMENT_CLASS(Name) MM_IMPLEMENT_CLASS_WITH(Name, nullptr)

// The base of objects reached through interfaces (win/Com.h): it starts without a
// reference and frees itself when the last one goes. A class that derives from it and
// from its interfaces answers QueryInterface itself and passes AddRef and Release here.
class TInterfacedObject : public TObject {
  MM_DECLARE_CLASS(TInterfacedObject, TObject)
 public:
  uint32_t _AddRef() { return uint32_t(FRefCount.fetch_add(1) + 1); }
  uint32_t _Release() {
    const int32_t Count = FRefCount.fetch_sub(1) - 1;
    if (Count == 0) Free();
    return uint32_t(Count);
  }
  int32_t RefCount() const { return FRefCount.load(); }

 private:
  std::atomic<int32_t> FRefCount{0};
};

// Defines the class and opens the body of its publishing function, in which P is a
// TPublisher<Name>& (rtl/TypInfo.h).
#define MM_IMPLEMENT_CLASS_PUBLISHED(Name, P)             \
  static void MMPublish_##Name(TPublisher<Name>& P);      \
  static void MMPublishList_##Name(TPropInfoList& List) { \
    TPublisher<Name> Publisher(List);                     \
    MMPublish_##Name(Publisher);                          \
  }                                                       \
  MM_IMPLEMENT_CLASS_WITH(Name, &MMPublishList_##Name)    \
  static void MMPublish_##Name(TPublisher<Name>& P)
