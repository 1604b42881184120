#pragma once
// The decoder module framework: a Decoder ties an input module (the coded bytes), a codec
// module (bytes to 16-bit PCM) and an output module together, each described by a table of
// functions, with optional filter chains in front of the input and the output. Plain
// functions that take the Decoder first and return a code; none of them throws.
#include <cstddef>
#include <cstdint>

#include "DecoderCodes.h"
#include "PropertyStore.h"

// Bits 8-23 of a descriptor's version word; this library's descriptors store 0x40300.
constexpr uint32_t ModuleInterfaceVersion = 0x403;
constexpr uint32_t ModuleVersionWord = ModuleInterfaceVersion << 8;

// Query flags.
constexpr int32_t mqModule = 1;       // module name and description
constexpr int32_t mqDeviceCount = 2;  // number of devices, into Index
constexpr int32_t mqDevice = 4;       // the device numbered Index (only without mqModule)
constexpr int32_t mqMaxOutput = 8;    // codecs: the largest frame in bytes
constexpr int32_t mqCaps = 16;        // codecs: capability flags, into Flags

struct ModuleInfo {
  int32_t Index;
  int32_t Flags;
  char Name[255];
  char Description[255];
  int32_t MaxOutputBytes;
};

struct Decoder;

// Hours, minutes, seconds and hundredths.
struct DecoderTime {
  int32_t Hours, Minutes, Seconds, Hundredths;
};

// Status change flags.
constexpr int32_t dsFormat = 1;    // format or properties
constexpr int32_t dsRate = 2;      // bit rate, sample rate or duration
constexpr int32_t dsChannels = 4;  // MIME type or channel count

struct DecoderStatus {
  float PositionFraction;  // 0..1
  int32_t ChangeFlags;     // cleared before each frame
  int32_t Duration;        // milliseconds
  int32_t SampleRate;      // Hz
  int32_t BitRate;         // kbit/s
  int32_t Channels;
  const char* MimeType;
  PropertyStore* Store;  // the stream's properties
  DecoderTime Position;
};

// Frame change flags.
constexpr int32_t fcBytesPerSample = 1;
constexpr int32_t fcChannels = 6;
constexpr int32_t fcSampleRate = 4;

struct FrameInfo {
  int32_t ChangeFlags;
  void* Samples;  // where the codec writes the frame
  int32_t SamplesPerChannel;
  int32_t BytesPerSample;
  int32_t Channels;
  int32_t SampleRate;
  int32_t OutputStatus;
};

// Channel modes.
constexpr int32_t cmStereo = 0, cmLeft = 1, cmRight = 2, cmMix = 3;
// Downsampling modes.
constexpr int32_t dmNone = 0, dmHalf = 1, dmQuarter = 2;
// Configuration flags of set config and get config.
constexpr int32_t cfChannels = 1, cfDownsample = 2, cfEqualizer = 4;

struct CodecConfig {
  int32_t ChannelMode;
  int32_t Downsample;
  // Null, or 64 signed gains: 32 subbands of the left channel, then 32 of the right.
  int8_t* Equalizer;
};

template <class TDescriptor>
struct ModuleNode {
  TDescriptor Descriptor;  // a copy of the registered descriptor
  int32_t Id;
  ModuleNode* Next;
};

struct InputModuleDescriptor;
struct OutputModuleDescriptor;
struct CodecModuleDescriptor;
using InputModuleNode = ModuleNode<InputModuleDescriptor>;
using OutputModuleNode = ModuleNode<OutputModuleDescriptor>;
using CodecModuleNode = ModuleNode<CodecModuleDescriptor>;

// Input capability flag: random access (seek, size).
constexpr int32_t icRandomAccess = 1;

struct InputModuleDescriptor {
  uint32_t Version;
  int32_t (*Probe)(const char* Name);  // 0: the module accepts this name
  int32_t (*Query)(ModuleInfo* Info, int32_t Flags);
  int32_t (*New)(void** Instance, const char* Name, InputModuleNode* Node, Decoder* Owner);
  void (*Delete)(void* Instance);
  int32_t (*Open)(void* Instance);
  int32_t (*Close)(void* Instance);
  // Bytes delivered (> 0), 0 at the end, or an error.
  int32_t (*Read)(void* Instance, void* Buffer, int32_t Count);
  int32_t (*Seek)(void* Instance, int32_t Offset);                               // optional: absent answers decRefused
  int32_t (*Caps)(void* Instance);                                               // optional: absent answers 0
  int32_t (*Size)(void* Instance);                                               // optional: absent answers 0
  int32_t (*Message)(void* Instance, int32_t Type, void* Data, int32_t Length);  // optional: decRefused
};

