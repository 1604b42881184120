/*
 * Drives audio decoding through pluggable modules: callers register input, output and codec
 * modules, select an input, open it, and then decode frames or seek. Input calls start at
 * InputHead and pass along a chain of filter nodes whose terminal node forwards them to the
 * selected input module. Opening the input probes the registered codecs and attaches the first
 * match, which is kept across closes and reused if the next input picks it again. During a decode
 * the codec pulls bytes through the table in Methods, which advances Input.Position, and the
 * playing position is derived from that count afterwards. Settings live in Config, so they can be
 * made before a codec exists.
 */
#include "Decoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "DecoderPrivate.h"

using namespace DecoderInternal;

namespace {

// Thrown by Decoder_AbandonFrame and caught by Decoder_Decode alone: the codec leaves a
// corrupt frame from wherever it found the fault.
struct TFrameAbandoned {};

const char* const KUnknownMime = "unknown";

// Filled by position: null module, null instance, not open, not closed. NotOpen and NullInstance
// are read by name further down, so the order must follow TSideTexts.
const TSideTexts KInputTexts = {"null input module", "null input instance", "input not open", "input not closed"};

// The terminal node of the input chain: the current module's methods on the current
// instance, with the defaults of the optional ones.
const InputModuleDescriptor* CurrentInput(InputFilterNode* Node) {
  // Looked up afresh on each call, so the terminal node needs no update when the input module is
  // replaced. The instance decides: without one the module pointer is not used.
  const Decoder* d = Node->Owner;
  return d->Input.Instance ? d->Input.Module : nullptr;
}

int32_t TerminalOpen(InputFilterNode* Node) {
  const InputModuleDescriptor* m = CurrentInput(Node);
  return m ? m->Open(Node->Owner->Input.Instance) : decWrongState;
}

int32_t TerminalClose(InputFilterNode* Node) {
  const InputModuleDescriptor* m = CurrentInput(Node);
  return m ? m->Close(Node->Owner->Input.Instance) : decWrongState;
}

int32_t TerminalRead(InputFilterNode* Node, void* Buffer, int32_t Count) {
  const InputModuleDescriptor* m = CurrentInput(Node);
  return m ? m->Read(Node->Owner->Input.Instance, Buffer, Count) : decWrongState;
}

int32_t TerminalSeek(InputFilterNode* Node, int32_t Offset) {
  const InputModuleDescriptor* m = CurrentInput(Node);
  // Seek is optional, as are Caps, Size and Message. A module without Caps or Size answers 0, and
  // either zero makes Decoder_SeekBytes refuse before this node is reached.
  return m && m->Seek ? m->Seek(Node->Owner->Input.Instance, Offset) : decRefused;
}

int32_t TerminalCaps(InputFilterNode* Node) {
  const InputModuleDescriptor* m = CurrentInput(Node);
  return m && m->Caps ? m->Caps(Node->Owner->Input.Instance) : 0;
}

int32_t TerminalSize(InputFilterNode* Node) {
  const InputModuleDescriptor* m = CurrentInput(Node);
  return m && m->Size ? m->Size(Node->Owner->Input.Instance) : 0;
}

int32_t TerminalMessage(InputFilterNode* Node, int32_t Type, void* Data, int32_t Length) {
  const InputModuleDescriptor* m = CurrentInput(Node);
  return m && m->Message ? m->Message(Node->Owner->Input.Instance, Type, Data, Length) : decRefused;
}

// The module-facing methods.
int32_t ModuleRead(Decoder* D, void* Buffer, int32_t Count) {
  // A zero or negative count succeeds without touching the input.
  if (Count <= 0) return decOk;
  auto* p = static_cast<uint8_t*>(Buffer);
  int32_t done = 0;
  // A module that delivers less than asked is asked again for the rest.
  while (done < Count) {
    // Reads from the head of the chain, not from the module, so that input filters see the data.
    const int32_t n = D->InputHead->Descriptor.Read(D->InputHead, p + done, Count - done);
    if (n < 0) return n;
    // A short read at the end counts as end of input, though the bytes that did arrive stay in
    // Buffer and in Position. With Count 100 and reads of 60 and then 0, the codec gets
    // decEndOfInput with 60 bytes delivered.
    if (n == 0) return decEndOfInput;
    // Caps a node that reports more than it was asked for, so that done cannot pass Count and the
    // next write stays inside Buffer.
    const int32_t got = std::min(n, Count - done);
    done += got;
    D->Input.Position += got;
  }
  return decOk;
}

int32_t StatusChanged(Decoder* D, int32_t Result) {
  // Only a successful change raises the flag. Decoder_Decode clears the flags before it calls the
  // codec, so after a frame they tell what that frame changed.
  if (Result == decOk) D->Status.ChangeFlags |= dsFormat;
  return Result;
}

int32_t StatusSetInt(Decoder* D, const char* Name, int32_t Value) {
  return StatusChanged(D, PropertyStore_SetInt(D->Status.Store, Name, Value));
}
int32_t StatusGetInt(Decoder* D, const char* Name, int32_t* Value) {
  return PropertyStore_GetInt(D->Status.Store, Name, Value);
}
int32_t StatusSetString(Decoder* D, const char* Name, const char* Text) {
  return StatusChanged(D, PropertyStore_SetString(D->Status.Store, Name, Text));
}
int32_t StatusGetString(Decoder* D, const char* Name, char* Buffer, size_t Size) {
  return PropertyStore_GetString(D->Status.Store, Name, Buffer, Size);
}
int32_t StatusRemove(Decoder* D, const char* Name) {
  return StatusChanged(D, PropertyStore_Remove(D->Status.Store, Name));
}
// The ModuleStore methods raise no change flag, and unlike Status.Store this store is not cleared
// when an input is opened.
int32_t ModuleSetInt(Decoder* D, const char* Name, int32_t Value) {
  return PropertyStore_SetInt(D->ModuleStore, Name, Value);
}
int32_t ModuleGetInt(Decoder* D, const char* Name, int32_t* Value) {
  return PropertyStore_GetInt(D->ModuleStore, Name, Value);
}
int32_t ModuleSetString(Decoder* D, const char* Name, const char* Text) {
  return PropertyStore_SetString(D->ModuleStore, Name, Text);
}
int32_t ModuleGetString(Decoder* D, const char* Name, char* Buffer, size_t Size) {
  return PropertyStore_GetString(D->ModuleStore, Name, Buffer, Size);
}
int32_t ModuleRemove(Decoder* D, const char* Name) { return PropertyStore_Remove(D->ModuleStore, Name); }
int32_t AddWatcher(Decoder* D, const char* Name, void* User, PropertyWatchCallback Callback, PropertyWatcher** Handle) {
  return PropertyStore_AddWatcher(D->ModuleStore, Name, User, Callback, Handle);
}
int32_t RemoveWatcher(Decoder* D, PropertyWatcher* Handle) {
  return PropertyStore_RemoveWatcher(D->ModuleStore, Handle);
}

// The registration checks: the version word, then the required methods in their order.
struct TRequired {
  bool Present;
  const char* Message;
};

// Shared by the three registration calls. The first missing method is reported through the error
// callback and ends the call with decWrongState, before the list is touched.
template <class TDescriptor, size_t N>
int32_t Register(Decoder* D, const TDescriptor* Descriptor, const TRequired (&Required)[N],
                 ModuleNode<TDescriptor>*& List, int32_t& Count) {
  if (!D || !Descriptor) return decInvalidArgument;
  if (!ModuleVersionOk(Descriptor->Version)) return decWrongVersion;
  for (const TRequired& r : Required)
    if (!r.Present) return Decoder_Fail(D, r.Message);
  return AddModuleNode(List, Count, *Descriptor);
}

// Answers of a module without a query method.
int32_t DefaultQuery(ModuleInfo* Info, int32_t Flags) {
  if (!Info) return decInvalidArgument;
  if (Flags & mqModule) {
    SetInfoText(Info->Name, "unknown module name");
    Info->Description[0] = 0;
  }
  // The count is returned in Index, the same field that selects a device in an mqDevice query.
  if (Flags & mqDeviceCount) Info->Index = 1;
  // Module and device queries both write Name and Description, so the module query wins when both
  // are asked. The single default device has index 0, and higher indexes are refused.
  if ((Flags & mqDevice) && !(Flags & mqModule)) {
    if (Info->Index > 0) return decInvalidArgument;
    SetInfoText(Info->Name, "unknown device name");
    Info->Description[0] = 0;
    Info->Flags = 1;
  }
  return decOk;
}

bool InputOpen(Decoder* D) { return D->Input.State == 1; }

// Maps a byte position to 0..1. The codec's own mapping takes precedence; otherwise the share of
// the input size is used, so byte 250 of 1000 gives 0.25. With neither available the result is 0.
float PositionFraction(Decoder* D, int64_t Position) {
  float f = 0.0f;
  // The codec takes a 32-bit position while Input.Position is wider, so it is limited before the
  // cast.
  const int32_t at = int32_t(std::clamp<int64_t>(Position, 0, INT32_MAX));
  if (D->Codec.Instance && D->Codec.Module->ByteToFraction)
    f = D->Codec.Module->ByteToFraction(D->Codec.Instance, at);
  else if (D->Input.Size > 0)
    f = float(double(Position) / D->Input.Size);
  // NaN needs its own test because std::clamp would pass it through: every comparison with NaN is
  // false.
  return std::isnan(f) ? 0.0f : std::clamp(f, 0.0f, 1.0f);
}

// Calls Delete through the descriptor inside the codec's list node, so it must run before that
// list is freed. Clearing the state afterwards marks that no codec is attached.
void DeleteCodec(Decoder* D) {
  if (D->Codec.Instance) D->Codec.Module->Delete(D->Codec.Instance);
  D->Codec = DecoderCodecState{};
}

// Finds and attaches the codec for the opened input (keeps the instance of the same codec).
int32_t AttachCodec(Decoder* D) {
  const char* mime = D->Input.MimeType ? D->Input.MimeType : "audio/unknown";
  const char* name = D->Input.Name ? D->Input.Name : "";
  // Probe returns 0 to accept, and the search stops at the first codec that does, so the list
  // order decides between codecs that accept the same input.
  CodecModuleNode* node = D->Codecs;
  while (node && node->Descriptor.Probe(mime, name) != 0) node = node->Next;
  if (!node) return decNoCodec;
  // The same codec keeps its instance and skips New, Query and SetConfig. Its settings are current
  // because the setters pass each change on at once.
  if (D->Codec.Instance && D->Codec.Node == node) return decOk;
  // The old instance goes before the new one is made. If New then fails, no codec is attached and
  // Decoder_Decode answers decWrongState.
  DeleteCodec(D);
  void* instance = nullptr;
  const int32_t r = node->Descriptor.New(&instance, mime, name, node, D);
  if (r != decOk) return r;
  D->Codec.Instance = instance;
  D->Codec.Module = &node->Descriptor;
  D->Codec.Node = node;
  ModuleInfo info = {};
  node->Descriptor.Query(&info, mqMaxOutput | mqCaps);
  D->Codec.MaxOutputBytes = info.MaxOutputBytes;
  D->Codec.Caps = info.Flags;
  // Hands over settings made while no codec was attached, when CodecSetConfig could only leave
  // them in Config.
  if (node->Descriptor.SetConfig)
    node->Descriptor.SetConfig(instance, &D->Config, cfChannels | cfDownsample | cfEqualizer);
  return decOk;
}

// Without a codec, or with one that takes no configuration, this still succeeds: the value stays
// in Config.
int32_t CodecSetConfig(Decoder* D, int32_t Flags) {
  if (D->Codec.Instance && D->Codec.Module->SetConfig)
    return D->Codec.Module->SetConfig(D->Codec.Instance, &D->Config, Flags);
  return decOk;
}

void CodecGetConfig(Decoder* D, int32_t Flags) {
  if (D->Codec.Instance && D->Codec.Module->GetConfig) D->Codec.Module->GetConfig(D->Codec.Instance, &D->Config, Flags);
}

}  // namespace

