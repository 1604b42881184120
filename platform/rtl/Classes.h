#pragma once
// The non-visual class library: lists, string lists, streams, persistent objects,
// components with owners and free notification, the class registry and the property
// stream that stores and restores components.
#include <cstdint>
#include <string>
#include <vector>

#include "base/ComTypes.h"
#include "rtl/Delegate.h"
#include "rtl/LittleEndian.h"
#include "rtl/SysUtils.h"
#include "rtl/System.h"
#include "rtl/TypInfo.h"

class TStream;
class TFiler;
class TReader;
class TWriter;
class TPersistent;
class TComponent;

// ---------------------------------------------------------------------------------
// Exceptions and texts.

MM_DECLARE_EXCEPTION(EListError, Exception);
MM_DECLARE_EXCEPTION(EStringListError, Exception);
MM_DECLARE_EXCEPTION(EComponentError, Exception);
MM_DECLARE_EXCEPTION(EStreamError, Exception);
MM_DECLARE_EXCEPTION(EFCreateError, EStreamError);
MM_DECLARE_EXCEPTION(EFOpenError, EStreamError);
MM_DECLARE_EXCEPTION(EFilerError, EStreamError);
MM_DECLARE_EXCEPTION(EReadError, EFilerError);
MM_DECLARE_EXCEPTION(EWriteError, EFilerError);
MM_DECLARE_EXCEPTION(EClassNotFound, EFilerError);
MM_DECLARE_EXCEPTION(EInvalidImage, EFilerError);
MM_DECLARE_EXCEPTION(EResNotFound, Exception);

inline constexpr const char* SListIndexError = "List index out of bounds (%d)";
inline constexpr const char* SListCapacityError = "List capacity out of bounds (%d)";
inline constexpr const char* SListCountError = "List count out of bounds (%d)";
inline constexpr const char* SSortedListError = "Operation not allowed on sorted string list";
inline constexpr const char* SDuplicateString = "String list does not allow duplicates";
inline constexpr const char* SAssignError = "Cannot assign a %s to a %s";
inline constexpr const char* SReadError = "Stream read error";
inline constexpr const char* SWriteError = "Stream write error";
inline constexpr const char* SFCreateError = "Cannot create file %s";
inline constexpr const char* SFOpenError = "Cannot open file %s";
inline constexpr const char* SMemoryStreamError = "Out of memory while expanding memory stream";
inline constexpr const char* SClassNotFound = "Class %s not found";
inline constexpr const char* SDuplicateClass = "A class named %s already exists";
inline constexpr const char* SInvalidImage = "Invalid stream format";
inline constexpr const char* SInvalidPropertyValue = "Invalid property value";
inline constexpr const char* SDuplicateName = "A component named %s already exists";
inline constexpr const char* SInvalidName = "'%s' is not a valid component name";
inline constexpr const char* SCannotCreateInstance = "Cannot create an instance of %s";

// ---------------------------------------------------------------------------------
// TList: a list of pointer-sized items.

using TListSortCompare = int32_t (*)(void* Item1, void* Item2);
enum TListNotification { lnAdded, lnExtracted, lnDeleted };

// Largest count a list may hold.
inline constexpr int32_t MaxListSize = 0x7FFFFFFF / 16;

class TList : public TObject {
  MM_DECLARE_CLASS(TList, TObject)
 public:
  TList() = default;
  ~TList() override;

  int32_t Add(void* Item);
  virtual void Clear();
  void Delete(int32_t Index);
  // Raises EListError with Msg formatted with Data.
  [[noreturn]] static void Error(const std::string& Msg, intptr_t Data);
  void Exchange(int32_t Index1, int32_t Index2);
  // Grows the capacity when the list is full.
  TList* Expand();
  void* Extract(void* Item);
  void* First() const;
  void* Last() const;
  int32_t IndexOf(void* Item) const;
  void Insert(int32_t Index, void* Item);
  void Move(int32_t CurIndex, int32_t NewIndex);
  int32_t Remove(void* Item);
  // Removes every nil item.
  void Pack();
  void Sort(TListSortCompare Compare);

