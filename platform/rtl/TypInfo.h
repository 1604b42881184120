#pragma once
// Published properties: a small registry per class, so that code can ask whether an
// object publishes a property of a given name, read and write it, and so that the
// property stream (rtl/Classes.h) can store and restore the published state of
// components.
//
// A class publishes its properties in its MM_IMPLEMENT_CLASS_PUBLISHED body (see
// rtl/System.h) through a TPublisher. Accessors are member functions (or any callable
// taking the object); the setter is optional (read-only property):
//
//   MM_IMPLEMENT_CLASS_PUBLISHED(TMMDSPInterface, P) {
//     P.Object("Input", &TMMDSPInterface::GetInput, &TMMDSPInterface::SetInput);
//     P.Integer("BufferSize", &TMMDSPInterface::GetBufferSize, &TMMDSPInterface::SetBufferSize)
//         .Default(2048);
//     P.Integer("DeviceID", &TMMWaveIn::GetDeviceID, &TMMWaveIn::SetDeviceID, "TMMDeviceId");
//     P.Enum("BevelInner", &TMMBevel::BevelInner, &TMMBevel::SetBevelInner,
//            {"bvNone", "bvLowered", "bvRaised"}, "TPanelBevel");
//   }
//
// Names are matched without regard to case. A class may publish a name its parent
// publishes; the derived declaration wins.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "rtl/System.h"

enum TTypeKind : uint8_t {
  tkUnknown,
  tkInteger,      // 32-bit and narrower integers
  tkEnumeration,  // enumerations and Boolean
  tkFloat,
  tkLString,  // strings
  tkClass,    // object references
  tkInt64
};

struct TPropInfo {
  std::string Name;
  TTypeKind Kind = tkUnknown;
  // "Integer", "Int64", "Boolean", "Double", "string", an enumeration's or an integer
  // type's own name (the key of RegisterIntegerConsts), or the declared class's name.
  std::string TypeName;
  TClass PropClass = nullptr;          // tkClass: the declared class
  std::vector<std::string> EnumNames;  // tkEnumeration: the names of the values 0, 1, ...
  // An ordinal property whose value equals its default is not written by the stream.
  bool HasDefault = false;
  int64_t Default = 0;
  // Empty: always stored.
  std::function<bool(TObject*)> IsStored;

  // The accessors of the property's kind; the setter is empty for read-only ones.
  std::function<int64_t(TObject*)> GetOrd;
  std::function<void(TObject*, int64_t)> SetOrd;
  std::function<long double(TObject*)> GetFloat;
  std::function<void(TObject*, long double)> SetFloat;
  std::function<std::string(TObject*)> GetStr;
  std::function<void(TObject*, const std::string&)> SetStr;
  std::function<TObject*(TObject*)> GetObj;
  std::function<void(TObject*, TObject*)> SetObj;

  bool ReadOnly() const { return !SetOrd && !SetFloat && !SetStr && !SetObj; }
  bool Stored(TObject* Instance) const { return !IsStored || IsStored(Instance); }
};
using PPropInfo = const TPropInfo*;

// The properties one class declares, in order.
class TPropInfoList {
 public:
  TPropInfo& Add(const std::string& Name, TTypeKind Kind, const std::string& TypeName);
  TPropInfo& Last();
  const std::vector<std::unique_ptr<TPropInfo>>& Items() const { return FItems; }

 private:
  std::vector<std::unique_ptr<TPropInfo>> FItems;
};

MM_DECLARE_EXCEPTION(EPropertyError, Exception);
MM_DECLARE_EXCEPTION(EPropertyConvertError, Exception);

inline constexpr const char* SUnknownProperty = "Property %s does not exist";
inline constexpr const char* SInvalidPropertyType = "Invalid property type: %s";
inline constexpr const char* SReadOnlyProperty = "Property %s is read-only";

// The property of that name, searched from the class up to TObject; nil when none.
PPropInfo GetPropInfo(TClass AClass, const std::string& PropName);
PPropInfo GetPropInfo(const TObject* Instance, const std::string& PropName);
// The properties of a class, the ancestors' first, each name once.
std::vector<PPropInfo> GetPropList(TClass AClass);
bool IsPublishedProp(const TObject* Instance, const std::string& PropName);
bool IsPublishedProp(TClass AClass, const std::string& PropName);
// tkUnknown when there is no such property.
TTypeKind PropType(const TObject* Instance, const std::string& PropName);

// Access through a PropInfo. A kind that does not fit raises EPropertyConvertError;
// writing a read-only property raises EPropertyError.
int64_t GetOrdProp(TObject* Instance, PPropInfo PropInfo);
void SetOrdProp(TObject* Instance, PPropInfo PropInfo, int64_t Value);
long double GetFloatProp(TObject* Instance, PPropInfo PropInfo);
void SetFloatProp(TObject* Instance, PPropInfo PropInfo, long double Value);
std::string GetStrProp(TObject* Instance, PPropInfo PropInfo);
void SetStrProp(TObject* Instance, PPropInfo PropInfo, const std::string& Value);
TObject* GetObjectProp(TObject* Instance, PPropInfo PropInfo);
// An object whose class does not fit the property raises EPropertyConvertError.
void SetObjectProp(TObject* Instance, PPropInfo PropInfo, TObject* Value);