// Three values: bytes per sample, sample rate, channels.
struct OutputFormat {
  int32_t BytesPerSample, SampleRate, Channels;
};

// A control block holds at least seven 32-bit fields; the defaults fill the third to the
// seventh.
constexpr int32_t OutputControlFields = 7;
// Output capability flag: the output gives a status value after each frame.
constexpr int32_t ocStatusValue = 1 << 22;

struct OutputModuleDescriptor {
  uint32_t Version;
  int32_t (*Probe)(const char* Name);
  int32_t (*Query)(ModuleInfo* Info, int32_t Flags);
  int32_t (*New)(void** Instance, const char* Name, OutputModuleNode* Node, Decoder* Owner);
  void (*Delete)(void* Instance);
  int32_t (*Open)(void* Instance);
  int32_t (*Close)(void* Instance);
  int32_t (*Write)(void* Instance, const void* Samples, int32_t Bytes, int32_t BytesPerSample, int32_t Channels,
                   int32_t SampleRate);
  void* (*GetBuffer)(void* Instance, int32_t Size);  // optional: the internal buffer is used
  int32_t (*SetFormat)(void* Instance, const OutputFormat* Format, int32_t ChangeFlags);  // optional: 0
  int32_t (*Control)(void* Instance, int32_t* Block, int32_t Flags);                      // optional: defaults
  int32_t (*StatusValue)(void* Instance, int32_t* Value);                                 // optional: decRefused
  int32_t (*Caps)(void* Instance);                                                        // optional: 0x7FBFFFFF
  int32_t (*Message)(void* Instance, int32_t Type, void* Data, int32_t Length);           // optional: decRefused
};

struct CodecModuleDescriptor {
  uint32_t Version;
  int32_t (*Probe)(const char* MimeType, const char* Name);  // 0: the codec accepts the stream
  int32_t (*Query)(ModuleInfo* Info, int32_t Flags);
  int32_t (*New)(void** Instance, const char* MimeType, const char* Name, CodecModuleNode* Node, Decoder* Owner);
  void (*Delete)(void* Instance);
  int32_t (*Decode)(void* Instance, FrameInfo* Frame, DecoderStatus* Status);
  // Optional from here on.
  int32_t (*ScanStart)(void* Instance, DecoderStatus* Status);
  float (*ByteToFraction)(void* Instance, int32_t Offset);
  float (*FractionToByte)(void* Instance, float Fraction);
  int32_t (*InputOpened)(void* Instance, const char* MimeType, const char* Name);
  void (*InputClosed)(void* Instance);
  void (*SeekNotice)(void* Instance, int32_t Offset);
  void (*Reset)(void* Instance);
  int32_t (*SetConfig)(void* Instance, CodecConfig* Config, int32_t Flags);
  int32_t (*GetConfig)(void* Instance, CodecConfig* Config, int32_t Flags);
  void* Spare;
};

// Filters: each chained method takes the filter's own node first and reaches the next node
// (towards the module) through it.
struct InputFilterNode;
struct OutputFilterNode;

struct InputFilterDescriptor {
  uint32_t Version;
  const char* (*Name)();                                        // required
  int32_t (*New)(void** Instance, int32_t Id, Decoder* Owner);  // optional
  void (*Delete)(void* Instance);                               // optional
  int32_t (*Open)(InputFilterNode* Node);
  int32_t (*Close)(InputFilterNode* Node);
  int32_t (*Read)(InputFilterNode* Node, void* Buffer, int32_t Count);
  int32_t (*Seek)(InputFilterNode* Node, int32_t Offset);
  int32_t (*Caps)(InputFilterNode* Node);
  int32_t (*Size)(InputFilterNode* Node);
  int32_t (*Message)(InputFilterNode* Node, int32_t Type, void* Data, int32_t Length);
};

struct OutputFilterDescriptor {
  uint32_t Version;
  const char* (*Name)();
  int32_t (*New)(void** Instance, int32_t Id, Decoder* Owner);
  void (*Delete)(void* Instance);
  int32_t (*Open)(OutputFilterNode* Node);
  int32_t (*Close)(OutputFilterNode* Node);
  int32_t (*Write)(OutputFilterNode* Node, const void* Samples, int32_t Bytes, int32_t BytesPerSample, int32_t Channels,
                   int32_t SampleRate);
  void* (*GetBuffer)(OutputFilterNode* Node, int32_t Size);
  int32_t (*SetFormat)(OutputFilterNode* Node, const OutputFormat* Format, int32_t ChangeFlags);
  int32_t (*Control)(OutputFilterNode* Node, int32_t* Block, int32_t Flags);
  int32_t (*StatusValue)(OutputFilterNode* Node, int32_t* Value);
  int32_t (*Caps)(OutputFilterNode* Node);
  int32_t (*Message)(OutputFilterNode* Node, int32_t Type, void* Data, int32_t Length);
};

