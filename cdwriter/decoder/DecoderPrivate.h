#pragma once
// What the framework's input side and output side share: reporting, text copies, module
// registration and selection written once for every kind of module.
#include <cstring>
#include <new>

#include "Decoder.h"

// Reports Message through the error callback and answers decWrongState.
int32_t Decoder_Fail(Decoder* D, const char* Message);

// Sets up the terminal nodes of both chains (Decoder_New).
void DecoderChains_Init(Decoder* D);
// Deletes the output, every filter of both chains and the output module nodes (Decoder_Delete).
void DecoderOutput_DeleteAll(Decoder* D);

namespace DecoderInternal {

inline bool ModuleVersionOk(uint32_t Word) { return (Word & 0xFFFF00u) == ModuleVersionWord; }

inline char* DupText(const char* Text) {
  const size_t n = std::strlen(Text) + 1;
  char* copy = new (std::nothrow) char[n];
  if (copy) std::memcpy(copy, Text, n);
  return copy;
}

template <class TDescriptor>
int32_t AddModuleNode(ModuleNode<TDescriptor>*& List, int32_t& Count, const TDescriptor& Descriptor) {
  auto* node = new (std::nothrow) ModuleNode<TDescriptor>{Descriptor, List ? List->Id + 1 : 0, List};
  if (!node) return decNoMemory;
  List = node;
  ++Count;
  return node->Id;
}

template <class TDescriptor>
ModuleNode<TDescriptor>* FindModule(ModuleNode<TDescriptor>* List, int32_t Id) {
  while (List && List->Id != Id) List = List->Next;
  return List;
}

template <class TDescriptor>
void FreeModules(ModuleNode<TDescriptor>*& List) {
  while (List) {
    ModuleNode<TDescriptor>* next = List->Next;
    delete List;
    List = next;
  }
}

// Messages of the input or the output side.
struct TSideTexts {
  const char* NullModule;
  const char* NullInstance;
  const char* NotOpen;
  const char* NotClosed;
};

// Deletes the current input or output: the name copy, then (when there is an instance)
// the side closed through Close when open, the module's delete, the instance cleared.
template <class TState, class TClose>
int32_t DeleteSide(Decoder* D, TState& S, const TSideTexts& Texts, TClose Close) {
  delete[] S.Name;
  S.Name = nullptr;
  if (!S.Instance) return decOk;
  if (!S.Module) return Decoder_Fail(D, Texts.NullModule);
  if (S.State) Close(D);
  S.Module->Delete(S.Instance);
  S.Instance = nullptr;
  S.Module = nullptr;
  S.Node = nullptr;
  return decOk;
}

// An input or output that exists and is closed: decOk, else the fault, reported.
template <class TState>
int32_t ReadyToOpen(Decoder* D, const TState& S, const TSideTexts& Texts) {
  if (!S.Instance) return Decoder_Fail(D, Texts.NullInstance);
  if (!S.Module) return Decoder_Fail(D, Texts.NullModule);
  if (S.State == 1) return Decoder_Fail(D, Texts.NotClosed);
  return decOk;
}

// Selects the input or output module: by probing with the name (Id -1, newest first) or by
// id. The same module with the same name keeps its instance; otherwise the old one is
// deleted and the module's new method makes the next.
template <class TDescriptor, class TState, class TDelete>
int32_t SelectModule(Decoder* D, ModuleNode<TDescriptor>* List, TState& S, const char* Name, int32_t Id,
                     int32_t NoneByName, TDelete DeleteCurrent) {
  if (!D) return decInvalidArgument;
  if (!Name) Name = "";
  ModuleNode<TDescriptor>* node = nullptr;
  if (Id == -1) {
    for (node = List; node; node = node->Next)
      if (node->Descriptor.Probe && node->Descriptor.Probe(Name) == 0) break;
    if (!node) return NoneByName;
  } else {
    node = FindModule(List, Id);
    if (!node) return decNoModuleId;
  }
  if (S.Instance && S.Node == node && S.Name && std::strcmp(S.Name, Name) == 0) return decOk;
  DeleteCurrent(D);
  S.State = 0;
  S.Name = DupText(Name);
  if (!S.Name) return decNoMemory;
  void* instance = nullptr;
  const int32_t r = node->Descriptor.New(&instance, S.Name, node, D);
  if (r != decOk) {
    S.Instance = nullptr;
    return r;
  }
  S.Instance = instance;
  S.Module = &node->Descriptor;
  S.Node = node;
  S.Caps = 0;
  return decOk;
}

// Fills a ModuleInfo text field, cut to fit.
inline void SetInfoText(char (&Field)[255], const char* Text) {
  std::strncpy(Field, Text, sizeof Field - 1);
  Field[sizeof Field - 1] = 0;
}

}  // namespace DecoderInternal
