// The property stream: writing and reading components with their published and
// defined properties (layout in rtl/Classes.h).
#include <bit>
#include <cstring>
#include <limits>

#include "rtl/Classes.h"

// Saves a root component and its children as a tagged binary stream and rebuilds live objects from
// it. A record holds the class name, the component name, properties up to an empty string and
// child records up to another empty string. The writer walks the published properties and then
// lets DefineProperties add more; the reader looks up each name it meets among the published ones
// and falls back to DefineProperties. References between components travel as names and are
// collected in FFixups until the whole tree exists. ReadRootComponent sets up the state that the
// other reading methods share, so it has to come first.
MM_IMPLEMENT_CLASS(TFiler)
MM_IMPLEMENT_CLASS(TWriter)
MM_IMPLEMENT_CLASS(TReader)

namespace {

constexpr char KSignature[4] = {'M', 'M', 'F', '1'};

}  // namespace

TFiler::~TFiler() = default;

// ---------------------------------------------------------------------------------
// TWriter

TWriter::~TWriter() = default;

void TWriter::WriteValue(TValueType Value) { FStream->WriteByte(uint8_t(Value)); }

// A 32-bit byte count and then the raw bytes, with no tag and no terminator. An empty string is
// thus four zero bytes, which WriteData uses to end its lists. The limit exists because
// WriteBuffer takes its count as int32_t.
void TWriter::WriteStr(const std::string& Value) {
  if (Value.size() > 0x7FFFFFFF) throw EWriteError(SWriteError);
  FStream->WriteDWord(uint32_t(Value.size()));
  FStream->WriteBuffer(Value.data(), int32_t(Value.size()));
}

// Picks the narrowest signed width that holds the value: -5 takes a tag and one byte, while 200
// exceeds 127 and takes a tag and two bytes. The reader accepts whichever width it finds.
void TWriter::WriteInteger(int64_t Value) {
  if (Value >= INT8_MIN && Value <= INT8_MAX) {
    WriteValue(vaInt8);
    FStream->WriteByte(uint8_t(int8_t(Value)));
  } else if (Value >= INT16_MIN && Value <= INT16_MAX) {
    WriteValue(vaInt16);
    FStream->WriteWord(uint16_t(int16_t(Value)));
  } else if (Value >= INT32_MIN && Value <= INT32_MAX) {
    WriteValue(vaInt32);
    FStream->WriteDWord(uint32_t(int32_t(Value)));
  } else {
    WriteValue(vaInt64);
    FStream->WriteQWord(uint64_t(Value));
  }
}

// The tag itself is the value; no bytes follow it.
void TWriter::WriteBoolean(bool Value) { WriteValue(Value ? vaTrue : vaFalse); }

// Narrowed to double, so extra long double precision is lost. The bit pattern is stored as it is,
// with no rounding through text.
void TWriter::WriteFloat(long double Value) {
  WriteValue(vaDouble);
  FStream->WriteQWord(std::bit_cast<uint64_t>(double(Value)));
}

void TWriter::WriteString(const std::string& Value) {
  WriteValue(vaString);
  WriteStr(Value);
}

void TWriter::WriteIdent(const std::string& Ident) {
  WriteValue(vaIdent);
  WriteStr(Ident);
}

void TWriter::WriteListBegin() { WriteValue(vaList); }
void TWriter::WriteListEnd() { WriteValue(vaNull); }

void TWriter::WriteSignature() { FStream->WriteBuffer(KSignature, 4); }

void TWriter::WriteRootComponent(TComponent* Root) {
  // The root must be known before the first record, since WriteData compares against it to decide
  // who writes children.
  SetRoot(Root);
  WriteSignature();
  WriteComponent(Root);
}