// The result is the same whether or not a callback is set, so callers can report and leave in one
// return statement.
int32_t Decoder_Fail(Decoder* D, const char* Message) {
  if (D && D->ErrorCallback) D->ErrorCallback(D->ClientData, 0, 0, "internal error", Message);
  return decWrongState;
}

int32_t Decoder_New(Decoder** Out) {
  if (!Out) return decInvalidArgument;
  *Out = nullptr;
  Decoder* d = new (std::nothrow) Decoder{};
  if (!d) return decNoMemory;
  // The second store is tried only if the first was made, so ModuleStore never needs releasing on
  // this path.
  if (PropertyStore_New(&d->Status.Store) != decOk || PropertyStore_New(&d->ModuleStore) != decOk) {
    PropertyStore_Delete(d->Status.Store);
    delete d;
    return decNoMemory;
  }
  d->Input.MimeType = KUnknownMime;
  d->Output.Caps = 0x7FBFFFFF;
  // Filled by position, so the order must match the members of Methods. Several entries share a
  // signature, such as StatusSetInt and ModuleSetInt, and swapping them would compile and write to
  // the wrong store.
  d->Methods = {ModuleRead,      Decoder_SeekBytes, Decoder_CodecReset, StatusSetInt, StatusGetInt,
                StatusSetString, StatusGetString,   StatusRemove,       ModuleSetInt, ModuleGetInt,
                ModuleSetString, ModuleGetString,   ModuleRemove,       AddWatcher,   RemoveWatcher};
  InputFilterDescriptor& t = d->InputTerminal.Descriptor;
  t.Open = TerminalOpen;
  t.Close = TerminalClose;
  t.Read = TerminalRead;
  t.Seek = TerminalSeek;
  t.Caps = TerminalCaps;
  t.Size = TerminalSize;
  t.Message = TerminalMessage;
  DecoderChains_Init(d);
  *Out = d;
  return decOk;
}