// The chain ends in a node of id 0 that the Decoder owns, which calls the current module.
template <class TDescriptor>
struct FilterNode {
  int32_t Id;
  void* Instance;
  TDescriptor Descriptor;
  FilterNode* Next;  // towards the module
  FilterNode* Prev;  // towards the Decoder
  Decoder* Owner;
};
struct InputFilterNode : FilterNode<InputFilterDescriptor> {};
struct OutputFilterNode : FilterNode<OutputFilterDescriptor> {};

// What a module may call on the Decoder it was given in its new method.
struct DecoderMethods {
  // Reads Count bytes through the input chain: 0 when they came, decEndOfInput when the
  // chain delivered nothing, or the chain's error.
  int32_t (*Read)(Decoder* Owner, void* Buffer, int32_t Count);
  int32_t (*SeekBytes)(Decoder* Owner, int32_t Offset);
  int32_t (*CodecReset)(Decoder* Owner);
  // The status store (setting or removing also raises the status flag dsFormat).
  int32_t (*StatusSetInt)(Decoder* Owner, const char* Name, int32_t Value);
  int32_t (*StatusGetInt)(Decoder* Owner, const char* Name, int32_t* Value);
  int32_t (*StatusSetString)(Decoder* Owner, const char* Name, const char* Text);
  int32_t (*StatusGetString)(Decoder* Owner, const char* Name, char* Buffer, size_t BufferSize);
  int32_t (*StatusRemove)(Decoder* Owner, const char* Name);
  // The module store.
  int32_t (*ModuleSetInt)(Decoder* Owner, const char* Name, int32_t Value);
  int32_t (*ModuleGetInt)(Decoder* Owner, const char* Name, int32_t* Value);
  int32_t (*ModuleSetString)(Decoder* Owner, const char* Name, const char* Text);
  int32_t (*ModuleGetString)(Decoder* Owner, const char* Name, char* Buffer, size_t BufferSize);
  int32_t (*ModuleRemove)(Decoder* Owner, const char* Name);
  int32_t (*AddWatcher)(Decoder* Owner, const char* Name, void* UserData, PropertyWatchCallback Callback,
                        PropertyWatcher** Handle);
  int32_t (*RemoveWatcher)(Decoder* Owner, PropertyWatcher* Handle);
};

// Called as (client data, 0, 0, "internal error", message) before decWrongState is returned.
using DecoderErrorCallback = void (*)(void* ClientData, int32_t, int32_t, const char* Title, const char* Message);

constexpr int32_t DecoderBufferBytes = 8192;

struct DecoderInputState {
  int32_t State;  // 0 closed, 1 open
  int32_t Caps;
  int64_t Position;  // bytes read since open, or set by a seek
  int32_t Size;
  void* Instance;
  const InputModuleDescriptor* Module;
  InputModuleNode* Node;
  char* Name;            // own copy
  const char* MimeType;  // "unknown" after open unless the module sets it
};

struct DecoderOutputState {
  int32_t State;
  int32_t Caps;
  void* Instance;
  const OutputModuleDescriptor* Module;
  OutputModuleNode* Node;
  char* Name;
};

struct DecoderCodecState {
  void* Instance;
  const CodecModuleDescriptor* Module;
  CodecModuleNode* Node;
  int32_t MaxOutputBytes;
  int32_t Caps;
};

struct Decoder {
  DecoderInputState Input;
  DecoderOutputState Output;
  DecoderCodecState Codec;
  int32_t InputModuleCount, OutputModuleCount, CodecCount;
  DecoderStatus Status;
  FrameInfo Frame;
  void* ClientData;
  DecoderErrorCallback ErrorCallback;  // may be null
  DecoderMethods Methods;

  // The framework's own part.
  alignas(16) uint8_t Buffer[DecoderBufferBytes];  // used when Decoder_Decode gets no buffer
  CodecConfig Config;
  int8_t Equalizer[64];  // what Config.Equalizer points to when one is set
  InputFilterNode* InputHead;
  InputFilterNode InputTerminal;
  OutputFilterNode* OutputHead;
  OutputFilterNode OutputTerminal;
  InputModuleNode* InputModules;  // newest first
  OutputModuleNode* OutputModules;
  CodecModuleNode* Codecs;
  PropertyStore* ModuleStore;
};

