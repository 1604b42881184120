// Streams: the abstract stream with its exact-count and little-endian helpers, file
// handles, files, memory and strings, and the adapter that shows a stream as IStream.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/FileReplacement.h"
#include "rtl/Classes.h"

// Provides byte streams over file handles, memory and strings behind one interface. The base class
// builds its exact-count, little-endian, copying and component helpers on Read, Write and Seek,
// which the descendants supply. Read and Write may return fewer bytes than asked; ReadBuffer and
// WriteBuffer turn such a shortfall into an exception. The adapter at the end passes IStream calls
// on to a stream and converts exceptions into result codes.
MM_IMPLEMENT_CLASS(TStream)
MM_IMPLEMENT_CLASS(THandleStream)
MM_IMPLEMENT_CLASS(TFileStream)
MM_IMPLEMENT_CLASS(TCustomMemoryStream)
MM_IMPLEMENT_CLASS(TMemoryStream)
MM_IMPLEMENT_CLASS(TStringStream)

namespace {

// Must stay a power of two, since SetCapacity rounds with a bit mask.
constexpr int64_t KMemoryDelta = 0x2000;
constexpr int32_t KMaxChunk = 0x10000;

// The new position of a Seek, or -1 for an unknown origin.
int64_t SeekTarget(int64_t Position, int64_t Size, int64_t Offset, int32_t Origin) {
  switch (Origin) {
    case soFromBeginning: return Offset;
    case soFromCurrent: return Position + Offset;
    case soFromEnd: return Size + Offset;
    default: return -1;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------
// TStream

TStream::~TStream() = default;

// A count of zero succeeds without touching the stream. On a short read the bytes that did arrive
// have already been consumed when the exception leaves.
void TStream::ReadBuffer(void* Buffer, int32_t Count) {
  if (Count < 0 || (Count != 0 && Read(Buffer, Count) != Count)) throw EReadError(SReadError);
}

void TStream::WriteBuffer(const void* Buffer, int32_t Count) {
  if (Count < 0 || (Count != 0 && Write(Buffer, Count) != Count)) throw EWriteError(SWriteError);
}

// A Count of 0 means the whole source from its beginning; any other copies from its current
// position. 150000 bytes go in pieces of 65536, 65536 and 18928. If the source runs short, the
// pieces before that are already written.
int64_t TStream::CopyFrom(TStream* Source, int64_t Count) {
  if (Count == 0) {
    Source->SetPosition(0);
    Count = Source->Size();
  }
  if (Count <= 0) return 0;
  std::vector<uint8_t> Buffer(size_t(std::min<int64_t>(Count, KMaxChunk)));
  int64_t Left = Count;
  while (Left > 0) {
    int32_t N = int32_t(std::min<int64_t>(Left, KMaxChunk));
    Source->ReadBuffer(Buffer.data(), N);
    WriteBuffer(Buffer.data(), N);
    Left -= N;
  }
  return Count;
}

// Finds the length by seeking to the end, then restores the position, so it relies on a stream
// that can seek.
int64_t TStream::Size() {
  int64_t Pos = Seek(0, soFromCurrent);
  int64_t Result = Seek(0, soFromEnd);
  Seek(Pos, soFromBeginning);
  return Result;
}

// Does nothing here; streams whose length can change supply their own.
void TStream::SetSize(int64_t) {}

uint8_t TStream::ReadByte() {
  uint8_t B;
  ReadBuffer(&B, 1);
  return B;
}

// The bytes are little-endian whatever the host uses: 34 12 in the stream reads as 0x1234.
uint16_t TStream::ReadWord() {
  uint8_t B[2];
  ReadBuffer(B, 2);
  return GetLE16(B);
}

uint32_t TStream::ReadDWord() {
  uint8_t B[4];
  ReadBuffer(B, 4);
  return GetLE32(B);
}

uint64_t TStream::ReadQWord() {
  uint8_t B[8];
  ReadBuffer(B, 8);
  return GetLE64(B);
}

void TStream::WriteByte(uint8_t Value) { WriteBuffer(&Value, 1); }

void TStream::WriteWord(uint16_t Value) {
  uint8_t B[2];
  PutLE16(B, Value);
  WriteBuffer(B, 2);
}

void TStream::WriteDWord(uint32_t Value) {
  uint8_t B[4];
  PutLE32(B, Value);
  WriteBuffer(B, 4);
}

void TStream::WriteQWord(uint64_t Value) {
  uint8_t B[8];
  PutLE64(B, Value);
  WriteBuffer(B, 8);
}

void TStream::WriteComponent(TComponent* Instance) {
  TWriter Writer(this);
  Writer.WriteRootComponent(Instance);
}

// With a null Instance the reader creates the component. It has no owner then, so the caller must
// free it.
TComponent* TStream::ReadComponent(TComponent* Instance) {
  TReader Reader(this);
  return Reader.ReadRootComponent(Instance);
}

// ---------------------------------------------------------------------------------
// THandleStream, TFileStream

int32_t THandleStream::Read(void* Buffer, int32_t Count) {
  int32_t Result = FileRead(FHandle, Buffer, Count);
  // A failed read looks like zero bytes here, which ReadBuffer then reports as an exception.
  return Result < 0 ? 0 : Result;
}

int32_t THandleStream::Write(const void* Buffer, int32_t Count) {
  int32_t Result = FileWrite(FHandle, Buffer, Count);
  return Result < 0 ? 0 : Result;
}

int64_t THandleStream::Seek(int64_t Offset, int32_t Origin) { return FileSeek(FHandle, Offset, Origin); }

void THandleStream::SetSize(int64_t NewSize) {
  if (NewSize < 0 || ::ftruncate(FHandle, off_t(NewSize)) != 0) throw EStreamError(SWriteError);
  // ftruncate does not move the file position, so one beyond the new end is pulled back; otherwise
  // the next write would leave a gap.
  if (Position() > NewSize) Seek(NewSize, soFromBeginning);
}

TFileStream::TFileStream(const std::string& FileName, uint32_t Mode) : THandleStream(-1), FFileName(FileName) {
  // The comparison is with the whole of fmCreate, so a mode that has just some of its bits still
  // opens an existing file.
  if ((Mode & fmCreate) == fmCreate) {
    FHandle = FileCreate(FileName);
    if (FHandle < 0) throw EFCreateError(SFCreateError, FileName);
  } else {
    FHandle = FileOpen(FileName, Mode);
    if (FHandle < 0) throw EFOpenError(SFOpenError, FileName);
  }
}

TFileStream::~TFileStream() {
  if (FHandle >= 0) FileClose(FHandle);
}

// ---------------------------------------------------------------------------------
// TCustomMemoryStream, TMemoryStream

void TCustomMemoryStream::SetPointer(void* Ptr, int64_t Size) {
  FMemory = Ptr;
  FSize = Size;
}

int32_t TCustomMemoryStream::Read(void* Buffer, int32_t Count) {
  // Seek allows a position beyond the end, and reading there returns nothing.
  if (FPosition < 0 || Count <= 0 || FPosition >= FSize) return 0;
  int32_t N = int32_t(std::min<int64_t>(FSize - FPosition, Count));
  std::memcpy(Buffer, static_cast<uint8_t*>(FMemory) + FPosition, size_t(N));
  FPosition += N;
  return N;
}

// A target before the start or an unknown origin returns -1 and leaves the position unchanged. A
// target past the end is accepted.
int64_t TCustomMemoryStream::Seek(int64_t Offset, int32_t Origin) {
  int64_t Target = SeekTarget(FPosition, FSize, Offset, Origin);
  if (Target < 0) return -1;
  FPosition = Target;
  return FPosition;
}

void TCustomMemoryStream::SaveToStream(TStream* Stream) {
  int64_t Done = 0;
  while (Done < FSize) {
    // WriteBuffer counts in int32_t, so larger content goes out in several pieces.
    int32_t N = int32_t(std::min<int64_t>(FSize - Done, 0x40000000));
    Stream->WriteBuffer(static_cast<uint8_t*>(FMemory) + Done, N);
    Done += N;
  }
}

void TCustomMemoryStream::SaveToFile(const std::string& FileName) {
  // Written new and put in place, so a failed save leaves the old file as it was.
  TFileReplacement File;
  if (!File.Begin(FileName)) throw EFCreateError(SFCreateError, FileName);
  if (!File.Write(FMemory, size_t(FSize)) || !File.Commit()) throw EWriteError(SWriteError);
}

TMemoryStream::~TMemoryStream() { Clear(); }

void TMemoryStream::Clear() {
  SetCapacity(0);
  FSize = 0;
  FPosition = 0;
}

// Rewinds the source and replaces the content by reading straight into the block. FPosition does
// not follow the copy; SetSize moves it only when it lies beyond the new end.
void TMemoryStream::LoadFromStream(TStream* Stream) {
  Stream->SetPosition(0);
  int64_t Count = Stream->Size();
  if (Count < 0) throw EReadError(SReadError);
  SetSize(Count);
  int64_t Done = 0;
  while (Done < Count) {
    int32_t N = int32_t(std::min<int64_t>(Count - Done, 0x40000000));
    Stream->ReadBuffer(static_cast<uint8_t*>(FMemory) + Done, N);
    Done += N;
  }
}

void TMemoryStream::LoadFromFile(const std::string& FileName) {
  TFileStream Stream(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&Stream);
}

// Rounds up to a multiple of KMemoryDelta: 1 becomes 0x2000 and 0x2001 becomes 0x4000. FSize is
// left to the callers, which have to keep it within the capacity.
void TMemoryStream::SetCapacity(int64_t NewCapacity) {
  if (NewCapacity < 0) throw EStreamError(SMemoryStreamError);
  if (NewCapacity > 0) NewCapacity = (NewCapacity + (KMemoryDelta - 1)) & ~(KMemoryDelta - 1);
  if (NewCapacity == FCapacity) return;
  if (NewCapacity == 0) {
    std::free(FMemory);
    FMemory = nullptr;
  } else {
    void* P = std::realloc(FMemory, size_t(NewCapacity));
    // When realloc fails the old block is still valid, and FMemory and FCapacity still describe
    // it.
    if (!P) throw EStreamError(SMemoryStreamError);
    FMemory = P;
  }
  FCapacity = NewCapacity;
}

void TMemoryStream::SetSize(int64_t NewSize) {
  if (NewSize < 0) throw EStreamError(SMemoryStreamError);
  int64_t OldPosition = FPosition;
  SetCapacity(NewSize);
  // Bytes that come into the stream start as zeros, never as stale memory.
  if (NewSize > FSize) std::memset(static_cast<uint8_t*>(FMemory) + FSize, 0, size_t(NewSize - FSize));
  FSize = NewSize;
  if (OldPosition > NewSize) Seek(0, soFromEnd);
}

// Writing past the end fills the gap with zeros: at position 100 in a stream of 40 bytes, writing
// 10 clears bytes 40 to 99 and makes the size 110.
int32_t TMemoryStream::Write(const void* Buffer, int32_t Count) {
  if (FPosition < 0 || Count <= 0) return 0;
  int64_t Pos = FPosition + Count;
  if (Pos > FSize) {
    // Grown by half again at least, so that a stream written piece by piece is copied a
    // bounded number of times rather than once for every few kilobytes.
    if (Pos > FCapacity) SetCapacity(std::max(Pos, FCapacity + FCapacity / 2));
    if (FPosition > FSize) std::memset(static_cast<uint8_t*>(FMemory) + FSize, 0, size_t(FPosition - FSize));
    FSize = Pos;
  }
  std::memcpy(static_cast<uint8_t*>(FMemory) + FPosition, Buffer, size_t(Count));
  FPosition = Pos;
  return Count;
}

// ---------------------------------------------------------------------------------
// TStringStream

int32_t TStringStream::Read(void* Buffer, int32_t Count) {
  int64_t Size = int64_t(FDataString.size());
  if (Count <= 0 || FPosition >= Size) return 0;
  int32_t N = int32_t(std::min<int64_t>(Size - FPosition, Count));
  std::memcpy(Buffer, FDataString.data() + FPosition, size_t(N));
  FPosition += N;
  return N;
}

int32_t TStringStream::Write(const void* Buffer, int32_t Count) {
  if (Count <= 0) return 0;
  size_t End = size_t(FPosition) + size_t(Count);
  // Writing inside the string overwrites; it never cuts off what follows.
  if (End > FDataString.size()) FDataString.resize(End);
  std::memcpy(FDataString.data() + FPosition, Buffer, size_t(Count));
  FPosition += Count;
  return Count;
}

// Positions are clamped to the string and not refused: -5 from the beginning gives 0, and a target
// past the end gives the size. Read and Write can therefore rely on a position inside the string
// or at its end.
int64_t TStringStream::Seek(int64_t Offset, int32_t Origin) {
  int64_t Size = int64_t(FDataString.size());
  int64_t Target = SeekTarget(FPosition, Size, Offset, Origin);
  if (Origin < soFromBeginning || Origin > soFromEnd) return -1;
  FPosition = std::clamp<int64_t>(Target, 0, Size);
  return FPosition;
}

// Growing appends zero bytes; shrinking pulls the position back to the new end.
void TStringStream::SetSize(int64_t NewSize) {
  if (NewSize < 0) throw EStreamError(SWriteError);
  FDataString.resize(size_t(NewSize));
  if (FPosition > NewSize) FPosition = NewSize;
}

// Returns what is left when Count asks for more, and an empty string at the end, without an
// exception.
std::string TStringStream::ReadString(int32_t Count) {
  int64_t Size = int64_t(FDataString.size());
  if (Count <= 0 || FPosition >= Size) return std::string();
  int64_t N = std::min<int64_t>(Size - FPosition, Count);
  std::string Result = FDataString.substr(size_t(FPosition), size_t(N));
  FPosition += N;
  return Result;
}

void TStringStream::WriteString(const std::string& AString) {
  if (AString.size() > 0x7FFFFFFF) throw EWriteError(SWriteError);
  Write(AString.data(), int32_t(AString.size()));
}

// ---------------------------------------------------------------------------------

MM_IMPLEMENT_CLASS(TStreamAdapter)

TStreamAdapter::TStreamAdapter(TStream* Stream, TStreamOwnership Ownership) : FStream(Stream), FOwnership(Ownership) {}

TStreamAdapter::~TStreamAdapter() {
  if (FOwnership == soOwned) delete FStream;
}

// A successful query hands out a counted reference that the caller must release; an unknown
// interface sets the result to null, as COM requires.
HRESULT TStreamAdapter::QueryInterface(REFIID Riid, void** Object) {
  if (!Object) return E_POINTER;
  if (Riid == IID_IUnknown || Riid == IID_ISequentialStream || Riid == IID_IStream) {
    *Object = static_cast<IStream*>(this);
    _AddRef();
    return S_OK;
  }
  *Object = nullptr;
  return E_NOINTERFACE;
}

// A short read is still S_OK, so the caller has to look at the returned count. Exceptions must not
// cross the interface and become S_FALSE with a count of 0.
HRESULT TStreamAdapter::Read(void* Buffer, ULONG Count, ULONG* Read) {
  if (!Buffer) return STG_E_INVALIDPOINTER;
  try {
    // The stream counts in int32_t, so a larger request is cut to 0x7FFFFFFF bytes and the caller
    // sees a short read.
    const int32_t N = FStream->Read(Buffer, int32_t(std::min<ULONG>(Count, 0x7FFFFFFF)));
    if (Read) *Read = ULONG(std::max(N, 0));
    return S_OK;
  } catch (const Exception&) {
    if (Read) *Read = 0;
    return S_FALSE;
  }
}

HRESULT TStreamAdapter::Write(const void* Buffer, ULONG Count, ULONG* Written) {
  if (!Buffer) return STG_E_INVALIDPOINTER;
  try {
    const int32_t N = FStream->Write(Buffer, int32_t(std::min<ULONG>(Count, 0x7FFFFFFF)));
    if (Written) *Written = ULONG(std::max(N, 0));
    // IStream reports a short write as an error, whereas the stream itself just returns the
    // smaller count.
    return ULONG(std::max(N, 0)) < Count ? STG_E_MEDIUMFULL : S_OK;
  } catch (const Exception&) {
    if (Written) *Written = 0;
    return STG_E_WRITEFAULT;
  }
}

HRESULT TStreamAdapter::Seek(LARGE_INTEGER Move, DWORD Origin, ULARGE_INTEGER* NewPosition) {
  if (Origin > STREAM_SEEK_END) return STG_E_INVALIDFUNCTION;
  try {
    // The origin is passed through by number, so the STREAM_SEEK and soFrom constants must agree
    // on beginning, current and end.
    const int64_t Pos = FStream->Seek(Move.QuadPart, int32_t(Origin));
    if (Pos < 0) return STG_E_INVALIDFUNCTION;
    if (NewPosition) NewPosition->QuadPart = ULONGLONG(Pos);
    return S_OK;
  } catch (const Exception&) {
    return STG_E_INVALIDFUNCTION;
  }
}

// For IStream a change of size must not move the position, so one inside the new size is put back
// afterwards.
HRESULT TStreamAdapter::SetSize(ULARGE_INTEGER NewSize) {
  if (NewSize.QuadPart > ULONGLONG(INT64_MAX)) return STG_E_INVALIDFUNCTION;
  try {
    const int64_t Pos = FStream->Position();
    FStream->SetSize(int64_t(NewSize.QuadPart));
    if (Pos < int64_t(NewSize.QuadPart)) FStream->SetPosition(Pos);
    // The base SetSize ignores the request without an error, so the size is read back to tell
    // whether it took effect.
    return FStream->Size() == int64_t(NewSize.QuadPart) ? S_OK : E_FAIL;
  } catch (const Exception&) {
    return E_FAIL;
  }
}

// Copies until Count is reached or the source has no more, so a very large Count copies the rest.
// In and Out are counted apart and reported on failure too; they differ when the target takes less
// than it was given.
HRESULT TStreamAdapter::CopyTo(IStream* Target, ULARGE_INTEGER Count, ULARGE_INTEGER* Read, ULARGE_INTEGER* Written) {
  if (!Target) return STG_E_INVALIDPOINTER;
  ULONGLONG In = 0, Out = 0;
  HRESULT Result = S_OK;
  std::vector<uint8_t> Buffer(65536);
  while (In < Count.QuadPart) {
    const ULONG Want = ULONG(std::min<ULONGLONG>(Count.QuadPart - In, Buffer.size()));
    ULONG Got = 0, Put = 0;
    Result = this->Read(Buffer.data(), Want, &Got);
    if (Result != S_OK || Got == 0) break;
    In += Got;
    Result = Target->Write(Buffer.data(), Got, &Put);
    Out += Put;
    if (Result != S_OK || Put < Got) break;
  }
  if (Read) Read->QuadPart = In;
  if (Written) Written->QuadPart = Out;
  return Result == S_FALSE ? S_OK : Result;
}

// Writes go straight through to the stream, so there is nothing held back to commit.
HRESULT TStreamAdapter::Commit(DWORD) { return S_OK; }
HRESULT TStreamAdapter::Revert() { return STG_E_REVERTED; }
HRESULT TStreamAdapter::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return STG_E_INVALIDFUNCTION; }
HRESULT TStreamAdapter::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return STG_E_INVALIDFUNCTION; }

// Fills in the type and the size; the other fields stay zero, the name included, so the caller has
// no string to free.
HRESULT TStreamAdapter::Stat(STATSTG* Stat, DWORD) {
  if (!Stat) return STG_E_INVALIDPOINTER;
  try {
    *Stat = STATSTG{};
    Stat->type = STGTY_STREAM;
    Stat->cbSize.QuadPart = ULONGLONG(std::max<int64_t>(FStream->Size(), 0));
    return S_OK;
  } catch (const Exception&) {
    return E_FAIL;
  }
}

HRESULT TStreamAdapter::Clone(IStream** Stream) {
  // The result is cleared before the refusal, so the caller is not left with an unset pointer.
  if (Stream) *Stream = nullptr;
  return E_NOTIMPL;
}
