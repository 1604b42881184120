/*
 * Feeds a Decoder with encoded bytes that are already in memory, as one input module. An empty
 * name makes New allocate a ring, which the user fills through Message while Read drains it; a
 * name with a size and a block ties the instance to memory registered earlier, read by position
 * and open to Seek. Blocks sit in one process-wide table behind a mutex, so a block has to be
 * registered before New runs and stay registered while it is read. Kind, set in New, decides which
 * of the two sources the methods use.
 */
#include "MemoryInput.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>

#include "DecoderPrivate.h"

using namespace DecoderInternal;

// ---------------------------------------------------------------------------------
// The ring.

void RingBuffer::Init(uint8_t* Data, size_t Capacity) {
  // Equal Write and Read pointers mean an empty ring; the bytes themselves are left as they are.
  Start = Write = Read = Data;
  End = Data + Capacity;
}

// Free and used bytes add up to capacity - 1, because a completely full ring would have Write ==
// Read and look empty. With capacity 8, Read at offset 5 and Write at 2, there are 2 bytes free
// and 5 available.
size_t RingBuffer::FreeSpace() const {
  const size_t capacity = size_t(End - Start);
  return Write < Read ? size_t(Read - Write) - 1 : capacity - size_t(Write - Read) - 1;
}

size_t RingBuffer::Available() const {
  const size_t capacity = size_t(End - Start);
  return Write < Read ? capacity - size_t(Read - Write) : size_t(Write - Read);
}

// Copies in up to two pieces: with 3 bytes left before End, a Put of 5 writes 3 there and 2 at
// Start. Count is not checked here, and too large a one would run over unread bytes, so the caller
// limits it first.
void RingBuffer::Put(const void* Source, size_t Count) {
  const size_t first = std::min(Count, size_t(End - Write));
  if (Source) {
    std::memcpy(Write, Source, first);
    std::memcpy(Start, static_cast<const uint8_t*>(Source) + first, Count - first);
  }
  AdvanceWrite(Count);
}

void RingBuffer::Get(void* Destination, size_t Count) {
  const size_t first = std::min(Count, size_t(End - Read));
  if (Destination) {
    std::memcpy(Destination, Read, first);
    std::memcpy(static_cast<uint8_t*>(Destination) + first, Start, Count - first);
  }
  AdvanceRead(Count);
}

// The modulo turns a position that lands exactly on End back into Start. In an 8-byte ring, offset
// 6 advanced by 5 becomes 11 % 8 = 3.
void RingBuffer::AdvanceWrite(size_t Count) { Write = Start + (size_t(Write - Start) + Count) % size_t(End - Start); }

void RingBuffer::AdvanceRead(size_t Count) { Read = Start + (size_t(Read - Start) + Count) % size_t(End - Start); }

// ---------------------------------------------------------------------------------
// Registered blocks.

namespace {

struct TBlock {
  const uint8_t* Data;
  size_t Size;
};

// Blocks belong to the process, and decoders on several threads may name them.
struct TRegistry {
  std::mutex Lock;
  std::map<uint32_t, TBlock> Blocks;
  uint32_t LastName = 0;
};

// A function-local static is built on first use, and the language makes that first use
// thread-safe.
TRegistry& Registry() {
  static TRegistry r;
  return r;
}

// Copies the entry out, so the caller holds no reference into the map once the lock is released.
// Only the pointer and size are copied, not the bytes.
bool FindBlock(uint32_t Name, TBlock& Block) {
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> guard(r.Lock);
  auto it = r.Blocks.find(Name);
  if (it == r.Blocks.end()) return false;
  Block = it->second;
  return true;
}

}  // namespace

uint32_t MemoryInput_RegisterBlock(const void* Data, size_t Size) {
  if (!Data && Size) return 0;
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> guard(r.Lock);
  // Stopping here keeps the counter from wrapping to 0, which is the failure answer, and then
  // repeating old names.
  if (r.LastName == UINT32_MAX) return 0;
  try {
    r.Blocks.emplace(r.LastName + 1, TBlock{static_cast<const uint8_t*>(Data), Size});
  } catch (const std::bad_alloc&) {
    return 0;
  }
  // The counter moves only after the insert succeeded, so a failed one uses up no name.
  return ++r.LastName;
}