int32_t Decoder_New(Decoder** Out);
int32_t Decoder_Delete(Decoder* D);

// The module's id (counted from 0 per kind), or an error.
int32_t Decoder_RegisterInputModule(Decoder* D, const InputModuleDescriptor* Descriptor);
int32_t Decoder_RegisterOutputModule(Decoder* D, const OutputModuleDescriptor* Descriptor);
int32_t Decoder_RegisterCodecModule(Decoder* D, const CodecModuleDescriptor* Descriptor);
int32_t Decoder_QueryInputModule(Decoder* D, int32_t Id, ModuleInfo* Info, int32_t Flags);
int32_t Decoder_QueryOutputModule(Decoder* D, int32_t Id, ModuleInfo* Info, int32_t Flags);
int32_t Decoder_QueryCodecModule(Decoder* D, int32_t Id, ModuleInfo* Info, int32_t Flags);

// Id -1 probes the modules with the name, newest first; otherwise the module with this id.
int32_t Decoder_InputNew(Decoder* D, const char* Name, int32_t Id);
int32_t Decoder_InputDelete(Decoder* D);
int32_t Decoder_InputOpen(Decoder* D);
int32_t Decoder_InputClose(Decoder* D);
int32_t Decoder_InputSendMessage(Decoder* D, int32_t Type, void* Data, int32_t Length);

// Decodes one frame into Buffer (which holds the codec's max output bytes), or into the
// internal buffer when it is null. decBadFrame: the codec abandoned a corrupt frame and is
// ready for the next one.
int32_t Decoder_Decode(Decoder* D, void* Buffer);
int32_t Decoder_CodecReset(Decoder* D);
// For the layer decoders: leaves the frame being decoded, so that Decoder_Decode answers
// decBadFrame. Only valid inside a codec's decode method.
[[noreturn]] void Decoder_AbandonFrame(Decoder* D);

int32_t Decoder_SeekBytes(Decoder* D, int32_t Offset);
int32_t Decoder_SeekFraction(Decoder* D, float Fraction);
int32_t Decoder_SeekSeconds(Decoder* D, double Seconds);
int32_t Decoder_SeekTime(Decoder* D, const DecoderTime* Time);
void SecondsToTime(double Seconds, DecoderTime* Time);

int32_t Decoder_SetChannels(Decoder* D, int32_t Mode);
int32_t Decoder_SetDownsample(Decoder* D, int32_t Mode);
int32_t Decoder_SetEqualizer(Decoder* D, const int8_t* Gains);  // 64 bytes, or null for none
int32_t Decoder_GetChannels(Decoder* D);
int32_t Decoder_GetDownsample(Decoder* D);
int32_t Decoder_GetEqualizer(Decoder* D, int8_t* Gains);  // 64 bytes out

// The output side and the filter chains.
int32_t Decoder_OutputNew(Decoder* D, const char* Name, int32_t Id);
int32_t Decoder_OutputDelete(Decoder* D);
int32_t Decoder_OutputOpen(Decoder* D);
int32_t Decoder_OutputClose(Decoder* D);
int32_t Decoder_OutputControl(Decoder* D, int32_t* Block, int32_t Flags);
int32_t Decoder_OutputSendMessage(Decoder* D, int32_t Type, void* Data, int32_t Length);
// Decodes one frame and writes it to the output chain.
int32_t Decoder_Play(Decoder* D);

// Position -1 inserts first, 0 and 1 last, any other before the filter with that id (last
// when there is none). Returns the filter's id.
int32_t Decoder_AddInputFilter(Decoder* D, const InputFilterDescriptor* Descriptor, int32_t Position);
int32_t Decoder_AddOutputFilter(Decoder* D, const OutputFilterDescriptor* Descriptor, int32_t Position);
// Selector -2 removes by name, -1 the first filter, 0 the last, a positive value the one
// with that id (other negatives count as id 1). Returns the id of the new first node (0
// when only the terminal node is left) or decRefused.
int32_t Decoder_RemoveInputFilter(Decoder* D, const char* Name, int32_t Selector);
int32_t Decoder_RemoveOutputFilter(Decoder* D, const char* Name, int32_t Selector);
int32_t Decoder_ForEachInputFilter(Decoder* D, void* User, void (*Function)(void* User, InputFilterNode* Node));
int32_t Decoder_ForEachOutputFilter(Decoder* D, void* User, void (*Function)(void* User, OutputFilterNode* Node));
