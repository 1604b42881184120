#pragma once
// Modules written for the framework's tests: an input over a byte vector that records what
// it is asked, and a codec of a made-up format whose frames are four bytes (kind,
// channels, sample rate in kHz, value): kind 0 makes 16 samples per channel of the value,
// kind 1 abandons the frame through the framework.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "decoder/Decoder.h"

namespace TestModules {

// What the test input modules do and were asked; one set of them per test.
struct TInputWorld {
  std::vector<uint8_t> Data;
  int32_t Caps = 0;
  int32_t Size = 0;
  std::string Accepts;  // probe: names starting with this
  int32_t News = 0, Deletes = 0, Opens = 0, Closes = 0, Seeks = 0, Reads = 0;
  std::vector<std::string> Probed;
};

inline TInputWorld* World = nullptr;

struct TInput {
  size_t At = 0;
};

inline int32_t InProbe(const char* Name) {
  World->Probed.push_back(Name);
  return std::string(Name).rfind(World->Accepts, 0) == 0 ? 0 : -1;
}
inline int32_t InNew(void** Instance, const char*, InputModuleNode*, Decoder*) {
  ++World->News;
  *Instance = new TInput;
  return decOk;
}
inline void InDelete(void* Instance) {
  ++World->Deletes;
  delete static_cast<TInput*>(Instance);
}
inline int32_t InOpen(void* Instance) {
  ++World->Opens;
  static_cast<TInput*>(Instance)->At = 0;
  return decOk;
}
inline int32_t InClose(void*) {
  ++World->Closes;
  return decOk;
}
inline int32_t InRead(void* Instance, void* Buffer, int32_t Count) {
  ++World->Reads;
  TInput* in = static_cast<TInput*>(Instance);
  if (in->At + size_t(Count) > World->Data.size()) return decEndOfInput;
  std::memcpy(Buffer, World->Data.data() + in->At, size_t(Count));
  in->At += size_t(Count);
  return Count;
}
inline int32_t InSeek(void* Instance, int32_t Offset) {
  ++World->Seeks;
  static_cast<TInput*>(Instance)->At = size_t(Offset);
  return decOk;
}
inline int32_t InCaps(void*) { return World->Caps; }
inline int32_t InSize(void*) { return World->Size; }

inline InputModuleDescriptor InputDescriptor() {
  return {ModuleVersionWord, InProbe, nullptr, InNew,  InDelete, InOpen,
          InClose,           InRead,  InSeek,  InCaps, InSize,   nullptr};
}

// The made-up codec.
struct TCodecWorld {
  int32_t News = 0, Resets = 0;
  std::vector<int32_t> SetConfigFlags;
  std::vector<int32_t> SeekNotices;
  int32_t Duration = 0;      // published after each frame
  std::string Accepts = "";  // probe: MIME types starting with this
};

inline TCodecWorld* Codec = nullptr;

inline int32_t CodecProbe(const char* Mime, const char*) {
  return std::string(Mime).rfind(Codec->Accepts, 0) == 0 ? 0 : -1;
}
inline int32_t CodecQuery(ModuleInfo* Info, int32_t Flags) {
  if (Flags & mqMaxOutput) Info->MaxOutputBytes = 256;
  if (Flags & mqCaps) Info->Flags = 5;
  return decOk;
}
inline int32_t CodecNew(void** Instance, const char*, const char*, CodecModuleNode*, Decoder* Owner) {
  ++Codec->News;
  *Instance = Owner;
  return decOk;
}
inline void CodecDelete(void*) {}
inline int32_t CodecDecode(void* Instance, FrameInfo* F, DecoderStatus* S) {
  Decoder* d = static_cast<Decoder*>(Instance);
  uint8_t frame[4];
  const int32_t r = d->Methods.Read(d, frame, 4);
  if (r != decOk) return r;
  F->Channels = frame[1];
  F->SampleRate = frame[2] * 1000;
  if (frame[0] == 1) Decoder_AbandonFrame(d);
  F->SamplesPerChannel = 16;
  auto* out = static_cast<int16_t*>(F->Samples);
  for (int i = 0; i < 16 * frame[1]; ++i) out[i] = int16_t(frame[3]);
  S->Duration = Codec->Duration;
  return decOk;
}
inline int32_t CodecSetConfig(void*, CodecConfig*, int32_t Flags) {
  Codec->SetConfigFlags.push_back(Flags);
  return decOk;
}
inline int32_t CodecGetConfig(void*, CodecConfig* Config, int32_t Flags) {
  if (Flags & cfChannels) Config->ChannelMode = 2;
  return decOk;
}
inline void CodecSeekNotice(void*, int32_t Offset) { Codec->SeekNotices.push_back(Offset); }
inline void CodecReset(void*) { ++Codec->Resets; }

inline CodecModuleDescriptor CodecDescriptor() {
  CodecModuleDescriptor c = {};
  c.Version = ModuleVersionWord;
  c.Probe = CodecProbe;
  c.Query = CodecQuery;
  c.New = CodecNew;
  c.Delete = CodecDelete;
  c.Decode = CodecDecode;
  c.SetConfig = CodecSetConfig;
  c.GetConfig = CodecGetConfig;
  c.SeekNotice = CodecSeekNotice;
  c.Reset = CodecReset;
  return c;
}

// Frames of the made-up format.
inline std::vector<uint8_t> Frame(uint8_t Kind, uint8_t Channels, uint8_t RateKHz, uint8_t Value) {
  return {Kind, Channels, RateKHz, Value};
}

// An output module with its required methods only.
inline OutputModuleDescriptor MinimalOutput() {
  OutputModuleDescriptor o = {};
  o.Version = ModuleVersionWord;
  o.New = [](void** Instance, const char*, OutputModuleNode*, Decoder*) {
    *Instance = nullptr;
    return 0;
  };
  o.Delete = [](void*) {};
  o.Open = [](void*) { return 0; };
  o.Close = [](void*) { return 0; };
  o.Write = [](void*, const void*, int32_t, int32_t, int32_t, int32_t) { return 0; };
  return o;
}

// A Decoder with the test input and codec, its messages collected.
struct TFixture {
  TInputWorld In;
  TCodecWorld Cod;
  InputModuleDescriptor InputDesc = InputDescriptor();
  CodecModuleDescriptor CodecDesc = CodecDescriptor();
  Decoder* D = nullptr;
  std::vector<std::string> Messages;

  TFixture() {
    World = &In;
    Codec = &Cod;
    EXPECT_EQ(Decoder_New(&D), decOk);
    D->ClientData = this;
    D->ErrorCallback = [](void* Client, int32_t, int32_t, const char* Title, const char* Message) {
      EXPECT_STREQ(Title, "internal error");
      static_cast<TFixture*>(Client)->Messages.push_back(Message);
    };
  }
  ~TFixture() {
    Decoder_Delete(D);
    World = nullptr;
    Codec = nullptr;
  }
  TFixture(const TFixture&) = delete;
  TFixture& operator=(const TFixture&) = delete;

  void AddStream(const std::vector<uint8_t>& Bytes) { In.Data.insert(In.Data.end(), Bytes.begin(), Bytes.end()); }
  std::string LastMessage() const { return Messages.empty() ? "" : Messages.back(); }
};

}  // namespace TestModules
