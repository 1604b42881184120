// Components: owners, names, free notification and state; the class registry and the
// integer idents.
#include <algorithm>
#include <map>
#include <mutex>

#include "rtl/Classes.h"

// Ties components into ownership trees and tells interested ones when another goes away; a second
// part maps class names and integer idents to what was registered for them. An owner's list and
// the FOwner back pointer change together in Insert and Remove, while InsertComponent and
// RemoveComponent add the checks and notices around them. Notices travel down through an owner's
// components, and FFreeNotifies links components that do not share an owner. The registry
// functions work on one pair of maps keyed by upper-case name, which makes lookups ignore case.
MM_IMPLEMENT_CLASS_PUBLISHED(TComponent, P) {
  P.String("Name", &TComponent::Name, &TComponent::SetName).Stored(false);
  P.Int64("Tag", &TComponent::Tag, &TComponent::SetTag).Default(0);
}

namespace {

bool IsValidIdent(const std::string& Ident) {
  if (Ident.empty()) return false;
  auto IsAlpha = [](char C) { return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || C == '_'; };
  if (!IsAlpha(Ident[0])) return false;
  for (char C : Ident)
    if (!IsAlpha(C) && !(C >= '0' && C <= '9')) return false;
  return true;
}

void EraseOne(std::vector<TComponent*>& List, TComponent* Item) {
  auto It = std::find(List.begin(), List.end(), Item);
  if (It != List.end()) List.erase(It);
}

}  // namespace

// ---------------------------------------------------------------------------------
// TComponent

TComponent::TComponent(TComponent* AOwner) {
  if (AOwner) AOwner->InsertComponent(this);
}

// The order matters: the destroying state is set first, linked components are told while the owned
// ones still exist, then the owned ones are freed, and the owner's list lets go last.
TComponent::~TComponent() {
  Destroying();
  NotifyFreeing();
  DestroyComponents();
  if (FOwner) FOwner->RemoveComponent(this);
}

void TComponent::NotifyFreeing() {
  // Everyone linked to this component hears of its end. Each entry is taken off both
  // lists before the notice, so the walk ends whatever the receivers do.
  while (!FFreeNotifies.empty()) {
    TComponent* Other = FFreeNotifies.back();
    FFreeNotifies.pop_back();
    Other->RemoveNotification(this);
    Other->Notification(this, opRemove);
  }
}

void TComponent::BeforeDestruction() {
  if (!FComponentState.Contains(csDestroying)) Destroying();
}

void TComponent::DestroyComponents() {
  // Detaching before Free keeps the loop moving: the component leaves the list here, and its
  // destructor then finds no FOwner to call back.
  while (!FComponents.empty()) {
    TComponent* Instance = FComponents.back();
    // Components that others watch are removed with a notice to the owner's
    // components; the others leave quietly.
    if (Instance->FComponentState.Contains(csFreeNotification))
      RemoveComponent(Instance);
    else
      Remove(Instance);
    Instance->Free();
  }
}

// The flag is set before the walk down, so a repeated call returns at once.
void TComponent::Destroying() {
  if (FComponentState.Contains(csDestroying)) return;
  FComponentState.Include(csDestroying);
  for (TComponent* C : FComponents) C->Destroying();
}

// Searches the direct components, not their children. An empty name finds nothing, so unnamed
// components are not matched with one another.
TComponent* TComponent::FindComponent(const std::string& AName) {
  if (AName.empty()) return nullptr;
  for (TComponent* C : FComponents)
    if (SameText(C->FName, AName)) return C;
  return nullptr;
}

// Siblings need no list entry, because their owner's Notification already reaches them; for them
// just the flag is set, on this side. Otherwise the link goes into both lists: A adds B and calls
// B, B adds A and calls A, and A finds B listed and stops. Pushing before the call is what ends
// this exchange.
void TComponent::FreeNotification(TComponent* AComponent) {
  if (!AComponent || AComponent == this) return;
  if (!FOwner || AComponent->FOwner != FOwner) {
    if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent) == FFreeNotifies.end()) {
      FFreeNotifies.push_back(AComponent);
      AComponent->FreeNotification(this);
    }
  }
  FComponentState.Include(csFreeNotification);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
  if (!AComponent) return;
  RemoveNotification(AComponent);
  AComponent->RemoveNotification(this);
}

// Takes the entry off this side alone; RemoveFreeNotification does it for both. An absent entry is
// ignored, and csFreeNotification stays set.
void TComponent::RemoveNotification(TComponent* AComponent) { EraseOne(FFreeNotifies, AComponent); }

