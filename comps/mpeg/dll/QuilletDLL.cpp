/*
 * Loads the codec library at run time and fills the global procedure variables from its ordinals,
 * the encoder and decoder groups separately. Both groups share one module handle, and BindLock
 * guards loading, binding and unloading, but not the calls made through the variables. Each group
 * is tried once; a failed try is remembered until UnloadMP3DLL resets it. EncodeMP3Buffer then
 * drives the bound encoder over a whole buffer.
 */
#include "mpeg/dll/QuilletDLL.h"

#include <algorithm>
#include <mutex>

#include "rtl/SysUtils.h"
#include "win/Library.h"

// Read only when a load is tried, so a new name has no effect while the library is loaded or after
// the group has been tried.
std::string MP3DLLName = "Quillet.dll";
HMODULE MP3DLLHandle = nullptr;
bool MP3EncoderBound = false;
bool MP3DecoderBound = false;

Tmp3_EncoderOpen mp3_EncoderOpen = nullptr;
Tmp3_Encode mp3_Encode = nullptr;
Tmp3_EncoderGetFormats mp3_EncoderGetFormats = nullptr;
Tmp3_EncoderSetFormat mp3_EncoderSetFormat = nullptr;
Tmp3_EncoderGetSettings mp3_EncoderGetSettings = nullptr;
Tmp3_EncoderSetSettings mp3_EncoderSetSettings = nullptr;
Tmp3_EncoderClose mp3_EncoderClose = nullptr;

Tmp3_DecoderOpen mp3_DecoderOpen = nullptr;
Tmp3_DecoderOpenBuffer mp3_DecoderOpenBuffer = nullptr;
Tmp3_DecoderClose mp3_DecoderClose = nullptr;
Tmp3_DecoderReset mp3_DecoderReset = nullptr;
Tmp3_Decode mp3_Decode = nullptr;
Tmp3_DecoderFeed mp3_DecoderFeed = nullptr;
Tmp3_DecoderGetFreeSpace mp3_DecoderGetFreeSpace = nullptr;
Tmp3_DecoderGetBuffered mp3_DecoderGetBuffered = nullptr;
Tmp3_DecoderSetEndOfInput mp3_DecoderSetEndOfInput = nullptr;
Tmp3_DecoderIsEndOfStream mp3_DecoderIsEndOfStream = nullptr;
Tmp3_GetStatusText mp3_GetStatusText = nullptr;

namespace {

// Two decks may open their first titles at the same moment.
std::mutex BindLock;
// One flag per group: a failed try for the encoder does not stop the decoder from trying the load
// again.
bool EncoderTried = false, DecoderTried = false;

template <class T>
bool Bind(T& Proc, uint32_t Ordinal) {
  // MAKEINTRESOURCE puts the ordinal where the name pointer would be; GetProcAddress tells the two
  // apart by the zero high part.
  Proc = reinterpret_cast<T>(GetProcAddress(MP3DLLHandle, MAKEINTRESOURCE(Ordinal)));
  return Proc != nullptr;
}

// The flag drops together with the pointers, so a set flag means that the whole group can be
// called.
void ClearEncoder() {
  MP3EncoderBound = false;
  mp3_EncoderOpen = nullptr;
  mp3_Encode = nullptr;
  mp3_EncoderGetFormats = nullptr;
  mp3_EncoderSetFormat = nullptr;
  mp3_EncoderGetSettings = nullptr;
  mp3_EncoderSetSettings = nullptr;
  mp3_EncoderClose = nullptr;
}

void ClearDecoder() {
  MP3DecoderBound = false;
  mp3_DecoderOpen = nullptr;
  mp3_DecoderOpenBuffer = nullptr;
  mp3_DecoderClose = nullptr;
  mp3_DecoderReset = nullptr;
  mp3_Decode = nullptr;
  mp3_DecoderFeed = nullptr;
  mp3_DecoderGetFreeSpace = nullptr;
  mp3_DecoderGetBuffered = nullptr;
  mp3_DecoderSetEndOfInput = nullptr;
  mp3_DecoderIsEndOfStream = nullptr;
  mp3_GetStatusText = nullptr;
}

// The group is bound whole or not at all: a library without it is never half used.
void BindEncoder() {
  // Bind is called before all is tested, so every variable is overwritten; one miss is enough for
  // ClearEncoder to take the whole group back.
  bool all = Bind(mp3_EncoderOpen, ORD_mp3_EncoderOpen);
  all = Bind(mp3_Encode, ORD_mp3_Encode) && all;
  all = Bind(mp3_EncoderGetFormats, ORD_mp3_EncoderGetFormats) && all;
  all = Bind(mp3_EncoderSetFormat, ORD_mp3_EncoderSetFormat) && all;
  all = Bind(mp3_EncoderGetSettings, ORD_mp3_EncoderGetSettings) && all;
  all = Bind(mp3_EncoderSetSettings, ORD_mp3_EncoderSetSettings) && all;
  all = Bind(mp3_EncoderClose, ORD_mp3_EncoderClose) && all;
  if (all)
    MP3EncoderBound = true;
  else
    ClearEncoder();
}

void BindDecoder() {
  bool all = Bind(mp3_DecoderOpen, ORD_mp3_DecoderOpen);
  all = Bind(mp3_DecoderOpenBuffer, ORD_mp3_DecoderOpenBuffer) && all;
  all = Bind(mp3_DecoderClose, ORD_mp3_DecoderClose) && all;
  all = Bind(mp3_DecoderReset, ORD_mp3_DecoderReset) && all;
  all = Bind(mp3_Decode, ORD_mp3_Decode) && all;
  all = Bind(mp3_DecoderFeed, ORD_mp3_DecoderFeed) && all;
  all = Bind(mp3_DecoderGetFreeSpace, ORD_mp3_DecoderGetFreeSpace) && all;
  all = Bind(mp3_DecoderGetBuffered, ORD_mp3_DecoderGetBuffered) && all;
  all = Bind(mp3_DecoderSetEndOfInput, ORD_mp3_DecoderSetEndOfInput) && all;
  all = Bind(mp3_DecoderIsEndOfStream, ORD_mp3_DecoderIsEndOfStream) && all;
  all = Bind(mp3_GetStatusText, ORD_mp3_GetStatusText) && all;
  if (all)
    MP3DecoderBound = true;
  else
    ClearDecoder();
}

// Defined after BindLock and the library name, so it is destroyed before them and the unload can
// still take the lock.
struct TQuilletUnit {
  ~TQuilletUnit() { UnloadMP3DLL(); }
} QuilletUnit;

}  // namespace