  int32_t Capacity() const { return int32_t(FCapacity); }
  void SetCapacity(int32_t NewCapacity);
  int32_t Count() const { return FCount; }
  void SetCount(int32_t NewCount);
  void* Items(int32_t Index) const;
  void SetItems(int32_t Index, void* Item);
  void** List() { return FList.get(); }

 protected:
  // Capacity steps: 4 while the capacity is up to 8, 16 up to 64, a quarter beyond.
  virtual void Grow();
  virtual void Notify(void* Ptr, TListNotification Action);

 private:
  std::unique_ptr<void*[]> FList;
  int32_t FCount = 0;
  int32_t FCapacity = 0;
};

// ---------------------------------------------------------------------------------
// TPersistent.

class TPersistent : public TObject {
  MM_DECLARE_CLASS(TPersistent, TObject)
 public:
  TPersistent() = default;
  ~TPersistent() override;
  // Copies Source into this object; the base asks Source's AssignTo, and a nil Source
  // or a pair of classes that does not know each other raises EConvertError.
  virtual void Assign(TPersistent* Source);
  virtual std::string GetNamePath();

 protected:
  virtual void AssignTo(TPersistent* Dest);
  // Defines the properties stored besides the published ones (DefineProperty,
  // DefineBinaryProperty of the filer).
  virtual void DefineProperties(TFiler* Filer);
  virtual TPersistent* GetOwner();
  [[noreturn]] void AssignError(TPersistent* Source);

  friend class TReader;
  friend class TWriter;
};

// ---------------------------------------------------------------------------------
// TStrings and TStringList.

enum TDuplicates { dupIgnore, dupAccept, dupError };

class TStrings : public TPersistent {
  MM_DECLARE_CLASS(TStrings, TPersistent)
 public:
  ~TStrings() override;

  virtual int32_t Add(const std::string& S);
  virtual int32_t AddObject(const std::string& S, TObject* AObject);
  void Append(const std::string& S);
  virtual void AddStrings(TStrings* Strings);
  void Assign(TPersistent* Source) override;
  void BeginUpdate();
  void EndUpdate();
  virtual void Clear() = 0;
  virtual void Delete(int32_t Index) = 0;
  virtual void Exchange(int32_t Index1, int32_t Index2);
  bool Equals(TStrings* Strings);
  virtual int32_t IndexOf(const std::string& S);
  int32_t IndexOfName(const std::string& Name);
  int32_t IndexOfObject(TObject* AObject);
  virtual void Insert(int32_t Index, const std::string& S) = 0;
  void InsertObject(int32_t Index, const std::string& S, TObject* AObject);
  virtual void LoadFromFile(const std::string& FileName);
  virtual void LoadFromStream(TStream* Stream);
  virtual void SaveToFile(const std::string& FileName);
  virtual void SaveToStream(TStream* Stream);
  virtual void Move(int32_t CurIndex, int32_t NewIndex);

  int32_t Count() { return GetCount(); }
  int32_t Capacity() { return GetCapacity(); }
  void SetCapacity(int32_t NewCapacity) { DoSetCapacity(NewCapacity); }
  std::string Strings(int32_t Index) { return Get(Index); }
  void SetStrings(int32_t Index, const std::string& S) { Put(Index, S); }
  TObject* Objects(int32_t Index) { return GetObject(Index); }
  void SetObjects(int32_t Index, TObject* AObject) { PutObject(Index, AObject); }
  // "Name=Value" entries.
  std::string Names(int32_t Index);
  std::string Values(const std::string& Name);
  // An empty Value deletes the entry.
  void SetValues(const std::string& Name, const std::string& Value);
  std::string ValueFromIndex(int32_t Index);
  // Every line followed by sLineBreak; SetText splits at CR, LF and CRLF.
  virtual std::string Text();
  virtual void SetText(const std::string& Value);
  // Comma-separated; entries with blanks, commas or quotes are double-quoted.
  std::string CommaText();
  void SetCommaText(const std::string& Value);