// The name is checked before the component leaves its former owner, so a duplicate leaves it where
// it was. The opInsert notice follows Insert and therefore reaches the new component too.
void TComponent::InsertComponent(TComponent* AComponent) {
  if (!AComponent || AComponent->FOwner == this) return;
  ValidateInsert(AComponent);
  // Names are unique among the components of one owner, or FindComponent could not
  // tell them apart.
  if (!AComponent->FName.empty() && FindComponent(AComponent->FName))
    throw EComponentError(SDuplicateName, AComponent->FName);
  if (AComponent->FOwner) AComponent->FOwner->RemoveComponent(AComponent);
  Insert(AComponent);
  if (FComponentState.Contains(csDesigning)) AComponent->SetDesigning(true);
  Notification(AComponent, opInsert);
}

// The notice goes out while the component is still listed and still has its FOwner, so receivers
// can use both; the link is cut afterwards.
void TComponent::RemoveComponent(TComponent* AComponent) {
  if (!AComponent || AComponent->FOwner != this) return;
  ValidateRemove(AComponent);
  Notification(AComponent, opRemove);
  Remove(AComponent);
}

void TComponent::Insert(TComponent* AComponent) {
  FComponents.push_back(AComponent);
  AComponent->FOwner = this;
}

void TComponent::Remove(TComponent* AComponent) {
  EraseOne(FComponents, AComponent);
  AComponent->FOwner = nullptr;
}

std::string TComponent::GetNamePath() { return FName; }

TComponent* TComponent::Components(int32_t Index) const {
  if (Index < 0 || Index >= ComponentCount()) TList::Error(SListIndexError, Index);
  return FComponents[size_t(Index)];
}

int32_t TComponent::ComponentIndex() const {
  if (!FOwner) return -1;
  auto& List = FOwner->FComponents;
  auto It = std::find(List.begin(), List.end(), this);
  return It == List.end() ? -1 : int32_t(It - List.begin());
}

// Value is the final position, counted after the component has been taken out. Moving A to 2 in A,
// B, C, D erases it to leave B, C, D and inserts it to give B, C, A, D. Values out of range go to
// the nearest end.
void TComponent::SetComponentIndex(int32_t Value) {
  if (!FOwner) return;
  int32_t Cur = ComponentIndex();
  if (Cur < 0) return;
  auto& List = FOwner->FComponents;
  Value = std::clamp(Value, 0, int32_t(List.size()) - 1);
  if (Value == Cur) return;
  List.erase(List.begin() + Cur);
  List.insert(List.begin() + Value, this);
}

// The first comparison is exact, so a change of letter case alone is carried out. Validation
// precedes ChangeName, so a refused name leaves the old one in place; an empty name is allowed.
void TComponent::SetName(const std::string& NewName) {
  if (FName == NewName) return;
  if (!NewName.empty() && !IsValidIdent(NewName)) throw EComponentError(SInvalidName, NewName);
  if (FOwner)
    FOwner->ValidateRename(this, FName, NewName);
  else
    ValidateRename(nullptr, FName, NewName);
  ChangeName(NewName);
}

void TComponent::ChangeName(const std::string& NewName) { FName = NewName; }

// A rename that differs in case alone skips the search, and clearing the name passes because
// FindComponent returns null for an empty string.
void TComponent::ValidateRename(TComponent* AComponent, const std::string& CurName, const std::string& NewName) {
  if (AComponent && !SameText(CurName, NewName) && AComponent->FOwner == this) {
    TComponent* Other = FindComponent(NewName);
    if (Other && Other != AComponent) throw EComponentError(SDuplicateName, NewName);
  }
}

void TComponent::ValidateInsert(TComponent*) {}
void TComponent::ValidateRemove(TComponent*) {}

void TComponent::Loaded() { FComponentState.Exclude(csLoading); }

void TComponent::Notification(TComponent* AComponent, TOperation Operation) {
  // The mutual links go first, so neither list keeps a pointer to the departing component.
  if (Operation == opRemove && AComponent) RemoveFreeNotification(AComponent);
  // A receiver may free components of this owner: walk from the end, re-checking the
  // size after every notice.
  size_t I = FComponents.size();
  while (I > 0) {
    --I;
    FComponents[I]->Notification(AComponent, Operation);
    if (I > FComponents.size()) I = FComponents.size();
  }
}

void TComponent::SetDesigning(bool Value, bool SetChildren) {
  if (Value)
    FComponentState.Include(csDesigning);
  else
    FComponentState.Exclude(csDesigning);
  if (SetChildren)
    for (TComponent* C : FComponents) C->SetDesigning(Value);
}

// TReader hands control to the component here and gets it back in ReadData, which consumes the
// property and child lists.
void TComponent::ReadState(TReader* Reader) { Reader->ReadData(this); }

void TComponent::WriteState(TWriter* Writer) { Writer->WriteData(this); }