int32_t Decoder_Delete(Decoder* D) {
  if (!D) return decInvalidArgument;
  // The input goes first because closing it notifies the codec through InputClosed, so the codec
  // must still exist.
  Decoder_InputDelete(D);
  DecoderOutput_DeleteAll(D);
  FreeModules(D->InputModules);
  PropertyStore_Delete(D->Status.Store);
  DeleteCodec(D);
  FreeModules(D->Codecs);
  // Outlives the codec, whose Delete may still need to remove its watchers from this store.
  PropertyStore_Delete(D->ModuleStore);
  delete D;
  return decOk;
}

int32_t Decoder_RegisterInputModule(Decoder* D, const InputModuleDescriptor* M) {
  // Must come before the table below, which already reads the descriptor's fields.
  if (!M) return decInvalidArgument;
  const TRequired required[] = {{M->New && M->Delete, "null 'new' method in module"},
                                {M->Open != nullptr, "null 'open' method in module"},
                                {M->Close != nullptr, "null 'close' method in module"},
                                {M->Read != nullptr, "null 'read' method in module"}};
  // D is tested here although Register tests it too, because the list and count are bound as
  // references into D before Register starts.
  return D ? Register(D, M, required, D->InputModules, D->InputModuleCount) : decInvalidArgument;
}