// Access by name; an unknown name raises EPropertyError.
int64_t GetOrdProp(TObject* Instance, const std::string& PropName);
void SetOrdProp(TObject* Instance, const std::string& PropName, int64_t Value);
long double GetFloatProp(TObject* Instance, const std::string& PropName);
void SetFloatProp(TObject* Instance, const std::string& PropName, long double Value);
std::string GetStrProp(TObject* Instance, const std::string& PropName);
void SetStrProp(TObject* Instance, const std::string& PropName, const std::string& Value);
TObject* GetObjectProp(TObject* Instance, const std::string& PropName);
void SetObjectProp(TObject* Instance, const std::string& PropName, TObject* Value);

// The name of an enumeration value ("" when out of range), and the value of a name
// (ignoring case; -1 when unknown).
std::string GetEnumName(PPropInfo PropInfo, int64_t Value);
int64_t GetEnumValue(PPropInfo PropInfo, const std::string& Name);

// ---------------------------------------------------------------------------------
// Publishing.

template <typename T>
class TPublisher {
 public:
  explicit TPublisher(TPropInfoList& List) : FList(List) {}

  template <typename G, typename S = std::nullptr_t>
  TPublisher& Integer(const char* Name, G Get, S Set = nullptr, const char* TypeName = "Integer") {
    AddOrdinal(Name, tkInteger, TypeName, Get, Set);
    return *this;
  }
  template <typename G, typename S = std::nullptr_t>
  TPublisher& Int64(const char* Name, G Get, S Set = nullptr) {
    AddOrdinal(Name, tkInt64, "Int64", Get, Set);
    return *this;
  }
  template <typename G, typename S = std::nullptr_t>
  TPublisher& Boolean(const char* Name, G Get, S Set = nullptr) {
    TPropInfo& Info = AddOrdinal(Name, tkEnumeration, "Boolean", Get, Set);
    Info.EnumNames = {"False", "True"};
    return *this;
  }
  template <typename G, typename S = std::nullptr_t>
  TPublisher& Enum(const char* Name, G Get, S Set, std::initializer_list<const char*> Names, const char* TypeName) {
    TPropInfo& Info = AddOrdinal(Name, tkEnumeration, TypeName, Get, Set);
    for (const char* N : Names) Info.EnumNames.emplace_back(N);
    return *this;
  }
  template <typename G, typename S = std::nullptr_t>
  TPublisher& Float(const char* Name, G Get, S Set = nullptr) {
    using V = Value<G>;
    TPropInfo& Info = FList.Add(Name, tkFloat, "Double");
    Info.GetFloat = [Get](TObject* O) -> long double {
      return static_cast<long double>(std::invoke(Get, static_cast<T*>(O)));
    };
    if constexpr (!std::is_null_pointer_v<S>)
      Info.SetFloat = [Set](TObject* O, long double X) { std::invoke(Set, static_cast<T*>(O), static_cast<V>(X)); };
    return *this;
  }
  template <typename G, typename S = std::nullptr_t>
  TPublisher& String(const char* Name, G Get, S Set = nullptr) {
    TPropInfo& Info = FList.Add(Name, tkLString, "string");
    Info.GetStr = [Get](TObject* O) -> std::string { return std::string(std::invoke(Get, static_cast<T*>(O))); };
    if constexpr (!std::is_null_pointer_v<S>)
      Info.SetStr = [Set](TObject* O, const std::string& X) { std::invoke(Set, static_cast<T*>(O), X); };
    return *this;
  }
  // The declared class is the class the getter returns a pointer to.
  template <typename G, typename S = std::nullptr_t>
  TPublisher& Object(const char* Name, G Get, S Set = nullptr) {
    using V = Value<G>;
    static_assert(std::is_pointer_v<V>, "an object property's getter returns a pointer");
    using C = std::remove_cv_t<std::remove_pointer_t<V>>;
    TClass Declared = C::StaticClass();
    TPropInfo& Info = FList.Add(Name, tkClass, Declared->ClassName());
    Info.PropClass = Declared;
    Info.GetObj = [Get](TObject* O) -> TObject* { return const_cast<C*>(std::invoke(Get, static_cast<T*>(O))); };
    if constexpr (!std::is_null_pointer_v<S>)
      Info.SetObj = [Set](TObject* O, TObject* X) { std::invoke(Set, static_cast<T*>(O), static_cast<C*>(X)); };
    return *this;
  }

  // Modifiers of the property added last.
  TPublisher& Default(int64_t Value) {
    FList.Last().HasDefault = true;
    FList.Last().Default = Value;
    return *this;
  }
  // A predicate taking the object (or a member function), or a constant.
  template <typename F>
  TPublisher& Stored(F Pred) {
    if constexpr (std::is_same_v<F, bool>) {
      FList.Last().IsStored = [Pred](TObject*) { return Pred; };
    } else {
      FList.Last().IsStored = [Pred](TObject* O) -> bool { return std::invoke(Pred, static_cast<T*>(O)); };
    }
    return *this;
  }

 private:
  template <typename G>
  using Value = std::remove_cvref_t<std::invoke_result_t<G, T*>>;

  template <typename G, typename S>
  TPropInfo& AddOrdinal(const char* Name, TTypeKind Kind, const char* TypeName, G Get, S Set) {
    using V = Value<G>;
    TPropInfo& Info = FList.Add(Name, Kind, TypeName);
    Info.GetOrd = [Get](TObject* O) -> int64_t { return static_cast<int64_t>(std::invoke(Get, static_cast<T*>(O))); };
    if constexpr (!std::is_null_pointer_v<S>) {
      Info.SetOrd = [Set](TObject* O, int64_t X) {
        if constexpr (std::is_same_v<V, bool>)
          std::invoke(Set, static_cast<T*>(O), X != 0);
        else
          std::invoke(Set, static_cast<T*>(O), static_cast<V>(X));
      };
    }
    return Info;
  }

  TPropInfoList& FList;
};