 protected:
  [[noreturn]] void Error(const std::string& Msg, intptr_t Data);
  virtual std::string Get(int32_t Index) = 0;
  virtual int32_t GetCount() = 0;
  virtual int32_t GetCapacity() { return GetCount(); }
  virtual void DoSetCapacity(int32_t) {}
  virtual TObject* GetObject(int32_t Index);
  virtual void Put(int32_t Index, const std::string& S);
  virtual void PutObject(int32_t Index, TObject* AObject);
  // Called with True when the first BeginUpdate opens and False when the last closes.
  virtual void SetUpdateState(bool Updating);
  // How entries compare (IndexOf, IndexOfName); ignores case here.
  virtual int32_t CompareStrings(const std::string& S1, const std::string& S2);
  int32_t UpdateCount() const { return FUpdateCount; }

 private:
  int32_t FUpdateCount = 0;
};

class TStringList;
using TStringListSortCompare = int32_t (*)(TStringList* List, int32_t Index1, int32_t Index2);

class TStringList : public TStrings {
  MM_DECLARE_CLASS(TStringList, TStrings)
 public:
  TStringList() = default;
  ~TStringList() override;

  int32_t Add(const std::string& S) override;
  int32_t AddObject(const std::string& S, TObject* AObject) override;
  void Clear() override;
  void Delete(int32_t Index) override;
  void Exchange(int32_t Index1, int32_t Index2) override;
  // Binary search of a sorted list: True and the index of the first match, or False
  // and the index where S would be inserted.
  virtual bool Find(const std::string& S, int32_t& Index);
  int32_t IndexOf(const std::string& S) override;
  void Insert(int32_t Index, const std::string& S) override;
  void InsertObject(int32_t Index, const std::string& S, TObject* AObject);
  virtual void Sort();
  virtual void CustomSort(TStringListSortCompare Compare);

  TDuplicates Duplicates() const { return FDuplicates; }
  void SetDuplicates(TDuplicates Value) { FDuplicates = Value; }
  bool Sorted() const { return FSorted; }
  void SetSorted(bool Value);
  bool CaseSensitive() const { return FCaseSensitive; }
  void SetCaseSensitive(bool Value);

  TNotifyEvent OnChange;
  TNotifyEvent OnChanging;

 protected:
  virtual void Changed();
  virtual void Changing();
  std::string Get(int32_t Index) override;
  int32_t GetCount() override { return int32_t(FItems.size()); }
  int32_t GetCapacity() override { return int32_t(FItems.capacity()); }
  void DoSetCapacity(int32_t NewCapacity) override;
  TObject* GetObject(int32_t Index) override;
  void Put(int32_t Index, const std::string& S) override;
  void PutObject(int32_t Index, TObject* AObject) override;
  void SetUpdateState(bool Updating) override;
  int32_t CompareStrings(const std::string& S1, const std::string& S2) override;
  virtual void InsertItem(int32_t Index, const std::string& S, TObject* AObject);

 private:
  struct TStringItem {
    std::string FString;
    TObject* FObject = nullptr;
  };
  void CheckIndex(int32_t Index);
  void SortRange(TStringListSortCompare Compare);

  std::vector<TStringItem> FItems;
  TDuplicates FDuplicates = dupIgnore;
  bool FSorted = false;
  bool FCaseSensitive = false;
};

// ---------------------------------------------------------------------------------
// Streams. Positions and sizes are 64-bit.

// Origins of Seek.
inline constexpr int32_t soFromBeginning = 0;
inline constexpr int32_t soFromCurrent = 1;
inline constexpr int32_t soFromEnd = 2;
enum TSeekOrigin : int32_t { soBeginning = 0, soCurrent = 1, soEnd = 2 };

// The mode of TFileStream that creates (or empties) the file; the others are fmOpen*
// and fmShare* of rtl/SysUtils.h.
inline constexpr uint32_t fmCreate = 0xFFFF;

class TStream : public TObject {
  MM_DECLARE_CLASS(TStream, TObject)
 public:
  ~TStream() override;