int32_t Decoder_RegisterOutputModule(Decoder* D, const OutputModuleDescriptor* M) {
  if (!M) return decInvalidArgument;
  const TRequired required[] = {{M->New && M->Delete, "null 'new' method in module"},
                                {M->Open != nullptr, "null 'open' method in module"},
                                {M->Close != nullptr, "null 'close' method in module"},
                                {M->Write != nullptr, "null 'write' method in module"}};
  return D ? Register(D, M, required, D->OutputModules, D->OutputModuleCount) : decInvalidArgument;
}

int32_t Decoder_RegisterCodecModule(Decoder* D, const CodecModuleDescriptor* M) {
  if (!M) return decInvalidArgument;
  // Query and Probe are mandatory for codecs because AttachCodec calls both without a test, which
  // is also why codecs have no default query.
  const TRequired required[] = {{M->Query != nullptr, "null 'query' method"},
                                {M->Probe != nullptr, "null 'probe' method in module"},
                                {M->New && M->Delete, "null 'new' method in module"},
                                {M->Decode != nullptr, "null 'decode' method in module"}};
  return D ? Register(D, M, required, D->Codecs, D->CodecCount) : decInvalidArgument;
}

int32_t Decoder_QueryInputModule(Decoder* D, int32_t Id, ModuleInfo* Info, int32_t Flags) {
  if (!D) return decInvalidArgument;
  const InputModuleNode* node = FindModule(D->InputModules, Id);
  if (!node) return decNoModuleId;
  return node->Descriptor.Query ? node->Descriptor.Query(Info, Flags) : DefaultQuery(Info, Flags);
}

int32_t Decoder_QueryOutputModule(Decoder* D, int32_t Id, ModuleInfo* Info, int32_t Flags) {
  if (!D) return decInvalidArgument;
  const OutputModuleNode* node = FindModule(D->OutputModules, Id);
  if (!node) return decNoModuleId;
  return node->Descriptor.Query ? node->Descriptor.Query(Info, Flags) : DefaultQuery(Info, Flags);
}

