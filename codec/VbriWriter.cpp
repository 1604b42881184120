/*
 * Builds a seek table while a stream is encoded and at the end turns it into one silent MPEG frame
 * carrying a VBRI tag. A writer is created first with the stream's format, which fixes the size of
 * the header frame. Each encoded frame is then added in stream order, and the header is written
 * last, once the totals are known. The table keeps a bounded number of positions by doubling the
 * spacing between them as the stream grows.
 */
#include "VbriWriter.h"

#include <cstring>
#include <new>

#include "Mp3EncTables.h"

void VbriTable::Add(uint32_t Position) {
  LastPosition = Position;
  // With Step 1, frames 0 to 199 fill 200 entries; Step 2 then adds frames 200, 202 up to 398.
  // Thinning leaves 0, 2 up to 398 in 200 entries, and Step 4 goes on at frame 400.
  if (FramesRecorded % uint32_t(Step) == 0) {
    Entries[Count++] = Position;
    if (Count == 200) Step *= 2;
    if (Count == 300) {
      // Thin out: the first 200 entries keep every second one, the last 100 move down.
      for (int32_t i = 0; i < 100; ++i) Entries[i] = Entries[2 * i];
      for (int32_t i = 100; i < 200; ++i) Entries[i] = Entries[i + 100];
      Count = 200;
      Step *= 2;
    }
  }
  ++FramesRecorded;
}

VbriWriter* VbriCreate(int32_t BitrateIndex, uint32_t SampleRate, int32_t Channels) {
  uint32_t version, rateIndex;
  if (!Mp3EncTables::RateIndex(SampleRate, &version, &rateIndex)) return nullptr;
  if (BitrateIndex < 1 || BitrateIndex > 15 || Channels < 1 || Channels > 2) return nullptr;
  auto* w = new (std::nothrow) VbriWriter();
  if (!w) return nullptr;
  w->Version = int32_t(version);
  w->RateIndex = int32_t(rateIndex);
  w->Channels = Channels;
  w->SamplesPerFrame = version == 0 ? 1152 : 576;
  if (BitrateIndex == 15) {
    // The smallest frame that holds the header with 200 entries.
    BitrateIndex = 14;
    // At 44100 Hz and 1152 samples, 128000 bit/s gives 417 bytes and is passed over, while 160000
    // gives 522. Index 14 remains if no rate is large enough.
    for (uint32_t i = 0; i < 15; ++i)
      if (Mp3EncTables::Bitrate(version, i) / 8 * uint32_t(w->SamplesPerFrame) / SampleRate > 458) {
        BitrateIndex = int32_t(i);
        break;
      }
  }
  w->BitrateIndex = BitrateIndex;
  w->HeaderSize =
      int32_t(uint32_t(w->SamplesPerFrame) * (Mp3EncTables::Bitrate(version, uint32_t(BitrateIndex)) / 8) / SampleRate);
  w->DelayField = w->SamplesPerFrame;
  w->QualityField = 100;
  return w;
}

void VbriSetDelayQuality(VbriWriter* Writer, int32_t Delay, int32_t Quality) {
  if (!Writer) return;
  // The header frame decodes as one extra frame of silence, so its samples count as delay.
  Writer->DelayField = Delay + Writer->SamplesPerFrame;
  Writer->QualityField = Quality;
}

void VbriAddFrame(VbriWriter* Writer, uint32_t Position, uint32_t Size) {
  if (!Writer) return;
  // The first call therefore records two frames, and FramesRecorded stays one above the number of
  // encoded frames.
  if (Writer->Table.FramesRecorded == 0) Writer->Table.Add(Position);  // the header frame itself
  Writer->Table.Add(Position + uint32_t(Writer->HeaderSize));
  Writer->LastFrameSize = Size;
}

int32_t VbriHeaderSize(const VbriWriter* Writer) { return Writer ? Writer->HeaderSize : 0; }

namespace {

void Be16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}
void Be32(uint8_t* p, uint32_t v) {
  Be16(p, v >> 16);
  Be16(p + 2, v);
}

}  // namespace

int32_t VbriWriteHeaderFrame(const VbriWriter* Writer, uint8_t* Buffer, int32_t Length, bool Private, bool Copyright,
                             bool Original) {
  if (!Writer) return 0;
  const int32_t size = Writer->HeaderSize;
  // A null Buffer serves to ask for the size; a caller must compare the result with Length to know
  // whether anything was written.
  if (!Buffer || Length < size) return size;
  // Zeroed side information makes the frame decode as silence.
  std::memset(Buffer, 0, size_t(size));
  Buffer[0] = 0xFF;
  Buffer[1] = Writer->Version == 0 ? 0xFB : Writer->Version == 1 ? 0xF3 : 0xE3;
  Buffer[2] = uint8_t(Writer->BitrateIndex << 4 | Writer->RateIndex << 2 | (Private ? 1 : 0));
  Buffer[3] = uint8_t((Writer->Channels == 1 ? 0xC0 : 0x00) | (Copyright ? 8 : 0) | (Original ? 4 : 0));
  const VbriTable& t = Writer->Table;
  if (t.FramesRecorded == 0) return size;
  std::memcpy(Buffer + 36, "VBRI", 4);
  Be16(Buffer + 40, 1);
  Be16(Buffer + 42, uint32_t(Writer->DelayField));
  Be16(Buffer + 44, uint32_t(Writer->QualityField));
  // LastPosition is only the start of the last frame, so its size is added to reach the end of the
  // stream.
  Be32(Buffer + 46, t.LastPosition + Writer->LastFrameSize);
  Be32(Buffer + 50, t.FramesRecorded);
  const int32_t n = t.LogicalCount();
  Be16(Buffer + 54, uint32_t(n - 1));
  Be16(Buffer + 56, 1);
  Be16(Buffer + 58, 2);
  Be16(Buffer + 60, uint32_t(t.LogicalStep()));
  // Entries are stored as distances between neighbours, so n positions give n - 1 values; the loop
  // also stops at the frame's end.
  for (int32_t i = 1; i < n && 62 + 2 * i <= size; ++i)
    Be16(Buffer + 62 + 2 * (i - 1), t.Logical(i) - t.Logical(i - 1));
  return size;
}

void VbriFree(VbriWriter* Writer) { delete Writer; }