  // Up to Count bytes; the number moved (0 at the end).
  virtual int32_t Read(void* Buffer, int32_t Count) = 0;
  virtual int32_t Write(const void* Buffer, int32_t Count) = 0;
  // The new position, -1 on failure. Origin is soFromBeginning, soFromCurrent or soFromEnd.
  virtual int64_t Seek(int64_t Offset, int32_t Origin) = 0;
  // Exactly Count bytes, else EReadError / EWriteError.
  void ReadBuffer(void* Buffer, int32_t Count);
  void WriteBuffer(const void* Buffer, int32_t Count);
  // Count bytes from Source's position; Count 0 copies the whole of Source from its
  // start. Returns the number copied; a short source raises EReadError.
  int64_t CopyFrom(TStream* Source, int64_t Count);

  int64_t Position() { return Seek(0, soFromCurrent); }
  void SetPosition(int64_t Pos) { Seek(Pos, soFromBeginning); }
  virtual int64_t Size();
  virtual void SetSize(int64_t NewSize);

  // Little-endian values; a short read raises EReadError.
  uint8_t ReadByte();
  uint16_t ReadWord();
  uint32_t ReadDWord();
  uint64_t ReadQWord();
  int8_t ReadShortInt() { return int8_t(ReadByte()); }
  int16_t ReadSmallInt() { return int16_t(ReadWord()); }
  int32_t ReadLongint() { return int32_t(ReadDWord()); }
  int64_t ReadInt64() { return int64_t(ReadQWord()); }
  void WriteByte(uint8_t Value);
  void WriteWord(uint16_t Value);
  void WriteDWord(uint32_t Value);
  void WriteQWord(uint64_t Value);
  void WriteShortInt(int8_t Value) { WriteByte(uint8_t(Value)); }
  void WriteSmallInt(int16_t Value) { WriteWord(uint16_t(Value)); }
  void WriteLongint(int32_t Value) { WriteDWord(uint32_t(Value)); }
  void WriteInt64(int64_t Value) { WriteQWord(uint64_t(Value)); }

  // The property stream: the component with its published and defined properties and,
  // for a root, the components it owns. ReadComponent with nil creates the root from
  // its registered class name.
  void WriteComponent(TComponent* Instance);
  TComponent* ReadComponent(TComponent* Instance);
};

// A stream over a file handle of rtl/SysUtils.h, which it does not close.
class THandleStream : public TStream {
  MM_DECLARE_CLASS(THandleStream, TStream)
 public:
  explicit THandleStream(int32_t AHandle) : FHandle(AHandle) {}
  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;
  int64_t Seek(int64_t Offset, int32_t Origin) override;
  void SetSize(int64_t NewSize) override;
  int32_t Handle() const { return FHandle; }

 protected:
  int32_t FHandle;
};

// A file opened by name (fmCreate, or fmOpen* | fmShare*); closed with the stream.
// Failure raises EFCreateError or EFOpenError with the name.
class TFileStream : public THandleStream {
  MM_DECLARE_CLASS(TFileStream, THandleStream)
 public:
  TFileStream(const std::string& FileName, uint32_t Mode);
  ~TFileStream() override;
  const std::string& FileName() const { return FFileName; }

 private:
  std::string FFileName;
};

// A stream over a block of memory.
class TCustomMemoryStream : public TStream {
  MM_DECLARE_CLASS(TCustomMemoryStream, TStream)
 public:
  int32_t Read(void* Buffer, int32_t Count) override;
  int64_t Seek(int64_t Offset, int32_t Origin) override;
  void SaveToStream(TStream* Stream);
  void SaveToFile(const std::string& FileName);
  void* Memory() const { return FMemory; }
  int64_t Size() override { return FSize; }

 protected:
  // Points the stream at a block it does not own.
  void SetPointer(void* Ptr, int64_t Size);

  void* FMemory = nullptr;
  int64_t FSize = 0;
  int64_t FPosition = 0;
};

// A growable block of memory owned by the stream.
class TMemoryStream : public TCustomMemoryStream {
  MM_DECLARE_CLASS(TMemoryStream, TCustomMemoryStream)
 public:
  TMemoryStream() = default;
  ~TMemoryStream() override;
  void Clear();
  void LoadFromStream(TStream* Stream);
  void LoadFromFile(const std::string& FileName);
  void SetSize(int64_t NewSize) override;
  int32_t Write(const void* Buffer, int32_t Count) override;
  int64_t Capacity() const { return FCapacity; }

