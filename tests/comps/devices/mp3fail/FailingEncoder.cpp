// A codec library's encoder group (ordinals 1 to 7, exported through the ordinal table
// the platform's loader reads) that fails as MP3TEST_FAIL says: "open" opens no
// encoder, "error" makes every encode call return -1, "stall" makes encode calls take
// nothing and give nothing, "short" gives one full output buffer for the first call and
// nothing (taking the rest) afterwards.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mpeg/dll/QuilletDLL.h"
#include "win/Library.h"

namespace {

struct TEncoder {
  int Calls = 0;
};

std::string Mode() {
  const char* M = std::getenv("MP3TEST_FAIL");
  return M ? M : "";
}

HMP3ENCODER EncoderOpen(uint32_t, uint32_t, uint32_t) { return Mode() == "open" ? nullptr : new TEncoder; }

int32_t Encode(HMP3ENCODER Handle, const void*, int32_t Length, int32_t* Consumed, void* Out, int32_t OutSize) {
  auto* E = static_cast<TEncoder*>(Handle);
  if (Consumed) *Consumed = 0;
  const std::string M = Mode();
  if (!E || M == "error") return -1;
  if (M == "stall" || Length <= 0) return 0;
  if (Consumed) *Consumed = Length;
  if (E->Calls++ > 0) return 0;
  std::memset(Out, 0x55, size_t(OutSize));
  return OutSize;
}

mp3_EncoderFormatList Formats{};
mp3_EncoderSettings Settings{};
mp3_EncoderFormatList* EncoderGetFormats(HMP3ENCODER) { return &Formats; }
uint32_t EncoderSetFormat(HMP3ENCODER, const mp3_EncoderFormat*) { return 1; }
mp3_EncoderSettings* EncoderGetSettings(HMP3ENCODER) { return &Settings; }
uint32_t EncoderSetSettings(HMP3ENCODER, const mp3_EncoderSettings*) { return 1; }

uint32_t EncoderClose(HMP3ENCODER Handle) {
  delete static_cast<TEncoder*>(Handle);
  return Handle ? 1 : 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const TOrdinalEntry MMOrdinalTable[] = {
    {1, reinterpret_cast<const void*>(&EncoderOpen)},
    {2, reinterpret_cast<const void*>(&Encode)},
    {3, reinterpret_cast<const void*>(&EncoderGetFormats)},
    {4, reinterpret_cast<const void*>(&EncoderSetFormat)},
    {5, reinterpret_cast<const void*>(&EncoderGetSettings)},
    {6, reinterpret_cast<const void*>(&EncoderSetSettings)},
    {7, reinterpret_cast<const void*>(&EncoderClose)},
    {0, nullptr},
};
