// Lists, string lists and persistent objects.
#include <algorithm>
#include <cstring>
#include <new>

#include "rtl/Classes.h"

// Keeps growable lists of untyped pointers and of strings with attached objects, and copies
// persistent objects by double dispatch. The pointer list reports items that enter or leave
// through one notification hook. The string base class builds its text, name=value and
// comma-separated forms on a few primitives such as get, insert, delete and clear. The concrete
// string list stores string and object pairs in a vector and brackets its edits with changing and
// changed events, which nested update brackets hold back until the outermost one closes. Its
// sorted mode relies on binary search, so stored order and comparison must agree.
MM_IMPLEMENT_CLASS(TList)
MM_IMPLEMENT_CLASS(TPersistent)
MM_IMPLEMENT_CLASS(TStrings)
MM_IMPLEMENT_CLASS(TStringList)

// ---------------------------------------------------------------------------------
// TList

TList::~TList() { Clear(); }

void TList::Error(const std::string& Msg, intptr_t Data) { throw EListError(Msg, int64_t(Data)); }

int32_t TList::Add(void* Item) {
  int32_t Result = FCount;
  if (Result == FCapacity) Grow();
  FList[Result] = Item;
  ++FCount;
  // Null items are stored and counted but never announced; the hook runs when the item is already
  // in the list.
  if (Item) Notify(Item, lnAdded);
  return Result;
}

void TList::Clear() {
  // Items go first, because SetCapacity refuses a capacity below FCount.
  SetCount(0);
  SetCapacity(0);
}

void TList::Delete(int32_t Index) {
  if (Index < 0 || Index >= FCount) Error(SListIndexError, Index);
  void* Temp = FList[Index];
  // The count drops before the move, so FCount - Index is exactly the number of items behind the
  // gap: deleting index 1 of 4 moves 2 pointers.
  --FCount;
  if (Index < FCount) std::memmove(&FList[Index], &FList[Index + 1], size_t(FCount - Index) * sizeof(void*));
  // The hook runs last, when the slot is already closed and Temp is the only remaining copy of the
  // pointer here.
  if (Temp) Notify(Temp, lnDeleted);
}

void TList::Exchange(int32_t Index1, int32_t Index2) {
  if (Index1 < 0 || Index1 >= FCount) Error(SListIndexError, Index1);
  if (Index2 < 0 || Index2 >= FCount) Error(SListIndexError, Index2);
  std::swap(FList[Index1], FList[Index2]);
}

TList* TList::Expand() {
  if (FCount == FCapacity) Grow();
  return this;
}

// Takes an item out without lnDeleted, so a hook that reacts to deletion does not see it as
// deleted; it gets lnExtracted instead.
void* TList::Extract(void* Item) {
  int32_t I = IndexOf(Item);
  if (I < 0) return nullptr;
  void* Result = Item;
  // With the slot nulled, Delete closes the gap but skips its own notification.
  FList[I] = nullptr;
  Delete(I);
  Notify(Result, lnExtracted);
  return Result;
}

// On an empty list both First and Last raise EListError, since Items rejects index 0 and index -1
// alike.
void* TList::First() const { return Items(0); }
void* TList::Last() const { return Items(FCount - 1); }

int32_t TList::IndexOf(void* Item) const {
  for (int32_t I = 0; I < FCount; ++I)
    if (FList[I] == Item) return I;
  return -1;
}

void TList::Insert(int32_t Index, void* Item) {
  // Index may equal FCount, which appends.
  if (Index < 0 || Index > FCount) Error(SListIndexError, Index);
  if (FCount == FCapacity) Grow();
  if (Index < FCount) std::memmove(&FList[Index + 1], &FList[Index], size_t(FCount - Index) * sizeof(void*));
  FList[Index] = Item;
  ++FCount;
  if (Item) Notify(Item, lnAdded);
}

