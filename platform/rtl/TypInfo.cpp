/*
 * Finds published properties by walking the metaclass chain, and reads or writes them through the
 * accessors stored in each TPropInfo. Access by name resolves the name with FindProp and goes on
 * to the overload that takes a PPropInfo. That overload checks the kind and, for a write, that a
 * setter exists, so a misuse raises an exception before any accessor runs. Each lookup by name is
 * a linear search, so code that uses one property often can keep the PPropInfo.
 */
#include "rtl/TypInfo.h"

// Each entry has its own heap block, so the returned reference and any PPropInfo stay valid when
// the vector grows.
TPropInfo& TPropInfoList::Add(const std::string& Name, TTypeKind Kind, const std::string& TypeName) {
  auto Info = std::make_unique<TPropInfo>();
  Info->Name = Name;
  Info->Kind = Kind;
  Info->TypeName = TypeName;
  FItems.push_back(std::move(Info));
  return *FItems.back();
}

// Needs at least one earlier Add; back() of an empty vector is undefined.
TPropInfo& TPropInfoList::Last() { return *FItems.back(); }

PPropInfo GetPropInfo(TClass AClass, const std::string& PropName) {
  // The search starts at the class itself and stops at the first match, which is what makes a
  // derived declaration win.
  for (TClass C = AClass; C; C = C->ClassParent())
    for (PPropInfo Info : C->DeclaredProperties())
      if (SameText(Info->Name, PropName)) return Info;
  return nullptr;
}

PPropInfo GetPropInfo(const TObject* Instance, const std::string& PropName) {
  // A nil instance counts as having no properties, so PropType gives tkUnknown and FindProp raises
  // EPropertyError.
  return Instance ? GetPropInfo(Instance->ClassType(), PropName) : nullptr;
}

std::vector<PPropInfo> GetPropList(TClass AClass) {
  // Filled from the class upwards and then walked backwards, to put the ancestors first.
  std::vector<TClass> Chain;
  for (TClass C = AClass; C; C = C->ClassParent()) Chain.push_back(C);
  std::vector<PPropInfo> Result;
  for (auto It = Chain.rbegin(); It != Chain.rend(); ++It) {
    for (PPropInfo Info : (*It)->DeclaredProperties()) {
      bool Replaced = false;
      for (PPropInfo& Known : Result)
        if (SameText(Known->Name, Info->Name)) {
          // Overwritten in place, so a redeclared property keeps its ancestor's position: a parent
          // with A, B and a child with B, C give A, the child's B, C.
          Known = Info;
          Replaced = true;
          break;
        }
      if (!Replaced) Result.push_back(Info);
    }
  }
  return Result;
}

bool IsPublishedProp(const TObject* Instance, const std::string& PropName) {
  return GetPropInfo(Instance, PropName) != nullptr;
}

bool IsPublishedProp(TClass AClass, const std::string& PropName) { return GetPropInfo(AClass, PropName) != nullptr; }

TTypeKind PropType(const TObject* Instance, const std::string& PropName) {
  PPropInfo Info = GetPropInfo(Instance, PropName);
  return Info ? Info->Kind : tkUnknown;
}

namespace {

// The message carries the property's type name, not the property's name.
void CheckKind(PPropInfo PropInfo, bool Fits) {
  if (!Fits) throw EPropertyConvertError(SInvalidPropertyType, PropInfo->TypeName);
}

template <typename F>
void CheckWritable(PPropInfo PropInfo, const F& Setter) {
  // Calling an empty std::function would raise std::bad_function_call instead of an error that
  // names the property.
  if (!Setter) throw EPropertyError(SReadOnlyProperty, PropInfo->Name);
}

// Never returns nil, so the overloads by name can pass the result on unchecked.
PPropInfo FindProp(TObject* Instance, const std::string& PropName) {
  PPropInfo Info = GetPropInfo(Instance, PropName);
  if (!Info) throw EPropertyError(SUnknownProperty, PropName);
  return Info;
}

// These three kinds share GetOrd and SetOrd, with the value carried as int64_t.
bool IsOrdinal(PPropInfo PropInfo) {
  return PropInfo->Kind == tkInteger || PropInfo->Kind == tkEnumeration || PropInfo->Kind == tkInt64;
}

}  // namespace

int64_t GetOrdProp(TObject* Instance, PPropInfo PropInfo) {
  CheckKind(PropInfo, IsOrdinal(PropInfo));
  return PropInfo->GetOrd(Instance);
}