int32_t Decoder_QueryCodecModule(Decoder* D, int32_t Id, ModuleInfo* Info, int32_t Flags) {
  if (!D) return decInvalidArgument;
  const CodecModuleNode* node = FindModule(D->Codecs, Id);
  if (!node) return decNoModuleId;
  return node->Descriptor.Query ? node->Descriptor.Query(Info, Flags) : decRefused;
}

int32_t Decoder_InputNew(Decoder* D, const char* Name, int32_t Id) {
  if (!D) return decInvalidArgument;
  return SelectModule(D, D->InputModules, D->Input, Name, Id, decNoInputModule,
                      [](Decoder* Owner) { Decoder_InputDelete(Owner); });
}

int32_t Decoder_InputDelete(Decoder* D) {
  if (!D) return decInvalidArgument;
  return DeleteSide(D, D->Input, KInputTexts, [](Decoder* Owner) { Decoder_InputClose(Owner); });
}

int32_t Decoder_InputOpen(Decoder* D) {
  if (!D) return decInvalidArgument;
  // Relies on decOk being zero: a nonzero code means the input cannot be opened now.
  if (const int32_t r = ReadyToOpen(D, D->Input, KInputTexts)) return r;
  DecoderStatus& s = D->Status;
  // Everything about the previous input is cleared before Open, so no old duration, format or
  // property remains even if opening fails.
  s.PositionFraction = 0.0f;
  s.ChangeFlags = s.Duration = s.SampleRate = s.BitRate = s.Channels = 0;
  s.Position = DecoderTime{};
  PropertyStore_Clear(s.Store);
  D->Input.Caps = D->Input.Size = 0;
  D->Input.Position = 0;
  D->Input.MimeType = KUnknownMime;
  int32_t r = D->InputHead->Descriptor.Open(D->InputHead);
  if (r != decOk) return r;
  // Set as soon as Open succeeds. Decoder_SeekBytes, which codecs can call, demands an open input,
  // and Decoder_InputClose on the failure path below would refuse without it. Size and Caps are
  // likewise read before the codec is told of the input, since seeking depends on them.
  D->Input.State = 1;
  D->Input.Size = D->InputHead->Descriptor.Size(D->InputHead);
  D->Input.Caps = D->InputHead->Descriptor.Caps(D->InputHead);
  r = AttachCodec(D);
  if (r == decOk && D->Codec.Module->InputOpened)
    r = D->Codec.Module->InputOpened(D->Codec.Instance, D->Input.MimeType, D->Input.Name ? D->Input.Name : "");
  if (r != decOk) {
    Decoder_InputClose(D);
    return r;
  }
  if ((D->Input.Caps & icRandomAccess) && D->Codec.Module->ScanStart) D->Codec.Module->ScanStart(D->Codec.Instance, &s);
  return decOk;
}

int32_t Decoder_InputClose(Decoder* D) {
  if (!D) return decInvalidArgument;
  if (!InputOpen(D)) return Decoder_Fail(D, KInputTexts.NotOpen);
  // With Caps at zero, Decoder_SeekBytes refuses from here on, even while State is still 1.
  D->Input.Caps = D->Input.Size = 0;
  D->Input.Position = 0;
  D->Input.MimeType = KUnknownMime;
  const int32_t r = D->InputHead->Descriptor.Close(D->InputHead);
  // The input counts as closed whatever Close returned; that result is only passed on to the
  // caller. The codec is told last and stays attached for the next open.
  D->Input.State = 0;
  if (D->Codec.Instance && D->Codec.Module->InputClosed) D->Codec.Module->InputClosed(D->Codec.Instance);
  return r;
}

// Needs a selected instance but not an open input, so messages can be sent before opening.
int32_t Decoder_InputSendMessage(Decoder* D, int32_t Type, void* Data, int32_t Length) {
  if (!D) return decInvalidArgument;
  if (!D->Input.Instance) return Decoder_Fail(D, KInputTexts.NullInstance);
  return D->InputHead->Descriptor.Message(D->InputHead, Type, Data, Length);
}