void TWriter::WriteComponent(TComponent* Component) {
  // A nested call for the same component must not clear the flag early, so the call that found it
  // unset is the one that resets it, also when WriteState throws.
  bool WasWriting = Component->FComponentState.Contains(csWriting);
  Component->FComponentState.Include(csWriting);
  try {
    Component->WriteState(this);
  } catch (...) {
    if (!WasWriting) Component->FComponentState.Exclude(csWriting);
    throw;
  }
  if (!WasWriting) Component->FComponentState.Exclude(csWriting);
}

// Children are written for the root alone; a child's record carries an empty child list. This
// keeps the stream one level deep and matches ReadChild, which makes new components with the root
// as owner. FPropPath is cleared because a record's property names start from its own instance.
void TWriter::WriteData(TComponent* Instance) {
  WriteStr(Instance->ClassName());
  WriteStr(Instance->Name());
  FPropPath.clear();
  WriteProperties(Instance);
  WriteStr("");
  if (Instance == FRoot) Instance->GetChildren(TGetChildProc(this, &TWriter::WriteComponent), FRoot);
  WriteStr("");
}

void TWriter::WriteProperties(TPersistent* Instance) {
  for (PPropInfo Info : GetPropList(Instance->ClassType())) WriteProperty(Instance, Info);
  Instance->DefineProperties(this);
}

// While a nested object is written, FPropPath holds the way to it: "Font." and "Size" give
// "Font.Size", which ReadProperty takes apart at the dots.
void TWriter::WritePropName(const std::string& Name) { WriteStr(FPropPath + Name); }

void TWriter::WriteProperty(TPersistent* Instance, PPropInfo Info) {
  if (!Info->Stored(Instance)) return;
  if (Info->Kind == tkClass) {
    TObject* Value = Info->GetObj(Instance);
    if (!Value) return;
    if (auto* Component = dynamic_cast<TComponent*>(Value)) {
      // A reference: the name the reader resolves against the root.
      if (Info->ReadOnly() || Component->Name().empty()) return;
      std::string Ref = Component->Name();
      if (Component != FRoot && Component->Owner() != FRoot && Component->Owner() &&
          !Component->Owner()->Name().empty())
        Ref = Component->Owner()->Name() + "." + Ref;
      WritePropName(Info->Name);
      WriteIdent(Ref);
    } else if (auto* Nested = dynamic_cast<TPersistent*>(Value)) {
      // An object the instance owns: its own properties, under "Prop.".
      std::string Saved = FPropPath;
      FPropPath += Info->Name + ".";
      try {
        WriteProperties(Nested);
      } catch (...) {
        FPropPath = Saved;
        throw;
      }
      FPropPath = Saved;
    }
    return;
  }
  // This test comes after the class properties on purpose: a nested object behind a read-only
  // property is filled in place by the reader and not assigned, so it can still be saved.
  if (Info->ReadOnly()) return;
  switch (Info->Kind) {
    case tkInteger:
    case tkInt64: {
      int64_t Value = Info->GetOrd(Instance);
      // A value equal to the declared default is left out, and the reader then leaves the property
      // alone. The declared default must therefore match what a newly created object holds.
      if (Info->HasDefault && Value == Info->Default) return;
      WritePropName(Info->Name);
      std::string Ident;
      // Idents apply to tkInteger alone. When no converter is registered, or it does not know the
      // value, the number is written instead.
      TIntToIdent Convert = Info->Kind == tkInteger ? FindIntToIdent(Info->TypeName) : nullptr;
      if (Convert && Convert(int32_t(Value), Ident))
        WriteIdent(Ident);
      else
        WriteInteger(Value);
      break;
    }
    case tkEnumeration: {
      int64_t Value = Info->GetOrd(Instance);
      if (Info->HasDefault && Value == Info->Default) return;
      WritePropName(Info->Name);
      // Booleans use the true and false tags and other enumerations their value's name, which
      // survives a reordering of the type. A value without a name falls back to its number.
      std::string Name = Info->TypeName == "Boolean" ? std::string() : GetEnumName(Info, Value);
      if (Info->TypeName == "Boolean")
        WriteBoolean(Value != 0);
      else if (!Name.empty())
        WriteIdent(Name);
      else
        WriteInteger(Value);
      break;
    }
    case tkFloat:
      WritePropName(Info->Name);
      WriteFloat(Info->GetFloat(Instance));
      break;
    case tkLString: {
      std::string Value = Info->GetStr(Instance);
      // An empty string counts as the default and takes no room in the stream.
      if (Value.empty()) return;
      WritePropName(Info->Name);
      WriteString(Value);
      break;
    }
    default: break;
  }
}

