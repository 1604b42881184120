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
int32_t EncoderSetFormat(HMP3ENCODER, const mp3_EncoderFormat*) { return 1; }
mp3_EncoderSettings* EncoderGetSettings(HMP3ENCODER) { return &Settings; }
int32_t EncoderSetSettings(HMP3ENCODER, const mp3_EncoderSettings*) { return 1; }

int32_t EncoderClose(HMP3ENCODER Handle) {
  delete static_cast<TEncoder*>(Handle);
  return Handle ? 1 : 0;
}

}  // namespace

// Each entry has the library's own signature for its ordinal.
extern "C" __attribute__((visibility("default"))) const TOrdinalEntry MMOrdinalTable[] = {
    {ORD_mp3_EncoderOpen, reinterpret_cast<const void*>(static_cast<Tmp3_EncoderOpen>(&EncoderOpen))},
    {ORD_mp3_Encode, reinterpret_cast<const void*>(static_cast<Tmp3_Encode>(&Encode))},
    {ORD_mp3_EncoderGetFormats, reinterpret_cast<const void*>(static_cast<Tmp3_EncoderGetFormats>(&EncoderGetFormats))},
    {ORD_mp3_EncoderSetFormat, reinterpret_cast<const void*>(static_cast<Tmp3_EncoderSetFormat>(&EncoderSetFormat))},
    {ORD_mp3_EncoderGetSettings,
     reinterpret_cast<const void*>(static_cast<Tmp3_EncoderGetSettings>(&EncoderGetSettings))},
    {ORD_mp3_EncoderSetSettings,
     reinterpret_cast<const void*>(static_cast<Tmp3_EncoderSetSettings>(&EncoderSetSettings))},
    {ORD_mp3_EncoderClose, reinterpret_cast<const void*>(static_cast<Tmp3_EncoderClose>(&EncoderClose))},
    {0, nullptr},
};