// Splits seconds into clock parts: 3725.5 gives 1 hour with 125.5 left, 2 minutes with 5.5 left, 5
// seconds and 50 hundredths. A negative time gives parts that are negative or zero: -61.5 becomes
// -1 minute, -1 second and -50 hundredths.
void SecondsToTime(double Seconds, DecoderTime* Time) {
  if (!Time) return;
  // Cut towards zero at every step; what no 32-bit hour count holds is no time at all.
  const double x = std::isfinite(Seconds) && std::fabs(Seconds) < 7.0e12 ? Seconds : 0.0;
  const int64_t hours = int64_t(std::trunc(x)) / 3600;
  double r = x - double(hours) * 3600;
  const int64_t minutes = int64_t(std::trunc(r)) / 60;
  r -= double(minutes) * 60;
  const int64_t seconds = int64_t(std::trunc(r));
  Time->Hours = int32_t(std::clamp<int64_t>(hours, INT32_MIN, INT32_MAX));
  Time->Minutes = int32_t(minutes);
  Time->Seconds = int32_t(seconds);
  Time->Hundredths = int32_t(std::trunc(r * 100 - double(seconds) * 100));
}

int32_t Decoder_Decode(Decoder* D, void* Buffer) {
  if (!D) return decInvalidArgument;
  if (!InputOpen(D)) return Decoder_Fail(D, KInputTexts.NotOpen);
  if (!D->Codec.Instance) return decWrongState;
  FrameInfo& f = D->Frame;
  // Kept from the previous frame, because the codec overwrites D->Frame and the change flags below
  // compare against these values.
  const int32_t bytesPerSample = f.BytesPerSample, channels = f.Channels, rate = f.SampleRate;
  // A null Buffer makes the codec write into the decoder's own buffer; either way the caller finds
  // the samples through Frame.Samples.
  f.Samples = Buffer ? Buffer : D->Buffer;
  // The default for codecs that do not set a sample width themselves.
  f.BytesPerSample = 2;
  D->Status.ChangeFlags = 0;
  try {
    const int32_t r = D->Codec.Module->Decode(D->Codec.Instance, &f, &D->Status);
    // A failed or abandoned frame leaves here, so Status.Position and Frame.ChangeFlags still
    // describe an earlier frame.
    if (r != decOk) return r;
  } catch (const TFrameAbandoned&) {
    return decBadFrame;
  }
  DecoderStatus& s = D->Status;
  s.PositionFraction = PositionFraction(D, D->Input.Position);
  // Duration is in milliseconds: 200000 at fraction 0.25 gives 50 seconds. Without it the bit rate
  // in kbit/s serves, at 125 bytes per second for each unit: 480000 bytes at 128 are 480000 /
  // 16000 = 30 seconds. With neither, the time stays 0.
  double seconds = 0.0;
  if (s.Duration)
    seconds = s.Duration * double(s.PositionFraction) * 0.001;
  else if (s.BitRate)
    seconds = double(D->Input.Position) / (s.BitRate * 125.0);
  SecondsToTime(seconds, &s.Position);
  f.ChangeFlags = 0;
  if (f.BytesPerSample != bytesPerSample) f.ChangeFlags |= fcBytesPerSample;
  if (f.Channels != channels) f.ChangeFlags |= fcChannels;
  if (f.SampleRate != rate) f.ChangeFlags |= fcSampleRate;
  return decOk;
}

int32_t Decoder_CodecReset(Decoder* D) {
  if (!D) return decInvalidArgument;
  if (D->Codec.Instance && D->Codec.Module->Reset) D->Codec.Module->Reset(D->Codec.Instance);
  return decOk;
}

// Does not return, so a codec's code after the call is not reached. It may be used only beneath a
// codec's Decode, and the codec must let the exception pass.
void Decoder_AbandonFrame(Decoder*) { throw TFrameAbandoned{}; }

int32_t Decoder_SeekBytes(Decoder* D, int32_t Offset) {
  if (!D) return decInvalidArgument;
  if (!InputOpen(D)) return Decoder_Fail(D, KInputTexts.NotOpen);
  if (!(D->Input.Caps & icRandomAccess) || D->Input.Size <= 0) return decRefused;
  // The end itself is a valid target, so the offset may equal Size.
  Offset = std::clamp(Offset, 0, D->Input.Size);
  D->Input.Position = Offset;
  DecoderStatus& s = D->Status;
  s.PositionFraction = PositionFraction(D, Offset);
  SecondsToTime(s.Duration * double(s.PositionFraction) * 0.001, &s.Position);
  // The codec is told before the input moves, so it should drop buffered data here but not read:
  // the chain still stands at the old place.
  if (D->Codec.Instance && D->Codec.Module->SeekNotice) D->Codec.Module->SeekNotice(D->Codec.Instance, Offset);
  return D->InputHead->Descriptor.Seek(D->InputHead, Offset);
}