// The writing half of a defined property: an instance calls it from DefineProperties, and the
// reading callback is ignored. The name goes out first, then WriteData adds the value through this
// writer.
void TWriter::DefineProperty(const std::string& Name, TReaderProc, TWriterProc WriteData, bool HasData) {
  if (!HasData || !WriteData) return;
  WritePropName(Name);
  WriteData(this);
}

void TWriter::DefineBinaryProperty(const std::string& Name, TStreamProc, TStreamProc WriteData, bool HasData) {
  if (!HasData || !WriteData) return;
  // The data is gathered in memory first because its length has to precede it. An oversized block
  // is refused before its name reaches the stream.
  TMemoryStream Data;
  WriteData(&Data);
  if (Data.Size() > 0x7FFFFFFF) throw EWriteError(SWriteError);
  WritePropName(Name);
  WriteValue(vaBinary);
  FStream->WriteDWord(uint32_t(Data.Size()));
  FStream->WriteBuffer(Data.Memory(), int32_t(Data.Size()));
}

// ---------------------------------------------------------------------------------
// TReader

TReader::~TReader() = default;

void TReader::PropertyError(const std::string& Msg) { throw EReadError(Msg); }

// A count read from the stream must fit into the bytes still left, so a damaged length is refused
// before memory is reserved for it. With 10 bytes left, a count of 11 throws. The upper limit
// keeps the later casts to int32_t in range.
void TReader::CheckCount(uint64_t Count) {
  int64_t Left = FStream->Size() - FStream->Position();
  if (Left < 0 || Count > uint64_t(Left) || Count > 0x7FFFFFFF) throw EReadError(SReadError);
}

// Bytes that are no known tag throw here, so callers can switch on the result without meeting
// stray values.
TValueType TReader::ReadValue() {
  uint8_t V = FStream->ReadByte();
  switch (V) {
    case vaNull:
    case vaList:
    case vaInt8:
    case vaInt16:
    case vaInt32:
    case vaDouble:
    case vaString:
    case vaIdent:
    case vaFalse:
    case vaTrue:
    case vaBinary:
    case vaNil:
    case vaInt64: return TValueType(V);
    default: throw EReadError(SInvalidPropertyValue);
  }
}

// Peeks at the tag by reading it and stepping back one byte, so the stream must be able to seek.
TValueType TReader::NextValue() {
  TValueType Result = ReadValue();
  FStream->Seek(-1, soFromCurrent);
  return Result;
}

void TReader::CheckValue(TValueType Value) {
  if (ReadValue() != Value) throw EReadError(SInvalidPropertyValue);
}

std::string TReader::ReadStr() {
  uint32_t N = FStream->ReadDWord();
  CheckCount(N);
  std::string Result(N, '\0');
  FStream->ReadBuffer(Result.data(), int32_t(N));
  return Result;
}

int64_t TReader::ReadInteger() {
  switch (ReadValue()) {
    case vaInt8: return FStream->ReadShortInt();
    case vaInt16: return FStream->ReadSmallInt();
    case vaInt32: return FStream->ReadLongint();
    case vaInt64: return FStream->ReadInt64();
    default: throw EReadError(SInvalidPropertyValue);
  }
}