int32_t MemoryInput_UnregisterBlock(uint32_t Name) {
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> guard(r.Lock);
  return r.Blocks.erase(Name) ? decOk : decInvalidArgument;
}

// ---------------------------------------------------------------------------------
// The module.

namespace {

constexpr int32_t mkStatic = 0, mkStreaming = 1;

struct TMemoryInput {
  InputModuleNode* Node = nullptr;
  Decoder* Owner = nullptr;
  int32_t Kind = mkStreaming;
  // Static: the block's name, the size the input name gave, the read position.
  uint32_t Block = 0;
  // At most INT32_MAX (New checks it); ReadPos never goes beyond this size.
  uint32_t Size = 0;
  uint32_t ReadPos = 0;
  int32_t DeclaredSize = 0;  // streaming
  std::string MimeType;      // for the next open; empty: none
  // A separate copy, so that an miMimeType message during decoding cannot move the characters that
  // Input.MimeType points to.
  std::string OpenMimeType;  // what the Decoder's input points to while open
  RingBuffer Ring = {};
  uint8_t* RingData = nullptr;

  ~TMemoryInput() { delete[] RingData; }
};

// "size@name", both hexadecimal and wrapping at 32 bits, nothing after the name.
bool ParseName(const char* Name, uint32_t& Size, uint32_t& Block) {
  // Stops at the first character that is no hex digit and leaves p there. "1F4@2" builds the size
  // as 1, 31, 500 and then gives block 2; no digits at all count as 0.
  auto hex = [](const char*& p, uint32_t& v) {
    v = 0;
    for (;; ++p) {
      const char c = *p;
      uint32_t d;
      if (c >= '0' && c <= '9')
        d = uint32_t(c - '0');
      else if (c >= 'a' && c <= 'f')
        d = uint32_t(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        d = uint32_t(c - 'A' + 10);
      else
        return;
      v = v << 4 | d;
    }
  };
  const char* p = Name;
  hex(p, Size);
  if (*p++ != '@') return false;
  hex(p, Block);
  return *p == 0;
}

TMemoryInput* Self(void* Instance) { return static_cast<TMemoryInput*>(Instance); }

// Checks only the form of the name. Whether the block exists and is large enough is settled in
// New.
int32_t Probe(const char* Name) {
  uint32_t size, block;
  return !Name || !*Name || ParseName(Name, size, block) ? decOk : decRefused;
}

int32_t Query(ModuleInfo* Info, int32_t Flags) {
  if (!Info) return decInvalidArgument;
  if (Flags & mqModule) {
    SetInfoText(Info->Name, "Input From Memory");
    SetInfoText(Info->Description, "Version 1.0");
  }
  if (Flags & mqDeviceCount) Info->Index = 2;
  // Left out when mqModule is set too, since both answers use the same Name and Description
  // fields.
  if ((Flags & mqDevice) && !(Flags & mqModule)) {
    if (Info->Index == 0) {
      SetInfoText(Info->Name, "[null or empty string]");
      SetInfoText(Info->Description, "streaming buffer");
      Info->Flags = 3;
    } else if (Info->Index == 1) {
      SetInfoText(Info->Name, "size@address");
      SetInfoText(Info->Description, "static buffer");
      Info->Flags = 1;
    } else {
      return decInvalidArgument;
    }
  }
  return decOk;
}

int32_t New(void** Instance, const char* Name, InputModuleNode* Node, Decoder* Owner) {
  if (!Instance) return decInvalidArgument;
  *Instance = nullptr;
  // The caller's pointer stays null until the setup is complete, so a failure below never hands
  // out a half-built instance.
  TMemoryInput* m = new (std::nothrow) TMemoryInput;
  if (!m) return decNoMemory;
  m->Node = Node;
  m->Owner = Owner;
  if (Name && *Name) {
    // The size must fit the registered block it names, and a size too large for the
    // module's 32-bit answers cannot be read whole.
    TBlock block;
    if (!ParseName(Name, m->Size, m->Block) || !FindBlock(m->Block, block) || m->Size > block.Size ||
        m->Size > uint32_t(INT32_MAX)) {
      delete m;
      return decInvalidArgument;
    }
    m->Kind = mkStatic;
  } else {
    m->RingData = new (std::nothrow) uint8_t[MemoryInputRingBytes];
    if (!m->RingData) {
      delete m;
      return decNoMemory;
    }
    m->Ring.Init(m->RingData, MemoryInputRingBytes);
  }
  *Instance = m;
  return decOk;
}

void Delete(void* Instance) { delete Self(Instance); }

int32_t Open(void* Instance) {
  TMemoryInput* m = Self(Instance);
  if (!m->MimeType.empty()) {
    try {
      m->OpenMimeType = m->MimeType;
    } catch (const std::bad_alloc&) {
      return decNoMemory;
    }
    if (m->Owner) m->Owner->Input.MimeType = m->OpenMimeType.c_str();
  }
  // Opening drops whatever the ring held, so data must be appended after Open, not before.
  if (m->Kind == mkStreaming) m->Ring.Init(m->RingData, MemoryInputRingBytes);
  return decOk;
}

int32_t Close(void*) { return decOk; }

int32_t Read(void* Instance, void* Buffer, int32_t Count) {
  TMemoryInput* m = Self(Instance);
  if (Count < 0 || (Count > 0 && !Buffer)) return decInvalidArgument;
  if (m->Kind == mkStreaming) {
    // All or nothing: decNeedData leaves the ring untouched, and the same read can be repeated
    // after more data was appended.
    if (m->Ring.Available() < size_t(Count)) return decNeedData;
    m->Ring.Get(Buffer, size_t(Count));
    return Count;
  }
  // A read that would pass the end delivers nothing. With Size 10 and ReadPos 8, asking for 4
  // answers decEndOfInput and the position stays at 8.
  if (uint64_t(m->ReadPos) + uint64_t(Count) > m->Size) return decEndOfInput;
  // The block is looked up on every read: one that was unregistered is never read.
  TBlock block;
  if (!FindBlock(m->Block, block) || uint64_t(m->ReadPos) + uint64_t(Count) > block.Size) return decInvalidArgument;
  std::memcpy(Buffer, block.Data + m->ReadPos, size_t(Count));
  m->ReadPos += uint32_t(Count);
  return Count;
}

int32_t Seek(void* Instance, int32_t Offset) {
  TMemoryInput* m = Self(Instance);
  if (m->Kind == mkStreaming) return decWrongState;
  // Seeking to the very end is allowed (the next read answers decEndOfInput), so that a
  // seek to the end leaves the module where the Decoder believes it is.
  if (Offset < 0 || uint32_t(Offset) > m->Size) return decInvalidArgument;
  m->ReadPos = uint32_t(Offset);
  return decOk;
}

int32_t Caps(void* Instance) { return Self(Instance)->Kind == mkStatic ? icRandomAccess : 0; }

// A streaming input answers 0 until an miTotalSize message has given it a size.
int32_t Size(void* Instance) {
  const TMemoryInput* m = Self(Instance);
  return m->Kind == mkStatic ? int32_t(m->Size) : m->DeclaredSize;
}

int32_t Message(void* Instance, int32_t Type, void* Data, int32_t Length) {
  TMemoryInput* m = Self(Instance);
  switch (Type) {
    case miAppend: {
      if (m->Kind != mkStreaming || Length < 0 || (Length > 0 && !Data)) return decInvalidArgument;
      // Takes a part rather than refusing: with 100 bytes free and a Length of 300, 100 are stored
      // and answered, and the sender must offer the other 200 again after Read has made room.
      const size_t n = std::min(m->Ring.FreeSpace(), size_t(Length));
      m->Ring.Put(Data, n);
      return int32_t(n);
    }
    case miEmpty:
      if (m->Kind != mkStreaming) return decInvalidArgument;
      m->Ring.Init(m->RingData, MemoryInputRingBytes);
      return decOk;
    case miMimeType: try { m->MimeType = Data ? static_cast<const char*>(Data) : "";
      } catch (const std::bad_alloc&) {
        return decNoMemory;
      }
      return decOk;
    case miTotalSize:
      if (!Data) return decInvalidArgument;
      // Copied bytewise, so Data need not be aligned. A static input accepts the value too, but
      // Size does not use it there.
      std::memcpy(&m->DeclaredSize, Data, sizeof m->DeclaredSize);
      return decOk;
    default: return decRefused;
  }
}

}  // namespace

const InputModuleDescriptor MemoryInput_Descriptor = {
    ModuleVersionWord, Probe, Query, New, Delete, Open, Close, Read, Seek, Caps, Size, Message};