 protected:
  // Sets the capacity; the default rounds up to 8 KB steps. Raises EStreamError when
  // the memory cannot be had.
  virtual void SetCapacity(int64_t NewCapacity);

 private:
  int64_t FCapacity = 0;
};

// A stream over a string of bytes.
class TStringStream : public TStream {
  MM_DECLARE_CLASS(TStringStream, TStream)
 public:
  explicit TStringStream(const std::string& AString = "") : FDataString(AString) {}
  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;
  int64_t Seek(int64_t Offset, int32_t Origin) override;
  void SetSize(int64_t NewSize) override;
  // Up to Count bytes from the position.
  std::string ReadString(int32_t Count);
  void WriteString(const std::string& AString);
  const std::string& DataString() const { return FDataString; }

 private:
  std::string FDataString;
  int64_t FPosition = 0;
};

// Whether a stream adapter frees its stream with itself.
enum TStreamOwnership { soReference, soOwned };

// A stream seen through the byte-stream interface (IStream), for code that hands a
// stream to a component of the platform. Reference counted: the last Release frees it.
class TStreamAdapter : public TInterfacedObject, public IStream {
  MM_DECLARE_CLASS(TStreamAdapter, TInterfacedObject)
 public:
  explicit TStreamAdapter(TStream* Stream, TStreamOwnership Ownership = soReference);
  ~TStreamAdapter() override;

  HRESULT QueryInterface(REFIID Riid, void** Object) override;
  ULONG AddRef() override { return _AddRef(); }
  ULONG Release() override { return _Release(); }
  HRESULT Read(void* Buffer, ULONG Count, ULONG* Read) override;
  HRESULT Write(const void* Buffer, ULONG Count, ULONG* Written) override;
  HRESULT Seek(LARGE_INTEGER Move, DWORD Origin, ULARGE_INTEGER* NewPosition) override;
  HRESULT SetSize(ULARGE_INTEGER NewSize) override;
  HRESULT CopyTo(IStream* Target, ULARGE_INTEGER Count, ULARGE_INTEGER* Read, ULARGE_INTEGER* Written) override;
  // Nothing is buffered: S_OK.
  HRESULT Commit(DWORD Flags) override;
  HRESULT Revert() override;
  HRESULT LockRegion(ULARGE_INTEGER Offset, ULARGE_INTEGER Count, DWORD LockType) override;
  HRESULT UnlockRegion(ULARGE_INTEGER Offset, ULARGE_INTEGER Count, DWORD LockType) override;
  // The type and size; no name.
  HRESULT Stat(STATSTG* Stat, DWORD Flags) override;
  HRESULT Clone(IStream** Stream) override;

  TStream* Stream() const { return FStream; }
  TStreamOwnership StreamOwnership() const { return FOwnership; }
  void SetStreamOwnership(TStreamOwnership Value) { FOwnership = Value; }

 private:
  TStream* FStream;
  TStreamOwnership FOwnership;
};

// ---------------------------------------------------------------------------------
// Components.

enum TOperation { opInsert, opRemove };

enum TComponentStateItem {
  csLoading,
  csReading,
  csWriting,
  csDestroying,
  csDesigning,
  csAncestor,
  csUpdating,
  csFixups,
  csFreeNotification,
  csInline,
  csDesignInstance
};
using TComponentState = TSet<TComponentStateItem>;

using TGetChildProc = TDelegate<void(TComponent* Child)>;

class TComponent : public TPersistent {
  MM_DECLARE_CLASS(TComponent, TPersistent)
 public:
  // Joins AOwner's components (nil: no owner); the owner frees it.
  explicit TComponent(TComponent* AOwner);
  // Notifies every component that asked (and the owner's components) of the removal,
  // frees the owned components, and leaves the owner.
  ~TComponent() override;
  void BeforeDestruction() override;