void TList::Move(int32_t CurIndex, int32_t NewIndex) {
  if (CurIndex == NewIndex) return;
  if (NewIndex < 0 || NewIndex >= FCount) Error(SListIndexError, NewIndex);
  // Items also range-checks CurIndex before anything is changed.
  void* Item = Items(CurIndex);
  // Moved without notifications: the item stays in the list.
  FList[CurIndex] = nullptr;
  Delete(CurIndex);
  // NewIndex is the final position, counted after the removal: moving 0 to 2 in A B C gives B C A.
  // The null placeholder keeps Insert silent, and the real pointer is put in afterwards.
  Insert(NewIndex, nullptr);
  FList[NewIndex] = Item;
}

int32_t TList::Remove(void* Item) {
  int32_t Result = IndexOf(Item);
  if (Result >= 0) Delete(Result);
  return Result;
}

// Walks from the end, so a deletion shifts only slots that were already examined. Capacity stays
// as it is.
void TList::Pack() {
  for (int32_t I = FCount - 1; I >= 0; --I)
    if (!FList[I]) Delete(I);
}

void TList::Sort(TListSortCompare Compare) {
  if (FCount < 2 || !Compare) return;
  // A merge sort reads only inside the list whatever the comparison answers.
  std::vector<void*> Temp(static_cast<size_t>(FCount));
  void** A = FList.get();
  void** B = Temp.data();
  // Sorted runs of Width items are merged from A into B, then the two buffers swap roles. With 5
  // items the widths are 1, 2 and 4, so three passes are made.
  for (int32_t Width = 1; Width < FCount; Width *= 2) {
    for (int32_t Lo = 0; Lo < FCount; Lo += 2 * Width) {
      // Both bounds are clipped to FCount, so a last run without a partner is simply copied over.
      int32_t Mid = std::min(Lo + Width, FCount), Hi = std::min(Lo + 2 * Width, FCount);
      int32_t I = Lo, J = Mid, K = Lo;
      while (I < Mid && J < Hi) B[K++] = Compare(A[J], A[I]) < 0 ? A[J++] : A[I++];
      while (I < Mid) B[K++] = A[I++];
      while (J < Hi) B[K++] = A[J++];
    }
    std::swap(A, B);
  }
  // After an odd number of passes the result lies in Temp and must be copied back. Equal items
  // keep their order, because a merge takes from the right run only when it compares strictly
  // lower.
  if (A != FList.get()) std::memcpy(FList.get(), A, size_t(FCount) * sizeof(void*));
}

void TList::SetCapacity(int32_t NewCapacity) {
  // The upper bound also stops Grow: an Add that would need more than MaxListSize slots raises
  // here.
  if (NewCapacity < FCount || NewCapacity > MaxListSize) Error(SListCapacityError, NewCapacity);
  if (NewCapacity == FCapacity) return;
  std::unique_ptr<void*[]> NewList;
  if (NewCapacity > 0) {
    NewList.reset(new (std::nothrow) void*[size_t(NewCapacity)]);
    if (!NewList) OutOfMemoryError();
    // The new block is filled before FList is replaced, so the old array stays in place until the
    // copy is complete.
    if (FCount > 0) std::memcpy(NewList.get(), FList.get(), size_t(FCount) * sizeof(void*));
  }
  FList = std::move(NewList);
  FCapacity = NewCapacity;
}

void TList::SetCount(int32_t NewCount) {
  if (NewCount < 0 || NewCount > MaxListSize) Error(SListCountError, NewCount);
  if (NewCount > FCapacity) SetCapacity(NewCount);
  if (NewCount > FCount) {
    // New slots must be nulled, as the array comes uninitialised from new and a null slot is what
    // the other methods treat as empty.
    std::memset(&FList[FCount], 0, size_t(NewCount - FCount) * sizeof(void*));
    FCount = NewCount;
  } else {
    // Shrinking deletes from the end, so nothing has to be moved and each non-null item still gets
    // its lnDeleted.
    for (int32_t I = FCount - 1; I >= NewCount; --I) Delete(I);
  }
}

void* TList::Items(int32_t Index) const {
  if (Index < 0 || Index >= FCount) Error(SListIndexError, Index);
  return FList[Index];
}

