// The loop sampler's recording, appended from the deck's output blocks.
#include <algorithm>
#include <cstring>

#include "LoopBuffer.h"

TLoopAppend AppendLoopBlock(TLoopBufferRec& B, int32_t Position, const uint8_t* Block, int32_t Length) {
  TLoopAppend R;
  std::lock_guard<std::mutex> G(B.Lock);
  if (!B.Recording || !B.Data || B.Size <= 0 || !Block || Length <= 0) return R;
  int32_t Skip = 0;
  if (B.Fill <= 0 && B.StartAt >= 0) {
    if (int64_t(B.StartAt) > int64_t(Position) + Length) return R;
    Skip = std::clamp(B.StartAt - Position, 0, Length);
    Length -= Skip;
  } else if (B.StopAt >= 0 && int64_t(B.StopAt) <= int64_t(Position) + Length) {
    Length = std::clamp(B.StopAt - Position, 0, Length);
    R.Stop = true;
  }
  // A block longer than the whole buffer: only its newest Size bytes can stay.
  if (Length > B.Size) {
    Skip += Length - B.Size;
    Length = B.Size;
  }
  B.Fill = std::clamp(B.Fill, 0, B.Size);
  if (B.Fill + Length >= B.Size) {
    R.Dropped = B.Fill + Length - B.Size;
    std::memmove(B.Data, B.Data + R.Dropped, size_t(B.Fill - R.Dropped));
    B.Fill -= R.Dropped;
  }
  std::memcpy(B.Data + B.Fill, Block + Skip, size_t(Length));
  B.Fill += Length;
  R.Appended = true;
  R.Fill = B.Fill;
  return R;
}