  // Frees the owned components, the last first.
  void DestroyComponents();
  // Marks this component and its owned ones as being destroyed.
  void Destroying();
  // The owned component of that name (ignoring case), nil when none.
  TComponent* FindComponent(const std::string& AName);
  // AComponent is told (Notification with opRemove) when this component goes away;
  // this component is told in turn when AComponent goes first. Components of one owner
  // hear of each other through the owner and need no entry.
  void FreeNotification(TComponent* AComponent);
  void RemoveFreeNotification(TComponent* AComponent);
  void InsertComponent(TComponent* AComponent);
  void RemoveComponent(TComponent* AComponent);
  std::string GetNamePath() override;

  TComponent* Owner() const { return FOwner; }
  TComponent* Components(int32_t Index) const;
  int32_t ComponentCount() const { return int32_t(FComponents.size()); }
  int32_t ComponentIndex() const;
  void SetComponentIndex(int32_t Value);
  TComponentState ComponentState() const { return FComponentState; }
  const std::string& Name() const { return FName; }
  // Checks the name (an identifier, or empty) and its uniqueness among the owner's
  // components; raises EComponentError.
  virtual void SetName(const std::string& NewName);
  intptr_t Tag() const { return FTag; }
  void SetTag(intptr_t Value) { FTag = Value; }

 protected:
  // Runs once every property of a read has been set.
  virtual void Loaded();
  // AComponent was inserted into or is being removed from this component's owner, or
  // is being removed while this component asked for free notification. The base passes
  // the notice on to the owned components. A component being removed is already
  // partly destroyed: use it for identity only.
  virtual void Notification(TComponent* AComponent, TOperation Operation);
  virtual void SetDesigning(bool Value, bool SetChildren = true);
  virtual void ReadState(TReader* Reader);
  virtual void WriteState(TWriter* Writer);
  // The components stored with this one when it is the root of a write: the base gives
  // those it owns.
  virtual void GetChildren(TGetChildProc Proc, TComponent* Root);
  virtual void ValidateRename(TComponent* AComponent, const std::string& CurName, const std::string& NewName);
  virtual void ValidateInsert(TComponent* AComponent);
  virtual void ValidateRemove(TComponent* AComponent);
  void ChangeName(const std::string& NewName);
  TPersistent* GetOwner() override;
  // Tells every component linked by free notification that this one goes, as the
  // destructor does; for a component that must outlive its Free for a while.
  void NotifyFreeing();

  TComponentState FComponentState;

 private:
  void Insert(TComponent* AComponent);
  void Remove(TComponent* AComponent);
  void RemoveNotification(TComponent* AComponent);

  TComponent* FOwner = nullptr;
  std::string FName;
  intptr_t FTag = 0;
  std::vector<TComponent*> FComponents;
  std::vector<TComponent*> FFreeNotifies;

  friend class TReader;
  friend class TWriter;
};

// ---------------------------------------------------------------------------------
// Class registry: classes known by name to the property stream and to FindClass.

// Registering a class twice is allowed; another class of the same name raises EFilerError.
void RegisterClass(TClass AClass);
void RegisterClasses(std::initializer_list<TClass> AClasses);
void UnRegisterClass(TClass AClass);
// Ignoring case; nil when unknown.
TClass GetClass(const std::string& AClassName);
// Raises EClassNotFound "Class %s not found" when unknown.
TClass FindClass(const std::string& ClassName);

// ---------------------------------------------------------------------------------
// Integer idents: names that integer values of a type may be stored under.

using TIdentToInt = bool (*)(const std::string& Ident, int32_t& Int);
using TIntToIdent = bool (*)(int32_t Int, std::string& Ident);

struct TIdentMapEntry {
  int32_t Value;
  const char* Name;
};

// Lookups over a table; names are compared without regard to case.
bool IdentToInt(const std::string& Ident, int32_t& Int, const TIdentMapEntry* Map, size_t Count);
bool IntToIdent(int32_t Int, std::string& Ident, const TIdentMapEntry* Map, size_t Count);
template <size_t N>
bool IdentToInt(const std::string& Ident, int32_t& Int, const TIdentMapEntry (&Map)[N]) {
  return IdentToInt(Ident, Int, Map, N);
}
template <size_t N>
bool IntToIdent(int32_t Int, std::string& Ident, const TIdentMapEntry (&Map)[N]) {
  return IntToIdent(Int, Ident, Map, N);
}