void TList::SetItems(int32_t Index, void* Item) {
  if (Index < 0 || Index >= FCount) Error(SListIndexError, Index);
  void* Temp = FList[Index];
  // Storing the same pointer again is no change; without this test the hook would see the item
  // deleted while it is still in the list.
  if (Temp == Item) return;
  FList[Index] = Item;
  if (Temp) Notify(Temp, lnDeleted);
  if (Item) Notify(Item, lnAdded);
}

// Small lists grow in fixed steps and larger ones by a quarter: 0, 4, 8, 12, 28, 44, 60, 76, 95.
void TList::Grow() {
  int32_t Delta;
  if (FCapacity > 64)
    Delta = FCapacity / 4;
  else if (FCapacity > 8)
    Delta = 16;
  else
    Delta = 4;
  SetCapacity(FCapacity + Delta);
}

void TList::Notify(void*, TListNotification) {}

// ---------------------------------------------------------------------------------
// TPersistent

TPersistent::~TPersistent() = default;

// The target's class gets the first chance by overriding Assign; what it can't handle arrives here
// and is offered to the source through AssignTo. If the source doesn't know the target either, the
// default AssignTo raises EConvertError.
void TPersistent::Assign(TPersistent* Source) {
  if (Source)
    Source->AssignTo(this);
  else
    AssignError(nullptr);
}

void TPersistent::AssignTo(TPersistent* Dest) { Dest->AssignError(this); }

// Called on the target, so ClassName() names the destination and Source the object that could not
// be copied.
void TPersistent::AssignError(TPersistent* Source) {
  std::string SourceName = Source ? Source->ClassName() : std::string("nil");
  throw EConvertError(SAssignError, SourceName, ClassName());
}

void TPersistent::DefineProperties(TFiler*) {}

TPersistent* TPersistent::GetOwner() { return nullptr; }

// Builds the path recursively from the outermost owner down, joined by dots. An owner with an
// empty path adds nothing, not even a dot.
std::string TPersistent::GetNamePath() {
  std::string Result = ClassName();
  if (TPersistent* Owner = GetOwner()) {
    std::string OwnerPath = Owner->GetNamePath();
    if (!OwnerPath.empty()) Result = OwnerPath + "." + Result;
  }
  return Result;
}

// ---------------------------------------------------------------------------------
// TStrings

namespace {

// Ends the update bracket also when the body raises.
class TUpdateGuard {
 public:
  explicit TUpdateGuard(TStrings* S) : FStrings(S) { FStrings->BeginUpdate(); }
  ~TUpdateGuard() { FStrings->EndUpdate(); }
  // A copy would call EndUpdate a second time for one BeginUpdate.
  TUpdateGuard(const TUpdateGuard&) = delete;
  TUpdateGuard& operator=(const TUpdateGuard&) = delete;

 private:
  TStrings* FStrings;
};

}  // namespace

TStrings::~TStrings() = default;

void TStrings::Error(const std::string& Msg, intptr_t Data) { throw EStringListError(Msg, int64_t(Data)); }

// Appends through Insert at the current count; a descendant that refuses Insert, as a sorted
// TStringList does, needs its own Add.
int32_t TStrings::Add(const std::string& S) {
  int32_t Result = GetCount();
  Insert(Result, S);
  return Result;
}

int32_t TStrings::AddObject(const std::string& S, TObject* AObject) {
  int32_t Result = Add(S);
  PutObject(Result, AObject);
  return Result;
}

void TStrings::Append(const std::string& S) { Add(S); }

void TStrings::AddStrings(TStrings* Strings) {
  TUpdateGuard Guard(this);
  for (int32_t I = 0; I < Strings->Count(); ++I) AddObject(Strings->Strings(I), Strings->Objects(I));
}

void TStrings::Assign(TPersistent* Source) {
  if (auto* Strings = dynamic_cast<TStrings*>(Source)) {
    // Assigning a list to itself must stop here, because Clear would empty the source before it is
    // read.
    if (Strings == this) return;
    TUpdateGuard Guard(this);
    Clear();
    AddStrings(Strings);
    return;
  }
  inherited::Assign(Source);
}

void TStrings::BeginUpdate() {
  // The state changes while the count is still 0, since TStringList's Changing fires only then.
  // EndUpdate mirrors this by decrementing first, so that Changed sees 0 again.
  if (FUpdateCount == 0) SetUpdateState(true);
  ++FUpdateCount;
}