void TComponent::GetChildren(TGetChildProc Proc, TComponent* Root) {
  if (Root != this) return;
  // The loop walks a copy, so a Proc that inserts or removes components cannot invalidate it.
  std::vector<TComponent*> Children = FComponents;
  for (TComponent* C : Children) Proc(C);
}

TPersistent* TComponent::GetOwner() { return FOwner; }

// ---------------------------------------------------------------------------------
// Class registry and integer idents.

namespace {

struct TIntConst {
  TIdentToInt IdentToIntFn;
  TIntToIdent IntToIdentFn;
};

// Lock guards both maps. Converters found in them are handed out and run after it is released.
struct TRegistries {
  std::mutex Lock;
  std::map<std::string, TClass> Classes;       // key: upper-case name
  std::map<std::string, TIntConst> IntConsts;  // key: upper-case type name
};

TRegistries& Registries() {
  // Made on the first call, so registrations during static initialisation of other units find it
  // ready; as it is not deleted, late static destructors can still use it.
  static TRegistries* R = new TRegistries;  // lives to the end of the process
  return *R;
}

}  // namespace

// emplace leaves an existing entry alone, so registering the same class again is harmless, while
// another class under the same name throws.
void RegisterClass(TClass AClass) {
  if (!AClass) return;
  TRegistries& R = Registries();
  std::lock_guard<std::mutex> Guard(R.Lock);
  auto [It, Added] = R.Classes.emplace(UpperCase(AClass->ClassName()), AClass);
  if (!Added && It->second != AClass) throw EFilerError(SDuplicateClass, AClass->ClassName());
}

void RegisterClasses(std::initializer_list<TClass> AClasses) {
  for (TClass C : AClasses) RegisterClass(C);
}

// The entry goes only if it holds this very class, so a class that merely shares the name cannot
// remove it.
void UnRegisterClass(TClass AClass) {
  if (!AClass) return;
  TRegistries& R = Registries();
  std::lock_guard<std::mutex> Guard(R.Lock);
  auto It = R.Classes.find(UpperCase(AClass->ClassName()));
  if (It != R.Classes.end() && It->second == AClass) R.Classes.erase(It);
}

TClass GetClass(const std::string& AClassName) {
  TRegistries& R = Registries();
  std::lock_guard<std::mutex> Guard(R.Lock);
  auto It = R.Classes.find(UpperCase(AClassName));
  return It == R.Classes.end() ? nullptr : It->second;
}

TClass FindClass(const std::string& ClassName) {
  TClass Result = GetClass(ClassName);
  if (!Result) throw EClassNotFound(SClassNotFound, ClassName);
  return Result;
}

// The first match wins, so with duplicate entries the order of Map decides. On failure Int keeps
// its value.
bool IdentToInt(const std::string& Ident, int32_t& Int, const TIdentMapEntry* Map, size_t Count) {
  for (size_t I = 0; I < Count; ++I)
    if (SameText(Map[I].Name, Ident)) {
      Int = Map[I].Value;
      return true;
    }
  return false;
}

bool IntToIdent(int32_t Int, std::string& Ident, const TIdentMapEntry* Map, size_t Count) {
  for (size_t I = 0; I < Count; ++I)
    if (Map[I].Value == Int) {
      Ident = Map[I].Name;
      return true;
    }
  return false;
}

// Unlike RegisterClass, a second registration for the same type name replaces the first.
void RegisterIntegerConsts(const std::string& IntegerType, TIdentToInt IdentToIntFn, TIntToIdent IntToIdentFn) {
  TRegistries& R = Registries();
  std::lock_guard<std::mutex> Guard(R.Lock);
  R.IntConsts[UpperCase(IntegerType)] = TIntConst{IdentToIntFn, IntToIdentFn};
}

void UnRegisterIntegerConsts(const std::string& IntegerType) {
  TRegistries& R = Registries();
  std::lock_guard<std::mutex> Guard(R.Lock);
  R.IntConsts.erase(UpperCase(IntegerType));
}

TIdentToInt FindIdentToInt(const std::string& IntegerType) {
  TRegistries& R = Registries();
  std::lock_guard<std::mutex> Guard(R.Lock);
  auto It = R.IntConsts.find(UpperCase(IntegerType));
  return It == R.IntConsts.end() ? nullptr : It->second.IdentToIntFn;
}

TIntToIdent FindIntToIdent(const std::string& IntegerType) {
  TRegistries& R = Registries();
  std::lock_guard<std::mutex> Guard(R.Lock);
  auto It = R.IntConsts.find(UpperCase(IntegerType));
  return It == R.IntConsts.end() ? nullptr : It->second.IntToIdentFn;
}