bool TReader::ReadBoolean() {
  TValueType V = ReadValue();
  if (V != vaTrue && V != vaFalse) throw EReadError(SInvalidPropertyValue);
  return V == vaTrue;
}

// Whole numbers are accepted as well as doubles. The tag is peeked because ReadInteger reads it
// again for itself.
long double TReader::ReadFloat() {
  switch (NextValue()) {
    case vaDouble: ReadValue(); return std::bit_cast<double>(FStream->ReadQWord());
    case vaInt8:
    case vaInt16:
    case vaInt32:
    case vaInt64: return static_cast<long double>(ReadInteger());
    default: throw EReadError(SInvalidPropertyValue);
  }
}

std::string TReader::ReadString() {
  CheckValue(vaString);
  return ReadStr();
}

std::string TReader::ReadIdent() {
  switch (ReadValue()) {
    case vaIdent: return ReadStr();
    case vaFalse: return "False";
    case vaTrue: return "True";
    case vaNil: return "nil";
    default: throw EReadError(SInvalidPropertyValue);
  }
}

void TReader::ReadListBegin() { CheckValue(vaList); }
void TReader::ReadListEnd() { CheckValue(vaNull); }
bool TReader::EndOfList() { return NextValue() == vaNull; }

void TReader::SkipValue() {
  // Iterative, so that nested lists cannot exhaust the stack.
  int32_t Depth = 0;
  // Depth counts open lists. A list with one number in it goes 1, 1, 0 and ends the loop at its
  // vaNull; a plain value ends it after one pass with Depth at 0.
  do {
    switch (ReadValue()) {
      case vaList:
        if (++Depth > MaxFilerDepth) throw EReadError(SInvalidImage);
        break;
      case vaNull: --Depth; break;
      case vaInt8: FStream->ReadByte(); break;
      case vaInt16: FStream->ReadWord(); break;
      case vaInt32: FStream->ReadDWord(); break;
      case vaInt64:
      case vaDouble: FStream->ReadQWord(); break;
      case vaString:
      case vaIdent:
      case vaBinary: {
        uint32_t N = FStream->ReadDWord();
        CheckCount(N);
        FStream->Seek(N, soFromCurrent);
        break;
      }
      // The remaining tags, true, false and nil, carry no bytes after them.
      default: break;
    }
  } while (Depth > 0);
}

void TReader::ReadSignature() {
  char Signature[4];
  if (FStream->Read(Signature, 4) != 4 || std::memcmp(Signature, KSignature, 4) != 0) throw EReadError(SInvalidImage);
}

// With a Root given, the stream's class name is read past but not compared; with null, the class
// is looked up in the registry and created without an owner. Either way the component takes the
// name from the stream.
TComponent* TReader::ReadRootComponent(TComponent* Root) {
  ReadSignature();
  std::string ClassName = ReadStr();
  std::string Name = ReadStr();
  bool Created = false;
  if (!Root) {
    TObject* Instance = FindClass(ClassName)->Create(nullptr);
    Root = dynamic_cast<TComponent*>(Instance);
    if (!Root) {
      // The registered class turned out not to be a component, so the object is freed before the
      // throw.
      Instance->Free();
      throw EReadError(SInvalidImage);
    }
    Created = true;
  }
  FRoot = Root;
  // State from an earlier read is dropped, including a depth left raised by a failed one.
  FLoaded.clear();
  FFixups.clear();
  FDepth = 0;
  try {
    Root->FComponentState += TComponentState{csLoading, csReading};
    FLoaded.push_back(Root);
    Root->SetName(Name);
    Root->ReadState(this);
    Root->FComponentState.Exclude(csReading);
    // References are resolved once every component of the stream exists.
    for (const TFixup& F : FFixups) {
      // The root is tried last because FindComponent looks through its components and not at the
      // root itself. A name that finds nothing, or a target of another class, leaves the property
      // as it was.
      TComponent* Target = FRoot->FindComponent(F.Name);
      if (!Target && SameText(FRoot->Name(), F.Name)) Target = FRoot;
      if (Target && Target->InheritsFrom(F.PropInfo->PropClass)) SetObjectProp(F.Instance, F.PropInfo, Target);
    }
    FFixups.clear();
    // Loaded runs after the references are set, so it can use them, and starts with the root,
    // which was pushed first. The copy keeps the loop valid if FLoaded changes meanwhile.
    std::vector<TComponent*> Loaded = FLoaded;
    for (TComponent* C : Loaded) C->Loaded();
    FLoaded.clear();
  } catch (...) {
    FFixups.clear();
    if (Created) {
      // Freeing the root also frees the components it owns, so the list of pointers to them is
      // emptied first.
      FLoaded.clear();
      Root->Free();
    } else {
      // A root passed in by the caller stays alive, with the children read so far; just the
      // loading and reading marks are taken back.
      for (TComponent* C : FLoaded) C->FComponentState -= TComponentState{csLoading, csReading};
      FLoaded.clear();
    }
    throw;
  }
  return Root;
}

