/*
 * Keeps a growable array of object pointers whose changes are announced through the TMMObject
 * events, and stores such a list in a stream. Writing puts each object out as its class name
 * followed by whatever its registered write procedure adds; reading looks the name up in the
 * registry, creates an instance and hands it to the matching read procedure. A class must
 * therefore be registered before a list holding it is written or read. Whether the list frees its
 * objects depends on the ownership flag, which travels with the stored data.
 */
#include "MMObjLst.h"

#include <map>
#include <memory>

MM_IMPLEMENT_CLASS(MMObjLst::TRegisterRec)
MM_IMPLEMENT_CLASS(TObjectList)

namespace {

// Registration, lookup and writing share this limit, so a longer class name still finds its entry,
// and its length fits the single length byte in the stream.
constexpr size_t kMaxClassName = 63;

// Orders names with ASCII letters folded to upper case; other bytes compare by unsigned value.
// When one name is the start of the other the shorter sorts first, so "ab" comes before "ABC",
// while "abc" and "ABC" count as the same key.
struct TNoCaseLess {
  bool operator()(const std::string& a, const std::string& b) const {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
      unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
      if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
      if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
      if (x != y) return x < y;
    }
    return a.size() < b.size();
  }
};

// The registry lives from start-up to shut-down; its entries go with it.
std::map<std::string, std::unique_ptr<MMObjLst::TRegisterRec, TObjectDeleter>, TNoCaseLess>& Registry() {
  // Built on the first call, so static initialisers of other units can register classes whatever
  // the order of initialisation.
  static std::map<std::string, std::unique_ptr<MMObjLst::TRegisterRec, TObjectDeleter>, TNoCaseLess> registry;
  return registry;
}

std::string CutName(const std::string& Name) { return Name.substr(0, kMaxClassName); }

}  // namespace

// The first registration of a name wins. Names that agree in their first 63 characters, ignoring
// case, count as the same. Either procedure may be null; reading or writing then handles the class
// name only.
void RegisterObjectClass(TObjectReadProc ReadProc, TObjectWriteProc WriteProc, TClass AClass) {
  if (!AClass) return;
  auto& r = Registry();
  const std::string name = CutName(AClass->ClassName());
  if (r.count(name)) return;
  std::unique_ptr<MMObjLst::TRegisterRec, TObjectDeleter> rec(new MMObjLst::TRegisterRec);
  rec->ObjectClass = AClass;
  rec->ReadProc = ReadProc;
  rec->WriteProc = WriteProc;
  r.emplace(name, std::move(rec));
}

MMObjLst::TRegisterRec* FindRegisterRec(const std::string& Name) {
  auto& r = Registry();
  auto it = r.find(CutName(Name));
  return it == r.end() ? nullptr : it->second.get();
}

TObject* CreateRegisteredObject(const std::string& Name, TObjectReadProc& ReadProc) {
  MMObjLst::TRegisterRec* rec = FindRegisterRec(Name);
  if (!rec) throw EClassNotFound("Class <%s> not registered", Name);
  ReadProc = rec->ReadProc;
  // A clean default-constructed instance: the read procedure sets every field.
  return rec->ObjectClass->Create(nullptr);
}

// Expects a length byte, that many name characters without a terminator, then the data of the
// class's read procedure. The caller owns the result.
TObject* ReadObjectFromStream(TStream* Stream) {
  const uint8_t length = Stream->ReadByte();
  std::string name(length, '\0');
  if (length) Stream->ReadBuffer(name.data(), length);
  TObjectReadProc read = nullptr;
  TObject* object = CreateRegisteredObject(name, read);
  try {
    if (read) read(object, Stream);
  } catch (...) {
    // A half-read object has no owner yet, so it is freed here before the error goes on.
    object->Free();
    throw;
  }
  return object;
}

void WriteObjectToStream(TObject* Object, TStream* Stream) {
  if (!Object) throw EClassNotFound("Nil Source Class!");
  const std::string name = CutName(Object->ClassName());
  // The lookup comes before the first write, so an unregistered class raises without leaving a
  // partial entry in the stream.
  MMObjLst::TRegisterRec* rec = FindRegisterRec(name);
  if (!rec) throw EClassNotFound("Source Class <%s> not registered", name);
  Stream->WriteByte(uint8_t(name.size()));
  Stream->WriteBuffer(name.data(), int32_t(name.size()));
  if (rec->WriteProc) rec->WriteProc(Object, Stream);
}

TObjectList::TObjectList() = default;

TObjectList::~TObjectList() {
  OnChange.Clear();
  OnChanging.Clear();
  FreeAll();
  Clear();
}

void TObjectList::Error(int32_t Index) { throw EListError("List index out of bounds (%d)", Index); }

// Error is virtual and not const, hence the cast.
void TObjectList::CheckIndex(int32_t Index) const {
  if (Index < 0 || Index >= FCount) const_cast<TObjectList*>(this)->Error(Index);
}

// From an empty list the capacity goes 4, 8, 16, 32, 48 and then on in steps of 16.
void TObjectList::Grow() {
  int32_t delta = FCapacity > 8 ? 16 : FCapacity > 4 ? 8 : 4;
  SetCapacity(FCapacity + delta);
}

// Only replaces the pointer: the previous object is not freed and no event fires.
void TObjectList::Put(int32_t Index, TObject* Item) {
  CheckIndex(Index);
  FItems[size_t(Index)] = Item;
}