void TStrings::EndUpdate() {
  // A surplus EndUpdate is ignored, which keeps the count from going negative.
  if (FUpdateCount <= 0) return;
  --FUpdateCount;
  if (FUpdateCount == 0) SetUpdateState(false);
}

// Compares the strings exactly, byte for byte, whatever CompareStrings would accept as equal. The
// attached objects are not compared.
bool TStrings::Equals(TStrings* Strings) {
  int32_t N = GetCount();
  if (N != Strings->GetCount()) return false;
  for (int32_t I = 0; I < N; ++I)
    if (Get(I) != Strings->Get(I)) return false;
  return true;
}

void TStrings::Exchange(int32_t Index1, int32_t Index2) {
  TUpdateGuard Guard(this);
  // String and object of the first entry are saved, because the next two calls overwrite them.
  std::string S1 = Get(Index1);
  TObject* O1 = GetObject(Index1);
  Put(Index1, Get(Index2));
  PutObject(Index1, GetObject(Index2));
  Put(Index2, S1);
  PutObject(Index2, O1);
}

int32_t TStrings::IndexOf(const std::string& S) {
  for (int32_t I = 0; I < GetCount(); ++I)
    if (CompareStrings(Get(I), S) == 0) return I;
  return -1;
}

int32_t TStrings::IndexOfName(const std::string& Name) {
  for (int32_t I = 0; I < GetCount(); ++I) {
    std::string S = Get(I);
    size_t P = S.find('=');
    // Entries without an equals sign have no name and are skipped. Only the first sign splits, so
    // "a=b=c" has the name "a" and the value "b=c".
    if (P != std::string::npos && CompareStrings(S.substr(0, P), Name) == 0) return I;
  }
  return -1;
}

int32_t TStrings::IndexOfObject(TObject* AObject) {
  for (int32_t I = 0; I < GetCount(); ++I)
    if (GetObject(I) == AObject) return I;
  return -1;
}

void TStrings::InsertObject(int32_t Index, const std::string& S, TObject* AObject) {
  Insert(Index, S);
  PutObject(Index, AObject);
}

void TStrings::LoadFromFile(const std::string& FileName) {
  TFileStream Stream(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&Stream);
}

void TStrings::LoadFromStream(TStream* Stream) {
  TUpdateGuard Guard(this);
  // Loading starts at the stream's current position, not at its beginning. If nothing is left,
  // SetText gets an empty string and the list ends up empty.
  int64_t Size = Stream->Size() - Stream->Position();
  std::string Buffer;
  if (Size > 0) {
    // ReadBuffer is given a 32-bit count, so a larger remainder is refused before the cast could
    // cut it.
    if (Size > 0x7FFFFFFF) throw EReadError(SReadError);
    Buffer.resize(size_t(Size));
    Stream->ReadBuffer(Buffer.data(), int32_t(Size));
  }
  SetText(Buffer);
}

void TStrings::SaveToFile(const std::string& FileName) {
  // The whole text is gathered in memory before the file is written.
  TMemoryStream Stream;
  SaveToStream(&Stream);
  Stream.SaveToFile(FileName);
}

void TStrings::SaveToStream(TStream* Stream) {
  std::string S = Text();
  if (S.size() > 0x7FFFFFFF) throw EWriteError(SWriteError);
  Stream->WriteBuffer(S.data(), int32_t(S.size()));
}

void TStrings::Move(int32_t CurIndex, int32_t NewIndex) {
  if (CurIndex == NewIndex) return;
  TUpdateGuard Guard(this);
  std::string S = Get(CurIndex);
  TObject* O = GetObject(CurIndex);
  Delete(CurIndex);
  InsertObject(NewIndex, S, O);
}

std::string TStrings::Names(int32_t Index) {
  std::string S = Get(Index);
  size_t P = S.find('=');
  return P == std::string::npos ? std::string() : S.substr(0, P);
}

std::string TStrings::Values(const std::string& Name) {
  int32_t I = IndexOfName(Name);
  return I < 0 ? std::string() : ValueFromIndex(I);
}