bool LoadMP3EncoderDLL() {
  std::lock_guard<std::mutex> lock(BindLock);
  if (!EncoderTried) {
    // Set before the load, so a missing library costs one search and not one per call.
    EncoderTried = true;
    if (!MP3DLLHandle) MP3DLLHandle = LoadLibraryQuiet(MP3DLLName);
    if (MP3DLLHandle) BindEncoder();
  }
  // True also when the library is there but lacks part of the group; MP3EncoderBound tells the two
  // apart.
  return MP3DLLHandle != nullptr;
}

bool LoadMP3DecoderDLL() {
  std::lock_guard<std::mutex> lock(BindLock);
  if (!DecoderTried) {
    DecoderTried = true;
    if (!MP3DLLHandle) {
      MP3DLLHandle = LoadLibraryQuiet(MP3DLLName);
      // With a name like "C:\Codecs\Quillet.dll" the second try is "Quillet.dll", which leaves the
      // folder to the system's search. A name without a folder is not tried twice.
      const std::string bare = ExtractFileName(MP3DLLName);
      if (!MP3DLLHandle && bare != MP3DLLName) MP3DLLHandle = LoadLibraryQuiet(bare);
    }
    if (MP3DLLHandle) BindDecoder();
  }
  return MP3DLLHandle != nullptr;
}

// No call through the procedure variables may be running or follow, as their code goes away with
// the module. Clearing the tried flags lets a later load start afresh.
void UnloadMP3DLL() {
  std::lock_guard<std::mutex> lock(BindLock);
  if (MP3DLLHandle) FreeLibrary(MP3DLLHandle);
  MP3DLLHandle = nullptr;
  ClearEncoder();
  ClearDecoder();
  EncoderTried = DecoderTried = false;
}

HMODULE LoadLibraryQuiet(const std::string& Name) {
  // The error mode belongs to the whole process, so the former one is put back as soon as the load
  // returns.
  const UINT old = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE h = LoadLibrary(Name.c_str());
  SetErrorMode(old);
  return h;
}

bool EncodeMP3Buffer(HMP3ENCODER Encoder, const uint8_t* Data, int32_t Length, int32_t Leave, uint8_t* Out,
                     int32_t OutSize, const std::function<bool(const uint8_t* Bytes, int32_t Count)>& Write) {
  if (!mp3_Encode) return false;
  int32_t idle = 0;
  // Up to Leave bytes stay unencoded and are not reported back. With Length 4608, Leave 1151 and
  // 2304 bytes taken per call, two calls leave 0; with Length 1000 the encoder is not called at
  // all.
  while (Length > Leave) {
    int32_t consumed = 0;
    const int32_t bytes = mp3_Encode(Encoder, Data, Length, &consumed, Out, OutSize);
    if (bytes < 0) return false;
    // Keeps Data and Length inside the buffer whatever count the encoder reports.
    consumed = std::clamp(consumed, 0, Length);
    if (bytes == 0 && consumed == 0) {
      // The 64th empty answer in a row ends the call; any input taken or output written sets the
      // count back to 0.
      if (++idle >= MaxIdleEncodeCalls) return false;
      continue;
    }
    idle = 0;
    // The count is held to OutSize, so Write is not told of more bytes than Out has room for.
    if (bytes > 0 && !Write(Out, std::min(bytes, OutSize))) return false;
    Data += consumed;
    Length -= consumed;
  }
  return true;
}