TObject* TObjectList::Get(int32_t Index) {
  CheckIndex(Index);
  return FItems[size_t(Index)];
}

void TObjectList::FreeItem(TObject* Item) {
  if (FOwnsObjects && Item) Item->Free();
}

int32_t TObjectList::Add(TObject* Item) {
  const int32_t index = FCount;
  Insert(FCount, Item);
  return index;
}

void TObjectList::AddList(TObjectList* List) {
  if (!List) return;
  // The bracket turns the events of the single Add calls into one pair; the catch closes it too,
  // or the list would stay silent for good.
  BeginUpdate();
  try {
    for (int32_t i = 0; i < List->Count(); ++i) Add(List->Get(i));
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TObjectList::Insert(int32_t Index, TObject* Item) {
  if (Index < 0 || Index > FCount) Error(Index);
  // The count is 16-bit: a full list cannot take one more.
  if (FCount == INT16_MAX) Error(Index);
  Changing();
  if (FCount == FCapacity) Grow();
  // Moves from the end down, so no pointer is overwritten before it is copied. Inserting at 1 into
  // three items copies slot 2 to 3, then 1 to 2.
  for (int32_t i = FCount; i > Index; --i) FItems[size_t(i)] = FItems[size_t(i - 1)];
  FItems[size_t(Index)] = Item;
  ++FCount;
  Changed();
}

// Takes the slot out without freeing the object; FreeAndDelete does both.
void TObjectList::Delete(int32_t Index) {
  CheckIndex(Index);
  Changing();
  for (int32_t i = Index; i < FCount - 1; ++i) FItems[size_t(i)] = FItems[size_t(i + 1)];
  --FCount;
  FItems[size_t(FCount)] = nullptr;
  Changed();
}

void TObjectList::FreeAndDelete(int32_t Index) {
  CheckIndex(Index);
  FreeItem(FItems[size_t(Index)]);
  Delete(Index);
}

void TObjectList::FreeAll() {
  for (int32_t i = 0; i < FCount; ++i) FreeItem(FItems[size_t(i)]);
  Clear();
}

// Drops the pointers and the storage but frees no object; FreeAll does that first when the list
// owns them.
void TObjectList::Clear() {
  // An empty list tells nobody, even when it still holds places.
  if (FCount == 0) return;
  Changing();
  FCount = 0;
  FCapacity = 0;
  FItems.clear();
  FItems.shrink_to_fit();
  Changed();
}

int32_t TObjectList::IndexOf(TObject* Item) {
  for (int32_t i = 0; i < FCount; ++i)
    if (FItems[size_t(i)] == Item) return i;
  return -1;
}

// Runs backwards because Delete moves the later items down; going forwards would skip the second
// of two adjacent nil slots.
void TObjectList::Pack() {
  for (int32_t i = FCount - 1; i >= 0; --i)
    if (!FItems[size_t(i)]) Delete(i);
}

void TObjectList::SetCapacity(int32_t NewCapacity) {
  if (NewCapacity == FCapacity) return;
  if (NewCapacity < FCount || NewCapacity > INT16_MAX) Error(NewCapacity);
  FItems.resize(size_t(NewCapacity), nullptr);
  FCapacity = int16_t(NewCapacity);
}

// Grown slots are nil. Objects cut off by a smaller count are not freed, the capacity stays, and
// no event fires.
void TObjectList::SetCount(int32_t NewCount) {
  if (NewCount < 0 || NewCount > INT16_MAX) Error(NewCount);
  if (NewCount > FCapacity) SetCapacity(NewCount);
  for (int32_t i = FCount; i < NewCount; ++i) FItems[size_t(i)] = nullptr;
  for (int32_t i = NewCount; i < FCount; ++i) FItems[size_t(i)] = nullptr;
  FCount = int16_t(NewCount);
}

void TObjectList::DefineProperties(TFiler* Filer) {
  inherited::DefineProperties(Filer);
  // The last argument says whether there is data, so an empty list stores nothing.
  Filer->DefineBinaryProperty("ObjectContainer", TStreamProc(this, &TObjectList::ReadData),
                              TStreamProc(this, &TObjectList::WriteData), FCount > 0);
}

void TObjectList::WriteData(TStream* Stream) {
  // The four bytes are the three letters and the terminating zero, which ReadData checks as well.
  // A nil slot makes WriteObjectToStream raise.
  Stream->WriteBuffer("OBJ", 4);
  Stream->WriteByte(FOwnsObjects ? 1 : 0);
  Stream->WriteWord(uint16_t(FCount));
  for (int32_t i = 0; i < FCount; ++i) WriteObjectToStream(FItems[size_t(i)], Stream);
}

void TObjectList::ReadData(TStream* Stream) {
  BeginUpdate();
  try {
    char magic[4];
    Stream->ReadBuffer(magic, 4);
    if (magic[0] != 'O' || magic[1] != 'B' || magic[2] != 'J' || magic[3] != 0)
      throw EStreamError("Invalid Object stream");
    // The old items go only after the header has matched, and before the flag is read, so they are
    // freed under the ownership they were kept with.
    FreeAll();
    FOwnsObjects = Stream->ReadByte() != 0;
    const int32_t n = int16_t(Stream->ReadWord());
    // Makes room once for all the items instead of growing in steps.
    if (n > 0 && FCapacity - FCount < n) SetCapacity(FCount + n);
    for (int32_t i = 0; i < n; ++i) Add(ReadObjectFromStream(Stream));
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}