// The converters of an integer type, keyed by the type's name (the TypeName of its
// properties, e.g. "TMMDeviceId"). The key ignores case.
void RegisterIntegerConsts(const std::string& IntegerType, TIdentToInt IdentToIntFn, TIntToIdent IntToIdentFn);
void UnRegisterIntegerConsts(const std::string& IntegerType);
TIdentToInt FindIdentToInt(const std::string& IntegerType);
TIntToIdent FindIntToIdent(const std::string& IntegerType);

// ---------------------------------------------------------------------------------
// The property stream.
//
// Layout (all numbers little-endian; a "string" is a 32-bit byte count and UTF-8 bytes):
//   stream     = "MMF1" component
//   component  = string ClassName, string Name, property* , string "" (end of
//                properties), component* (only for the root: the children it stores),
//                string "" (end of children)
//   property   = string Name, value          Name is "Prop" or, for a property of a
//                                            nested persistent object, "Prop.Sub"
//   value      = one type byte (TValueType) and its data:
//     vaNull      end of a list
//     vaList      values up to vaNull
//     vaInt8/16/32/64   the integer in 1/2/4/8 bytes
//     vaDouble    8-byte IEEE double
//     vaString    string
//     vaIdent     string: an enumeration name, an integer ident, or the name of a
//                 referenced component (resolved against the root's components and
//                 the root itself after the read; a name that resolves to nothing
//                 leaves the reference as it was)
//     vaFalse, vaTrue
//     vaBinary    32-bit byte count and the bytes (DefineBinaryProperty)
//     vaNil       a nil object reference
// A reader never trusts a count: a count beyond the end of the stream, an unknown type
// byte or nesting deeper than MaxFilerDepth raises EReadError.

enum TValueType : uint8_t {
  vaNull = 0,
  vaList = 1,
  vaInt8 = 2,
  vaInt16 = 3,
  vaInt32 = 4,
  vaDouble = 5,
  vaString = 6,
  vaIdent = 7,
  vaFalse = 8,
  vaTrue = 9,
  vaBinary = 10,
  vaNil = 13,
  vaInt64 = 19
};

inline constexpr int32_t MaxFilerDepth = 64;

using TReaderProc = TDelegate<void(TReader* Reader)>;
using TWriterProc = TDelegate<void(TWriter* Writer)>;
using TStreamProc = TDelegate<void(TStream* Stream)>;

class TFiler : public TObject {
  MM_DECLARE_CLASS(TFiler, TObject)
 public:
  explicit TFiler(TStream* Stream) : FStream(Stream) {}
  ~TFiler() override;
  // A property stored by the object itself: ReadData runs when the reader meets Name;
  // WriteData runs when HasData.
  virtual void DefineProperty(const std::string& Name, TReaderProc ReadData, TWriterProc WriteData, bool HasData) = 0;
  // The same for a block of bytes, which the procedures read from and write to a stream.
  virtual void DefineBinaryProperty(const std::string& Name, TStreamProc ReadData, TStreamProc WriteData,
                                    bool HasData) = 0;

  TStream* Stream() const { return FStream; }
  TComponent* Root() const { return FRoot; }
  void SetRoot(TComponent* Value) { FRoot = Value; }
  TComponent* LookupRoot() const { return FRoot; }
  // Always nil: forms are stored whole, never as differences to an ancestor.
  TPersistent* Ancestor() const { return nullptr; }

 protected:
  TStream* FStream;
  TComponent* FRoot = nullptr;
};

class TWriter : public TFiler {
  MM_DECLARE_CLASS(TWriter, TFiler)
 public:
  explicit TWriter(TStream* Stream) : TFiler(Stream) {}
  ~TWriter() override;

  void DefineProperty(const std::string& Name, TReaderProc ReadData, TWriterProc WriteData, bool HasData) override;
  void DefineBinaryProperty(const std::string& Name, TStreamProc ReadData, TStreamProc WriteData,
                            bool HasData) override;