// An empty value removes the entry, so this method never stores "Name=" with nothing behind it.
// Otherwise the first entry of that name is replaced, or a new one is added.
void TStrings::SetValues(const std::string& Name, const std::string& Value) {
  int32_t I = IndexOfName(Name);
  if (!Value.empty()) {
    if (I < 0)
      Add(Name + "=" + Value);
    else
      Put(I, Name + "=" + Value);
  } else if (I >= 0) {
    Delete(I);
  }
}

std::string TStrings::ValueFromIndex(int32_t Index) {
  std::string S = Get(Index);
  size_t P = S.find('=');
  return P == std::string::npos ? std::string() : S.substr(P + 1);
}

// Each entry is followed by a line break, the last one included; SetText does not turn that final
// break into an extra empty entry.
std::string TStrings::Text() {
  std::string Result;
  for (int32_t I = 0; I < GetCount(); ++I) {
    Result += Get(I);
    Result += sLineBreak;
  }
  return Result;
}

void TStrings::SetText(const std::string& Value) {
  TUpdateGuard Guard(this);
  Clear();
  size_t P = 0, N = Value.size();
  while (P < N) {
    size_t Start = P;
    while (P < N && Value[P] != '\r' && Value[P] != '\n') ++P;
    Add(Value.substr(Start, P - Start));
    // CR, LF and the pair CR LF each end one line, so CR must be tested first. "a", CR LF, CR LF,
    // "b" gives three entries, the middle one empty.
    if (P < N && Value[P] == '\r') ++P;
    if (P < N && Value[P] == '\n') ++P;
  }
}

std::string TStrings::CommaText() {
  int32_t N = GetCount();
  // A single empty string is written as two quotes, because an empty result already stands for an
  // empty list.
  if (N == 1 && Get(0).empty()) return "\"\"";
  std::string Result;
  for (int32_t I = 0; I < N; ++I) {
    std::string S = Get(I);
    bool Quote = false;
    for (unsigned char C : S)
      if (C <= ' ' || C == '"' || C == ',') {
        Quote = true;
        break;
      }
    if (I > 0) Result += ',';
    if (Quote) {
      Result += '"';
      for (char C : S) {
        // A quote inside the entry is doubled: a"b becomes "a""b".
        if (C == '"') Result += '"';
        Result += C;
      }
      Result += '"';
    } else {
      Result += S;
    }
  }
  return Result;
}

// Entries are separated by a comma, by blanks or by both. The text "x ""y""",c d gives three
// entries: x "y", then c, then d.
void TStrings::SetCommaText(const std::string& Value) {
  TUpdateGuard Guard(this);
  Clear();
  size_t P = 0, N = Value.size();
  auto IsBlank = [&](size_t I) { return I < N && (unsigned char)Value[I] >= 1 && (unsigned char)Value[I] <= ' '; };
  while (IsBlank(P)) ++P;
  while (P < N) {
    std::string S;
    if (Value[P] == '"') {
      ++P;
      while (P < N) {
        if (Value[P] == '"') {
          // Two quotes in a row stand for one literal quote; a single one closes the entry. If the
          // closing quote is absent, the entry runs to the end of the text.
          if (P + 1 < N && Value[P + 1] == '"') {
            S += '"';
            P += 2;
            continue;
          }
          ++P;
          break;
        }
        S += Value[P++];
      }
    } else {
      size_t Start = P;
      while (P < N && (unsigned char)Value[P] > ' ' && Value[P] != ',') ++P;
      S = Value.substr(Start, P - Start);
    }
    Add(S);
    while (IsBlank(P)) ++P;
    if (P < N && Value[P] == ',') {
      // Consumes one comma and the blanks behind it. A second comma is left for the next round,
      // where it yields an empty entry: a,,b gives three.
      do ++P;
      while (IsBlank(P));
    }
  }
}

TObject* TStrings::GetObject(int32_t) { return nullptr; }

// Replaces by deleting and reinserting, so the attached object must be fetched first or it would
// be lost with the old entry.
void TStrings::Put(int32_t Index, const std::string& S) {
  TObject* O = GetObject(Index);
  Delete(Index);
  InsertObject(Index, S, O);
}