void SetOrdProp(TObject* Instance, PPropInfo PropInfo, int64_t Value) {
  // The kind is tested before the setter: for a string property SetOrd is empty as well, and the
  // other order would report it as read-only.
  CheckKind(PropInfo, IsOrdinal(PropInfo));
  CheckWritable(PropInfo, PropInfo->SetOrd);
  PropInfo->SetOrd(Instance, Value);
}

long double GetFloatProp(TObject* Instance, PPropInfo PropInfo) {
  CheckKind(PropInfo, PropInfo->Kind == tkFloat);
  return PropInfo->GetFloat(Instance);
}

void SetFloatProp(TObject* Instance, PPropInfo PropInfo, long double Value) {
  CheckKind(PropInfo, PropInfo->Kind == tkFloat);
  CheckWritable(PropInfo, PropInfo->SetFloat);
  // The value travels as long double; a setter made by TPublisher casts it back to the getter's
  // type.
  PropInfo->SetFloat(Instance, Value);
}

std::string GetStrProp(TObject* Instance, PPropInfo PropInfo) {
  CheckKind(PropInfo, PropInfo->Kind == tkLString);
  return PropInfo->GetStr(Instance);
}

void SetStrProp(TObject* Instance, PPropInfo PropInfo, const std::string& Value) {
  CheckKind(PropInfo, PropInfo->Kind == tkLString);
  CheckWritable(PropInfo, PropInfo->SetStr);
  PropInfo->SetStr(Instance, Value);
}

TObject* GetObjectProp(TObject* Instance, PPropInfo PropInfo) {
  CheckKind(PropInfo, PropInfo->Kind == tkClass);
  return PropInfo->GetObj(Instance);
}

void SetObjectProp(TObject* Instance, PPropInfo PropInfo, TObject* Value) {
  CheckKind(PropInfo, PropInfo->Kind == tkClass);
  CheckWritable(PropInfo, PropInfo->SetObj);
  // TPublisher's setter uses static_cast, which checks nothing at run time, so the class must be
  // tested here. Nil skips the test and reaches the setter. The message names the class of the
  // rejected object, unlike the one from CheckKind.
  if (Value && !Value->InheritsFrom(PropInfo->PropClass))
    throw EPropertyConvertError(SInvalidPropertyType, Value->ClassName());
  PropInfo->SetObj(Instance, Value);
}

int64_t GetOrdProp(TObject* Instance, const std::string& PropName) {
  return GetOrdProp(Instance, FindProp(Instance, PropName));
}
void SetOrdProp(TObject* Instance, const std::string& PropName, int64_t Value) {
  SetOrdProp(Instance, FindProp(Instance, PropName), Value);
}
long double GetFloatProp(TObject* Instance, const std::string& PropName) {
  return GetFloatProp(Instance, FindProp(Instance, PropName));
}
void SetFloatProp(TObject* Instance, const std::string& PropName, long double Value) {
  SetFloatProp(Instance, FindProp(Instance, PropName), Value);
}
std::string GetStrProp(TObject* Instance, const std::string& PropName) {
  return GetStrProp(Instance, FindProp(Instance, PropName));
}
void SetStrProp(TObject* Instance, const std::string& PropName, const std::string& Value) {
  SetStrProp(Instance, FindProp(Instance, PropName), Value);
}
TObject* GetObjectProp(TObject* Instance, const std::string& PropName) {
  return GetObjectProp(Instance, FindProp(Instance, PropName));
}
void SetObjectProp(TObject* Instance, const std::string& PropName, TObject* Value) {
  SetObjectProp(Instance, FindProp(Instance, PropName), Value);
}

std::string GetEnumName(PPropInfo PropInfo, int64_t Value) {
  // For a Boolean, 1 gives "True" and 2 gives "". Kinds without EnumNames give "" for every value.
  if (Value < 0 || Value >= int64_t(PropInfo->EnumNames.size())) return "";
  return PropInfo->EnumNames[size_t(Value)];
}

int64_t GetEnumValue(PPropInfo PropInfo, const std::string& Name) {
  // The position in the list is the value, so "true" gives 1 for a Boolean; if a name is listed
  // twice, the lower value is returned.
  for (size_t I = 0; I < PropInfo->EnumNames.size(); ++I)
    if (SameText(PropInfo->EnumNames[I], Name)) return int64_t(I);
  return -1;
}