  void WriteSignature();
  // The signature, then Root as in the layout above.
  void WriteRootComponent(TComponent* Root);
  void WriteComponent(TComponent* Component);
  // The record of one component (TComponent::WriteState calls it).
  void WriteData(TComponent* Instance);
  void WriteProperties(TPersistent* Instance);

  void WriteInteger(int64_t Value);  // the smallest of vaInt8 .. vaInt64
  void WriteBoolean(bool Value);
  void WriteFloat(long double Value);
  void WriteString(const std::string& Value);
  void WriteIdent(const std::string& Ident);
  void WriteListBegin();
  void WriteListEnd();
  void WriteValue(TValueType Value);
  // A raw 32-bit-counted string (names in the layout).
  void WriteStr(const std::string& Value);

 private:
  void WriteProperty(TPersistent* Instance, PPropInfo PropInfo);
  void WritePropName(const std::string& Name);
  std::string FPropPath;
};

class TReader : public TFiler {
  MM_DECLARE_CLASS(TReader, TFiler)
 public:
  explicit TReader(TStream* Stream) : TFiler(Stream) {}
  ~TReader() override;

  void DefineProperty(const std::string& Name, TReaderProc ReadData, TWriterProc WriteData, bool HasData) override;
  void DefineBinaryProperty(const std::string& Name, TStreamProc ReadData, TStreamProc WriteData,
                            bool HasData) override;

  // Raises EReadError "Invalid stream format" when the signature is missing.
  void ReadSignature();
  // Reads the signature and a root component into Root, or into a new instance of the
  // stored class when Root is nil. Sets csLoading and csReading while reading; calls
  // Loaded on every component read, in reading order, once references are resolved.
  // On failure a root created here is freed and the states are cleared again.
  TComponent* ReadRootComponent(TComponent* Root);
  // The properties and children of one component, its class and name already read
  // (TComponent::ReadState calls it).
  void ReadData(TComponent* Instance);

  int64_t ReadInteger();
  int64_t ReadInt64() { return ReadInteger(); }
  bool ReadBoolean();
  long double ReadFloat();
  std::string ReadString();
  std::string ReadIdent();
  void ReadListBegin();
  void ReadListEnd();
  bool EndOfList();
  TValueType ReadValue();
  TValueType NextValue();
  void SkipValue();
  // A raw 32-bit-counted string (names in the layout).
  std::string ReadStr();

 private:
  struct TFixup {
    TPersistent* Instance;
    PPropInfo PropInfo;
    std::string Name;
  };
  void ReadChild(const std::string& ClassName);
  void ReadProperty(TPersistent* Instance);
  void ReadPropValue(TPersistent* Instance, PPropInfo PropInfo);
  void CheckValue(TValueType Value);
  void CheckCount(uint64_t Count);
  [[noreturn]] void PropertyError(const std::string& Msg);

  std::string FPropName;
  std::string FDefinedName;  // the defined property DefineProperty looks for
  bool FDefinedHandled = false;
  std::vector<TFixup> FFixups;
  std::vector<TComponent*> FLoaded;
  int32_t FDepth = 0;
};

// ---------------------------------------------------------------------------------
// TBits: a growable set of bits, all clear until set.

MM_DECLARE_EXCEPTION(EBitsError, Exception);
inline constexpr const char* SBitsIndexError = "Bits index out of range";

class TBits : public TObject {
  MM_DECLARE_CLASS(TBits, TObject)
 public:
  TBits() = default;
  ~TBits() override;

  // The index of the first clear bit; Size when every bit is set.
  int32_t OpenBit() const;
  // Reading an index at or beyond Size, or a negative one, raises EBitsError; writing
  // beyond Size grows the set to Index + 1.
  bool Bits(int32_t Index) const;
  void SetBits(int32_t Index, bool Value);
  int32_t Size() const { return FSize; }
  // Bits added by growing are clear; a negative size raises EBitsError.
  void SetSize(int32_t Value);

 private:
  std::vector<uint64_t> FWords;
  int32_t FSize = 0;
};