// Mirrors WriteData: property names up to an empty one, then child class names up to an empty one.
// FPropName is a member because ReadProperty and the error messages need the full path.
void TReader::ReadData(TComponent* Instance) {
  for (;;) {
    FPropName = ReadStr();
    if (FPropName.empty()) break;
    ReadProperty(Instance);
  }
  for (;;) {
    std::string ClassName = ReadStr();
    if (ClassName.empty()) break;
    ReadChild(ClassName);
  }
}

void TReader::ReadChild(const std::string& ClassName) {
  if (++FDepth > MaxFilerDepth) throw EReadError(SInvalidImage);
  std::string Name = ReadStr();
  // A component of that name which the root already has, such as one made by its constructor, is
  // filled in place and the stream's class name is not used. An unnamed record finds no match and
  // is created.
  TComponent* Component = FRoot->FindComponent(Name);
  bool Created = false;
  if (!Component) {
    TObject* Instance = FindClass(ClassName)->Create(FRoot);
    Component = dynamic_cast<TComponent*>(Instance);
    if (!Component) {
      Instance->Free();
      throw EReadError(SInvalidImage);
    }
    Created = true;
  }
  Component->FComponentState += TComponentState{csLoading, csReading};
  FLoaded.push_back(Component);
  try {
    if (Created) Component->SetName(Name);
    Component->ReadState(this);
    Component->FComponentState.Exclude(csReading);
  } catch (...) {
    if (Created) {
      // A component made for this record goes with it, and nothing refers to it later.
      std::erase(FLoaded, Component);
      std::erase_if(FFixups, [Component](const TFixup& F) { return F.Instance == Component; });
      Component->Free();
    }
    throw;
  }
  --FDepth;
}

// For "Font.Size" the dot is at 4: "Font" is looked up on the instance, Start becomes 5, and
// "Size" is then looked up on the object found.
void TReader::ReadProperty(TPersistent* Instance) {
  // "A.B.C": A and B name nested persistent objects.
  TPersistent* Target = Instance;
  size_t Start = 0;
  for (;;) {
    size_t Dot = FPropName.find('.', Start);
    if (Dot == std::string::npos) break;
    PPropInfo Info = GetPropInfo(Target, FPropName.substr(Start, Dot - Start));
    TObject* Sub = Info && Info->Kind == tkClass ? Info->GetObj(Target) : nullptr;
    auto* Nested = dynamic_cast<TPersistent*>(Sub);
    // A path may not lead through a component, because components have records of their own.
    if (!Nested || dynamic_cast<TComponent*>(Sub)) PropertyError(Format(SUnknownProperty, FPropName));
    Target = Nested;
    Start = Dot + 1;
  }
  std::string Name = FPropName.substr(Start);
  if (PPropInfo Info = GetPropInfo(Target, Name)) {
    ReadPropValue(Target, Info);
    return;
  }
  // Not a published property, so the object is asked. Its DefineProperties calls come back to
  // DefineProperty or DefineBinaryProperty, which compare with FDefinedName and set
  // FDefinedHandled on a match.
  FDefinedName = Name;
  FDefinedHandled = false;
  Target->DefineProperties(this);
  if (!FDefinedHandled) PropertyError(Format(SUnknownProperty, FPropName));
}

