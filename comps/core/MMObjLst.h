#pragma once
// The component set's list of objects, with change notification and a stream form, so
// that a component can store a list of plain objects with its form under the binary
// property "ObjectContainer". Objects are written by class name and rebuilt through a
// process-wide registry of streamable classes.
#include <cstdint>
#include <vector>

#include "MMObj.h"
#include "rtl/Classes.h"

using TObjectReadProc = void (*)(TObject* Object, TStream* Stream);
using TObjectWriteProc = void (*)(TObject* Object, TStream* Stream);

namespace MMObjLst {
// One streamable class with the procedures that read and write an instance.
class TRegisterRec : public TObject {
  MM_DECLARE_CLASS(TRegisterRec, TObject)
 public:
  TClass ObjectClass = nullptr;
  TObjectReadProc ReadProc = nullptr;
  TObjectWriteProc WriteProc = nullptr;
};
}  // namespace MMObjLst

// Adds a class under its name; a name already present is ignored.
void RegisterObjectClass(TObjectReadProc ReadProc, TObjectWriteProc WriteProc, TClass AClass);
// The entry of the name (cut to 63 characters, case ignored) or nil.
MMObjLst::TRegisterRec* FindRegisterRec(const std::string& Name);
// A new instance of the registered class and its read procedure; an unknown name
// raises EClassNotFound.
TObject* CreateRegisteredObject(const std::string& Name, TObjectReadProc& ReadProc);
TObject* ReadObjectFromStream(TStream* Stream);
void WriteObjectToStream(TObject* Object, TStream* Stream);

class TObjectList : public TMMObject {
  MM_DECLARE_CLASS(TObjectList, TMMObject)
 public:
  TObjectList();
  // Tells nobody: the events are cleared first.
  ~TObjectList() override;

  [[noreturn]] virtual void Error(int32_t Index);
  virtual void Put(int32_t Index, TObject* Item);
  virtual TObject* Get(int32_t Index);
  virtual void FreeItem(TObject* Item);
  virtual void ReadData(TStream* Stream);
  virtual void WriteData(TStream* Stream);
  virtual int32_t Add(TObject* Item);
  virtual void AddList(TObjectList* List);
  virtual void Clear();
  virtual void FreeAll();
  virtual int32_t IndexOf(TObject* Item);
  virtual void Insert(int32_t Index, TObject* Item);
  void Delete(int32_t Index);
  void FreeAndDelete(int32_t Index);
  void Pack();

  int32_t Count() const { return FCount; }
  void SetCount(int32_t NewCount);
  int32_t Capacity() const { return FCapacity; }
  void SetCapacity(int32_t NewCapacity);
  TObject* Items(int32_t Index) { return Get(Index); }
  bool OwnsObjects() const { return FOwnsObjects; }
  void SetOwnsObjects(bool Value) { FOwnsObjects = Value; }

 protected:
  virtual void Grow();
  void DefineProperties(TFiler* Filer) override;
  void CheckIndex(int32_t Index) const;

  bool FOwnsObjects = true;
  std::vector<TObject*> FItems;  // sized to the capacity
  int16_t FCount = 0;
  int16_t FCapacity = 0;
};
