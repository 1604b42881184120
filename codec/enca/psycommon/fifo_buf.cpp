/*
 * Keeps recent signal in two forms. The ring buffer wraps its reads and writes around one float
 * array, with separate write and read positions. The FIFO hands out whole frames by age and
 * reorders pointers into one block instead of moving samples. Calls with bad arguments leave the
 * containers unchanged, and creation either succeeds fully or releases what it had allocated.
 */
#include "fifo_buf.h"

#include <algorithm>
#include <cstring>
#include <new>

FloatModuleBuffer* CreateFloatModuleBuffer(int32_t N) {
  if (N < 1) return nullptr;
  auto* b = new (std::nothrow) FloatModuleBuffer{N, 0, 0, nullptr};
  if (!b) return nullptr;
  b->Data = new (std::nothrow) float[size_t(N)];
  if (!b->Data) {
    delete b;
    return nullptr;
  }
  return b;
}

void DeleteFloatModuleBuffer(FloatModuleBuffer* Buffer) {
  if (!Buffer) return;
  delete[] Buffer->Data;
  delete Buffer;
}

namespace {

// Copies count floats into the ring at pos (or zeros when source is null); the new position.
int32_t RingPut(float* ring, int32_t n, int32_t pos, const float* src, int32_t count) {
  // The part that fits before the end of the ring; the rest goes to the start. With n = 8, pos = 6
  // and count = 5, two floats go to 6 and 7, three to 0 to 2, and the new position is 3. Needs
  // count <= n, or the second part would run past the ring.
  const int32_t first = std::min(count, n - pos);
  if (src) {
    std::memcpy(ring + pos, src, size_t(first) * sizeof(float));
    std::memcpy(ring, src + first, size_t(count - first) * sizeof(float));
  } else {
    std::fill(ring + pos, ring + pos + first, 0.0f);
    std::fill(ring, ring + (count - first), 0.0f);
  }
  return (pos + count) % n;
}

void RingGet(const float* ring, int32_t n, int32_t pos, float* dst, int32_t count) {
  const int32_t first = std::min(count, n - pos);
  std::memcpy(dst, ring + pos, size_t(first) * sizeof(float));
  std::memcpy(dst + first, ring, size_t(count - first) * sizeof(float));
}

}  // namespace

void WriteFloatModuleBuffer(FloatModuleBuffer* Buffer, const float* Source, int32_t Count) {
  if (!Buffer || !Source || Count < 0 || Count > Buffer->Size) return;
  Buffer->WritePos = RingPut(Buffer->Data, Buffer->Size, Buffer->WritePos, Source, Count);
}

void WriteZerosFloatModuleBuffer(FloatModuleBuffer* Buffer, int32_t Count) {
  if (!Buffer || Count < 0 || Count > Buffer->Size) return;
  Buffer->WritePos = RingPut(Buffer->Data, Buffer->Size, Buffer->WritePos, nullptr, Count);
}

bool ReadFloatModuleBuffer(const FloatModuleBuffer* Buffer, float* Destination, int32_t Count, int32_t Delay) {
  if (!Buffer || !Destination || Count < 0 || Delay < 0 || Count > Buffer->Size || Delay > Buffer->Size) return false;
  const int32_t n = Buffer->Size;
  // Adding n keeps the dividend from going negative: size 8, write position 3 and delay 5 start at
  // 6. A delay of n starts at the write position itself, where the oldest float lies. A count
  // above the delay runs on into those oldest floats.
  RingGet(Buffer->Data, n, (Buffer->WritePos - Delay + n) % n, Destination, Count);
  return true;
}

bool ReadNextFloatModuleBuffer(FloatModuleBuffer* Buffer, float* Destination, int32_t Count) {
  if (!Buffer || !Destination || Count < 0 || Count > Buffer->Size) return false;
  RingGet(Buffer->Data, Buffer->Size, Buffer->ReadPos, Destination, Count);
  // The read position is not compared with the write position, so the caller has to keep reads and
  // writes in step.
  Buffer->ReadPos = (Buffer->ReadPos + Count) % Buffer->Size;
  return true;
}

ErrorRecord* CreateFifoBuffer(FifoBuffer** Out, int32_t Capacity, int32_t FrameLength) {
  if (Out) *Out = nullptr;
  if (!Out || Capacity < 1 || FrameLength < 1) return ENCA_ERROR("invalid function parameters");
  // Both pointers start as null, so DeleteFifoBuffer can clean up when just one of the two
  // allocations succeeds.
  auto* f = new (std::nothrow) FifoBuffer{FrameLength, 0, Capacity, nullptr, nullptr};
  if (f) {
    f->Block = new (std::nothrow) float[size_t(Capacity) * size_t(FrameLength)];
    f->Frames = new (std::nothrow) float*[size_t(Capacity)];
  }
  if (!f || !f->Block || !f->Frames) {
    DeleteFifoBuffer(f);
    return ENCA_ERROR("out of memory");
  }
  for (int32_t i = 0; i < Capacity; ++i) f->Frames[i] = f->Block + size_t(i) * size_t(FrameLength);
  *Out = f;
  return nullptr;
}

void DeleteFifoBuffer(FifoBuffer* Fifo) {
  if (!Fifo) return;
  delete[] Fifo->Block;
  delete[] Fifo->Frames;
  delete Fifo;
}

namespace {

// The oldest frame becomes the newest; returns it.
float* Rotate(FifoBuffer* f) {
  float* oldest = f->Frames[f->Capacity - 1];
  // With three frames, a b c becomes c a b. The ranges overlap, hence memmove.
  std::memmove(f->Frames + 1, f->Frames, size_t(f->Capacity - 1) * sizeof(float*));
  f->Frames[0] = oldest;
  if (f->Pushed < f->Capacity) ++f->Pushed;
  return oldest;
}

}  // namespace

int32_t PushFifoBuffer(FifoBuffer* Fifo, const float* Frame) {
  if (!Fifo || !Frame) return 0;
  // Overwrites the oldest frame in place, so Frame must not point into that frame, and a pointer
  // fetched earlier for it now shows the new data.
  std::memcpy(Rotate(Fifo), Frame, size_t(Fifo->FrameLength) * sizeof(float));
  return 1;
}

int32_t PushFifoBufferValue(FifoBuffer* Fifo, float Value) {
  if (!Fifo) return 0;
  float* f = Rotate(Fifo);
  std::fill(f, f + Fifo->FrameLength, Value);
  return 1;
}

int32_t PushFifoBufferZero(FifoBuffer* Fifo) { return PushFifoBufferValue(Fifo, 0.0f); }

float* GetFifoBufferFrame(const FifoBuffer* Fifo, int32_t I) {
  // Frames not pushed yet hold uninitialised floats, so the limit is Pushed and not Capacity.
  if (!Fifo || I < 0 || I >= Fifo->Pushed) return nullptr;
  return Fifo->Frames[I];
}