void TReader::ReadPropValue(TPersistent* Instance, PPropInfo Info) {
  if (Info->ReadOnly()) PropertyError(Format(SReadOnlyProperty, FPropName));
  switch (Info->Kind) {
    case tkInteger:
    case tkInt64: {
      int64_t Value;
      if (NextValue() == vaIdent) {
        std::string Ident = ReadIdent();
        int32_t Int = 0;
        TIdentToInt Convert = FindIdentToInt(Info->TypeName);
        if (!Convert || !Convert(Ident, Int)) PropertyError(SInvalidPropertyValue);
        Value = Int;
      } else {
        Value = ReadInteger();
      }
      // The stream may hold a wider number than the property can: 5000000000 is refused for
      // tkInteger and accepted for tkInt64.
      if (Info->Kind == tkInteger &&
          (Value < std::numeric_limits<int32_t>::min() || Value > std::numeric_limits<int32_t>::max()))
        PropertyError(SInvalidPropertyValue);
      SetOrdProp(Instance, Info, Value);
      break;
    }
    case tkEnumeration: {
      int64_t Value;
      switch (NextValue()) {
        case vaFalse:
        case vaTrue: Value = ReadBoolean() ? 1 : 0; break;
        case vaIdent: Value = GetEnumValue(Info, ReadIdent()); break;
        default: Value = ReadInteger(); break;
      }
      // Only the values the type has: anything else would be no value of it at all.
      int64_t Count = Info->EnumNames.empty() ? 2 : int64_t(Info->EnumNames.size());
      if (Value < 0 || Value >= Count) PropertyError(SInvalidPropertyValue);
      SetOrdProp(Instance, Info, Value);
      break;
    }
    case tkFloat: SetFloatProp(Instance, Info, ReadFloat()); break;
    case tkLString: SetStrProp(Instance, Info, ReadString()); break;
    case tkClass:
      switch (NextValue()) {
        case vaNil:
          ReadValue();
          SetObjectProp(Instance, Info, nullptr);
          break;
        // The target may stand later in the stream, so the name is kept and ReadRootComponent
        // assigns the object at the end. A nil needs no target and is assigned at once.
        case vaIdent: FFixups.push_back(TFixup{Instance, Info, ReadIdent()}); break;
        default: PropertyError(SInvalidPropertyValue);
      }
      break;
    default: PropertyError(SInvalidPropertyValue);
  }
}

// The first matching name takes the value. Without a ReadData callback the value is still skipped,
// so that the stream stands at the next property name.
void TReader::DefineProperty(const std::string& Name, TReaderProc ReadData, TWriterProc, bool) {
  if (FDefinedHandled || !SameText(Name, FDefinedName)) return;
  FDefinedHandled = true;
  if (ReadData)
    ReadData(this);
  else
    SkipValue();
}

void TReader::DefineBinaryProperty(const std::string& Name, TStreamProc ReadData, TStreamProc, bool) {
  if (FDefinedHandled || !SameText(Name, FDefinedName)) return;
  FDefinedHandled = true;
  CheckValue(vaBinary);
  uint32_t N = FStream->ReadDWord();
  CheckCount(N);
  // The callback gets a copy of the block, so it cannot run on into the next property, and the
  // main stream stands behind the block however little the callback reads.
  TMemoryStream Data;
  Data.SetSize(N);
  FStream->ReadBuffer(Data.Memory(), int32_t(N));
  Data.SetPosition(0);
  if (ReadData) ReadData(&Data);
}