// Turns a fraction of the playing time into a byte offset and leaves the open and random access
// checks to Decoder_SeekBytes.
int32_t Decoder_SeekFraction(Decoder* D, float Fraction) {
  if (!D) return decInvalidArgument;
  // Written as a negated test so that NaN also becomes 0.
  if (!(Fraction >= 0.0f)) Fraction = 0.0f;
  Fraction = std::min(Fraction, 1.0f);
  if (D->Codec.Instance && D->Codec.Module->FractionToByte) {
    // The answer is again a fraction, now of the input size, and not a byte offset. If the codec
    // maps 0.5 to 0.25, an input of 1000 bytes is sought to 250. It is limited again because the
    // codec may return anything, NaN included.
    Fraction = D->Codec.Module->FractionToByte(D->Codec.Instance, Fraction);
    Fraction = Fraction >= 0.0f ? std::min(Fraction, 1.0f) : 0.0f;
  }
  return Decoder_SeekBytes(D, int32_t(std::trunc(double(D->Input.Size) * Fraction)));
}

int32_t Decoder_SeekSeconds(Decoder* D, double Seconds) {
  if (!D) return decInvalidArgument;
  if (!(Seconds >= 0.0)) Seconds = 0.0;
  // Without a duration no time can be mapped, so the seek goes to the start; this also avoids
  // dividing by zero. Otherwise 50 seconds of 200000 ms become 0.25, and times past the end are
  // cut to 1 in Decoder_SeekFraction.
  if (!D->Status.Duration) return Decoder_SeekFraction(D, 0.0f);
  return Decoder_SeekFraction(D, float(Seconds * 1000.0 / D->Status.Duration));
}

int32_t Decoder_SeekTime(Decoder* D, const DecoderTime* Time) {
  if (!D || !Time) return decInvalidArgument;
  // The reverse of SecondsToTime: 1 hour, 2 minutes, 5 seconds and 50 hundredths add up to 3725.5.
  return Decoder_SeekSeconds(D, Time->Hundredths * 0.01 + Time->Minutes * 60.0 + Time->Hours * 3600.0 + Time->Seconds);
}

int32_t Decoder_SetChannels(Decoder* D, int32_t Mode) {
  if (!D) return decInvalidArgument;
  // Stored before the codec is asked, so the mode remains in Config even if the codec returns an
  // error.
  D->Config.ChannelMode = Mode;
  return CodecSetConfig(D, cfChannels);
}

int32_t Decoder_SetDownsample(Decoder* D, int32_t Mode) {
  if (!D) return decInvalidArgument;
  D->Config.Downsample = Mode;
  return CodecSetConfig(D, cfDownsample);
}

int32_t Decoder_SetEqualizer(Decoder* D, const int8_t* Gains) {
  if (!D) return decInvalidArgument;
  if (Gains) {
    // Copied into the decoder, so the caller may reuse its array at once. Config.Equalizer points
    // to this copy, and null there means that no equalizer is set.
    std::memcpy(D->Equalizer, Gains, sizeof D->Equalizer);
    D->Config.Equalizer = D->Equalizer;
  } else {
    D->Config.Equalizer = nullptr;
  }
  return CodecSetConfig(D, cfEqualizer);
}

int32_t Decoder_GetChannels(Decoder* D) {
  if (!D) return decInvalidArgument;
  // Lets the codec update Config first, so the answer is the mode in use where the codec can
  // report it, and otherwise the last one set.
  CodecGetConfig(D, cfChannels);
  return D->Config.ChannelMode;
}

int32_t Decoder_GetDownsample(Decoder* D) {
  if (!D) return decInvalidArgument;
  CodecGetConfig(D, cfDownsample);
  return D->Config.Downsample;
}

int32_t Decoder_GetEqualizer(Decoder* D, int8_t* Gains) {
  if (!D || !Gains) return decInvalidArgument;
  // Gains must have room for 64 bytes, which are all zero when no equalizer is set. The codec is
  // not asked here, unlike in the two getters above.
  if (D->Config.Equalizer)
    std::memcpy(Gains, D->Config.Equalizer, 64);
  else
    std::memset(Gains, 0, 64);
  return decOk;
}