void TStrings::PutObject(int32_t, TObject*) {}

void TStrings::SetUpdateState(bool) {}

int32_t TStrings::CompareStrings(const std::string& S1, const std::string& S2) { return AnsiCompareText(S1, S2); }

// ---------------------------------------------------------------------------------
// TStringList

TStringList::~TStringList() {
  OnChange.Clear();
  OnChanging.Clear();
}

void TStringList::CheckIndex(int32_t Index) {
  if (Index < 0 || Index >= int32_t(FItems.size())) Error(SListIndexError, Index);
}

int32_t TStringList::Add(const std::string& S) { return AddObject(S, nullptr); }

// In a sorted list Find chooses the position, otherwise the entry goes to the end. InsertItem is
// called directly because InsertObject refuses sorted lists.
int32_t TStringList::AddObject(const std::string& S, TObject* AObject) {
  int32_t Result = 0;
  if (!FSorted) {
    Result = int32_t(FItems.size());
  } else if (Find(S, Result)) {
    switch (FDuplicates) {
      // The index of the existing entry is returned, and AObject is not stored.
      case dupIgnore: return Result;
      // Error throws, so control never runs on into dupAccept.
      case dupError: Error(SDuplicateString, 0);
      case dupAccept: break;
    }
  }
  InsertItem(Result, S, AObject);
  return Result;
}

// Fires only outside an update bracket; inside one, SetUpdateState reports once for the whole
// group of edits.
void TStringList::Changed() {
  if (UpdateCount() == 0 && OnChange) OnChange(this);
}

void TStringList::Changing() {
  if (UpdateCount() == 0 && OnChanging) OnChanging(this);
}

void TStringList::Clear() {
  // Clearing an empty list raises no events.
  if (FItems.empty()) return;
  Changing();
  FItems.clear();
  FItems.shrink_to_fit();
  Changed();
}

void TStringList::Delete(int32_t Index) {
  CheckIndex(Index);
  Changing();
  FItems.erase(FItems.begin() + Index);
  Changed();
}

void TStringList::Exchange(int32_t Index1, int32_t Index2) {
  CheckIndex(Index1);
  CheckIndex(Index2);
  Changing();
  std::swap(FItems[size_t(Index1)], FItems[size_t(Index2)]);
  Changed();
}

// Needs a list ordered by CompareStrings. Index is set even when nothing matches, and is then the
// place to insert S.
bool TStringList::Find(const std::string& S, int32_t& Index) {
  // The first entry not below S; with duplicates that is the first of them.
  int32_t L = 0, H = int32_t(FItems.size()) - 1;
  bool Result = false;
  while (L <= H) {
    int32_t I = L + (H - L) / 2;
    int32_t C = CompareStrings(FItems[size_t(I)].FString, S);
    if (C < 0) {
      L = I + 1;
    } else {
      // The search goes on to the left after a match. For "b" in a, b, b, c it hits index 1, tries
      // index 0 and ends with Index 1.
      H = I - 1;
      if (C == 0) Result = true;
    }
  }
  Index = L;
  return Result;
}

int32_t TStringList::IndexOf(const std::string& S) {
  if (!FSorted) return inherited::IndexOf(S);
  int32_t Result;
  return Find(S, Result) ? Result : -1;
}

void TStringList::Insert(int32_t Index, const std::string& S) { InsertObject(Index, S, nullptr); }

void TStringList::InsertObject(int32_t Index, const std::string& S, TObject* AObject) {
  // A position chosen by the caller could break the order that Find depends on.
  if (FSorted) Error(SSortedListError, 0);
  if (Index < 0 || Index > int32_t(FItems.size())) Error(SListIndexError, Index);
  InsertItem(Index, S, AObject);
}

void TStringList::InsertItem(int32_t Index, const std::string& S, TObject* AObject) {
  Changing();
  FItems.insert(FItems.begin() + Index, TStringItem{S, AObject});
  Changed();
}

std::string TStringList::Get(int32_t Index) {
  CheckIndex(Index);
  return FItems[size_t(Index)].FString;
}

void TStringList::DoSetCapacity(int32_t NewCapacity) {
  if (NewCapacity < int32_t(FItems.size())) Error(SListCapacityError, NewCapacity);
  // reserve never shrinks, so a smaller capacity that still holds all entries has no effect.
  FItems.reserve(size_t(NewCapacity));
}

TObject* TStringList::GetObject(int32_t Index) {
  CheckIndex(Index);
  return FItems[size_t(Index)].FObject;
}

void TStringList::Put(int32_t Index, const std::string& S) {
  if (FSorted) Error(SSortedListError, 0);
  CheckIndex(Index);
  Changing();
  FItems[size_t(Index)].FString = S;
  Changed();
}

void TStringList::PutObject(int32_t Index, TObject* AObject) {
  CheckIndex(Index);
  Changing();
  FItems[size_t(Index)].FObject = AObject;
  Changed();
}

// Called for the outermost bracket only, while UpdateCount() is 0, so one OnChanging and one
// OnChange surround all the edits in between.
void TStringList::SetUpdateState(bool Updating) {
  if (Updating)
    Changing();
  else
    Changed();
}

// Find and the inherited searches compare through this method, so they follow the case setting.
int32_t TStringList::CompareStrings(const std::string& S1, const std::string& S2) {
  return FCaseSensitive ? AnsiCompareStr(S1, S2) : AnsiCompareText(S1, S2);
}

namespace {
int32_t CompareListStrings(TStringList* List, int32_t Index1, int32_t Index2) {
  return AnsiCompareText(List->Strings(Index1), List->Strings(Index2));
}
int32_t CompareListStringsCase(TStringList* List, int32_t Index1, int32_t Index2) {
  return AnsiCompareStr(List->Strings(Index1), List->Strings(Index2));
}
}  // namespace

void TStringList::SortRange(TStringListSortCompare Compare) {
  // A heap sort in place: the comparison sees the list's own indexes, and no answer
  // of it can lead outside the list.
  int32_t N = int32_t(FItems.size());
  if (N < 2) return;
  Changing();
  auto SiftDown = [&](int32_t Root, int32_t End) {
    for (;;) {
      int32_t Child = 2 * Root + 1;
      if (Child >= End) return;
      // Picks the larger of the two children, so that the parent is compared with the one that may
      // have to move up.
      if (Child + 1 < End && Compare(this, Child, Child + 1) < 0) ++Child;
      if (Compare(this, Root, Child) >= 0) return;
      std::swap(FItems[size_t(Root)], FItems[size_t(Child)]);
      Root = Child;
    }
  };
  // Builds the heap from the last entry that has a child; with 5 entries that is index 1. The
  // largest entry ends up at index 0.
  for (int32_t I = N / 2 - 1; I >= 0; --I) SiftDown(I, N);
  for (int32_t End = N - 1; End > 0; --End) {
    // Moves the largest remaining entry behind the shrinking heap. Equal entries may change their
    // relative order.
    std::swap(FItems[0], FItems[size_t(End)]);
    SiftDown(0, End);
  }
  Changed();
}

void TStringList::Sort() {
  // A sorted list is already in order, so nothing is done.
  if (!FSorted) SortRange(FCaseSensitive ? CompareListStringsCase : CompareListStrings);
}

void TStringList::CustomSort(TStringListSortCompare Compare) {
  if (!FSorted && Compare) SortRange(Compare);
}

void TStringList::SetSorted(bool Value) {
  if (FSorted == Value) return;
  // Sorting comes before the flag is set, because Sort does nothing once FSorted is true.
  // Switching the flag off leaves the entries where they are.
  if (Value) Sort();
  FSorted = Value;
}

void TStringList::SetCaseSensitive(bool Value) {
  if (FCaseSensitive == Value) return;
  // The new setting must be in place first, as it selects the comparison below. SortRange is
  // called directly because Sort skips sorted lists.
  FCaseSensitive = Value;
  // A sorted list is kept in the order its searches assume.
  if (FSorted) SortRange(FCaseSensitive ? CompareListStringsCase : CompareListStrings);
}
